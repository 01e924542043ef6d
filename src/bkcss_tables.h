// Private to the bkcss module: the name tables of the style sheet parser.
#ifndef OMBREL_BKCSS_TABLES_H
#define OMBREL_BKCSS_TABLES_H

#include <cstdint>

// A null-terminated list of keywords; a keyword's value is its index.
typedef const char* const* BkCssKeywordList;

// How a property's value is read.
enum BkCssValueKind {
    cssv_keyword,     // one of `keywords` (or an alias)
    cssv_length,      // a length; `flags` say which extra forms it takes
    cssv_color,       // a colour
    cssv_font_list,   // font-family
    cssv_integer,     // orphans, widows
    cssv_shorthand,   // several longhands: each shorthand has its own reader
    cssv_unsupported  // the internal typeface-names code: accepted, ignored
};

enum BkCssLengthFlags : unsigned {
    cssf_negative = 1,     // a value below 0 is allowed
    cssf_number = 2,       // a bare number is a value (line-height)
    cssf_normal_zero = 4,  // "normal" is 0 px (letter-spacing, word-spacing)
    cssf_auto = 8,         // "auto" and "none" are unspecified (width, max-width)
    cssf_bare_zero = 16    // a bare 0 is 0 px (every length but font-size)
};

struct BkCssPropertyInfo {
    const char* name;  // without the colon, lower case
    int kind;          // BkCssValueKind
    BkCssKeywordList keywords;
    unsigned flags;  // BkCssLengthFlags for lengths
};

// Indexed by property code (entry 0 unused, cssp_stop entries in all).
extern const BkCssPropertyInfo css_properties[];

// A keyword some properties also take for one of their values: "inline-block"
// is laid out inline, "start" is left, "page" is always, ...
struct BkCssKeywordAlias {
    int property;
    const char* keyword;
    int value;
};
// Ends with an entry whose keyword is null.
extern const BkCssKeywordAlias css_keyword_aliases[];

// Another name of a property, read as the property itself: the -epub- and
// -webkit- names books still use. Ends with an entry whose name is null.
struct BkCssPropertyAlias {
    const char* name;  // lower case
    int property;
};
extern const BkCssPropertyAlias css_property_aliases[];

// The family keywords of a font list: inherit, serif, sans-serif, ... .
extern const char* const css_font_family_keywords[];

struct BkCssNamedColor {
    const char* name;  // lower case; matched without regard to ASCII case
    uint32_t rgb;
};
// The CSS named colours, sorted by name (bkcss_colors.cpp).
extern const BkCssNamedColor standard_color_table[];
extern const int standard_color_count;

#endif
