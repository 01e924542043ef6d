/*
 * Parsing never touches the view: parseGoToTarget turns typed text into a BkGoToTarget, and
 * goToTarget turns that into a document y, then a DocPointer, then a jump. The jump relies on the
 * range parsing enforces, since a page value of 0 would index before the page list.
 */
#include "bkgoto.h"

#include <algorithm>

namespace {

bool isBlank(lChar16 ch) {
    return ch == ' ' || ch == '\t';
}

bool isDigit(lChar16 ch) {
    return ch >= '0' && ch <= '9';
}

// A typed page number beyond this is no page of any book.
const int kMaxTypedPage = 10000000;

}  // namespace

bool parseGoToTarget(const lString16& text, BkGoToTarget& target) {
    int i = 0;
    int n = text.length();
    while (i < n && isBlank(text[i]))
        ++i;
    while (n > i && isBlank(text[n - 1]))
        --n;
    bool percent = n > i && text[n - 1] == '%';
    if (percent) {
        --n;
        while (n > i && isBlank(text[n - 1]))
            --n;
    }
    int64_t whole = 0;
    int digits = 0;
    // Stopping once whole passes kMaxTypedPage keeps it at 100000009 or less however many digits
    // are typed; unread digits then fail the i != n test.
    for (; i < n && isDigit(text[i]) && whole <= kMaxTypedPage; ++i, ++digits)
        whole = whole * 10 + (text[i] - '0');
    int fraction = 0;
    if (percent && i < n && (text[i] == '.' || text[i] == ',')) {
        ++i;
        // The scale runs 10, 1, 0, so further digits are accepted but add nothing: "45.678%" gives
        // 60 + 7 and a value of 4567.
        for (int scale = 10; i < n && isDigit(text[i]); ++i, scale /= 10)
            fraction += (text[i] - '0') * scale;
    }
    if (digits == 0 || i != n) return false;
    if (percent) {
        if (whole > 100 || (whole == 100 && fraction > 0)) return false;
        target.percent = true;
        target.value = int(whole) * 100 + fraction;
        return true;
    }
    if (whole < 1 || whole > kMaxTypedPage) return false;
    target.percent = false;
    target.value = int(whole);
    return true;
}

bool goToTarget(BkDocView& view, const BkGoToTarget& target) {
    view.completeLayout();  // pages and percents of the whole book
    const BkPageList& pages = view.getPages();
    if (!view.isRendered() || pages.empty()) return false;
    int y = 0;
    if (target.percent) {
        y = int(int64_t(view.getFullHeight()) * target.value / PERCENT_HUNDREDTHS_FULL);
    } else {
        y = pages[std::min(target.value, int(pages.size())) - 1].start;
    }
    if (view.getViewMode() != 0) {
        // In page mode y snaps to its page's start, and a negative findPage result counts as the
        // first page.
        int page = std::max(findPage(pages, y, 0), 0);
        if (page == view.getCurPage()) return false;
        y = pages[page].start;
    }
    DocPointer place = pointerAtPoint(view.getDocument(), 0, y);
    if (place.isNull() || place == view.getBookmark()) return false;
    return view.jumpTo(place);
}
