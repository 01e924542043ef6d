// The find session: hits are index positions; only the few on the shown
// pages, and the one jumped to, are turned into document pointers.
#include "bkfind.h"

#include <algorithm>

// Hits are kept as integer index positions, so stepping, visibility tests and highlighting compare
// numbers, and a hit becomes a document pointer only when it is jumped to, marked or asked for its
// page. search() fills the hit list and picks the current hit; goToNext() and goToPrevious()
// choose an index and hand it to goToHit(), where the view moves. None of these refresh the
// highlights, so markShownHits() has to follow a search or a move.
void BkFindSession::ensureIndex(BkDocView& view) {
    if (indexedDocument == view.getDocument() && !searchIndex.empty()) return;
    searchIndex = BkSearchIndex(view.isRendered() ? view.getDocument() : nullptr);
    // An empty index is not recorded as belonging to the document, so a search made before the
    // view is rendered builds again next time.
    indexedDocument = searchIndex.empty() ? nullptr : view.getDocument();
}

// Marks already placed in a view's selections are not touched here; clear() takes those out.
void BkFindSession::forget() {
    searchIndex = BkSearchIndex();
    indexedDocument = nullptr;
    hitList.clear();
    currentHit = -1;
}

// Without a shown range both ends are 0, an empty span in which no hit counts as shown. The end is
// exclusive.
void BkFindSession::shownSpan(const BkDocView& view, uint32_t& first, uint32_t& last) const {
    DocRange shown = shownRange(view);
    first = shown.isNull() ? 0 : searchIndex.positionOf(shown.start.getPointer());
    last = shown.isNull() ? 0 : searchIndex.positionOf(shown.end.getPointer());
}

// The binary search relies on hitList being sorted by start. With starts 10, 40 and 90, position
// 40 gives 1 and position 91 gives 3, the list's size, which callers must handle.
size_t BkFindSession::firstHitFrom(uint32_t pos) const {
    return std::lower_bound(
               hitList.begin(), hitList.end(), pos,
               [](const BkSearchHit& hit, uint32_t value) { return hit.start < value; }) -
           hitList.begin();
}

bool BkFindSession::isShown(const BkDocView& view, size_t index) const {
    uint32_t first = 0, last = 0;
    shownSpan(view, first, last);
    return index < hitList.size() && hitList[index].start >= first && hitList[index].start < last;
}

void BkFindSession::search(BkDocView& view, const lString16& pattern,
                           const BkSearchOptions& options) {
    ensureIndex(view);
    hitList = searchIndex.findAll(pattern, options, kMaxSearchHits, &cut);
    currentHit = -1;
    if (hitList.empty()) return;
    uint32_t first = 0, last = 0;
    shownSpan(view, first, last);
    size_t from = firstHitFrom(first);
    currentHit = from < hitList.size() ? int(from) : 0;
}

bool BkFindSession::goToHit(BkDocView& view, size_t index) {
    if (index >= hitList.size()) return false;
    currentHit = int(index);
    if (isShown(view, index)) return true;  // already in view: nothing to leave
    return view.jumpTo(searchIndex.rangeOf(hitList[index]).start.getPointer());
}

bool BkFindSession::goToNext(BkDocView& view) {
    if (hitList.empty()) return false;
    // A current hit of -1 converts to the largest size_t and wraps to 0 here; the branch below
    // then replaces the result.
    size_t next = (size_t(currentHit) + 1) % hitList.size();
    if (currentHit < 0 || !isShown(view, size_t(currentHit))) {
        uint32_t first = 0, last = 0;
        shownSpan(view, first, last);
        next = firstHitFrom(first) % hitList.size();
    }
    return goToHit(view, next);
}

bool BkFindSession::goToPrevious(BkDocView& view) {
    if (hitList.empty()) return false;
    size_t count = hitList.size();
    // Adding count before subtracting keeps the unsigned value from going below zero: of 5 hits,
    // hit 0 leads to (0 + 5 - 1) % 5 = 4.
    size_t previous = (size_t(currentHit) + count - 1) % count;
    if (currentHit < 0 || !isShown(view, size_t(currentHit))) {
        uint32_t first = 0, last = 0;
        shownSpan(view, first, last);
        // The hit before the first one past the shown pages is the last that starts before their
        // end, so it may itself be on them.
        previous = (firstHitFrom(last) + count - 1) % count;
    }
    return goToHit(view, previous);
}

int BkFindSession::pageOf(const BkDocView& view, size_t index) const {
    if (index >= hitList.size()) return -1;
    return view.getPageOfPointer(searchIndex.rangeOf(hitList[index]).start.getPointer());
}

void BkFindSession::markShownHits(BkDocView& view) const {
    DocRangeList& selections = view.getSelections();
    // The old marks go first, otherwise repeated calls would pile up duplicates.
    removeRangesFlagged(selections, DOC_RANGE_SEARCH_HIT | DOC_RANGE_CURRENT_HIT);
    uint32_t first = 0, last = 0;
    shownSpan(view, first, last);
    for (size_t i = firstHitFrom(first); i < hitList.size() && hitList[i].start < last; ++i) {
        uint32_t flags = DOC_RANGE_SEARCH_HIT | (int(i) == currentHit ? DOC_RANGE_CURRENT_HIT : 0);
        selections.push_back(searchIndex.rangeOf(hitList[i], flags));
    }
    view.updateMarks();
}

void BkFindSession::clear(BkDocView& view) {
    removeRangesFlagged(view.getSelections(), DOC_RANGE_SEARCH_HIT | DOC_RANGE_CURRENT_HIT);
    view.updateMarks();
    hitList.clear();
    currentHit = -1;
}
