// Page splitting, the cover page and page lookup.
#include <algorithm>

#include "bkrender.h"

uint32_t pageBreakOf(int cssPageBreak) {
    switch (cssPageBreak) {
        case css_pb_always:
        case css_pb_left:
        case css_pb_right:
            return BK_BREAK_ALWAYS;
        case css_pb_avoid:
            return BK_BREAK_AVOID;
        default:
            return BK_BREAK_AUTO;
    }
}

BkPageSplitter::BkPageSplitter(BkPageList* pages, int pageHeight)
    : pages(pages), pageHeight(pageHeight) {}

void BkPageSplitter::addLine(const BkLineRecord& line) {
    if (previous.start < 0) {
        pageFirst = previous = line;
        return;
    }
    if (line.start < previous.end) return;
    uint32_t after = breakAfter(previous.flags);
    uint32_t before = breakBefore(line.flags);
    // Avoid on either side wins over always: it only ever cancels a forced
    // break, never one the page height makes.
    bool forced = after != BK_BREAK_AVOID && before != BK_BREAK_AVOID &&
                  (after == BK_BREAK_ALWAYS || before == BK_BREAK_ALWAYS);
    bool overflows = int64_t(line.end) > int64_t(pageFirst.start) + pageHeight;
    if (overflows || forced) {
        endPage();
        pageFirst = line;
    }
    previous = line;
}

void BkPageSplitter::finish() {
    if (previous.start >= 0) endPage();
    pageFirst = previous = BkLineRecord{-1, -1, 0};
}

void BkPageSplitter::endPage() {
    BkPageRecord page;
    page.start = pageFirst.start;
    page.height = previous.end - pageFirst.start;
    page.index = int32_t(pages->size());
    page.type = BK_PAGE_TEXT;
    pages->push_back(page);
}

int startWithCoverPage(BkPageList& pages, int pageHeight, int bottomMargin) {
    pages.clear();
    pages.push_back(BkPageRecord{0, pageHeight, 0, BK_PAGE_COVER});
    return pageHeight + 4 * bottomMargin;
}

int findPage(const BkPageList& pages, int y, int direction) {
    if (pages.empty()) return 0;
    int last = int(pages.size()) - 1;
    if (y >= pages[last].start + pages[last].height) return last;
    // The first page that ends below y: y lies inside it or in the gap before it.
    auto found = std::upper_bound(
        pages.begin(), pages.end(), y,
        [](int row, const BkPageRecord& page) { return row < page.start + page.height; });
    int i = int(found - pages.begin());
    bool inGap = y < pages[i].start;
    if (!inGap && direction > 0 && i < last) return i + 1;
    if (direction < 0 && i > 0) return i - 1;
    return i;
}
