// Styling the document tree: each element's computed style and font from the
// document's sheet, its type record, its `style` attribute and its parent.
#include "bkstyle.h"
#include "ldomdocument.h"

namespace {

// The computed records of the most recent elements, one per tree level. A new
// record equal to one of them (or to the parent's) is shared instead of kept
// twice, so the paragraphs of a book hold one record between them. Entries are
// only ever compared by value, so a record left from an earlier document is
// as good as any. The array itself is never freed: a static destructor would
// run after the pools are gone; releaseSharedStyles empties it instead.
const int kSharedStyleLevels = 32;

SharedRef<BkCssStyle>* recentStyles() {
    static SharedRef<BkCssStyle>* recent = new SharedRef<BkCssStyle>[kSharedStyleLevels];
    return recent;
}

SharedRef<BkCssStyle> sharedRecord(const BkCssStyle& style, const SharedRef<BkCssStyle>& parent,
                                   int level) {
    if (!parent.isNull() && *parent == style) return parent;
    SharedRef<BkCssStyle>& recent = recentStyles()[level % kSharedStyleLevels];
    if (recent.isNull() || *recent != style) recent = SharedRef<BkCssStyle>(new BkCssStyle(style));
    return recent;
}

}  // namespace

void releaseSharedStyles() {
    SharedRef<BkCssStyle>* recent = recentStyles();
    for (int level = 0; level < kSharedStyleLevels; ++level)
        recent[level] = SharedRef<BkCssStyle>();
}

ldomDocumentNames::ldomDocumentNames(lxmlDocBase* document) : document(document) {}

uint16_t ldomDocumentNames::getElementId(const lString16& name) {
    return document->getElementId(name);
}

uint16_t ldomDocumentNames::getAttrId(const lString16& name) {
    return document->getAttrId(name);
}

void initFormatData(ldomNode* node, const BkStyleSheet& sheet) {
    if (!node || !node->isElement() || node->isRoot()) return;
    ldomElement* element = static_cast<ldomElement*>(node);
    ldomDocument* document = element->getDocument();
    ldomElement* parent = element->parent();
    bool topLevel = parent->isRoot();
    const SharedRef<BkCssStyle>& parentStyle =
        topLevel ? document->getDefaultStyle() : parent->getStyle();
    const SharedRef<BkFont>& parentFont = topLevel ? document->getDefaultFont() : parent->getFont();
    // A parent left unstyled (no render defaults yet) passes everything on as
    // unset rather than failing.
    BkCssStyle unset;
    const BkCssStyle& inherited = parentStyle.isNull() ? unset : *parentStyle;

    const ldomElementType* type = element->getElementType();
    lString16 inlineStyle;
    if (element->attributeCount() > 0)
        inlineStyle = element->attributeValue(LDOM_ANY_NS, document->getAttrId(L"style"));
    BkCssStyle style =
        computeStyle<ldomNode>(element, sheet, type != nullptr, type ? type->display : 0,
                               type ? type->whiteSpace : 0, inlineStyle, inherited);
    element->setStyle(sharedRecord(style, parentStyle, element->level()));

    // A font the manager cannot give falls back to the parent's: text is
    // still drawn, in the wrong size rather than not at all.
    BkFontRef font;
    if (!sameFont(style, inherited)) font = requestFont(fontRequestOf(style));
    element->setFont(font.isNull() ? parentFont : font);
}

void initDocumentStyles(ldomDocument* document, const BkStyleSheet& sheet) {
    resetSiblingCounts();
    ldomElement* root = document->getRootNode();
    for (int i = root->childCount() - 1; i >= 0; --i) {
        ldomNode* top = root->childAt(i);
        if (top->isElement()) {
            top->forEachElement([&sheet](ldomNode* node) { initFormatData(node, sheet); });
            return;
        }
    }
}
