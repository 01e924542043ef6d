// dump BOOK: the document tree as indented XML, two blanks a level. An
// element holding one text node is written on one line; text is escaped, so
// the output is well-formed XML in UTF-8 (and the XML declaration says so,
// whatever encoding the book was written in). With --faces the book is laid
// out first and every element that has a font gets an om-face attribute
// naming the face its text is drawn with (the family inside the font file:
// an embedded font's own name, or one of the reader's faces).
#include <string>

#include "cli.h"

namespace {

// Output is gathered and written in pieces of about this many bytes.
const size_t kFlushBytes = 1 << 16;

class TreeDumper {
public:
    TreeDumper(ldomDocument* document, bool withFaces) : document(document), withFaces(withFaces) {}
    ~TreeDumper() { flush(); }

    void dumpChildren(const ldomElement* element, int depth) {
        for (int i = 0; i < element->childCount(); ++i)
            dumpNode(element->childAt(i), depth);
    }

private:
    void dumpNode(const ldomNode* node, int depth) {
        out.append(static_cast<size_t>(depth) * 2, ' ');
        if (node->isText()) {
            appendEscaped(static_cast<const ldomText*>(node)->getUtf8(), false);
            out += '\n';
        } else {
            dumpElement(static_cast<const ldomElement*>(node), depth);
        }
        if (out.size() >= kFlushBytes) flush();
    }

    void dumpElement(const ldomElement* element, int depth) {
        std::string name = qualifiedName(element->namespaceId(), element->elementName());
        bool declaration = name == "?xml";
        out += '<' + name;
        for (int i = 0; i < element->attributeCount(); ++i) {
            const ldomAttribute* attribute = element->getAttribute(i);
            std::string attrName =
                qualifiedName(attribute->nsId, document->getAttrName(attribute->attrId));
            out += ' ' + attrName + "=\"";
            if (declaration && attrName == "encoding") {
                out += "utf-8";
            } else {
                appendEscaped(encodeUtf8(document->getValue(attribute->valueIndex)), true);
            }
            out += '"';
        }
        if (withFaces && !element->getFont().isNull()) {
            out += " om-face=\"";
            appendEscaped(element->getFont()->getTypeFace(), true);
            out += '"';
        }
        bool instruction = !name.empty() && name[0] == '?';
        int count = element->childCount();
        if (count == 0) {
            out += instruction ? "?>\n" : "/>\n";
            return;
        }
        if (count == 1 && element->childAt(0)->isText()) {
            out += '>';
            appendEscaped(static_cast<const ldomText*>(element->childAt(0))->getUtf8(), false);
            out += "</" + name + ">\n";
            return;
        }
        out += ">\n";
        dumpChildren(element, depth + 1);
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += "</" + name + ">\n";
    }

    std::string qualifiedName(uint16_t nsId, const lString16& name) {
        lString8 local = encodeUtf8(name);
        if (nsId == 0) return std::string(local.c_str(), local.length());
        lString8 prefix = encodeUtf8(document->getNsName(nsId));
        return std::string(prefix.c_str(), prefix.length()) + ":" + local.c_str();
    }

    void appendEscaped(const lString8& text, bool inAttribute) {
        const char* bytes = text.c_str();
        for (int i = 0; i < text.length(); ++i) {
            char ch = bytes[i];
            if (ch == '&') {
                out += "&amp;";
            } else if (ch == '<') {
                out += "&lt;";
            } else if (ch == '>') {
                out += "&gt;";
            } else if (ch == '"' && inAttribute) {
                out += "&quot;";
            } else if (ch == '\n' && inAttribute) {
                out += "&#10;";
            } else {
                out += ch;
            }
        }
    }

    void flush() {
        writeOut(out);
        out.clear();
    }

    ldomDocument* document;
    bool withFaces;
    std::string out;
};

int runDump(const CliOptions& options) {
    BkDocView view;
    if (options.faces) {
        if (!setUpEngine(options) || !openLaidOutBook(view, options)) return kExitFailed;
    } else if (!openBook(view, options)) {
        return kExitFailed;
    }
    TreeDumper dumper(view.getDocument(), options.faces);
    dumper.dumpChildren(view.getDocument()->getRootNode(), 0);
    return kExitOk;
}

}  // namespace

const CliCommand dumpCommand = {"dump", "BOOK",  "the document tree as indented XML",
                                1,      runDump, kOptEngine | kOptFaces};
