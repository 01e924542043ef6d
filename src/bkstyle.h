// Computed styles: every element's style record from its type defaults, the
// document's style sheet, its own `style` attribute and its parent's style;
// and the font request that the style makes of a font manager (the engine
// context turns requests into fonts).
#ifndef OMBREL_BKSTYLE_H
#define OMBREL_BKSTYLE_H

#include <functional>

#include "bkcss.h"
#include "bkref.h"
#include "bkstring.h"

class ldomDocument;
class ldomNode;
class lxmlDocBase;

// Computed font sizes stop at the largest size a font is opened at
// (BK_MAX_FONT_SIZE, checked where both are known): nested relative sizes
// (200% in 200% in ...) would otherwise grow past 32 bits.
const int kStyleMaxFontSize = 1024;

// The lines a paragraph keeps at the foot (orphans) and head (widows) of a
// page unless a sheet says otherwise.
const int kStyleDefaultOrphansWidows = 2;

// What a style asks of the font manager.
struct BkFontRequest {
    int size = 0;      // pixels
    int weight = 400;  // 100..900
    bool italic = false;
    int family = css_ff_inherit;  // css_font_family_t
    lString8 typeface;            // the style's font-name list
};

// The record that stands in for the parent of the document's root and of its
// direct children: block, normal white-space, left-aligned, baseline, no
// decoration, auto page breaks, the base font's family, typeface and height,
// no indent, line height `interlinePercent` percent, colours unspecified
// (background 0xFFFFFF), disc list markers, no text transform, normal
// variant and spacing, text-align-last auto, hyphens auto, orphans and
// widows kStyleDefaultOrphansWidows.
BkCssStyle documentDefaultStyle(int fontFamily, const lString8& typeface, int fontHeight,
                                int interlinePercent);

// Compiles the value of a `style` attribute (the declarations without
// braces); null when it holds no accepted declaration.
SharedRef<BkCssDeclaration> parseInlineStyle(const lString16& declarations);

// Resolves what the element left to its parent: inherited fields take the
// parent's values, relative font sizes become pixels, font-weight keywords
// become numeric weights. Width, height, margins, padding, borders and float
// are not inherited (unless they say "inherit"). Lengths in rem, vw and vh
// become pixels of the viewport; letter and word spacing in em become pixels
// of the element's own font size.
// (`viewport` may be null when the style holds none of those units.)
void inheritStyle(BkCssStyle& style, const BkCssStyle& parent,
                  const BkCssViewport* viewport = nullptr);

// Computes an element's style (all but the font): type defaults, the sheet,
// the inline declarations, then inheritance from `parent`. The type defaults
// are ignored when `hasTypeRecord` is false. Node as for applyStyleSheet.
template <class Node>
BkCssStyle computeStyle(const Node* node, const BkStyleSheet& sheet, bool hasTypeRecord,
                        int typeDisplay, int typeWhiteSpace, const lString16& inlineStyle,
                        const BkCssStyle& parent);

// Whether the two styles ask for the same font (family, size, style,
// typeface and weight): then the element shares its parent's font.
bool sameFont(const BkCssStyle& style, const BkCssStyle& parent);

// The request for a computed style: size in pixels, weight 100..900 from the
// numeric weights (400 for any other value), italic for italic only.
BkFontRequest fontRequestOf(const BkCssStyle& style);

// ------------------------------------------------------ the document tree

// A document's name maps as the name map of a style sheet. Borrows the
// document, which must outlive every parse.
class ldomDocumentNames : public BkCssNameMap {
public:
    explicit ldomDocumentNames(lxmlDocBase* document);
    uint16_t getElementId(const lString16& name) override;
    uint16_t getAttrId(const lString16& name) override;
    uint16_t getElementMarkId(const lString16& name) override;

private:
    lxmlDocBase* document;
};

// A style sheet whose names are interned in one document.
class BkDocumentStyleSheet : public BkStyleSheet {
public:
    explicit BkDocumentStyleSheet(lxmlDocBase* document) : BkStyleSheet(&names), names(document) {}

private:
    ldomDocumentNames names;  // only its address is used before it is built
};

// The style records kept for sharing between the elements styled one after
// the other: a new record equal to one of the kWays last used at its tree
// level (or to the parent's) is shared instead of kept twice, so the
// paragraphs of a book hold one record between them, and so do siblings of
// a few kinds taking turns (a title, its paragraphs, the next section). At
// most kLevels x kWays records are held. Entries are only ever compared by
// value, so a record left from an earlier document is as good as any. Each
// engine context owns one; it holds pooled references, so it must go before
// destroyAllPools.
class BkStyleCache {
public:
    static const int kLevels = 32;
    static const int kWays = 4;

    // The shared record equal to `style` for an element at tree `level`.
    SharedRef<BkCssStyle> share(const BkCssStyle& style, const SharedRef<BkCssStyle>& parent,
                                int level);
    // Drops every kept record.
    void clear();

private:
    // Per level, most recently used first.
    SharedRef<BkCssStyle> recent[kLevels][kWays];
};

// Computes and stores an element's style. The parent must be styled first;
// for the root's children the document's default style stands in for it
// (unset defaults pass nothing on). Text nodes and the root are left alone.
// Records are shared through `cache` between elements with equal styles:
// replace a stored record, never modify it.
void initFormatData(ldomNode* node, const BkStyleSheet& sheet, BkStyleCache& cache);

// Calls `visit` for the root's last element child (the book's top element; a
// leading "?xml" element stays out) and every element below it, parents
// first: the order in which elements are styled.
void forEachStyledElement(ldomDocument* document, const std::function<void(ldomNode*)>& visit);

// ------------------------------------------------------- inline bodies

namespace bkstyle_detail {

inline bool forcesBreak(int32_t pageBreak) {
    return pageBreak == css_pb_always || pageBreak == css_pb_left || pageBreak == css_pb_right;
}

// Whether an element stands before (step -1) or after (step 1) the node
// among its siblings.
template <class Node>
bool hasElementSibling(const Node* node, int step) {
    auto* parent = node->parent();
    if (!parent) return false;
    int count = static_cast<int>(parent->childCount());
    for (int i = node->indexInParent() + step; i >= 0 && i < count; i += step)
        if (parent->childAt(i)->elementId() != 0) return true;
    return false;
}

// Page breaks reach the lines through inheritance: a forced break before
// (after) a block passes to its first (last) child only, so that the block
// breaks once and its paragraphs do not each start a page.
template <class Node>
void keepForcedBreaksAtTheEdges(const Node* node, BkCssStyle& style, const BkCssStyle& parent) {
    if (style.pageBreakBefore == css_pb_inherit && forcesBreak(parent.pageBreakBefore) &&
        hasElementSibling(node, -1))
        style.pageBreakBefore = css_pb_auto;
    if (style.pageBreakAfter == css_pb_inherit && forcesBreak(parent.pageBreakAfter) &&
        hasElementSibling(node, 1))
        style.pageBreakAfter = css_pb_auto;
}

}  // namespace bkstyle_detail

template <class Node>
BkCssStyle computeStyle(const Node* node, const BkStyleSheet& sheet, bool hasTypeRecord,
                        int typeDisplay, int typeWhiteSpace, const lString16& inlineStyle,
                        const BkCssStyle& parent) {
    BkCssStyle style;
    if (hasTypeRecord) {
        style.display = typeDisplay;
        style.whiteSpace = typeWhiteSpace;
    }
    SharedRef<BkCssDeclaration> declarations;
    if (!inlineStyle.empty()) declarations = parseInlineStyle(inlineStyle);
    // The inline declarations win over the sheet.
    bool viewportUnits = applyStyleSheet(sheet, node, style, declarations.get());
    bkstyle_detail::keepForcedBreaksAtTheEdges(node, style, parent);
    inheritStyle(style, parent, viewportUnits ? &sheet.getViewport() : nullptr);
    return style;
}

#endif
