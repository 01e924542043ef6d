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
    goToBookmark(pointer);
    return true;
}

bool BkDocView::jumpTo(const DocPointer& target) {
    if (!document || !rendered || target.isNull()) return false;
    if (!isLaidOut(target)) completeLayout();  // a target further on than the layout
    if (toPoint(target).y < 0) return false;
    navHistory.push(currentPlace());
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
