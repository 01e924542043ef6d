// Block rendering and page splitting: the styled document tree laid out as
// one tall column of the view's width (every visible element gets its format
// record, every final block is formatted into lines), the column cut into
// pages, and the part of the column inside a window drawn onto a buffer.
//
// Units: pixels. Format records hold x and y relative to the parent's
// content box; page records and line records hold y in the document column.
// Nothing here fails: an element without a style is not shown, a picture
// without a source is a dummy, and nesting deeper than kRenderMaxBlockDepth
// is laid out as one final block.
#ifndef OMBREL_BKRENDER_H
#define OMBREL_BKRENDER_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bkcss.h"
#include "bkdrawbuf.h"
#include "bkengine.h"
#include "bkfont.h"
#include "bktextfmt.h"
#include "ldomdocument.h"

// ------------------------------------------------------------ pages

// A fixed page is one fixed-layout document laid out at its own page size
// (its rows in the column are that size, not the reader's page).
enum BkPageType : int32_t { BK_PAGE_TEXT = 0, BK_PAGE_COVER = 1, BK_PAGE_FIXED = 2 };

// How a page's part of the column is shown. Horizontal: as laid out. A
// vertical page's lines were laid out as long as the page area is tall and
// the page holds as many rows of them as the area is wide; drawn turned a
// quarter clockwise they stand as columns, the first at the right
// (vertical-rl), or, with their order along the page reversed, at the left
// (vertical-lr).
enum BkPageFlow : int32_t {
    BK_FLOW_HORIZONTAL = 0,
    BK_FLOW_VERTICAL_RL = 1,
    BK_FLOW_VERTICAL_LR = 2
};

// One page of the column: its first pixel row and height.
struct BkPageRecord {
    int32_t start;
    int32_t height;
    int32_t index;                      // 0-based page number
    int32_t type;                       // BkPageType
    int32_t flow = BK_FLOW_HORIZONTAL;  // BkPageFlow
};

// The pages in document order.
typedef std::vector<BkPageRecord> BkPageList;

// Break rules between two lines; the flags of a line hold the rule before
// it in bits 0-2 and the rule after it in bits 3-5.
enum BkPageBreak : uint32_t { BK_BREAK_AUTO = 0, BK_BREAK_AVOID = 1, BK_BREAK_ALWAYS = 2 };

inline uint32_t lineBreakFlags(uint32_t before, uint32_t after) {
    return before | after << 3;
}
inline uint32_t breakBefore(uint32_t flags) {
    return flags & 7;
}
inline uint32_t breakAfter(uint32_t flags) {
    return (flags >> 3) & 7;
}

// The rule of a page-break style value: always, left and right force a
// break; avoid avoids one; auto and inherit leave it to the page height.
uint32_t pageBreakOf(int cssPageBreak);

// One formatted line as the page splitter sees it. The block fields let the
// splitter keep a paragraph's lines together: a line of a block of one line,
// or of a table, leaves them 0.
struct BkLineRecord {
    int32_t start;  // first row in the column
    int32_t end;    // row after the last
    uint32_t flags;
    uint16_t linesBefore = 0;   // lines of its block above it
    uint16_t linesAfter = 0;    // lines of its block below it
    uint8_t orphans = 0;        // lines of its block a page may end with, at least
    uint8_t widows = 0;         // lines of its block a page may start with, at least
    bool keepWithNext = false;  // a heading's line: never last on a page
    bool blank = false;         // draws nothing (an empty paragraph)
    bool fixedPage = false;     // a whole fixed page: a page of its own, whatever its height
    uint8_t spreadSide = 0;     // of a fixed page: BkEpubSpreadSide
};

// Lines of a paragraph kept together at a page end and a page start.
const int kRenderDefaultOrphans = 2;
const int kRenderDefaultWidows = 2;
// A heading stays on the page of this many lines that follow it.
const int kRenderLinesAfterHeading = 2;

// Cuts the column into pages as lines arrive in document order. A page ends
// before the line that would overflow it, or before a line whose break rule
// is always (unless either side avoids the break); a line is never split, and
// a line taller than the page gets a page of its own. Where the page height
// ends a page, the end moves up so that no page starts or ends with fewer
// lines of a paragraph than its widows or orphans, and a heading goes over
// with the lines that follow it; when the whole page would move, the end
// stays. A page of blank lines alone is not made: they are dropped (empty
// paragraphs before a forced break leave no empty page). Lends the page
// list, which must outlive the splitter.
class BkPageSplitter {
public:
    BkPageSplitter(BkPageList* pages, int pageHeight);

    // Lines that start above the end of the previous line are ignored.
    void addLine(const BkLineRecord& line);
    // Ends the last page.
    void finish();
    int getPageHeight() const { return pageHeight; }
    // Pages shown two by two, even indexes on the left (`evenOnLeft`) or,
    // turning right to left, on the right: a fixed page that asks for the
    // other side gets an empty page before it (a record of height 0 at its
    // start, drawing nothing).
    void setSpreads(bool twoByTwo, bool evenOnLeft) {
        spreads = twoByTwo;
        spreadsEvenOnLeft = evenOnLeft;
    }
    // Ends the page being filled and makes the pages that follow `flow`
    // pages (BkPageFlow) of `extent` rows each, until endFlow(): a vertical
    // flow starts and ends a page of its own. An extent of 0 or less keeps
    // the page height.
    void beginFlow(int flow, int extent);
    // Ends the page being filled and goes back to horizontal pages of the
    // height the splitter was made with.
    void endFlow();
    int getFlow() const { return flow; }

private:
    // Ends a page with the first `count` lines of the page being filled.
    void endPage(size_t count);
    // How many of the page's lines stay when `next` overflows it.
    size_t linesToKeep(const BkLineRecord& next) const;
    size_t keepHeadingWithNext(size_t keep) const;
    size_t keepParagraphLines(size_t keep, const BkLineRecord& next) const;

    BkPageList* pages;
    int pageHeight;
    bool spreads = false;
    bool spreadsEvenOnLeft = true;
    int basePageHeight;
    int flow = BK_FLOW_HORIZONTAL;
    std::vector<BkLineRecord> pageLines;  // the page being filled
};

// Puts the cover page first in an empty list and returns where the document
// column starts below it: a page height and four bottom page margins down.
int startWithCoverPage(BkPageList& pages, int pageHeight, int bottomMargin);

// The page holding row y. direction > 0 asks for the page after it (the last
// page has none), direction < 0 for the one before; y in the gap before a
// page counts as that page for 0 and +1. 0 for an empty list; the last page
// for y past its end.
int findPage(const BkPageList& pages, int y, int direction);

// ------------------------------------------------------------ layout

// Blocks nested deeper than this are laid out, together with everything
// below them, as one final block: layout recursion stays bounded whatever
// the tree, and real books nest a few dozen levels at most.
const int kRenderMaxBlockDepth = 512;
// Percent of a block's width that its side margins always leave to its
// content (wider margins shrink in proportion).
const int kRenderMinContentShare = 40;
// A float wider than this share of its block's width is set as a block:
// the lines beside it would hold a word or two.
const int kRenderMaxFloatShare = 70;
// ::first-letter takes at most this many characters (the letter and the
// punctuation around it).
const int kRenderMaxFirstLetter = 8;

// Preformatted text (white-space: pre) keeps its line breaks and spaces; a
// tab reaches the next multiple of this many characters of its line.
const int kRenderTabColumns = 8;

// An element with display: table is laid out as a grid: each child is a row
// and the children of a row are its cells; a child that holds text itself
// is a row of one cell across the table. Rows with more cells than this
// show the first kTableMaxColumns of them: a damaged or hostile table cannot
// make columns narrower than a rule and its padding.
const int kTableMaxColumns = 64;

// A run raised or lowered by a vertical-align length moves at most this
// many pixels: a damaged sheet cannot push text off the page.
const int kRenderMaxRaise = 1000;

// A length in pixels: px as is, em (and ex, read as pt) of the font height,
// percent of `base`; anything else 0.
int lengthToPixels(const BkCssLength& length, int base, int fontHeight);

// Lays out the whole document: the render defaults from the base font and
// interline percentage, every element's style and font (from `sheet`, with
// the fonts and shared style records of `engine`), the rendering methods, the layout of the root at
// (0, y0) and the page cuts. Returns y0 plus the column's height; y0 for a document without
// elements. The base font is shared with the document; the sheet is only read.
int renderDocument(BkEngine& engine, ldomDocument* document, const BkStyleSheet& sheet,
                   BkPageSplitter& splitter, int width, int y0, const BkFontRef& baseFont,
                   int interlinePercent);

namespace bkrender {
class LayoutWalk;
}

// The layout of renderDocument in pieces, for a reader that shows the pages
// around its place before the rest of the book is laid out. Construction
// styles the document and prepares it; advance() then lays out blocks in
// document order and feeds their lines to the splitter, so the pages in the
// list are final as they appear and the same as those of one renderDocument
// call. Lends the document, the sheet and the splitter, which must outlive
// the job and must not be laid out by anything else meanwhile.
class BkLayoutJob {
public:
    BkLayoutJob(BkEngine& engine, ldomDocument* document, const BkStyleSheet& sheet,
                BkPageSplitter& splitter, int width, int y0, const BkFontRef& baseFont,
                int interlinePercent);
    ~BkLayoutJob();
    BkLayoutJob(const BkLayoutJob&) = delete;
    BkLayoutJob& operator=(const BkLayoutJob&) = delete;

    // Lays out blocks until `deadline` has passed (at least one block) or
    // the layout is complete; true when it is complete. In between, the
    // blocks still open reach down to the last block laid out.
    bool advance(std::chrono::steady_clock::time_point deadline);
    void complete();
    bool isComplete() const;
    // y0 plus the column's height once complete; before that, the row
    // below the last block laid out.
    int getColumnBottom() const;
    // Whether the node's position belongs to this layout already.
    bool isLaidOut(const ldomNode* node) const;
    // Laid out, or a block the layout has entered and not yet closed: the
    // block's top has its place, its end not yet.
    bool isEntered(const ldomNode* node) const;
    // Shown text laid out so far and in all, bytes (for estimates).
    uint64_t getLaidOutText() const;
    uint64_t getShownText() const { return shownText; }

private:
    BkPageSplitter& splitter;
    std::unique_ptr<bkrender::LayoutWalk> walk;
    int y0;
    bool begun = false;  // false for a null document or one without a base font
    uint64_t shownText = 0;
};

// Decides the rendering method of the element and of everything below it
// (ldomElement::RenderingMethod). Not recursive.
void assignRenderingMethods(ldomElement* top);

// Lays out a styled element with its methods assigned at (x, y) of its
// parent's content box, feeding its lines to the splitter; returns the
// vertical space it takes, margins included.
int renderBlock(BkPageSplitter& splitter, ldomElement* element, int x, int y, int width);

// Collects the inline content of a final block into `text` (which should be
// empty) and formats it `width` pixels wide; returns its height.
int formatFinalBlock(ldomElement* element, FormattedText& text, int width);

// Formatted final blocks kept between draws, so that drawing a page takes
// the lines of its paragraphs from here rather than formatting them again
// (a paragraph of a few megabytes would otherwise be formatted on every
// page turn and on every page of an export). Holds at most
// kFormatCacheMaxBlocks blocks and, besides the newest one, at most
// kFormatCacheMaxBytes of memory in their formatted text (items, owned
// characters, lines and words: about 14 bytes per shown character in long
// paragraphs, so the bound keeps most of a million characters); the least
// recently used goes first. Worst case: kFormatCacheMaxBytes plus the
// newest block, which stays whatever its size because it is being drawn.
// The lines belong to one layout: clear() on every layout change.
const int kFormatCacheMaxBlocks = 64;
const uint64_t kFormatCacheMaxBytes = 12u << 20;

class BkFormatCache {
public:
    BkFormatCache();
    ~BkFormatCache();
    BkFormatCache(const BkFormatCache&) = delete;
    BkFormatCache& operator=(const BkFormatCache&) = delete;

    // The final block formatted `width` pixels wide: kept, or formatted now
    // and kept. Lent until the next call or clear().
    const FormattedText& getFormatted(ldomElement* block, int width);
    void clear();
    int blockCount() const { return static_cast<int>(entries.size()); }
    // Bytes the kept blocks' formatted text takes.
    uint64_t heldBytes() const { return keptBytes; }
    // How many blocks were formatted for lack of a kept one.
    uint64_t getFormatCount() const { return formatCount; }

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> entries;  // the most recently used last
    uint64_t keptBytes = 0;
    uint64_t formatCount = 0;
};

// Told of each final block drawDocument draws, with its formatted text and
// the buffer point where the text's top-left corner lies; the text lives
// only during the call.
class BkDrawnBlockObserver {
public:
    virtual ~BkDrawnBlockObserver() = default;
    virtual void blockDrawn(ldomElement* block, const FormattedText& text, int x, int y) = 0;
};

// ------------------------------------------------------------ fixed pages

// An element laid out as a fixed page: a section carrying the fixed-page
// attribute of the EPUB import. Its size is the one it declares, else its
// first picture's, else the reader's page (column width x page height).
// Inside it, boxes with position absolute or fixed are placed by their
// top/right/bottom/left (px, em, % of the page) on the page and take no
// room in the flow; everything else flows as usual at the page's width.
bool isFixedPage(const ldomElement* element);

// Where a fixed page lies: its section (lent) and its box in document pixels.
struct BkFixedPageBox {
    ldomElement* section = nullptr;
    bkdomElementFormatRec box;
};

// The fixed page whose box starts at column row `start` (a BK_PAGE_FIXED
// page record's start); section null when there is none.
BkFixedPageBox findFixedPage(ldomElement* root, int start);

// Draws the part of the element's subtree that falls into the window
// (windowWidth x windowHeight at (x0, y0) of the buffer). (offsetX, offsetY)
// is the parent's content box relative to the window. `marks` (may be null)
// are in document pixels; `observer` (may be null) hears of every final
// block drawn. Final blocks are formatted through `cache` when one is given
// (lent), else formatted for this call.
void drawDocument(BkDrawBuf* buf, ldomElement* element, int x0, int y0, int windowWidth,
                  int windowHeight, int offsetX, int offsetY,
                  const std::vector<FormattedMark>* marks, BkDrawnBlockObserver* observer = nullptr,
                  BkFormatCache* cache = nullptr);

#endif
