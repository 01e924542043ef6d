// The reader's selection: text chosen with the mouse from an anchor to the
// point the pointer reached, in either direction, across lines, paragraphs
// and pages; and the plain text of any range, as a clipboard wants it.
#ifndef OMBREL_BKSELECTION_H
#define OMBREL_BKSELECTION_H

#include "bkdocview.h"

// Range flag of the selection's mark.
const uint32_t DOC_RANGE_SELECTION = FMT_MARK_SELECTION;

// The text of `range` as plain text: the characters the layout shows, in
// document order, each run of blanks as one space, soft hyphens left out,
// and one line feed between blocks (paragraphs, titles, verses), none at
// either end. Empty for a null range. What the layout hides (the
// description, display: none) is left out, so the document must be laid out.
lString16 getRangeText(const DocRange& range);

// The range from the top of page `index` to its bottom; null when the page
// does not exist or holds no text.
DocRange pageRange(const BkDocView& view, int index);

// The range of what the view shows: from the top of the first page shown to
// the bottom of the last (scroll mode: the window's height from pos); null
// when nothing is laid out.
DocRange shownRange(const BkDocView& view);

class BkSelection {
public:
    // Starts a selection at `anchor`: nothing is selected yet.
    void begin(const DocPointer& anchor);
    // Selects from the anchor to `point` (either side of it); a selection
    // not begun starts at `point`. Null pointers are ignored.
    void extendTo(const DocPointer& point);
    // Selects `range` whole; its start becomes the anchor.
    void select(const DocRange& range);
    void clear();

    bool empty() const { return range.isNull() || range.start == range.end; }
    const DocRange& getRange() const { return range; }
    lString16 getText() const { return empty() ? lString16() : getRangeText(range); }
    // Puts the selection into the view's selections (tagged
    // DOC_RANGE_SELECTION), replacing its earlier mark, and refreshes the
    // marks.
    void markIn(BkDocView& view) const;

private:
    DocPointer anchor;
    DocRange range;
};

#endif
