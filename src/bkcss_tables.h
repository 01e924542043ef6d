// Private to the bkcss module: the name tables of the style sheet parser.
#ifndef OMBREL_BKCSS_TABLES_H
#define OMBREL_BKCSS_TABLES_H

#include <cstdint>

// A null-terminated list of keywords; a keyword's value is its index.
typedef const char* const* BkCssKeywordList;

// Property names with their colon, indexed by property code (entry 0 unused,
// cssp_stop entries in all).
extern const char* const css_property_names[];

// Keywords of each keyword-valued property, indexed by property code (null
// for the properties that take another kind of value).
extern const BkCssKeywordList css_property_keywords[];

// The family keywords of a font list: inherit, serif, sans-serif, ... .
extern const char* const css_font_family_keywords[];

struct BkCssNamedColor {
    const char* name;  // lower case; matched without regard to ASCII case
    uint32_t rgb;
};
// Ends with an entry whose name is null.
extern const BkCssNamedColor standard_color_table[];

#endif
