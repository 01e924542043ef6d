// Styling the document tree: each element's computed style and font from the
// document's sheet, its type record, its `style` attribute and its parent.
#include "bkepub.h"
#include "bkstyle.h"
#include "ldomdocument.h"

static_assert(int(css_d_inline) == ldomElementType::DISPLAY_INLINE &&
                  int(css_d_block) == ldomElementType::DISPLAY_BLOCK &&
                  int(css_d_none) == ldomElementType::DISPLAY_NONE,
              "the tree reads computed display values as its type display values");

SharedRef<BkCssStyle> BkStyleCache::share(const BkCssStyle& style,
                                          const SharedRef<BkCssStyle>& parent, int level) {
    if (!parent.isNull() && *parent == style) return parent;
    SharedRef<BkCssStyle>* ways = recent[level % kLevels];
    int found = 0;
    while (found < kWays && !ways[found].isNull() && *ways[found] != style)
        ++found;
    SharedRef<BkCssStyle> shared;
    if (found < kWays && !ways[found].isNull()) {
        shared = ways[found];
    } else {
        shared = SharedRef<BkCssStyle>(new BkCssStyle(style));
        found = kWays - 1;  // the least recently used record goes
    }
    for (int i = found; i > 0; --i)
        ways[i] = ways[i - 1];
    ways[0] = shared;
    return shared;
}

void BkStyleCache::clear() {
    for (SharedRef<BkCssStyle>* ways : recent)
        for (int i = 0; i < kWays; ++i)
            ways[i] = SharedRef<BkCssStyle>();
}

ldomDocumentNames::ldomDocumentNames(lxmlDocBase* document) : document(document) {}

uint16_t ldomDocumentNames::getElementId(const lString16& name) {
    // The importers keep an HTML img as the tree's image element: a book's
    // sheet that names img means it.
    if (name == lString16(L"img")) return document->getElementId(L"image");
    // So is an inline SVG drawing, marked as one: a sheet that names svg
    // means the drawing.
    if (name == lString16(L"svg")) return document->getElementId(L"image");
    return document->getElementId(name);
}

uint16_t ldomDocumentNames::getElementMarkId(const lString16& name) {
    return name == lString16(L"svg") ? document->getAttrId(kEpubDrawingAttribute) : 0;
}

uint16_t ldomDocumentNames::getAttrId(const lString16& name) {
    return document->getAttrId(name);
}

namespace {

// HTML's dir attribute: the element's direction, isolated from the text
// around it. It is taken as strongly as the style attribute.
void applyDirAttribute(lString16 value, BkCssStyle& style) {
    value.trim();
    value.toLower();
    int direction = value == L"rtl"    ? css_dir_rtl
                    : value == L"ltr"  ? css_dir_ltr
                    : value == L"auto" ? css_dir_auto
                                       : css_dir_inherit;
    if (direction == css_dir_inherit) return;
    style.direction = direction;
    if (style.unicodeBidi == css_ub_normal) style.unicodeBidi = css_ub_isolate;
}

}  // namespace

void initFormatData(ldomNode* node, const BkStyleSheet& sheet, BkStyleCache& cache) {
    if (!node || !node->isElement() || node->isRoot()) return;
    ldomElement* element = static_cast<ldomElement*>(node);
    ldomDocument* document = element->getDocument();
    ldomElement* parent = element->parent();
    bool topLevel = parent->isRoot();
    const SharedRef<BkCssStyle>& parentStyle =
        topLevel ? document->getDefaultStyle() : parent->getStyle();
    // A parent left unstyled (no render defaults yet) passes everything on as
    // unset rather than failing.
    BkCssStyle unset;
    const BkCssStyle& inherited = parentStyle.isNull() ? unset : *parentStyle;

    const ldomElementType* type = element->getElementType();
    lString16 inlineStyle;
    lString16 direction;
    if (element->attributeCount() > 0) {
        inlineStyle = element->attributeValue(LDOM_ANY_NS, document->getAttrId(L"style"));
        direction = element->attributeValue(LDOM_ANY_NS, document->getAttrId(L"dir"));
    }
    BkCssStyle style =
        computeStyle<ldomNode>(element, sheet, type != nullptr, type ? type->display : 0,
                               type ? type->whiteSpace : 0, inlineStyle, inherited);
    applyDirAttribute(direction, style);
    element->setStyle(cache.share(style, parentStyle, element->level()), style.display);
}

void forEachStyledElement(ldomDocument* document, const std::function<void(ldomNode*)>& visit) {
    ldomElement* root = document->getRootNode();
    for (int i = root->childCount() - 1; i >= 0; --i) {
        ldomNode* top = root->childAt(i);
        if (top->isElement()) {
            top->forEachElement(visit);
            return;
        }
    }
}
