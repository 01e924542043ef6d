// Drawing a fixed page: its document drawn at its own page size into a
// buffer of that size, then scaled as a whole to fit the page area, centred.
#include <algorithm>

#include "bkdocview.h"

namespace {

// A drawn buffer handed on as a picture, so that the picture scaler sizes
// it (smoothly, on colour and gray targets alike). Lends the buffer.
class DrawnPage : public BkImageSource {
public:
    explicit DrawnPage(BkColorDrawBuf& drawn) : drawn(drawn) {}
    ldomNode* getSourceNode() override { return nullptr; }
    SharedRef<BkStream> getSourceStream() override { return SharedRef<BkStream>(); }
    int getWidth() override { return drawn.getWidth(); }
    int getHeight() override { return drawn.getHeight(); }
    bool decode(BkImageDecoderCallback* callback) override {
        if (!callback) return true;
        callback->OnStartDecode(this);
        // 0x00RRGGBB rows are opaque picture rows as they are.
        for (int y = 0; y < drawn.getHeight(); ++y)
            if (!callback->OnLineDecoded(this, y,
                                         reinterpret_cast<const uint32_t*>(drawn.getScanLine(y))))
                break;
        callback->OnEndDecode(this, false);
        return true;
    }

private:
    BkColorDrawBuf& drawn;
};

}  // namespace

bool BkDocView::placeFixedPage(const BkPageRecord& page, const bkRect& area,
                               FixedPlacement& placed) const {
    BkFixedPageBox fixed = findFixedPage(document->getRootNode(), page.start);
    placed.box = fixed.box;
    const bkdomElementFormatRec& box = fixed.box;
    if (!fixed.section || box.width <= 0 || box.height <= 0 || area.width() <= 0 ||
        area.height() <= 0)
        return false;
    // One factor for both sides, so that the page keeps its shape.
    placed.scale = std::min(double(area.width()) / box.width, double(area.height()) / box.height);
    placed.width = std::max(1, int(box.width * placed.scale + 0.5));
    placed.height = std::max(1, int(box.height * placed.scale + 0.5));
    placed.left = area.left + (area.width() - placed.width) / 2;
    placed.top = area.top + (area.height() - placed.height) / 2;
    return true;
}

void BkDocView::drawFixedPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect& area,
                              BkDrawnLinkList* links) {
    FixedPlacement placed;
    if (!placeFixedPage(page, area, placed)) return;
    const bkdomElementFormatRec& box = placed.box;
    double scale = placed.scale;
    int width = placed.width, height = placed.height;
    FixedPageDrawn& kept = fixedPageDrawn;
    // A page with marks (a selection, what a search found) is drawn anew:
    // the marks change without the page.
    bool same = kept.scaled && marks.empty() && !kept.marked && kept.start == page.start &&
                kept.width == width && kept.height == height &&
                kept.background == backgroundColor && kept.text == textColor;
    if (!same) {
        BkColorDrawBuf drawn(box.width, box.height);
        drawn.clear(backgroundColor);
        drawn.setBackgroundColor(backgroundColor);
        drawn.setTextColor(textColor);
        BkDrawnLinkList pageLinks;
        BkLinkCollector collector(pageLinks, bkRect(0, 0, box.width, box.height), page.index);
        drawDocument(&drawn, document->getRootNode(), 0, 0, box.width, box.height, -box.x, -box.y,
                     &marks, &collector, &formatCache);
        std::unique_ptr<BkColorDrawBuf> scaled(new BkColorDrawBuf(width, height));
        scaled->drawImage(BkImageSourceRef(new DrawnPage(drawn)), 0, 0, width, height);
        kept = FixedPageDrawn{page.start,
                              width,
                              height,
                              backgroundColor,
                              textColor,
                              !marks.empty(),
                              std::move(scaled),
                              std::move(pageLinks)};
    }
    int left = placed.left, top = placed.top;
    buf->drawImage(BkImageSourceRef(new DrawnPage(*kept.scaled)), left, top, width, height);
    if (!links) return;
    // The links where the scaled page shows them.
    for (BkDrawnLink link : kept.links) {
        for (bkRect& piece : link.pieces)
            piece = bkRect(left + int(piece.left * scale), top + int(piece.top * scale),
                           left + int(piece.right * scale + 0.5),
                           top + int(piece.bottom * scale + 0.5));
        links->push_back(link);
    }
}
