// Computed styles: inheritance, the inline style, the font request.
#include "bkstyle.h"

#include <algorithm>
#include <cstdint>

namespace {

int32_t clampFontSize(int64_t size) {
    if (size > kStyleMaxFontSize) return kStyleMaxFontSize;
    return size < 0 ? 0 : static_cast<int32_t>(size);
}

void inheritKeyword(int32_t& field, int32_t parentValue) {
    if (field == 0) field = parentValue;
}

void inheritLength(BkCssLength& field, const BkCssLength& parentValue) {
    if (field.type == css_val_inherit) field = parentValue;
}

int32_t scaled(int64_t base, int32_t fixedPoint, int divisor) {
    int64_t value = base * fixedPoint / divisor;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, -kCssMaxLengthInteger, kCssMaxLengthInteger));
}

// rem, vw and vh as pixels of the page; other lengths as they are.
void resolveViewportLength(BkCssLength& length, const BkCssViewport& viewport) {
    switch (length.type) {
        case css_val_rem:
            length = BkCssLength(css_val_px, scaled(viewport.baseFontSize, length.value, 256));
            break;
        case css_val_vw:
            length = BkCssLength(css_val_px, scaled(viewport.width, length.value, 256 * 100));
            break;
        case css_val_vh:
            length = BkCssLength(css_val_px, scaled(viewport.height, length.value, 256 * 100));
            break;
        default:
            break;
    }
}

void resolveViewportLengths(BkCssStyle& style, const BkCssViewport& viewport) {
    BkCssLength* lengths[] = {&style.fontSize,        &style.textIndent,
                              &style.lineHeight,      &style.width,
                              &style.height,          &style.marginLeft,
                              &style.marginRight,     &style.marginTop,
                              &style.marginBottom,    &style.maxWidth,
                              &style.maxHeight,       &style.letterSpacing,
                              &style.wordSpacing,     &style.padding[0],
                              &style.padding[1],      &style.padding[2],
                              &style.padding[3],      &style.border[0].width,
                              &style.border[1].width, &style.border[2].width,
                              &style.border[3].width, &style.textDecorationThickness,
                              &style.underlineOffset};
    for (BkCssLength* length : lengths)
        resolveViewportLength(*length, viewport);
}

// Spacing (and a decoration line's thickness and offset) in em is fixed at the element's own size,
// so that children of another size inherit the same pixels, as CSS computes it. Rounded to the
// nearest pixel: 0.1em of 20 px is 2 px, not 1.
void resolveSpacing(BkCssLength& spacing, int fontSize) {
    if (spacing.type != css_val_em) return;
    int64_t product = int64_t(fontSize) * spacing.value;
    int64_t half = product < 0 ? -128 : 128;
    spacing = BkCssLength(css_val_px, scaled(product + half, 1, 256));
}

// Fields that are not inherited take the parent's value only when they say so.
void inheritExplicitly(BkCssStyle& style, const BkCssStyle& parent) {
    for (int side = 0; side < 4; ++side) {
        inheritLength(style.padding[side], parent.padding[side]);
        inheritLength(style.border[side].width, parent.border[side].width);
        inheritKeyword(style.border[side].style, parent.border[side].style);
        inheritLength(style.border[side].color, parent.border[side].color);
    }
    inheritLength(style.maxWidth, parent.maxWidth);
    inheritLength(style.maxHeight, parent.maxHeight);
}

// Relative sizes become pixels of the parent's size; inherit and pt (and ex,
// read as pt) take the parent's size unchanged.
BkCssLength resolveFontSize(const BkCssLength& size, const BkCssLength& parent) {
    switch (size.type) {
        case css_val_px:
            return BkCssLength(css_val_px, clampFontSize(size.value));
        case css_val_em:
            return BkCssLength(css_val_px, clampFontSize(int64_t(parent.value) * size.value / 256));
        case css_val_percent:
            return BkCssLength(css_val_px, clampFontSize(int64_t(parent.value) * size.value / 100));
        default:
            return parent;
    }
}

// The parent's weight as a numeric index: at the top of the tree the weight is
// still unresolved (inherit), which means normal.
int32_t numericWeight(int32_t index) {
    return index >= css_fw_100 ? index : css_fw_400;
}

int32_t resolveFontWeight(int32_t weight, int32_t parent) {
    switch (weight) {
        case css_fw_inherit:
            return parent;
        case css_fw_normal:
            return css_fw_400;
        case css_fw_bold:
            return css_fw_600;
        case css_fw_bolder: {
            int32_t base = numericWeight(parent);
            return base <= css_fw_700 ? base + 2 : base;
        }
        case css_fw_lighter: {
            int32_t base = numericWeight(parent);
            return base > css_fw_200 ? base - 2 : base;
        }
        default:
            return weight;
    }
}

}  // namespace

BkCssStyle documentDefaultStyle(int fontFamily, const lString8& typeface, int fontHeight,
                                int interlinePercent) {
    BkCssStyle style;
    style.display = css_d_block;
    style.whiteSpace = css_ws_normal;
    style.textAlign = css_ta_start;
    style.textDecoration = css_td_none;
    style.verticalAlign = css_va_baseline;
    style.fontFamily = fontFamily;
    style.fontName = typeface;
    style.fontSize = BkCssLength(css_val_px, fontHeight);
    style.textIndent = BkCssLength(css_val_px, 0);
    style.lineHeight = BkCssLength(css_val_percent, interlinePercent);
    style.color = BkCssLength(css_val_unspecified, 0);
    style.backgroundColor = BkCssLength(css_val_unspecified, 0xFFFFFF);
    style.pageBreakBefore = style.pageBreakAfter = style.pageBreakInside = css_pb_auto;
    style.listStyleType = css_lst_disc;
    style.textTransform = css_tt_none;
    style.fontVariant = css_fv_normal;
    style.letterSpacing = style.wordSpacing = BkCssLength(css_val_px, 0);
    style.textAlignLast = css_tal_auto;
    style.hyphens = css_hy_auto;  // the reader's own setting decides
    style.writingMode = css_wm_horizontal_tb;
    style.textOrientation = css_to_mixed;
    style.textCombine = css_tcu_none;
    style.lineBreak = css_lb_auto;
    style.wordBreak = css_wb_normal;
    style.textJustify = css_tj_auto;
    // Books that mark no direction: each paragraph takes its first strong
    // character's (the HTML sheet sets ltr at the root of content documents).
    style.direction = css_dir_auto;
    style.orphans = style.widows = kStyleDefaultOrphansWidows;
    style.textDecorationStyle = css_tds_solid;
    style.textDecorationColor = BkCssLength(css_val_current_color, 0);
    style.textDecorationThickness = style.underlineOffset = BkCssLength(css_val_unspecified, 0);
    style.underlinePosition = css_up_auto;
    style.emphasisStyle = css_em_none;
    style.emphasisColor = BkCssLength(css_val_current_color, 0);
    style.emphasisPosition = css_ep_over_right;
    return style;
}

SharedRef<BkCssDeclaration> parseInlineStyle(const lString16& declarations) {
    lString8 block("{");
    block += encodeUtf8(declarations);
    block += "}";
    const char* cursor = block.c_str();
    return parseDeclaration(cursor, cursor + block.length());
}

// A floated element is a block, as CSS computes it: among blocks it is laid
// out as one of them, inside a paragraph it starts one (a drop cap stays at
// the head of its word). Text does not flow beside it; nothing overlaps it.
// So is a box taken out of the flow by its position (placed on fixed pages;
// elsewhere it stays where it stands).
void blockifyFloat(BkCssStyle& style) {
    bool positioned = style.position == css_pos_absolute || style.position == css_pos_fixed;
    if (style.floatSide != css_fl_left && style.floatSide != css_fl_right && !positioned) return;
    if (style.display == css_d_inline || style.display == css_d_inherit)
        style.display = css_d_block;
}

// The lines an element inherits come with the style, colour and thickness
// of the element that set them; an element that sets lines of its own
// starts from the initial values for what it leaves out. currentColor is
// the colour of the element that sets the lines (so the text of a child in
// another colour keeps the line's), once that colour is known here.
static void inheritDecorationDetails(BkCssStyle& style, const BkCssStyle& parent) {
    bool ownLines = style.textDecoration != css_td_inherit;
    if (ownLines) {
        if (style.textDecorationStyle == css_tds_inherit) style.textDecorationStyle = css_tds_solid;
        if (style.textDecorationColor.type == css_val_inherit)
            style.textDecorationColor = BkCssLength(css_val_current_color, 0);
        if (style.textDecorationThickness.type == css_val_inherit)
            style.textDecorationThickness = BkCssLength(css_val_unspecified, 0);
    }
    inheritKeyword(style.textDecoration, parent.textDecoration);
    inheritKeyword(style.textDecorationStyle, parent.textDecorationStyle);
    inheritLength(style.textDecorationColor, parent.textDecorationColor);
    inheritLength(style.textDecorationThickness, parent.textDecorationThickness);
    if (style.textDecorationColor.type == css_val_current_color &&
        style.color.type == css_val_color)
        style.textDecorationColor = style.color;
}

void inheritStyle(BkCssStyle& style, const BkCssStyle& parent, const BkCssViewport* viewport) {
    if (viewport) resolveViewportLengths(style, *viewport);
    inheritKeyword(style.floatSide, parent.floatSide);  // only when it says "inherit"
    inheritKeyword(style.clearSide, parent.clearSide);
    inheritKeyword(style.position, parent.position);
    inheritKeyword(style.unicodeBidi, parent.unicodeBidi);
    blockifyFloat(style);
    inheritKeyword(style.display, parent.display);
    inheritKeyword(style.whiteSpace, parent.whiteSpace);
    inheritKeyword(style.textAlign, parent.textAlign);
    if (style.verticalAlign == css_va_inherit) style.verticalOffset = parent.verticalOffset;
    inheritKeyword(style.verticalAlign, parent.verticalAlign);
    inheritKeyword(style.pageBreakBefore, parent.pageBreakBefore);
    inheritKeyword(style.pageBreakAfter, parent.pageBreakAfter);
    inheritKeyword(style.pageBreakInside, parent.pageBreakInside);
    inheritKeyword(style.fontStyle, parent.fontStyle);
    inheritKeyword(style.fontFamily, parent.fontFamily);
    if (style.fontName.empty()) style.fontName = parent.fontName;
    style.fontSize = resolveFontSize(style.fontSize, parent.fontSize);
    style.fontWeight = resolveFontWeight(style.fontWeight, parent.fontWeight);
    inheritLength(style.textIndent, parent.textIndent);
    inheritLength(style.lineHeight, parent.lineHeight);
    inheritLength(style.color, parent.color);
    inheritLength(style.backgroundColor, parent.backgroundColor);
    inheritKeyword(style.listStyleType, parent.listStyleType);
    inheritKeyword(style.textTransform, parent.textTransform);
    inheritKeyword(style.fontVariant, parent.fontVariant);
    inheritKeyword(style.textAlignLast, parent.textAlignLast);
    inheritKeyword(style.hyphens, parent.hyphens);
    inheritKeyword(style.writingMode, parent.writingMode);
    inheritKeyword(style.textOrientation, parent.textOrientation);
    inheritKeyword(style.textCombine, parent.textCombine);
    inheritKeyword(style.lineBreak, parent.lineBreak);
    inheritKeyword(style.wordBreak, parent.wordBreak);
    inheritKeyword(style.textJustify, parent.textJustify);
    inheritKeyword(style.direction, parent.direction);
    inheritKeyword(style.orphans, parent.orphans);
    inheritKeyword(style.widows, parent.widows);
    inheritLength(style.letterSpacing, parent.letterSpacing);
    inheritLength(style.wordSpacing, parent.wordSpacing);
    resolveSpacing(style.letterSpacing, style.fontSize.value);
    resolveSpacing(style.wordSpacing, style.fontSize.value);
    inheritDecorationDetails(style, parent);
    inheritKeyword(style.underlinePosition, parent.underlinePosition);
    inheritLength(style.underlineOffset, parent.underlineOffset);
    resolveSpacing(style.textDecorationThickness, style.fontSize.value);
    resolveSpacing(style.underlineOffset, style.fontSize.value);
    inheritKeyword(style.emphasisStyle, parent.emphasisStyle);
    inheritLength(style.emphasisColor, parent.emphasisColor);
    inheritKeyword(style.emphasisPosition, parent.emphasisPosition);
    inheritExplicitly(style, parent);
}

bool sameFont(const BkCssStyle& style, const BkCssStyle& parent) {
    return style.fontFamily == parent.fontFamily && style.fontSize == parent.fontSize &&
           style.fontStyle == parent.fontStyle && style.fontName == parent.fontName &&
           style.fontWeight == parent.fontWeight;
}

BkFontRequest fontRequestOf(const BkCssStyle& style) {
    BkFontRequest request;
    request.size = style.fontSize.value;
    request.weight = style.fontWeight >= css_fw_100 && style.fontWeight <= css_fw_900
                         ? style.fontWeight * 100 - 400
                         : 400;
    request.italic = style.fontStyle == css_fs_italic;  // oblique is not italic
    request.family = style.fontFamily;
    request.typeface = style.fontName;
    return request;
}
