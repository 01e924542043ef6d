// Jumps and the way back: the view's side of the navigation history. The
// history holds pointer texts; here they are taken from and turned back
// into the bookmark.
#include "bkdocview.h"

lString16 BkDocView::currentPlace() const {
    return toString(bookmark);
}

bool BkDocView::showPlace(const lString16& place) {
    DocPointer pointer;
    if (!place.empty()) {
        pointer = createPointer(document.get(), place);
        if (pointer.isNull()) return false;
    }
    noteShown = DocPointer();
    goToBookmark(pointer);
    return true;
}

bool BkDocView::isRowShown(int y) const {
    if (pagedMode != 1) return y >= pos && y < pos + dy;
    int page = findPage(pages, y, 0);
    int current = getCurPage();
    return page >= current && page < current + getVisiblePageCount();
}

bool BkDocView::jumpTo(const DocPointer& target) {
    if (!document || !rendered || target.isNull()) return false;
    int lineTop = 0;
    if (toPoint(target, &lineTop).y < 0) return false;
    // A target already in view is not a jump: nothing to come back to, and
    // a link to its own page, followed again and again, grows no stack.
    if (isRowShown(lineTop)) return true;
    navHistory.push(currentPlace());
    noteShown = DocPointer();
    goToBookmark(target);
    return true;
}

bool BkDocView::goBack() {
    if (!document || !rendered) return false;
    lString16 place;
    if (!navHistory.back(currentPlace(), place)) return false;
    return showPlace(place);
}

bool BkDocView::goForward() {
    if (!document || !rendered) return false;
    lString16 place;
    if (!navHistory.forward(currentPlace(), place)) return false;
    return showPlace(place);
}
