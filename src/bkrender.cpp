// Rendering methods, block layout, inline content collection and drawing.
#include "bkrender.h"

#include <algorithm>

#include "bkbreaks.h"
#include "bkmediabox.h"
#include "bkrender_internal.h"
#include "bkstyle.h"
#include "bkvertical.h"
#include "ldombinary.h"

using namespace bkrender;

namespace {

// Stands in for the style of the document root, which is never styled.
const BkCssStyle& rootStyle() {
    static const BkCssStyle style;
    return style;
}

}  // namespace

const BkCssStyle* bkrender::styleOf(const ldomElement* element) {
    if (!element->getStyle().isNull()) return element->getStyle().get();
    return element->isRoot() ? &rootStyle() : nullptr;
}

int bkrender::fontHeightOf(const ldomElement* element) {
    const BkFontRef& font = element->getFont();
    return font.isNull() ? 0 : font->getHeight();
}

ldomElement* bkrender::asElement(ldomNode* node) {
    return node->isElement() ? static_cast<ldomElement*>(node) : nullptr;
}

bool bkrender::isShown(const ldomElement* element) {
    return element->getRenderingMethod() != ldomElement::RENDER_INVISIBLE && styleOf(element);
}

namespace {

// An unstyled element (a processing instruction) is not shown; the root
// holds the book.
int displayOf(const ldomElement* element) {
    const BkCssStyle* style = styleOf(element);
    if (!style) return css_d_none;
    return element->isRoot() ? css_d_block : style->display;
}

bool isImage(const ldomElement* element) {
    const ldomElementType* type = element->getElementType();
    return type && type->isObject;
}

// A picture element is laid out as its picture, unless the picture cannot
// be read and the element holds words that describe it (an SVG the picture
// layer refuses): those are laid out in its place.
bool showsPicture(ldomElement* element) {
    if (!isImage(element)) return false;
    return element->childCount() == 0 || !getObjectImage(element).isNull();
}

// Blank text between block elements of a pretty-printed book is no content.
bool isBlank(const ldomTextBytes& utf8) {
    for (int i = 0; i < utf8.length(); ++i) {
        char ch = utf8[i];
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') return false;
    }
    return true;
}

// ------------------------------------------------------------ rendering methods

int methodFromChildren(const ldomElement* element) {
    bool inlineContent = false;
    bool blocks = false;
    for (int i = 0; i < element->childCount() && !inlineContent; ++i) {
        ldomNode* child = element->childAt(i);
        if (child->isText()) {
            inlineContent = !isBlank(static_cast<ldomText*>(child)->getUtf8());
            continue;
        }
        const ldomElement* childElement = static_cast<ldomElement*>(child);
        if (childElement->getRenderingMethod() == ldomElement::RENDER_INVISIBLE) continue;
        int display = displayOf(childElement);
        if (display == css_d_inline)
            inlineContent = true;
        else if (display != css_d_none)
            blocks = true;
    }
    if (inlineContent) return ldomElement::RENDER_FINAL;
    if (blocks) return ldomElement::RENDER_BLOCK;
    if (isImage(element)) {
        int display = displayOf(element);
        return display == css_d_inline || display == css_d_block ? ldomElement::RENDER_FINAL
                                                                 : ldomElement::RENDER_INVISIBLE;
    }
    return ldomElement::RENDER_BLOCK;  // an empty element still takes its height
}

// ------------------------------------------------------------ collecting

uint32_t alignmentOf(int textAlign) {
    switch (textAlign) {
        case css_ta_left:
            return FMT_ALIGN_LEFT;
        case css_ta_right:
            return FMT_ALIGN_RIGHT;
        case css_ta_center:
            return FMT_ALIGN_CENTER;
        case css_ta_justify:
            return FMT_ALIGN_JUSTIFY;
        case css_ta_start:
            return FMT_ALIGN_START;
        case css_ta_end:
            return FMT_ALIGN_END;
        default:
            return FMT_ALIGN_CONTINUE;
    }
}

// text-align-last as formatter flags; auto leaves it to the formatter.
uint32_t lastAlignmentOf(int textAlignLast) {
    static const uint32_t kAlignment[] = {0,
                                          0,
                                          FMT_ALIGN_LEFT,
                                          FMT_ALIGN_RIGHT,
                                          FMT_ALIGN_CENTER,
                                          FMT_ALIGN_JUSTIFY,
                                          FMT_ALIGN_START,
                                          FMT_ALIGN_END};
    if (textAlignLast < 0 || textAlignLast > css_tal_end) return 0;
    return kAlignment[textAlignLast] << FMT_LAST_ALIGN_SHIFT;
}

// The base direction of the paragraphs a block starts, as formatter flags.
// plaintext lets each paragraph's first strong character decide.
uint32_t directionOf(const BkCssStyle& style) {
    if (style.unicodeBidi == css_ub_plaintext || style.direction == css_dir_auto)
        return FMT_DIR_AUTO;
    uint32_t flags = style.direction == css_dir_rtl ? uint32_t(FMT_DIR_RTL) : 0u;
    if (style.unicodeBidi == css_ub_bidi_override || style.unicodeBidi == css_ub_isolate_override)
        flags |= FMT_DIR_OVERRIDE;
    return flags;
}

const uint32_t kDirectionFlags = FMT_DIR_RTL | FMT_DIR_AUTO | FMT_DIR_OVERRIDE;

int indentOf(const BkCssLength& indent, int fontHeight, int width) {
    switch (indent.type) {
        case css_val_px:
            return indent.value;
        case css_val_em:
            return int(int64_t(indent.value) * fontHeight / 256);
        case css_val_percent:
            return int(int64_t(indent.value) * width / 100);
        default:
            return 0;
    }
}

// The interval is one byte of sixteenths: larger values are held to it
// rather than wrapped.
int intervalOf(const BkCssLength& lineHeight, int fontHeight, int current) {
    int64_t interval = current;
    switch (lineHeight.type) {
        case css_val_percent:
            interval = int64_t(lineHeight.value) * 16 / 100;
            break;
        case css_val_px:
            if (fontHeight > 0) interval = int64_t(lineHeight.value) * 16 / fontHeight;
            break;
        case css_val_em:
        case css_val_number:
            interval = int64_t(lineHeight.value) * 16 / 256;
            break;
        default:
            break;
    }
    return int(std::clamp<int64_t>(interval, 0, 255));
}

uint32_t decorationOf(int textDecoration) {
    static const uint32_t kLines[] = {BK_TEXT_UNDERLINE, BK_TEXT_OVERLINE, BK_TEXT_LINE_THROUGH,
                                      BK_TEXT_BLINK};  // by css_td_line_bits
    int lines = textDecorationLineBits(textDecoration);
    uint32_t flags = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (lines & (1 << bit)) flags |= kLines[bit];
    return flags;
}

int32_t plainColorOf(const BkCssLength& color) {
    return color.type == css_val_color ? int32_t(color.value & 0xFFFFFF) : -1;
}

// What the picture's style asks of its size: widths in % of the block's
// width, heights in % of the page height (a picture is sized to the page
// it stands on).
FormattedImageBox imageBoxOf(const ldomElement* image, int width) {
    const BkCssStyle& style = *styleOf(image);
    // A floated picture is its own box: its percentages are of the block it
    // floats in (past the block that may wrap it alone).
    if (style.floatSide == css_fl_left || style.floatSide == css_fl_right) {
        ldomElement* container = image->parent();
        if (container && container->getRenderingMethod() == ldomElement::RENDER_FINAL)
            container = container->parent();
        if (container) width = container->getFormatRecord()->width;
    }
    int em = fontHeightOf(image);
    int page = pageHeightFor(image);
    auto pixels = [em](const BkCssLength& length, int base) {
        return length.type == css_val_unspecified || length.type == css_val_inherit
                   ? 0
                   : std::max(0, lengthToPixels(length, base, em));
    };
    FormattedImageBox box;
    box.width = pixels(style.width, width);
    box.height = pixels(style.height, page);
    box.maxWidth = pixels(style.maxWidth, width);
    box.maxHeight = pixels(style.maxHeight, page);
    // On a fixed page a picture its maker did not size fits the page, as a
    // full-page picture is meant to.
    if (!box.width && !box.height && !box.maxWidth && !box.maxHeight && fixedPageOf(image)) {
        box.maxWidth = std::max(width, 1);
        box.maxHeight = std::max(page, 1);
    }
    return box;
}

// The state of one element while its content is collected.
struct CollectFrame {
    ldomElement* element;
    int nextChild;
    uint32_t flags;  // for the next item; alignment bits while a paragraph is to start
    int indent;
    int interval;
    uint32_t itemsAtStart;  // the formatted text's item count when the element was entered
    bool preformatted;      // white-space: pre, pre-wrap or pre-line: its text keeps lines
    bool foldBlanks;        // pre-line: ... but not its runs of blanks
    int16_t raise;          // vertical-align as a length: pixels above the baseline
    uint32_t lineAlign;     // alignment bits of the nearest block, for lines after a break
};

// A vertical-align length in pixels: em and % of the run's font height.
int16_t raiseOf(const BkCssStyle& style, int fontHeight) {
    if (style.verticalAlign != css_va_length) return 0;
    int pixels = lengthToPixels(style.verticalOffset, fontHeight, fontHeight);
    return int16_t(std::clamp(pixels, -kRenderMaxRaise, kRenderMaxRaise));
}

const uint32_t kBreakFlags = FMT_LINE_BREAK_MASK | FMT_WORD_BREAK_MASK | FMT_JUSTIFY_INTER_WORD |
                             FMT_JUSTIFY_INTER_CHARACTER;

// line-break, word-break and text-justify as formatter flags.
uint32_t breakFlagsOf(const BkCssStyle& style) {
    uint32_t lineBreak = BK_LINE_BREAK_NORMAL;
    if (style.lineBreak == css_lb_loose) lineBreak = BK_LINE_BREAK_LOOSE;
    if (style.lineBreak == css_lb_strict) lineBreak = BK_LINE_BREAK_STRICT;
    if (style.lineBreak == css_lb_anywhere) lineBreak = BK_LINE_BREAK_ANYWHERE;
    uint32_t wordBreak = BK_WORD_BREAK_NORMAL;
    if (style.wordBreak == css_wb_keep_all) wordBreak = BK_WORD_BREAK_KEEP_ALL;
    if (style.wordBreak == css_wb_break_all) wordBreak = BK_WORD_BREAK_BREAK_ALL;
    uint32_t flags = lineBreak << FMT_LINE_BREAK_SHIFT | wordBreak << FMT_WORD_BREAK_SHIFT;
    if (style.textJustify == css_tj_inter_word) flags |= FMT_JUSTIFY_INTER_WORD;
    if (style.textJustify == css_tj_inter_character) flags |= FMT_JUSTIFY_INTER_CHARACTER;
    return flags;
}

bool keepsLineBreaks(int whiteSpace) {
    return whiteSpace == css_ws_pre || whiteSpace == css_ws_pre_wrap ||
           whiteSpace == css_ws_pre_line;
}

CollectFrame enterElement(ldomElement* element, const CollectFrame& parent, int width,
                          uint32_t itemCount) {
    const BkCssStyle& style = *styleOf(element);
    int fontHeight = fontHeightOf(element);
    CollectFrame frame{element,
                       0,
                       parent.flags,
                       parent.indent,
                       parent.interval,
                       itemCount,
                       keepsLineBreaks(style.whiteSpace),
                       style.whiteSpace == css_ws_pre_line,
                       raiseOf(style, fontHeight),
                       parent.lineAlign};
    if (style.display != css_d_inline) {
        frame.lineAlign = alignmentOf(style.textAlign);
        if (frame.lineAlign == FMT_ALIGN_CONTINUE) frame.lineAlign = FMT_ALIGN_START;
        // text-justify: none turns justification off.
        if (frame.lineAlign == FMT_ALIGN_JUSTIFY && style.textJustify == css_tj_none)
            frame.lineAlign = FMT_ALIGN_START;
        frame.flags = (frame.flags &
                       ~(FMT_ALIGN_MASK | FMT_LAST_ALIGN_MASK | kDirectionFlags | FMT_BIDI_SCOPE)) |
                      frame.lineAlign | lastAlignmentOf(style.textAlignLast) | directionOf(style);
    } else if (style.unicodeBidi != css_ub_normal) {
        frame.flags |= FMT_BIDI_SCOPE;
    }
    if (frame.flags & FMT_ALIGN_MASK) {
        frame.indent = indentOf(style.textIndent, fontHeight, width);
        frame.interval = intervalOf(style.lineHeight, fontHeight, frame.interval);
    }
    frame.flags &= ~(FMT_HYPHENS_MANUAL | FMT_HYPHENS_NONE);
    if (style.hyphens == css_hy_manual) frame.flags |= FMT_HYPHENS_MANUAL;
    if (style.hyphens == css_hy_none) frame.flags |= FMT_HYPHENS_NONE;
    frame.flags = (frame.flags & ~kBreakFlags) | breakFlagsOf(style);
    // Words kept whole are not hyphenated either; soft hyphens still break.
    if (style.wordBreak == css_wb_keep_all && !(frame.flags & FMT_HYPHENS_NONE))
        frame.flags |= FMT_HYPHENS_MANUAL;
    if (style.verticalAlign == css_va_sub) frame.flags |= FMT_SUBSCRIPT;
    if (style.verticalAlign == css_va_super) frame.flags |= FMT_SUPERSCRIPT;
    frame.flags |= decorationOf(style.textDecoration);
    return frame;
}

// Letter and word spacing come resolved to pixels; normal is 0.
int spacingOf(const BkCssLength& spacing) {
    return spacing.type == css_val_px ? spacing.value : 0;
}

// The parts of the paragraph being collected that ::first-letter and
// ::first-line rules style (per thread: one paragraph at a time).
struct PartRuns {
    const ldomElement* block = nullptr;
    const ldomDocument::PartStyle* firstLetter = nullptr;  // until the letter is added
    const ldomDocument::PartStyle* firstLine = nullptr;
    int64_t firstLineChars = 0;  // characters still on the first line
};
thread_local PartRuns partRuns;

// Opening punctuation, the first letter or digit and the punctuation right
// after it, as CSS takes the first letter; at most kRenderMaxFirstLetter
// characters.
int firstLetterLength(const lChar16* start, int length) {
    const uint16_t letter = CH_PROP_UPPER | CH_PROP_LOWER | CH_PROP_DIGIT;
    int limit = std::min(length, kRenderMaxFirstLetter);
    int i = 0;
    while (i < limit && !(charProps(start[i]) & (letter | CH_PROP_SPACE)))
        ++i;
    if (i < limit && (charProps(start[i]) & letter)) ++i;
    while (i < limit && !(charProps(start[i]) & (letter | CH_PROP_SPACE)))
        ++i;
    return std::max(i, 1);
}

void addStyledRun(ldomNode* node, const lChar16* start, int length, const CollectFrame& frame,
                  const BkCssStyle& style, BkFont* font, uint32_t flags, int indent,
                  FormattedText& text);

// Whether the block being collected was laid out in a vertical flow.
thread_local bool verticalLines = false;

BkTextOrientation textOrientationOf(const BkCssStyle& style) {
    if (style.textCombine == css_tcu_all) return BK_ORIENT_COMBINE;
    if (style.textOrientation == css_to_upright) return BK_ORIENT_UPRIGHT;
    if (style.textOrientation == css_to_sideways) return BK_ORIENT_SIDEWAYS;
    return BK_ORIENT_MIXED;
}

// The font a run's lines are set with: its own, or in a vertical flow the
// one that stands its characters as the style's orientation asks (made once
// per font and orientation, kept by the document).
BkFont* lineFontOf(ldomElement* element, const BkFontRef& font, const BkCssStyle& style) {
    if (!verticalLines || font.isNull()) return font.get();
    ldomDocument* document = element->getDocument();
    int orientation = textOrientationOf(style);
    BkFont* vertical = document->getVerticalFont(font.get(), orientation);
    if (vertical) return vertical;
    document->setVerticalFont(font, orientation,
                              createVerticalFont(font, BkTextOrientation(orientation)));
    vertical = document->getVerticalFont(font.get(), orientation);
    return vertical ? vertical : font.get();
}

// A decoration length (thickness, underline offset) in pixels of the run's
// font: percentages of its em. `automatic` for auto.
int decorationPixels(const BkCssLength& length, int fontHeight, int automatic) {
    if (length.type == css_val_unspecified || length.type == css_val_inherit) return automatic;
    return lengthToPixels(length, fontHeight, fontHeight);
}

// The emphasis mark a font draws for the style: the mark itself, or where
// no face has its shape, the dot of the same fill; 0 when none can be drawn.
lChar16 drawableMarkOf(const BkCssStyle& style, BkFont* markFont, bool vertical) {
    lChar16 mark = emphasisMarkOf(style.emphasisStyle, vertical);
    if (!mark || !markFont) return 0;
    if (markFont->canDraw(mark)) return mark;
    if (emphasisShapeOf(style.emphasisStyle) == css_em_character) return 0;
    lChar16 dot = emphasisMarkOf(css_em_dot | (style.emphasisStyle & css_em_open), vertical);
    return markFont->canDraw(dot) ? dot : 0;
}

// What the run's style asks beyond plain lines as the face puts them, for
// lines across the page or (vertical) down it; false when nothing.
bool decorationDetailsOf(const BkCssStyle& style, BkFont* font, const ldomDocument* document,
                         bool vertical, FormattedDecoration& out) {
    int fontHeight = font ? font->getHeight() : 0;
    if (textDecorationLineBits(style.textDecoration) != 0) {
        static const uint8_t kStyles[] = {FMT_LINE_SOLID,  FMT_LINE_SOLID,  FMT_LINE_DOUBLE,
                                          FMT_LINE_DOTTED, FMT_LINE_DASHED, FMT_LINE_WAVY};
        int lineStyle = style.textDecorationStyle;
        out.lineStyle = lineStyle > 0 && lineStyle <= css_tds_wavy ? kStyles[lineStyle] : 0;
        out.lineColor = plainColorOf(style.textDecorationColor);
        out.thickness =
            int16_t(std::clamp(decorationPixels(style.textDecorationThickness, fontHeight, 0), 0,
                               kFormatMaxLineThickness));
        out.underlineOffset =
            int16_t(std::clamp(decorationPixels(style.underlineOffset, fontHeight, 0),
                               -kFormatMaxUnderlineOffset, kFormatMaxUnderlineOffset));
        out.underlineBeneath = underlineBeneathDescenders(style.underlinePosition);
        out.underlineSide = underlineSideOf(style.underlinePosition, vertical);
    }
    BkFont* markFont = font ? document->getMarkFont(font) : nullptr;
    out.mark = drawableMarkOf(style, markFont, vertical);
    if (out.mark) {
        out.markFont = markFont;
        out.markColor = plainColorOf(style.emphasisColor);
        out.markSide = emphasisSideOf(style.emphasisPosition, vertical);
    }
    return !(out == FormattedDecoration());
}

// A run of the element's text; the parts of it on the paragraph's first
// letter and first line take those styles (the first line's only for the
// block's own text: inline elements keep theirs).
void addRun(ldomNode* node, const lChar16* start, int length, const CollectFrame& frame,
            uint32_t flags, int indent, FormattedText& text) {
    PartRuns& parts = partRuns;
    while (length > 0) {
        const ldomDocument::PartStyle* part = nullptr;
        int take = length;
        uint32_t runFlags = flags;
        if (parts.firstLetter) {
            part = parts.firstLetter;
            take = firstLetterLength(start, length);
            parts.firstLetter = nullptr;
            // A letter floated left at the paragraph's head is a drop cap.
            if (part->style->floatSide == css_fl_left && text.itemCount() == 0)
                runFlags |= FMT_DROP_CAP;
        } else if (parts.firstLine && parts.firstLineChars > 0 && frame.element == parts.block) {
            part = parts.firstLine;
            take = int(std::min<int64_t>(length, parts.firstLineChars));
        }
        parts.firstLineChars -= take;
        if (part)
            addStyledRun(node, start, take, frame, *part->style,
                         lineFontOf(frame.element, part->font, *part->style), runFlags, indent,
                         text);
        else
            addStyledRun(
                node, start, take, frame, *styleOf(frame.element),
                lineFontOf(frame.element, frame.element->getFont(), *styleOf(frame.element)), flags,
                indent, text);
        flags &= ~FMT_ALIGN_MASK;  // the rest continues the paragraph
        start += take;
        length -= take;
    }
}

void addStyledRun(ldomNode* node, const lChar16* start, int length, const CollectFrame& frame,
                  const BkCssStyle& style, BkFont* font, uint32_t flags, int indent,
                  FormattedText& text) {
    text.addText(node, start, uint32_t(length), plainColorOf(style.color),
                 plainColorOf(style.backgroundColor), font, flags | FMT_OWNED_TEXT,
                 uint8_t(frame.interval), indent, frame.raise);
    BkFont* capsFont = style.fontVariant == css_fv_small_caps && font
                           ? frame.element->getDocument()->getSmallCapsFont(font)
                           : nullptr;
    int letterSpacing = spacingOf(style.letterSpacing);
    int wordSpacing = spacingOf(style.wordSpacing);
    if (letterSpacing != 0 || wordSpacing != 0 || capsFont)
        text.setRunTypography(letterSpacing, wordSpacing, capsFont);
    FormattedDecoration decoration;
    const bool vertical = verticalLines;  // lines down the page: their sides are right, left
    // Mark fonts are kept by the element's own font, which a vertical one sets with.
    if (decorationDetailsOf(style, verticalFontBase(font), frame.element->getDocument(), vertical,
                            decoration))
        text.setRunDecoration(decoration);
}

// Code keeps its lines: a line that starts a paragraph has no indent, each
// line break starts a new left-aligned line, an empty line holds one space so that it keeps its
// height, and tabs reach the next multiple of kRenderTabColumns. Lines are never justified:
// stretched spaces would undo the alignment of the columns.
void addPreformattedText(ldomNode* node, const lChar16* chars, int length, CollectFrame& frame,
                         FormattedText& text) {
    thread_local std::vector<lChar16> line;
    static const lChar16 kSpace = ' ';
    const lChar16* p = chars;
    const lChar16* end = p + length;
    bool first = true;
    while (p <= end) {
        const lChar16* lineEnd = std::find(p, end, lChar16('\n'));
        line.clear();
        for (const lChar16* c = p; c < lineEnd; ++c) {
            if (frame.foldBlanks && (*c == ' ' || *c == '\t' || *c == '\r')) {
                if (!line.empty() && line.back() != ' ') line.push_back(' ');
                continue;
            }
            if (*c != '\t') {
                line.push_back(*c);
                continue;
            }
            do
                line.push_back(' ');
            while (line.size() % kRenderTabColumns != 0);
        }
        bool last = lineEnd == end;
        uint32_t flags = frame.flags;
        if (!first) flags = (flags & ~FMT_ALIGN_MASK) | FMT_ALIGN_START;
        if ((flags & FMT_ALIGN_MASK) == FMT_ALIGN_JUSTIFY)
            flags = (flags & ~FMT_ALIGN_MASK) | FMT_ALIGN_START;
        if (!line.empty()) {
            addRun(node, line.data(), int(line.size()), frame, flags, 0, text);
            frame.flags &= ~FMT_ALIGN_MASK;
        } else if (!first && !last) {
            addRun(node, &kSpace, 1, frame, flags, 0, text);
            frame.flags &= ~FMT_ALIGN_MASK;
        }
        first = false;
        p = lineEnd + 1;
    }
}

// The full-size kana of a small one (the small letters of the Hiragana,
// Katakana, Katakana Phonetic Extensions and half-width Katakana blocks);
// any other character as it is.
lChar16 fullSizeKanaOf(lChar16 ch) {
    static const lChar16 kSmall[][2] = {
        {0x3041, 0x3042}, {0x3043, 0x3044}, {0x3045, 0x3046}, {0x3047, 0x3048}, {0x3049, 0x304A},
        {0x3063, 0x3064}, {0x3083, 0x3084}, {0x3085, 0x3086}, {0x3087, 0x3088}, {0x308E, 0x308F},
        {0x3095, 0x304B}, {0x3096, 0x3051}, {0x30A1, 0x30A2}, {0x30A3, 0x30A4}, {0x30A5, 0x30A6},
        {0x30A7, 0x30A8}, {0x30A9, 0x30AA}, {0x30C3, 0x30C4}, {0x30E3, 0x30E4}, {0x30E5, 0x30E6},
        {0x30E7, 0x30E8}, {0x30EE, 0x30EF}, {0x30F5, 0x30AB}, {0x30F6, 0x30B1}, {0x31F0, 0x30AF},
        {0x31F1, 0x30B7}, {0x31F2, 0x30B9}, {0x31F3, 0x30C8}, {0x31F4, 0x30CC}, {0x31F5, 0x30CF},
        {0x31F6, 0x30D2}, {0x31F7, 0x30D5}, {0x31F8, 0x30D8}, {0x31F9, 0x30DB}, {0x31FA, 0x30E0},
        {0x31FB, 0x30E9}, {0x31FC, 0x30EA}, {0x31FD, 0x30EB}, {0x31FE, 0x30EC}, {0x31FF, 0x30ED},
        {0xFF67, 0xFF71}, {0xFF68, 0xFF72}, {0xFF69, 0xFF73}, {0xFF6A, 0xFF74}, {0xFF6B, 0xFF75},
        {0xFF6C, 0xFF94}, {0xFF6D, 0xFF95}, {0xFF6E, 0xFF96}, {0xFF6F, 0xFF82},
    };
    if (ch < 0x3041) return ch;
    for (const auto& pair : kSmall)
        if (pair[0] == ch) return pair[1];
    return ch;
}

// text-transform on the characters of one text node, one character for
// one, so that positions in the book's text stay those of the drawn text
// (search and selection read the book's). Capitalize raises the first
// letter of each word of the node; full-width sets the printable ASCII
// characters as their full-width forms (U+FF01..U+FF5E) and the space as
// the ideographic space, the width of an ideograph (lines still break after
// it); full-size-kana sets small kana as full-size ones.
void transformText(lChar16* chars, int length, int transform) {
    if (transform == css_tt_uppercase) {
        for (int i = 0; i < length; ++i)
            chars[i] = upperCaseOf(chars[i]);
    } else if (transform == css_tt_lowercase) {
        for (int i = 0; i < length; ++i)
            chars[i] = lowerCaseOf(chars[i]);
    } else if (transform == css_tt_full_width) {
        const lChar16 kFullWidthOffset = 0xFF01 - 0x21;
        const lChar16 kIdeographicSpace = 0x3000;
        for (int i = 0; i < length; ++i) {
            if (chars[i] >= 0x21 && chars[i] <= 0x7E) chars[i] += kFullWidthOffset;
            if (chars[i] == ' ') chars[i] = kIdeographicSpace;
        }
    } else if (transform == css_tt_full_size_kana) {
        for (int i = 0; i < length; ++i)
            chars[i] = fullSizeKanaOf(chars[i]);
    } else if (transform == css_tt_capitalize) {
        bool wordStart = true;
        for (int i = 0; i < length; ++i) {
            uint16_t props = charProps(chars[i]);
            if (props & (CH_PROP_UPPER | CH_PROP_LOWER)) {
                if (wordStart) chars[i] = upperCaseOf(chars[i]);
                wordStart = false;
            } else if (props & CH_PROP_SPACE) {
                wordStart = true;  // punctuation before a word leaves it a word start
            }
        }
    }
}

// Cells of the decoding buffer kept between nodes; a longer node's buffer is
// given back after it, so one huge paragraph does not stay in memory twice.
const size_t kKeptDecodeCells = 64 * 1024;

// Decodes a text node's stored bytes into `cells`, which is reused from node
// to node: what the formatter keeps, it copies into its paragraph's buffer.
int decodeNodeText(const ldomTextBytes& utf8, std::vector<lChar16>& cells) {
    // Never more characters than bytes.
    if (cells.size() < size_t(utf8.length())) cells.resize(utf8.length());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
    const unsigned char* end = p + utf8.length();
    lChar16* out = cells.data();
    lChar16 ch = 0;
    while (p < end && decodeUtf8Char<Utf8Errors::TRUST>(p, end, ch))
        *out++ = ch;
    return int(out - cells.data());
}

void addTextNode(ldomText* node, CollectFrame& frame, FormattedText& text) {
    thread_local std::vector<lChar16> cells;
    ldomTextBytes utf8 = node->getUtf8();
    if (utf8.empty()) return;
    int length = decodeNodeText(utf8, cells);
    lChar16* start = cells.data();
    int transform = styleOf(frame.element)->textTransform;
    if (frame.preformatted) {
        transformText(start, length, transform);
        addPreformattedText(node, start, length, frame, text);
    } else {
        // Blanks that open a paragraph would show as a gap before its first word.
        if (frame.flags & FMT_ALIGN_MASK)
            while (length > 0 && *start == ' ') {
                ++start;
                --length;
            }
        transformText(start, length, transform);
        if (length > 0) {
            addRun(node, start, length, frame, frame.flags, frame.indent, text);
            frame.flags &= ~FMT_ALIGN_MASK;
        }
    }
    if (cells.size() > kKeptDecodeCells) std::vector<lChar16>().swap(cells);
}

// The final block that an element's content opens with: past blank text
// and unshown elements, down its first children. Null when it opens with
// nothing.
const ldomElement* firstContentBlockOf(const ldomElement* element) {
    for (int level = 0; level < kRenderMaxBlockDepth; ++level) {
        if (element->getRenderingMethod() == ldomElement::RENDER_FINAL) return element;
        const ldomElement* next = nullptr;
        for (int i = 0; i < element->childCount() && !next; ++i) {
            ldomNode* child = element->childAt(i);
            if (child->isText()) {
                if (!isBlank(static_cast<ldomText*>(child)->getUtf8())) return element;
            } else if (isShown(static_cast<ldomElement*>(child))) {
                next = static_cast<ldomElement*>(child);
            }
        }
        if (!next) return nullptr;
        element = next;
    }
    return nullptr;
}

// The style a ::first-letter or ::first-line rule gives the block, or the
// nearest ancestor so styled whose content the block opens (a chapter's
// first paragraph); null when none does.
const ldomDocument::PartStyle* partStyleOf(const ldomElement* block, int part) {
    const ldomDocument* document = block->getDocument();
    if (!document->hasPartStyles()) return nullptr;
    const ldomElement* up = block;
    for (int level = 0; up && level < kRenderMaxBlockDepth; ++level, up = up->parent()) {
        const ldomDocument::PartStyle* style = document->getPartStyle(up, part);
        if (!style) continue;
        return up == block || firstContentBlockOf(up) == block ? style : nullptr;
    }
    return nullptr;
}

// A block inside inline content (a line break, a nested paragraph) ends the
// line it stands in: what follows it starts a new line, without the first
// line's indent. A second break in a row leaves an empty line.
void breakLineAfterBlock(ldomElement* block, bool blockAdded, CollectFrame& parent,
                         FormattedText& text) {
    static const lChar16 kSpace = ' ';
    bool lineStartPending = (parent.flags & FMT_ALIGN_MASK) != 0;
    if (!blockAdded && lineStartPending && text.itemCount() > parent.itemsAtStart) {
        addRun(block, &kSpace, 1, parent, parent.flags, 0, text);
    }
    parent.flags = (parent.flags & ~FMT_ALIGN_MASK) | parent.lineAlign;
    parent.indent = 0;
}

// A clip stands in the line as its control, of a fixed size in em of its
// own font; a video's poster picture gives its own proportions instead.
void addMediaControl(ldomElement* element, const CollectFrame& frame, int width,
                     FormattedText& text) {
    FormattedImageBox box;
    getMediaControlSize(element->getFont().get(), width, &box.width, &box.height);
    int posterWidth = 0, posterHeight = 0;
    if (getMediaPosterSize(element, &posterWidth, &posterHeight)) {
        box.height = int(int64_t(box.width) * posterHeight / posterWidth);
        box.height = std::max(1, box.height);
    }
    text.addImage(element, frame.flags | FMT_MEDIA, uint8_t(frame.interval), frame.indent, box);
}

}  // namespace

// Walks the block's subtree without recursion. A paragraph start (the
// alignment bits) passes to the next item only: once an element or text has
// added something, its following siblings continue the paragraph.
void bkrender::collectInlineContent(ldomElement* block, FormattedText& text, int width,
                                    int64_t firstLineChars) {
    thread_local std::vector<CollectFrame> stack;
    stack.clear();
    partRuns = PartRuns();
    verticalLines = block->getDocument()->isVerticalBlock(block);
    CollectFrame outside{nullptr, 0,     0,     0, kFormatIntervalNormal,
                         0,       false, false, 0, FMT_ALIGN_START};
    CollectFrame first = enterElement(block, outside, width, text.itemCount());
    if (isMediaElement(block)) return addMediaControl(block, first, width, text);
    if (showsPicture(block)) {
        text.addImage(block, first.flags | (verticalLines ? uint32_t(FMT_IMAGE_TURNED) : 0u),
                      uint8_t(first.interval), first.indent, imageBoxOf(block, width));
        return;
    }
    lString16 marker = listMarkerOf(block);
    if (!marker.empty()) {
        addRun(block, marker.c_str(), marker.length(), first, first.flags, first.indent, text);
        first.flags &= ~FMT_ALIGN_MASK;
    }
    partRuns = PartRuns{block, partStyleOf(block, css_pe_first_letter),
                        partStyleOf(block, css_pe_first_line), firstLineChars};
    stack.push_back(first);
    while (!stack.empty()) {
        CollectFrame& top = stack.back();
        if (top.nextChild >= top.element->childCount()) {
            bool added = text.itemCount() > top.itemsAtStart;
            ldomElement* done = top.element;
            stack.pop_back();
            if (stack.empty()) continue;
            if (added) stack.back().flags &= ~FMT_ALIGN_MASK;
            if (displayOf(done) != css_d_inline)
                breakLineAfterBlock(done, added, stack.back(), text);
            continue;
        }
        ldomNode* child = top.element->childAt(top.nextChild++);
        if (child->isText()) {
            addTextNode(static_cast<ldomText*>(child), top, text);
            continue;
        }
        ldomElement* element = static_cast<ldomElement*>(child);
        if (!isShown(element)) continue;
        CollectFrame frame = enterElement(element, top, width, text.itemCount());
        if (isMediaElement(element)) {
            addMediaControl(element, frame, width, text);
            top.flags &= ~FMT_ALIGN_MASK;
            continue;
        }
        if (showsPicture(element)) {
            text.addImage(element, frame.flags | (verticalLines ? uint32_t(FMT_IMAGE_TURNED) : 0u),
                          uint8_t(frame.interval), frame.indent, imageBoxOf(element, width));
            top.flags &= ~FMT_ALIGN_MASK;
            continue;
        }
        if (frame.preformatted && element->childCount() == 0) {
            // An empty line of code still takes a line.
            static const lChar16 kSpace = ' ';
            addPreformattedText(element, &kSpace, 1, frame, text);
            top.flags &= ~FMT_ALIGN_MASK;
            continue;
        }
        stack.push_back(frame);  // `top` is not used past this point
    }
}

// ------------------------------------------------------------ layout

namespace {

struct Margins {
    int left, right, top, bottom;
};

// Side margins written for a wide browser window would leave a column of a
// few letters on a page: together they give way so that at least
// kRenderMinContentShare of the width stays for the text.
Margins marginsOf(const BkCssStyle& style, int width, int em) {
    Margins margins{
        lengthToPixels(style.marginLeft, width, em), lengthToPixels(style.marginRight, width, em),
        lengthToPixels(style.marginTop, width, em), lengthToPixels(style.marginBottom, width, em)};
    int64_t sides = int64_t(std::max(margins.left, 0)) + std::max(margins.right, 0);
    int64_t room = int64_t(width) - int64_t(width) * kRenderMinContentShare / 100;
    if (sides > room && sides > 0) {
        if (margins.left > 0) margins.left = int(int64_t(margins.left) * room / sides);
        if (margins.right > 0) margins.right = int(int64_t(margins.right) * room / sides);
    }
    return margins;
}

bool laidOutAsFinal(const ldomElement* element, int depth) {
    int method = element->getRenderingMethod();
    return method == ldomElement::RENDER_FINAL ||
           (method == ldomElement::RENDER_BLOCK && depth >= kRenderMaxBlockDepth);
}

// A block that avoids a break after it, or sits in one that does (the
// paragraphs of a title), is a heading: kept with what follows.
bool isHeading(const ldomElement* element, const BkCssStyle& style) {
    if (pageBreakOf(style.pageBreakAfter) == BK_BREAK_AVOID) return true;
    const ldomElement* parent = element->parent();
    const BkCssStyle* parentStyle = parent ? styleOf(parent) : nullptr;
    return parentStyle && pageBreakOf(parentStyle->pageBreakAfter) == BK_BREAK_AVOID;
}

uint16_t clampLines(uint32_t count) {
    return uint16_t(std::min<uint32_t>(count, 0xFFFF));
}

void feedLines(LineTarget& target, const FormattedText& text, const ldomElement* element,
               const BkCssStyle& style, int top) {
    uint32_t before = pageBreakOf(style.pageBreakBefore);
    uint32_t inside = pageBreakOf(style.pageBreakInside);
    uint32_t after = pageBreakOf(style.pageBreakAfter);
    uint32_t last = text.lineCount() - 1;
    bool heading = isHeading(element, style);
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        const FormattedLine& line = text.line(i);
        BkLineRecord record;
        record.start = top + line.y;
        record.end = record.start + line.height;
        record.flags = lineBreakFlags(i == 0 ? before : inside, i == last ? after : inside);
        record.linesBefore = clampLines(i);
        record.linesAfter = clampLines(last - i);
        record.orphans = kRenderDefaultOrphans;
        record.widows = kRenderDefaultWidows;
        record.keepWithNext = heading;
        record.blank = line.width == 0;
        target.add(record);
    }
}

bool isFloated(const BkCssStyle& style) {
    return style.floatSide == css_fl_left || style.floatSide == css_fl_right;
}

// The floated element a final block lays out: the block itself, or the one
// element it holds beside blank text (the block a book's importer wraps
// round a floated picture, a paragraph of one floated picture). Null when
// there is none.
const ldomElement* floatedElementOf(const ldomElement* block) {
    if (isFloated(*styleOf(block))) return block;
    const ldomElement* only = nullptr;
    for (int i = 0; i < block->childCount(); ++i) {
        ldomNode* child = block->childAt(i);
        if (child->isText()) {
            if (!isBlank(static_cast<ldomText*>(child)->getUtf8())) return nullptr;
            continue;
        }
        const ldomElement* element = static_cast<const ldomElement*>(child);
        if (!isShown(element)) continue;
        if (only) return nullptr;
        only = element;
    }
    return only && isFloated(*styleOf(only)) ? only : nullptr;
}

// The content width of a float: as its style asks, else its widest line
// when set in all the room there is, and a pixel more: a picture exactly as
// wide as its line is shown reduced.
int floatContentWidth(ldomElement* element, const BkCssStyle& style, int room, int em) {
    if (room <= 0) return 0;
    if (style.width.type != css_val_unspecified && style.width.type != css_val_inherit &&
        !isImage(element))
        return std::clamp(lengthToPixels(style.width, room, em), 1, room);
    FormattedText text;
    formatFinalBlock(element, text, room);
    int widest = 0;
    for (uint32_t i = 0; i < text.lineCount(); ++i)
        widest = std::max(widest, int(text.line(i).width));
    return std::min(widest + 1, room);
}

// The one final block that a block of no box of its own holds beside
// blank text, when it is a float (a book's importer wraps inline content
// between blocks, a floated picture too); else null.
ldomElement* wrappedFloat(ldomElement* block, int depth) {
    const BkCssStyle& style = *styleOf(block);
    BoxInsets insets = insetsOf(style, 0, 0);
    if (lengthToPixels(style.marginTop, 0, 0) != 0 ||
        lengthToPixels(style.marginBottom, 0, 0) != 0 || insets.top != 0 || insets.bottom != 0 ||
        style.display == css_d_table)
        return nullptr;
    ldomElement* only = nullptr;
    for (int i = 0; i < block->childCount(); ++i) {
        ldomNode* node = block->childAt(i);
        if (node->isText()) {
            if (!isBlank(static_cast<ldomText*>(node)->getUtf8())) return nullptr;
            continue;
        }
        ldomElement* element = static_cast<ldomElement*>(node);
        if (!isShown(element)) continue;
        if (only) return nullptr;
        only = element;
    }
    if (!only || !laidOutAsFinal(only, depth + 1) || !isFloated(*styleOf(only))) return nullptr;
    return only;
}

// The characters of the items up to the end of the first line.
int64_t charactersOnFirstLine(const FormattedText& text) {
    if (text.lineCount() == 0 || text.line(0).wordCount == 0) return 0;
    const FormattedLine& line = text.line(0);
    const FormattedWord& last = line.words[line.wordCount - 1];
    int64_t count = 0;
    for (uint32_t i = 0; i < last.item; ++i)
        count += text.item(i).length;
    return count + (last.length > 0 ? last.start + last.length : 0);
}

bool laidOutAsTable(const ldomElement* element, const BkCssStyle& style, int depth) {
    return style.display == css_d_table &&
           element->getRenderingMethod() == ldomElement::RENDER_BLOCK &&
           depth < kRenderMaxBlockDepth;
}

}  // namespace

// ------------------------------------------------------------ the layout walk

// One block being laid out: its children are entered one at a time, so that
// a walk can stop between any two of them and go on later.
struct bkrender::LayoutWalk::Frame {
    ldomElement* element;
    bool endsFlow;  // the block started a vertical flow, which ends with it
    int top;        // the content box's top in the column
    int em;
    int marginTop, marginBottom;
    int sum;  // space taken by the children entered so far
    int nextChild;
    int depth;
    // The float its children flow beside: its bottom (in the terms of
    // `sum`) and the room it takes from the content's left or right edge.
    int floatBottom = 0;
    int floatLeft = 0;
    int floatRight = 0;
};

bkrender::LayoutWalk::LayoutWalk(LineTarget& target) : target(target) {}

bkrender::LayoutWalk::LayoutWalk(const LineTarget& target, OwnTarget)
    : ownTarget(target), target(ownTarget) {}

bkrender::LayoutWalk::~LayoutWalk() = default;

void bkrender::LayoutWalk::begin(ldomElement* element, int x, int y, int width, int parentTop,
                                 int depth) {
    frames.clear();
    flowExtent = width;
    result = 0;
    finished = enter(element, x, y, width, parentTop, depth, result);
}

// Sets the element's format record and lays out what is done in one go (an
// element not shown, a final block, a table); a block with children gets a
// frame instead. True when the element is done, with its space in `taken`.
bool bkrender::LayoutWalk::enter(ldomElement* element, int x, int y, int width, int parentTop,
                                 int depth, int& taken) {
    bkdomElementFormatRec* record = element->getFormatRecord();
    const BkCssStyle* style = styleOf(element);
    taken = 0;
    if (!style || element->getRenderingMethod() == ldomElement::RENDER_INVISIBLE) {
        *record = bkdomElementFormatRec();
        record->x = x;
        record->y = y;
        return true;
    }
    if (!fixedPage && isFixedPage(element))
        return enterFixedPage(element, x, y, parentTop, depth, taken);
    int flow = flowStartedBy(*style);
    if (flow != BK_FLOW_HORIZONTAL) {
        // Lines as long as the page is tall; the pages of the flow hold as
        // many of them as the page is wide.
        target.flush();
        target.splitter->beginFlow(flow, flowExtent);
        width = target.pageHeight;
    }
    int em = fontHeightOf(element);
    Margins margins = marginsOf(*style, width, em);
    BoxInsets insets = insetsOf(*style, width, em);
    // The record is the content box: padding and borders lie around it.
    int left = std::max(margins.left, 0);  // negative left margins are ignored
    record->x = x + left + insets.left;
    record->y = y + margins.top + insets.top;
    record->width = width - margins.left - margins.right - insets.left - insets.right;
    record->height = 0;
    int top = parentTop + record->y;

    if (laidOutAsFinal(element, depth)) {
        element->getDocument()->setFloatBand(element, bandBeside(*record, width));
        element->getDocument()->setVerticalBlock(
            element, target.splitter && target.splitter->getFlow() != BK_FLOW_HORIZONTAL);
        FormattedText text;
        record->height = formatFinalBlock(element, text, std::max(record->width, 0));
        feedLines(target, text, element, *style, top);
        laidOutText += shownTextBytes(element);
        if (flow != BK_FLOW_HORIZONTAL) endFlow();
    } else if (laidOutAsTable(element, *style, depth)) {
        record->height =
            std::max(layoutTable(target, element, std::max(record->width, 0), top, depth),
                     lengthToPixels(style->height, em, em));
        laidOutText += shownTextBytes(element);
        if (flow != BK_FLOW_HORIZONTAL) endFlow();
    } else {
        if (pageBreakOf(style->pageBreakBefore) == BK_BREAK_ALWAYS) target.breakBeforeNext = true;
        // Padding and borders count with the margins around the children.
        frames.push_back(Frame{element, flow != BK_FLOW_HORIZONTAL, top, em,
                               margins.top + insets.top, margins.bottom + insets.bottom, 0, 0,
                               depth, 0, 0, 0});
        return false;
    }
    taken = record->height + margins.top + margins.bottom + insets.top + insets.bottom;
    return true;
}

// A vertical writing mode starts a flow of its own where the pages are cut
// by the splitter itself (not inside a table's rows, beside a float or on a
// fixed-layout page, which are set horizontally) and no flow is open yet.
int bkrender::LayoutWalk::flowStartedBy(const BkCssStyle& style) const {
    if (!target.splitter || target.holding || fixedPage ||
        target.splitter->getFlow() != BK_FLOW_HORIZONTAL)
        return BK_FLOW_HORIZONTAL;
    if (style.writingMode == css_wm_vertical_rl) return BK_FLOW_VERTICAL_RL;
    if (style.writingMode == css_wm_vertical_lr) return BK_FLOW_VERTICAL_LR;
    return BK_FLOW_HORIZONTAL;
}

void bkrender::LayoutWalk::endFlow() {
    target.flush();
    target.splitter->endFlow();
}

bool bkrender::LayoutWalk::clearsFloat(const ldomElement* child, const Frame& frame) const {
    const BkCssStyle* style = styleOf(child);
    if (!style || !isShown(child)) return false;
    if (!laidOutAsFinal(child, frame.depth + 1) || floatedElementOf(child)) return true;
    int side = style->clearSide;
    return side == css_cl_both || (side == css_cl_left && frame.floatLeft > 0) ||
           (side == css_cl_right && frame.floatRight > 0);
}

// Lays a floated final block out at its side of the frame; the children
// after it flow beside it. False when the child is no float or is set as a
// block: too wide to leave room beside it, or too tall for a page.
bool bkrender::LayoutWalk::floatsBeside(ldomElement* child, Frame& frame, int width) {
    const BkCssStyle* style = styleOf(child);
    if (!style || !isShown(child)) return false;
    // The final block laid out as the float: the child, or the one it wraps.
    ldomElement* box = child;
    ldomElement* wrapper = nullptr;
    int depth = frame.depth + 1;
    if (!laidOutAsFinal(child, depth)) {
        box = wrappedFloat(child, depth);
        if (!box) return false;
        wrapper = child;
        ++depth;
    }
    const ldomElement* floated = floatedElementOf(box);
    if (!floated) return false;
    const BkCssStyle& boxStyle = *styleOf(box);
    int em = fontHeightOf(box);
    Margins margins = marginsOf(boxStyle, width, em);
    BoxInsets insets = insetsOf(boxStyle, width, em);
    // A float inside a block of its own keeps its margins around that block.
    Margins around{0, 0, 0, 0};
    if (floated != box) {
        around = marginsOf(*styleOf(floated), width, fontHeightOf(floated));
        around = Margins{std::max(around.left, 0), std::max(around.right, 0),
                         std::max(around.top, 0), std::max(around.bottom, 0)};
    }
    int outside = std::max(margins.left, 0) + margins.right + insets.left + insets.right +
                  around.left + around.right;
    box->getDocument()->setFloatBand(box, ldomDocument::FloatBand{0, 0, 0});
    int content = floatContentWidth(box, boxStyle, width - outside, em);
    int floatWidth = content + outside;
    if (content <= 0 || floatWidth > int(int64_t(width) * kRenderMaxFloatShare / 100)) return false;
    FormattedText trial;
    int height = formatFinalBlock(box, trial, content) + margins.top + margins.bottom + insets.top +
                 insets.bottom + around.top + around.bottom;
    if (target.pageHeight > 0 && height > target.pageHeight) return false;
    target.holdFloat(frame.top + frame.sum + height);
    bool left = styleOf(floated)->floatSide == css_fl_left;
    int boxLeft = left ? 0 : width - floatWidth;
    int boxTop = frame.sum;
    int parentTop = frame.top;
    if (wrapper) {
        // The wrapper covers the float, so that drawing and hit tests reach it.
        bkdomElementFormatRec* record = wrapper->getFormatRecord();
        *record = bkdomElementFormatRec();
        record->x = boxLeft;
        record->y = boxTop;
        record->width = floatWidth;
        record->height = height;
        parentTop += boxTop;
        boxLeft = boxTop = 0;
    }
    int taken = 0;
    enter(box, boxLeft + around.left, boxTop + around.top, floatWidth - around.left - around.right,
          parentTop, depth, taken);
    frame.floatBottom = frame.sum + taken + around.top + around.bottom;
    frame.floatLeft = left ? floatWidth : 0;
    frame.floatRight = left ? 0 : floatWidth;
    return true;
}

ldomDocument::FloatBand bkrender::LayoutWalk::bandBeside(const bkdomElementFormatRec& record,
                                                         int width) const {
    ldomDocument::FloatBand band{0, 0, 0};
    if (frames.empty()) return band;
    const Frame& parent = frames.back();
    if (parent.floatBottom <= record.y) return band;
    band.height = parent.floatBottom - record.y;
    band.left = std::max(0, parent.floatLeft - record.x);
    band.right = std::max(0, parent.floatRight - (width - record.x - record.width));
    return band;
}

bool bkrender::LayoutWalk::step() {
    if (finished) return true;
    size_t index = frames.size() - 1;
    Frame& frame = frames[index];
    if (frame.nextChild < frame.element->childCount()) {
        ldomElement* child = asElement(frame.element->childAt(frame.nextChild++));
        if (!child) return false;
        int width = frame.element->getFormatRecord()->width;
        if (frame.floatBottom > frame.sum && clearsFloat(child, frame)) {
            frame.sum = frame.floatBottom;
            frame.floatLeft = frame.floatRight = 0;
        }
        if (floatsBeside(child, frame, width)) return false;
        if (positionedOnPage(child)) {
            placePositioned(child, frame.element, frame.sum, frame.top, frame.depth + 1);
            return false;
        }
        int taken = 0;
        // `frame` is not used past this call: entering may add a frame.
        bool done = enter(child, 0, frame.sum, width, frame.top, frame.depth + 1, taken);
        if (fixedPage) shiftRelative(child);
        if (done) frames[index].sum += taken;
        return false;
    }
    bkdomElementFormatRec* record = frame.element->getFormatRecord();
    const BkCssStyle& style = *styleOf(frame.element);
    // The block reaches below its float: what follows starts clear of it.
    int content = std::max(frame.sum, frame.floatBottom);
    record->height = std::max(content, lengthToPixels(style.height, frame.em, frame.em));
    int taken = record->height + frame.marginTop + frame.marginBottom;
    if (frame.endsFlow) endFlow();
    frames.pop_back();
    if (frames.empty()) {
        target.flush();
        result = taken;
        finished = true;
    } else {
        frames.back().sum += taken;
    }
    return finished;
}

// From the innermost block out: a block reaches over its children laid out
// and over the part of its open child laid out so far.
void bkrender::LayoutWalk::coverLaidOutChildren() {
    int openChild = 0;  // the open child's space so far, its top margin included
    for (size_t i = frames.size(); i-- > 0;) {
        const Frame& frame = frames[i];
        int height = frame.sum + openChild;
        frame.element->getFormatRecord()->height = height;
        openChild = height + frame.marginTop;
    }
}

int bkrender::LayoutWalk::getFrontier() const {
    if (frames.empty()) return 0;
    return frames.back().top + frames.back().sum;
}

// The ancestors of the node from the walk's first element down: the node is
// laid out when, at the first level where its line leaves the walk's open
// frames, it lies in a child already entered.
bool bkrender::LayoutWalk::isLaidOut(const ldomNode* node) const {
    if (finished) return true;
    if (!node || frames.empty()) return false;
    thread_local std::vector<const ldomNode*> line;
    line.clear();
    for (const ldomNode* up = node; up; up = up->parent()) {
        line.push_back(up);
        if (up == frames.front().element) break;
    }
    if (line.back() != frames.front().element) return false;  // not below the walk
    std::reverse(line.begin(), line.end());
    for (size_t level = 0; level + 1 < line.size(); ++level) {
        if (level >= frames.size()) return true;
        const Frame& frame = frames[level];
        int entered = frame.nextChild - 1;
        if (entered < 0) return false;
        if (frame.element->childAt(entered) != line[level + 1]) {
            for (int i = 0; i < entered; ++i)
                if (frame.element->childAt(i) == line[level + 1]) return true;
            return false;
        }
        bool open = level + 1 < frames.size() && frames[level + 1].element == line[level + 1];
        if (!open) return true;  // laid out in one go
    }
    return false;  // an open block: its children are not all laid out
}

bool bkrender::LayoutWalk::isEntered(const ldomNode* node) const {
    for (const Frame& frame : frames)
        if (frame.element == node) return true;
    return isLaidOut(node);
}

uint64_t bkrender::shownTextBytes(ldomElement* element) {
    uint64_t bytes = 0;
    thread_local std::vector<ldomNode*> stack;
    stack.assign(1, element);
    while (!stack.empty()) {
        ldomNode* node = stack.back();
        stack.pop_back();
        if (node->isText()) {
            bytes += uint64_t(static_cast<ldomText*>(node)->getUtf8().length());
            continue;
        }
        ldomElement* child = static_cast<ldomElement*>(node);
        if (!isShown(child)) continue;
        for (int i = 0; i < child->childCount(); ++i)
            stack.push_back(child->childAt(i));
    }
    return bytes;
}

int bkrender::layoutBlock(LineTarget& target, ldomElement* element, int x, int y, int width,
                          int parentTop, int depth) {
    LayoutWalk walk(target);
    walk.begin(element, x, y, width, parentTop, depth);
    while (!walk.step()) {
    }
    return walk.getResult();
}

// ------------------------------------------------------------ drawing

namespace {

struct DrawWindow {
    BkDrawBuf* buf;
    int x0, y0, width, height;
    const std::vector<FormattedMark>* marks;
    BkDrawnBlockObserver* observer;
    BkFormatCache* cache;
};

void drawFinalBlock(const DrawWindow& window, ldomElement* element, int left, int top, int width) {
    FormattedText local;
    if (!window.cache) formatFinalBlock(element, local, std::max(width, 0));
    const FormattedText& text =
        window.cache ? window.cache->getFormatted(element, std::max(width, 0)) : local;
    std::vector<FormattedMark> localMarks;
    if (window.marks) {
        bkdomElementFormatRec box = element->absoluteRect();
        for (FormattedMark mark : *window.marks) {
            mark.startX -= box.x;
            mark.endX -= box.x;
            mark.startY -= box.y;
            mark.endY -= box.y;
            localMarks.push_back(mark);
        }
    }
    text.draw(window.buf, window.x0 + left, window.y0 + top, window.marks ? &localMarks : nullptr);
    if (window.observer)
        window.observer->blockDrawn(element, text, window.x0 + left, window.y0 + top);
}

// `whole`: inside a fixed page, whose positioned boxes lie outside their
// parents' boxes, so no box there is skipped for lying outside the window.
void drawElement(const DrawWindow& window, ldomElement* element, int offsetX, int offsetY,
                 int depth, bool whole) {
    const BkCssStyle* style = styleOf(element);
    if (!isShown(element)) return;
    const bkdomElementFormatRec* record = element->getFormatRecord();
    ldomElement* parent = element->parent();
    int containing = parent ? parent->getFormatRecord()->width : record->width;
    int em = fontHeightOf(element);
    BoxInsets padding = paddingInsets(*style, containing, em);
    BoxInsets border = borderInsets(*style, containing, em);
    int top = offsetY + record->y;
    int outsideTop = padding.top + border.top, outsideBottom = padding.bottom + border.bottom;
    bool outside = top + record->height + outsideBottom <= 0 || top - outsideTop > window.height;
    if (outside && !whole) return;
    int left = offsetX + record->x;
    BkDrawBuf* buf = window.buf;
    bkRect paddingBox(window.x0 + left - padding.left, window.y0 + top - padding.top,
                      window.x0 + left + record->width + padding.right,
                      window.y0 + top + record->height + padding.bottom);
    uint32_t oldBackground = buf->getBackgroundColor();
    int32_t background = plainColorOf(style->backgroundColor);
    if (background >= 0) {
        buf->setBackgroundColor(uint32_t(background));
        buf->fillRect(paddingBox.left, paddingBox.top, paddingBox.right, paddingBox.bottom,
                      uint32_t(background));
    }
    drawBorders(buf, *style, paddingBox, border);
    if (laidOutAsFinal(element, depth)) {
        drawFinalBlock(window, element, left, top, record->width);
    } else {
        bool wholeChildren = whole || isFixedPage(element);
        for (int i = 0; i < element->childCount(); ++i) {
            ldomElement* child = asElement(element->childAt(i));
            if (child) drawElement(window, child, left, top, depth + 1, wholeChildren);
        }
        if (laidOutAsTable(element, *style, depth))
            drawTableRules(buf, element, window.x0 + left, window.y0 + top, window.y0);
    }
    buf->setBackgroundColor(oldBackground);
}

}  // namespace

int lengthToPixels(const BkCssLength& length, int base, int fontHeight) {
    switch (length.type) {
        case css_val_px:
            return length.value;
        case css_val_em:
        case css_val_number:
            return int((int64_t(length.value) * fontHeight) >> 8);
        case css_val_percent:
            return int(int64_t(length.value) * base / 100);
        default:
            return 0;
    }
}

void assignRenderingMethods(ldomElement* top) {
    struct Frame {
        ldomElement* element;
        int nextChild;
    };
    if (displayOf(top) == css_d_none) {
        top->setRenderingMethod(ldomElement::RENDER_INVISIBLE);
        return;
    }
    std::vector<Frame> stack{{top, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.nextChild < frame.element->childCount()) {
            ldomElement* child = asElement(frame.element->childAt(frame.nextChild++));
            if (!child) continue;
            if (displayOf(child) == css_d_none) {
                child->setRenderingMethod(ldomElement::RENDER_INVISIBLE);  // its subtree is skipped
                continue;
            }
            stack.push_back({child, 0});  // `frame` is not used past this point
            continue;
        }
        frame.element->setRenderingMethod(methodFromChildren(frame.element));
        stack.pop_back();
    }
}

namespace {

// Clock reads are spaced this many steps apart: a step is often a blank text
// child, far cheaper than reading the clock.
const int kStepsPerClockRead = 16;

}  // namespace

BkLayoutJob::BkLayoutJob(BkEngine& engine, ldomDocument* document, const BkStyleSheet& sheet,
                         BkPageSplitter& splitter, int width, int y0, const BkFontRef& baseFont,
                         int interlinePercent)
    : splitter(splitter),
      walk(new LayoutWalk(LineTarget{&splitter, nullptr, splitter.getPageHeight()},
                          LayoutWalk::OwnTarget())),
      y0(y0) {
    if (!document || baseFont.isNull()) return;  // complete at once, the column empty
    document->pageHeight = splitter.getPageHeight();
    document->setDefaultStyle(
        SharedRef<BkCssStyle>(new BkCssStyle(documentDefaultStyle(*baseFont, interlinePercent))));
    document->setDefaultFont(baseFont);
    engine.styleDocument(document, sheet);
    ldomElement* root = document->getRootNode();
    assignRenderingMethods(root);
    shownText = shownTextBytes(root);
    walk->begin(root, 0, y0, width, 0, 0);
    begun = true;
    if (walk->isFinished()) splitter.finish();
}

BkLayoutJob::~BkLayoutJob() = default;

bool BkLayoutJob::advance(std::chrono::steady_clock::time_point deadline) {
    if (isComplete()) return true;
    for (int steps = 1;; ++steps) {
        if (walk->step()) {
            splitter.finish();
            return true;
        }
        if (steps % kStepsPerClockRead == 0 && std::chrono::steady_clock::now() >= deadline) {
            walk->coverLaidOutChildren();  // positions in the pages so far find their blocks
            return false;
        }
    }
}

void BkLayoutJob::complete() {
    advance(std::chrono::steady_clock::time_point::max());
}

bool BkLayoutJob::isComplete() const {
    return !begun || walk->isFinished();
}

int BkLayoutJob::getColumnBottom() const {
    if (!begun) return y0;
    return walk->isFinished() ? y0 + walk->getResult() : walk->getFrontier();
}

bool BkLayoutJob::isLaidOut(const ldomNode* node) const {
    return begun && walk->isLaidOut(node);
}

bool BkLayoutJob::isEntered(const ldomNode* node) const {
    return begun && walk->isEntered(node);
}

uint64_t BkLayoutJob::getLaidOutText() const {
    return walk->getLaidOutText();
}

int renderDocument(BkEngine& engine, ldomDocument* document, const BkStyleSheet& sheet,
                   BkPageSplitter& splitter, int width, int y0, const BkFontRef& baseFont,
                   int interlinePercent) {
    if (!document || baseFont.isNull()) return y0;
    BkLayoutJob job(engine, document, sheet, splitter, width, y0, baseFont, interlinePercent);
    job.complete();
    return job.getColumnBottom();
}

int renderBlock(BkPageSplitter& splitter, ldomElement* element, int x, int y, int width) {
    int parentTop = element->parent() ? element->parent()->absoluteRect().y : 0;
    LineTarget target{&splitter, nullptr, splitter.getPageHeight()};
    return layoutBlock(target, element, x, y, width, parentTop, element->level());
}

int formatFinalBlock(ldomElement* element, FormattedText& text, int width) {
    const ldomDocument* document = element->getDocument();
    FormatBand band;
    if (const ldomDocument::FloatBand* beside = document->getFloatBand(element))
        band = FormatBand{beside->height, beside->left, beside->right};
    // A first line styled apart is found by setting the whole paragraph in
    // its style once: what fits on that first line keeps the style.
    int64_t firstLine = INT64_MAX;
    if (partStyleOf(element, css_pe_first_line)) {
        FormattedText trial;
        collectInlineContent(element, trial, width, INT64_MAX);
        trial.format(width, pageHeightFor(element), band);
        firstLine = charactersOnFirstLine(trial);
    }
    collectInlineContent(element, text, width, firstLine);
    return text.format(width, pageHeightFor(element), band);
}

void drawDocument(BkDrawBuf* buf, ldomElement* element, int x0, int y0, int windowWidth,
                  int windowHeight, int offsetX, int offsetY,
                  const std::vector<FormattedMark>* marks, BkDrawnBlockObserver* observer,
                  BkFormatCache* cache) {
    DrawWindow window{buf, x0, y0, windowWidth, windowHeight, marks, observer, cache};
    drawElement(window, element, offsetX, offsetY, element->level(), false);
}

// ------------------------------------------------------------ format cache

struct BkFormatCache::Entry {
    ldomElement* block;
    int width;
    uint64_t bytes;  // held by `text`, fixed once it is formatted
    FormattedText text;
};

BkFormatCache::BkFormatCache() = default;

BkFormatCache::~BkFormatCache() = default;

const FormattedText& BkFormatCache::getFormatted(ldomElement* block, int width) {
    for (size_t i = entries.size(); i-- > 0;) {
        if (entries[i]->block != block || entries[i]->width != width) continue;
        std::rotate(entries.begin() + long(i), entries.begin() + long(i) + 1, entries.end());
        return entries.back()->text;
    }
    std::unique_ptr<Entry> entry(new Entry{block, width, 0, {}});
    formatFinalBlock(block, entry->text, width);
    entry->bytes = sizeof(Entry) + entry->text.heldBytes() - sizeof(FormattedText);
    ++formatCount;
    keptBytes += entry->bytes;
    entries.push_back(std::move(entry));
    // The newest stays whatever its size: it is being drawn.
    size_t evicted = 0;
    while (entries.size() - evicted > 1 &&
           (entries.size() - evicted > size_t(kFormatCacheMaxBlocks) ||
            keptBytes - entries.back()->bytes > kFormatCacheMaxBytes)) {
        keptBytes -= entries[evicted]->bytes;
        ++evicted;
    }
    entries.erase(entries.begin(), entries.begin() + long(evicted));
    return entries.back()->text;
}

void BkFormatCache::clear() {
    entries.clear();
    keptBytes = 0;
}
