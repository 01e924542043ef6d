// The find bar's model, without a window: the pattern being typed, its hits
// in the whole book, which one is current, going to the next and previous
// hit as jumps, and the hits of the pages shown as ranges to highlight.
//
// The session builds the book's search index on the first search and keeps
// it until forget() (call it when the book is closed or laid out anew from
// another document). It lends the view given to each call.
#ifndef OMBREL_BKFIND_H
#define OMBREL_BKFIND_H

#include <cstddef>

#include "bkdocview.h"
#include "bksearch.h"
#include "bkselection.h"

// Range flags of the marks the find bar adds: every hit shown, and the
// current one on top of it.
const uint32_t DOC_RANGE_SEARCH_HIT = FMT_MARK_SEARCH_HIT;
const uint32_t DOC_RANGE_CURRENT_HIT = FMT_MARK_CURRENT_HIT;

class BkFindSession {
public:
    // Searches the book for `pattern` (an incremental search calls this on
    // every key). The current hit becomes the first one on or after the
    // first page shown, else the first of the book. Nothing moves.
    void search(BkDocView& view, const lString16& pattern, const BkSearchOptions& options);
    // Jumps to the next (or previous) hit, wrapping at the book's ends: the
    // place left goes on the view's way back. From a page without the
    // current hit on it the search goes on from that page. False without
    // hits.
    bool goToNext(BkDocView& view);
    bool goToPrevious(BkDocView& view);
    // Jumps to hit `index` of hits(); false when out of range.
    bool goToHit(BkDocView& view, size_t index);

    const BkSearchHitList& hits() const { return hitList; }
    bool truncated() const { return cut; }
    // Index of the current hit in hits(); -1 without hits.
    int current() const { return currentHit; }
    const BkSearchIndex& index() const { return searchIndex; }
    // The page of hit `index` (0-based), -1 when it is not laid out.
    int pageOf(const BkDocView& view, size_t index) const;

    // Puts the hits on the pages shown into the view's selections (tagged
    // DOC_RANGE_SEARCH_HIT, the current one also DOC_RANGE_CURRENT_HIT),
    // replacing the earlier ones, and refreshes the view's marks.
    void markShownHits(BkDocView& view) const;
    // Takes the hit marks out of the view's selections (other selections
    // stay) and forgets the hits; the index stays.
    void clear(BkDocView& view);
    // Drops the index too (the book was closed).
    void forget();

private:
    void ensureIndex(BkDocView& view);
    // The index positions of the start of the first page shown and of the
    // end of the last one (shownRange).
    void shownSpan(const BkDocView& view, uint32_t& first, uint32_t& last) const;
    // The first hit starting at or after index position `pos`.
    size_t firstHitFrom(uint32_t pos) const;
    bool isShown(const BkDocView& view, size_t index) const;

    BkSearchIndex searchIndex;
    ldomDocument* indexedDocument = nullptr;
    BkSearchHitList hitList;
    bool cut = false;
    int currentHit = -1;
};

#endif
