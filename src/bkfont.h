// Fonts for measuring and drawing text: the font interface the layout uses,
// its FreeType implementation (one face at one pixel size, words shaped by
// HarfBuzz with kerning and ligatures, so a word measures what it draws) and the font
// manager that registers font files and hands out sized instances, with the
// hyphenator its fonts measure with. Each manager is independent: a document view uses the one its
// engine context owns, and two managers never share faces, caches or settings.
//
// Units: every size, width and coordinate is in pixels. Text is passed as
// wide characters (32-bit cells holding 0..0xFFFF) with a length; a cell
// outside 0..0xFFFF is treated as a character the font has no glyph for.
#ifndef OMBREL_BKFONT_H
#define OMBREL_BKFONT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bkcss.h"  // css_font_family_t: the family values of fonts
#include "bkref.h"
#include "bkstring.h"

class BkDrawBuf;

// Metrics of one glyph in whole pixels (FreeType 26.6 values shifted right by
// 6 and held to the field's range).
struct glyphInfo {
    uint8_t blackBoxX;  // bitmap width
    uint8_t blackBoxY;  // bitmap height
    int8_t originX;     // left bearing
    int8_t originY;     // from the baseline up to the bitmap top
    uint8_t width;      // advance
};

// Measure flags: one byte per character, written by measureText and read by
// the formatter and the hyphenator.
enum BkMeasureFlags : uint8_t {
    BK_MEASURE_SPACE = 1,         // the character is U+0020
    BK_MEASURE_BREAK_AFTER = 2,   // a line may break after it (space, soft hyphen)
    BK_MEASURE_HYPHEN_MINUS = 4,  // the character is U+002D
    BK_MEASURE_HYPHEN_POINT = 8,  // break here with a hyphen drawn (set by hyphenation)
};

// Pixels that a letter spacing of `spacing` (26.6 pixels between each two
// neighbouring characters of a word) adds to text[0..len-1]: each run of
// characters without a space grows by its length less one spacings,
// rounded to whole pixels. 0 for no spacing.
int letterSpacingExtent(const lChar16* text, int len, int32_t spacing);

// The direction words are shaped in by the fonts on the calling thread:
// guessed from their own characters (the default), or set by the formatter
// for the runs of a bidirectional paragraph, so that a run of neutral
// characters at a right-to-left level is mirrored and set right to left,
// and a run held left to right against its letters is not reversed.
// Measuring and drawing a run must be done under the same direction.
enum BkShapingDirection { BK_SHAPE_AUTO, BK_SHAPE_LTR, BK_SHAPE_RTL };
BkShapingDirection getShapingDirection();
// Sets the thread's shaping direction for its lifetime.
class BkShapingDirectionScope {
public:
    explicit BkShapingDirectionScope(BkShapingDirection direction);
    ~BkShapingDirectionScope();
    BkShapingDirectionScope(const BkShapingDirectionScope&) = delete;
    BkShapingDirectionScope& operator=(const BkShapingDirectionScope&) = delete;

private:
    BkShapingDirection previous;
};

// Text decoration bits of DrawTextString's flags word (bits 8..11).
enum BkTextDecoration : uint32_t {
    BK_TEXT_UNDERLINE = 0x100,
    BK_TEXT_OVERLINE = 0x200,
    BK_TEXT_LINE_THROUGH = 0x400,
    BK_TEXT_BLINK = 0x800,  // drawn as an underline
    BK_TEXT_DECORATION_MASK = 0xF00,
};

const lChar16 BK_SOFT_HYPHEN = 0x00AD;

// ------------------------------------------------------------ hyphenation

// markAllPoints looks at words of at most this many characters.
const int kHyphenatorMaxWord = 64;

// Marks the hyphenation points of one word that crosses the line limit.
// A font manager lends one to the fonts it opens; measuring hands it the word.
class BkHyphenator {
public:
    // `text`, `widths` and `flags` point at the word's first character and
    // hold `length` entries; `widths` are cumulative from the start of the
    // measured text, so they compare directly with `maxWidth`. May set
    // BK_MEASURE_HYPHEN_POINT and raise widths at the points it marks (adding
    // `hyphenWidth`). Returns false when it left the word alone.
    virtual bool hyphenate(const lChar16* text, int length, uint16_t* widths, uint8_t* flags,
                           int hyphenWidth, int maxWidth) const = 0;
    // Sets BK_MEASURE_HYPHEN_POINT in flags[i] at every point where the word
    // text[0..length-1] may break with a hyphen, for a line breaker that
    // weighs them all. By default only the point hyphenate marks for a
    // limit past the word's end.
    virtual void markAllPoints(const lChar16* text, int length, uint8_t* flags) const;

protected:
    ~BkHyphenator() = default;
};

// A glyph as a vertical line sets it upright, for lines laid out across a
// frame that the page then turns a quarter clockwise: its coverage is
// turned a quarter counter-clockwise, so that it stands upright on the
// page. Placed from the pen on the line and the line's middle row (the
// column's centre once turned). Lent by the font until its next call.
struct BkUprightGlyph {
    const uint8_t* bitmap = nullptr;  // width x height coverage, rows tight
    int width = 0, height = 0;
    int left = 0;     // pen to the bitmap's first column (along the line)
    int top = 0;      // middle row to the bitmap's first row
    int advance = 0;  // along the line: the glyph's vertical advance
    // Its horizontal placement on the page, for runs set across a column:
    // the glyph's origin to the bitmap's left column and down from the
    // baseline-up top row (as BkGlyph has them), and its horizontal advance.
    int acrossLeft = 0, acrossTop = 0, acrossAdvance = 0;
    bool verticalForm = false;  // the face has a form of its own for vertical lines
};

// ------------------------------------------------------------------ fonts

// Where a face puts its decoration lines, in whole pixels from the baseline
// (positive downwards), and how thick it draws them (at least 1 pixel).
struct BkDecorationMetrics {
    int underlineTop;  // the underline's top row below the baseline
    int underlineThickness;
    int strikeTop;  // the line-through's top row: negative, above the baseline
    int strikeThickness;
};

// A font at one pixel size. Shared by SharedRef between the manager's cache
// and the styles that use it.
class BkFont {
public:
    // Metrics of the glyph for `ch`, loaded without rendering. False when the
    // font has no glyph for it or loading fails.
    virtual bool getGlyphInfo(lChar16 ch, glyphInfo* info) = 0;

    // Measures up to `len` characters. widths[i] receives the cumulative width
    // up to the end of character i (saturated at 0xFFFF), flags[i] its measure
    // flags; both arrays hold at least `len` entries. A soft hyphen's own
    // width is recorded but not carried into later characters. Returns the
    // number of characters that fit in `maxWidth` (possibly 0), len when all
    // fit, 0 when len <= 0 or no face is open. When a word crosses the limit
    // the entries of that whole word are filled and the manager's hyphenator
    // (if any) is given the word. Characters without a glyph take the glyph of `defChar`.
    virtual int measureText(const lChar16* text, int len, uint16_t* widths, uint8_t* flags,
                            int maxWidth, lChar16 defChar) = 0;

    // Width of the whole text as drawn (soft hyphens add nothing; characters
    // without a glyph count as a space). 0 when len <= 0 or no face is open.
    virtual int getTextWidth(const lChar16* text, int len) = 0;

    // Bitmap of one glyph for callers that draw it themselves; false when the
    // font draws its own text.
    virtual bool getGlyphImage(lChar16 ch, uint8_t* buffer) = 0;

    // Distance from the top of the line to the baseline.
    virtual int getBaseline() = 0;
    // Line height: the pixel size the font was opened with.
    virtual int getHeight() = 0;
    // Advance of one character, 0 when the font has no glyph for it.
    virtual int getCharWidth(lChar16 ch) = 0;
    // Family name of the open face.
    virtual lString8 getTypeFace() const = 0;
    // The family value the font was opened with (css_font_family_t).
    virtual int getFontFamily() const = 0;

    // Draws `len` characters with the line's top-left corner at (x, y) in the
    // buffer's text colour, or in *palette when palette is not null. A soft
    // hyphen is drawn only at the very end of the drawn sequence; `addHyphen`
    // appends one. `flags` may carry BkTextDecoration bits. `letterSpacing`
    // (26.6 pixels) moves each two neighbouring characters of a word that
    // much further apart, spread over the word's glyphs: the text then
    // takes letterSpacingExtent more pixels.
    virtual void DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len,
                                lChar16 defChar, const uint32_t* palette, bool addHyphen,
                                uint32_t flags, int32_t letterSpacing = 0) = 0;

    // Where the face puts an underline and a line-through. The default, for
    // fonts that do not say: lines of 1 pixel (2 from a height of 31), the
    // underline that far below the baseline, the line-through across the
    // middle of the line.
    virtual BkDecorationMetrics getDecorationMetrics();

    // Whether the font, or a face standing in for characters it lacks, has
    // a glyph for ch (no stand-in character is drawn for it).
    virtual bool canDraw(lChar16 ch) { return getCharWidth(ch) > 0; }

    // What measuring hyphenates with; null when it does not. Lent.
    virtual const BkHyphenator* getHyphenator() const { return nullptr; }

    // `ch` set upright for a vertical line (see BkUprightGlyph), drawn by
    // this font or the face that stands in for it; false when no face has
    // the character or the font cannot turn glyphs.
    virtual bool getUprightGlyph(lChar16 /*ch*/, BkUprightGlyph& /*glyph*/) { return false; }

    // Monochrome (not antialiased) rendering.
    virtual bool getBitmapMode() const { return false; }
    virtual void setBitmapMode(bool) {}

    // True when no face is open.
    virtual bool isNull() const = 0;
    bool operator!() const { return isNull(); }

    // Closes the face; the font then measures and draws nothing.
    virtual void clear() = 0;

    virtual ~BkFont() {}
};

typedef SharedRef<BkFont> BkFontRef;

class BkFontManager;

// Records the system's Chinese-Japanese faces (Debian's IPA Mincho for
// serif text, IPA Gothic for the rest) as stand-ins for the characters the
// book's faces lack; only their paths, so start-up reads nothing. Returns
// how many were found.
int addEastAsianFallbacks(BkFontManager& fonts);

// ----------------------------------------------------------- the manager

// Antialiasing modes of the manager.
enum BkAntialiasMode {
    BK_ANTIALIAS_NEVER = 0,
    BK_ANTIALIAS_LARGE_ONLY = 1,  // fonts of BK_ANTIALIAS_MIN_SIZE pixels and more
    BK_ANTIALIAS_ALWAYS = 2,
};
const int BK_ANTIALIAS_MIN_SIZE = 20;

// Requested pixel sizes are held to this range: a style sheet asking for a
// font of thousands of pixels must not make FreeType render giant bitmaps.
const int BK_MIN_FONT_SIZE = 1;
const int BK_MAX_FONT_SIZE = 1024;

// ------------------------------------------------ fonts a document embeds

class BkFreeTypeEngine;

// Font file bytes held in memory (TrueType, OpenType, WOFF, WOFF2): a face
// opened from them shares them, so they live as long as the last such face.
typedef std::shared_ptr<const std::vector<uint8_t>> BkFontData;

// One face a document declares, as its rule names it.
struct BkEmbeddedFaceInfo {
    lString8 family;   // the @font-face family the document's font-family lists name
    int weight = 400;  // 1..1000 as declared
    bool italic = false;
    lString8 source;    // where the bytes came from (an archive path)
    lString8 faceName;  // the family name inside the font, filled by addFace
};

// A document may bring at most this many faces; further ones are skipped.
const int kMaxEmbeddedFaces = 64;

// The faces one document brings along. Matched by family name before the
// manager's own faces, for that document alone: the manager never registers
// them, and they serve no other document's requests nor its missing
// characters. Made by BkFontManager::createEmbeddedFonts and held by the
// document; fonts opened from it stay valid after it goes.
class BkEmbeddedFonts {
public:
    explicit BkEmbeddedFonts(BkFreeTypeEngine* engine);
    ~BkEmbeddedFonts();
    BkEmbeddedFonts(const BkEmbeddedFonts&) = delete;
    BkEmbeddedFonts& operator=(const BkEmbeddedFonts&) = delete;

    // Registers the first face of the bytes under info's family, weight and
    // slant. False, with nothing added, when FreeType opens no scalable face
    // from them (damaged, truncated, an unknown format, a wrong key) or
    // kMaxEmbeddedFaces are held already.
    bool addFace(const BkEmbeddedFaceInfo& info, const BkFontData& data);
    // Whether a face was registered under the family (ASCII case folded, as
    // CSS compares family names).
    bool hasFamily(const lString8& family) const;
    // The registered faces in the order they were added.
    const std::vector<BkEmbeddedFaceInfo>& getFaces() const { return faces; }

    // The family's face that CSS font matching picks for the weight and
    // slant (that slant first, then the nearest weight in the direction CSS
    // prefers), opened at `size` pixels; null when the family has no face
    // or opening fails. Bold asked of a face lighter than 600, or italic of
    // an upright face, is drawn synthetically (thickened, slanted), as CSS
    // does. `cssFamily` (css_font_family_t) picks the faces that
    // stand in for characters it lacks.
    BkFontRef openFont(const lString8& family, int size, int weight, bool italic, int cssFamily,
                       bool monochrome);
    // Drops the open fonts nobody else references.
    void gc();

private:
    struct Instance {
        size_t face;
        int size;
        int cssFamily;
        bool synthBold;
        bool synthItalic;
        BkFontRef font;
    };
    size_t chooseFace(const lString8& family, int weight, bool italic) const;

    BkFreeTypeEngine* engine;  // held for the faces it opens
    std::vector<BkEmbeddedFaceInfo> faces;
    std::vector<BkFontData> data;  // by face
    std::vector<Instance> instances;
};

// The font registry interface.
class BkFontManager {
public:
    // Drops cached instances that nobody outside the cache references.
    virtual void gc() = 0;
    // The best registered face for the request, opened at `size` pixels
    // (held to BK_MIN_FONT_SIZE..BK_MAX_FONT_SIZE). `weight` is 100..900,
    // `typeface` a font-family style list of names. Null when no font is
    // registered or opening fails.
    virtual BkFontRef GetFont(int size, int weight, bool italic, int family,
                              const lString8& typeface) = 0;
    // Registers every usable face of a font file, named relative to the font
    // directory (or by an absolute path: a system font). False when the file
    // gives no usable face.
    virtual bool RegisterFont(const lString8& fileName) = 0;
    // Records a font file (absolute path) as a stand-in for characters the
    // faces lack, for faces of `family` (css_font_family_t) first, without
    // reading it: it is opened when a character first needs it. Not a face
    // GetFont chooses by name. False when the file is missing.
    virtual bool addFallbackFont(const lString8&, int) { return false; }
    // Stores the font directory; true when FreeType was initialised.
    virtual bool Init(const lString8& fontDir) = 0;
    // Number of registered font definitions (faces).
    virtual int GetFontCount() = 0;
    // Frees every cached glyph bitmap.
    virtual void clearGlyphCache() = 0;

    // A new, empty set of faces for one document, opened by this manager's
    // machinery; null when the manager cannot open fonts from memory.
    virtual std::shared_ptr<BkEmbeddedFonts> createEmbeddedFonts() { return nullptr; }
    // The font for a request of a document that brings faces: the first
    // name of `typeface` that is a family of `embedded` or a face the
    // manager has decides (CSS: the first family available). Null when that
    // is no embedded family; GetFont then answers.
    virtual BkFontRef GetEmbeddedFont(BkEmbeddedFonts&, int, int, bool, int, const lString8&) {
        return BkFontRef();
    }

    virtual int GetAntialiasMode() { return antialiasMode; }
    virtual void SetAntialiasMode(int mode) { antialiasMode = mode; }

    // What the fonts of this manager hyphenate with while measuring; null
    // (the default) when they never hyphenate. Not owned: it must outlive
    // every font of the manager, or be reset to null first.
    virtual void setHyphenator(const BkHyphenator* newHyphenator) { hyphenator = newHyphenator; }
    const BkHyphenator* getHyphenator() const { return hyphenator; }

    // Whether text is set with the standard ligatures its faces offer (fi,
    // fl, ...); on by default. Kerning and mark placing stay either way.
    // Words already measured must be laid out again after a change.
    virtual void setLigatures(bool on) { ligatures = on; }
    bool getLigatures() const { return ligatures; }

    virtual ~BkFontManager() {}

protected:
    int antialiasMode = BK_ANTIALIAS_ALWAYS;
    const BkHyphenator* hyphenator = nullptr;
    bool ligatures = true;
};

// ------------------------------------------------------ FreeType manager

// Usage of the glyph bitmap cache shared by all faces of one manager. A glyph
// costs its width * height + 31 bytes; the total stays within maxSize except
// while a single glyph larger than the limit is the only one held.
struct BkGlyphCacheUsage {
    int glyphCount;
    int size;
    int maxSize;
};

const int BK_GLYPH_CACHE_MAX_SIZE = 0x40000;  // 256 KiB of glyph bitmaps

struct BkFontDef;

class BkFreeTypeFontManager : public BkFontManager {
public:
    // Initialises FreeType; Init reports whether that worked.
    BkFreeTypeFontManager();
    ~BkFreeTypeFontManager() override;
    BkFreeTypeFontManager(const BkFreeTypeFontManager&) = delete;
    BkFreeTypeFontManager& operator=(const BkFreeTypeFontManager&) = delete;

    void gc() override;
    BkFontRef GetFont(int size, int weight, bool italic, int family,
                      const lString8& typeface) override;
    bool RegisterFont(const lString8& fileName) override;
    bool addFallbackFont(const lString8& path, int family) override;
    bool Init(const lString8& fontDir) override;
    int GetFontCount() override;
    void clearGlyphCache() override;
    // Stores the mode, drops unused instances, clears the glyph cache and
    // switches every cached instance to the mode's rendering.
    void SetAntialiasMode(int mode) override;
    void setHyphenator(const BkHyphenator* newHyphenator) override;
    void setLigatures(bool on) override;
    std::shared_ptr<BkEmbeddedFonts> createEmbeddedFonts() override;
    BkFontRef GetEmbeddedFont(BkEmbeddedFonts& embedded, int size, int weight, bool italic,
                              int family, const lString8& typeface) override;

    // Number of open instances held by the cache.
    int getInstanceCount() const;
    BkGlyphCacheUsage getGlyphCacheUsage() const;

private:
    bool isMonochrome(int size) const;
    lString8 fullPath(const lString8& fileName) const;

    lString8 fontDir;
    OwningPtrVector<BkFontDef> registered;
    OwningPtrVector<BkFontDef> instances;
    BkFreeTypeEngine* engine;  // shared with every face it opened
};

#endif
