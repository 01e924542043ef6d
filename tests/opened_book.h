// A book opened from bytes in memory, with the looks into its tree the EPUB
// suites share.
#ifndef OMBREL_TESTS_OPENED_BOOK_H
#define OMBREL_TESTS_OPENED_BOOK_H

#include <string>

#include "bkdocview.h"
#include "doc_test_support.h"

// A view over bytes the caller keeps alive.
struct OpenedBook {
    std::string bytes;
    BkDocView view;
    bool opened = false;

    explicit OpenedBook(std::string data) : bytes(std::move(data)) {
        opened = view.loadDocument(
            createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    ldomDocument* document() const { return view.getDocument(); }
    // The body's text, blanks collapsed.
    std::string bodyText() const {
        lString16 text = wide(textAt("/FictionBook/body", ' '));
        return utf8(text.collapseSpaces(false, false, false));
    }
    // The text below the node at a pointer path; "<none>" when it is not there.
    std::string textAt(const char* path, lChar16 delimiter = 0) const {
        DocPointer pointer = createPointer(document(), wide(path));
        return pointer.isNull() ? "<none>" : utf8(pointer.node->getText(delimiter));
    }
    ldomNode* nodeAt(const char* path) const { return createPointer(document(), wide(path)).node; }
    ldomElement* byId(const char* id) const {
        uint32_t value = document()->findValueIndex(lString16(id));
        return value == lxmlDocBase::NO_VALUE_INDEX ? nullptr : document()->getElementById(value);
    }
    std::string attribute(const char* id, const char* ns, const char* name) const {
        ldomElement* element = byId(id);
        if (!element) return "<no element>";
        int nsId = ns ? document()->getNsId(lString16(ns)) : 0;
        return utf8(element->attributeValue(nsId, document()->getAttrId(lString16(name))));
    }
};

#endif
