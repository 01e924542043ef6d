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

void BkDocView::drawFixedPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect& area,
                              BkDrawnLinkList* links) {
    BkFixedPageBox fixed = findFixedPage(document->getRootNode(), page.start);
    const bkdomElementFormatRec& box = fixed.box;
    if (!fixed.section || box.width <= 0 || box.height <= 0 || area.width() <= 0 ||
        area.height() <= 0)
        return;
    // One factor for both sides, so that the page keeps its shape.
    double scale = std::min(double(area.width()) / box.width, double(area.height()) / box.height);
    int width = std::max(1, int(box.width * scale + 0.5));
    int height = std::max(1, int(box.height * scale + 0.5));
    FixedPageDrawn& kept = fixedPageDrawn;
    bool same = kept.scaled && kept.start == page.start && kept.width == width &&
                kept.height == height && kept.background == backgroundColor &&
                kept.text == textColor;
    if (!same) {
        BkColorDrawBuf drawn(box.width, box.height);
        drawn.clear(backgroundColor);
        drawn.setBackgroundColor(backgroundColor);
        drawn.setTextColor(textColor);
        BkDrawnLinkList pageLinks;
        BkLinkCollector collector(pageLinks, bkRect(0, 0, box.width, box.height), page.index);
        drawDocument(&drawn, document->getRootNode(), 0, 0, box.width, box.height, -box.x, -box.y,
                     nullptr, &collector, &formatCache);
        std::unique_ptr<BkColorDrawBuf> scaled(new BkColorDrawBuf(width, height));
        scaled->drawImage(BkImageSourceRef(new DrawnPage(drawn)), 0, 0, width, height);
        kept = FixedPageDrawn{page.start,          width,     height,
                              backgroundColor,     textColor, std::move(scaled),
                              std::move(pageLinks)};
    }
    int left = area.left + (area.width() - width) / 2;
    int top = area.top + (area.height() - height) / 2;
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
