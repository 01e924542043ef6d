// Finding text in a book. A BkSearchIndex holds the text the layout shows,
// in document order, as one run of folded characters: letters in lower case
// (Latin, Latin-1, Cyrillic with Ё), every run of blanks (space, tab, line
// breaks, no-break space) as one space, a space between blocks, and soft
// hyphens left out. Line-end hyphens are the layout's and never enter the
// text. A pattern is folded the same way, so a phrase is found across
// inline elements, line ends and paragraph breaks, whatever its letter case.
//
// Positions in the index count its characters from 0. Hits do not overlap:
// the search goes on after the end of each hit, as a reader's eye does.
// The index lends the document's text nodes: it is valid only while the
// document lives and keeps its layout's visibility (build it again after a
// new document is loaded).
#ifndef OMBREL_BKSEARCH_H
#define OMBREL_BKSEARCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bkstring.h"
#include "ldomdocument.h"
#include "ldompointer.h"

struct BkSearchOptions {
    // Е and Ё (е and ё) match each other, as Russian print often omits the
    // diaeresis.
    bool yoAsYe = false;
};

// A hit: `length` index characters from `start`.
struct BkSearchHit {
    uint32_t start = 0;
    uint32_t length = 0;
};

typedef std::vector<BkSearchHit> BkSearchHitList;

// A whole-book search stops collecting after this many hits (a single letter
// in a large book); the result says it was cut.
const size_t kMaxSearchHits = 1 << 20;

// Characters of context shown on each side of a hit in a result list.
const int kSearchContextChars = 40;

class BkSearchIndex {
public:
    // An empty index: finds nothing.
    BkSearchIndex() = default;
    // The text of a laid-out document: elements the layout does not show
    // (the description, pictures' data, display: none) are left out, so an
    // unrendered document gives an empty index. A null document too.
    explicit BkSearchIndex(ldomDocument* document);

    // Characters in the index.
    uint32_t size() const { return static_cast<uint32_t>(text.size()); }
    bool empty() const { return text.empty(); }

    // Every hit of `pattern` in document order, at most `limit` of them;
    // `truncated` (may be null) tells whether more were left. An empty
    // pattern (or one of blanks only) finds nothing.
    BkSearchHitList findAll(const lString16& pattern, const BkSearchOptions& options,
                            size_t limit = kMaxSearchHits, bool* truncated = nullptr) const;
    // How many hits findAll would give without its limit.
    size_t count(const lString16& pattern, const BkSearchOptions& options) const;

    // The hit as a range of the document: from its first character to just
    // after its last one. A hit that begins or ends on the space between two
    // blocks takes the neighbouring text's edge. Flags as given.
    DocRange rangeOf(const BkSearchHit& hit, uint32_t flags = 0) const;
    // The index position of a pointer: that of its character, or of the next
    // text after it for a pointer between blocks; size() past the last text.
    uint32_t positionOf(const DocPointer& pointer) const;
    // The shown text from `start` for `length` characters (in their own
    // case, blanks folded), clipped to the index.
    lString16 textAt(uint32_t start, uint32_t length) const;
    // The hit with up to kSearchContextChars characters on each side, cut at
    // a blank where one is near, on one line.
    lString16 contextOf(const BkSearchHit& hit) const;

private:
    // One text node's share of the index: its characters start at `start`;
    // `afterSpace` is the folding state before it (a blank ending the text
    // before is not repeated).
    struct Segment {
        ldomText* node;
        uint32_t start;
        bool afterSpace;
    };

    // The segment holding position `pos` (the last one starting at or before
    // it); -1 before the first.
    int segmentAt(uint32_t pos) const;
    // The node offset of index position `pos` in segment `index`: of its
    // character, or just after it with `after`.
    int nodeOffsetOf(int index, uint32_t pos, bool after) const;
    DocPointer pointerAt(uint32_t pos, bool after) const;

    std::vector<char16_t> text;  // folded
    std::vector<Segment> segments;
};

// The folding of one character as the index applies it: lower case for
// letters, blanks as a space, 0 for characters left out (soft hyphen).
lChar16 foldSearchChar(lChar16 ch);

// The rules the index shares with the text of a range (bkselection.h): an
// element is shown when the layout gave it a place (the root always); a
// shown element that is not inline is a block, whose edges separate text;
// blanks are the characters folded into one space.
bool isShownElement(const ldomElement* element);
bool isBlockElement(const ldomElement* element);
bool isBlankChar(lChar16 ch);

#endif
