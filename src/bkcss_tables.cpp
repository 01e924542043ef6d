// The name tables of the style sheet parser: properties with the kind of
// their value, the keywords of each keyword-valued property and aliases.
#include "bkcss_tables.h"

#include "bkcss.h"

namespace {

// Constant data that drives the parser: keyword lists, a property table whose rows point at them,
// and two alias tables that map other spellings onto existing codes. The lists store no values, so
// a keyword is known by its position, which is what matchKeywordList returns; inserting or
// reordering a word therefore renumbers those after it, and the matching enum has to move with it.
// Each list begins with "inherit" at 0 and ends with the null pointer that stops the search.
// Entries must be in lower case, because matchKeywordList lowers the text but not the entry.
const char* const display_keywords[] = {"inherit",
                                        "inline",
                                        "block",
                                        "list-item",
                                        "run-in",
                                        "compact",
                                        "marker",
                                        "table",
                                        "inline-table",
                                        "table-row-group",
                                        "table-header-group",
                                        "table-footer-group",
                                        "table-row",
                                        "table-column-group",
                                        "table-column",
                                        "table-cell",
                                        "table-caption",
                                        "none",
                                        nullptr};
// "pre" may stand before "pre-wrap" and "pre-line": matchKeyword refuses a word followed by a
// hyphen, so the shorter entry does not take the longer text.
const char* const white_space_keywords[] = {"inherit",  "normal",   "pre",  "nowrap",
                                            "pre-wrap", "pre-line", nullptr};
// Not interchangeable with text_align_last_keywords: "left" is 1 here but 2 there, where "auto"
// comes in between.
const char* const text_align_keywords[] = {"inherit", "left",  "right", "center",
                                           "justify", "start", "end",   nullptr};
// Attached to a shorthand row, unlike the other lists in the property table, which belong to
// keyword rows.
const char* const text_decoration_keywords[] = {"inherit",      "none",  "underline", "overline",
                                                "line-through", "blink", nullptr};
// Holds only the named positions; the property's row is of the keyword kind and has no length
// flags.
const char* const vertical_align_keywords[] = {"inherit",     "baseline", "sub",    "super",
                                               "top",         "text-top", "middle", "bottom",
                                               "text-bottom", nullptr};
const char* const font_style_keywords[] = {"inherit", "normal", "italic", "oblique", nullptr};
// The numbers are matched as text and take positions like the words: "400" is 8 and "700" is 11,
// distinct from "normal" at 1 and "bold" at 2. A weight between the hundreds, such as 450, has no
// entry.
const char* const font_weight_keywords[] = {"inherit", "normal", "bold", "bolder", "lighter",
                                            "100",     "200",    "300",  "400",    "500",
                                            "600",     "700",    "800",  "900",    nullptr};
// Shared by the three page-break properties and the three break properties, so a change here
// affects all six. Words that only the newer properties know, such as "page", come in through
// css_keyword_aliases.
const char* const page_break_keywords[] = {"inherit", "auto",  "always", "avoid",
                                           "left",    "right", nullptr};
// Serves the four side styles. The border-style shorthand has no list of its own in its row.
const char* const border_style_keywords[] = {"inherit", "none",   "hidden", "solid",
                                             "dotted",  "dashed", "double", "groove",
                                             "ridge",   "inset",  "outset", nullptr};
// "none" comes last, at 9, not right after "inherit" as in several other lists.
const char* const list_style_type_keywords[] = {
    "inherit",     "disc",        "circle",      "square", "decimal", "lower-alpha",
    "upper-alpha", "lower-roman", "upper-roman", "none",   nullptr};
const char* const text_transform_keywords[] = {"inherit",    "none",       "uppercase", "lowercase",
                                               "capitalize", "full-width", "full-size-kana", nullptr};
const char* const font_variant_keywords[] = {"inherit", "normal", "small-caps", nullptr};
// Used by text-align-last and its -epub- twin, which have separate property codes but the same
// keyword positions.
const char* const text_align_last_keywords[] = {"inherit", "auto",  "left", "right", "center",
                                                "justify", "start", "end",  nullptr};
const char* const direction_keywords[] = {"inherit", "ltr", "rtl", nullptr};
// "isolate" does not claim the start of "isolate-override", because a hyphen after a matched word
// makes matchKeyword fail.
const char* const unicode_bidi_keywords[] = {"inherit",   "normal",        "embed",
                                             "isolate",   "bidi-override", "isolate-override",
                                             "plaintext", nullptr};
const char* const hyphens_keywords[] = {"inherit", "auto", "none", "manual", nullptr};
const char* const line_break_keywords[] = {"inherit", "auto",     "loose", "normal",
                                           "strict",  "anywhere", nullptr};
// "break-word" is left out on purpose of numbering: the alias table turns it into the value for
// "normal" without adding a position.
const char* const word_break_keywords[] = {"inherit", "normal", "keep-all", "break-all", nullptr};
const char* const text_justify_keywords[] = {"inherit",         "auto", "none", "inter-word",
                                             "inter-character", nullptr};
// "left" and "right" are 2 and 3 here and in clear_keywords, which adds "both" at 4.
const char* const float_keywords[] = {"inherit", "none", "left", "right", nullptr};
const char* const clear_keywords[] = {"inherit", "none", "left", "right", "both", nullptr};
// Three property rows share this list. The older names "lr-tb" and "tb-rl" are aliases, given for
// the plain and -epub- properties.
const char* const writing_mode_keywords[] = {"inherit", "horizontal-tb", "vertical-rl",
                                             "vertical-lr", nullptr};
const char* const text_orientation_keywords[] = {"inherit", "mixed", "upright", "sideways",
                                                 nullptr};
// Four property rows share this list; "horizontal", the word of two prefixed forms, becomes "all"
// through an alias.
const char* const text_combine_keywords[] = {"inherit", "none", "all", nullptr};
// "sticky" has no position of its own; its alias gives the value of "relative".
const char* const position_keywords[] = {"inherit",  "static", "relative",
                                         "absolute", "fixed",  nullptr};
// Numbered apart from the border styles: "solid" is 1 here and 3 in border_style_keywords.
const char* const decoration_style_keywords[] = {"inherit", "solid", "double", "dotted",
                                                 "dashed",  "wavy",  nullptr};

// These sets are bit masks of length flags, combined with "|" and extended in single rows where a
// property accepts more, as line-height adds cssf_number. Padding and border widths use this one,
// which leaves out cssf_negative.
const unsigned kLength = cssf_bare_zero;
// For lengths that may go below zero, such as text-indent; letter-spacing and word-spacing add
// cssf_normal_zero to it.
const unsigned kSigned = cssf_bare_zero | cssf_negative;
// Also used for the top, right, bottom and left offsets, so a flag changed here reaches those as
// well as the margins.
const unsigned kMargin = kSigned | cssf_auto;  // auto: no margin (blocks are not centred)
// Width, height and their maximums: "auto" is accepted but cssf_negative is absent.
const unsigned kBox = cssf_bare_zero | cssf_auto;

}  // namespace

// One row per property code: name, kind of value, keyword list if there is one, and length flags.
// Rows carry no code, so their order must follow the cssp_ enum; a row inserted in one place only
// would give every later property its neighbour's name and kind. The array bound rejects surplus
// rows, but missing ones would go unnoticed as zeroed rows at the end. The first row is a nameless
// placeholder for code 0. Names with "$" mark internal codes: "$" is not an identifier character,
// so no property name made of such characters can spell them.
const BkCssPropertyInfo css_properties[cssp_stop] = {
    {nullptr, cssv_unsupported, nullptr, 0},
    {"display", cssv_keyword, display_keywords, 0},
    {"white-space", cssv_keyword, white_space_keywords, 0},
    {"text-align", cssv_keyword, text_align_keywords, 0},
    {"text-decoration", cssv_shorthand, text_decoration_keywords, 0},
    {"color", cssv_color, nullptr, 0},
    {"background-color", cssv_color, nullptr, 0},
    {"vertical-align", cssv_keyword, vertical_align_keywords, 0},
    {"font-family", cssv_font_list, nullptr, 0},
    {"$dummy-for-font-names$", cssv_unsupported, nullptr, 0},
    {"font-size", cssv_length, nullptr, 0},
    {"font-style", cssv_keyword, font_style_keywords, 0},
    {"font-weight", cssv_keyword, font_weight_keywords, 0},
    {"text-indent", cssv_length, nullptr, kSigned},
    {"line-height", cssv_length, nullptr, kLength | cssf_number},
    {"width", cssv_length, nullptr, kBox},
    {"height", cssv_length, nullptr, kBox},
    {"margin-left", cssv_length, nullptr, kMargin},
    {"margin-right", cssv_length, nullptr, kMargin},
    {"margin-top", cssv_length, nullptr, kMargin},
    {"margin-bottom", cssv_length, nullptr, kMargin},
    {"margin", cssv_shorthand, nullptr, kMargin},
    {"page-break-before", cssv_keyword, page_break_keywords, 0},
    {"page-break-after", cssv_keyword, page_break_keywords, 0},
    {"page-break-inside", cssv_keyword, page_break_keywords, 0},
    {"padding-left", cssv_length, nullptr, kLength},
    {"padding-right", cssv_length, nullptr, kLength},
    {"padding-top", cssv_length, nullptr, kLength},
    {"padding-bottom", cssv_length, nullptr, kLength},
    {"padding", cssv_shorthand, nullptr, kLength},
    {"border-top-width", cssv_length, nullptr, kLength},
    {"border-right-width", cssv_length, nullptr, kLength},
    {"border-bottom-width", cssv_length, nullptr, kLength},
    {"border-left-width", cssv_length, nullptr, kLength},
    {"border-top-style", cssv_keyword, border_style_keywords, 0},
    {"border-right-style", cssv_keyword, border_style_keywords, 0},
    {"border-bottom-style", cssv_keyword, border_style_keywords, 0},
    {"border-left-style", cssv_keyword, border_style_keywords, 0},
    {"border-top-color", cssv_color, nullptr, 0},
    {"border-right-color", cssv_color, nullptr, 0},
    {"border-bottom-color", cssv_color, nullptr, 0},
    {"border-left-color", cssv_color, nullptr, 0},
    {"border", cssv_shorthand, nullptr, 0},
    {"border-top", cssv_shorthand, nullptr, 0},
    {"border-right", cssv_shorthand, nullptr, 0},
    {"border-bottom", cssv_shorthand, nullptr, 0},
    {"border-left", cssv_shorthand, nullptr, 0},
    {"border-width", cssv_shorthand, nullptr, kLength},
    {"border-style", cssv_shorthand, nullptr, 0},
    {"border-color", cssv_shorthand, nullptr, 0},
    {"list-style-type", cssv_keyword, list_style_type_keywords, 0},
    {"list-style", cssv_shorthand, nullptr, 0},
    {"text-transform", cssv_keyword, text_transform_keywords, 0},
    {"font-variant", cssv_keyword, font_variant_keywords, 0},
    {"letter-spacing", cssv_length, nullptr, kSigned | cssf_normal_zero},
    {"word-spacing", cssv_length, nullptr, kSigned | cssf_normal_zero},
    {"text-align-last", cssv_keyword, text_align_last_keywords, 0},
    {"hyphens", cssv_keyword, hyphens_keywords, 0},
    {"-epub-hyphens", cssv_keyword, hyphens_keywords, 0},
    {"-epub-text-align-last", cssv_keyword, text_align_last_keywords, 0},
    {"float", cssv_keyword, float_keywords, 0},
    {"max-width", cssv_length, nullptr, kBox},
    {"max-height", cssv_length, nullptr, kBox},
    {"orphans", cssv_integer, nullptr, 0},
    {"widows", cssv_integer, nullptr, 0},
    {"break-before", cssv_keyword, page_break_keywords, 0},
    {"break-after", cssv_keyword, page_break_keywords, 0},
    {"break-inside", cssv_keyword, page_break_keywords, 0},
    {"font", cssv_shorthand, nullptr, 0},
    {"background", cssv_shorthand, nullptr, 0},
    {"clear", cssv_keyword, clear_keywords, 0},
    {"writing-mode", cssv_keyword, writing_mode_keywords, 0},
    {"-epub-writing-mode", cssv_keyword, writing_mode_keywords, 0},
    {"-webkit-writing-mode", cssv_keyword, writing_mode_keywords, 0},
    {"text-orientation", cssv_keyword, text_orientation_keywords, 0},
    {"-epub-text-orientation", cssv_keyword, text_orientation_keywords, 0},
    {"-webkit-text-orientation", cssv_keyword, text_orientation_keywords, 0},
    {"text-combine-upright", cssv_keyword, text_combine_keywords, 0},
    {"-epub-text-combine-horizontal", cssv_keyword, text_combine_keywords, 0},
    {"-epub-text-combine", cssv_keyword, text_combine_keywords, 0},
    {"-webkit-text-combine", cssv_keyword, text_combine_keywords, 0},
    {"position", cssv_keyword, position_keywords, 0},
    {"top", cssv_length, nullptr, kMargin},
    {"right", cssv_length, nullptr, kMargin},
    {"bottom", cssv_length, nullptr, kMargin},
    {"left", cssv_length, nullptr, kMargin},
    {"line-break", cssv_keyword, line_break_keywords, 0},
    {"-epub-line-break", cssv_keyword, line_break_keywords, 0},
    {"word-break", cssv_keyword, word_break_keywords, 0},
    {"-epub-word-break", cssv_keyword, word_break_keywords, 0},
    {"text-justify", cssv_keyword, text_justify_keywords, 0},
    {"text-decoration-line", cssv_shorthand, nullptr, 0},
    {"text-decoration-style", cssv_keyword, decoration_style_keywords, 0},
    {"text-decoration-color", cssv_color, nullptr, 0},
    {"text-decoration-thickness", cssv_shorthand, nullptr, kLength | cssf_auto},
    {"text-underline-position", cssv_shorthand, nullptr, 0},
    {"text-underline-offset", cssv_length, nullptr, kSigned | cssf_auto},
    {"text-emphasis-style", cssv_shorthand, nullptr, 0},
    {"text-emphasis-color", cssv_color, nullptr, 0},
    {"text-emphasis-position", cssv_shorthand, nullptr, 0},
    {"text-emphasis", cssv_shorthand, nullptr, 0},
    {"direction", cssv_keyword, direction_keywords, 0},
    {"unicode-bidi", cssv_keyword, unicode_bidi_keywords, 0},
    {"$vertical-offset$", cssv_unsupported, nullptr, 0},
};

// Extra keywords, each tied to one property code and giving the value of a keyword already in that
// property's list. Several are approximations: "flex" becomes block, "decimal-leading-zero" plain
// decimal, and "column" and "avoid-column" become auto, so breaks that concern columns alone
// change nothing. The code must be the exact one, which is why "break-word" is listed for both
// word-break and its -epub- form, and why "page" works for break-before but is not given for
// page-break-before. The row with the null keyword closes the table.
const BkCssKeywordAlias css_keyword_aliases[] = {
    {cssp_display, "inline-block", css_d_inline},
    // The older writing-mode names of the same modes.
    {cssp_writing_mode, "lr-tb", css_wm_horizontal_tb},
    {cssp_writing_mode, "tb-rl", css_wm_vertical_rl},
    {cssp_epub_writing_mode, "lr-tb", css_wm_horizontal_tb},
    {cssp_epub_writing_mode, "tb-rl", css_wm_vertical_rl},
    {cssp_text_orientation, "sideways-right", css_to_sideways},
    {cssp_text_orientation, "vertical-right", css_to_mixed},
    {cssp_epub_text_orientation, "sideways-right", css_to_sideways},
    {cssp_epub_text_orientation, "vertical-right", css_to_mixed},
    {cssp_webkit_text_orientation, "sideways-right", css_to_sideways},
    {cssp_epub_text_combine, "horizontal", css_tcu_all},
    {cssp_webkit_text_combine, "horizontal", css_tcu_all},
    {cssp_position, "sticky", css_pos_relative},
    {cssp_display, "flex", css_d_block},
    {cssp_display, "-webkit-box", css_d_block},
    {cssp_text_transform, "-epub-fullwidth", css_tt_full_width},
    {cssp_list_style_type, "lower-latin", css_lst_lower_alpha},
    {cssp_list_style_type, "upper-latin", css_lst_upper_alpha},
    {cssp_list_style_type, "decimal-leading-zero", css_lst_decimal},
    {cssp_break_before, "page", css_pb_always},
    {cssp_break_before, "avoid-page", css_pb_avoid},
    {cssp_break_before, "column", css_pb_auto},
    {cssp_break_before, "avoid-column", css_pb_auto},
    {cssp_break_after, "page", css_pb_always},
    {cssp_break_after, "avoid-page", css_pb_avoid},
    {cssp_break_after, "column", css_pb_auto},
    {cssp_break_after, "avoid-column", css_pb_auto},
    {cssp_break_inside, "avoid-page", css_pb_avoid},
    {cssp_break_inside, "avoid-column", css_pb_auto},
    {cssp_word_break, "break-word", css_wb_normal},
    {cssp_epub_word_break, "break-word", css_wb_normal},
    {cssp_text_justify, "distribute", css_tj_inter_character},
    {0, nullptr, 0}};

// Prefixed property names that share the code of the plain property, so kind, keywords and flags
// all come from that property's row: "-webkit-text-decoration-style" is read with
// decoration_style_keywords. This differs from names such as "-epub-hyphens", which have a row and
// a code of their own in css_properties. The null name ends the table.
const BkCssPropertyAlias css_property_aliases[] = {
    {"-epub-text-emphasis-style", cssp_text_emphasis_style},
    {"-webkit-text-emphasis-style", cssp_text_emphasis_style},
    {"-epub-text-emphasis-color", cssp_text_emphasis_color},
    {"-webkit-text-emphasis-color", cssp_text_emphasis_color},
    {"-epub-text-emphasis-position", cssp_text_emphasis_position},
    {"-webkit-text-emphasis-position", cssp_text_emphasis_position},
    {"-epub-text-emphasis", cssp_text_emphasis},
    {"-webkit-text-emphasis", cssp_text_emphasis},
    {"-epub-text-underline-position", cssp_text_underline_position},
    {"-webkit-text-underline-position", cssp_text_underline_position},
    {"-webkit-text-decoration-line", cssp_text_decoration_line},
    {"-webkit-text-decoration-style", cssp_text_decoration_style},
    {"-webkit-text-decoration-color", cssp_text_decoration_color},
    {nullptr, 0}};

// The generic families, numbered by position like the other lists: "serif" is 1 and "monospace" 5.
// No property row points here, since font-family is of the font list kind and its row has no
// keyword list.
const char* const css_font_family_keywords[] = {"inherit", "serif",     "sans-serif", "cursive",
                                                "fantasy", "monospace", nullptr};
