// The directions of a paragraph: its base direction and its characters'
// levels, with the directional scopes of its inline elements.
#include <algorithm>

#include "bkbidi.h"
#include "bkfont.h"
#include "bktextfmt_imp.h"
#include "ldomdocument.h"

namespace {

// A paragraph needs no more scopes than the algorithm has levels: deeper
// ones (a hostile file's thousands of nested isolates) are left out, the
// outermost kept.
const size_t kMaxScopes = kBidiMaxLevel + 2;

// Stands for a picture among the characters: a neutral, as the algorithm
// takes an object.
const lChar16 kObjectCharacter = 0xFFFC;

thread_local BkBidiParagraph analysis;
thread_local std::vector<const ldomElement*> openScopes;
thread_local std::vector<const ldomElement*> itemScopes;

bool opensScope(const BkCssStyle& style) {
    return style.unicodeBidi != css_ub_normal && style.unicodeBidi != css_ub_inherit;
}

// The inline elements around the node that open a scope, outermost first.
void scopesOf(const ldomNode* node, std::vector<const ldomElement*>& scopes) {
    scopes.clear();
    const ldomElement* element =
        node ? (node->isElement() ? static_cast<const ldomElement*>(node) : node->parent())
             : nullptr;
    for (; element && !element->getStyle().isNull(); element = element->parent()) {
        const BkCssStyle& style = *element->getStyle();
        if (style.display != css_d_inline) break;  // the block holding the paragraph
        if (opensScope(style)) scopes.push_back(element);
    }
    std::reverse(scopes.begin(), scopes.end());
    if (scopes.size() > kMaxScopes) scopes.resize(kMaxScopes);
}

void openScope(const BkCssStyle& style, std::vector<lChar16>& chars) {
    bool rtl = style.direction == css_dir_rtl;
    switch (style.unicodeBidi) {
        case css_ub_embed:
            chars.push_back(rtl ? kBidiRLE : kBidiLRE);
            break;
        case css_ub_bidi_override:
            chars.push_back(rtl ? kBidiRLO : kBidiLRO);
            break;
        case css_ub_isolate_override:
            chars.push_back(rtl ? kBidiRLI : kBidiLRI);
            chars.push_back(rtl ? kBidiRLO : kBidiLRO);
            break;
        case css_ub_plaintext:
            chars.push_back(kBidiFSI);
            break;
        default:  // isolate
            chars.push_back(style.direction == css_dir_auto ? kBidiFSI : rtl ? kBidiRLI : kBidiLRI);
            break;
    }
}

void closeScope(const BkCssStyle& style, std::vector<lChar16>& chars) {
    switch (style.unicodeBidi) {
        case css_ub_embed:
        case css_ub_bidi_override:
            chars.push_back(kBidiPDF);
            break;
        case css_ub_isolate_override:
            chars.push_back(kBidiPDF);
            chars.push_back(kBidiPDI);
            break;
        default:
            chars.push_back(kBidiPDI);
            break;
    }
}

}  // namespace

bool ParagraphBidi::needsLevels(const SourceItem* items, uint32_t first, uint32_t end) const {
    if (rtl || (items[first].flags & FMT_DIR_OVERRIDE)) return true;
    for (uint32_t i = first; i < end; ++i) {
        if (items[i].flags & FMT_BIDI_SCOPE) return true;
        if (items[i].text && bidiNeedsLevels(items[i].text, items[i].length)) return true;
    }
    return false;
}

void ParagraphBidi::analyse(const SourceItem* items, uint32_t first, uint32_t end) {
    uint32_t flags = items[first].flags;
    rtl = (flags & FMT_DIR_RTL) != 0;
    if (flags & FMT_DIR_AUTO) {
        BkBidiDirection found = BK_BIDI_LTR;  // no strong character: left to right
        for (uint32_t i = first; i < end; ++i)
            if (items[i].text && bidiFirstStrong(items[i].text, items[i].length, found)) break;
        rtl = found == BK_BIDI_RTL;
    }
    firstItem = first;
    withLevels = needsLevels(items, first, end);
    if (!withLevels) return;
    collectText(items, first, end);
    analysis.analyse(chars.data(), uint32_t(chars.size()), rtl ? BK_BIDI_RTL : BK_BIDI_LTR);
    levels = analysis.levels();
}

void ParagraphBidi::collectText(const SourceItem* items, uint32_t first, uint32_t end) {
    chars.clear();
    itemStart.resize(end - first);
    openScopes.clear();
    if (items[first].flags & FMT_DIR_OVERRIDE) chars.push_back(rtl ? kBidiRLO : kBidiLRO);
    for (uint32_t i = first; i < end; ++i) {
        const SourceItem& item = items[i];
        if (item.flags & FMT_BIDI_SCOPE)
            scopesOf(item.node, itemScopes);
        else
            itemScopes.clear();
        size_t shared = 0;
        while (shared < openScopes.size() && shared < itemScopes.size() &&
               openScopes[shared] == itemScopes[shared])
            ++shared;
        for (size_t k = openScopes.size(); k > shared; --k)
            closeScope(*openScopes[k - 1]->getStyle(), chars);
        for (size_t k = shared; k < itemScopes.size(); ++k)
            openScope(*itemScopes[k]->getStyle(), chars);
        openScopes.swap(itemScopes);
        itemStart[i - first] = uint32_t(chars.size());
        if (item.flags & FMT_IMAGE)
            chars.push_back(kObjectCharacter);
        else
            chars.insert(chars.end(), item.text, item.text + item.length);
    }
}

int measureByLevels(BkFont* font, const lChar16* text, int length, const uint8_t* levels,
                    uint16_t* widths, uint8_t* flags, int maxWidth) {
    if (!levels) return font->measureText(text, length, widths, flags, maxWidth, '?');
    int base = 0;
    for (int done = 0; done < length;) {
        int end = done + 1;
        while (end < length && levels[end] == levels[done])
            ++end;
        BkShapingDirectionScope direction((levels[done] & 1) ? BK_SHAPE_RTL : BK_SHAPE_LTR);
        int count = end - done;
        int fits = font->measureText(text + done, count, widths + done, flags + done,
                                     std::max(maxWidth - base, 0), '?');
        // Past a limit only the word that crosses it is filled.
        int filled = fits < count ? std::min(count, fits + kHyphenatorMaxWord + 1) : count;
        for (int k = done; k < done + filled; ++k)
            widths[k] = uint16_t(std::min(0xFFFF, widths[k] + base));
        if (fits < count) return done + fits;
        // A soft hyphen's entry holds the hyphen drawn at a break there,
        // which the characters after it do not carry.
        bool softHyphen = text[end - 1] == BK_SOFT_HYPHEN;
        base = softHyphen ? (end - 1 > done ? widths[end - 2] : base) : widths[end - 1];
        done = end;
    }
    return length;
}
