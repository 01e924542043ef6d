// Shared by the importer tests: runs an importer over bytes into a document
// through the document writer and prints parts of the tree compactly.
#ifndef OMBREL_TESTS_IMPORT_TEST_SUPPORT_H
#define OMBREL_TESTS_IMPORT_TEST_SUPPORT_H

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ldomwriter.h"

namespace importtest {

inline std::string utf8(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    return std::string(bytes.c_str(), bytes.length());
}

// The tree in a compact form: (name attr=value 'text' (child ...)).
inline void dump(const ldomNode* node, std::string& out) {
    if (node->isText()) {
        out += "'" + utf8(node->getText(0)) + "'";
        return;
    }
    const ldomElement* element = static_cast<const ldomElement*>(node);
    ldomDocument* doc = element->getDocument();
    out += "(" + utf8(element->elementName());
    for (int i = 0; i < element->attributeCount(); ++i) {
        const ldomAttribute* a = element->getAttribute(i);
        out += " " + utf8(doc->getAttrName(a->attrId)) + "=" + utf8(doc->getValue(a->valueIndex));
    }
    for (int i = 0; i < element->childCount(); ++i) {
        out += " ";
        dump(element->childAt(i), out);
    }
    out += ")";
}

inline std::string dumpChildren(const ldomNode* element) {
    std::string out;
    for (int i = 0; element && i < element->childCount(); ++i) {
        if (i) out += " ";
        dump(element->childAt(i), out);
    }
    return out;
}

// The first child element named `name`, or null.
inline const ldomNode* child(const ldomNode* parent, const char* name) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        const ldomNode* node = parent->childAt(i);
        if (node->isElement() && utf8(node->elementName()) == name) return node;
    }
    return nullptr;
}

inline int countElements(const ldomNode* top, const char* name) {
    int found = 0;
    const_cast<ldomNode*>(top)->forEachElement([&](ldomNode* node) {
        if (utf8(node->elementName()) == name) ++found;
    });
    return found;
}

// The text below `top`, text nodes joined by spaces (built in one string:
// whole books are read this way).
inline std::string textOf(const ldomNode* top) {
    std::string out;
    const_cast<ldomNode*>(top)->forEachNode([&](ldomNode* node) {
        if (!node->isText()) return;
        ldomTextBytes bytes = static_cast<ldomText*>(node)->getUtf8();
        if (!out.empty()) out += ' ';
        out.append(bytes.c_str(), bytes.length());
    });
    return out;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Files in `folder` whose names end in `suffix`, sorted; empty when the
// folder is absent.
inline std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// A stream that claims `claimed` bytes but holds only the bytes given: a
// damaged archive entry or a file that shrank while being read.
class ShortStream : public BkStream {
public:
    ShortStream(const std::string& held, uint32_t claimed) : bytes(held), size(claimed) {}
    using BkStream::getSize;
    uint32_t getSize() override { return size; }
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        int64_t target = origin == BK_SEEK_CUR   ? pos + offset
                         : origin == BK_SEEK_END ? size + offset
                                                 : offset;
        if (target < 0 || target > size) return BK_RES_FAIL;
        pos = static_cast<uint32_t>(target);
        if (newPos) *newPos = pos;
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
        uint32_t available = pos < bytes.size() ? static_cast<uint32_t>(bytes.size()) - pos : 0;
        uint32_t n = count < available ? count : available;
        memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        if (bytesRead) *bytesRead = n;
        return n ? BK_RES_OK : BK_RES_FAIL;
    }
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return pos >= size; }

private:
    std::string bytes;
    uint32_t size;
    uint32_t pos = 0;
};

// A book imported into its own document.
struct Imported {
    std::unique_ptr<ldomDocument> doc{new ldomDocument()};
    bool accepted = false;  // the importer's CheckFormat
    bool parsed = false;    // its Parse result

    const ldomNode* book() const { return child(doc->getRootNode(), "FictionBook"); }
    const ldomNode* body() const { return child(book(), "body"); }
    const ldomNode* titleInfo() const { return child(child(book(), "description"), "title-info"); }
    std::string bodyTree() const { return dumpChildren(body()); }
    std::string titleInfoTree() const { return dumpChildren(titleInfo()); }
};

// Runs CheckFormat and then Parse of a Parser over `stream` (which may be
// named) into a fresh document.
template <class Parser>
Imported importStream(const SharedRef<BkStream>& stream) {
    Imported result;
    ldomDocumentWriter writer(result.doc.get());
    Parser parser(stream, &writer);
    result.accepted = parser.CheckFormat();
    result.parsed = parser.Parse();
    return result;
}

// The same over bytes held by the caller's string for the call.
template <class Parser>
Imported importBytes(const std::string& bytes, const char* name = nullptr) {
    SharedRef<BkStream> stream =
        createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (name) stream->setName(lString16(name).c_str());
    return importStream<Parser>(stream);
}

// A writer that asks the parser to stop after its first paragraph text.
class StoppingWriter : public ldomDocumentWriter {
public:
    using ldomDocumentWriter::ldomDocumentWriter;
    void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                uint32_t flags) override {
        ldomDocumentWriter::OnText(text, length, filePos, fileLength, flags);
        if (filePos > 0 && parser) parser->Stop();
    }
};

// Runs Parse of a Parser over `bytes` with a StoppingWriter.
template <class Parser>
Imported importUntilStopped(const std::string& bytes) {
    Imported result;
    StoppingWriter writer(result.doc.get());
    Parser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())), &writer);
    result.parsed = parser.Parse();
    return result;
}

}  // namespace importtest

#endif
