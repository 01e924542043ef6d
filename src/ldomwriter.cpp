/*
 * Turns parser events into tree nodes by keeping a stack of open elements, whose top entry
 * receives new children, attributes and text. OnParseStart puts the document's root at index 0;
 * until then opening tags, attributes and text are ignored. End tags shorten the stack through
 * closeFrom, and OnParseStop empties it.
 */
#include "ldomwriter.h"

ldomDocumentWriter::ldomDocumentWriter(ldomDocument* target) : document(target) {}

void ldomDocumentWriter::OnParseStart(BkFileFormatParser* feedingParser) {
    BkXMLParserCallback::OnParseStart(feedingParser);
    stack.clear();
    stack.push_back({document->getRootNode(), nullptr, false});
    elementsBeyondDepth = 0;
}

void ldomDocumentWriter::OnParseStop() {
    closeFrom(1);
    stack.clear();
    elementsBeyondDepth = 0;
}

void ldomDocumentWriter::OnElementOpen(const lChar16* nsPrefix, const lChar16* name) {
    if (stack.empty()) return;
    // The root entry counts in the size, so 1024 levels fit below it: with 1025 entries on the
    // stack, the next element is only counted.
    if (static_cast<int>(stack.size()) > MAX_ELEMENT_DEPTH) {
        ++elementsBeyondDepth;
        return;
    }
    uint16_t id = document->getElementId(name);
    uint16_t nsId = nsPrefix && *nsPrefix ? document->getNsId(nsPrefix) : 0;
    ldomElement* element = stack.back().element->insertElementAt(-1, nsId, id);
    const ldomElementType* type = document->getElementType(id);
    // An element outside the vocabulary keeps its text.
    stack.push_back({element, type, type ? type->allowText : true});
}

void ldomDocumentWriter::OnElementClose(const lChar16*, const lChar16* name) {
    // Names of uncreated elements are not kept, so an end tag here lowers the count whatever its
    // name, and the stack stays untouched.
    if (elementsBeyondDepth > 0) {
        --elementsBeyondDepth;
        return;
    }
    if (stack.size() <= 1) {
        mismatch = true;
        return;
    }
    uint16_t id = document->findElementId(name);
    if (stack.back().element->elementId() != id) mismatch = true;
    // The root entry (index 0) is never closed by a tag.
    for (size_t i = stack.size() - 1; i > 0; --i) {
        // With root, body, p and em open, an end tag for p passes em at index 3, matches at index
        // 2 and leaves root and body.
        if (id != 0 && stack[i].element->elementId() == id) {
            closeFrom(i);
            return;
        }
    }
}

void ldomDocumentWriter::OnAttribute(const lChar16* nsPrefix, const lChar16* name,
                                     const lChar16* value) {
    if (stack.size() <= 1 || elementsBeyondDepth > 0) return;
    uint16_t nsId = nsPrefix && *nsPrefix ? document->getNsId(nsPrefix) : 0;
    uint16_t attrId = document->getAttrId(name);
    if (attrId == 0) return;
    stack.back().element->setAttribute(nsId, attrId, lString16(value));
}

void ldomDocumentWriter::OnText(const lChar16* text, int length, uint32_t, uint32_t, uint32_t) {
    if (stack.empty() || !stack.back().allowText || length <= 0) return;
    stack.back().element->appendText(text, length);
}

void ldomDocumentWriter::closeFrom(size_t first) {
    for (size_t i = first; i < stack.size(); ++i)
        stack[i].element->shrinkToFit();
    // Without this test, OnParseStop on an empty stack would grow it to one entry with a null
    // element.
    if (first < stack.size()) stack.resize(first);
}
