// Pages of vertical text: their part of the column drawn into a frame of
// its own, turned a quarter clockwise into the page area, and points of the
// page area taken back through the same turn.
//
// The frame is as wide as the page area is tall (the lines' length) and as
// tall as the page's rows. Turning it clockwise makes its first row the
// rightmost column (vertical-rl). For vertical-lr each line's band of rows
// is first moved to the mirrored place in the frame, its content unchanged,
// so that the first line ends up leftmost while its glyphs keep their turn.
#include <algorithm>
#include <cstring>

#include "bkdocview.h"

namespace {

// Hears of every block drawn and passes it on to the link collector, noting
// the bands of rows its lines take.
class LineBandObserver : public BkDrawnBlockObserver {
public:
    LineBandObserver(BkDrawnBlockObserver* next, std::vector<std::pair<int, int>>& bands)
        : next(next), bands(bands) {}
    void blockDrawn(ldomElement* block, const FormattedText& text, int x, int y) override {
        for (uint32_t i = 0; i < text.lineCount(); ++i) {
            const FormattedLine& line = text.line(i);
            bands.emplace_back(y + line.y, y + line.y + line.height);
        }
        if (next) next->blockDrawn(block, text, x, y);
    }

private:
    BkDrawnBlockObserver* next;
    std::vector<std::pair<int, int>>& bands;
};

// A buffer of the kind and depth of `like`, width x height, cleared to its
// background.
std::unique_ptr<BkDrawBuf> frameLike(BkDrawBuf* like, int width, int height) {
    std::unique_ptr<BkDrawBuf> frame;
    if (like->getBitsPerPixel() == 32)
        frame.reset(new BkColorDrawBuf(width, height));
    else
        frame.reset(new BkGrayDrawBuf(width, height, like->getBitsPerPixel()));
    frame->setBackgroundColor(like->getBackgroundColor());
    frame->setTextColor(like->getTextColor());
    frame->clear(like->getBackgroundColor());
    return frame;
}

// The row a frame row moves to for vertical-lr: inside a line's band, to
// the same place in the mirrored band; outside every band, mirrored.
int mirroredRow(const std::vector<std::pair<int, int>>& bands, int height, int row) {
    for (const auto& band : bands)
        if (row >= band.first && row < band.second)
            return height - band.second + (row - band.first);
    return height - 1 - row;
}

// Moves every row to its mirrored place (mirroredRow): the gaps, margins
// and borders between lines are mirrored, the lines keep their content.
void mirrorBands(BkDrawBuf* frame, const std::vector<std::pair<int, int>>& bands) {
    int height = frame->getHeight();
    std::unique_ptr<BkDrawBuf> copy = frameLike(frame, frame->getWidth(), height);
    size_t rowBytes = size_t(frame->getRowSize());
    for (int row = 0; row < height; ++row) {
        int to = mirroredRow(bands, height, row);
        if (to >= 0 && to < height)
            memcpy(copy->getScanLine(to), frame->getScanLine(row), rowBytes);
    }
    for (int row = 0; row < height; ++row)
        memcpy(frame->getScanLine(row), copy->getScanLine(row), rowBytes);
}

}  // namespace

// The first section whose style the import gave a writing mode (from its
// document's html or body) says whether the book is set vertical-rl.
bool BkDocView::opensVerticalRl() const {
    if (!document) return false;
    DocPointer body = createPointer(document.get(), lString16(L"/FictionBook/body"));
    if (body.isNull() || !body.node->isElement()) return false;
    uint16_t style = document->getAttrId(L"style");
    for (int i = 0; i < body.node->childCount(); ++i) {
        ldomNode* section = body.node->childAt(i);
        if (!section->isElement()) continue;
        lString16 value = section->attributeValue(LDOM_ANY_NS, style);
        if (value.find(lString16(L"writing-mode:")) < 0) continue;
        return value.find(lString16(L"writing-mode:vertical-rl")) >= 0;
    }
    return false;
}

// The frame's left edge in the page area: a page of fewer rows than the
// area is wide starts at the right for vertical-rl, at the left for -lr.
static int frameLeft(const BkPageRecord& page, const bkRect& area) {
    return page.flow == BK_FLOW_VERTICAL_RL ? area.right - page.height : area.left;
}

void BkDocView::drawVerticalPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect& area,
                                 BkDrawnLinkList* links) {
    int lineLength = area.height();
    int rows = std::min(page.height, area.width());
    if (lineLength <= 0 || rows <= 0) return;
    std::unique_ptr<BkDrawBuf> frame = frameLike(buf, lineLength, rows);
    std::vector<std::pair<int, int>> bands;
    BkDrawnLinkList frameLinks;
    BkLinkCollector collector(frameLinks, bkRect(0, 0, lineLength, rows), page.index);
    LineBandObserver observer(links ? &collector : nullptr, bands);
    drawDocument(frame.get(), document->getRootNode(), 0, 0, lineLength, rows, 0, -page.start,
                 &marks, &observer, &formatCache);
    bool mirrored = page.flow == BK_FLOW_VERTICAL_LR;
    if (mirrored) mirrorBands(frame.get(), bands);
    frame->rotate(1);
    int left = frameLeft(page, area);
    frame->drawTo(buf, left, area.top);
    verticalBands[page.index] = mirrored ? bands : std::vector<std::pair<int, int>>();
    if (!links) return;
    // Link pieces, frame pixels, turned as the frame was.
    for (BkDrawnLink& link : frameLinks) {
        for (bkRect& piece : link.pieces) {
            int top = piece.top;
            int bottom = piece.bottom;
            if (mirrored) {
                int first = mirroredRow(bands, rows, top);
                int last = mirroredRow(bands, rows, bottom - 1);
                top = std::min(first, last);
                bottom = std::max(first, last) + 1;
            }
            piece = bkRect(left + rows - bottom, area.top + piece.left, left + rows - top,
                           area.top + piece.right);
        }
        links->push_back(std::move(link));
    }
}

bkPoint BkDocView::verticalAreaToColumn(const BkPageRecord& page, const bkRect& area,
                                        bkPoint point) const {
    int rows = std::min(page.height, area.width());
    int column = point.x - frameLeft(page, area);
    int row = rows - 1 - column;  // the turn taken back
    if (page.flow == BK_FLOW_VERTICAL_LR) {
        auto found = verticalBands.find(page.index);
        if (found != verticalBands.end()) row = mirroredRow(found->second, rows, row);
    }
    row = std::max(0, std::min(row, rows - 1));
    return bkPoint(point.y - area.top, page.start + row);
}
