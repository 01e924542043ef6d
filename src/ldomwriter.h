// Builds a document tree from the events of a book importer.
//
// ldomDocumentWriter receives BkXMLParserCallback events and appends element
// and text nodes to an ldomDocument. It never fails: end tags that close
// nothing are ignored, an end tag naming an element deeper in the stack
// closes everything above it too, and text in elements that keep no text
// (containers such as section or body) is dropped.
#ifndef OMBREL_LDOMWRITER_H
#define OMBREL_LDOMWRITER_H

#include <cstdint>
#include <vector>

#include "bkxmlparser.h"
#include "ldomdocument.h"

class ldomDocumentWriter : public BkXMLParserCallback {
public:
    // Deepest element level the writer creates. An element opened below it
    // is not created: its text goes to the deepest element (when that keeps
    // text) and its attributes are dropped, so a hostile book cannot make
    // the tree deeper than code walking it can follow.
    static constexpr int MAX_ELEMENT_DEPTH = 1024;

    // Fills `document` (lent; it must outlive the writer).
    explicit ldomDocumentWriter(ldomDocument* document);
    ~ldomDocumentWriter() override {}

    void OnEncodingSet(const lChar16*, const lChar16*) override {}
    // Opens the root element of the document.
    void OnParseStart(BkFileFormatParser* feedingParser) override;
    // Closes every open element.
    void OnParseStop() override;
    void OnElementOpen(const lChar16* nsPrefix, const lChar16* name) override;
    void OnElementClose(const lChar16* nsPrefix, const lChar16* name) override;
    void OnAttribute(const lChar16* nsPrefix, const lChar16* name, const lChar16* value) override;
    // Appends a text node to the innermost open element when it keeps text.
    void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                uint32_t flags) override;

    // Whether an end tag did not close the innermost open element.
    bool hadMismatch() const { return mismatch; }

private:
    struct StackEntry {
        ldomElement* element;
        const ldomElementType* type;  // null for names outside the vocabulary
        bool allowText;
    };

    // Closes the open elements from stack index `first` on; each gives back
    // its spare room, since nothing more is added to it.
    void closeFrom(size_t first);

    ldomDocument* document;
    std::vector<StackEntry> stack;  // [0] is the root while parsing
    int elementsBeyondDepth = 0;    // opened below MAX_ELEMENT_DEPTH, not created
    bool mismatch = false;
};

#endif
