// The box around a block's content: padding and borders, their space in the
// layout and their drawing (the background fills the padding box).
#include <algorithm>

#include "bkrender_internal.h"

using namespace bkrender;

namespace {

bool isDrawn(const BkCssBorderSide& side) {
    return side.style != css_bs_none && side.style != css_bs_hidden && side.style != css_bs_inherit;
}

// Dashes and dots of a border side along its length, as runs of `on` pixels
// followed by `off` pixels; a solid side is one run.
void dashPattern(int style, int thickness, int& on, int& off) {
    if (style == css_bs_dotted) {
        on = off = std::max(thickness, 1);
    } else if (style == css_bs_dashed) {
        on = std::max(thickness * 3, 3);
        off = std::max(thickness * 2, 2);
    } else {
        on = 1 << 30;
        off = 0;
    }
}

// One side as a filled band [left, right) x [top, bottom); horizontal when
// the band is wider than tall. Double borders are two bands of a third.
void drawBand(BkDrawBuf* buf, int style, bkRect band, uint32_t colour, bool horizontal) {
    int thickness = horizontal ? band.height() : band.width();
    if (style == css_bs_double && thickness >= 3) {
        int third = (thickness + 1) / 3;
        bkRect first = band, second = band;
        if (horizontal) {
            first.bottom = first.top + third;
            second.top = second.bottom - third;
        } else {
            first.right = first.left + third;
            second.left = second.right - third;
        }
        drawBand(buf, css_bs_solid, first, colour, horizontal);
        drawBand(buf, css_bs_solid, second, colour, horizontal);
        return;
    }
    int on, off;
    dashPattern(style, thickness, on, off);
    int start = horizontal ? band.left : band.top;
    int end = horizontal ? band.right : band.bottom;
    for (int a = start; a < end; a += on + off) {
        int b = std::min(end, a + on);
        if (horizontal)
            buf->fillRect(a, band.top, b, band.bottom, colour);
        else
            buf->fillRect(band.left, a, band.right, b, colour);
    }
}

uint32_t borderColour(const BkCssBorderSide& side, const BkCssStyle& style, uint32_t textColour) {
    const BkCssLength& colour = side.color.type == css_val_current_color ? style.color : side.color;
    return colour.type == css_val_color ? uint32_t(colour.value & 0xFFFFFF) : textColour;
}

}  // namespace

BoxInsets bkrender::paddingInsets(const BkCssStyle& style, int width, int em) {
    auto side = [&](int index) {
        return std::max(0, lengthToPixels(style.padding[index], width, em));
    };
    return BoxInsets{side(css_side_left), side(css_side_right), side(css_side_top),
                     side(css_side_bottom)};
}

BoxInsets bkrender::borderInsets(const BkCssStyle& style, int width, int em) {
    auto side = [&](int index) {
        const BkCssBorderSide& border = style.border[index];
        if (!isDrawn(border)) return 0;
        return std::clamp(lengthToPixels(border.width, width, em), 0, kRenderMaxBorderWidth);
    };
    return BoxInsets{side(css_side_left), side(css_side_right), side(css_side_top),
                     side(css_side_bottom)};
}

BoxInsets bkrender::insetsOf(const BkCssStyle& style, int width, int em) {
    BoxInsets padding = paddingInsets(style, width, em);
    BoxInsets border = borderInsets(style, width, em);
    return BoxInsets{padding.left + border.left, padding.right + border.right,
                     padding.top + border.top, padding.bottom + border.bottom};
}

void bkrender::drawBorders(BkDrawBuf* buf, const BkCssStyle& style, const bkRect& paddingBox,
                           const BoxInsets& border) {
    uint32_t text = buf->getTextColor();
    const bkRect& p = paddingBox;
    bkRect outer(p.left - border.left, p.top - border.top, p.right + border.right,
                 p.bottom + border.bottom);
    // Top and bottom run the whole outer width; left and right fill between.
    const struct {
        int side;
        bkRect band;
        bool horizontal;
    } bands[] = {
        {css_side_top, bkRect(outer.left, outer.top, outer.right, p.top), true},
        {css_side_bottom, bkRect(outer.left, p.bottom, outer.right, outer.bottom), true},
        {css_side_left, bkRect(outer.left, p.top, p.left, p.bottom), false},
        {css_side_right, bkRect(p.right, p.top, outer.right, p.bottom), false},
    };
    for (const auto& band : bands) {
        if (band.band.isEmpty()) continue;
        const BkCssBorderSide& side = style.border[band.side];
        drawBand(buf, side.style, band.band, borderColour(side, style, text), band.horizontal);
    }
}
