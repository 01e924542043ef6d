// The font of vertical lines: runs of turned characters are measured and
// drawn by the base font as horizontal text (the page's turn lays them on
// their side), upright characters by their upright glyphs, a combined run
// as one em with its glyphs across the column.
#include "bkvertical.h"

#include <algorithm>
#include <vector>

#include "bkdrawbuf.h"

namespace {

bool isBlank(lChar16 ch) {
    return ch == ' ' || ch == '\t' || ch == BK_SOFT_HYPHEN || ch < 0x20;
}

class BkVerticalFont : public BkFont {
public:
    BkVerticalFont(const BkFontRef& base, BkTextOrientation orientation)
        : base(base), orientation(orientation) {}

    bool getGlyphInfo(lChar16 ch, glyphInfo* info) override { return base->getGlyphInfo(ch, info); }
    int measureText(const lChar16* text, int len, uint16_t* widths, uint8_t* flags, int maxWidth,
                    lChar16 defChar) override;
    int getTextWidth(const lChar16* text, int len) override;
    bool getGlyphImage(lChar16 ch, uint8_t* buffer) override {
        return base->getGlyphImage(ch, buffer);
    }
    int getBaseline() override { return base->getBaseline(); }
    int getHeight() override { return base->getHeight(); }
    int getCharWidth(lChar16 ch) override;
    lString8 getTypeFace() const override { return base->getTypeFace(); }
    int getFontFamily() const override { return base->getFontFamily(); }
    void DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len, lChar16 defChar,
                        const uint32_t* palette, bool addHyphen, uint32_t flags,
                        int32_t letterSpacing) override;
    bool getUprightGlyph(lChar16 ch, BkUprightGlyph& glyph) override {
        return base->getUprightGlyph(ch, glyph);
    }
    BkDecorationMetrics getDecorationMetrics() override { return base->getDecorationMetrics(); }
    bool canDraw(lChar16 ch) override { return base->canDraw(ch); }
    bool getBitmapMode() const override { return base->getBitmapMode(); }
    void setBitmapMode(bool flag) override { base->setBitmapMode(flag); }
    bool isNull() const override { return base->isNull(); }
    void clear() override {}
    BkFont* baseFont() const { return base.get(); }

private:
    // Whether ch stands upright; its glyph in `glyph` when it does.
    bool upright(lChar16 ch, BkUprightGlyph& glyph);
    // The end of the run of turned characters that starts at `from`.
    int turnedRunEnd(const lChar16* text, int from, int len) {
        BkUprightGlyph glyph;
        int to = from + 1;
        while (to < len && !upright(text[to], glyph))
            ++to;
        return to;
    }
    // Whether the run is set across the column in one em.
    bool combines(int len) const {
        return orientation == BK_ORIENT_COMBINE && len > 0 && len <= kVerticalMaxCombined;
    }
    // The advance of a combined run: one em, the size of an upright cell.
    int em() { return base->getHeight(); }
    void drawUpright(BkDrawBuf* buf, int pen, int middle, const BkUprightGlyph& glyph,
                     const uint32_t* palette);
    void drawCombined(BkDrawBuf* buf, int pen, int middle, const lChar16* text, int len,
                      const uint32_t* palette);

    BkFontRef base;
    BkTextOrientation orientation;
    std::vector<uint16_t> baseWidths;  // reused: measuring runs per line
    std::vector<uint8_t> coverage;     // reused: a combined run's em square
};

bool BkVerticalFont::upright(lChar16 ch, BkUprightGlyph& glyph) {
    if (isBlank(ch) || orientation == BK_ORIENT_SIDEWAYS) return false;
    BkVerticalOrientation property = BK_VO_U;
    if (orientation != BK_ORIENT_UPRIGHT) {
        property = verticalOrientationOf(ch);
        if (property == BK_VO_R) return false;
    }
    if (!base->getUprightGlyph(ch, glyph)) return false;
    // Rule: a transformed character without a vertical form lies turned.
    return property != BK_VO_TR || glyph.verticalForm;
}

// The base font measures the whole text, so that spaces and break points
// keep its flags; each character's step is then its own: the upright
// advance, or what the base font gave it.
int BkVerticalFont::measureText(const lChar16* text, int len, uint16_t* widths, uint8_t* flags,
                                int maxWidth, lChar16 defChar) {
    if (len <= 0 || base->isNull()) return 0;
    if (baseWidths.size() < size_t(len)) baseWidths.resize(size_t(len));
    base->measureText(text, len, baseWidths.data(), flags, 0xFFFF, defChar);
    int running = 0;
    int carried = 0;  // the base font's width before the character
    for (int i = 0; i < len; ++i) {
        int step = baseWidths[size_t(i)] - carried;
        BkUprightGlyph glyph;
        if (combines(len))
            step = i == 0 ? em() : 0;
        else if (upright(text[i], glyph))
            step = glyph.advance;
        if (text[i] == BK_SOFT_HYPHEN) {
            widths[i] = uint16_t(std::min(0xFFFF, running + std::max(step, 0)));
            continue;  // its width is not carried on
        }
        carried = baseWidths[size_t(i)];
        running = std::min(0xFFFF, running + std::max(step, 0));
        widths[i] = uint16_t(running);
        if (combines(len) && i + 1 < len) flags[i] &= uint8_t(~BK_MEASURE_BREAK_AFTER);
    }
    int fits = 0;
    while (fits < len && widths[fits] <= maxWidth)
        ++fits;
    return fits;
}

int BkVerticalFont::getTextWidth(const lChar16* text, int len) {
    if (len <= 0) return 0;
    if (combines(len)) return em();
    int width = 0;
    for (int from = 0; from < len;) {
        BkUprightGlyph glyph;
        if (upright(text[from], glyph)) {
            width += glyph.advance;
            ++from;
            continue;
        }
        int to = turnedRunEnd(text, from, len);
        width += base->getTextWidth(text + from, to - from);
        from = to;
    }
    return width;
}

int BkVerticalFont::getCharWidth(lChar16 ch) {
    BkUprightGlyph glyph;
    if (orientation == BK_ORIENT_COMBINE) return base->getCharWidth(ch);
    return upright(ch, glyph) ? glyph.advance : base->getCharWidth(ch);
}

void BkVerticalFont::drawUpright(BkDrawBuf* buf, int pen, int middle, const BkUprightGlyph& glyph,
                                 const uint32_t* palette) {
    buf->blendBitmap(pen + glyph.left, middle + glyph.top, glyph.bitmap, glyph.width, glyph.height,
                     palette);
}

// The run's glyphs side by side across the column, squeezed to one em when
// wider, written into an em square of the line's frame: a page pixel at
// (across X, down Y) of the square is frame pixel (Y, em - 1 - X).
void BkVerticalFont::drawCombined(BkDrawBuf* buf, int pen, int middle, const lChar16* text, int len,
                                  const uint32_t* palette) {
    int size = std::max(em(), 1);
    int across = 0;
    for (int i = 0; i < len; ++i) {
        BkUprightGlyph glyph;
        if (base->getUprightGlyph(text[i], glyph)) across += glyph.acrossAdvance;
    }
    if (across <= 0) return;
    coverage.assign(size_t(size) * size_t(size), 0);
    // Squeezed by size / across when wider (16.16), centred otherwise.
    int64_t scale = across > size ? (int64_t(size) << 16) / across : int64_t(1) << 16;
    int start = across > size ? 0 : (size - across) / 2;
    int baseline = base->getBaseline();
    int origin = 0;
    for (int i = 0; i < len; ++i) {
        BkUprightGlyph glyph;
        if (!base->getUprightGlyph(text[i], glyph)) continue;
        // The turned bitmap R is (height rows of the page glyph's columns):
        // R[r][c] is page glyph pixel (column w - 1 - r, row c).
        int glyphWidth = glyph.height;  // on the page
        int glyphHeight = glyph.width;
        for (int column = 0; column < glyphWidth; ++column) {
            int x = start + int(((origin + glyph.acrossLeft + column) * scale) >> 16);
            if (x < 0 || x >= size) continue;
            const uint8_t* turned = glyph.bitmap + size_t(glyphWidth - 1 - column) * glyphHeight;
            for (int row = 0; row < glyphHeight; ++row) {
                int y = baseline - glyph.acrossTop + row;
                if (y < 0 || y >= size) continue;
                uint8_t& cell = coverage[size_t(size - 1 - x) * size + size_t(y)];
                cell = std::max(cell, turned[row]);
            }
        }
        origin += glyph.acrossAdvance;
    }
    buf->blendBitmap(pen, middle - size / 2, coverage.data(), size, size, palette);
}

void BkVerticalFont::DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len,
                                    lChar16 defChar, const uint32_t* palette, bool addHyphen,
                                    uint32_t flags, int32_t letterSpacing) {
    if (len <= 0 || base->isNull()) return;
    // The middle row of the font's line: the column's centre on the page.
    int middle = y + base->getHeight() / 2;
    if (combines(len)) {
        drawCombined(buf, x, middle, text, len, palette);
        return;
    }
    int pen = x;
    for (int from = 0; from < len;) {
        BkUprightGlyph glyph;
        if (upright(text[from], glyph)) {
            // Decorations (`flags`) of upright characters would go beside
            // the column, not under the glyphs: not drawn yet.
            drawUpright(buf, pen, middle, glyph, palette);
            pen += glyph.advance;
            ++from;
            continue;
        }
        int to = turnedRunEnd(text, from, len);
        bool last = to == len;
        base->DrawTextString(buf, pen, y, text + from, to - from, defChar, palette,
                             addHyphen && last, flags, letterSpacing);
        pen += base->getTextWidth(text + from, to - from) +
               letterSpacingExtent(text + from, to - from, letterSpacing);
        from = to;
    }
}

}  // namespace

BkFont* verticalFontBase(BkFont* font) {
    BkVerticalFont* vertical = dynamic_cast<BkVerticalFont*>(font);
    return vertical ? vertical->baseFont() : font;
}

BkFontRef createVerticalFont(const BkFontRef& base, BkTextOrientation orientation) {
    if (base.isNull()) return BkFontRef();
    return BkFontRef(new BkVerticalFont(base, orientation));
}
