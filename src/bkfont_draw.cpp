// Drawing text with a FreeType face: glyphs rendered once into the shared
// cache, blended into the buffer, then the text decorations.
#include <algorithm>
#include <cstring>

#include "bkdrawbuf.h"
#include "bkfont_imp.h"
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

// Synthetic bold thickens outlines by this fraction of the em; synthetic
// italic slants them by this 16.16 shear (about 12 degrees).
static const int kBoldStrengthDivisor = 24;
static const FT_Fixed kItalicShear = 0x0366A;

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

void BkFreeTypeFace::setSynthesis(bool bold, bool italic) {
    if (bold == synthBold && italic == synthItalic) return;
    synthBold = bold;
    synthItalic = italic;
    glyphs.clear();
    shapedGlyphs.clear();
    uprightGlyphs.clear();
    uprightForms.clear();
    acrossLefts.clear();
    acrossTops.clear();
}

bool BkFreeTypeFace::renderIntoSlot(FT_UInt index) {
    FT_Int32 target = monochrome ? FT_LOAD_TARGET_MONO : 0;
    if (!synthBold && !synthItalic) return FT_Load_Glyph(face, index, FT_LOAD_RENDER | target) == 0;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | target) != 0) return false;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (synthBold) {
            FT_Pos strength =
                FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / kBoldStrengthDivisor;
            FT_Outline_Embolden(&slot->outline, strength);
        }
        if (synthItalic) {
            FT_Matrix shear = {0x10000, kItalicShear, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    return FT_Render_Glyph(slot, monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
}

BkGlyph* BkFreeTypeFace::renderGlyph(uint16_t ch, FT_UInt index) {
    if (!renderIntoSlot(index)) return nullptr;
    BkGlyph* glyph = copyRendered(ch);
    if (glyph) glyphs.add(glyph);
    return glyph;
}

// The glyph just rendered into the face's slot, copied under `key`; null
// for a bitmap format that cannot be read.
BkGlyph* BkFreeTypeFace::copyRendered(uint16_t key) {
    const FT_Bitmap& bitmap = slot->bitmap;
    bool readable = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ||
                    bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.rows == 0;
    if (!readable || bitmap.pitch < 0) return nullptr;
    BkGlyph* glyph =
        BkGlyph::create(key, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows));
    if (!glyph) return nullptr;
    copyCoverage(bitmap, glyph);
    glyph->left = static_cast<int16_t>(slot->bitmap_left);
    glyph->top = static_cast<int16_t>(slot->bitmap_top);
    glyph->advance = static_cast<int16_t>(slot->metrics.horiAdvance >> 6);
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

BkGlyph* BkFreeTypeFace::glyphOfIndex(uint32_t index) {
    if (index > 0xFFFF) return nullptr;
    if (BkGlyph* cached = shapedGlyphs.find(static_cast<uint16_t>(index))) return cached;
    if (!renderIntoSlot(FT_UInt(index))) return nullptr;
    BkGlyph* glyph = copyRendered(static_cast<uint16_t>(index));
    if (glyph) shapedGlyphs.add(glyph);
    return glyph;
}

int BkFreeTypeFace::drawWord(BkDrawBuf* buf, int x, int y, const lChar16* word, int length,
                             lChar16 defChar, const uint32_t* palette, int32_t spacing) {
    // Right to left, the runs of the faces serving the word stand in the
    // opposite order: the first one ends at the word's right edge.
    bool rightToLeft = getShapingDirection() == BK_SHAPE_RTL;
    int total = rightToLeft ? wordAdvance(word, length, defChar) : 0;
    int advance = 0;
    for (int start = 0; start < length;) {
        BkFreeTypeFace* server = nullptr;
        int end = runEnd(word, start, length, server);
        int spaced = pixelsOf26_6(int32_t(int64_t(spacing) * start));
        int left = x + advance + spaced;
        if (rightToLeft) {
            BkShapedWordView shaped = server->shapeWord(word + start, end - start, defChar);
            left = x + total - advance - pixelsOf26_6(shaped.ends[end - start - 1]) + spaced;
        }
        advance += server->drawRun(buf, left, y + baseline, word + start, end - start, defChar,
                                   palette, spacing * (end - start - 1));
        start = end;
    }
    return advance + pixelsOf26_6(int32_t(int64_t(spacing) * (length - 1)));
}

// Glyphs go where measuring put them: each at the run's origin plus its
// shaped position rounded to whole pixels. A fallback face's run sits on
// the baseline of the face it serves.
int BkFreeTypeFace::drawRun(BkDrawBuf* buf, int x, int baselineY, const lChar16* word, int length,
                            lChar16 defChar, const uint32_t* palette, int32_t spread) {
    BkShapedWordView shaped = shapeWord(word, length, defChar);
    int gaps = shaped.glyphCount - 1;
    for (int g = 0; g < shaped.glyphCount; ++g) {
        const BkShapedGlyph& placed = shaped.glyphs[g];
        BkGlyph* glyph = glyphOfIndex(placed.index);
        if (!glyph) continue;
        int32_t spaced = gaps > 0 ? int32_t(int64_t(spread) * g / gaps) : 0;
        int left = x + pixelsOf26_6(placed.x + spaced) + glyph->left;
        int top = baselineY - pixelsOf26_6(placed.y) - glyph->top;
        buf->blendBitmap(left, top, glyph->bitmap, glyph->width, glyph->height, palette);
    }
    return pixelsOf26_6(shaped.ends[length - 1]);
}

void BkFreeTypeFace::DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len,
                                    lChar16 defChar, const uint32_t* palette, bool addHyphen,
                                    uint32_t flags, int32_t letterSpacing) {
    if (len <= 0 || !face) return;
    bkRect clip;
    buf->getClipRect(&clip);
    if (y + height < clip.top || y >= clip.bottom) return;
    int startX = x;
    for (int i = 0; i < len;) {
        if (text[i] == ' ') {
            x += advanceOf(' ', defChar);
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < len && text[end] != ' ')
            ++end;
        x += drawWord(buf, x, y, text + i, end - i, defChar, palette, letterSpacing);
        i = end;
    }
    // A soft hyphen is shown only where the line breaks: at the very end.
    if (addHyphen || text[len - 1] == BK_SOFT_HYPHEN) {
        if (BkGlyph* hyphen = hyphenFace()->glyphFor(BK_SOFT_HYPHEN, defChar)) {
            buf->blendBitmap(x + hyphen->left, y + baseline - hyphen->top, hyphen->bitmap,
                             hyphen->width, hyphen->height, palette);
            x += hyphen->advance;
        }
    }
    if (flags & BK_TEXT_DECORATION_MASK) drawDecorations(buf, startX, x, y, flags);
}

// DrawTextString's own lines keep the plain rule of BkFont, whatever the
// face says: its callers place text by it.
void BkFreeTypeFace::drawDecorations(BkDrawBuf* buf, int x0, int x1, int y, uint32_t flags) {
    BkDecorationMetrics plain = BkFont::getDecorationMetrics();
    int thickness = plain.underlineThickness;
    uint32_t colour = buf->getTextColor();
    if (flags & (BK_TEXT_UNDERLINE | BK_TEXT_BLINK)) {
        int top = y + baseline + plain.underlineTop;
        buf->fillRect(x0, top, x1, top + thickness, colour);
    }
    if (flags & BK_TEXT_OVERLINE) buf->fillRect(x0, y + thickness, x1, y + 2 * thickness, colour);
    if (flags & BK_TEXT_LINE_THROUGH) {
        int top = y + baseline + plain.strikeTop;
        buf->fillRect(x0, top, x1, top + plain.strikeThickness, colour);
    }
}

namespace {

// A length of the face's design units as whole pixels at its size: the
// stroke's edges are rounded, so a stroke is never thinner than 1 pixel.
int unitsToPixels26_6(FT_Face face, long units) {
    return int(FT_MulFix(units, face->size->metrics.y_scale));
}

int roundedPixels(int value26_6) {
    return (value26_6 + (value26_6 >= 0 ? 32 : -32)) / 64;
}

}  // namespace

BkDecorationMetrics BkFreeTypeFace::getDecorationMetrics() {
    BkDecorationMetrics metrics = BkFont::getDecorationMetrics();
    if (!face || !FT_IS_SCALABLE(face)) return metrics;
    // The post table gives the underline's centre (negative: below the
    // baseline) and its thickness.
    if (face->underline_thickness > 0) {
        int thickness = unitsToPixels26_6(face, face->underline_thickness);
        int centre = -unitsToPixels26_6(face, face->underline_position);
        metrics.underlineThickness = std::max(1, roundedPixels(thickness));
        metrics.underlineTop = roundedPixels(centre - thickness / 2);
    }
    // OS/2 gives the top of the line-through above the baseline.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->yStrikeoutSize > 0 && os2->yStrikeoutPosition > 0) {
        metrics.strikeThickness =
            std::max(1, roundedPixels(unitsToPixels26_6(face, os2->yStrikeoutSize)));
        metrics.strikeTop = -roundedPixels(unitsToPixels26_6(face, os2->yStrikeoutPosition));
    }
    return metrics;
}
