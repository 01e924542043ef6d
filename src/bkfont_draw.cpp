// Drawing text with a FreeType face: glyphs rendered once into the shared
// cache, blended into the buffer, then the text decorations.
#include <cstring>

#include "bkdrawbuf.h"
#include "bkfont_imp.h"

// Copies FreeType's rendered bitmap (gray or 1-bit, rows `pitch` bytes
// apart) into the glyph's tight 8-bit coverage bitmap.
static void copyCoverage(const FT_Bitmap& source, BkGlyph* glyph) {
    int width = glyph->width;
    for (int row = 0; row < glyph->height; ++row) {
        const uint8_t* src = source.buffer + static_cast<long>(row) * source.pitch;
        uint8_t* dst = glyph->bitmap + row * width;
        if (source.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            memcpy(dst, src, width);
        }
    }
}

BkGlyph* BkFreeTypeFace::renderGlyph(uint16_t ch, FT_UInt index) {
    FT_Int32 flags = FT_LOAD_RENDER | (monochrome ? FT_LOAD_TARGET_MONO : 0);
    if (FT_Load_Glyph(face, index, flags) != 0) return nullptr;
    const FT_Bitmap& bitmap = slot->bitmap;
    bool readable = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ||
                    bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.rows == 0;
    if (!readable || bitmap.pitch < 0) return nullptr;
    BkGlyph* glyph =
        BkGlyph::create(ch, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows));
    if (!glyph) return nullptr;
    copyCoverage(bitmap, glyph);
    glyph->left = static_cast<int16_t>(slot->bitmap_left);
    glyph->top = static_cast<int16_t>(slot->bitmap_top);
    glyph->advance = static_cast<int16_t>(slot->metrics.horiAdvance >> 6);
    glyphs.add(glyph);
    return glyph;
}

BkGlyph* BkFreeTypeFace::glyphFor(lChar16 ch, lChar16 defChar) {
    uint32_t code = static_cast<uint32_t>(ch);
    if (code <= 0xFFFF) {
        if (BkGlyph* cached = glyphs.find(static_cast<uint16_t>(code))) return cached;
        FT_UInt index = FT_Get_Char_Index(face, code);
        if (index != 0) return renderGlyph(static_cast<uint16_t>(code), index);
    }
    uint32_t substitute = static_cast<uint32_t>(standIn(ch, defChar));
    if (substitute == code || substitute > 0xFFFF) return nullptr;
    if (BkGlyph* cached = glyphs.find(static_cast<uint16_t>(substitute))) return cached;
    FT_UInt index = FT_Get_Char_Index(face, substitute);
    return index != 0 ? renderGlyph(static_cast<uint16_t>(substitute), index) : nullptr;
}

void BkFreeTypeFace::DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len,
                                    lChar16 defChar, const uint32_t* palette, bool addHyphen,
                                    uint32_t flags) {
    if (len <= 0 || !face) return;
    bkRect clip;
    buf->getClipRect(&clip);
    if (y + height < clip.top || y >= clip.bottom) return;
    int startX = x;
    int last = addHyphen ? len : len - 1;
    for (int i = 0; i <= last; ++i) {
        lChar16 ch = i < len ? text[i] : BK_SOFT_HYPHEN;
        if (ch == BK_SOFT_HYPHEN && i != last) continue;  // shown only where the line breaks
        BkGlyph* glyph = glyphFor(ch, defChar);
        if (!glyph) continue;
        buf->blendBitmap(x + glyph->left, y + baseline - glyph->top, glyph->bitmap, glyph->width,
                         glyph->height, palette);
        x += glyph->advance;
    }
    if (flags & BK_TEXT_DECORATION_MASK) drawDecorations(buf, startX, x, y, flags);
}

void BkFreeTypeFace::drawDecorations(BkDrawBuf* buf, int x0, int x1, int y, uint32_t flags) {
    int thickness = height >= 31 ? 2 : 1;
    uint32_t colour = buf->getTextColor();
    if (flags & (BK_TEXT_UNDERLINE | BK_TEXT_BLINK)) {
        int top = y + baseline + thickness;
        buf->fillRect(x0, top, x1, top + thickness, colour);
    }
    if (flags & BK_TEXT_OVERLINE) buf->fillRect(x0, y + thickness, x1, y + 2 * thickness, colour);
    if (flags & BK_TEXT_LINE_THROUGH) {
        int top = y + height / 2 - thickness / 2;
        buf->fillRect(x0, top, x1, top + thickness, colour);
    }
}
