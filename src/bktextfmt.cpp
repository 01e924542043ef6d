// The text formatter: items, the line breaker and line metrics.
#include "bktextfmt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bkbidi.h"
#include "bkbreaks.h"
#include "bkimage.h"
#include "bklog.h"
#include "bkmediabox.h"
#include "bktextfmt_imp.h"
#include "ldombinary.h"

namespace {

// Grows a malloc-ed array to hold at least `needed` records, doubling from
// `firstStep`, so that long paragraphs do not copy their arrays over and over.
template <class T>
void growArray(T*& array, uint32_t& capacity, uint32_t needed, uint32_t firstStep) {
    if (needed <= capacity) return;
    uint32_t newCapacity = capacity ? capacity : firstStep;
    while (newCapacity < needed)
        newCapacity *= 2;
    void* grown = realloc(array, size_t(newCapacity) * sizeof(T));
    if (!grown) raiseFatalError(-1, "bktextfmt: out of memory");
    array = static_cast<T*>(grown);
    capacity = newCapacity;
}

// Measured widths and flags of the rest of the current item, shared by every
// formatter of the thread and only ever grown.
struct MeasureScratch {
    std::vector<uint16_t> widths;
    std::vector<uint8_t> flags;

    void reserve(size_t count) {
        if (widths.size() >= count) return;
        widths.resize(count);
        flags.resize(count);
    }
};

thread_local MeasureScratch scratch;
thread_local std::vector<PlannedBreak> plannedBreaks;
// The direction bits share the item flags with every other field.
static_assert(((FMT_DIR_RTL | FMT_DIR_AUTO | FMT_DIR_OVERRIDE | FMT_BIDI_SCOPE) &
               (FMT_ALIGN_MASK | FMT_OWNED_TEXT | FMT_SUBSCRIPT | FMT_SUPERSCRIPT |
                FMT_HYPHENS_MANUAL | FMT_HYPHENS_NONE | FMT_DECORATION_MASK | FMT_LAST_ALIGN_MASK |
                FMT_IMAGE | FMT_DROP_CAP | FMT_MEDIA | FMT_LINE_BREAK_MASK | FMT_WORD_BREAK_MASK |
                FMT_JUSTIFY_INTER_WORD | FMT_JUSTIFY_INTER_CHARACTER | FMT_EAST_ASIAN)) == 0,
              "item flag bits overlap");
thread_local ParagraphBidi paragraphBidi;
// A line's word levels, visual order and advances while it is reordered.
thread_local std::vector<uint8_t> reorderLevels;
thread_local std::vector<uint32_t> reorderOrder;
thread_local std::vector<int32_t> reorderAdvances;
thread_local FormatBreaking breakingInUse = FMT_BREAK_OPTIMAL;

const uint32_t kScratchSlack = 64;
// First-fit measures the characters a line can hold, counted at half a
// space each, and the rest of the word there when it is short enough to be
// hyphenated: measuring a giant word whole for each of its lines would take
// time quadratic in its length. Text of narrower characters is measured in
// more steps.
const int kMeasuredPastRoom = kHyphenatorMaxWord;

int alignmentOf(uint32_t flags) {
    return flags & FMT_ALIGN_MASK;
}

// A right-to-left line is aligned as its mirror image and mirrored back:
// the sides swap, and start is then the left one, as in left-to-right text.
// 0 (no alignment of its own) stays.
uint32_t resolveAlignment(uint32_t alignment, bool rtl) {
    if (rtl && alignment == FMT_ALIGN_LEFT) return FMT_ALIGN_RIGHT;
    if (rtl && alignment == FMT_ALIGN_RIGHT) return FMT_ALIGN_LEFT;
    if (alignment == FMT_ALIGN_START) return FMT_ALIGN_LEFT;
    if (alignment == FMT_ALIGN_END) return FMT_ALIGN_RIGHT;
    return alignment;
}

// The direction a word of the line is measured and drawn in.
BkShapingDirection shapingOf(const FormattedLine& line, uint8_t level) {
    if (!(line.paragraph & FMT_LINE_BIDI)) return BK_SHAPE_AUTO;
    return (level & 1) ? BK_SHAPE_RTL : BK_SHAPE_LTR;
}

int fontBaseline(BkFont* font) {
    return font ? font->getBaseline() : 0;
}
int fontHeight(BkFont* font) {
    return font ? font->getHeight() : 0;
}

int16_t yShiftOf(const SourceItem& item) {
    if (item.flags & FMT_SUBSCRIPT) return int16_t(fontHeight(item.font) / 2);
    if (item.flags & FMT_SUPERSCRIPT) return int16_t(-(fontHeight(item.font) / 2));
    if (item.raise != 0) return int16_t(-item.raise);
    return 0;
}

BkBreakRules breakRulesOf(uint32_t flags) {
    BkBreakRules rules;
    rules.lineBreak = uint8_t((flags & FMT_LINE_BREAK_MASK) >> FMT_LINE_BREAK_SHIFT);
    rules.wordBreak = uint8_t((flags & FMT_WORD_BREAK_MASK) >> FMT_WORD_BREAK_SHIFT);
    return rules;
}

bool holdsEastAsian(const lChar16* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (isEastAsianChar(text[i])) return true;
    return false;
}

BkImageSourceRef imageOf(ldomNode* node) {
    return node ? getObjectImage(node) : BkImageSourceRef();
}

// A clip's control draws its words in the element's own font.
BkFont* mediaFontOf(ldomNode* node) {
    return node && node->isElement() ? static_cast<ldomElement*>(node)->getFont().get() : nullptr;
}

}  // namespace

void setFormatBreaking(FormatBreaking breaking) {
    breakingInUse = breaking;
}

FormatBreaking getFormatBreaking() {
    return breakingInUse;
}

// ------------------------------------------------------------ items

size_t FormattedText::heldBytes() const {
    size_t bytes = sizeof(*this) + size_t(itemCapacity) * sizeof(SourceItem) +
                   size_t(ownedCapacity) * sizeof(lChar16) +
                   size_t(lineCapacity) * sizeof(FormattedLine*) +
                   decorations.capacity() * sizeof(FormattedDecoration);
    for (uint32_t i = 0; i < linesUsed; ++i)
        bytes += sizeof(FormattedLine) + size_t(lines[i]->wordCapacity) * sizeof(FormattedWord);
    return bytes;
}

FormattedText::~FormattedText() {
    freeLines();
    free(lines);
    free(items);
    free(ownedText);
}

SourceItem& FormattedText::appendItem() {
    growArray(items, itemCapacity, itemsUsed + 1, 4);
    SourceItem& item = items[itemsUsed++];
    memset(&item, 0, sizeof(item));
    return item;
}

void FormattedText::addText(ldomNode* node, const lChar16* text, uint32_t length, int32_t color,
                            int32_t background, BkFont* font, uint32_t flags, uint8_t interval,
                            int32_t indent, int16_t raise) {
    if (!text) return;
    if (length == 0)
        while (text[length])
            ++length;
    // An empty run would hold no word that could end its paragraph.
    if (length == 0) return;
    SourceItem& item = appendItem();
    item.node = node;
    item.font = font;
    item.length = length;
    item.indent = indent;
    item.interval = interval;
    item.raise = raise;
    item.color = color;
    item.background = background;
    item.flags = flags & ~(FMT_IMAGE | FMT_EAST_ASIAN);
    if (holdsEastAsian(text, length)) item.flags |= FMT_EAST_ASIAN;
    item.text = (flags & FMT_OWNED_TEXT) ? copyOwnedText(text, length) : text;
}

const lChar16* FormattedText::copyOwnedText(const lChar16* text, uint32_t length) {
    uint32_t capacityBefore = ownedCapacity;
    growArray(ownedText, ownedCapacity, ownedUsed + length, 64);
    if (ownedCapacity != capacityBefore) {
        // The buffer may have moved: the owned items hold its characters in
        // item order, so their places follow from their lengths alone. The
        // item being added is the last one and gets its place below.
        uint32_t offset = 0;
        for (uint32_t i = 0; i + 1 < itemsUsed; ++i)
            if (items[i].flags & FMT_OWNED_TEXT) {
                items[i].text = ownedText + offset;
                offset += items[i].length;
            }
    }
    lChar16* copy = ownedText + ownedUsed;
    memcpy(copy, text, size_t(length) * sizeof(lChar16));
    ownedUsed += length;
    return copy;
}

void FormattedText::setRunTypography(int letterSpacing, int wordSpacing, BkFont* capsFont) {
    if (itemsUsed == 0 || (items[itemsUsed - 1].flags & FMT_IMAGE)) return;
    SourceItem& item = items[itemsUsed - 1];
    item.letterSpacing = int16_t(std::clamp(letterSpacing, -kFormatMaxSpacing, kFormatMaxSpacing));
    item.wordSpacing = int16_t(std::clamp(wordSpacing, -kFormatMaxSpacing, kFormatMaxSpacing));
    item.capsFont = capsFont;
}

namespace {

// The picture's size after what the style sheet asked (FormattedImageBox).
void sizeImage(const FormattedImageBox& box, int32_t& width, int32_t& height) {
    int64_t w = width, h = height;
    if (box.width > 0 && box.height > 0) {
        w = box.width;
        h = box.height;
    } else if (box.width > 0) {
        h = h * box.width / std::max<int64_t>(w, 1);
        w = box.width;
    } else if (box.height > 0) {
        w = w * box.height / std::max<int64_t>(h, 1);
        h = box.height;
    }
    if (box.maxWidth > 0 && w > box.maxWidth) {
        h = h * box.maxWidth / w;
        w = box.maxWidth;
    }
    if (box.maxHeight > 0 && h > box.maxHeight) {
        w = w * box.maxHeight / h;
        h = box.maxHeight;
    }
    width = int32_t(std::clamp<int64_t>(w, 1, kFormatMaxWidth));
    height = int32_t(std::clamp<int64_t>(h, 1, kFormatMaxWidth));
}

}  // namespace

void FormattedText::addImage(ldomNode* node, uint32_t flags, uint8_t interval, int32_t indent,
                             const FormattedImageBox& box) {
    BkImageSourceRef image = imageOf(node);
    SourceItem& item = appendItem();
    item.node = node;
    item.indent = indent;
    item.interval = interval;
    item.color = -1;
    item.background = -1;
    item.flags = (flags & ~FMT_OWNED_TEXT) | FMT_IMAGE;
    item.raise = 0;
    bool known = !image.isNull() && image->getWidth() > 0 && image->getHeight() > 0;
    item.imageWidth = known ? image->getWidth() : kFormatDummyImageSize;
    item.imageHeight = known ? image->getHeight() : kFormatDummyImageSize;
    sizeImage(box, item.imageWidth, item.imageHeight);
    if (flags & FMT_IMAGE_TURNED) std::swap(item.imageWidth, item.imageHeight);
}

// A picture `width` along a vertical line and `height` across it: drawn
// upright into a buffer of its own, turned a quarter counter-clockwise into
// the line's frame, which the page turns back.
static void drawTurnedImage(BkDrawBuf* buf, const BkImageSourceRef& image, int x, int y, int width,
                            int height) {
    if (width <= 0 || height <= 0) return;
    std::unique_ptr<BkDrawBuf> upright;
    if (buf->getBitsPerPixel() == 32)
        upright.reset(new BkColorDrawBuf(height, width));
    else
        upright.reset(new BkGrayDrawBuf(height, width, buf->getBitsPerPixel()));
    upright->clear(buf->getBackgroundColor());
    upright->drawImage(image, 0, 0, height, width);
    upright->rotate(3);
    upright->drawTo(buf, x, y);
}

// ------------------------------------------------------------ lines

void FormattedText::freeLines() {
    for (uint32_t i = 0; i < linesUsed; ++i) {
        free(lines[i]->words);
        free(lines[i]);
    }
    linesUsed = 0;
}

FormattedLine* FormattedText::appendLine() {
    growArray(lines, lineCapacity, linesUsed + 1, 8);
    FormattedLine* line = static_cast<FormattedLine*>(calloc(1, sizeof(FormattedLine)));
    if (!line) raiseFatalError(-1, "bktextfmt: out of memory");
    lines[linesUsed++] = line;
    return line;
}

// Breaks the items into lines. Walks the items with a current item and a
// character position inside it; the open line and the width used on it carry
// over from item to item. Closing a line may move the position back to the
// start of a word glued to the words before it.
class FormattedText::LineBreaker {
public:
    explicit LineBreaker(FormattedText& text)
        : text(text), fullWidth(text.formatWidth), width(fullWidth) {}

    void run() {
        if (text.itemsUsed == 0) return;
        SourceItem* items = text.items;
        for (uint32_t i = 0; i < text.itemsUsed && !holdsEastAsianRuns; ++i)
            holdsEastAsianRuns = (items[i].flags & FMT_EAST_ASIAN) != 0;
        if (alignmentOf(items[0].flags) == 0) items[0].flags |= FMT_ALIGN_START;
        itemIndex = text.firstPlaced;
        while (itemIndex < text.itemsUsed) {
            const SourceItem& item = items[itemIndex];
            if (alignmentOf(item.flags) && pos == 0) {
                paragraphItem = itemIndex;
                bidi.analyse(items, itemIndex, paragraphEnd());
                planJustified(item);
            }
            bool movedBack = (item.flags & FMT_IMAGE) ? placeImage(item)
                             : planned                ? placePlanned(item)
                                                      : placeText(item);
            if (!movedBack) {
                ++itemIndex;
                pos = 0;
            }
        }
        if (line) closeLine(*line, false, true);
    }

private:
    // A justified paragraph gets its line ends chosen ahead by optimal fit;
    // any other, or one the search gives up on, is broken first-fit.
    void planJustified(const SourceItem& item) {
        planned = false;
        if (alignmentOf(item.flags) != FMT_ALIGN_JUSTIFY || breakingInUse != FMT_BREAK_OPTIMAL ||
            text.band.height > 0)
            return;
        planned =
            planParagraph(text.items, itemIndex, paragraphEnd(), width, item.indent, bidi, plan);
        nextBreak = 0;
    }

    // The item after the paragraph that starts at itemIndex.
    uint32_t paragraphEnd() const {
        uint32_t end = itemIndex + 1;
        while (end < text.itemsUsed && alignmentOf(text.items[end].flags) == 0)
            ++end;
        return end;
    }

    // Places the item's characters up to each planned line end in turn.
    bool placePlanned(const SourceItem& item) {
        uint32_t length = item.length;
        scratch.reserve(length - pos + kScratchSlack);
        while (pos < length) {
            bool paragraphStart = alignmentOf(item.flags) && pos == 0;
            if (!line || paragraphStart || lineEnded) {
                beginLine(paragraphStart ? item.indent : 0, paragraphStart);
                lineEnded = false;
            }
            bool endsHere = nextBreak < plan.size() && plan[nextBreak].item == itemIndex;
            int breakAt = int((endsHere ? plan[nextBreak].pos + 1 : length) - pos) - 1;
            measurePlanned(item, breakAt + 1);
            if (endsHere && plan[nextBreak].hyphen) {
                scratch.flags[breakAt] |= BK_MEASURE_HYPHEN_POINT;
                scratch.widths[breakAt] = uint16_t(
                    std::min(0xFFFF, scratch.widths[breakAt] + item.font->getCharWidth('-')));
            }
            addWords(item, breakAt);
            used += scratch.widths[breakAt];
            pos += uint32_t(breakAt) + 1;
            if (endsHere) {
                ++nextBreak;
                lineEnded = true;
            }
        }
        return false;
    }

    // True when a new line was begun and its predecessor gave words back:
    // the walk resumes at itemIndex/pos.
    bool placeText(const SourceItem& item) {
        uint32_t length = item.length;
        scratch.reserve(length - pos + kScratchSlack);
        while (pos < length) {
            bool paragraphStart = alignmentOf(item.flags) && pos == 0;
            bool newLine = !line || paragraphStart;
            for (;;) {
                if (newLine && beginLine(paragraphStart ? item.indent : 0, paragraphStart))
                    return true;
                int available = width - used - line->x;
                int remaining = measurableCount(item, available);
                int fits = measure(item, remaining, available);
                int breakAt = findBreak(remaining, fits, available, *line);
                if (breakAt >= 0) {
                    addWords(item, breakAt);
                    used += scratch.widths[breakAt];
                    pos += uint32_t(breakAt) + 1;
                    break;
                }
                newLine = true;  // the text moves on to a new line
            }
        }
        return false;
    }

    bool placeImage(const SourceItem& item) {
        int factor = imageScale(item);
        int shownWidth = item.imageWidth / factor;
        int shownHeight = item.imageHeight / factor;
        bool paragraphStart = alignmentOf(item.flags) != 0;
        if (!line || paragraphStart || width - used - line->x < shownWidth) {
            if (beginLine(paragraphStart ? item.indent : 0, paragraphStart)) return true;
        }
        FormattedWord& word = appendWord(*line);
        word.item = itemIndex;
        word.start = uint32_t(shownHeight);
        word.length = 0;
        word.width = shownWidth;
        word.x = shownWidth;
        word.yShift = 0;
        word.flags = FMT_WORD_IMAGE | FMT_WORD_BREAK_AFTER;
        word.level = bidi.levelAt(itemIndex, 0);
        used += shownWidth;
        return false;
    }

    // A picture is shown reduced by the smallest integer factor of the
    // rule below that fits it into the line width and the page height.
    int imageScale(const SourceItem& item) const {
        // A picture exactly as wide as the line (or as tall as the page) fits.
        int across = width > 0 ? std::max(1, (item.imageWidth + width - 1) / width) : 1;
        int down = text.pageHeight > 0
                       ? std::max(1, (item.imageHeight + text.pageHeight - 1) / text.pageHeight)
                       : 1;
        return std::max(across, down);
    }

    int measurableCount(const SourceItem& item, int available) const {
        int left = int(item.length - pos);
        int narrowest = item.font ? std::max(item.font->getCharWidth(' ') / 2, 1) : 1;
        // East Asian text is counted at half an em a character (the
        // half-width forms): fewer than fit only makes the line take
        // another step, and a space's half would measure several lines.
        if ((item.flags & FMT_EAST_ASIAN) && item.font)
            narrowest = std::max(narrowest, item.font->getHeight() / 2);
        int count = std::max(available, 0) / narrowest + 1;
        if (count >= left) return left;
        const lChar16* text = item.text + pos;
        for (int end = count; end < left && end <= count + kMeasuredPastRoom; ++end)
            if (text[end] == ' ') return end + 1;
        return count + kMeasuredPastRoom < left ? count : left;
    }

    // The line's characters as the paragraph's plan measured them, or
    // measured anew where it cannot tell.
    void measurePlanned(const SourceItem& item, int count) {
        if (!plannedLineWidths(itemIndex, pos, uint32_t(count), bidi, scratch.widths.data(),
                               scratch.flags.data())) {
            measure(item, count, kFormatMaxWidth);
            return;
        }
        if (item.flags & (FMT_HYPHENS_MANUAL | FMT_HYPHENS_NONE)) dropHyphenPoints(item, count);
    }

    int measure(const SourceItem& item, int remaining, int available) {
        // A font without a face fills nothing: the first character then
        // counts as one of no width, placed alone.
        scratch.widths[0] = 0;
        scratch.flags[0] = 0;
        if (!item.font) return 0;
        int fits = isStyledRun(item)
                       ? measureStyledRun(item, item.text + pos, remaining, scratch.widths.data(),
                                          scratch.flags.data(), std::max(available, 0))
                       : measureByLevels(item.font, item.text + pos, remaining,
                                         bidi.levelsFrom(itemIndex, pos), scratch.widths.data(),
                                         scratch.flags.data(), std::max(available, 0));
        if (item.flags & (FMT_HYPHENS_MANUAL | FMT_HYPHENS_NONE)) dropHyphenPoints(item, remaining);
        markPairBreaks(item, remaining);
        return fits;
    }

    // Lines may also end between characters no space parts: East Asian
    // text, and any text whose rules break inside words (then without a
    // hyphen). The last character measured pairs with the one after it,
    // which may open the next run of the paragraph.
    void markPairBreaks(const SourceItem& item, int remaining) {
        if (remaining <= 0) return;
        BkBreakRules rules = breakRulesOf(item.flags);
        bool everyPair = breaksInsideWords(rules);
        uint8_t* flags = scratch.flags.data();
        const lChar16* chars = item.text + pos;
        int last = remaining - 1;
        if ((item.flags & FMT_EAST_ASIAN) || everyPair) {
            for (int k = 0; k < last; ++k)
                markPair(chars[k], chars[k + 1], rules, everyPair, flags[k]);
        }
        uint32_t after = pos + uint32_t(remaining);
        if (after < item.length) {
            if ((item.flags & FMT_EAST_ASIAN) || everyPair)
                markPair(chars[last], item.text[after], rules, everyPair, flags[last]);
            return;
        }
        uint32_t next = itemIndex + 1;
        if (next < text.itemsUsed && alignmentOf(text.items[next].flags) == 0 &&
            !(text.items[next].flags & FMT_IMAGE))
            markPair(chars[last], text.items[next].text[0], rules, everyPair, flags[last]);
    }

    static void markPair(lChar16 before, lChar16 after, const BkBreakRules& rules, bool everyPair,
                         uint8_t& flag) {
        if (before == ' ' || after == ' ' || before == BK_SOFT_HYPHEN) return;
        // East Asian text is not hyphenated, nor words broken anywhere.
        if (everyPair || isEastAsianChar(before) || isEastAsianChar(after))
            flag &= uint8_t(~BK_MEASURE_HYPHEN_POINT);
        if (mayBreakBetween(before, after, rules)) flag |= BK_MEASURE_BREAK_AFTER;
    }

    // hyphens: manual keeps the soft hyphens only, none not even those.
    void dropHyphenPoints(const SourceItem& item, int remaining) {
        uint8_t* flags = scratch.flags.data();
        for (int k = 0; k < remaining; ++k) {
            flags[k] &= ~BK_MEASURE_HYPHEN_POINT;
            if ((item.flags & FMT_HYPHENS_NONE) && item.text[pos + k] == BK_SOFT_HYPHEN)
                flags[k] &= ~BK_MEASURE_BREAK_AFTER;
        }
    }

    // The last character of the text that goes on this line, relative to
    // pos; -1 when the text has to move on to a new line.
    int findBreak(int remaining, int fits, int available, const FormattedLine& current) const {
        const uint16_t* widths = scratch.widths.data();
        const uint8_t* flags = scratch.flags.data();
        int limit = std::min(remaining, fits);
        int lastBreak = -1;
        int lastHyphenMinus = -1;
        int k = 0;
        for (; k < limit && widths[k] <= available; ++k) {
            if (flags[k] & (BK_MEASURE_BREAK_AFTER | BK_MEASURE_HYPHEN_POINT)) lastBreak = k;
            if (flags[k] & BK_MEASURE_HYPHEN_MINUS) lastHyphenMinus = k;
        }
        if (k == remaining) return remaining - 1;  // the rest of the item fits
        // A space right after the last fitting character hangs past the edge:
        // the word before it still ends this line. Entry k is always filled.
        if (flags[k] & BK_MEASURE_SPACE) return k;
        if (lastBreak >= 0) return lastBreak;
        bool fresh = current.wordCount == 0;
        if (fresh || available >= width / 4 || current.wordCount < 3) {
            if (lastHyphenMinus >= 0) return lastHyphenMinus;
        }
        if (fresh) return k > 0 ? k - 1 : 0;  // a word longer than the line is cut
        return -1;
    }

    // Turns characters pos..pos+breakAt into words: one ends at every space
    // and at the break; in runs that break between characters, also at each
    // such break, so that closing a line can give back what follows one.
    void addWords(const SourceItem& item, int breakAt) {
        const uint16_t* widths = scratch.widths.data();
        const uint8_t* flags = scratch.flags.data();
        bool endsAtBreaks =
            (item.flags & FMT_EAST_ASIAN) || breaksInsideWords(breakRulesOf(item.flags));
        const uint8_t wordEnd = endsAtBreaks ? uint8_t(BK_MEASURE_SPACE | BK_MEASURE_BREAK_AFTER)
                                             : uint8_t(BK_MEASURE_SPACE);
        bool endsParagraph =
            itemIndex + 1 == text.itemsUsed || alignmentOf(text.items[itemIndex + 1].flags) != 0;
        bool breakIsItemEnd = pos + uint32_t(breakAt) + 1 == item.length;
        int16_t yShift = yShiftOf(item);
        int previousEnd = -1;
        bool leveled = bidi.leveled();
        for (int k = 0; k <= breakAt; ++k) {
            if (k != breakAt && (!(flags[k] & wordEnd) || item.text[pos + k] == BK_SOFT_HYPHEN) &&
                !(leveled && endsLeveledWord(flags, k)))
                continue;
            int before = previousEnd >= 0 ? widths[previousEnd] : 0;
            int lastInk = k;
            while (lastInk > previousEnd && (flags[lastInk] & BK_MEASURE_SPACE))
                --lastInk;
            FormattedWord& word = appendWord(*line);
            word.item = itemIndex;
            word.start = pos + uint32_t(previousEnd + 1);
            word.length = uint32_t(k - previousEnd);
            word.width = widths[k] - before;
            word.x = lastInk > previousEnd ? widths[lastInk] - before : 0;
            word.yShift = yShift;
            word.flags = wordFlags(flags[k], k == breakAt && breakIsItemEnd && endsParagraph);
            word.level = bidi.levelAt(itemIndex, word.start);
            previousEnd = k;
        }
    }

    // In a bidirectional paragraph a word also ends where the level changes
    // and before its spaces, which take levels of their own (a space
    // between two right-to-left words stands left of the first).
    bool endsLeveledWord(const uint8_t* flags, int k) const {
        if (flags[k + 1] & BK_MEASURE_SPACE) return true;
        return bidi.levelAt(itemIndex, pos + uint32_t(k)) !=
               bidi.levelAt(itemIndex, pos + uint32_t(k) + 1);
    }

    static uint8_t wordFlags(uint8_t measured, bool endsParagraph) {
        uint8_t flags = 0;
        if (measured & BK_MEASURE_SPACE) flags |= FMT_WORD_SPACE;
        // A line that ends after a hyphen-minus keeps it there: closing the
        // line must not pull the first half back down.
        if (measured & (BK_MEASURE_BREAK_AFTER | BK_MEASURE_HYPHEN_MINUS))
            flags |= FMT_WORD_BREAK_AFTER;
        if (measured & BK_MEASURE_HYPHEN_POINT) flags |= FMT_WORD_HYPHEN_POINT;
        if (endsParagraph) flags |= FMT_WORD_BREAK_AFTER;
        return flags;
    }

    FormattedWord& appendWord(FormattedLine& target) {
        growArray(target.words, target.wordCapacity, target.wordCount + 1, 8);
        return target.words[target.wordCount++];
    }

    // Closes the open line and opens the next. True when the closed line gave
    // words back and the walk must resume at itemIndex/pos.
    bool beginLine(int indent, bool paragraphStart) {
        bool movedBack = false;
        // A paragraph boundary is always a break: no words move back there,
        // nor at a line end chosen ahead.
        if (line) movedBack = closeLine(*line, !paragraphStart && !planned, paragraphStart);
        if (movedBack) findParagraphItem();
        uint32_t wordsBefore = line ? line->wordCount : 0;
        line = text.appendLine();
        // A line mostly holds about as many words as the one before it: its
        // array is made that large at once rather than grown as words come.
        if (wordsBefore > 0) growArray(line->words, line->wordCapacity, wordsBefore, 8);
        const SourceItem& paragraph = text.items[paragraphItem];
        // A line beside the float is narrower; `width` stays the open line's
        // until the next one begins.
        const FormatBand& band = text.band;
        bool beside = nextTop < band.height;
        width = beside ? std::max(fullWidth - band.right, 0) : fullWidth;
        lineLeft = beside ? band.left : 0;
        line->x = (movedBack ? 0 : indent) + lineLeft;
        bool rtl = bidi.rightToLeft();
        uint32_t lastAlignment = (paragraph.flags & FMT_LAST_ALIGN_MASK) >> FMT_LAST_ALIGN_SHIFT;
        line->paragraph = resolveAlignment(uint32_t(alignmentOf(paragraph.flags)), rtl) |
                          uint32_t(paragraph.interval) << 8 |
                          resolveAlignment(lastAlignment, rtl) << 16 | (rtl ? FMT_LINE_RTL : 0) |
                          (bidi.leveled() ? FMT_LINE_BIDI : 0);
        used = 0;
        return movedBack;
    }

    // run() keeps paragraphItem at the last paragraph start it reached, and
    // words never move back over a paragraph start: from a position at or
    // after it nothing needs to be searched. (The walk back alone would cost
    // a pass over the whole paragraph for every line of a long one.)
    void findParagraphItem() {
        if (paragraphItem <= itemIndex) return;
        uint32_t k = itemIndex;
        while (k > 0 && alignmentOf(text.items[k].flags) == 0)
            --k;
        paragraphItem = k;
    }

    // Ends a line: gives back the words glued after its last break (when
    // asked), places the words, computes the line's metrics and aligns it.
    // True when words were given back.
    bool closeLine(FormattedLine& closing, bool moveBack, bool paragraphEnds) {
        if (closing.wordCount == 0) return false;
        bool movedBack = moveBack && giveBackGluedWords(closing);
        placeWords(closing);
        measureLine(closing);
        nextTop += closing.height;
        int alignment = closing.paragraph & 0xFF;
        int lastAlignment = (closing.paragraph >> 16) & 0xFF;
        if (paragraphEnds && lastAlignment != 0)
            alignment = lastAlignment;
        else if (paragraphEnds && alignment == FMT_ALIGN_JUSTIFY)
            alignment = FMT_ALIGN_LEFT;
        alignLine(closing, alignment);
        if (closing.paragraph & FMT_LINE_BIDI) reorderLine(closing);
        // Aligned as its mirror image: mirrored back inside the room the
        // line had, the indent comes to the right.
        if (closing.paragraph & FMT_LINE_RTL)
            closing.x = lineLeft + width - (closing.x + closing.width);
        return movedBack;
    }

    // Places the words in visual order (levels by rule L2), each keeping
    // the advance to its logical successor that placing and alignment gave
    // it, so justified gaps travel with their spaces. Spaces that end the
    // line take the paragraph's level (rule L1) and, last of all, hang.
    void reorderLine(FormattedLine& closing) const {
        uint32_t count = closing.wordCount;
        uint8_t base = (closing.paragraph & FMT_LINE_RTL) ? 1 : 0;
        for (uint32_t k = count; k > 0 && isSpaceWord(closing.words[k - 1]); --k)
            closing.words[k - 1].level = base;
        reorderLevels.resize(count);
        reorderOrder.resize(count);
        reorderAdvances.resize(count);
        bool mixed = false;
        for (uint32_t k = 0; k < count; ++k) {
            const FormattedWord& word = closing.words[k];
            reorderLevels[k] = word.level;
            mixed = mixed || word.level != 0;
            reorderAdvances[k] =
                k + 1 < count ? closing.words[k + 1].x - word.x : closing.width - word.x;
        }
        if (!mixed) return;
        bidiVisualOrder(reorderLevels.data(), count, reorderOrder.data());
        int x = 0;
        for (uint32_t v = 0; v < count; ++v) {
            FormattedWord& word = closing.words[reorderOrder[v]];
            word.x = x;
            x += reorderAdvances[reorderOrder[v]];
        }
    }

    bool isSpaceWord(const FormattedWord& word) const {
        if (word.flags & FMT_WORD_IMAGE) return false;
        const lChar16* chars = text.items[word.item].text + word.start;
        for (uint32_t c = 0; c < word.length; ++c)
            if (chars[c] != ' ') return false;
        return true;
    }

    bool giveBackGluedWords(FormattedLine& closing) {
        int last = int(closing.wordCount) - 1;
        int k = last;
        const uint8_t breakable = FMT_WORD_BREAK_AFTER | FMT_WORD_HYPHEN_POINT;
        while (k >= 0 && !(closing.words[k].flags & breakable))
            --k;
        if (k == last) return false;
        uint32_t keep = k >= 0 ? uint32_t(k) + 1 : 1;  // no break at all: the first word stays
        if (keep >= closing.wordCount) return false;
        itemIndex = closing.words[keep].item;
        pos = closing.words[keep].start;
        closing.wordCount = keep;
        return true;
    }

    static void placeWords(FormattedLine& closing) {
        int x = 0;
        uint32_t last = closing.wordCount - 1;
        for (uint32_t k = 0; k < last; ++k) {
            FormattedWord& word = closing.words[k];
            word.x = x;
            x += word.width;
        }
        FormattedWord& lastWord = closing.words[last];
        int inkWidth = lastWord.x;
        lastWord.x = x;
        closing.width = x + inkWidth;
    }

    // The baseline is the largest ascent above it, a raised run counting
    // where it is drawn; the height adds the largest depth below it. A
    // lowered run's shift is not added to its depth: a line holding a
    // subscript keeps the spacing of its neighbours. Emphasis marks and an
    // underline below the descenders make room for themselves where the
    // line's interval leaves none.
    void measureLine(FormattedLine& closing) const {
        int interval = int((closing.paragraph >> 8) & 0xFF);
        int above = 0;
        int below = 0;
        for (uint32_t k = 0; k < closing.wordCount; ++k) {
            const FormattedWord& word = closing.words[k];
            // The words of one run stand alike: the run's first word of the
            // line measures for them all.
            if (k > 0 && word.item == closing.words[k - 1].item) continue;
            const SourceItem& item = text.items[word.item];
            int ascent;
            int total;
            if (word.flags & FMT_WORD_IMAGE) {
                ascent = total = int(word.start);
            } else if ((item.flags & (FMT_SUBSCRIPT | FMT_SUPERSCRIPT)) || item.raise != 0) {
                ascent = fontBaseline(item.font);
                total = fontHeight(item.font);
            } else {
                ascent = (fontBaseline(item.font) * interval) >> 4;
                total = (fontHeight(item.font) * interval) >> 4;
            }
            above = std::max(above, ascent - word.yShift);
            below = std::max(below, total - ascent);
            if (const FormattedDecoration* decoration = text.decorationOf(item)) {
                DecorationRoom room = decorationRoomOf(item, *decoration);
                above = std::max(above, room.above - word.yShift);
                below = std::max(below, room.below + word.yShift);
            }
        }
        closing.baseline = above;
        closing.height = above + below;
    }

    void alignLine(FormattedLine& closing, int alignment) const {
        int freeSpace = width - closing.width - closing.x;
        if (alignment == FMT_ALIGN_JUSTIFY && freeSpace > 0 &&
            justifiesBetweenCharacters(closing)) {
            spreadBetweenCharacters(closing, freeSpace);
            return;
        }
        // Only a justified line chosen by optimal fit is ever wider than the
        // width: its spaces shrink.
        if (alignment == FMT_ALIGN_JUSTIFY && freeSpace != 0) {
            if (planned) freeSpace = spaceLetters(closing, freeSpace);
            justifyLine(closing, freeSpace);
            return;
        }
        if (freeSpace <= 0 || alignment == FMT_ALIGN_LEFT) return;
        if (alignment == FMT_ALIGN_CENTER) {
            closing.x += freeSpace / 2;
        } else if (alignment == FMT_ALIGN_RIGHT) {
            closing.x += freeSpace;
        } else {
            justifyLine(closing, freeSpace);
        }
    }

    // The last resort of a loose line: when its spaces would grow past twice
    // their natural width, its letters move apart too, by at most
    // kFormatMaxLetterSpacingPercent of their mean advance. The words grow by
    // what that adds; returns the free space left to the spaces.
    int spaceLetters(FormattedLine& closing, int freeSpace) const {
        if (freeSpace <= 0) return freeSpace;  // the spaces shrink or stay
        uint32_t last = closing.wordCount - 1;
        SpaceWidth spaceWidth;
        int natural = 0;
        for (uint32_t k = 0; k < last; ++k)
            if (closing.words[k].flags & FMT_WORD_SPACE)
                natural += naturalSpaceOf(closing.words[k], spaceWidth);
        if (natural <= 0 || freeSpace <= natural) return freeSpace;
        int64_t letters = 0;  // characters of the words
        int64_t gaps = 0;     // between neighbouring characters of a word
        int64_t ink = 0;      // the words' widths without their spaces
        for (uint32_t k = 0; k <= last; ++k) {
            const FormattedWord& word = closing.words[k];
            if (word.flags & FMT_WORD_IMAGE) continue;
            // Runs with spacing or small capitals of their own are drawn by it.
            if (isStyledRun(text.items[word.item])) return freeSpace;
            int spaces = trailingSpaces(word);
            letters += int64_t(word.length) - spaces;
            gaps += std::max<int64_t>(int64_t(word.length) - spaces - 1, 0);
            ink +=
                k < last ? word.width - naturalSpaceOf(word, spaceWidth) : closing.width - word.x;
        }
        if (gaps == 0 || letters == 0 || ink <= 0) return freeSpace;
        int64_t wanted = int64_t(freeSpace - natural) * 64 / gaps;
        int64_t allowed = ink * 64 * kFormatMaxLetterSpacingPercent / (100 * letters);
        int32_t spacing = int32_t(std::min(wanted, allowed));
        if (spacing <= 0) return freeSpace;
        int added = 0;
        for (uint32_t k = 0; k <= last; ++k) {
            FormattedWord& word = closing.words[k];
            word.x += added;
            if (word.flags & FMT_WORD_IMAGE) continue;
            int extent = letterSpacingExtent(text.items[word.item].text + word.start,
                                             int(word.length), spacing);
            word.width += extent;
            added += extent;
        }
        closing.letterSpacing = spacing;
        closing.width += added;
        return freeSpace - added;
    }

    // text-justify as the paragraph's first run says: inter-character, or
    // auto on a line that holds East Asian characters (which have few
    // spaces, if any, to stretch).
    bool justifiesBetweenCharacters(const FormattedLine& closing) const {
        uint32_t first = text.items[closing.words[0].item].flags;
        if (first & FMT_JUSTIFY_INTER_CHARACTER) return true;
        if ((first & FMT_JUSTIFY_INTER_WORD) || !holdsEastAsianRuns) return false;
        for (uint32_t k = 0; k < closing.wordCount; ++k) {
            const FormattedWord& word = closing.words[k];
            if (word.flags & FMT_WORD_IMAGE) continue;
            const SourceItem& item = text.items[word.item];
            // A Latin line of a paragraph with a few East Asian characters
            // elsewhere stretches at its spaces.
            if ((item.flags & FMT_EAST_ASIAN) &&
                holdsEastAsian(item.text + word.start, word.length))
                return true;
        }
        return false;
    }

    // Spreads the free space evenly over every gap between two characters
    // of the line: those inside a word as the line's letter spacing (whose
    // drawn extent rounds per word), what that leaves over the gaps between
    // words (at a space or a run's end), so that the line ends exactly at
    // the formatting width and never past it. Runs with spacing or small
    // capitals of their own keep it and only move.
    void spreadBetweenCharacters(FormattedLine& closing, int freeSpace) const {
        uint32_t last = closing.wordCount - 1;
        int64_t gaps = last;  // between words
        for (uint32_t k = 0; k <= last; ++k)
            if (isSpacedByLine(closing.words[k]))
                gaps += std::max<int64_t>(innerGaps(closing.words[k]), 0);
        if (gaps == 0) return;
        int32_t spacing = int32_t(int64_t(freeSpace) * 64 / gaps);  // 26.6 pixels a gap
        int extents = lineSpacingExtent(closing, spacing);
        while (spacing > 0 && extents > freeSpace) {
            spacing -= std::max(spacing / 16, 1);
            extents = lineSpacingExtent(closing, spacing);
        }
        int between = freeSpace - extents;  // pixels for the gaps between words
        int added = 0;
        for (uint32_t k = 0; k <= last; ++k) {
            FormattedWord& word = closing.words[k];
            int shift = last > 0 ? int(int64_t(between) * k / last) : 0;
            word.x += added + shift;
            if (!isSpacedByLine(word)) continue;
            int extent = letterSpacingExtent(text.items[word.item].text + word.start,
                                             int(word.length), spacing);
            word.width += extent;
            added += extent;
        }
        closing.letterSpacing = spacing;
        closing.width = width - closing.x;
    }

    bool isSpacedByLine(const FormattedWord& word) const {
        return !(word.flags & FMT_WORD_IMAGE) && !isStyledRun(text.items[word.item]);
    }

    int innerGaps(const FormattedWord& word) const {
        return int(word.length) - trailingSpaces(word) - 1;
    }

    int lineSpacingExtent(const FormattedLine& closing, int32_t spacing) const {
        int extent = 0;
        for (uint32_t k = 0; k < closing.wordCount; ++k) {
            const FormattedWord& word = closing.words[k];
            if (isSpacedByLine(word))
                extent += letterSpacingExtent(text.items[word.item].text + word.start,
                                              int(word.length), spacing);
        }
        return extent;
    }

    int trailingSpaces(const FormattedWord& word) const {
        const lChar16* chars = text.items[word.item].text + word.start;
        int count = 0;
        for (uint32_t k = word.length; k > 0 && chars[k - 1] == ' '; --k)
            ++count;
        return count;
    }

    // The width of a space of the font asked last: the words of a line
    // mostly share one.
    struct SpaceWidth {
        BkFont* font = nullptr;
        int width = 0;
        int of(BkFont* asked) {
            if (asked != font) {
                font = asked;
                width = asked->getCharWidth(' ');
            }
            return width;
        }
    };

    int naturalSpaceOf(const FormattedWord& word, SpaceWidth& spaceWidth) const {
        if (word.flags & FMT_WORD_IMAGE) return 0;
        BkFont* font = text.items[word.item].font;
        return font ? spaceWidth.of(font) * trailingSpaces(word) : 0;
    }

    // Spreads the free space over the spaces between the words; the words
    // then reach the formatting width.
    void justifyLine(FormattedLine& closing, int freeSpace) const {
        uint32_t last = closing.wordCount - 1;
        int gaps = 0;
        for (uint32_t k = 0; k < last; ++k)
            if (closing.words[k].flags & FMT_WORD_SPACE) ++gaps;
        if (gaps == 0) return;
        // Truncation towards zero: share and extra carry the sign of the
        // free space, negative when the spaces shrink.
        int share = freeSpace / gaps;
        int extra = freeSpace % gaps;
        int step = extra > 0 ? 1 : -1;
        int shift = 0;
        for (uint32_t k = 0; k < last; ++k) {
            if (closing.words[k].flags & FMT_WORD_SPACE) {
                shift += share;
                if (extra != 0) {
                    shift += step;
                    extra -= step;
                }
            }
            closing.words[k + 1].x += shift;
        }
        closing.width = width - closing.x;
    }

    FormattedText& text;
    const int fullWidth;
    int width;        // of the open line
    int nextTop = 0;  // top of the next line: the heights of the lines closed
    uint32_t itemIndex = 0;
    uint32_t pos = 0;
    FormattedLine* line = nullptr;
    int used = 0;
    uint32_t paragraphItem = 0;
    // The planned line ends of the current paragraph, when it has them.
    bool planned = false;
    bool lineEnded = false;  // the open line reached its planned end
    size_t nextBreak = 0;
    std::vector<PlannedBreak>& plan = plannedBreaks;
    ParagraphBidi& bidi = paragraphBidi;
    int lineLeft = 0;  // left edge of the open line's room (a float's band before it)
    bool holdsEastAsianRuns = false;  // some item is FMT_EAST_ASIAN
};

int FormattedText::format(int width, int newPageHeight, const FormatBand& newBand) {
    freeLines();
    formatWidth = std::clamp(width, 0, kFormatMaxWidth);
    band = newBand;
    band.left = std::clamp(band.left, 0, formatWidth);
    band.right = std::clamp(band.right, 0, formatWidth - band.left);
    pageHeight = std::max(newPageHeight, 0);
    setDropCap();
    LineBreaker(*this).run();
    int32_t y = 0;
    for (uint32_t i = 0; i < linesUsed; ++i) {
        lines[i]->y = y;
        y += lines[i]->height;
    }
    totalHeight = firstPlaced ? std::max(y, fontHeight(items[0].font)) : y;
    return totalHeight;
}

// A drop cap beside a float, wider than half the text or without text after
// it stays in its line.
void FormattedText::setDropCap() {
    firstPlaced = 0;
    if (itemsUsed < 2 || !(items[0].flags & FMT_DROP_CAP) || !items[0].font || band.height > 0)
        return;
    int height = fontHeight(items[0].font);
    int width = itemTextWidth(items[0], 0, int(items[0].length)) + height / kFormatDropCapGap;
    if (width * 2 > formatWidth) return;
    firstPlaced = 1;
    band = FormatBand{height, width, 0};
    SourceItem& next = items[1];
    if (alignmentOf(next.flags) == 0) {
        uint32_t start = FMT_ALIGN_MASK | FMT_LAST_ALIGN_MASK;
        next.flags = (next.flags & ~start) | (items[0].flags & start);
        next.indent = 0;
    }
}

int FormattedText::lineInkRight(uint32_t index) const {
    const FormattedLine& current = *lines[index];
    int right = -1;
    for (uint32_t k = 0; k < current.wordCount; ++k) {
        const FormattedWord& word = current.words[k];
        int ink = word.width;
        if (!(word.flags & FMT_WORD_IMAGE)) {
            const SourceItem& item = items[word.item];
            int spaces = 0;
            while (spaces < int(word.length) &&
                   item.text[word.start + word.length - 1 - spaces] == ' ')
                ++spaces;
            ink -= item.font ? spaces * item.font->getCharWidth(' ') : 0;
        }
        if (ink > 0) right = std::max(right, word.x + ink);
    }
    return current.x + std::max(right, 0);
}

int FormattedText::lineInkLeft(uint32_t index) const {
    const FormattedLine& current = *lines[index];
    int left = current.wordCount > 0 ? current.words[0].x : 0;
    for (uint32_t k = 1; k < current.wordCount; ++k)
        left = std::min(left, int(current.words[k].x));
    return current.x + left;
}

// ------------------------------------------------------------ drawing

void FormattedText::draw(BkDrawBuf* buf, int x, int y,
                         const std::vector<FormattedMark>* marks) const {
    bkRect clip;
    buf->getClipRect(&clip);
    if (firstPlaced && y < clip.bottom && y + totalHeight >= clip.top)
        drawItemText(buf, items[0], x, y + items[0].font->getBaseline(), 0, int(items[0].length),
                     false, 0);
    for (uint32_t i = 0; i < linesUsed; ++i) {
        const FormattedLine& current = *lines[i];
        int top = y + current.y;
        if (top >= clip.bottom) break;
        if (top + current.height < clip.top) continue;
        int left = x + current.x;
        buf->fillRect(left, top, left + current.width, top + current.height,
                      buf->getBackgroundColor());
        if (marks) drawMarks(buf, x, y, current, *marks);
        drawLine(buf, x, top, current);
    }
}

uint32_t markColorOf(uint32_t flags) {
    if (flags & FMT_MARK_SELECTION) return 0xA8C8F0;    // light blue
    if (flags & FMT_MARK_CURRENT_HIT) return 0xFFA040;  // orange
    if (flags & FMT_MARK_SEARCH_HIT) return 0xFFF080;   // yellow
    if (flags & FMT_MARK_HIGHLIGHT) return 0xB8E8A0;    // green
    return kFormatMarkColor;
}

// Each range covers the part of the line box between its start point (when
// it lies on this line) and its end point (likewise).
void FormattedText::drawMarks(BkDrawBuf* buf, int x, int y, const FormattedLine& current,
                              const std::vector<FormattedMark>& marks) const {
    int top = current.y;
    int bottom = current.y + current.height;
    for (const FormattedMark& mark : marks) {
        if (mark.endY < top || mark.startY >= bottom) continue;
        int left = current.x;
        int right = current.x + current.width;
        bool startsHere = mark.startY >= top;
        bool endsHere = mark.endY < bottom;
        // Right-to-left text reads from the line's right edge: a range
        // that starts on such a line covers what lies left of its start,
        // and one that ends there what lies right of its end; on one line
        // it lies between its two points either way round.
        bool rtl = (current.paragraph & FMT_LINE_RTL) != 0;
        if (startsHere && endsHere) {
            left = std::max(left, int(std::min(mark.startX, mark.endX)));
            right = std::min(right, int(std::max(mark.startX, mark.endX)));
        } else if (startsHere) {
            if (rtl)
                right = std::min(right, int(mark.startX));
            else
                left = std::max(left, int(mark.startX));
        } else if (endsHere) {
            if (rtl)
                left = std::max(left, int(mark.endX));
            else
                right = std::min(right, int(mark.endX));
        }
        if (left >= right) continue;
        buf->fillRect(x + left, y + top, x + right, y + bottom, markColorOf(mark.flags));
    }
}

void FormattedText::drawLine(BkDrawBuf* buf, int x, int top, const FormattedLine& current) const {
    for (uint32_t k = 0; k < current.wordCount; ++k) {
        const FormattedWord& word = current.words[k];
        const SourceItem& item = items[word.item];
        int left = x + current.x + word.x;
        int baseline = top + current.baseline + word.yShift;
        if (word.flags & FMT_WORD_IMAGE) {
            int shownHeight = int(word.start);
            if (item.flags & FMT_MEDIA) {
                bkRect control(left, baseline - shownHeight, left + word.width, baseline);
                drawMediaControl(buf, control, item.node, mediaFontOf(item.node));
                continue;
            }
            BkImageSourceRef image = imageOf(item.node);
            if (image.isNull()) image = createDummyImageSource(item.node, word.width, shownHeight);
            if (item.flags & FMT_IMAGE_TURNED)
                drawTurnedImage(buf, image, left, baseline - shownHeight, word.width, shownHeight);
            else
                buf->drawImage(image, left, baseline - shownHeight, word.width, shownHeight);
            continue;
        }
        bool addHyphen = k + 1 == current.wordCount && (word.flags & FMT_WORD_HYPHEN_POINT);
        bool lined = (item.flags & FMT_DECORATION_MASK) != 0;
        int right = lined ? x + current.x + lineEndOf(current, k) : left;
        if (lined) drawWordLines(buf, item, left, right, baseline, false);
        BkShapingDirectionScope direction(shapingOf(current, word.level));
        drawItemText(buf, item, left, baseline, word.start, int(word.length), addHyphen,
                     current.letterSpacing);
        if (lined) drawWordLines(buf, item, left, right, baseline, true);
        if (item.decoration)
            drawEmphasisMarks(buf, item, word, left, baseline, current.letterSpacing);
    }
}

void FormattedText::drawItemText(BkDrawBuf* buf, const SourceItem& item, int left, int baseline,
                                 uint32_t start, int length, bool addHyphen,
                                 int32_t lineLetterSpacing) const {
    if (!item.font) return;
    uint32_t oldText = buf->getTextColor();
    uint32_t oldBackground = buf->getBackgroundColor();
    if (item.color != -1) buf->setTextColor(uint32_t(item.color));
    if (item.background != -1) buf->setBackgroundColor(uint32_t(item.background));
    if (item.letterSpacing != 0 || item.capsFont)
        drawStyledWord(buf, item, left, baseline, item.text + start, length, addHyphen);
    else
        item.font->DrawTextString(buf, left, baseline - item.font->getBaseline(), item.text + start,
                                  length, '?', nullptr, addHyphen, 0, lineLetterSpacing);
    buf->setTextColor(oldText);
    buf->setBackgroundColor(oldBackground);
}
