// The name tables of the style sheet parser: property names, the keywords of
// each keyword-valued property and the named colours.
#include "bkcss_tables.h"
#include "bkcss.h"

const char* const css_property_names[cssp_stop] = {
    nullptr,
    "display:",
    "white-space:",
    "text-align:",
    "text-decoration:",
    "color:",
    "background-color:",
    "vertical-align:",
    "font-family:",
    "$dummy-for-font-names$:",
    "font-size:",
    "font-style:",
    "font-weight:",
    "text-indent:",
    "line-height:",
    "width:",
    "height:",
    "margin-left:",
    "margin-right:",
    "margin-top:",
    "margin-bottom:",
    "margin:",
    "page-break-before:",
    "page-break-after:",
    "page-break-inside:",
};

static const char* const display_keywords[] = {"inherit",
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
static const char* const white_space_keywords[] = {"inherit", "normal", "pre", "nowrap", nullptr};
static const char* const text_align_keywords[] = {"inherit", "left",    "right",
                                                  "center",  "justify", nullptr};
static const char* const text_decoration_keywords[] = {
    "inherit", "none", "underline", "overline", "line-through", "blink", nullptr};
static const char* const vertical_align_keywords[] = {"inherit",     "baseline", "sub",    "super",
                                                      "top",         "text-top", "middle", "bottom",
                                                      "text-bottom", nullptr};
static const char* const font_style_keywords[] = {"inherit", "normal", "italic", "oblique",
                                                  nullptr};
static const char* const font_weight_keywords[] = {"inherit", "normal", "bold", "bolder", "lighter",
                                                   "100",     "200",    "300",  "400",    "500",
                                                   "600",     "700",    "800",  "900",    nullptr};
static const char* const page_break_keywords[] = {"inherit", "auto",  "always", "avoid",
                                                  "left",    "right", nullptr};

const BkCssKeywordList css_property_keywords[cssp_stop] = {
    nullptr,
    display_keywords,          // display
    white_space_keywords,      // white-space
    text_align_keywords,       // text-align
    text_decoration_keywords,  // text-decoration
    nullptr,                   // color
    nullptr,                   // background-color
    vertical_align_keywords,   // vertical-align
    nullptr,                   // font-family
    nullptr,                   // typeface names
    nullptr,                   // font-size
    font_style_keywords,       // font-style
    font_weight_keywords,      // font-weight
    nullptr,                   // text-indent
    nullptr,                   // line-height
    nullptr,                   // width
    nullptr,                   // height
    nullptr,                   // margin-left
    nullptr,                   // margin-right
    nullptr,                   // margin-top
    nullptr,                   // margin-bottom
    nullptr,                   // margin
    page_break_keywords,       // page-break-before
    page_break_keywords,       // page-break-after
    page_break_keywords,       // page-break-inside
};

const char* const css_font_family_keywords[] = {"inherit", "serif",     "sans-serif", "cursive",
                                                "fantasy", "monospace", nullptr};

const BkCssNamedColor standard_color_table[] = {
    {"black", 0x000000},  {"green", 0x008000}, {"silver", 0xC0C0C0},  {"lime", 0x00FF00},
    {"gray", 0x808080},   {"olive", 0x808000}, {"white", 0xFFFFFF},   {"yellow", 0xFFFF00},
    {"maroon", 0x800000}, {"navy", 0x000080},  {"red", 0xFF0000},     {"blue", 0x0000FF},
    {"purple", 0x800080}, {"teal", 0x008080},  {"fuchsia", 0xFF00FF}, {"aqua", 0x00FFFF},
    {nullptr, 0}};
