// Fixed pages: a fixed-layout document laid out at its own page size, and
// the boxes positioned on it.
#include <algorithm>
#include <climits>

#include "bkepub.h"
#include "bkrender_internal.h"
#include "ldombinary.h"

using namespace bkrender;

namespace {

// The page size the section declares ("W H"), else its first picture's;
// false when it declares none and shows no picture.
bool declaredSize(ldomElement* section, uint16_t attribute, int& width, int& height) {
    lString16 size = section->attributeValue(LDOM_ANY_NS, attribute);
    int space = size.find(lString16(L" "));
    if (space > 0) {
        width = size.substr(0, space).toInt();
        height = size.substr(space + 1, size.length() - space - 1).toInt();
        if (width > 0 && height > 0) return true;
    }
    ldomElement* picture = nullptr;
    section->forEachElement([&](ldomNode* node) {
        const ldomElementType* type = node->getElementType();
        if (!picture && type && type->isObject) picture = static_cast<ldomElement*>(node);
    });
    BkImageSourceRef image = picture ? getObjectImage(picture) : BkImageSourceRef();
    if (image.isNull() || image->getWidth() <= 0 || image->getHeight() <= 0) return false;
    width = std::min(image->getWidth(), kEpubMaxViewportSide);
    height = std::min(image->getHeight(), kEpubMaxViewportSide);
    return true;
}

// The widest a positioned box is laid out, pixels: twice the largest page.
const int kRenderMaxPositionedWidth = 2 * kEpubMaxViewportSide;

bool isPositioned(const BkCssStyle& style) {
    return style.position == css_pos_absolute || style.position == css_pos_fixed;
}

// An inset in pixels of the page's side `base`; INT_MIN for auto.
int insetOf(const BkCssStyle& style, int side, int base, int em) {
    const BkCssLength& inset = style.inset[side];
    if (inset.type == css_val_unspecified || inset.type == css_val_inherit) return INT_MIN;
    return lengthToPixels(inset, base, em);
}

}  // namespace

bool isFixedPage(const ldomElement* element) {
    ldomDocument* document = element->getDocument();
    uint16_t attribute = document ? document->findAttrId(kEpubFixedPageAttribute) : 0;
    return attribute != 0 && element->hasAttribute(LDOM_ANY_NS, attribute);
}

BkFixedPageBox findFixedPage(ldomElement* root, int start) {
    BkFixedPageBox found;
    // Down the ancestors of the row: the child whose box holds it, level by
    // level (the fixed pages are sections of the body).
    ldomElement* element = root;
    for (int level = 0; element && level < kRenderMaxBlockDepth; ++level) {
        if (isFixedPage(element)) {
            found.section = element;
            found.box = element->absoluteRect();
            return found;
        }
        ldomElement* holder = nullptr;
        for (int i = 0; i < element->childCount() && !holder; ++i) {
            ldomElement* child = asElement(element->childAt(i));
            if (!child || !isShown(child)) continue;
            bkdomElementFormatRec box = child->absoluteRect();
            if (box.y <= start && start < box.y + std::max(box.height, 1)) holder = child;
        }
        element = holder;
    }
    return found;
}

ldomElement* bkrender::fixedPageOf(const ldomElement* block) {
    uint16_t attribute = block->getDocument()->findAttrId(kEpubFixedPageAttribute);
    if (attribute == 0) return nullptr;  // a book without fixed pages
    for (ldomElement* up = const_cast<ldomElement*>(block); up; up = up->parent())
        if (up->hasAttribute(LDOM_ANY_NS, attribute)) return up;
    return nullptr;
}

int bkrender::pageHeightFor(const ldomElement* block) {
    ldomElement* page = fixedPageOf(block);
    return page ? page->getFormatRecord()->height : block->getDocument()->pageHeight;
}

// The section's content is laid out at once, at the page's size, into lines
// of its own; the column gets one record for the whole page.
bool LayoutWalk::enterFixedPage(ldomElement* element, int x, int y, int parentTop, int depth,
                                int& taken) {
    int width = 0, height = 0;
    uint16_t attribute = element->getDocument()->findAttrId(kEpubFixedPageAttribute);
    if (!declaredSize(element, attribute, width, height)) {
        width = std::max(1, element->parent() ? element->parent()->getFormatRecord()->width : 1);
        height = std::max(1, element->getDocument()->pageHeight);
    }
    bkdomElementFormatRec* record = element->getFormatRecord();
    *record = bkdomElementFormatRec();
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    int top = parentTop + y;
    std::vector<BkLineRecord> lines;  // only the page as a whole is cut into pages
    LineTarget inside{nullptr, &lines, 0};
    LayoutWalk walk(inside);
    walk.fixedPage = element;
    walk.begin(element, x, y, width, parentTop, depth);
    record->height = height;  // what its pictures and paragraphs are set against
    while (!walk.step()) {
    }
    // The walk gave the section its content's height; the page keeps its own.
    *record = bkdomElementFormatRec();
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    laidOutText += walk.getLaidOutText();
    BkLineRecord page{};
    page.start = top;
    page.end = top + height;
    page.flags = lineBreakFlags(BK_BREAK_ALWAYS, BK_BREAK_ALWAYS);
    page.fixedPage = true;
    target.flush();
    target.add(page);
    taken = height;
    return true;
}

// A box placed by its insets on the fixed page (its containing block):
// laid out whole, at the width its insets or its own width leave, then moved
// up from the bottom when only the bottom is given. It takes no room in the
// flow of its parent.
void LayoutWalk::placePositioned(ldomElement* child, const ldomElement* parentBlock, int flowTop,
                                 int parentTop, int depth) {
    const BkCssStyle& style = *styleOf(child);
    bkdomElementFormatRec page = fixedPage->absoluteRect();
    bkdomElementFormatRec parent = parentBlock->absoluteRect();
    int pageWidth = page.width, pageHeight = page.height;
    int em = fontHeightOf(child);
    int left = insetOf(style, css_side_left, pageWidth, em);
    int right = insetOf(style, css_side_right, pageWidth, em);
    int top = insetOf(style, css_side_top, pageHeight, em);
    int bottom = insetOf(style, css_side_bottom, pageHeight, em);
    int width = pageWidth - (left == INT_MIN ? 0 : left) - (right == INT_MIN ? 0 : right);
    bool ownWidth = style.width.type != css_val_unspecified && style.width.type != css_val_inherit;
    if (ownWidth) {
        // The box's own width is its content's: margins and padding lie around it.
        BoxInsets around = insetsOf(style, pageWidth, em);
        width = lengthToPixels(style.width, pageWidth, em) + around.left + around.right +
                lengthToPixels(style.marginLeft, pageWidth, em) +
                lengthToPixels(style.marginRight, pageWidth, em);
    }
    width = std::max(width, 1);
    int boxLeft = left != INT_MIN    ? left
                  : right != INT_MIN ? pageWidth - right - width
                                     : parent.x - page.x;
    int boxTop = top != INT_MIN ? top : parent.y - page.y + flowTop;
    int x = page.x + boxLeft - parent.x;
    int y = page.y + boxTop - parent.y;
    // A picture sizes itself by its own width; its line gets the room to the
    // page's edge, since the formatter halves a picture as wide as its line.
    const ldomElementType* type = child->getElementType();
    if (ownWidth && type && type->isObject) width = std::max(width, pageWidth - boxLeft);
    // Lines are measured in 16 bits: a damaged sheet's box stays within reach.
    width = std::min(width, kRenderMaxPositionedWidth);
    LayoutWalk walk(target);
    walk.fixedPage = fixedPage;
    walk.begin(child, x, y, width, parentTop, depth);
    while (!walk.step()) {
    }
    if (top == INT_MIN && bottom != INT_MIN)
        child->getFormatRecord()->y += pageHeight - bottom - walk.getResult() - boxTop;
    laidOutText += walk.getLaidOutText();
}

bool LayoutWalk::positionedOnPage(const ldomElement* child) const {
    if (!fixedPage) return false;
    const BkCssStyle* style = styleOf(child);
    return style && isShown(child) && isPositioned(*style);
}
