// Internals of the font module shared by its .cpp files: the FreeType engine
// (library handle plus the global glyph LRU), the per-face glyph index, the
// FreeType face and the font definitions of the manager. No public header
// includes this one.
#ifndef OMBREL_BKFONT_IMP_H
#define OMBREL_BKFONT_IMP_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

#include "bkfont.h"
#include "bkfont_shape.h"

class BkFaceGlyphs;

// The weight (100..900) a face's style flags tell: bold or regular.
inline int weightOfFace(FT_Face face) {
    return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 300;
}

// One rendered glyph: a single malloc block holding the header and the 8-bit
// coverage bitmap (width * height bytes, rows stored tightly, 0 = no ink,
// 255 = full ink). Sizes are 16-bit so that glyphs of large fonts keep their
// real extent.
struct BkGlyph {
    BkGlyph* prevUsed;  // towards the most recently used end of the global list
    BkGlyph* nextUsed;
    BkGlyph* prevInFace;
    BkGlyph* nextInFace;
    BkFaceGlyphs* owner;
    uint16_t ch;
    int16_t width;
    int16_t height;
    int16_t left;     // FreeType bitmap_left
    int16_t top;      // FreeType bitmap_top: baseline up to the first row
    int16_t advance;  // horiAdvance >> 6
    int cacheSize;    // width * height + 31, what the global limit counts
    uint8_t bitmap[1];

    static BkGlyph* create(uint16_t ch, int width, int height);
    static void destroy(BkGlyph* glyph);
};

// The global LRU list of glyphs of every face of one manager.
class BkGlyphCache {
public:
    explicit BkGlyphCache(int maxSize) : maxSize(maxSize) {}
    ~BkGlyphCache() { clear(); }
    BkGlyphCache(const BkGlyphCache&) = delete;
    BkGlyphCache& operator=(const BkGlyphCache&) = delete;

    // Evicts least recently used glyphs until `glyph` fits, then puts it at
    // the most recent end. The glyph must already be in its face's index.
    void add(BkGlyph* glyph);
    // Moves a glyph to the most recent end (a cache hit).
    void touch(BkGlyph* glyph);
    // Unlinks the glyph from this list and from its face, then frees it.
    void remove(BkGlyph* glyph);
    void clear();

    BkGlyphCacheUsage usage() const { return {count, size, maxSize}; }

private:
    void unlink(BkGlyph* glyph);
    void pushFront(BkGlyph* glyph);

    BkGlyph* head = nullptr;  // most recently used
    BkGlyph* tail = nullptr;  // least recently used
    int size = 0;
    int count = 0;
    int maxSize;
};

// The glyphs one face holds in the global cache: a list for releasing them
// and pages of 512 slots indexed by character code for lookup in constant
// time (measuring and drawing run for every character).
class BkFaceGlyphs {
public:
    static constexpr int PAGE_BITS = 9;
    static constexpr int PAGE_SIZE = 1 << PAGE_BITS;
    static constexpr int PAGE_COUNT = 0x10000 >> PAGE_BITS;

    explicit BkFaceGlyphs(BkGlyphCache* cache) : cache(cache) {}
    ~BkFaceGlyphs();
    BkFaceGlyphs(const BkFaceGlyphs&) = delete;
    BkFaceGlyphs& operator=(const BkFaceGlyphs&) = delete;

    // The cached glyph for ch, marked as recently used; null when absent.
    BkGlyph* find(uint16_t ch);
    // Takes ownership of a new glyph: indexes it and adds it to the cache.
    void add(BkGlyph* glyph);
    // Called by the cache while it frees the glyph.
    void unlink(BkGlyph* glyph);
    // Frees every glyph of this face.
    void clear();

private:
    BkGlyphCache* cache;
    BkGlyph* head = nullptr;
    BkGlyph* tail = nullptr;
    BkGlyph** pages[PAGE_COUNT] = {};
};

// The registered faces as candidates for characters another face lacks.
// Each candidate's face is opened once, on the first question, and only its
// character map is read.
class BkFallbackFaces {
public:
    struct Candidate {
        lString8 path;
        int faceIndex;
        int family;  // css_font_family_t
        int weight;  // 100..900
        bool italic;
        FT_Face probe;  // null until first asked
    };

    BkFallbackFaces() = default;
    ~BkFallbackFaces() { clear(); }
    BkFallbackFaces(const BkFallbackFaces&) = delete;
    BkFallbackFaces& operator=(const BkFallbackFaces&) = delete;

    void add(const lString8& path, int faceIndex, int family, int weight, bool italic);
    // Index of the candidate with a glyph for ch that best suits a face of
    // `family`, `weight` and slant, or -1 when none has it. The same family
    // kind ranks first, then slant, then the closest weight; ties keep the
    // face registered first.
    int find(FT_Library library, uint32_t ch, int family, int weight, bool italic);
    const Candidate& at(int index) const { return candidates[size_t(index)]; }
    void clear();

private:
    bool hasGlyph(FT_Library library, Candidate& candidate, uint32_t ch);

    std::vector<Candidate> candidates;
};

// FreeType library and glyph cache shared by a manager and every face it
// opened; freed when the last of them lets go, so a font that outlives the
// manager stays valid.
class BkFreeTypeEngine {
public:
    // A new engine with one holder; its library is null when FreeType failed.
    static BkFreeTypeEngine* create();
    void retain() { ++holders; }
    void release();

    FT_Library library = nullptr;
    BkGlyphCache glyphCache{BK_GLYPH_CACHE_MAX_SIZE};
    // The manager's hyphenator, read by every face while measuring.
    const BkHyphenator* hyphenator = nullptr;
    // Whether words are shaped with the faces' standard ligatures; a face
    // whose shaped words were made under another `shapingGeneration` drops them.
    bool ligatures = true;
    uint32_t shapingGeneration = 0;
    // Every face the manager registered, for characters a face lacks.
    BkFallbackFaces fallbacks;

private:
    BkFreeTypeEngine() = default;
    ~BkFreeTypeEngine();
    int holders = 1;
};

// Advance widths of one face by character code, in pages of 512 cells made
// on first store.
class BkWidthTable {
public:
    static constexpr uint16_t UNKNOWN = 0xFFFF;   // not measured yet
    static constexpr uint16_t NO_GLYPH = 0xFFFE;  // the face has no glyph for the code
    static constexpr int MAX_WIDTH = 0xFFFD;

    BkWidthTable() = default;
    ~BkWidthTable() { clear(); }
    BkWidthTable(const BkWidthTable&) = delete;
    BkWidthTable& operator=(const BkWidthTable&) = delete;

    uint16_t get(uint16_t ch) const {
        const uint16_t* page = pages[ch >> BkFaceGlyphs::PAGE_BITS];
        return page ? page[ch & (BkFaceGlyphs::PAGE_SIZE - 1)] : UNKNOWN;
    }
    void set(uint16_t ch, uint16_t width);
    void clear();

private:
    uint16_t* pages[BkFaceGlyphs::PAGE_COUNT] = {};
};

// A FreeType face opened at one pixel size.
class BkFreeTypeFace : public BkFont {
public:
    // The face holds the engine until it is destroyed.
    explicit BkFreeTypeFace(BkFreeTypeEngine* engine);
    ~BkFreeTypeFace() override;
    BkFreeTypeFace(const BkFreeTypeFace&) = delete;
    BkFreeTypeFace& operator=(const BkFreeTypeFace&) = delete;

    // Opens face `index` of the file so that its line height is `size`
    // pixels. False (and no face open) on failure.
    bool loadFromFile(const char* path, int index, int size, int family, bool monochrome);
    // The same from font bytes in memory, which the face shares until it is
    // closed; `name` names them in the log.
    bool loadFromMemory(const BkFontData& bytes, int index, int size, int family, bool monochrome,
                        const lString8& name);
    // Glyphs drawn thicker (bold) or slanted (italic) than the face draws
    // them, for a family that has no face of the weight or slant asked for.
    // Advances stay the face's, so text measures the same either way.
    void setSynthesis(bool bold, bool italic);

    bool getGlyphInfo(lChar16 ch, glyphInfo* info) override;
    int measureText(const lChar16* text, int len, uint16_t* widths, uint8_t* flags, int maxWidth,
                    lChar16 defChar) override;
    int getTextWidth(const lChar16* text, int len) override;
    bool getGlyphImage(lChar16, uint8_t*) override { return false; }
    int getBaseline() override { return baseline; }
    int getHeight() override { return height; }
    int getCharWidth(lChar16 ch) override;
    lString8 getTypeFace() const override { return faceName; }
    int getFontFamily() const override { return family; }
    void DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len, lChar16 defChar,
                        const uint32_t* palette, bool addHyphen, uint32_t flags,
                        int32_t letterSpacing = 0) override;
    // From the face's post table (underline) and OS/2 table (line-through)
    // where it has them, scaled to its size.
    BkDecorationMetrics getDecorationMetrics() override;
    bool canDraw(lChar16 ch) override;
    const BkHyphenator* getHyphenator() const override { return engine->hyphenator; }
    bool getUprightGlyph(lChar16 ch, BkUprightGlyph& glyph) override;
    bool getBitmapMode() const override { return monochrome; }
    // Switching frees this face's glyphs and widths: hinting, and with it the
    // advances, differ between the two renderings.
    void setBitmapMode(bool flag) override;
    bool isNull() const override { return face == nullptr; }
    void clear() override;

private:
    static constexpr int NO_GLYPH = -1;

    // Forgets the face opened before (its glyphs, widths and fallbacks).
    void reset(int family, bool monochrome);
    // Sizes the face just opened so that its line height is `size` pixels.
    bool finishOpening(const lString8& name, int index, int size);

    FT_Int32 loadFlags() const { return monochrome ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT; }
    // Advance of the face's own glyph for ch: NO_GLYPH when there is none,
    // 0 when loading fails (the character then adds nothing).
    int glyphAdvance(uint32_t ch);
    // Advance of ch, standing in the glyph of a soft hyphen's hyphen-minus or
    // of defChar when the face lacks it; 0 when neither exists.
    int advanceOf(lChar16 ch, lChar16 defChar);
    int getHyphenWidth();
    // The face that draws the hyphen at a line's end: this one, or the one
    // standing in for its hyphen-minus when it has neither.
    BkFreeTypeFace* hyphenFace();
    // What is drawn for a character the face lacks.
    static lChar16 standIn(lChar16 ch, lChar16 defChar);
    // The rendered glyph for ch (or its stand-in), from the cache or newly
    // rendered; null when nothing can be drawn.
    BkGlyph* glyphFor(lChar16 ch, lChar16 defChar);
    BkGlyph* renderGlyph(uint16_t ch, FT_UInt index);
    void drawDecorations(BkDrawBuf* buf, int x0, int x1, int y, uint32_t flags);
    // Reopens the shaper when the manager's shaping settings changed.
    void syncShaper();
    // `word` (no space inside) shaped, missing characters standing in as defChar.
    BkShapedWordView shapeWord(const lChar16* word, int length, lChar16 defChar);
    // Where measureText writes the entries of one text.
    struct MeasureOut {
        uint16_t* widths;
        uint8_t* flags;
        int maxWidth;
        // The first character whose entry passes maxWidth (a soft
        // hyphen's, holding its hyphen, never counts); the text's length
        // while there is none.
        int fits;
    };
    // Measures text[from..to) (one word) from `running` pixels on; returns
    // the running width after it.
    int measureWord(const lChar16* text, int from, int to, int running, MeasureOut& out,
                    lChar16 defChar);
    // Measures text[from..to), a run of one word that this face draws alone.
    int measureRun(const lChar16* text, int from, int to, int running, MeasureOut& out,
                   lChar16 defChar);
    // Writes the entries of text[from..to) from its shaped 26.6 `ends`,
    // `running` pixels on; returns the running width after it.
    int writeMeasured(const lChar16* text, int from, int to, const int32_t* ends, int running,
                      MeasureOut& out);
    // Draws one word, each run by the face that serves it; returns its
    // advance in pixels, the sum of the runs' rounded advances as measured.
    // Draws a word, its characters `spacing` (26.6) further apart each, and
    // returns its advance, spacing included.
    int drawWord(BkDrawBuf* buf, int x, int y, const lChar16* word, int length, lChar16 defChar,
                 const uint32_t* palette, int32_t spacing);
    // Draws a run this face serves alone with its glyphs on `baselineY`,
    // `spread` (26.6) shared out over the gaps between its glyphs; returns
    // its advance without the spread.
    int drawRun(BkDrawBuf* buf, int x, int baselineY, const lChar16* run, int length,
                lChar16 defChar, const uint32_t* palette, int32_t spread);
    // Advance in pixels of one word as drawWord sets it.
    int wordAdvance(const lChar16* word, int length, lChar16 defChar);
    // The face that draws ch: this one when it has the glyph (or ch is a
    // soft hyphen, or no registered face has it), else the best registered
    // face that has it, opened at this size. Answers are kept per character.
    BkFreeTypeFace* faceServing(lChar16 ch);
    // End of the run from `from` (before `to`) of characters one face
    // serves; that face goes to `server`.
    int runEnd(const lChar16* text, int from, int to, BkFreeTypeFace*& server);
    // Index into fallbackFaces of the face for `code`, opening it when
    // needed; BkWidthTable::NO_GLYPH when no registered face has it.
    uint16_t findFallback(uint32_t code);
    BkGlyph* glyphOfIndex(uint32_t index);
    // Loads and renders the glyph into the slot, emboldened or slanted as
    // set; false when FreeType fails.
    bool renderIntoSlot(FT_UInt index);
    BkGlyph* copyRendered(uint16_t key);
    // The upright glyph of ch from this face alone (see getUprightGlyph).
    bool ownUprightGlyph(lChar16 ch, BkUprightGlyph& out);
    // Renders the glyph for a vertical line, turned, into the upright cache.
    BkGlyph* renderUpright(lChar16 ch);

    lString8 fileName;
    lString8 faceName;
    BkFontData memoryData;  // the bytes of a face opened from memory, else null
    int family = css_ff_sans_serif;
    BkFreeTypeEngine* engine;
    FT_Face face = nullptr;
    FT_GlyphSlot slot = nullptr;
    int height = 0;
    int hyphenWidth = 0;  // 0 until first needed
    int baseline = 0;
    BkWidthTable widths;
    BkFaceGlyphs glyphs;        // by character code
    BkFaceGlyphs shapedGlyphs;  // by glyph index, as shaping hands them out
    // By character code: glyphs turned for vertical lines (BkGlyph's left,
    // top and advance then hold BkUprightGlyph's), and for each what
    // uprightForms says: kUprightOwnForm, kUprightSameForm, or none yet.
    BkFaceGlyphs uprightGlyphs;
    BkWidthTable uprightForms;
    BkWidthTable acrossLefts;  // by code: the horizontal bitmap left + kAcrossBias
    BkWidthTable acrossTops;   // by code: the horizontal bitmap top + kAcrossBias
    static constexpr uint16_t kUprightOwnForm = 1;
    static constexpr uint16_t kUprightSameForm = 2;
    static constexpr int kAcrossBias = 0x4000;
    BkShaper shaper;
    uint32_t shaperGeneration = 0;
    // The glyph standing in for missing characters while shaping, for the
    // last defChar asked for (advance in 26.6).
    static constexpr lChar16 NO_STAND_IN = lChar16(-1);
    lChar16 standInChar = NO_STAND_IN;
    FT_UInt standInIndex = 0;
    int32_t standInAdvance = 0;
    bool monochrome = false;
    bool synthBold = false;
    bool synthItalic = false;
    // A face opened to serve another face's missing characters looks no
    // further, so fallback faces never refer back to each other.
    bool looksForFallbacks = true;
    struct Fallback {
        int candidate;  // in engine->fallbacks
        std::unique_ptr<BkFreeTypeFace> face;
    };
    std::vector<Fallback> fallbackFaces;
    // By character code: an index into fallbackFaces, NO_GLYPH when no
    // registered face has the character, UNKNOWN until first asked.
    BkWidthTable fallbackOf;
};

// An entry of the manager's cache: a registered face (size -1, no font) or
// an open instance. -1 in size, weight, italic or faceIndex means "any".
struct BkFontDef {
    int size;
    int weight;
    int italic;
    int family;
    lString8 typeface;
    lString8 fileName;  // relative to the font directory
    int faceIndex;
    BkFontRef font;

    // Equality against a probe: size, weight and italic match when equal or
    // either is -1, the face index when equal or the probe's is -1.
    bool matches(const BkFontDef& probe) const;
    // How well this entry answers the request (higher is better).
    int score(const BkFontDef& request) const;
};

#endif
