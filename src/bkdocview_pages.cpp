// Rendering, the page list, positions and the bookmark, navigation, zoom,
// window size and rotation, scroll information and the table of contents.
//
// Every change of layout ends by going back to the bookmark, which only user
// navigation moves: the text at the top of the page stays in view.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bkdocview.h"
#include "bkdocview_imp.h"

namespace {

// Scroll-bar values stay within this; larger columns are scaled down.
const int kScrollRange = 0x4000;
// Zooming looks this many steps for a size of the list other than the
// current one.
const int kZoomSteps = 15;
const int kZoomSmallestSize = 11;
// A piece of layout between two looks at whether the pages a command needs
// are laid out, ms: short, since the page waits for the last piece.
const int kLayoutSliceMs = 1;
// Pages laid out past those shown before the first picture: the next page
// turn is ready, and the estimated count rests on some text.
const int kPagesLaidOutAhead = 2;

int clampInt(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

// The list entry closest to size; with cycle a size past either end wraps to
// the other end.
int nearestFontSize(const std::vector<int>& sizes, int size, bool cycle) {
    if (sizes.empty()) return size;
    if (cycle) {
        if (size < sizes.front()) return sizes.back();
        if (size > sizes.back()) return sizes.front();
    }
    int best = sizes.front();
    for (int candidate : sizes)
        if (std::abs(candidate - size) < std::abs(best - size)) best = candidate;
    return best;
}

ldomElement* childElementNamed(ldomElement* parent, uint16_t id) {
    if (!parent || id == 0) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        ldomNode* child = parent->childAt(i);
        if (child->isElement() && child->elementId() == id) return static_cast<ldomElement*>(child);
    }
    return nullptr;
}

// A section's title: the paragraphs of its first child when that is a title
// element, joined by single spaces.
lString16 sectionTitle(ldomElement* section, uint16_t titleId) {
    if (section->childCount() == 0) return lString16();
    ldomNode* first = section->childAt(0);
    if (!first->isElement() || first->elementId() != titleId) return lString16();
    return headingText(static_cast<ldomElement*>(first));
}

void addSections(TocItem* parent, ldomElement* container, uint16_t sectionId, uint16_t titleId) {
    for (int i = 0; i < container->childCount(); ++i) {
        ldomNode* child = container->childAt(i);
        if (!child->isElement() || child->elementId() != sectionId) continue;
        ldomElement* section = static_cast<ldomElement*>(child);
        lString16 name = sectionTitle(section, titleId);
        if (name.empty()) continue;  // its subsections go with it
        TocItem* item = parent->addChild(name, DocPointer(section, 0));
        addSections(item, section, sectionId, titleId);
    }
}

}  // namespace

TocItem* TocItem::addChild(const lString16& childName, const DocPointer& childPosition) {
    std::unique_ptr<TocItem> item(new TocItem());
    item->parent = this;
    item->level = level + 1;
    item->index = static_cast<int>(children.size());
    item->name = childName;
    item->position = childPosition;
    children.push_back(std::move(item));
    return children.back().get();
}

// ------------------------------------------------------------ layout

void BkDocView::clearLayout() {
    pendingLayout.reset();
    formatCache.clear();
    fixedPageDrawn = FixedPageDrawn();
    pages.clear();
    toc.children.clear();
    selections.clear();
    marks.clear();
    sectionBounds.clear();
    sectionBoundsValid = false;
    pageInfo = BkPageInfo();
}

ldomElement* BkDocView::getFirstBody() const {
    if (!document) return nullptr;
    ldomElement* book =
        childElementNamed(document->getRootNode(), document->findElementId(L"FictionBook"));
    return childElementNamed(book, document->findElementId(L"body"));
}

int BkDocView::getVisiblePageCount() const {
    if (pagedMode != 1 || pagesVisible != 2) return 1;
    if (dx < 20 * fontSize || dx * 5 < dy * 6) return 1;
    return 2;
}

void BkDocView::updatePageRects() {
    pageRects[0] = bkRect(0, 0, dx, dy);
    pageRects[1] = pageRects[0];
    if (getVisiblePageCount() == 2) {
        pageRects[0].right = dx / 2 - pageMargins.right / 2;
        pageRects[1].left = dx / 2 + pageMargins.left / 2;
        // Pages turning right to left: the earlier page on the right.
        if (pageProgression == BkTextDirection::Rtl) {
            for (bkRect& rect : pageRects)
                rect = bkRect(dx - rect.right, rect.top, dx - rect.left, rect.bottom);
        }
    }
}

bool BkDocView::startLayout(int width, int height, BkPageList& pageList) {
    pendingLayout.reset();
    formatCache.clear();
    fixedPageDrawn = FixedPageDrawn();
    if (!document || !getMainElement() || !docStyleSheet) return false;
    updatePageRects();
    if (width == 0) width = pageRects[0].width() - pageMargins.left - pageMargins.right;
    if (height == 0) height = pageRects[0].height() - pageMargins.top - pageMargins.bottom;
    width = std::max(width, 1);
    height = std::max(height, 1);
    baseFont = engine.fonts().GetFont(fontSize, 300, false, css_ff_sans_serif, lString8("Arial"));
    infoFont =
        engine.fonts().GetFont(infoFontSize, 300, false, css_ff_sans_serif, lString8("Arial"));
    if (baseFont.isNull()) {
        rendered = false;
        return false;
    }
    pageList.clear();
    verticalBands.clear();
    int y0 = showCover ? startWithCoverPage(pageList, height, pageMargins.bottom) : 0;
    // @media queries and the vw, vh and rem units see the text area.
    docStyleSheet->setViewport(BkCssViewport{width, height, baseFont->getHeight()});
    pendingLayout.reset(new PendingLayout(engine, document.get(), *docStyleSheet, &pageList, width,
                                          height, y0, baseFont, interline));
    // Fixed-layout spreads pair as their book asks on the screen's two pages.
    pendingLayout->splitter.setSpreads(&pageList == &pages && getVisiblePageCount() == 2,
                                       pageProgression != BkTextDirection::Rtl);
    rendered = true;
    sectionBoundsValid = false;
    marks.clear();  // their positions come with the layout
    rebuildToc();
    return true;
}

void BkDocView::finishLayout() {
    pendingLayout.reset();
    engine.fonts().gc();
    if (BkEmbeddedFonts* embedded = document ? document->getEmbeddedFonts() : nullptr)
        embedded->gc();
    sectionBoundsValid = false;
    updateMarks();
}

bool BkDocView::render(int width, int height, BkPageList* pageList) {
    if (!startLayout(width, height, pageList ? *pageList : pages)) return false;
    pendingLayout->job.complete();
    finishLayout();
    return true;
}

bool BkDocView::layoutScreen() {
    if (!backgroundLayout || pagedMode != 1) return render();
    if (!startLayout(0, 0, pages)) return false;
    layoutToBookmark();
    updateMarks();
    return true;
}

// A book that has not been sized since it was loaded is laid out by the
// first resize: laying it out for the default 100 x 100 area first would
// only cost time (a long novel makes tens of thousands of tiny pages).
void BkDocView::relayout() {
    if (!rendered) return;
    if (layoutScreen()) goToBookmark(bookmark);
}

void BkDocView::setBackgroundLayout(bool on) {
    backgroundLayout = on;
    if (!on) completeLayout();
}

bool BkDocView::advanceLayout(int budgetMs) {
    if (!pendingLayout) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    if (!pendingLayout->job.advance(deadline)) return false;
    finishLayout();
    return true;
}

bool BkDocView::continueLayout(int budgetMs) {
    if (!pendingLayout) return true;
    bool complete = advanceLayout(budgetMs);
    sectionBoundsValid = false;  // more sections may be known
    if (!complete && !selections.empty()) updateMarks();
    updateScrollInfo();
    return complete;
}

void BkDocView::completeLayout() {
    if (!pendingLayout) return;
    pendingLayout->job.complete();
    finishLayout();
    updateScrollInfo();
}

// The bookmark is laid out, and so are the pages shown with it and a few
// after them.
bool BkDocView::bookmarkPagesReady() const {
    if (!pendingLayout) return true;
    int y = 0;
    if (!bookmark.isNull()) {
        if (!isLaidOut(bookmark)) return false;
        int lineTop = 0;
        if (toPoint(bookmark, &lineTop).y >= 0) y = lineTop;
    }
    if (pages.empty()) return false;
    const BkPageRecord& last = pages.back();
    if (y >= last.start + last.height) return false;
    int shown = getVisiblePageCount();
    int page = findPage(pages, y, 0);
    if (shown == 2) page &= ~1;
    return page + shown + kPagesLaidOutAhead <= static_cast<int>(pages.size());
}

void BkDocView::layoutToBookmark() {
    while (!bookmarkPagesReady() && !advanceLayout(kLayoutSliceMs)) {
    }
}

void BkDocView::layoutPages(int count) {
    while (pendingLayout && static_cast<int>(pages.size()) < count &&
           !advanceLayout(kLayoutSliceMs)) {
    }
}

bool BkDocView::isLaidOut(const ldomNode* node) const {
    return !pendingLayout || pendingLayout->job.isLaidOut(node);
}

// A pointer between blocks stands at the top of the child it names: it has
// its place once the layout has entered that child (the start of the book,
// the place kept for a cover page, is the top of the first block). Past the
// last child it needs the whole element.
bool BkDocView::isLaidOut(const DocPointer& pointer) const {
    const ldomNode* node = pointer.node;
    if (!pendingLayout || !node) return true;
    if (node->isElement() && pointer.offset >= 0 && pointer.offset < node->childCount())
        return pendingLayout->job.isEntered(node->childAt(pointer.offset));
    return isLaidOut(node);
}

int BkDocView::getPageCountEstimate() const {
    int count = static_cast<int>(pages.size());
    if (!pendingLayout) return count;
    uint64_t laidOut = pendingLayout->job.getLaidOutText();
    uint64_t shown = pendingLayout->job.getShownText();
    if (laidOut == 0 || shown <= laidOut) return count + 1;
    return std::max<int>(count + 1, static_cast<int>(count * shown / laidOut));
}

void BkDocView::rebuildToc() {
    toc.children.clear();
    if (docFormat == BK_DOC_FORMAT_EPUB || docFormat == BK_DOC_FORMAT_HTML) {
        buildHtmlToc();
        return;
    }
    ldomElement* body = getFirstBody();
    if (!body) return;
    addSections(&toc, body, document->findElementId(L"section"), document->findElementId(L"title"));
}

// While the layout is incomplete, a range reaching past it has no position
// yet (its format records may be the last layout's) and waits.
void BkDocView::updateMarks() {
    DocRangeList ranges = mergeRanges(selections);
    if (pendingLayout) {
        auto pending = [this](const DocRange& range) {
            return !isLaidOut(range.start.getPointer()) || !isLaidOut(range.end.getPointer());
        };
        ranges.erase(std::remove_if(ranges.begin(), ranges.end(), pending), ranges.end());
    }
    marks = toMarkedRanges(ranges);
}

// ------------------------------------------------------------ positions

int BkDocView::getFullHeight() const {
    ldomElement* main = document ? getMainElement() : nullptr;
    if (!main) return dy;
    if (pendingLayout) {
        int bottom = pendingLayout->job.getColumnBottom();
        uint64_t laidOut = pendingLayout->job.getLaidOutText();
        uint64_t shown = pendingLayout->job.getShownText();
        if (laidOut == 0 || shown <= laidOut) return bottom;
        return static_cast<int>(std::min<uint64_t>(uint64_t(bottom) * shown / laidOut, INT32_MAX));
    }
    bkdomElementFormatRec box = main->absoluteRect();
    return box.y + box.height;
}

int BkDocView::getPosPercent() const {
    int height = getFullHeight();
    if (height < 1) return 0;
    return toPercentHundredths(pos, height);
}

int BkDocView::getCurPage() const {
    return findPage(pages, pos, 0);
}

DocPointer BkDocView::bookmarkAtPos() const {
    if (!document || !rendered) return DocPointer();
    if (!pages.empty() && pages[0].type == BK_PAGE_COVER && pos < pages[0].start + pages[0].height)
        return DocPointer();
    return pointerAtPoint(document.get(), 0, pos);
}

void BkDocView::setPos(int y, bool saveBookmark) {
    if (pagedMode == 1) {
        int page = findPage(pages, y, 0);
        if (getVisiblePageCount() == 2) page &= ~1;
        pos = page < static_cast<int>(pages.size()) ? pages[page].start : 0;
    } else {
        int height = getFullHeight();
        if (y > height - dy) y = height - dy;
        pos = std::max(y, 0);
    }
    if (saveBookmark) {
        bookmark = bookmarkAtPos();
        noteShown = DocPointer();  // the reader moves on: the note goes
    }
    focusedLink = -1;
    updateScrollInfo();
    draw();
}

void BkDocView::goToPage(int index) {
    if (pages.empty()) return;
    index = clampInt(index, 0, static_cast<int>(pages.size()) - 1);
    setPos(pages[index].start, true);
}

// The top of the pointer's line rather than its baseline, so that in scroll
// mode the line is shown whole.
void BkDocView::goToBookmark(const DocPointer& pointer) {
    bookmark = pointer;
    layoutToBookmark();
    int y = 0;
    if (!pointer.isNull()) {
        int lineTop = 0;
        if (toPoint(pointer, &lineTop).y >= 0) y = lineTop;
    }
    setPos(y, false);
    bookmark = pointer;
}

int BkDocView::getPageOfPointer(const DocPointer& pointer) const {
    if (pages.empty()) return -1;
    if (pointer.isNull()) return 0;
    if (!isLaidOut(pointer)) return -1;
    bkPoint point = toPoint(pointer);
    if (point.y < 0) return -1;
    return findPage(pages, point.y, 0);
}

void BkDocView::updateScrollInfo() {
    BkPageInfo info;
    if (pagedMode == 1) {
        info.pos = getCurPage();
        int estimate = getPageCountEstimate();
        info.maxPos = std::max(estimate - 1, 0);
        info.pageSize = 1;
        // Counted from 1 like the page header, so both show "6 / 4339"; "~"
        // while the layout is still growing.
        if (estimate > 0) {
            char text[32];
            snprintf(text, sizeof text, pendingLayout ? "%d / ~%d" : "%d / %d", info.pos + 1,
                     estimate);
            info.text = lString16(text);
        }
    } else {
        int position = pos;
        int total = getFullHeight();
        int page = dy;
        char text[32];
        snprintf(text, sizeof text, "%d%%",
                 total > 0 ? static_cast<int>(static_cast<int64_t>(pos) * 100 / total) : 0);
        info.text = lString16(text);
        while (total > kScrollRange) {
            position >>= 1;
            total >>= 1;
            page >>= 1;
            ++info.shift;
        }
        info.pageSize = std::max(page, 1);
        info.pos = position;
        info.maxPos = total - info.pageSize;
    }
    pageInfo = info;
}

int BkDocView::scrollPosToY(int value) const {
    if (pagedMode == 1) {
        if (pages.empty()) return 0;
        return pages[clampInt(value, 0, static_cast<int>(pages.size()) - 1)].start;
    }
    int64_t y = static_cast<int64_t>(value) << pageInfo.shift;
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(y, getFullHeight())));
}

// ------------------------------------------------------------ commands

// Pages past those laid out are laid out first: as far as the step needs,
// or the whole book for End and positions of the column.
void BkDocView::layoutForCommand(BkDocViewCommand command, int param) {
    int visible = getVisiblePageCount();
    switch (command) {
        case BkDocViewCommand::PageDown:
        case BkDocViewCommand::LineDown:
            layoutPages(getCurPage() + 2 * visible);
            break;
        case BkDocViewCommand::GoToPage:
            layoutPages(std::max(param, 0) + 2 * visible);
            break;
        case BkDocViewCommand::End:
        case BkDocViewCommand::GoToPos:
            completeLayout();
            break;
        default:
            break;
    }
}

void BkDocView::doCommand(BkDocViewCommand command, int param) {
    if (isNoteShown() && scrollNoteBy(command, param)) return;
    if (pendingLayout) layoutForCommand(command, param);
    int visible = getVisiblePageCount();
    int current = getCurPage();
    int lineStep = fontSize * 3 / 2;
    int count = static_cast<int>(pages.size());
    auto pageStart = [&](int index) {
        if (count == 0) return 0;
        return pages[clampInt(index, 0, count - 1)].start;
    };
    bool paged = pagedMode == 1;
    int y;
    switch (command) {
        case BkDocViewCommand::Begin:
            y = 0;
            break;
        case BkDocViewCommand::LineUp:
            y = paged ? pageStart(current - visible) : pos - param * lineStep;
            break;
        case BkDocViewCommand::PageUp:
            y = paged ? pageStart(current - visible) : pos - param * dy;
            break;
        case BkDocViewCommand::PageDown:
            y = paged ? pageStart(current + visible) : pos + param * dy;
            break;
        case BkDocViewCommand::LineDown:
            y = paged ? pageStart(current + visible) : pos + param * lineStep;
            break;
        case BkDocViewCommand::End:
            y = getFullHeight();
            break;
        case BkDocViewCommand::GoToPos:
            y = param;
            break;
        case BkDocViewCommand::GoToPage:
            y = pageStart(param);
            break;
        case BkDocViewCommand::ZoomIn:
            zoomFont(1);
            return;
        case BkDocViewCommand::ZoomOut:
            zoomFont(-1);
            return;
        default:
            return;
    }
    setPos(y, true);
}

// ------------------------------------------------------------ settings

void BkDocView::resize(int width, int height) {
    if (width < kMinWindowSide || width > kMaxWindowSide) width = kMinWindowSide;
    if (height < kMinWindowSide || height > kMaxWindowSide) height = kMinWindowSide;
    int areaWidth = (rotateAngle & 1) ? height : width;
    int areaHeight = (rotateAngle & 1) ? width : height;
    drawBuffer.resize(areaWidth, areaHeight);
    bool changed = areaWidth != dx || areaHeight != dy;
    dx = areaWidth;
    dy = areaHeight;
    if (document && (changed || pagedMode == 1 || !rendered)) {
        updatePageRects();
        layoutScreen();
        goToBookmark(bookmark);
    } else {
        draw();  // the background at the new size
    }
}

void BkDocView::setRotateAngle(int angle) {
    angle &= 3;
    if (angle == rotateAngle) return;
    if ((angle & 1) == (rotateAngle & 1)) {
        rotateAngle = angle;
        draw();
        return;
    }
    int windowWidth = getWindowWidth();
    int windowHeight = getWindowHeight();
    rotateAngle = angle;
    resize(windowWidth, windowHeight);
}

void BkDocView::setFontSize(int size) {
    fontSize = nearestFontSize(fontSizes, size, false);
    relayout();
}

void BkDocView::zoomFont(int delta) {
    if (baseFont.isNull()) return;
    int size = fontSize + delta;
    for (int step = 0; step < kZoomSteps; ++step) {
        int next = nearestFontSize(fontSizes, size, fontSizeCycle);
        if (next != fontSize) {
            setFontSize(next);
            return;
        }
        if (size <= kZoomSmallestSize) return;
        size += delta;
    }
}

void BkDocView::setFontSizes(const std::vector<int>& sizes, bool cycle) {
    fontSizes = sizes;
    std::sort(fontSizes.begin(), fontSizes.end());
    fontSizeCycle = cycle;
}

void BkDocView::setPageMargins(const bkRect& margins) {
    if (margins == pageMargins) return;
    pageMargins = margins;
    updatePageRects();
    relayout();
}

void BkDocView::setInfoFontSize(int size) {
    if (size == infoFontSize) return;
    infoFontSize = size;
    relayout();
}

void BkDocView::setInterline(int percent) {
    interline = percent;
    relayout();
}

void BkDocView::setLigatures(bool on) {
    if (on == getLigatures()) return;
    engine.fonts().setLigatures(on);
    relayout();
}

void BkDocView::setViewMode(int paged, int pagesVisibleCount) {
    paged = paged ? 1 : 0;
    bool countChanges =
        (pagesVisibleCount == 1 || pagesVisibleCount == 2) && pagesVisibleCount != pagesVisible;
    if (paged == pagedMode && !countChanges) return;
    pagedMode = paged;
    if (countChanges) pagesVisible = pagesVisibleCount;
    relayout();
}

void BkDocView::setPagesVisible(int count) {
    pagesVisible = count == 2 ? 2 : 1;
    updatePageRects();
    relayout();
}

void BkDocView::setHeaderFlags(int flags) {
    headerFlags = flags;
    int top = flags ? pageMargins.bottom + 16 : pageMargins.bottom;
    if (top == pageMargins.top) return;
    pageMargins.top = top;
    relayout();
}

// ------------------------------------------------------------ window points

bkPoint BkDocView::windowToArea(bkPoint point) const {
    switch (rotateAngle) {
        case 1:
            return bkPoint(point.y, dy - 1 - point.x);
        case 2:
            return bkPoint(dx - 1 - point.x, dy - 1 - point.y);
        case 3:
            return bkPoint(dx - 1 - point.y, point.x);
        default:
            return point;
    }
}

bool BkDocView::windowToDocument(bkPoint& point) const {
    bkPoint area = windowToArea(point);
    int x = area.x;
    int y = area.y;
    if (pagedMode != 1) {
        // One column: the text runs from the left margin over the whole
        // height, moved up by pos.
        if (x < pageMargins.left || x >= dx - pageMargins.right || y < 0 || y >= dy) return false;
        point = bkPoint(x - pageMargins.left, y + pos);
        return true;
    }
    int current = getCurPage();
    int shown = getVisiblePageCount();
    for (int i = 0; i < shown; ++i) {
        int page = current + i;
        if (page >= static_cast<int>(pages.size())) break;
        const bkRect& rect = pageRects[i];
        bkRect area(rect.left + pageMargins.left, rect.top + pageMargins.top,
                    rect.right - pageMargins.right, rect.bottom - pageMargins.bottom);
        if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) continue;
        if (pages[page].type == BK_PAGE_FIXED)
            return fixedPageToDocument(pages[page], area, bkPoint(x, y), point);
        if (pages[page].flow != BK_FLOW_HORIZONTAL)
            point = verticalAreaToColumn(pages[page], area, bkPoint(x, y));
        else
            point = bkPoint(x - area.left, y - area.top + pages[page].start);
        return true;
    }
    return false;
}

// A point on a fixed page back through its scale into its document pixels.
bool BkDocView::fixedPageToDocument(const BkPageRecord& page, const bkRect& area, bkPoint at,
                                    bkPoint& point) const {
    FixedPlacement placed;
    if (!placeFixedPage(page, area, placed)) return false;
    int x = at.x - placed.left, y = at.y - placed.top;
    if (x < 0 || y < 0 || x >= placed.width || y >= placed.height) return false;
    point = bkPoint(placed.box.x + int(x / placed.scale), placed.box.y + int(y / placed.scale));
    return true;
}

DocPointer BkDocView::getBookmarkAtPoint(bkPoint windowPoint) const {
    if (!document || !rendered || !windowToDocument(windowPoint)) return DocPointer();
    return pointerAtPoint(document.get(), windowPoint.x, windowPoint.y);
}
