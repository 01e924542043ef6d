// Glyphs set upright in vertical lines: the face's vertical form of the
// character (found by shaping it top to bottom), rendered once, turned a
// quarter counter-clockwise and kept in the shared glyph cache; placed by
// the face's vertical metrics (FreeType makes them up for a face without).
#include "bkfont_imp.h"

namespace {

// The coverage of FreeType's bitmap (gray or 1-bit) at column x of row y.
uint8_t coverageAt(const FT_Bitmap& bitmap, int x, int y) {
    const uint8_t* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    return row[x];
}

}  // namespace

bool BkFreeTypeFace::getUprightGlyph(lChar16 ch, BkUprightGlyph& glyph) {
    if (!face) return false;
    return faceServing(ch)->ownUprightGlyph(ch, glyph);
}

bool BkFreeTypeFace::ownUprightGlyph(lChar16 ch, BkUprightGlyph& out) {
    uint32_t code = static_cast<uint32_t>(ch);
    if (!face || code > 0xFFFF) return false;
    BkGlyph* glyph = uprightGlyphs.find(static_cast<uint16_t>(code));
    if (!glyph && FT_Get_Char_Index(face, code) != 0) glyph = renderUpright(ch);
    if (!glyph) return false;
    out.bitmap = glyph->bitmap;
    out.width = glyph->width;
    out.height = glyph->height;
    out.left = glyph->left;
    out.top = glyph->top;
    out.advance = glyph->advance;
    out.verticalForm = uprightForms.get(static_cast<uint16_t>(code)) == kUprightOwnForm;
    out.acrossLeft = int(acrossLefts.get(static_cast<uint16_t>(code))) - kAcrossBias;
    out.acrossTop = int(acrossTops.get(static_cast<uint16_t>(code))) - kAcrossBias;
    out.acrossAdvance = advanceOf(ch, ch);
    return true;
}

// The bitmap g (w x h) turned counter-clockwise is R (h x w) with
// R[r][c] = g[c][w - 1 - r]. On the page the bitmap's left edge lies
// vertBearingX right of the column's centre and its top vertBearingY below
// the pen; turned back into the line's frame that is `left` = bearing Y
// along the line and `top` = -(bearing X) - (w - 1) from the middle row.
BkGlyph* BkFreeTypeFace::renderUpright(lChar16 ch) {
    syncShaper();
    uint32_t code = static_cast<uint32_t>(ch);
    FT_UInt own = FT_Get_Char_Index(face, code);
    uint32_t index = shaper.isOpen() ? shaper.verticalGlyph(ch) : own;
    if (index == 0) index = own;
    if (!renderIntoSlot(FT_UInt(index))) return nullptr;
    const FT_Bitmap& bitmap = slot->bitmap;
    bool readable = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ||
                    bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.rows == 0;
    if (!readable || bitmap.pitch < 0) return nullptr;
    int width = static_cast<int>(bitmap.width);
    int height = static_cast<int>(bitmap.rows);
    BkGlyph* glyph = BkGlyph::create(static_cast<uint16_t>(code), height, width);
    if (!glyph) return nullptr;
    for (int r = 0; r < width; ++r)
        for (int c = 0; c < height; ++c)
            glyph->bitmap[r * height + c] = coverageAt(bitmap, width - 1 - r, c);
    int bearingX = pixelsOf26_6(int32_t(slot->metrics.vertBearingX));
    int bearingY = pixelsOf26_6(int32_t(slot->metrics.vertBearingY));
    glyph->left = static_cast<int16_t>(bearingY);
    glyph->top = static_cast<int16_t>(-bearingX - (width - 1));
    int advance = pixelsOf26_6(int32_t(slot->metrics.vertAdvance));
    glyph->advance = static_cast<int16_t>(advance > 0 ? advance : height);
    uprightGlyphs.add(glyph);
    uint16_t key = static_cast<uint16_t>(code);
    uprightForms.set(key, index != own ? kUprightOwnForm : kUprightSameForm);
    acrossLefts.set(key, uint16_t(slot->bitmap_left + kAcrossBias));
    acrossTops.set(key, uint16_t(slot->bitmap_top + kAcrossBias));
    return glyph;
}
