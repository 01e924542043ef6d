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
// Words of the simple blocks (see shapeSimple) are set from a table of
// their characters shaped alone, made on a face's first word, and the pair
// kerning between them. The first kShapeKerningIds distinct characters a
// face meets get an id, and pairs of ids are looked up directly in a row
// per first character (made on first use); pairs with a character past
// those go to a direct-mapped cache of kShapePairSlots slots, made only
// for the face that needs it.
const int kShapeKerningIds = 255;
const int kShapePairSlots = 8192;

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

    // The 26.6 ends of a word that shapeSimple sets, left to right, when
    // every character of it is the face's own glyph (one its character map
    // gives, so no other face stands in for it): the same ends shape() gives
    // that word. Null for any other word, which then needs shape(). Valid
    // until the next call.
    const int32_t* simpleEnds(const lChar16* text, int length);

    // Bytes the caches hold now, and the most they ever hold: every slot of
    // the word cache at its largest, the character table, every kerning row
    // and the pair cache. The scratch record (sized by the longest uncached
    // word) is not counted.
    size_t heldBytes() const;
    static size_t worstCaseBytes();

private:
    struct Slot;
    struct SimpleChar;
    struct PairSlot;
    // Words of letters and punctuation of the Latin, Greek and Cyrillic
    // blocks, every character in the face and no ligature to form (an "f"
    // before a letter is looked at as its pair shapes), shape to their
    // glyphs' advances plus the pair kerning between neighbours: those are
    // set from cached advances and pair adjustments (each shaped by
    // HarfBuzz once), without shaping the word.
    bool shapeSimple(const lChar16* text, int length, BkShapedWordView& view);
    // Sets such a word into `ends` and, with kWithGlyphs, `glyphs`; false
    // at the first character that is not simple or lacks a state bit of
    // `required` (their contents are then undefined).
    template <bool kWithGlyphs>
    bool setSimple(const lChar16* text, int length, uint8_t required, int32_t* ends,
                   BkShapedGlyph* glyphs);
    SimpleChar* simpleTable();
    // The entry of ch when it is simple and has every bit of `required`;
    // shapes ch alone on first use.
    const SimpleChar* simpleEntry(SimpleChar* table, lChar16 ch, uint8_t required);
    // Fills the table entry of ch by shaping it alone.
    void learn(SimpleChar& entry, lChar16 ch);
    // The 26.6 adjustment of a pair its kerning row lacks: shaped into the
    // row, or for a pair without ids, taken from the pair cache.
    int32_t learnKerning(lChar16 first, const SimpleChar& before, lChar16 second,
                         const SimpleChar& after);
    // The pair shaped by HarfBuzz: what it moves the second glyph, or
    // kJoiningPair when a ligature may join them.
    int32_t shapePair(lChar16 first, const SimpleChar& before, lChar16 second,
                      const SimpleChar& after);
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
    FT_Face face = nullptr;  // the face `font` shapes with
    bool ligatures = true;
    std::unique_ptr<Slot[]> slots;  // made on first use
    int slotCount = 0;              // 0 or a power of two
    int slotsTaken = 0;
    std::unique_ptr<SimpleChar[]> simpleChars;  // by simpleIndexOf, made on first use
    int kerningIdsGiven = 0;
    // By the first character's kerning id, then the second's: the 26.6
    // adjustment, kUnknownKerning until shaped.
    std::unique_ptr<int32_t[]> kerningRows[kShapeKerningIds + 1];
    std::unique_ptr<PairSlot[]> pairs;  // direct-mapped by the two codes
    Scratch scratch;
};

#endif
