// Positions inside a document and the book's own description.
//
// A DocPointer names a node and an offset in it; its text form, built from
// element names and sibling ranks (/FictionBook/body/section[3]/p[12]/text().57),
// survives closing and reopening the book, so the reading history keeps
// positions in it. A DocPointerPath adds the child indexes from the root,
// which order pointers in document order; a DocRange is two of them with
// flags. The description functions read the title, authors and series of a
// FictionBook. Pointers lend their nodes: they are valid only while the
// document lives. Nothing here throws; what cannot be found is an empty
// pointer or an empty string.
#ifndef OMBREL_LDOMPOINTER_H
#define OMBREL_LDOMPOINTER_H

#include <cstdint>
#include <vector>

#include "bkstring.h"
#include "ldomdocument.h"

// A node and an offset: for a text node the offset counts the characters
// of its text, for an element it is a child index; -1 means the node itself.
// A pointer with no node is empty.
struct DocPointer {
    ldomNode* node = nullptr;
    int32_t offset = 0;

    DocPointer() = default;
    DocPointer(ldomNode* pointerNode, int32_t pointerOffset)
        : node(pointerNode), offset(pointerOffset) {}
    bool isNull() const { return node == nullptr; }
    bool operator==(const DocPointer& other) const {
        return node == other.node && offset == other.offset;
    }
    bool operator!=(const DocPointer& other) const { return !(*this == other); }
};

// A pointer with the child indexes of every node on the way from the root
// down to its node (the root contributes none), refreshed whenever the
// pointer is set. Paths of any depth are kept whole, so pointers deep in a
// nested book still order correctly.
class DocPointerPath {
public:
    DocPointerPath() = default;
    explicit DocPointerPath(const DocPointer& pointer) { set(pointer); }

    void set(const DocPointer& pointer);
    const DocPointer& getPointer() const { return pointer; }
    bool isNull() const { return pointer.isNull(); }
    const std::vector<int>& getIndexes() const { return indexes; }

    // Document order: -1 when this lies before `other`, 0 at the same place,
    // 1 after. The first differing index decides; when one node contains the
    // other, the container's offset is compared with the child index on the
    // way to the other node and the container lies after it only when its
    // offset is greater; on the same node the offsets decide. Empty pointers
    // come before every other.
    int compare(const DocPointerPath& other) const;
    bool operator<(const DocPointerPath& other) const { return compare(other) < 0; }
    bool operator<=(const DocPointerPath& other) const { return compare(other) <= 0; }
    bool operator==(const DocPointerPath& other) const { return compare(other) == 0; }

private:
    DocPointer pointer;
    std::vector<int> indexes;
};

// Flags of a DocRange are opaque here; the reading panel marks a word with
// this bit.
const uint32_t DOC_RANGE_MARKED_WORD = 0x10000;

// Two pointers and flags. Null when either end is empty or the start lies
// after the end.
struct DocRange {
    DocPointerPath start;
    DocPointerPath end;
    uint32_t flags = 0;

    DocRange() = default;
    DocRange(const DocPointer& startPointer, const DocPointer& endPointer, uint32_t rangeFlags)
        : start(startPointer), end(endPointer), flags(rangeFlags) {}
    bool isNull() const;
    // Neither is null, this ends at or after the other's start and starts at
    // or before its end (ranges that touch intersect).
    bool intersects(const DocRange& other) const;
};

typedef std::vector<DocRange> DocRangeList;

// ------------------------------------------------------------- text form

// The text form: one step per node from the root's child down to the
// pointer's node, then "." and the offset when it is 0 or more. An element
// step is "/" + name, with "[n]" (1-based rank among same-named siblings)
// when the parent has two or more children of that name; a text step is
// "/text()", ranked among the text children in the same way. Empty for an
// empty pointer or a node outside any document.
lString16 toString(const DocPointer& pointer);

// Parses a text form from the document's root; empty when the text is empty,
// does not fit the grammar, or names a node or offset that is not there. A
// step without "[n]" succeeds only when exactly one child has the name; an
// offset may be at most the text length (text node) or the child count
// (element); a form without an offset gives offset -1. Names the document
// does not know are looked up without being added to it.
DocPointer createPointer(ldomDocument* document, const lString16& text);

// The same grammar, starting from the base pointer's node instead of the
// root ("/first-name" from an author element). Empty for an empty base.
DocPointer relative(const DocPointer& base, const lString16& text);

// ---------------------------------------------------------- node contents

// The node's text; for an element the texts of all its descendants joined
// without delimiter. Empty for an empty pointer.
lString16 getText(const DocPointer& pointer);

// The number of characters in a text node's text (0 for elements).
int textLength(const ldomNode* node);

// The word at a text pointer: the range from the word's start to the first
// blank at or after the offset (clamped to the text), or the text's end; a
// pointer on a blank selects the word before it. False (range untouched)
// when the pointer is not on a text node.
bool getWordRange(const DocPointer& pointer, DocRange& range);

// The whole node: (node, 0) to (node, text length) for text, to (node, child
// count) for an element; flags 0. Null range for a null node.
DocRange getNodeRange(ldomNode* node);

// Disjoint ranges in document order covering exactly what the entries cover:
// where entries overlap the piece carries the OR of their flags. Null and
// zero-length entries add nothing; a single entry comes back unchanged. Text
// between two entries is covered by none, so it is never marked.
DocRangeList mergeRanges(const DocRangeList& ranges);

// Takes the ranges carrying any of `flags` out of `ranges`; the others keep
// their order.
void removeRangesFlagged(DocRangeList& ranges, uint32_t flags);

// ------------------------------------------------------- book description

// Authors past this many are not listed.
const int DOC_MAX_AUTHORS = 16;

// The text of /FictionBook/description/title-info/book-title, trimmed.
lString16 getTitle(ldomDocument* document);

// The text of a title element: its paragraphs with collapsed spaces, joined
// by one space.
lString16 headingText(const ldomElement* title);

// The text of the book's first heading: the title of the first body, else of
// its first section that has one (looking into first sections up to
// DOC_MAX_HEADING_DEPTH levels down); empty when there is none.
const int DOC_MAX_HEADING_DEPTH = 8;
lString16 getFirstHeading(ldomDocument* document);

// The name of a file without its folder and its last extension
// ("/books/War and Peace.fb2" gives "War and Peace").
lString16 fileNameStem(const lString16& path);

// The first DOC_MAX_AUTHORS authors of title-info joined with ", ", each as
// first name, middle initial and last name ("Ivan P. Sidorov"); an author
// with none of them by his nickname; authors without any name are left out.
lString16 getAuthors(ldomDocument* document);

// "(Name #number)" from the first sequence of title-info, "(Name)" without a
// number, empty when there is no named sequence.
lString16 getSeries(ldomDocument* document);

// The trimmed text of /FictionBook/description/title-info/lang, empty when
// there is none.
lString16 getLanguage(ldomDocument* document);

#endif
