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
    : pages(pages), pageHeight(pageHeight), basePageHeight(pageHeight) {}

void BkPageSplitter::beginFlow(int newFlow, int extent) {
    finish();
    flow = newFlow;
    pageHeight = extent > 0 ? extent : basePageHeight;
}

void BkPageSplitter::endFlow() {
    finish();
    flow = BK_FLOW_HORIZONTAL;
    pageHeight = basePageHeight;
}

void BkPageSplitter::addLine(const BkLineRecord& line) {
    if (pageLines.empty()) {
        pageLines.push_back(line);
        return;
    }
    const BkLineRecord& previous = pageLines.back();
    if (line.start < previous.end) return;
    // A fixed page stands alone, whatever the rules around it ask.
    if (line.fixedPage || previous.fixedPage) {
        endPage(pageLines.size());
        pageLines.push_back(line);
        return;
    }
    uint32_t after = breakAfter(previous.flags);
    uint32_t before = breakBefore(line.flags);
    // Avoid on either side wins over always: it only ever cancels a forced
    // break, never one the page height makes.
    bool forced = after != BK_BREAK_AVOID && before != BK_BREAK_AVOID &&
                  (after == BK_BREAK_ALWAYS || before == BK_BREAK_ALWAYS);
    auto overflows = [&] {
        return int64_t(line.end) > int64_t(pageLines.front().start) + pageHeight;
    };
    if (forced) {
        endPage(pageLines.size());
    } else if (overflows()) {
        endPage(linesToKeep(line));
        // Lines carried over with a very tall line may still not fit with
        // it: then it starts a page of its own after all.
        if (!pageLines.empty() && overflows()) endPage(pageLines.size());
    }
    pageLines.push_back(line);
}

size_t BkPageSplitter::linesToKeep(const BkLineRecord& next) const {
    size_t keep = pageLines.size();
    // Each rule may move the end up past lines another rule then looks at:
    // repeat until none moves it. Every move is upwards, so this ends.
    for (;;) {
        size_t moved = keepParagraphLines(keepHeadingWithNext(keep), next);
        if (moved == 0) return pageLines.size();
        if (moved == keep) return keep;
        keep = moved;
    }
}

// Rule: a heading never ends a page, nor stands above fewer than
// kRenderLinesAfterHeading lines of what follows it.
size_t BkPageSplitter::keepHeadingWithNext(size_t keep) const {
    size_t heading = keep;  // one past the heading's last line on the page
    while (heading > 0 && !pageLines[heading - 1].keepWithNext) {
        if (keep - heading + 1 >= size_t(kRenderLinesAfterHeading)) return keep;
        --heading;
    }
    if (heading == 0) return keep;  // no heading above the end
    while (heading > 0 && pageLines[heading - 1].keepWithNext)
        --heading;
    return heading;
}

// Rule: no fewer than `orphans` lines of a paragraph end a page and no
// fewer than `widows` start the next; otherwise the paragraph goes over
// with more of its lines, or whole.
size_t BkPageSplitter::keepParagraphLines(size_t keep, const BkLineRecord& next) const {
    const BkLineRecord& first = keep < pageLines.size() ? pageLines[keep] : next;
    size_t above = first.linesBefore;
    if (above == 0) return keep;
    size_t below = size_t(first.linesAfter) + 1;
    size_t paragraphStart = above <= keep ? keep - above : 0;
    if (above < first.orphans) return paragraphStart;
    if (below >= first.widows) return keep;
    size_t moveUp = first.widows - below;
    if (moveUp >= keep || above - moveUp < first.orphans) return paragraphStart;
    return keep - moveUp;
}

void BkPageSplitter::finish() {
    if (!pageLines.empty()) endPage(pageLines.size());
}

void BkPageSplitter::endPage(size_t count) {
    bool blank = std::all_of(pageLines.begin(), pageLines.begin() + long(count),
                             [](const BkLineRecord& line) { return line.blank; });
    if (blank && !pages->empty()) {
        pageLines.erase(pageLines.begin(), pageLines.begin() + long(count));
        return;
    }
    const BkLineRecord& first = pageLines.front();
    bool leftSlot = (pages->size() % 2 == 0) == spreadsEvenOnLeft;
    bool wantsLeft = first.spreadSide == 1, wantsRight = first.spreadSide == 2;
    if (spreads && first.fixedPage && ((wantsLeft && !leftSlot) || (wantsRight && leftSlot)))
        pages->push_back(BkPageRecord{first.start, 0, int32_t(pages->size()), BK_PAGE_TEXT});
    BkPageRecord page;
    page.start = pageLines.front().start;
    page.height = pageLines[count - 1].end - page.start;
    page.index = int32_t(pages->size());
    page.type = pageLines.front().fixedPage ? BK_PAGE_FIXED : BK_PAGE_TEXT;
    page.flow = flow;
    pages->push_back(page);
    pageLines.erase(pageLines.begin(), pageLines.begin() + long(count));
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
