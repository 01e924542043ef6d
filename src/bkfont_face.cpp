// A FreeType face at one pixel size: opening, glyph metrics and measuring.
// Drawing lives in bkfont_draw.cpp.
#include <algorithm>
#include <limits>

#include "bkfont_imp.h"
#include "bklog.h"

static const lChar16 SPACE = 0x20;
static const lChar16 HYPHEN_MINUS = 0x2D;
// Real faces have a line height of about 1 to 1.5 em.
static const int kMaxRescale = 4;

BkFreeTypeFace::BkFreeTypeFace(BkFreeTypeEngine* engine)
    : engine(engine),
      glyphs(&engine->glyphCache),
      shapedGlyphs(&engine->glyphCache),
      uprightGlyphs(&engine->glyphCache) {
    engine->retain();
}

BkFreeTypeFace::~BkFreeTypeFace() {
    fallbackFaces.clear();  // each holds the engine released below
    clear();
    glyphs.clear();
    shapedGlyphs.clear();
    uprightGlyphs.clear();
    uprightForms.clear();
    acrossLefts.clear();
    acrossTops.clear();
    widths.clear();
    engine->release();
}

void BkFreeTypeFace::clear() {
    shaper.close();
    if (face) FT_Done_Face(face);
    face = nullptr;
    slot = nullptr;
    memoryData.reset();  // only after the face that reads it is done
}

void BkFreeTypeFace::reset(int newFamily, bool newMonochrome) {
    clear();
    glyphs.clear();  // widths and glyphs of a face opened before do not carry over
    shapedGlyphs.clear();
    uprightGlyphs.clear();
    uprightForms.clear();
    acrossLefts.clear();
    acrossTops.clear();
    widths.clear();
    hyphenWidth = 0;
    standInChar = NO_STAND_IN;
    fallbackFaces.clear();
    fallbackOf.clear();
    monochrome = newMonochrome;
    family = newFamily;
}

bool BkFreeTypeFace::loadFromFile(const char* path, int index, int size, int family,
                                  bool monochrome) {
    reset(family, monochrome);
    if (!engine->library || FT_New_Face(engine->library, path, index, &face) != 0) {
        face = nullptr;
        return false;
    }
    return finishOpening(lString8(path), index, size);
}

bool BkFreeTypeFace::loadFromMemory(const BkFontData& bytes, int index, int size, int family,
                                    bool monochrome, const lString8& name) {
    reset(family, monochrome);
    if (!engine->library || !bytes || bytes->empty() ||
        FT_New_Memory_Face(engine->library, bytes->data(), FT_Long(bytes->size()), index, &face) !=
            0) {
        face = nullptr;
        return false;
    }
    memoryData = bytes;
    return finishOpening(name, index, size);
}

bool BkFreeTypeFace::finishOpening(const lString8& name, int index, int size) {
    fileName = name;
    slot = face->glyph;
    faceName = face->family_name ? face->family_name : "";
    OMLog::debug("Loaded font %s [%d]: faceName=%s, ", name.c_str(), index, faceName.c_str());
    if (FT_Set_Pixel_Sizes(face, 0, size) != 0) {
        clear();
        return false;
    }
    // Rescale so that the face's own line height becomes `size` pixels. A
    // damaged face may report no line height: then the nominal size stays.
    // A hostile one may report an absurd one: the glyphs are then drawn at
    // most kMaxRescale times the nominal size, so bitmaps stay bounded.
    long lineHeight = face->size->metrics.height;  // 26.6
    bool sized = true;
    if (lineHeight > 0) {
        long scaled = (static_cast<long>(size) * 64 * size + lineHeight / 2) / lineHeight;
        scaled = std::min(scaled, long(size) * kMaxRescale);
        sized = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1L, scaled))) == 0;
    }
    height = size;
    baseline = size + static_cast<int>(face->size->metrics.descender >> 6);
    syncShaper();
    return sized;
}

int BkFreeTypeFace::glyphAdvance(uint32_t ch) {
    if (ch > 0xFFFF) return NO_GLYPH;
    uint16_t code = static_cast<uint16_t>(ch);
    uint16_t cached = widths.get(code);
    if (cached == BkWidthTable::NO_GLYPH) return NO_GLYPH;
    if (cached != BkWidthTable::UNKNOWN) return cached;
    FT_UInt index = FT_Get_Char_Index(face, ch);
    if (index == 0) {
        widths.set(code, BkWidthTable::NO_GLYPH);
        return NO_GLYPH;
    }
    // A glyph that fails to load adds nothing; it is not cached so that the
    // failure is not remembered as a width.
    if (FT_Load_Glyph(face, index, loadFlags()) != 0) return 0;
    int advance = std::min<int>(slot->metrics.horiAdvance >> 6, BkWidthTable::MAX_WIDTH);
    advance = std::max(advance, 0);
    widths.set(code, static_cast<uint16_t>(advance));
    return advance;
}

lChar16 BkFreeTypeFace::standIn(lChar16 ch, lChar16 defChar) {
    return ch == BK_SOFT_HYPHEN ? HYPHEN_MINUS : defChar;
}

int BkFreeTypeFace::advanceOf(lChar16 ch, lChar16 defChar) {
    int advance = glyphAdvance(static_cast<uint32_t>(ch));
    if (advance == NO_GLYPH) advance = glyphAdvance(static_cast<uint32_t>(standIn(ch, defChar)));
    return advance == NO_GLYPH ? 0 : advance;
}

int BkFreeTypeFace::getHyphenWidth() {
    if (hyphenWidth == 0) hyphenWidth = hyphenFace()->advanceOf(BK_SOFT_HYPHEN, HYPHEN_MINUS);
    return hyphenWidth;
}

// A face without a hyphen (a subset of the book's letters, a face of marks)
// leaves it to the face that stands in for its hyphen-minus, as it does for
// any other character it lacks.
BkFreeTypeFace* BkFreeTypeFace::hyphenFace() {
    if (advanceOf(BK_SOFT_HYPHEN, HYPHEN_MINUS) != 0) return this;
    return faceServing(HYPHEN_MINUS);
}

static uint8_t measureFlagsOf(lChar16 ch) {
    if (ch == SPACE) return BK_MEASURE_SPACE | BK_MEASURE_BREAK_AFTER;
    if (ch == BK_SOFT_HYPHEN) return BK_MEASURE_BREAK_AFTER;
    if (ch == HYPHEN_MINUS) return BK_MEASURE_HYPHEN_MINUS;
    return 0;
}

static uint16_t saturate16(int width) {
    return static_cast<uint16_t>(std::min(width, 0xFFFF));
}

static bool endsPhrase(lChar16 ch) {
    return ch == '.' || ch == ',' || ch == '!' || ch == '?';
}

// Start of the word that holds position `limit`: one past the last space
// before it (the first character never counts as that space).
static int wordStartBefore(const lChar16* text, int limit) {
    for (int k = limit - 1; k >= 1; --k)
        if (text[k] == SPACE) return k + 1;
    return 0;
}

// End of that word: the first position from `limit` that is a space, follows
// a space or soft hyphen, or is phrase punctuation.
static int wordEndFrom(const lChar16* text, int len, int limit) {
    for (int j = limit; j < len; ++j) {
        if (text[j] == SPACE || endsPhrase(text[j])) return j;
        if (j > 0 && (text[j - 1] == SPACE || text[j - 1] == BK_SOFT_HYPHEN)) return j;
    }
    return len;
}

void BkFreeTypeFace::syncShaper() {
    if (shaper.isOpen() && shaperGeneration == engine->shapingGeneration) return;
    shaper.open(face, loadFlags(), engine->ligatures);
    shaperGeneration = engine->shapingGeneration;
}

BkShapedWordView BkFreeTypeFace::shapeWord(const lChar16* word, int length, lChar16 defChar) {
    syncShaper();
    if (defChar != standInChar) {
        standInChar = defChar;
        standInIndex = FT_Get_Char_Index(face, static_cast<FT_ULong>(defChar));
        standInAdvance = standInIndex ? advanceOf(defChar, defChar) * 64 : 0;
    }
    return shaper.shape(word, length, standInIndex, standInAdvance, getShapingDirection());
}

int BkFreeTypeFace::measureWord(const lChar16* text, int from, int to, int running, MeasureOut& out,
                                lChar16 defChar) {
    for (int start = from; start < to;) {
        BkFreeTypeFace* server = nullptr;
        int end = runEnd(text, start, to, server);
        running = server->measureRun(text, start, end, running, out, defChar);
        start = end;
    }
    return running;
}

int BkFreeTypeFace::wordAdvance(const lChar16* word, int length, lChar16 defChar) {
    int advance = 0;
    for (int start = 0; start < length;) {
        BkFreeTypeFace* server = nullptr;
        int end = runEnd(word, start, length, server);
        BkShapedWordView shaped = server->shapeWord(word + start, end - start, defChar);
        advance += pixelsOf26_6(shaped.ends[end - start - 1]);
        start = end;
    }
    return advance;
}

int BkFreeTypeFace::measureRun(const lChar16* text, int from, int to, int running, MeasureOut& out,
                               lChar16 defChar) {
    BkShapedWordView shaped = shapeWord(text + from, to - from, defChar);
    return writeMeasured(text, from, to, shaped.ends, running, out);
}

// The arrays are written through locals: stores to the flags (bytes)
// could otherwise be any of `out`'s fields, read again for each character.
int BkFreeTypeFace::writeMeasured(const lChar16* text, int from, int to, const int32_t* ends,
                                  int running, MeasureOut& out) {
    const int maxWidth = out.maxWidth;
    int fits = out.fits;
    const lChar16* word = text + from;
    uint16_t* widthsOfWord = out.widths + from;
    uint8_t* flagsOfWord = out.flags + from;
    for (int k = 0; k < to - from; ++k) {
        lChar16 ch = word[k];
        flagsOfWord[k] = measureFlagsOf(ch);
        if (ch == BK_SOFT_HYPHEN) {
            // A face that drops soft hyphens while shaping folds them into
            // the character before: they still add nothing. A soft hyphen
            // shows only at a break: its entry is the line ending there,
            // hyphen drawn, and never the one past the limit.
            int32_t shapedEnd = ends[k > 0 ? k - 1 : 0];
            widthsOfWord[k] = saturate16(running + pixelsOf26_6(shapedEnd) + getHyphenWidth());
            continue;
        }
        uint16_t width = saturate16(running + pixelsOf26_6(ends[k]));
        widthsOfWord[k] = width;
        if (width > maxWidth && from + k < fits) fits = from + k;
    }
    out.fits = fits;
    return running + pixelsOf26_6(ends[to - from - 1]);
}

// Words are shaped whole, so each word's entries are filled even past the
// limit: the hyphenator then sees defined widths for the word that crosses.
int BkFreeTypeFace::measureText(const lChar16* text, int len, uint16_t* widthsOut,
                                uint8_t* flagsOut, int maxWidth, lChar16 defChar) {
    if (len <= 0 || !face) return 0;
    syncShaper();
    // Most words are this face's letters, which the shaper sets from its
    // tables in one call; the others are cut into runs by the faces that
    // serve them and shaped. Right to left, every word is shaped.
    bool setsSimpleWords = getShapingDirection() != BK_SHAPE_RTL;
    int spaceAdvance = advanceOf(SPACE, defChar);
    MeasureOut out{widthsOut, flagsOut, maxWidth, len};
    int running = 0;
    for (int i = 0; i < len && out.fits == len;) {
        if (text[i] == SPACE) {
            flagsOut[i] = measureFlagsOf(SPACE);
            running += spaceAdvance;
            widthsOut[i] = saturate16(running);
            if (running > maxWidth) out.fits = i;
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < len && text[end] != SPACE)
            ++end;
        const int32_t* ends = setsSimpleWords ? shaper.simpleEnds(text + i, end - i) : nullptr;
        running = ends ? writeMeasured(text, i, end, ends, running, out)
                       : measureWord(text, i, end, running, out, defChar);
        i = end;
    }
    int fits = out.fits;
    if (fits == len) return fits;

    int start = wordStartBefore(text, fits);
    int end = wordEndFrom(text, len, fits);
    int hyphen = getHyphenWidth();
    if (engine->hyphenator && end > start)
        engine->hyphenator->hyphenate(text + start, end - start, widthsOut + start,
                                      flagsOut + start, hyphen, maxWidth);
    return fits;
}

int BkFreeTypeFace::getTextWidth(const lChar16* text, int len) {
    if (len <= 0 || !face) return 0;
    int width = 0;
    for (int i = 0; i < len;) {
        if (text[i] == SPACE) {
            width += advanceOf(SPACE, SPACE);
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < len && text[end] != SPACE)
            ++end;
        width += wordAdvance(text + i, end - i, SPACE);
        i = end;
    }
    return width;
}

int BkFreeTypeFace::getCharWidth(lChar16 ch) {
    if (!face) return 0;
    int advance = glyphAdvance(static_cast<uint32_t>(ch));
    return advance == NO_GLYPH ? 0 : advance;
}

template <typename T>
static T clampTo(long value) {
    return static_cast<T>(
        std::clamp<long>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

bool BkFreeTypeFace::getGlyphInfo(lChar16 ch, glyphInfo* info) {
    if (!face || static_cast<uint32_t>(ch) > 0xFFFF) return false;
    FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(ch));
    if (index == 0 || FT_Load_Glyph(face, index, loadFlags()) != 0) return false;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    info->blackBoxX = clampTo<uint8_t>(metrics.width >> 6);
    info->blackBoxY = clampTo<uint8_t>(metrics.height >> 6);
    info->originX = clampTo<int8_t>(metrics.horiBearingX >> 6);
    info->originY = clampTo<int8_t>(metrics.horiBearingY >> 6);
    info->width = clampTo<uint8_t>(metrics.horiAdvance >> 6);
    return true;
}

void BkFreeTypeFace::setBitmapMode(bool flag) {
    if (flag == monochrome) return;
    monochrome = flag;
    glyphs.clear();
    shapedGlyphs.clear();
    uprightGlyphs.clear();
    uprightForms.clear();
    acrossLefts.clear();
    acrossTops.clear();
    widths.clear();
    standInChar = NO_STAND_IN;
    for (Fallback& fallback : fallbackFaces)
        fallback.face->setBitmapMode(flag);
    if (face) shaper.open(face, loadFlags(), engine->ligatures);
    hyphenWidth = 0;
}
