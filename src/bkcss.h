// The CSS subset: property and keyword values, the computed style record the
// declarations write into, compiled declarations, selectors and the style
// sheet that holds them per element id.
//
// Style sheet text is 8-bit (UTF-8); property names and keywords are matched
// byte-wise and case-sensitively, named colours without regard to ASCII case.
// Malformed text never fails a parse: a bad selector drops its rule, unknown
// properties and bad values are ignored, and any bytes are safe to parse.
#ifndef OMBREL_BKCSS_H
#define OMBREL_BKCSS_H

#include <cstdint>
#include <vector>

#include "bkref.h"
#include "bkstring.h"

// ------------------------------------------------------------ property codes

// Codes of the compiled form, in the order of the property-name table.
enum css_property_t {
    cssp_display = 1,
    cssp_white_space,
    cssp_text_align,
    cssp_text_decoration,
    cssp_color,
    cssp_background_color,
    cssp_vertical_align,
    cssp_font_family,
    cssp_font_names,  // the typeface names that a font-family list leaves
    cssp_font_size,
    cssp_font_style,
    cssp_font_weight,
    cssp_text_indent,
    cssp_line_height,
    cssp_width,
    cssp_height,
    cssp_margin_left,
    cssp_margin_right,
    cssp_margin_top,
    cssp_margin_bottom,
    cssp_margin,  // one length for all four margins
    cssp_page_break_before,
    cssp_page_break_after,
    cssp_page_break_inside,
    cssp_stop  // terminates a compiled declaration
};

// ------------------------------------------------------------ keyword values
// Each keyword property stores the index of its keyword; 0 is always inherit.

enum css_display_t {
    css_d_inherit,
    css_d_inline,
    css_d_block,
    css_d_list_item,
    css_d_run_in,
    css_d_compact,
    css_d_marker,
    css_d_table,
    css_d_inline_table,
    css_d_table_row_group,
    css_d_table_header_group,
    css_d_table_footer_group,
    css_d_table_row,
    css_d_table_column_group,
    css_d_table_column,
    css_d_table_cell,
    css_d_table_caption,
    css_d_none
};

enum css_white_space_t { css_ws_inherit, css_ws_normal, css_ws_pre, css_ws_nowrap };

enum css_text_align_t { css_ta_inherit, css_ta_left, css_ta_right, css_ta_center, css_ta_justify };

enum css_text_decoration_t {
    css_td_inherit,
    css_td_none,
    css_td_underline,
    css_td_overline,
    css_td_line_through,
    css_td_blink
};

enum css_vertical_align_t {
    css_va_inherit,
    css_va_baseline,
    css_va_sub,
    css_va_super,
    css_va_top,
    css_va_text_top,
    css_va_middle,
    css_va_bottom,
    css_va_text_bottom
};

// Also the family values of the font manager.
enum css_font_family_t {
    css_ff_inherit,
    css_ff_serif,
    css_ff_sans_serif,
    css_ff_cursive,
    css_ff_fantasy,
    css_ff_monospace
};

enum css_font_style_t { css_fs_inherit, css_fs_normal, css_fs_italic, css_fs_oblique };

enum css_font_weight_t {
    css_fw_inherit,
    css_fw_normal,
    css_fw_bold,
    css_fw_bolder,
    css_fw_lighter,
    css_fw_100,
    css_fw_200,
    css_fw_300,
    css_fw_400,
    css_fw_500,
    css_fw_600,
    css_fw_700,
    css_fw_800,
    css_fw_900
};

enum css_page_break_t {
    css_pb_inherit,
    css_pb_auto,
    css_pb_always,
    css_pb_avoid,
    css_pb_left,
    css_pb_right
};

// ------------------------------------------------------- lengths and colours

enum css_value_type_t {
    css_val_inherit = 0,
    css_val_unspecified = 1,
    css_val_px = 2,
    css_val_em = 3,  // value in 1/256 em
    css_val_pt = 8,  // value in 1/256 pt ("ex" reads as pt)
    css_val_percent = 10,
    css_val_color = 11  // value 0xRRGGBB
};

// A length or a colour. px and percent values are whole numbers; em and pt
// values carry 8 fraction bits.
struct BkCssLength {
    int32_t type = css_val_inherit;
    int32_t value = 0;

    BkCssLength() = default;
    BkCssLength(int32_t lengthType, int32_t lengthValue) : type(lengthType), value(lengthValue) {}
    bool operator==(const BkCssLength& other) const {
        return type == other.type && value == other.value;
    }
    bool operator!=(const BkCssLength& other) const { return !(*this == other); }
};

// Bounds a style sheet's numbers so that fixed-point values and the sizes
// derived from them stay far from 32-bit overflow: a larger integer part is
// cut to this, and fraction digits after the sixth are read but not used.
const int32_t kCssMaxLengthInteger = 100000;
const int kCssMaxFractionDigits = 6;

// ------------------------------------------------------------ style record

// The computed values of one element (shared by reference between the node
// and its readers). A new record holds the defaults below.
struct BkCssStyle {
    int32_t display = css_d_inherit;
    int32_t whiteSpace = css_ws_inherit;
    int32_t textAlign = css_ta_inherit;
    int32_t textDecoration = css_td_inherit;
    int32_t verticalAlign = css_va_inherit;
    int32_t fontFamily = css_ff_inherit;
    lString8 fontName;  // typeface names, each in double quotes, ", "-separated
    BkCssLength fontSize;
    int32_t fontStyle = css_fs_inherit;
    int32_t fontWeight = css_fw_inherit;
    BkCssLength textIndent;
    BkCssLength lineHeight;
    BkCssLength width{css_val_unspecified, 0};
    BkCssLength height{css_val_unspecified, 0};
    BkCssLength marginLeft{css_val_px, 0};
    BkCssLength marginRight{css_val_px, 0};
    BkCssLength marginTop{css_val_px, 0};
    BkCssLength marginBottom{css_val_px, 0};
    BkCssLength color;
    BkCssLength backgroundColor;
    int32_t pageBreakBefore = css_pb_inherit;
    int32_t pageBreakAfter = css_pb_inherit;
    int32_t pageBreakInside = css_pb_inherit;

    bool operator==(const BkCssStyle& other) const;
    bool operator!=(const BkCssStyle& other) const { return !(*this == other); }
};

// -------------------------------------------------------- compiled declaration

// A longer block is cut: a property whose values would not fit is dropped
// (the ones before it stay, smaller ones after it may still fit).
const int kCssMaxDeclarationValues = 512;  // the terminator included

// One compiled declaration block: for each accepted property its code and
// data (keyword: index; length and colour: type, value; typeface names: the
// byte count, then one value per byte), ended by cssp_stop. Shared by all
// selectors of its rule.
struct BkCssDeclaration {
    std::vector<int32_t> values;
    lString8 fontNames;  // the typeface bytes of the values, ready to assign
};

// Writes every property of the declaration into the style.
void applyDeclaration(const BkCssDeclaration& declaration, BkCssStyle& style);

// Parses one block in braces. `cursor` may start on blanks before "{"; it
// ends past the block's "}", or at `end` when the block is not closed. Null
// when there is no "{", the block is not closed, or no property is accepted.
SharedRef<BkCssDeclaration> parseDeclaration(const char*& cursor, const char* end);

// ------------------------------------------------------------ selectors

enum css_condition_kind_t {
    cssc_parent = 1,            // E > ...: the parent is E; it becomes current
    cssc_ancestor = 2,          // E ...: the nearest ancestor E becomes current
    cssc_previous_sibling = 3,  // E + ...: the node just before is E; it becomes current
    cssc_attr_exists = 4,       // [a]
    cssc_attr_equals = 5,       // [a=v]
    cssc_attr_has_word = 6,     // [a~=v]: v is one of the blank-separated words
    cssc_attr_starts_with = 7,  // [a|=v]
    cssc_id = 8,                // #v: the id attribute equals v
    cssc_class = 9              // .v: the whole class attribute equals v
};

// Attribute values in selectors are longer than this only in a damaged sheet:
// such a selector is rejected.
const int kCssMaxSelectorValueLength = 64;

// One test of a selector. For the combinators `id` is an element id (0: any
// element); for the others it is an attribute id.
struct BkCssCondition {
    int kind;
    uint16_t id;
    lString16 value;
    BkCssCondition* next;  // owned: the condition further from the subject
};

// A selector owns its conditions and shares its rule's declaration.
struct BkCssSelector {
    uint16_t elementId = 0;                // 0 for "*"
    BkCssCondition* conditions = nullptr;  // the one nearest the subject first
    SharedRef<BkCssDeclaration> declaration;
    int specificity = 0;            // not computed: the sheet applies in source order
    BkCssSelector* next = nullptr;  // the next selector of the same list

    BkCssSelector() = default;
    BkCssSelector(const BkCssSelector&) = delete;
    BkCssSelector& operator=(const BkCssSelector&) = delete;
    ~BkCssSelector();
};

// ------------------------------------------------------------ @font-face

// One entry of a face's `src` list, as written: quotes removed, escapes and
// relative URLs left for the caller, who knows where the sheet came from.
struct BkCssFontSource {
    lString8 url;        // url(...); empty for a local() entry
    lString8 localName;  // local(...): a face the system may already have
    lString8 format;     // the first format("...") hint, lower case; empty when none
};

// An @font-face rule. A rule without a family or without a usable source is
// not kept. Weights: normal 400, bold 700, numbers 1..1000 as written.
struct BkCssFontFace {
    lString8 family;  // the name the sheet's font-family lists refer to
    int weight = 400;
    bool italic = false;                   // italic or oblique
    std::vector<BkCssFontSource> sources;  // in the order of preference

    bool isBold() const { return weight >= 600; }
};

// ------------------------------------------------------------ style sheet

// Where a style sheet interns the element and attribute names it meets (the
// document's name maps): new names get new ids; 0 when no id is left, and a
// selector naming such a name is dropped.
class BkCssNameMap {
public:
    virtual ~BkCssNameMap() {}
    virtual uint16_t getElementId(const lString16& name) = 0;
    virtual uint16_t getAttrId(const lString16& name) = 0;
};

// The rules of one document: a list of selectors per subject element id, in
// the order they were added; index 0 holds those for "*". Owns its selectors;
// borrows the name map, which must outlive every parse.
class BkStyleSheet {
public:
    explicit BkStyleSheet(BkCssNameMap* names) : names(names) {}
    ~BkStyleSheet() { clear(); }
    BkStyleSheet(const BkStyleSheet&) = delete;
    BkStyleSheet& operator=(const BkStyleSheet&) = delete;

    void clear();
    BkCssNameMap* getNameMap() const { return names; }
    // The first selector for the subject id, null when there is none.
    const BkCssSelector* firstSelector(uint16_t elementId) const {
        return elementId < lists.size() ? lists[elementId].head : nullptr;
    }
    int listCount() const { return static_cast<int>(lists.size()); }
    bool isEmpty() const;
    // Takes ownership; the selector goes to the end of its subject's list.
    void addSelector(BkCssSelector* selector);
    // The @font-face rules of every sheet parsed into this one, in source
    // order; the font layer registers them (later ones win on equal keys).
    const std::vector<BkCssFontFace>& getFontFaces() const { return fontFaces; }
    void addFontFace(const BkCssFontFace& face) { fontFaces.push_back(face); }

private:
    struct SelectorList {
        BkCssSelector* head = nullptr;
        BkCssSelector* tail = nullptr;
    };
    BkCssNameMap* names;
    std::vector<SelectorList> lists;
    std::vector<BkCssFontFace> fontFaces;
};

// Parses every rule of the text into the sheet, after the rules already
// there; @font-face rules go to getFontFaces(), other at-rules are skipped.
// NUL bytes are ordinary bytes. True when the sheet holds a selector.
bool parseStyleSheet(BkStyleSheet& sheet, const char* text, int byteCount);
bool parseStyleSheet(BkStyleSheet& sheet, const lString8& text);

// --------------------------------------------------------------- matching
//
// Matching reads an element through these members of Node (the document's
// node class, or a stand-in in tests): elementId() (0 for text and for the
// document root), parent() (null for the root), childCount(), childAt(i),
// hasAttribute(-1, attrId) and attributeValue(-1, attrId) -> lString16.

// Whether the node matches the selector: its element id equals the subject
// (unless 0) and every condition holds.
template <class Node>
bool selectorMatches(const BkCssSelector& selector, const Node* node);

// Applies every matching selector of the node's element id in order, then
// every matching "*" selector: later ones overwrite what earlier ones set.
template <class Node>
void applyStyleSheet(const BkStyleSheet& sheet, const Node* node, BkCssStyle& style);

// Whether `word` is one of the blank-separated words of `text`.
bool containsWord(const lString16& text, const lString16& word);

// ------------------------------------------------------- inline bodies

namespace bkcss_detail {

// "*" (0) stands for any element; the root and text nodes have id 0 and are
// no element for a selector.
inline bool elementIdMatches(uint16_t wanted, uint16_t actual) {
    return actual != 0 && (wanted == 0 || wanted == actual);
}

template <class Node>
const Node* previousSibling(const Node* node) {
    auto* parent = node->parent();
    if (!parent) return nullptr;
    int count = static_cast<int>(parent->childCount());
    for (int i = 1; i < count; ++i)
        if (parent->childAt(i) == node) return parent->childAt(i - 1);
    return nullptr;
}

template <class Node>
bool attributeTest(const BkCssCondition& condition, const Node* node) {
    if (condition.kind == cssc_attr_exists) return node->hasAttribute(-1, condition.id);
    if (!node->hasAttribute(-1, condition.id)) return false;
    lString16 value = node->attributeValue(-1, condition.id);
    switch (condition.kind) {
        case cssc_attr_equals:
        case cssc_id:
        case cssc_class:
            return value == condition.value;
        case cssc_attr_has_word:
            return containsWord(value, condition.value);
        case cssc_attr_starts_with:
            return value.startsWith(condition.value);
        default:
            return false;
    }
}

}  // namespace bkcss_detail

template <class Node>
bool selectorMatches(const BkCssSelector& selector, const Node* node) {
    using namespace bkcss_detail;
    if (selector.elementId != 0 && node->elementId() != selector.elementId) return false;
    const Node* current = node;
    for (const BkCssCondition* c = selector.conditions; c; c = c->next) {
        switch (c->kind) {
            case cssc_parent:
                current = current->parent();
                if (!current || !elementIdMatches(c->id, current->elementId())) return false;
                break;
            case cssc_ancestor:
                do {
                    current = current->parent();
                } while (current && !elementIdMatches(c->id, current->elementId()));
                if (!current) return false;
                break;
            case cssc_previous_sibling:
                current = previousSibling(current);
                if (!current || !elementIdMatches(c->id, current->elementId())) return false;
                break;
            default:
                if (!attributeTest(*c, current)) return false;
        }
    }
    return true;
}

template <class Node>
void applyStyleSheet(const BkStyleSheet& sheet, const Node* node, BkCssStyle& style) {
    uint16_t id = node->elementId();
    if (id != 0) {
        for (const BkCssSelector* s = sheet.firstSelector(id); s; s = s->next)
            if (selectorMatches(*s, node)) applyDeclaration(*s->declaration, style);
    }
    for (const BkCssSelector* s = sheet.firstSelector(0); s; s = s->next)
        if (selectorMatches(*s, node)) applyDeclaration(*s->declaration, style);
}

#endif
