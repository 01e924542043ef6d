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

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bkref.h"
#include "bkstring.h"

// ------------------------------------------------------------ property codes

// Codes of the compiled form, in the order of the property-name table.
// Shorthands (margin, padding, border*, font, background, list-style,
// text-decoration, text-emphasis) and the aliases (break-*, -epub-hyphens,
// -epub-text-align-last) compile into the codes of their longhands; the
// -epub- and -webkit- names of the emphasis and underline properties are
// read as the names themselves.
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
    cssp_margin,  // shorthand: 1-4 lengths
    cssp_page_break_before,
    cssp_page_break_after,
    cssp_page_break_inside,
    cssp_padding_left,
    cssp_padding_right,
    cssp_padding_top,
    cssp_padding_bottom,
    cssp_padding,  // shorthand: 1-4 lengths
    cssp_border_top_width,
    cssp_border_right_width,
    cssp_border_bottom_width,
    cssp_border_left_width,
    cssp_border_top_style,
    cssp_border_right_style,
    cssp_border_bottom_style,
    cssp_border_left_style,
    cssp_border_top_color,
    cssp_border_right_color,
    cssp_border_bottom_color,
    cssp_border_left_color,
    cssp_border,         // shorthand: width, style, colour of all four sides
    cssp_border_top,     // shorthand: width, style, colour of one side
    cssp_border_right,   // shorthand
    cssp_border_bottom,  // shorthand
    cssp_border_left,    // shorthand
    cssp_border_width,   // shorthand: 1-4 widths
    cssp_border_style,   // shorthand: 1-4 styles
    cssp_border_color,   // shorthand: 1-4 colours
    cssp_list_style_type,
    cssp_list_style,  // shorthand: its type is kept, position and image are not used
    cssp_text_transform,
    cssp_font_variant,
    cssp_letter_spacing,
    cssp_word_spacing,
    cssp_text_align_last,
    cssp_hyphens,
    cssp_epub_hyphens,          // alias of hyphens
    cssp_epub_text_align_last,  // alias of text-align-last
    cssp_float,
    cssp_max_width,
    cssp_max_height,
    cssp_orphans,
    cssp_widows,
    cssp_break_before,  // alias of page-break-before with the newer keywords
    cssp_break_after,   // alias
    cssp_break_inside,  // alias
    cssp_font,          // shorthand: style, variant, weight, size/line-height, family
    cssp_background,    // shorthand: only its colour is kept
    cssp_clear,
    cssp_writing_mode,
    cssp_epub_writing_mode,    // alias of writing-mode
    cssp_webkit_writing_mode,  // alias
    cssp_text_orientation,
    cssp_epub_text_orientation,    // alias of text-orientation
    cssp_webkit_text_orientation,  // alias
    cssp_text_combine_upright,
    cssp_epub_text_combine_horizontal,  // alias of text-combine-upright
    cssp_epub_text_combine,             // alias with "horizontal" for all
    cssp_webkit_text_combine,           // alias
    cssp_position,
    cssp_top,
    cssp_right,
    cssp_bottom,
    cssp_left,
    cssp_line_break,
    cssp_epub_line_break,  // alias of line-break
    cssp_word_break,
    cssp_epub_word_break,  // alias of word-break
    cssp_text_justify,
    cssp_text_decoration_line,  // writes text-decoration's lines
    cssp_text_decoration_style,
    cssp_text_decoration_color,
    cssp_text_decoration_thickness,
    cssp_text_underline_position,
    cssp_text_underline_offset,
    cssp_text_emphasis_style,
    cssp_text_emphasis_color,
    cssp_text_emphasis_position,
    cssp_text_emphasis,    // shorthand: style and colour
    cssp_direction,
    cssp_unicode_bidi,
    cssp_vertical_offset,  // internal: the length of a vertical-align length
    cssp_stop              // terminates a compiled declaration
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

enum css_white_space_t {
    css_ws_inherit,
    css_ws_normal,
    css_ws_pre,
    css_ws_nowrap,
    css_ws_pre_wrap,  // keeps blanks and line breaks, wraps
    css_ws_pre_line   // keeps line breaks, folds blanks, wraps
};

// start and end are resolved by the paragraph's direction when it is laid out.
enum css_text_align_t {
    css_ta_inherit,
    css_ta_left,
    css_ta_right,
    css_ta_center,
    css_ta_justify,
    css_ta_start,
    css_ta_end
};

// One line is its keyword; two or more lines are css_td_lines plus their
// css_td_line_bits (text-decoration: underline overline).
enum css_text_decoration_t {
    css_td_inherit,
    css_td_none,
    css_td_underline,
    css_td_overline,
    css_td_line_through,
    css_td_blink,
    css_td_lines = 0x10
};
enum css_td_line_bits_t {
    css_td_bit_underline = 1,
    css_td_bit_overline = 2,
    css_td_bit_line_through = 4,
    css_td_bit_blink = 8
};
// The css_td_line_bits of a text-decoration value.
inline int textDecorationLineBits(int32_t textDecoration) {
    if (textDecoration >= css_td_lines) return textDecoration & 0xF;
    if (textDecoration < css_td_underline || textDecoration > css_td_blink) return 0;
    return 1 << (textDecoration - css_td_underline);
}

enum css_text_decoration_style_t {
    css_tds_inherit,
    css_tds_solid,
    css_tds_double,
    css_tds_dotted,
    css_tds_dashed,
    css_tds_wavy
};

// text-underline-position; from-font reads as auto (the face's own
// position is what auto draws).
enum css_underline_position_t {
    css_up_inherit,
    css_up_auto,
    css_up_under,        // below the descenders
    css_up_left,         // vertical text: the left side; horizontal: auto
    css_up_right,        // vertical text: the right side; horizontal: auto
    css_up_under_left,   // vertical: left; horizontal: under
    css_up_under_right,  // vertical: right; horizontal: under
};

// text-emphasis-style: the low byte is the shape (css_em_shape_t), with
// css_em_open for an open shape; a mark of the book's own character is
// css_em_character with the character's code above kCssEmphasisCharShift.
enum css_em_shape_t {
    css_em_inherit,
    css_em_none,
    css_em_dot,
    css_em_circle,
    css_em_double_circle,
    css_em_triangle,
    css_em_sesame,
    css_em_auto_shape,  // filled or open alone: circle across, sesame in vertical text
    css_em_character
};
const int32_t css_em_open = 0x80;
const int kCssEmphasisCharShift = 8;
inline int emphasisShapeOf(int32_t style) {
    return style & 0x7F;
}
inline lChar16 emphasisCharacterOf(int32_t style) {
    return emphasisShapeOf(style) == css_em_character
               ? lChar16(uint32_t(style) >> kCssEmphasisCharShift)
               : 0;
}

// text-emphasis-position: over or under (horizontal text) and right or left
// (vertical text).
enum css_emphasis_position_t {
    css_ep_inherit,
    css_ep_over_right,
    css_ep_under_right,
    css_ep_over_left,
    css_ep_under_left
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
    css_va_text_bottom,
    css_va_length  // a length or percentage: the style's verticalOffset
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

// Not inherited: a new record holds none.
enum css_border_style_t {
    css_bs_inherit,
    css_bs_none,
    css_bs_hidden,
    css_bs_solid,
    css_bs_dotted,
    css_bs_dashed,
    css_bs_double,
    css_bs_groove,  // the 3-D styles are drawn solid
    css_bs_ridge,
    css_bs_inset,
    css_bs_outset
};

enum css_list_style_type_t {
    css_lst_inherit,
    css_lst_disc,
    css_lst_circle,
    css_lst_square,
    css_lst_decimal,
    css_lst_lower_alpha,  // also lower-latin
    css_lst_upper_alpha,  // also upper-latin
    css_lst_lower_roman,
    css_lst_upper_roman,
    css_lst_none
};

enum css_text_transform_t {
    css_tt_inherit,
    css_tt_none,
    css_tt_uppercase,
    css_tt_lowercase,
    css_tt_capitalize,
    css_tt_full_width,  // also -epub-fullwidth
    css_tt_full_size_kana,
};

enum css_font_variant_t { css_fv_inherit, css_fv_normal, css_fv_small_caps };

enum css_text_align_last_t {
    css_tal_inherit,
    css_tal_auto,  // the paragraph's last line as text-align says, justify → left
    css_tal_left,
    css_tal_right,
    css_tal_center,
    css_tal_justify,
    css_tal_start,
    css_tal_end
};

enum css_hyphens_t { css_hy_inherit, css_hy_auto, css_hy_none, css_hy_manual };

// Inherited. The root element's mode decides how a content document's pages
// are set: lines across the page, or columns from the right or the left.
enum css_writing_mode_t {
    css_wm_inherit,
    css_wm_horizontal_tb,
    css_wm_vertical_rl,
    css_wm_vertical_lr
};

// Inherited. How characters stand in vertical lines: mixed sets CJK upright
// and turns the rest a quarter clockwise, upright stands every character,
// sideways turns every one (sideways-right is read as sideways).
enum css_text_orientation_t { css_to_inherit, css_to_mixed, css_to_upright, css_to_sideways };

// Inherited. all (also -epub-text-combine: horizontal) sets the characters of
// each run horizontally in the space of one character of a vertical line.
enum css_text_combine_t { css_tcu_inherit, css_tcu_none, css_tcu_all };

// How strictly East Asian punctuation and small kana may start a line.
enum css_line_break_t {
    css_lb_inherit,
    css_lb_auto,  // as normal
    css_lb_loose,
    css_lb_normal,
    css_lb_strict,
    css_lb_anywhere
};

// keep-all also leaves words unhyphenated: the author asks them kept whole.
enum css_word_break_t { css_wb_inherit, css_wb_normal, css_wb_keep_all, css_wb_break_all };

// auto: East Asian lines stretch between their characters, others at spaces.
enum css_text_justify_t {
    css_tj_inherit,
    css_tj_auto,
    css_tj_none,
    css_tj_inter_word,
    css_tj_inter_character  // also distribute
};

// Inherited. auto is no CSS keyword: it stands for the HTML dir="auto" and
// for books that mark no direction (the first strong character decides).
enum css_direction_t { css_dir_inherit, css_dir_ltr, css_dir_rtl, css_dir_auto };

// Not inherited: a new record holds normal.
enum css_unicode_bidi_t {
    css_ub_inherit,
    css_ub_normal,
    css_ub_embed,
    css_ub_isolate,
    css_ub_bidi_override,
    css_ub_isolate_override,
    css_ub_plaintext
};

// Not inherited: a new record holds none.
enum css_float_t { css_fl_inherit, css_fl_none, css_fl_left, css_fl_right };

// Not inherited: a new record holds none.
enum css_clear_t { css_cl_inherit, css_cl_none, css_cl_left, css_cl_right, css_cl_both };

// Not inherited: a new record holds static. Sticky is read as relative.
enum css_position_t {
    css_pos_inherit,
    css_pos_static,
    css_pos_relative,
    css_pos_absolute,
    css_pos_fixed
};

// ------------------------------------------------------- lengths and colours

enum css_value_type_t {
    css_val_inherit = 0,
    css_val_unspecified = 1,  // also `transparent`: nothing is drawn
    css_val_px = 2,
    css_val_em = 3,      // value in 1/256 em of the element's font
    css_val_rem = 4,     // value in 1/256 of the document's base font height
    css_val_vw = 5,      // value in 1/256 % of the page width
    css_val_vh = 6,      // value in 1/256 % of the page height
    css_val_number = 7,  // unitless (line-height), value in 1/256
    css_val_percent = 10,
    css_val_color = 11,         // value 0xRRGGBB
    css_val_current_color = 12  // the element's own colour (border colours)
};

// A length or a colour. px and percent values are whole numbers; the other
// units carry 8 fraction bits. Absolute units (pt, pc, in, cm, mm) become px
// at 96 per inch when parsed; ex is read as half an em.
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

// The four sides of a box, in the order the shorthands list them.
enum BkCssSide { css_side_top, css_side_right, css_side_bottom, css_side_left };

// One side of a border. A side is drawn when its style is neither none nor
// hidden and its width is above 0.
struct BkCssBorderSide {
    BkCssLength width{css_val_px, 3};  // "medium"
    int32_t style = css_bs_none;
    BkCssLength color{css_val_current_color, 0};

    bool operator==(const BkCssBorderSide& o) const {
        return width == o.width && style == o.style && color == o.color;
    }
    bool operator!=(const BkCssBorderSide& o) const { return !(*this == o); }
};

// ------------------------------------------------------------ style record

// The computed values of one element (shared by reference between the node
// and its readers). A new record holds the defaults below; 0 in a keyword
// field and css_val_inherit in a length mean "take the parent's".
struct BkCssStyle {
    int32_t display = css_d_inherit;
    int32_t whiteSpace = css_ws_inherit;
    int32_t textAlign = css_ta_inherit;
    int32_t textDecoration = css_td_inherit;
    int32_t verticalAlign = css_va_inherit;
    int32_t fontFamily = css_ff_inherit;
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
    // Not inherited.
    BkCssLength padding[4] = {{css_val_px, 0}, {css_val_px, 0}, {css_val_px, 0}, {css_val_px, 0}};
    BkCssBorderSide border[4];  // indexed by BkCssSide, as padding
    BkCssLength maxWidth{css_val_unspecified, 0};
    BkCssLength maxHeight{css_val_unspecified, 0};
    int32_t floatSide = css_fl_none;
    int32_t clearSide = css_cl_none;  // the floats it starts below
    int32_t position = css_pos_static;
    // top, right, bottom, left of a positioned box; unspecified is auto.
    BkCssLength inset[4] = {{css_val_unspecified, 0},
                            {css_val_unspecified, 0},
                            {css_val_unspecified, 0},
                            {css_val_unspecified, 0}};  // indexed by BkCssSide
    // Inherited.
    int32_t listStyleType = css_lst_inherit;
    int32_t textTransform = css_tt_inherit;
    int32_t fontVariant = css_fv_inherit;
    BkCssLength letterSpacing;
    BkCssLength wordSpacing;
    int32_t textAlignLast = css_tal_inherit;
    int32_t hyphens = css_hy_inherit;
    int32_t writingMode = css_wm_inherit;
    int32_t textOrientation = css_to_inherit;
    int32_t textCombine = css_tcu_inherit;
    int32_t lineBreak = css_lb_inherit;
    int32_t wordBreak = css_wb_inherit;
    int32_t textJustify = css_tj_inherit;
    int32_t direction = css_dir_inherit;
    int32_t unicodeBidi = css_ub_normal;  // not inherited
    int32_t orphans = 0;                  // lines; 0 inherits
    // How far a css_va_length run is raised: em of its font, % of its font
    // height (the line height of a run of its own), px.
    BkCssLength verticalOffset{css_val_px, 0};
    // Inherited. The decoration's style, colour and thickness pass down with
    // the lines themselves, as the lines pass to the text inside the
    // element that draws them; a colour of currentColor becomes the colour
    // of the element that sets it. Thickness and offset: unspecified is auto.
    int32_t textDecorationStyle = css_tds_inherit;
    BkCssLength textDecorationColor;
    BkCssLength textDecorationThickness;
    int32_t underlinePosition = css_up_inherit;
    BkCssLength underlineOffset;
    int32_t emphasisStyle = css_em_inherit;
    BkCssLength emphasisColor;  // currentColor: the text's
    int32_t emphasisPosition = css_ep_inherit;
    int32_t widows = 0;  // lines; 0 inherits (the last of the 32-bit fields)
    // After the 32-bit fields, which compare as one block of bytes.
    lString8 fontName;  // typeface names, each in double quotes, ", "-separated

    bool operator==(const BkCssStyle& other) const;
    bool operator!=(const BkCssStyle& other) const { return !(*this == other); }
};

// Orphans and widows are read as whole numbers up to this (more lines than a
// page holds mean "keep the paragraph together" anyway).
const int32_t kCssMaxOrphansWidows = 100;

// -------------------------------------------------------- compiled declaration

// A longer block is cut: a property whose values would not fit is dropped
// (the ones before it stay, smaller ones after it may still fit).
const int kCssMaxDeclarationValues = 512;  // the terminator included, per priority

// One compiled declaration block: for each accepted property its code and
// data (keyword or whole number: the value; length and colour: type, value;
// typeface names: the byte count, then one value per byte), ended by
// cssp_stop. Declarations marked !important go to `important`, in the same
// form; it is empty when there are none. Shared by all selectors of a rule.
struct BkCssDeclaration {
    std::vector<int32_t> values;
    std::vector<int32_t> important;
    lString8 fontNames;          // the typeface bytes of the values, ready to assign
    bool viewportUnits = false;  // a length in rem, vw or vh: styling resolves them
};

enum BkCssPriority { css_normal, css_important };

// Writes every property of one priority of the declaration into the style.
void applyDeclaration(const BkCssDeclaration& declaration, BkCssStyle& style,
                      BkCssPriority priority = css_normal);

// Parses one block in braces. `cursor` may start on blanks before "{"; it
// ends past the block's "}", or at `end`, which closes an open block. Null
// when there is no "{" or no property is accepted.
// A declaration whose value does not parse whole (unknown words after it,
// calc(), a negative padding) is dropped alone, as CSS says.
SharedRef<BkCssDeclaration> parseDeclaration(const char*& cursor, const char* end);

// ------------------------------------------------------------ selectors

enum css_condition_kind_t {
    cssc_parent = 1,            // E > ...: the parent is E; it becomes current
    cssc_ancestor = 2,          // E ...: some ancestor E; it becomes current
    cssc_previous_sibling = 3,  // E + ...: the element just before is E; it becomes current
    cssc_attr_exists = 4,       // [a]
    cssc_attr_equals = 5,       // [a=v]
    cssc_attr_has_word = 6,     // [a~=v]: v is one of the blank-separated words
    cssc_attr_starts_with = 7,  // [a|=v]: v, or v followed by "-"
    cssc_id = 8,                // #v: the id attribute equals v
    cssc_class = 9,             // .v: v is one of the words of the class attribute
    cssc_sibling = 10,          // E ~ ...: some element before is E; it becomes current
    cssc_attr_prefix = 11,      // [a^=v]
    cssc_attr_suffix = 12,      // [a$=v]
    cssc_attr_contains = 13,    // [a*=v]
    cssc_element = 14,          // the node is element `id` (inside :not())
    cssc_nth_child = 15,        // :nth-child(an+b), :first-child: index a*k+b, k >= 0
    cssc_nth_last_child = 16,   // :nth-last-child(an+b), :last-child
    cssc_not = 17,              // :not(simple): `negated` does not hold
    cssc_never = 18             // :hover, :visited, ...: states a page never has
};

// Attribute values in selectors are longer than this only in a damaged sheet:
// such a selector is rejected.
const int kCssMaxSelectorValueLength = 64;
// A selector with more compound parts than this (a b c ... z) is rejected:
// matching tries each ancestor for each part.
const int kCssMaxSelectorParts = 16;

// One test of a selector. For the combinators `id` is an element id (0: any
// element); for the attribute tests an attribute id; for cssc_element an
// element id. nth tests hold their a and b.
struct BkCssCondition {
    int kind;
    uint16_t id;
    lString16 value;
    BkCssCondition* next;  // owned: the condition further from the subject
    int a = 0, b = 0;
    BkCssCondition* negated = nullptr;  // owned: the simple test of :not()

    BkCssCondition(int kind, uint16_t id, const lString16& value, BkCssCondition* next)
        : kind(kind), id(id), value(value), next(next) {}
    BkCssCondition(const BkCssCondition&) = delete;
    BkCssCondition& operator=(const BkCssCondition&) = delete;
    ~BkCssCondition();
};

// Specificity as CSS counts it, packed so that larger means more specific:
// ids << 16 | classes, attributes and pseudo-classes << 8 | elements, each
// count held at 255.
int cssSpecificity(int ids, int classes, int elements);

// The parts of an element a selector may style instead of the element.
enum css_pseudo_element_t { css_pe_none, css_pe_first_letter, css_pe_first_line };

// A selector owns its conditions and shares its rule's declaration.
struct BkCssSelector {
    uint16_t elementId = 0;                // 0 for "*"
    BkCssCondition* conditions = nullptr;  // the one nearest the subject first
    SharedRef<BkCssDeclaration> declaration;
    int specificity = 0;              // cssSpecificity
    int order = 0;                    // source order within the sheet, from 0
    int media = -1;                   // the @media block it stands in, -1 for none
    int pseudoElement = css_pe_none;  // ::first-letter, ::first-line: styles that part
    BkCssSelector* next = nullptr;    // the next selector of the same list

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
    // The attribute an element must carry for a selector naming `name`, when
    // the tree keeps such elements under another element's name; 0 for none.
    virtual uint16_t getElementMarkId(const lString16& /*name*/) { return 0; }
};

// How a sheet orders the rules that match one element.
enum class BkCssCascade {
    // CSS: by specificity, then source order.
    Specificity,
    // The order FB2 books have always been styled in: the rules of the
    // element in source order, then the "*" rules.
    ElementThenAny
};

// The page that @media queries and the vw, vh and rem units refer to.
struct BkCssViewport {
    int width = 600;  // pixels
    int height = 800;
    int baseFontSize = 16;  // pixels: the document's base font height (rem)
};

// One test of a media query: min-width, max-height, orientation, ...
struct BkCssMediaFeature {
    enum Kind { MinWidth, MaxWidth, Width, MinHeight, MaxHeight, Height, Portrait, Landscape };
    Kind kind;
    int pixels;
};

// A media query list: it holds when one of its queries does. A query holds
// when its type is screen or all (or left out) and all its features hold;
// `not` turns the result round. Other types (print, speech, a reader's own
// names) and unknown features never hold.
struct BkCssMediaQuery {
    bool typeMatches = true;
    bool negated = false;
    std::vector<BkCssMediaFeature> features;
};
typedef std::vector<BkCssMediaQuery> BkCssMediaList;

bool mediaListMatches(const BkCssMediaList& list, const BkCssViewport& viewport);

// Reads the sheets that @import names, from the same book. `href` is as
// written; `importer` is the name of the sheet that holds the rule (empty
// for the text handed to parseStyleSheet). Fills the sheet's text and the
// name it resolves to (for its own imports and to stop loops); false when
// there is no such sheet.
class BkCssImportLoader {
public:
    virtual ~BkCssImportLoader() {}
    virtual bool loadSheet(const lString8& href, const lString8& importer, lString8& text,
                           lString8& resolvedName) = 0;
};

// @import chains deeper than this are cut (a loop is cut at its first turn).
const int kCssMaxImportDepth = 8;

// The rules of one document: a list of selectors per subject element id, in
// the order they were added; index 0 holds those for "*". Owns its selectors;
// borrows the name map, which must outlive every parse.
class BkStyleSheet {
public:
    explicit BkStyleSheet(BkCssNameMap* names) : names(names) {}
    ~BkStyleSheet() { clear(); }
    BkStyleSheet(const BkStyleSheet&) = delete;
    BkStyleSheet& operator=(const BkStyleSheet&) = delete;

    // Drops rules, font faces and media lists; keeps the cascade and viewport.
    void clear();
    BkCssNameMap* getNameMap() const { return names; }
    // The first selector for the subject id, null when there is none. The
    // selectors whose subject needs an id or a class stand in lists of their
    // own (firstNamedSelector), which elements without either pass over.
    const BkCssSelector* firstSelector(uint16_t elementId) const {
        return elementId < lists.size() ? lists[elementId].head : nullptr;
    }
    const BkCssSelector* firstNamedSelector(uint16_t elementId) const {
        return elementId < namedLists.size() ? namedLists[elementId].head : nullptr;
    }
    bool hasNamedSelectors() const { return !namedLists.empty(); }
    // The ::first-letter and ::first-line selectors, in source order: they
    // stand apart, and styling an element passes them over.
    const BkCssSelector* firstPseudoSelector() const { return pseudoList.head; }
    // The attribute ids of "class" and "id" as the named selectors test them;
    // 0 before such a selector is added.
    uint16_t classAttrId() const { return classAttr; }
    uint16_t idAttrId() const { return idAttr; }
    int listCount() const { return static_cast<int>(lists.size()); }
    bool isEmpty() const;
    // Takes ownership; the selector goes to the end of its subject's list
    // and gets the next source order number.
    void addSelector(BkCssSelector* selector);
    // The @font-face rules of every sheet parsed into this one, in source
    // order; the font layer registers them (later ones win on equal keys).
    const std::vector<BkCssFontFace>& getFontFaces() const { return fontFaces; }
    void addFontFace(const BkCssFontFace& face) { fontFaces.push_back(face); }

    BkCssCascade getCascade() const { return cascade; }
    void setCascade(BkCssCascade order) { cascade = order; }

    // The page the next styling sees; the rules of @media blocks apply when
    // their list matches it.
    const BkCssViewport& getViewport() const { return viewport; }
    void setViewport(const BkCssViewport& page);
    // Registers the media list of an @media block; returns its index.
    int addMedia(const BkCssMediaList& list);
    bool mediaMatches(int media) const {
        return media < 0 || (media < int(mediaActive.size()) && mediaActive[media]);
    }

private:
    struct SelectorList {
        BkCssSelector* head = nullptr;
        BkCssSelector* tail = nullptr;
    };
    BkCssNameMap* names;
    std::vector<SelectorList> lists;
    std::vector<SelectorList> namedLists;
    SelectorList pseudoList;
    uint16_t classAttr = 0, idAttr = 0;
    std::vector<BkCssFontFace> fontFaces;
    BkCssCascade cascade = BkCssCascade::Specificity;
    BkCssViewport viewport;
    std::vector<BkCssMediaList> mediaLists;
    std::vector<char> mediaActive;  // per media list, for `viewport`
    int nextOrder = 0;
};

// Parses every rule of the text into the sheet, after the rules already
// there. @font-face rules go to getFontFaces(); @media blocks keep their
// rules under their media list; @import reads sheets through `loader`
// (none: skipped); other at-rules are skipped whole. NUL bytes are ordinary
// bytes. True when the sheet holds a selector.
bool parseStyleSheet(BkStyleSheet& sheet, const char* text, int byteCount,
                     BkCssImportLoader* loader = nullptr, const lString8& sheetName = lString8());
bool parseStyleSheet(BkStyleSheet& sheet, const lString8& text, BkCssImportLoader* loader = nullptr,
                     const lString8& sheetName = lString8());

// --------------------------------------------------------------- matching
//
// Matching reads an element through these members of Node (the document's
// node class, or a stand-in in tests): elementId() (0 for text and for the
// document root), parent() (null for the root), childCount(), childAt(i),
// indexInParent(), hasAttribute(-1, attrId) and attributeValue(-1, attrId)
// -> lString16. Text nodes are passed over by the sibling tests and child
// indexes.

// Whether the node matches the selector: its element id equals the subject
// (unless 0) and every condition holds. The media block is not looked at.
template <class Node>
bool selectorMatches(const BkCssSelector& selector, const Node* node);

// Applies the sheet's matching rules (those of @media blocks when their
// media match) in the sheet's cascade order, then `inlineStyle` (may be
// null), then the !important declarations of the rules in the same order,
// then those of `inlineStyle`: a later application overwrites what an
// earlier one set. True when an applied declaration holds rem, vw or vh.
template <class Node>
bool applyStyleSheet(const BkStyleSheet& sheet, const Node* node, BkCssStyle& style,
                     const BkCssDeclaration* inlineStyle = nullptr);

// Writes the declarations of the sheet's rules for that part of the node
// (css_pe_first_letter, css_pe_first_line) into `style`, by specificity and
// source order, !important last. False, the style untouched, when none
// matches.
template <class Node>
bool applyPseudoElement(const BkStyleSheet& sheet, const Node* node, int pseudoElement,
                        BkCssStyle& style);

// Whether `word` is one of the blank-separated words of `text`.
bool containsWord(const lString16& text, const lString16& word);

// Forgets what :nth-child counted and what "E ~" found. Call before styling
// a tree that may reuse the memory of one styled before (a new document);
// clearing a sheet calls it.
void resetSiblingCounts();

// The siblings that "E ~ ..." tests have looked at on this thread (a work
// count for tests and benchmarks). Each "E ~" condition remembers, per
// parent, how far it has looked and where its first match stands, so that
// styling the children of a parent in order looks at each sibling once per
// condition, however long the list.
uint64_t siblingTestCount();

// ------------------------------------------------------- inline bodies

namespace bkcss_detail {

// The element siblings before the child at childIndex of parent, as the
// last :nth-child test counted them (per thread).
struct SiblingCount {
    const void* parent = nullptr;
    const void* child = nullptr;
    int childIndex = 0;
    int elementsBefore = 0;
};
SiblingCount& lastSiblingCount();

// Where the first child with element id `id` (0: any element) stands in
// `parent`, -1 when none, as the last "E ~" test found it (per thread).
struct FirstChild {
    const void* parent = nullptr;
    uint16_t id = 0;
    int childCount = 0;
    int index = -1;
};
FirstChild& lastFirstChild();

// What one "E ~ ..." condition found among the children of one parent (per
// thread): the children before `scanned` were looked at and `first` is the
// first of them that matched the rest of the selector, -1 for none. `child`
// is the child at scanned - 1, to notice a tree that changed.
struct SiblingScan {
    const void* parent = nullptr;
    const void* child = nullptr;
    int scanned = 0;
    int first = -1;
};
// Depth slots per condition: styling walks the tree depth first, so the
// parents of one depth come one after another, never interleaved.
const int kSiblingScanDepths = 64;
// The record of the condition for parents at `depth` (lent: stable until
// resetSiblingCounts).
SiblingScan& siblingScanOf(const BkCssCondition* condition, int depth);
uint64_t& siblingTests();

// "*" (0) stands for any element; the root and text nodes have id 0 and are
// no element for a selector.
inline bool elementIdMatches(uint16_t wanted, uint16_t actual) {
    return actual != 0 && (wanted == 0 || wanted == actual);
}

template <class Node>
int firstChildIndex(const Node* parent, uint16_t id) {
    FirstChild& cached = lastFirstChild();
    int count = static_cast<int>(parent->childCount());
    if (cached.parent == parent && cached.id == id && cached.childCount == count)
        return cached.index;
    int index = 0;
    while (index < count && !elementIdMatches(id, parent->childAt(index)->elementId()))
        ++index;
    cached = FirstChild{parent, id, count, index < count ? index : -1};
    return cached.index;
}

// The number of element siblings before the node (after it, `fromEnd`),
// counted up to `limit` (a larger count is returned as limit + 1); -1 for
// the root. Counting forward resumes from the last count the sheet made in
// the same parent: styling visits siblings in order, so :nth-child costs a
// step per sibling, not a walk.
template <class Node>
int elementsBeside(const Node* node, bool fromEnd, int limit) {
    auto* parent = node->parent();
    if (!parent) return -1;
    int count = 0;
    int index = node->indexInParent();
    if (fromEnd) {
        int end = static_cast<int>(parent->childCount());
        for (int i = index + 1; i != end && count <= limit; ++i)
            if (parent->childAt(i)->elementId() != 0) ++count;
        return count;
    }
    SiblingCount& cached = lastSiblingCount();
    int from = 0;
    if (cached.parent == parent && cached.childIndex <= index &&
        parent->childAt(cached.childIndex) == cached.child) {
        from = cached.childIndex;
        count = cached.elementsBefore;
    }
    for (int i = from; i < index; ++i)
        if (parent->childAt(i)->elementId() != 0) ++count;
    cached = SiblingCount{parent, node, index, count};
    return std::min(count, limit + 1);
}

// The element siblings before the node, nearest first, through `visit`
// until it returns other than `keepGoing`.
template <class Node, class Visit, class Result>
Result visitEarlierSiblings(const Node* node, Result keepGoing, Result exhausted, Visit visit) {
    auto* parent = node->parent();
    if (!parent) return exhausted;
    for (int i = node->indexInParent() - 1; i >= 0; --i) {
        const Node* sibling = parent->childAt(i);
        if (sibling->elementId() == 0) continue;
        Result result = visit(sibling);
        if (result != keepGoing) return result;
    }
    return exhausted;
}

// Whether index (from 0) is a*k + b - 1 for some k >= 0.
inline bool nthMatches(int a, int b, int index) {
    int position = index + 1 - b;
    if (a == 0) return position == 0;
    return position % a == 0 && position / a >= 0;
}

// The documents of a publication share one tree, so their ids are made
// unique as "dN.id" (N the document's number); a sheet's `#id` names the
// document's own id.
inline bool idMatches(const lString16& value, const lString16& wanted) {
    if (value == wanted) return true;
    int length = value.length(), digits = 1;
    if (length < 3 || value[0] != 'd') return false;
    while (digits < length && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    if (digits == 1 || digits >= length || value[digits] != '.') return false;
    return length - digits - 1 == wanted.length() &&
           wanted.compare(value.c_str() + digits + 1) == 0;
}

inline bool valueTest(int kind, const lString16& value, const lString16& wanted) {
    switch (kind) {
        case cssc_id:
            return idMatches(value, wanted);
        case cssc_attr_equals:
            return value == wanted;
        case cssc_class:
        case cssc_attr_has_word:
            return containsWord(value, wanted);
        case cssc_attr_starts_with:
            return value == wanted ||
                   (value.startsWith(wanted) && value.length() > wanted.length() &&
                    value[wanted.length()] == '-');
        case cssc_attr_prefix:
            return !wanted.empty() && value.startsWith(wanted);
        case cssc_attr_suffix:
            return !wanted.empty() && value.length() >= wanted.length() &&
                   value.substr(value.length() - wanted.length(), wanted.length()) == wanted;
        case cssc_attr_contains:
            return !wanted.empty() && value.find(wanted) >= 0;
        default:
            return false;
    }
}

// A test on the node itself (no combinator).
template <class Node>
bool simpleTest(const BkCssCondition& condition, const Node* node) {
    switch (condition.kind) {
        case cssc_attr_exists:
            return node->hasAttribute(-1, condition.id);
        case cssc_element:
            return elementIdMatches(condition.id, node->elementId());
        case cssc_never:
            return false;
        case cssc_not:
            return condition.negated && !simpleTest(*condition.negated, node);
        case cssc_nth_child:
        case cssc_nth_last_child: {
            // :first-child and fixed positions stop counting past b.
            int limit = condition.a == 0 ? std::max(condition.b, 0) : INT32_MAX - 1;
            int index = elementsBeside(node, condition.kind == cssc_nth_last_child, limit);
            return index >= 0 && nthMatches(condition.a, condition.b, index);
        }
        default:
            return node->hasAttribute(-1, condition.id) &&
                   valueTest(condition.kind, node->attributeValue(-1, condition.id),
                             condition.value);
    }
}

// Matching with backtracking over the combinators that search (ancestors,
// earlier siblings). A failure says how far back a new try must start, so
// that no selector costs more than a walk per part: Retry tries the next
// candidate, SiblingsExhausted the next ancestor, Failed stops.
enum MatchResult { Matched, Retry, SiblingsExhausted, Failed };

template <class Node>
MatchResult matchFrom(const BkCssCondition* c, const Node* current);

// "E ~ rest": whether an element before the node is E and matches the rest.
// Which one matches is a property of the siblings alone, not of the node, so
// the first match is remembered per parent and the siblings after the last
// one looked at are all that is new.
template <class Node>
bool earlierSiblingMatches(const BkCssCondition* c, const Node* node) {
    auto* parent = node->parent();
    if (!parent) return false;
    int depth = 0;
    for (auto* up = parent; up; up = up->parent())
        ++depth;
    SiblingScan& scan = siblingScanOf(c, depth);
    int count = static_cast<int>(parent->childCount());
    if (scan.parent != parent || scan.scanned > count ||
        (scan.scanned > 0 && parent->childAt(scan.scanned - 1) != scan.child))
        scan = SiblingScan{parent, nullptr, 0, -1};
    int index = node->indexInParent();
    if (scan.first >= 0) return scan.first < index;
    for (int i = scan.scanned; i < index; ++i) {
        const Node* sibling = parent->childAt(i);
        ++siblingTests();
        scan.scanned = i + 1;
        scan.child = sibling;
        if (elementIdMatches(c->id, sibling->elementId()) &&
            matchFrom(c->next, sibling) == Matched) {
            scan.first = i;
            return true;
        }
    }
    return false;
}

template <class Node>
MatchResult matchFrom(const BkCssCondition* c, const Node* current) {
    for (; c; c = c->next) {
        switch (c->kind) {
            case cssc_parent:
                current = current->parent();
                if (!current) return Failed;
                if (!elementIdMatches(c->id, current->elementId())) return Retry;
                break;
            case cssc_ancestor:
                for (current = current->parent(); current; current = current->parent()) {
                    if (!elementIdMatches(c->id, current->elementId())) continue;
                    MatchResult result = matchFrom(c->next, current);
                    if (result == Matched || result == Failed) return result;
                }
                return Failed;
            case cssc_previous_sibling: {
                const Node* before = nullptr;
                visitEarlierSiblings(current, true, false, [&before](const Node* sibling) {
                    before = sibling;
                    return false;
                });
                if (!before) return SiblingsExhausted;
                if (!elementIdMatches(c->id, before->elementId())) return Retry;
                current = before;
                break;
            }
            case cssc_sibling:
                // "E ~" with nothing more to test on E: whether an E comes
                // first is known per parent, so long lists cost no walks.
                if (!c->next && current->parent()) {
                    int first = firstChildIndex(current->parent(), c->id);
                    return first >= 0 && first < current->indexInParent() ? Matched
                                                                          : SiblingsExhausted;
                }
                return earlierSiblingMatches(c, current) ? Matched : SiblingsExhausted;
            default:
                if (!simpleTest(*c, current)) return Retry;
        }
    }
    return Matched;
}

// Per thread, reused: the selectors that matched the element being styled.
std::vector<const BkCssSelector*>& matchedSelectors();
// Sorts them into the cascade order of the sheet. They were gathered list by
// list: element rules, "*" rules, then (`named`) the element's and the "*"
// rules that need an id or class.
void sortIntoCascadeOrder(std::vector<const BkCssSelector*>& matched, BkCssCascade cascade,
                          bool named);

// Whether the node has an id or class attribute (as the sheet names them).
template <class Node>
bool hasIdOrClass(const BkStyleSheet& sheet, const Node* node) {
    return (sheet.classAttrId() && node->hasAttribute(-1, sheet.classAttrId())) ||
           (sheet.idAttrId() && node->hasAttribute(-1, sheet.idAttrId()));
}

}  // namespace bkcss_detail

template <class Node>
bool selectorMatches(const BkCssSelector& selector, const Node* node) {
    if (selector.elementId != 0 && node->elementId() != selector.elementId) return false;
    return bkcss_detail::matchFrom(selector.conditions, node) == bkcss_detail::Matched;
}

template <class Node>
bool applyPseudoElement(const BkStyleSheet& sheet, const Node* node, int pseudoElement,
                        BkCssStyle& style) {
    std::vector<const BkCssSelector*>& matched = bkcss_detail::matchedSelectors();
    matched.clear();
    for (const BkCssSelector* s = sheet.firstPseudoSelector(); s; s = s->next)
        if (s->pseudoElement == pseudoElement && sheet.mediaMatches(s->media) &&
            selectorMatches(*s, node))
            matched.push_back(s);
    if (matched.empty()) return false;
    bkcss_detail::sortIntoCascadeOrder(matched, BkCssCascade::Specificity, false);
    for (BkCssPriority priority : {css_normal, css_important})
        for (const BkCssSelector* s : matched)
            applyDeclaration(*s->declaration, style, priority);
    return true;
}

template <class Node>
bool applyStyleSheet(const BkStyleSheet& sheet, const Node* node, BkCssStyle& style,
                     const BkCssDeclaration* inlineStyle) {
    std::vector<const BkCssSelector*>& matched = bkcss_detail::matchedSelectors();
    matched.clear();
    uint16_t id = node->elementId();
    bool named = sheet.hasNamedSelectors() && bkcss_detail::hasIdOrClass(sheet, node);
    const BkCssSelector* lists[4] = {id != 0 ? sheet.firstSelector(id) : nullptr,
                                     sheet.firstSelector(0),
                                     named && id != 0 ? sheet.firstNamedSelector(id) : nullptr,
                                     named ? sheet.firstNamedSelector(0) : nullptr};
    for (const BkCssSelector* first : lists)
        for (const BkCssSelector* s = first; s; s = s->next)
            if (sheet.mediaMatches(s->media) && selectorMatches(*s, node)) matched.push_back(s);
    bkcss_detail::sortIntoCascadeOrder(matched, sheet.getCascade(), named);
    bool anyImportant = inlineStyle && !inlineStyle->important.empty();
    bool viewportUnits = inlineStyle && inlineStyle->viewportUnits;
    for (const BkCssSelector* s : matched) {
        applyDeclaration(*s->declaration, style, css_normal);
        anyImportant |= !s->declaration->important.empty();
        viewportUnits |= s->declaration->viewportUnits;
    }
    if (inlineStyle) applyDeclaration(*inlineStyle, style, css_normal);
    if (!anyImportant) return viewportUnits;
    for (const BkCssSelector* s : matched)
        applyDeclaration(*s->declaration, style, css_important);
    if (inlineStyle) applyDeclaration(*inlineStyle, style, css_important);
    return viewportUnits;
}

#endif
