// Shaping of words with HarfBuzz over one FreeType face at one size: kerning
// (GPOS or the kern table), the standard ligatures the face offers and the
// placing of combining marks. Private to the font module.
//
// A word here is a run of characters without U+0020; spaces are measured by
// their advance between words. Positions are 26.6 fixed point from the
// word's origin; callers round a position to whole pixels only where they
// place it, so that measuring and drawing round the same values.
#ifndef OMBREL_BKFONT_SHAPE_H
#define OMBREL_BKFONT_SHAPE_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bkstring.h"

struct hb_font_t;
// A character as shaped alone: its glyph and advance in 26.6.
struct BkShapedChar {
    uint32_t glyph;
    int32_t advance;
    bool known;  // false until shaped
};
struct hb_buffer_t;

// One glyph of a shaped word: the face's glyph index and where its origin
// lies, in 26.6 from the word's origin (y upwards, as the face has it).
struct BkShapedGlyph {
    uint32_t index;
    int32_t x;
    int32_t y;
};

// A shaped word as lent by BkShaper::shape: valid until the next call.
struct BkShapedWordView {
    int length = 0;                 // characters
    const int32_t* ends = nullptr;  // ends[i]: 26.6 advance up to the end of character i
    int glyphCount = 0;
    const BkShapedGlyph* glyphs = nullptr;  // in visual order
};

// The shaped-word cache of one face holds the words that cannot be set from
// cached advances and pair kerning (words where a ligature may form, or with
// marks, other scripts or characters the face lacks). Words at most
// kShapeMaxCachedLength characters of 16-bit cells shaping to at most
// kShapeMaxCachedGlyphs glyphs are kept; longer ones, rare in running text,
// are shaped each time into a scratch record. The cache is direct-mapped (a
// new word that maps to a taken slot replaces the word there) and starts
// small: it doubles, keeping its words, while more than half of its slots
// are taken, up to kShapeCacheMaxSlots, so a face used for a few italic
// words stays at the smallest size.
const int kShapeMaxCachedLength = 16;
const int kShapeMaxCachedGlyphs = 16;
const int kShapeCacheMinSlots = 256;
const int kShapeCacheMaxSlots = 2048;
// Slots of the direct-mapped cache of pair kerning of one face.
const int kShapePairSlots = 8192;
// Characters shaped alone are kept in pages of this many codes, a page
// made on first use of one of its characters.
const int kShapeCharPageSize = 512;

// 26.6 to whole pixels, rounded to the nearest.
inline int pixelsOf26_6(int32_t value) {
    return (value + 32) >> 6;
}

class BkShaper {
public:
    BkShaper();
    ~BkShaper();
    BkShaper(const BkShaper&) = delete;
    BkShaper& operator=(const BkShaper&) = delete;

    // Shapes with `face` as it is sized now, advances loaded with `loadFlags`
    // (so hinted advances match the glyphs drawn). Drops every cached word.
    void open(FT_Face face, int32_t loadFlags, bool ligatures);
    void close();
    bool isOpen() const { return font != nullptr; }

    // The word text[0..length-1] (no U+0020 inside) shaped in `direction`
    // (a BkShapingDirection: auto guesses it from the text); characters the
    // face lacks take the glyph of `standIn` (glyph index, advance in 26.6).
    // Glyphs come in visual order either way. Empty view when not open or
    // length <= 0.
    BkShapedWordView shape(const lChar16* text, int length, uint32_t standIn,
                           int32_t standInAdvance, int direction = 0);
    // The glyph that sets `ch` in a vertical line: its vertical form where
    // the face has one (the vert and vrt2 features of top-to-bottom
    // shaping), else its own glyph; 0 when the face lacks it or the shaper
    // is not open.
    uint32_t verticalGlyph(lChar16 ch);

    // Bytes the caches hold now, and the most they ever hold: every slot of
    // the word cache at its largest, the pair cache and every character
    // page. The scratch record (sized by the longest uncached word) is not
    // counted.
    size_t heldBytes() const;
    static size_t worstCaseBytes();

private:
    struct Slot;
    struct CharPage;
    struct PairSlot;
    // Words of letters and punctuation of the Latin, Greek and Cyrillic
    // blocks, every character in the face and no ligature to form, shape
    // to their glyphs' advances plus the pair kerning between neighbours:
    // those are set from cached advances and pair adjustments (each
    // shaped by HarfBuzz once), without shaping the word.
    bool shapeSimple(const lChar16* text, int length, BkShapedWordView& view);
    // The glyph and 26.6 advance of ch; glyph 0 when the face lacks it.
    const struct BkShapedChar& charOf(lChar16 ch);
    int32_t kerningOf(lChar16 first, lChar16 second);
    struct Scratch {
        std::vector<int32_t> ends;
        std::vector<BkShapedGlyph> glyphs;
    };
    void runHarfBuzz(const lChar16* text, int length, int direction);
    // Writes the buffer's result as per-character ends and glyphs.
    void collect(int length, uint32_t standIn, int32_t standInAdvance, int32_t* ends,
                 BkShapedGlyph* glyphs);
    Slot* slotFor(const lChar16* text, int length, uint32_t hash);
    static bool holds(const Slot& slot, const lChar16* text, int length, uint32_t hash,
                      uint32_t standIn, int direction);
    // Doubles the word cache, keeping its words, while it is over half full.
    void growSlots();

    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
    bool ligatures = true;
    std::unique_ptr<Slot[]> slots;  // made on first use
    int slotCount = 0;              // 0 or a power of two
    int slotsTaken = 0;
    std::unique_ptr<CharPage> charPages[0x10000 / kShapeCharPageSize];  // by character code
    std::unique_ptr<PairSlot[]> pairs;  // direct-mapped by the two codes
    Scratch scratch;
};

#endif
