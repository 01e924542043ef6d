// The text formatter: the inline content of one final block (a paragraph, a
// title line, a verse) as a flat list of source items — text runs with their
// font, colours, flags, first-line indent and line interval, and inline
// pictures — broken into lines of a given width, aligned, and drawn.
//
// Units: pixels for every width, position and height; intervals in
// sixteenths of the font height (16 = 100 %). Positions inside the formatted
// text are relative to its top-left corner.
//
// Ownership: a FormattedText owns its item array, the texts of items added
// with FMT_OWNED_TEXT (one buffer for all of them, grown geometrically, so
// a paragraph of many runs makes a few allocations, not one a run), its
// lines and their words. It lends everything else:
// the nodes, the fonts and the texts of the other items must outlive it.
// Nothing here fails: a font that cannot measure places one character per
// line, a picture that cannot be read stands as a framed dummy.
#ifndef OMBREL_BKTEXTFMT_H
#define OMBREL_BKTEXTFMT_H

#include <cstdint>
#include <vector>

#include "bkdrawbuf.h"
#include "bkfont.h"
#include "bkstring.h"

class ldomNode;

// ------------------------------------------------------------ item flags

enum FormattedItemFlags : uint32_t {
    // The item starts a paragraph with this alignment; 0 continues the
    // current paragraph.
    FMT_ALIGN_MASK = 0x7,
    FMT_ALIGN_CONTINUE = 0,
    FMT_ALIGN_LEFT = 1,
    FMT_ALIGN_RIGHT = 2,
    FMT_ALIGN_CENTER = 3,
    FMT_ALIGN_JUSTIFY = 4,
    FMT_ALIGN_START = 5,  // left in a left-to-right paragraph, right in a right-to-left one
    FMT_ALIGN_END = 6,
    FMT_OWNED_TEXT = 0x8,  // addText copies the characters
    FMT_SUBSCRIPT = 0x10,
    FMT_SUPERSCRIPT = 0x20,
    FMT_HYPHENS_MANUAL = 0x40,  // breaks inside words at soft hyphens only
    FMT_HYPHENS_NONE = 0x80,    // no breaks inside words
    // Bits 0x100..0x800 are the lines of BkTextDecoration, which the
    // formatter draws as the run's FormattedDecoration says.
    FMT_DECORATION_MASK = BK_TEXT_DECORATION_MASK,
    // On a paragraph's first item: the alignment of its last line (an
    // FMT_ALIGN_ value shifted by FMT_LAST_ALIGN_SHIFT); 0 aligns it as the
    // paragraph, a justified one to the left.
    FMT_LAST_ALIGN_SHIFT = 12,
    FMT_LAST_ALIGN_MASK = 0x7000,
    FMT_IMAGE = 0x8000,
    // On the first item of a text of more than one: a drop cap. Set beside
    // the first lines at the top left, which leave it its width; it holds
    // the paragraph's start, which passes to the next item.
    FMT_DROP_CAP = 0x10000,
    // On a paragraph's first item: its base direction is right to left;
    // with FMT_DIR_AUTO its first strong character decides (left to right
    // when it has none); with FMT_DIR_OVERRIDE every character is set in
    // the base direction whatever its own.
    FMT_DIR_RTL = 0x2000000,
    FMT_DIR_AUTO = 0x4000000,
    FMT_DIR_OVERRIDE = 0x8000000,
    // The item lies inside inline elements that open a directional scope
    // (unicode-bidi other than normal): the formatter reads them from the
    // item's node.
    FMT_BIDI_SCOPE = 0x10000000,
    // On a picture of a vertical line (laid out across a frame the page
    // turns a quarter clockwise): laid out with its width and height
    // swapped and drawn turned back, so that it stands upright on the page.
    FMT_IMAGE_TURNED = 0x20000000,
    // With FMT_IMAGE: the control of an audio or video clip (bkmedia) takes
    // the picture's place; the item's font draws its words.
    FMT_MEDIA = 0x1000000,
    // The run's line-break and word-break (BkLineBreakRule, BkWordBreakRule
    // shifted): where lines may end between characters no space parts.
    FMT_LINE_BREAK_SHIFT = 17,
    FMT_LINE_BREAK_MASK = 0x60000,
    FMT_WORD_BREAK_SHIFT = 19,
    FMT_WORD_BREAK_MASK = 0x180000,
    // On a paragraph's first item, text-justify: inter-word stretches the
    // spaces alone, inter-character every gap between characters; neither
    // (auto) stretches East Asian lines between characters, others at spaces.
    FMT_JUSTIFY_INTER_WORD = 0x200000,
    FMT_JUSTIFY_INTER_CHARACTER = 0x400000,
    // Set by addText: the run holds East Asian characters (isEastAsianChar).
    FMT_EAST_ASIAN = 0x800000,
};

// Flags of a formatted word.
enum FormattedWordFlags : uint8_t {
    FMT_WORD_SPACE = 1,         // ends with a space
    FMT_WORD_BREAK_AFTER = 2,   // the line may end after it
    FMT_WORD_HYPHEN_POINT = 4,  // ends at a hyphenation point: a hyphen is drawn at a line end
    FMT_WORD_IMAGE = 0x80,
};

// The size a style sheet asks of a picture, in pixels; 0: not asked. A
// width or height alone keeps the picture's proportions; the maxima shrink
// it, also keeping them. The line width and page height still bound it.
struct FormattedImageBox {
    int width = 0, height = 0;
    int maxWidth = 0, maxHeight = 0;
};

// The most a loose justified line spaces its letters, in percent of their
// mean advance: a last resort before spaces wider than twice their own.
const int kFormatMaxLetterSpacingPercent = 3;

// Line interval of 100 %.
const int kFormatIntervalNormal = 16;
// Formatting widths are held to this: measured widths are 16-bit and
// saturate above it, so a wider line would compare garbage.
const int kFormatMaxWidth = 0xFFFF;
// A drop cap leaves a gap of its height / this before the lines beside it.
const int kFormatDropCapGap = 10;
// Letter and word spacing are held to this many pixels either way.
const int kFormatMaxSpacing = 256;
// Side of the framed dummy that stands for a picture without a source.
const int kFormatDummyImageSize = 50;

// Room that a float takes beside the first lines of a text: a line whose
// top lies above `height` (pixels from the text's top) leaves `left` pixels
// free before it and `right` after it.
struct FormatBand {
    int height = 0;
    int left = 0;
    int right = 0;
};

// ------------------------------------------------------- lines and marks

// The two sides of a line, as the line itself names them: over is above a
// horizontal line and to the right of a vertical one, under is below a
// horizontal line and to the left of a vertical one.
enum FormattedLineSide : uint8_t { FMT_SIDE_OVER, FMT_SIDE_UNDER };

// The side of the line emphasis marks go on for a css_emphasis_position_t
// value: over / under in horizontal text, right / left in vertical text.
FormattedLineSide emphasisSideOf(int emphasisPosition, bool vertical);
// The side of the line an underline goes on for a css_underline_position_t
// value: always under in horizontal text; in vertical text left is under,
// right and auto are over, and under alone is under.
FormattedLineSide underlineSideOf(int underlinePosition, bool vertical);
// Whether a horizontal underline for that value goes below the descenders
// rather than where the face puts it.
bool underlineBeneathDescenders(int underlinePosition);
// The character drawn as the emphasis mark of a text-emphasis-style value
// (the shapes as CSS gives them: U+2022, U+25CF, U+25C9, U+25B2, U+FE45 and
// their open forms); 0 for none. Shape left out: circle across, sesame in
// vertical text.
lChar16 emphasisMarkOf(int32_t emphasisStyle, bool vertical);
// Whether a character carries an emphasis mark: not spaces, punctuation,
// control and format characters, nor marks that join the character before.
bool takesEmphasisMark(lChar16 ch);

// How decoration lines are drawn.
enum FormattedLineStyle : uint8_t {
    FMT_LINE_SOLID,
    FMT_LINE_DOUBLE,
    FMT_LINE_DOTTED,
    FMT_LINE_DASHED,
    FMT_LINE_WAVY
};

// A text run's decoration lines beyond which lines it draws (its
// FMT_DECORATION_MASK bits), and its emphasis marks. Pixels throughout.
struct FormattedDecoration {
    int32_t lineColor = -1;       // 0xRRGGBB; -1: the run's text colour
    int16_t thickness = 0;        // 0: as the face says
    int16_t underlineOffset = 0;  // moves the underline down from where it stands
    uint8_t lineStyle = FMT_LINE_SOLID;
    bool underlineBeneath = false;  // below the descenders, not at the face's position
    // The underline's side: over puts it on the ascent, as vertical text
    // sets an underline on its right.
    uint8_t underlineSide = FMT_SIDE_UNDER;
    uint8_t markSide = FMT_SIDE_OVER;
    lChar16 mark = 0;            // the emphasis mark; 0: none
    int32_t markColor = -1;      // 0xRRGGBB; -1: the run's text colour
    BkFont* markFont = nullptr;  // lent; marks are drawn only with one

    bool operator==(const FormattedDecoration& o) const {
        return lineColor == o.lineColor && thickness == o.thickness &&
               underlineOffset == o.underlineOffset && lineStyle == o.lineStyle &&
               underlineBeneath == o.underlineBeneath && underlineSide == o.underlineSide &&
               markSide == o.markSide && mark == o.mark && markColor == o.markColor &&
               markFont == o.markFont;
    }
};

// Decoration lines are held to this thickness, and their offset to this
// distance either way (pixels): a sheet cannot paint the page over.
const int kFormatMaxLineThickness = 64;
const int kFormatMaxUnderlineOffset = 256;

// ------------------------------------------------------------ records

// One text run or picture. Positions and lengths are 32-bit, so a paragraph
// of any length keeps every character.
struct SourceItem {
    ldomNode* node;       // the text node or picture element it comes from
    BkFont* font;         // text: lent; pictures: null
    const lChar16* text;  // text: the characters, not terminated; pictures: null
    uint32_t length;      // characters; 0 for pictures
    int32_t imageWidth;   // pictures: size in pixels
    int32_t imageHeight;
    int32_t indent;         // first-line indent, used when the item starts a paragraph
    uint8_t interval;       // line interval in sixteenths
    int16_t raise;          // text: pixels its baseline stands above the line's
    int32_t color;          // 0xRRGGBB, -1 keeps the buffer's text colour
    int32_t background;     // 0xRRGGBB set on the buffer while drawn, -1 none
    uint32_t flags;         // FormattedItemFlags
    int16_t letterSpacing;  // text: pixels added after each letter (and space)
    int16_t wordSpacing;    // text: pixels added to each space
    // Text: 1 + the index of its FormattedDecoration (setRunDecoration); 0:
    // plain lines as the face puts them, no marks.
    uint32_t decoration;
    BkFont* capsFont;  // text: lent; not null: small capitals (setRunTypography)
};

// One word of a line: characters of one item up to and including a space or
// the break, or one picture.
struct FormattedWord {
    uint32_t item;    // index of its SourceItem
    uint32_t start;   // text: first character in the item's text; picture: displayed height
    uint32_t length;  // characters; 0 for a picture
    int32_t width;    // text: width including trailing spaces; picture: displayed width
    // While formatting: the width without trailing spaces. After the line is
    // closed: the word's left edge inside the line.
    int32_t x;
    int16_t yShift;  // sub/superscript shift, positive downwards
    uint8_t flags;   // FormattedWordFlags
    // Bidirectional embedding level: odd runs right to left (its glyphs are
    // set so, and a character's place is measured from the word's right
    // edge). 0 in paragraphs set in logical order.
    uint8_t level;
};

struct FormattedLine {
    FormattedWord* words;  // malloc-ed
    uint32_t wordCount;
    uint32_t wordCapacity;
    int32_t y;      // top, relative to the formatted text
    int32_t x;      // left edge: the indent, then moved by alignment
    int32_t width;  // extent of the words; a stretched line reaches the formatting width
    int32_t height;
    int32_t baseline;  // from the line top
    // 26.6 pixels between each two neighbouring characters of its words:
    // 0 but on a justified line whose spaces alone would grow too wide.
    // Word widths and positions include what it adds.
    int32_t letterSpacing;
    // The paragraph's alignment (low byte), interval (next byte), last
    // line alignment (third byte) and FMT_LINE_ direction bits (top byte).
    // The words of a line of a bidirectional paragraph are kept in logical
    // order; their x places them in visual order.
    uint32_t paragraph;
};

// Direction bits of FormattedLine::paragraph.
const uint32_t FMT_LINE_RTL = 0x1000000;   // its paragraph runs right to left
const uint32_t FMT_LINE_BIDI = 0x2000000;  // its words carry levels: shaped by them

// A range to highlight, relative to the formatted text: it runs from the
// start point to the end point in reading order (lines between are covered
// whole; on a right-to-left line it runs leftwards from its start and ends
// rightwards of its end). On one line it covers what lies between the two
// points. Empty when end y < start y, or both points have one x.
struct FormattedMark {
    int32_t startX;
    int32_t startY;
    int32_t endX;
    int32_t endY;
    uint32_t flags;
};

// Colour marked ranges are filled with.
const uint32_t kFormatMarkColor = 0xAAAAAA;

// Mark flags that choose a colour of their own, strongest first where marks
// overlap: the reader's selection, the current search hit, other search
// hits, stored highlights. Other marks take kFormatMarkColor.
const uint32_t FMT_MARK_SEARCH_HIT = 0x20000;
const uint32_t FMT_MARK_CURRENT_HIT = 0x40000;
const uint32_t FMT_MARK_HIGHLIGHT = 0x80000;
const uint32_t FMT_MARK_SELECTION = 0x100000;

// The fill colour of a mark with these flags.
uint32_t markColorOf(uint32_t flags);

// The width of `count` characters of the item's text from `start`, as the
// formatter measures and draws them (spacing and small capitals included;
// a soft hyphen at the end adds nothing; a loose line's letter spacing is
// not). 0 for a picture or a run without a font.
int itemTextWidth(const SourceItem& item, uint32_t start, int count);

// How justified paragraphs are broken into lines: by optimal fit over the
// whole paragraph (the default), or first-fit as ragged text is. A setting
// of the calling thread's formatting, there to compare the two.
enum FormatBreaking { FMT_BREAK_OPTIMAL, FMT_BREAK_FIRST_FIT };
void setFormatBreaking(FormatBreaking breaking);
FormatBreaking getFormatBreaking();

// ------------------------------------------------------------ the formatter

class FormattedText {
public:
    FormattedText() = default;
    ~FormattedText();
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    // Appends a text run. With length 0 the length is that of the
    // zero-terminated text. With FMT_OWNED_TEXT in flags the characters are
    // copied; otherwise they are lent. A null font measures nothing.
    void addText(ldomNode* node, const lChar16* text, uint32_t length, int32_t color,
                 int32_t background, BkFont* font, uint32_t flags, uint8_t interval, int32_t indent,
                 int16_t raise = 0);
    // Gives the text run added last letter and word spacing (pixels, held to
    // ±kFormatMaxSpacing) and, when `capsFont` is not null, small capitals:
    // its lower-case letters are measured and drawn as capitals of that font
    // (lent). The run's characters stay as they are, for search and
    // selection. No effect when the last item is a picture.
    void setRunTypography(int letterSpacing, int wordSpacing, BkFont* capsFont);
    // Gives the text run added last how its decoration lines are drawn and
    // its emphasis marks (the mark font is lent). No effect when the last
    // item is a picture.
    void setRunDecoration(const FormattedDecoration& decoration);
    // The decoration of a run, null for a plain one.
    const FormattedDecoration* decorationOf(const SourceItem& item) const {
        return item.decoration ? &decorations[item.decoration - 1] : nullptr;
    }
    // Appends a picture: the picture the image element refers to, a
    // kFormatDummyImageSize square when it has none that can be read, at the
    // size `box` asks for (pixels; its 0 fields leave the picture's own).
    void addImage(ldomNode* node, uint32_t flags, uint8_t interval, int32_t indent,
                  const FormattedImageBox& box = FormattedImageBox());

    // Breaks the items into lines of `width` pixels (held to 0..kFormatMaxWidth)
    // and returns the total height. Pictures taller than `pageHeight` or wider
    // than the line are shown reduced by an integer factor; 0 means no limit.
    // Previous lines are dropped first. The lines beside `band` are narrower
    // (a justified paragraph there is then broken first-fit).
    int format(int width, int pageHeight, const FormatBand& band = FormatBand());

    // Draws the visible lines with the text's top-left corner at (x, y) of
    // the buffer. `marks` (may be null) are highlighted behind the text.
    void draw(BkDrawBuf* buf, int x, int y, const std::vector<FormattedMark>* marks) const;

    uint32_t itemCount() const { return itemsUsed; }
    const SourceItem& item(uint32_t index) const { return items[index]; }
    uint32_t lineCount() const { return linesUsed; }
    const FormattedLine& line(uint32_t index) const { return *lines[index]; }
    // Right edge of the line's rightmost ink, relative to the formatted
    // text: spaces at the line's end hang past it. The line's x for a line
    // without ink.
    int lineInkRight(uint32_t index) const;
    // Left edge of the line's leftmost word, relative to the formatted text.
    int lineInkLeft(uint32_t index) const;
    int height() const { return totalHeight; }
    // Bytes of memory its items, owned characters and lines take (their
    // capacities, not only what is used); lent text is not counted.
    size_t heldBytes() const;
    int width() const { return formatWidth; }

private:
    class LineBreaker;
    friend class LineBreaker;

    SourceItem& appendItem();
    // Appends to the owned buffer and returns where the copy starts; the
    // item being added must already be the last one.
    const lChar16* copyOwnedText(const lChar16* text, uint32_t length);
    void freeLines();
    FormattedLine* appendLine();
    void drawLine(BkDrawBuf* buf, int x, int ty, const FormattedLine& line) const;
    void setDropCap();
    void drawItemText(BkDrawBuf* buf, const SourceItem& item, int left, int baseline,
                      uint32_t start, int length, bool addHyphen, int32_t lineLetterSpacing) const;
    void drawMarks(BkDrawBuf* buf, int x, int y, const FormattedLine& line,
                   const std::vector<FormattedMark>& marks) const;
    // The word's decoration lines (under the text, or the line-through over
    // it) and its emphasis marks; `right` is where its lines end.
    void drawWordLines(BkDrawBuf* buf, const SourceItem& item, int left, int right, int baseline,
                       bool overText) const;
    void drawEmphasisMarks(BkDrawBuf* buf, const SourceItem& item, const FormattedWord& word,
                           int left, int baseline, int32_t lineLetterSpacing) const;
    // Where the word's decoration lines end: at the next word when it goes
    // on with the same lines, else after its last ink.
    int lineEndOf(const FormattedLine& line, uint32_t k) const;

    SourceItem* items = nullptr;  // malloc-ed
    uint32_t itemsUsed = 0;
    uint32_t itemCapacity = 0;
    lChar16* ownedText = nullptr;  // malloc-ed; the owned items' characters in item order
    uint32_t ownedUsed = 0;
    uint32_t ownedCapacity = 0;
    FormattedLine** lines = nullptr;  // malloc-ed, each line malloc-ed
    uint32_t linesUsed = 0;
    uint32_t lineCapacity = 0;
    int32_t totalHeight = 0;
    int32_t formatWidth = 0;
    int32_t pageHeight = 0;
    FormatBand band;
    uint32_t firstPlaced = 0;                      // 1 when the first item is a drop cap set apart
    std::vector<FormattedDecoration> decorations;  // of the runs that have one
};

#endif
