// Decoration lines and emphasis marks of formatted text: which side of the
// line they take, the room they need beside the text, and drawing them.
#include <hb.h>

#include <algorithm>
#include <vector>

#include "bkcss.h"
#include "bktextfmt.h"
#include "bktextfmt_imp.h"

namespace {

// The shapes of emphasis marks, filled and open, by css_em_shape_t from
// css_em_dot.
const lChar16 kFilledMarks[] = {0x2022, 0x25CF, 0x25C9, 0x25B2, 0xFE45};
const lChar16 kOpenMarks[] = {0x25E6, 0x25CB, 0x25CE, 0x25B3, 0xFE46};

// Per thread, only ever grown: the measured characters of the word whose
// marks are being placed.
thread_local std::vector<uint16_t> markWidths;
thread_local std::vector<uint8_t> markFlags;

// x modulo a positive period, for patterns that stay in step from word to
// word.
int phaseOf(int x, int period) {
    int phase = x % period;
    return phase < 0 ? phase + period : phase;
}

// One decoration line from x0 to x1 with its top row at `top`, `thickness`
// rows high. A double line's second stroke goes `away` from the text (1
// down, -1 up, 0 both strokes around the row); a wavy line swings a
// thickness (at least a pixel) either side of it.
void fillLine(BkDrawBuf* buf, int x0, int x1, int top, int thickness, uint8_t style, int away,
              uint32_t colour) {
    if (x1 <= x0) return;
    int t = thickness;
    switch (style) {
        case FMT_LINE_DOUBLE: {
            int first = away == 0 ? top - t : top;
            int second = away < 0 ? top - 2 * t : first + 2 * t;
            buf->fillRect(x0, first, x1, first + t, colour);
            buf->fillRect(x0, second, x1, second + t, colour);
            return;
        }
        case FMT_LINE_DOTTED:
        case FMT_LINE_DASHED: {
            int ink = style == FMT_LINE_DOTTED ? t : 3 * t;
            int period = ink + (style == FMT_LINE_DOTTED ? t : 2 * t);
            for (int x = x0 - phaseOf(x0, period); x < x1; x += period)
                buf->fillRect(std::max(x, x0), top, std::min(x + ink, x1), top + t, colour);
            return;
        }
        case FMT_LINE_WAVY: {
            int swing = std::max(1, t);
            int period = 4 * swing;
            for (int x = x0; x < x1; ++x) {
                int phase = phaseOf(x, period);
                int rise = phase < 2 * swing ? phase - swing : 3 * swing - phase;
                buf->fillRect(x, top + rise, x + 1, top + rise + t, colour);
            }
            return;
        }
        default:
            buf->fillRect(x0, top, x1, top + t, colour);
    }
}

int ascentOf(const SourceItem& item) {
    return item.font ? item.font->getBaseline() : 0;
}

int descentOf(const SourceItem& item) {
    return item.font ? item.font->getHeight() - item.font->getBaseline() : 0;
}

uint32_t colourOf(int32_t own, const SourceItem& item, BkDrawBuf* buf) {
    if (own != -1) return uint32_t(own);
    return item.color != -1 ? uint32_t(item.color) : buf->getTextColor();
}

}  // namespace

// ------------------------------------------------------------ sides

FormattedLineSide emphasisSideOf(int emphasisPosition, bool vertical) {
    if (vertical)
        return emphasisPosition == css_ep_over_left || emphasisPosition == css_ep_under_left
                   ? FMT_SIDE_UNDER
                   : FMT_SIDE_OVER;
    return emphasisPosition == css_ep_under_right || emphasisPosition == css_ep_under_left
               ? FMT_SIDE_UNDER
               : FMT_SIDE_OVER;
}

FormattedLineSide underlineSideOf(int underlinePosition, bool vertical) {
    if (!vertical) return FMT_SIDE_UNDER;
    switch (underlinePosition) {
        case css_up_under:
        case css_up_left:
        case css_up_under_left:
            return FMT_SIDE_UNDER;
        default:
            return FMT_SIDE_OVER;
    }
}

bool underlineBeneathDescenders(int underlinePosition) {
    return underlinePosition == css_up_under || underlinePosition == css_up_under_left ||
           underlinePosition == css_up_under_right;
}

lChar16 emphasisMarkOf(int32_t emphasisStyle, bool vertical) {
    int shape = emphasisShapeOf(emphasisStyle);
    if (shape == css_em_character) return emphasisCharacterOf(emphasisStyle);
    if (shape == css_em_auto_shape) shape = vertical ? css_em_sesame : css_em_circle;
    if (shape < css_em_dot || shape > css_em_sesame) return 0;
    bool open = (emphasisStyle & css_em_open) != 0;
    return (open ? kOpenMarks : kFilledMarks)[shape - css_em_dot];
}

bool takesEmphasisMark(lChar16 ch) {
    if (ch == ' ') return false;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(ch))) {
        case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
        case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
        case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
        case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
        case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
        case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
        case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
            return false;
        default:
            return true;
    }
}

// ------------------------------------------------------------ room

namespace {

int lineThicknessOf(const SourceItem& item, const FormattedDecoration* decoration, bool strike) {
    if (decoration && decoration->thickness > 0) return decoration->thickness;
    if (!item.font) return 1;
    BkDecorationMetrics metrics = item.font->getDecorationMetrics();
    return strike ? metrics.strikeThickness : metrics.underlineThickness;
}

int underlineTopOf(const SourceItem& item, const FormattedDecoration* decoration) {
    int offset = decoration ? decoration->underlineOffset : 0;
    // On the over side the line lies along the ascent, its offset away from
    // the text.
    if (decoration && decoration->underlineSide == FMT_SIDE_OVER) return -ascentOf(item) - offset;
    // Beneath the descenders, half its thickness clear of them (at least a
    // pixel), so that it never touches the deepest letter.
    if (decoration && decoration->underlineBeneath)
        return descentOf(item) + (lineThicknessOf(item, decoration, false) + 1) / 2 + offset;
    return (item.font ? item.font->getDecorationMetrics().underlineTop : 0) + offset;
}

// A wavy line swings this far below (and above) its row.
int swingOf(const FormattedDecoration* decoration, int thickness) {
    return decoration && decoration->lineStyle == FMT_LINE_WAVY ? std::max(1, thickness) : 0;
}

// The top row of the marks, from the baseline: on the text's ascent, or
// under its descent.
int markTopOf(const SourceItem& item, const FormattedDecoration& decoration) {
    int markHeight = decoration.markFont ? decoration.markFont->getHeight() : 0;
    return decoration.markSide == FMT_SIDE_UNDER ? descentOf(item) : -ascentOf(item) - markHeight;
}

}  // namespace

DecorationRoom decorationRoomOf(const SourceItem& item, const FormattedDecoration& decoration) {
    DecorationRoom room{0, 0};
    if (decoration.mark && decoration.markFont) {
        int top = markTopOf(item, decoration);
        if (decoration.markSide == FMT_SIDE_UNDER)
            room.below = top + decoration.markFont->getHeight();
        else
            room.above = -top;
    }
    bool underlined = (item.flags & (BK_TEXT_UNDERLINE | BK_TEXT_BLINK)) != 0;
    int thickness = lineThicknessOf(item, &decoration, false);
    if (underlined && decoration.underlineSide == FMT_SIDE_OVER)
        room.above = std::max(room.above,
                              -underlineTopOf(item, &decoration) + swingOf(&decoration, thickness));
    else if (underlined && decoration.underlineBeneath)
        room.below = std::max(room.below, underlineTopOf(item, &decoration) + thickness +
                                              swingOf(&decoration, thickness));
    return room;
}

// ------------------------------------------------------------ runs

void FormattedText::setRunDecoration(const FormattedDecoration& decoration) {
    if (itemsUsed == 0 || (items[itemsUsed - 1].flags & FMT_IMAGE)) return;
    FormattedDecoration held = decoration;
    held.thickness = int16_t(std::clamp<int>(held.thickness, 0, kFormatMaxLineThickness));
    held.underlineOffset = int16_t(std::clamp<int>(held.underlineOffset, -kFormatMaxUnderlineOffset,
                                                   kFormatMaxUnderlineOffset));
    if (held.markSide != FMT_SIDE_UNDER) held.markSide = FMT_SIDE_OVER;
    if (held.underlineSide != FMT_SIDE_OVER) held.underlineSide = FMT_SIDE_UNDER;
    // Runs of one element follow each other: the last record is the one to share.
    if (decorations.empty() || !(decorations.back() == held)) decorations.push_back(held);
    items[itemsUsed - 1].decoration = uint32_t(decorations.size());
}

// ------------------------------------------------------------ drawing

int FormattedText::lineEndOf(const FormattedLine& line, uint32_t k) const {
    const FormattedWord& word = line.words[k];
    const SourceItem& item = items[word.item];
    // Words of a bidirectional line stand in logical order, placed visually:
    // each is lined across its own box, its spaces included.
    if (word.level != 0) return word.x + word.width;
    if (k + 1 < line.wordCount) {
        const FormattedWord& next = line.words[k + 1];
        const SourceItem& nextItem = items[next.item];
        if (!(next.flags & FMT_WORD_IMAGE) && next.level == 0 && next.x >= word.x &&
            nextItem.decoration == item.decoration &&
            (nextItem.flags & FMT_DECORATION_MASK) == (item.flags & FMT_DECORATION_MASK))
            return next.x;
    }
    uint32_t inked = word.length;
    while (inked > 0 && item.text[word.start + inked - 1] == ' ')
        --inked;
    if (inked == word.length) return word.x + word.width;
    return word.x + itemTextWidth(item, word.start, int(inked));
}

void FormattedText::drawWordLines(BkDrawBuf* buf, const SourceItem& item, int left, int right,
                                  int baseline, bool overText) const {
    uint32_t lines = item.flags & FMT_DECORATION_MASK;
    const FormattedDecoration* decoration = decorationOf(item);
    uint8_t style = decoration ? decoration->lineStyle : uint8_t(FMT_LINE_SOLID);
    uint32_t colour = colourOf(decoration ? decoration->lineColor : -1, item, buf);
    if (overText) {
        if (!(lines & BK_TEXT_LINE_THROUGH) || !item.font) return;
        // A thickness of its own keeps the face's line-through at its centre.
        int thickness = lineThicknessOf(item, decoration, true);
        BkDecorationMetrics metrics = item.font->getDecorationMetrics();
        int top = baseline + metrics.strikeTop + (metrics.strikeThickness - thickness) / 2;
        fillLine(buf, left, right, top, thickness, style, 0, colour);
        return;
    }
    int thickness = lineThicknessOf(item, decoration, false);
    if (lines & (BK_TEXT_UNDERLINE | BK_TEXT_BLINK)) {
        bool over = decoration && decoration->underlineSide == FMT_SIDE_OVER;
        fillLine(buf, left, right, baseline + underlineTopOf(item, decoration), thickness, style,
                 over ? -1 : 1, colour);
    }
    if (lines & BK_TEXT_OVERLINE)
        fillLine(buf, left, right, baseline - ascentOf(item) + thickness, thickness, style, -1,
                 colour);
}

// Each character that takes a mark gets one, centred over its advance as
// the word was measured (the loose line's letter spacing included).
void FormattedText::drawEmphasisMarks(BkDrawBuf* buf, const SourceItem& item,
                                      const FormattedWord& word, int left, int baseline,
                                      int32_t lineLetterSpacing) const {
    const FormattedDecoration* decoration = decorationOf(item);
    if (!decoration || !decoration->mark || !decoration->markFont || !item.font) return;
    int length = int(word.length);
    const lChar16* text = item.text + word.start;
    if (markWidths.size() < size_t(length)) {
        markWidths.resize(size_t(length));
        markFlags.resize(size_t(length));
    }
    if (isStyledRun(item))
        measureStyledRun(item, text, length, markWidths.data(), markFlags.data(), kFormatMaxWidth);
    else
        item.font->measureText(text, length, markWidths.data(), markFlags.data(), kFormatMaxWidth,
                               '?');
    BkFont* markFont = decoration->markFont;
    lChar16 mark = decoration->mark;
    int markWidth = markFont->getTextWidth(&mark, 1);
    int top = baseline + markTopOf(item, *decoration);
    uint32_t oldColour = buf->getTextColor();
    buf->setTextColor(colourOf(decoration->markColor, item, buf));
    // A right-to-left word's characters are placed from the right edge of
    // its ink.
    bool fromRight = (word.level & 1) != 0;
    int inked = length;
    while (inked > 1 && text[inked - 1] == ' ')
        --inked;
    int ink = markWidths[size_t(inked - 1)];
    for (int i = 0; i < length; ++i) {
        if (!takesEmphasisMark(text[i])) continue;
        int spaced = int((int64_t(lineLetterSpacing) * i + 32) >> 6);
        int start = i > 0 ? markWidths[size_t(i - 1)] : 0;
        int middle = spaced + (start + markWidths[size_t(i)]) / 2;
        int centre = fromRight ? left + ink - middle : left + middle;
        markFont->DrawTextString(buf, centre - markWidth / 2, top, &mark, 1, '?', nullptr, false,
                                 0);
    }
    buf->setTextColor(oldColour);
}
