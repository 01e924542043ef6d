// Computed styles: inheritance, the inline style, the font request.
#include "bkstyle.h"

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
    style.textAlign = css_ta_left;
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
    return style;
}

void applyInlineStyle(const lString16& declarations, BkCssStyle& style) {
    lString8 block("{");
    block += encodeUtf8(declarations);
    block += "}";
    const char* cursor = block.c_str();
    SharedRef<BkCssDeclaration> declaration = parseDeclaration(cursor, cursor + block.length());
    if (!declaration.isNull()) applyDeclaration(*declaration, style);
}

void inheritStyle(BkCssStyle& style, const BkCssStyle& parent) {
    inheritKeyword(style.display, parent.display);
    inheritKeyword(style.whiteSpace, parent.whiteSpace);
    inheritKeyword(style.textAlign, parent.textAlign);
    inheritKeyword(style.textDecoration, parent.textDecoration);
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
