// Shared by the renderer's own .cpp files; no public header includes it.
#ifndef OMBREL_BKRENDER_INTERNAL_H
#define OMBREL_BKRENDER_INTERNAL_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bkrender.h"

namespace bkrender {

// Where laid-out lines go: the page splitter, or a list that a table row
// gathers from its cells before handing the row on as a whole.
struct LineTarget {
    BkPageSplitter* splitter = nullptr;
    std::vector<BkLineRecord>* lines = nullptr;
    int pageHeight = 0;
    // A block of blocks that asks for a page break before itself hands it
    // to the first line laid out inside it (page breaks are inherited, so
    // its lines usually carry it already; blocks that reset it do not).
    bool breakBeforeNext = false;

    void add(BkLineRecord line) {
        if (breakBeforeNext) {
            breakBeforeNext = false;
            uint32_t before =
                breakBefore(line.flags) == BK_BREAK_AVOID ? BK_BREAK_AVOID : BK_BREAK_ALWAYS;
            line.flags = lineBreakFlags(before, breakAfter(line.flags));
        }
        if (holding && hold(line)) return;
        pass(line);
    }
    // A float and the lines beside it go on as one record that no page end
    // cuts: every line that starts above `bottom` (a column row) joins it.
    void holdFloat(int bottom) {
        flush();
        holding = true;
        holdBottom = bottom;
    }
    // Hands on the record held, if any.
    void flush() {
        if (holding && heldAny) pass(held);
        holding = heldAny = false;
    }

    // (Public so that the target stays an aggregate; only add and flush use them.)
    void pass(const BkLineRecord& line) {
        if (splitter)
            splitter->addLine(line);
        else
            lines->push_back(line);
    }
    bool hold(const BkLineRecord& line) {
        if (!heldAny) {
            held = line;
            held.linesBefore = held.linesAfter = 0;
            held.keepWithNext = held.blank = false;
            heldAny = true;
            return true;
        }
        if (line.start >= holdBottom && line.start >= held.end) {
            flush();
            return false;
        }
        held.end = std::max(held.end, line.end);
        held.flags = lineBreakFlags(breakBefore(held.flags), breakAfter(line.flags));
        return true;
    }

    bool holding = false;
    bool heldAny = false;
    int holdBottom = 0;
    BkLineRecord held{};
};

// The style the element is laid out with, null when it is not shown.
const BkCssStyle* styleOf(const ldomElement* element);
int fontHeightOf(const ldomElement* element);
ldomElement* asElement(ldomNode* node);
bool isShown(const ldomElement* element);

// Lays out one element and its subtree a child at a time: the recursion of
// block layout as an explicit stack, so that a layout may stop between two
// children and go on later. Lines go to the target as they are made.
class LayoutWalk {
public:
    // Lines go to the caller's target (lent), or to a copy the walk owns.
    explicit LayoutWalk(LineTarget& target);
    struct OwnTarget {};
    LayoutWalk(const LineTarget& target, OwnTarget);
    ~LayoutWalk();
    LayoutWalk(const LayoutWalk&) = delete;
    LayoutWalk& operator=(const LayoutWalk&) = delete;

    // Starts at the element, laid out at (x, y) of its parent's content box
    // whose top lies at `parentTop` in the column.
    void begin(ldomElement* element, int x, int y, int width, int parentTop, int depth);
    // Enters the next child of the innermost open block, or closes it when
    // it has no more; true once the element of begin() is done.
    bool step();
    bool isFinished() const { return finished; }
    // The space the element takes, margins included; valid when finished.
    int getResult() const { return result; }
    // Gives each open block the height of its children laid out so far, so
    // that the format records of the laid-out part nest as when complete.
    void coverLaidOutChildren();
    // The column row below the last child laid out.
    int getFrontier() const;
    // Whether the node's format record (or, for a text node, its block's
    // lines) belongs to this layout already.
    bool isLaidOut(const ldomNode* node) const;
    // Laid out, or one of the blocks open now: its top has its place.
    bool isEntered(const ldomNode* node) const;
    // Bytes of shown text laid out so far.
    uint64_t getLaidOutText() const { return laidOutText; }

private:
    struct Frame;
    bool enter(ldomElement* element, int x, int y, int width, int parentTop, int depth, int& taken);
    // Floats: one at a time in a block's flow, beside the final blocks that
    // follow it; other blocks start below it.
    bool clearsFloat(const ldomElement* child, const Frame& frame) const;
    bool floatsBeside(ldomElement* child, Frame& frame, int width);
    // Fixed pages (bkrender_fixed.cpp).
    bool enterFixedPage(ldomElement* element, int x, int y, int parentTop, int depth, int& taken);
    bool positionedOnPage(const ldomElement* child) const;
    // A relatively positioned box on a fixed page moves by its insets after
    // it took its place in the flow.
    void shiftRelative(ldomElement* child) const;
    // `flowTop`: where the child would start in its parent's flow.
    void placePositioned(ldomElement* child, const ldomElement* parentBlock, int flowTop,
                         int parentTop, int depth);
    ldomDocument::FloatBand bandBeside(const bkdomElementFormatRec& record, int width) const;
    // The BkPageFlow a block of this style starts: horizontal when it
    // starts none.
    int flowStartedBy(const BkCssStyle& style) const;
    void endFlow();

    LineTarget ownTarget;
    LineTarget& target;
    int flowExtent = 0;  // rows of a vertical page: the width the walk began with
    std::vector<Frame> frames;
    int result = 0;
    bool finished = false;
    uint64_t laidOutText = 0;
    // The fixed page being laid out, null outside one (fixed pages do not
    // nest): its positioned boxes are placed on it.
    ldomElement* fixedPage = nullptr;
};

// The page height pictures and paragraphs of the block are set against:
// that of the fixed page holding it, else the document's.
int pageHeightFor(const ldomElement* block);
// The fixed page holding the element, null when none.
ldomElement* fixedPageOf(const ldomElement* block);

// Bytes of UTF-8 text below the element that the layout shows.
uint64_t shownTextBytes(ldomElement* element);

// Lays out the element at (x, y) of its parent's content box, whose top lies
// at `parentTop` in the column; returns the space taken, margins included.
int layoutBlock(LineTarget& target, ldomElement* element, int x, int y, int width, int parentTop,
                int depth);
// Collects the block's inline content; the first `firstLineChars` characters
// take the block's ::first-line style, when it has one.
void collectInlineContent(ldomElement* block, FormattedText& text, int width,
                          int64_t firstLineChars = INT64_MAX);

// ------------------------------------------------------------ boxes

// Pixels on each side of a block's content.
struct BoxInsets {
    int left, right, top, bottom;
};

// Border sides wider than this are drawn this wide: a damaged sheet cannot
// cover a page with one border.
const int kRenderMaxBorderWidth = 64;

// Padding (never negative) and the widths of the borders that are drawn, in
// pixels; percentages are of the containing block's `width`, em of `em`.
BoxInsets paddingInsets(const BkCssStyle& style, int width, int em);
BoxInsets borderInsets(const BkCssStyle& style, int width, int em);
// Both together: the space between the margin and the content.
BoxInsets insetsOf(const BkCssStyle& style, int width, int em);

// Draws the border sides around the padding box (buffer pixels): solid,
// dotted, dashed or double; the 3-D styles solid. The colour of a side is
// its own, else the element's text colour, else the buffer's.
void drawBorders(BkDrawBuf* buf, const BkCssStyle& style, const bkRect& paddingBox,
                 const BoxInsets& border);

// ------------------------------------------------------------ lists

// Item numbers are held to this (a damaged `start` or `value`).
const int kListMaxOrdinal = 1000000;

// The marker ("\u2022 ", "3. ", "iv. ") of the list item whose first line
// the final block starts: the block itself, or an ancestor that it opens.
// Empty when there is none or the item's list-style-type is none.
lString16 listMarkerOf(const ldomElement* block);

// ------------------------------------------------------------ tables

// Lays the rows of a table out as a grid `width` pixels wide whose top lies
// at `top` in the column, sets the format records of its rows and cells and
// feeds whole rows to the target. Returns the table's content height.
int layoutTable(LineTarget& target, ldomElement* table, int width, int top, int depth);

// Draws the rules of a laid-out table whose content box lies at (left, top)
// of the buffer; `windowTop` is the buffer row where the window begins.
void drawTableRules(BkDrawBuf* buf, ldomElement* table, int left, int top, int windowTop);

}  // namespace bkrender

#endif
