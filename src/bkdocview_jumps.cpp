// Jumps and the way back: the view's side of the navigation history. The
// history holds pointer texts; here they are taken from and turned back
// into the bookmark.
#include <cstdio>
#include <cstdlib>

#include "bkdocview.h"

namespace {

// In scroll mode a place also says how far below the top of its line the
// window began ("/FictionBook/body/p[3]/text().12 17"), so that going back
// shows the very rows that were shown. The pointer texts hold no blank.
const lChar16 kRowOffsetMark = L' ';

}  // namespace

lString16 BkDocView::currentPlace() const {
    lString16 place = toString(bookmark);
    int lineTop = 0;
    if (pagedMode == 1 || bookmark.isNull() || toPoint(bookmark, &lineTop).y < 0) return place;
    int offset = pos - lineTop;
    if (offset <= 0) return place;
    char text[16];
    snprintf(text, sizeof text, "%d", offset);
    place += kRowOffsetMark;
    return place + lString16(text);
}

bool BkDocView::showPlace(const lString16& place) {
    lString16 pointerText = place;
    int offset = 0;
    int mark = place.length() - 1;
    while (mark >= 0 && place[mark] != kRowOffsetMark)
        --mark;
    if (mark >= 0) {
        pointerText = place.substr(0, mark);
        offset = atoi(encodeUtf8(place.substr(mark + 1, place.length() - mark - 1)).c_str());
    }
    DocPointer pointer;
    if (!pointerText.empty()) {
        pointer = createPointer(document.get(), pointerText);
        if (pointer.isNull()) return false;
    }
    noteShown = DocPointer();
    goToBookmark(pointer);
    // A new layout may have made the line lower than the offset: the window
    // then starts at the line, which stays in view.
    int lineTop = 0;
    if (pagedMode != 1 && offset > 0 && !pointer.isNull() && toPoint(pointer, &lineTop).y >= 0 &&
        pointerAtPoint(document.get(), 0, lineTop + offset) ==
            pointerAtPoint(document.get(), 0, lineTop)) {
        setPos(lineTop + offset, false);
        bookmark = pointer;
    }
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
    if (!isLaidOut(target)) completeLayout();  // a target further on than the layout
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
