// Property values: lengths in every unit, colours, keywords, whole numbers,
// font lists and the shorthands, each read into the longhands it sets.
#include <algorithm>
#include <cstring>

#include "bkcss.h"
#include "bkcss_imp.h"
#include "bkcss_tables.h"

using namespace bkcss_imp;

namespace {

// ---------------------------------------------------------------- numbers

// A decimal number with an optional sign and fraction: "12", "-.5", "3.";
// its integer part held at kCssMaxLengthInteger.
bool readNumber(Cursor& c, double& number) {
    Cursor n = c;
    bool negative = false;
    if (!n.atEnd() && (*n.p == '-' || *n.p == '+')) negative = *n.p++ == '-';
    bool anyDigit = false;
    double whole = 0;
    for (; !n.atEnd() && isDigit(*n.p); ++n.p) {
        anyDigit = true;
        if (whole < kCssMaxLengthInteger) whole = whole * 10 + (*n.p - '0');
    }
    whole = std::min<double>(whole, kCssMaxLengthInteger);
    double fraction = 0, scale = 1;
    if (n.end - n.p >= 2 && *n.p == '.' && isDigit(n.p[1])) {
        int used = 0;
        for (++n.p; !n.atEnd() && isDigit(*n.p); ++n.p)
            if (used++ < kCssMaxFractionDigits) {
                fraction = fraction * 10 + (*n.p - '0');
                scale *= 10;
            }
    } else if (!n.atEnd() && *n.p == '.' && anyDigit) {
        ++n.p;  // "3." is 3
    }
    if (!anyDigit && scale == 1) return false;
    number = whole + fraction / scale;
    if (negative) number = -number;
    c = n;
    return true;
}

int32_t fixedPoint(double number) {
    return static_cast<int32_t>(number * 256);
}

// Pixels per unit for the absolute units, at 96 pixels per inch.
struct AbsoluteUnit {
    const char* name;
    double pixels;
};
const AbsoluteUnit kAbsoluteUnits[] = {
    {"px", 1},           {"pt", 96.0 / 72},   {"pc", 16},          {"in", 96},
    {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}, {"q", 96.0 / 101.6}, {nullptr, 0}};

// The unit after a number; false when there is none or it is unknown.
bool readUnit(Cursor& c, double number, BkCssLength& out) {
    if (matchKeyword(c, "%")) {
        out = BkCssLength(css_val_percent, static_cast<int32_t>(number));
        return true;
    }
    struct Relative {
        const char* name;
        int type;
        double factor;
    };
    static const Relative kRelative[] = {{"em", css_val_em, 1},   {"ex", css_val_em, 0.5},
                                         {"rem", css_val_rem, 1}, {"vw", css_val_vw, 1},
                                         {"vh", css_val_vh, 1},   {"vmin", css_val_vw, 1}};
    for (const Relative& unit : kRelative)
        if (matchKeyword(c, unit.name, true)) {
            out = BkCssLength(unit.type, fixedPoint(number * unit.factor));
            return true;
        }
    for (const AbsoluteUnit* unit = kAbsoluteUnits; unit->name; ++unit)
        if (matchKeyword(c, unit->name, true)) {
            // px keep their whole part, as readers always had it; the other
            // units are rounded to the nearest pixel.
            double pixels = number * unit->pixels;
            if (unit->pixels != 1) pixels += pixels < 0 ? -0.5 : 0.5;
            out = BkCssLength(css_val_px, static_cast<int32_t>(pixels));
            return true;
        }
    return false;
}

bool readLengthKeyword(Cursor& c, unsigned flags, BkCssLength& out) {
    if (matchKeyword(c, "inherit", true)) {
        out = BkCssLength(css_val_inherit, 0);
        return true;
    }
    if ((flags & cssf_auto) && (matchKeyword(c, "auto", true) || matchKeyword(c, "none", true))) {
        out = BkCssLength(css_val_unspecified, 0);
        return true;
    }
    if ((flags & (cssf_normal_zero | cssf_number)) && matchKeyword(c, "normal", true)) {
        // line-height: normal is the reader's own interline
        out = (flags & cssf_number) ? BkCssLength(css_val_unspecified, 0)
                                    : BkCssLength(css_val_px, 0);
        return true;
    }
    return false;
}

}  // namespace

bool bkcss_imp::readLength(Cursor& c, unsigned flags, BkCssLength& out) {
    if (readLengthKeyword(c, flags, out)) return true;
    Cursor n = c;
    double number;
    if (!readNumber(n, number)) return false;
    if (number < 0 && !(flags & cssf_negative)) return false;
    BkCssLength length;
    if (readUnit(n, number, length)) {
        out = length;
    } else if (n.atEnd() || !isIdentChar(*n.p)) {
        if (flags & cssf_number) {
            out = BkCssLength(css_val_number, fixedPoint(number));
        } else if (number == 0 && (flags & cssf_bare_zero)) {
            out = BkCssLength(css_val_px, 0);
        } else {
            return false;  // a bare number is no length
        }
    } else {
        return false;
    }
    c = n;
    return true;
}

namespace {

// ---------------------------------------------------------------- colours

int hexDigitValue(char ch) {
    if (isDigit(ch)) return ch - '0';
    ch = toLowerAscii(ch);
    return (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
}

// #rgb, #rgba, #rrggbb, #rrggbbaa; the alpha is not used.
bool readHexColor(Cursor& c, BkCssLength& out) {
    Cursor n{c.p + 1, c.end};
    int digits = 0;
    uint32_t value = 0;
    for (; !n.atEnd() && hexDigitValue(*n.p) >= 0; ++n.p, ++digits)
        if (digits < 8) value = value << 4 | static_cast<uint32_t>(hexDigitValue(*n.p));
    uint32_t rgb;
    if (digits == 3 || digits == 4) {
        if (digits == 4) value >>= 4;
        uint32_t r = value >> 8, g = value >> 4 & 15, b = value & 15;
        rgb = r * 17 << 16 | g * 17 << 8 | b * 17;
    } else if (digits == 6 || digits == 8) {
        rgb = digits == 8 ? value >> 8 : value;
    } else {
        return false;
    }
    if (!n.atEnd() && isIdentChar(*n.p)) return false;
    out = BkCssLength(css_val_color, static_cast<int32_t>(rgb));
    c = n;
    return true;
}

// One channel of rgb(): 0..255 or a percentage; the alpha: 0..1 or a percentage.
bool readChannel(Cursor& c, double scale, double& value) {
    skipBlanks(c);
    if (!readNumber(c, value)) return false;
    if (matchKeyword(c, "%")) value = value * scale / 100;
    value = std::clamp(value, 0.0, scale);
    skipBlanks(c);
    if (!c.atEnd() && (*c.p == ',' || *c.p == '/')) ++c.p;
    return true;
}

// rgb(r, g, b), rgba(r, g, b, a) and the blank-separated forms. A colour
// that is partly transparent is mixed with the white of the page; one that
// is fully transparent is no colour.
bool readRgbFunction(Cursor& c, BkCssLength& out) {
    Cursor n = c;
    if (!matchKeyword(n, "rgba(", true) && !matchKeyword(n, "rgb(", true)) return false;
    double channel[3], alpha = 1;
    for (double& value : channel)
        if (!readChannel(n, 255, value)) return false;
    if (!n.atEnd() && *n.p != ')' && !readChannel(n, 1, alpha)) return false;
    skipBlanks(n);
    if (n.atEnd() || *n.p != ')') return false;
    ++n.p;
    c = n;
    if (alpha <= 0) {
        out = BkCssLength(css_val_unspecified, 0);
        return true;
    }
    uint32_t rgb = 0;
    for (double value : channel)
        rgb = rgb << 8 | static_cast<uint32_t>(value * alpha + 255 * (1 - alpha) + 0.5);
    out = BkCssLength(css_val_color, static_cast<int32_t>(rgb));
    return true;
}

bool readNamedColor(Cursor& c, BkCssLength& out) {
    char name[32];
    int length = 0;
    const char* p = c.p;
    for (; p < c.end && isIdentChar(*p); ++p) {
        if (length == int(sizeof name) - 1) return false;
        name[length++] = toLowerAscii(*p);
    }
    name[length] = 0;
    const BkCssNamedColor* end = standard_color_table + standard_color_count;
    const BkCssNamedColor* found = std::lower_bound(
        standard_color_table, end, name,
        [](const BkCssNamedColor& e, const char* n) { return strcmp(e.name, n) < 0; });
    if (found == end || strcmp(found->name, name) != 0) return false;
    out = BkCssLength(css_val_color, static_cast<int32_t>(found->rgb));
    c.p = p;
    return true;
}

}  // namespace

bool bkcss_imp::readColor(Cursor& c, BkCssLength& out) {
    if (matchKeyword(c, "inherit", true)) {
        out = BkCssLength(css_val_inherit, 0);
        return true;
    }
    if (matchKeyword(c, "none", true) || matchKeyword(c, "transparent", true)) {
        out = BkCssLength(css_val_unspecified, 0);
        return true;
    }
    if (matchKeyword(c, "currentcolor", true)) {
        out = BkCssLength(css_val_current_color, 0);
        return true;
    }
    if (!c.atEnd() && *c.p == '#') return readHexColor(c, out);
    return readRgbFunction(c, out) || readNamedColor(c, out);
}

int bkcss_imp::readKeyword(Cursor& c, int code) {
    int index = matchKeywordList(c, css_properties[code].keywords);
    if (index >= 0) return index;
    for (const BkCssKeywordAlias* alias = css_keyword_aliases; alias->keyword; ++alias)
        if (alias->property == code && matchKeyword(c, alias->keyword, true)) return alias->value;
    return -1;
}

namespace {

// ------------------------------------------------------------- font lists

// Appends ch to a name, folding runs of blanks into one and dropping blanks at
// the start; a trailing blank is dropped by the caller.
void addNameChar(NameBuffer& name, char ch, bool& pendingBlank) {
    if (isBlank(ch)) {
        pendingBlank = name.length > 0;
        return;
    }
    if (ch == '"') return;  // would break the quoted list
    if (pendingBlank) name.add(' ');
    pendingBlank = false;
    name.add(ch);
}

// One entry of a font list, up to its "," (consumed) or the end of the value
// (";" or "}", not consumed). False when the value has ended.
bool readFontName(Cursor& c, NameBuffer& name) {
    skipBlanks(c);
    bool pendingBlank = false;
    if (!c.atEnd() && (*c.p == '"' || *c.p == '\'')) {
        char quote = *c.p++;
        for (; !c.atEnd() && *c.p != quote && *c.p != '\n' && *c.p != '\r'; ++c.p)
            addNameChar(name, *c.p, pendingBlank);
        if (!c.atEnd() && *c.p == quote) ++c.p;
        skipBlanks(c);
        if (!c.atEnd() && *c.p != ',' && *c.p != ';' && *c.p != '}' && *c.p != '!') {
            name.overflow = true;  // words after a quoted name: no font list
            return false;
        }
    } else {
        for (; !c.atEnd() && *c.p != ',' && *c.p != ';' && *c.p != '}' && *c.p != '!'; ++c.p)
            addNameChar(name, *c.p, pendingBlank);
    }
    if (c.atEnd() || *c.p != ',') return false;
    ++c.p;
    return true;
}

// Index of the family keyword the name begins with, -1 for a typeface name.
int familyKeywordOf(const NameBuffer& name) {
    Cursor n{name.bytes, name.bytes + name.length};
    return matchKeywordList(n, css_font_family_keywords);
}

// Family keywords leave the list wherever they stand; the rightmost one gives
// the family. The other names are joined as "A", "B".
void parseFontList(Cursor& c, int& family, NameBuffer& joined) {
    family = -1;
    bool more = true;
    while (more) {
        NameBuffer name;
        more = readFontName(c, name);
        if (name.length == 0) continue;
        int keyword = familyKeywordOf(name);
        if (keyword >= 0) {
            family = keyword;
            continue;
        }
        if (joined.length > 0) {
            joined.add(',');
            joined.add(' ');
        }
        joined.add('"');
        joined.add(name);
        joined.add('"');
    }
}

// ------------------------------------------------------------- shorthands

// The codes of the four longhands of a box shorthand, top, right, bottom, left.
struct BoxCodes {
    int top, right, bottom, left;
};

bool atValueEnd(const Cursor& c) {
    return c.atEnd() || *c.p == ';' || *c.p == '}' || *c.p == '!';
}

// One to four values, given as CSS gives them: top, right, bottom, left,
// with the missing ones copied from the opposite side.
// `read` fills `dataCount` values (1 for a keyword, 2 for a length or colour).
template <class Read>
bool readFourSides(Cursor& c, const BoxCodes& codes, int dataCount, ValueList& out, Read read) {
    int32_t data[4][2];
    int count = 0;
    while (count < 4) {
        skipBlanks(c);
        if (atValueEnd(c) || !read(c, data[count])) break;
        ++count;
    }
    skipBlanks(c);
    if (count == 0 || !atValueEnd(c)) return false;
    static const int kFrom[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    const int sides[4] = {codes.top, codes.right, codes.bottom, codes.left};
    for (int side = 0; side < 4; ++side)
        out.add(sides[side], data[kFrom[count - 1][side]], dataCount);
    return true;
}

bool readBorderWidth(Cursor& c, BkCssLength& out) {
    if (matchKeyword(c, "thin", true)) {
        out = BkCssLength(css_val_px, 1);
        return true;
    }
    if (matchKeyword(c, "medium", true)) {
        out = BkCssLength(css_val_px, 3);
        return true;
    }
    if (matchKeyword(c, "thick", true)) {
        out = BkCssLength(css_val_px, 5);
        return true;
    }
    return readLength(c, cssf_bare_zero, out);
}

const BoxCodes kMarginCodes{cssp_margin_top, cssp_margin_right, cssp_margin_bottom,
                            cssp_margin_left};
const BoxCodes kPaddingCodes{cssp_padding_top, cssp_padding_right, cssp_padding_bottom,
                             cssp_padding_left};
// The border longhands of each kind stand in side order from the top one.
BoxCodes bordersFrom(int topCode) {
    return BoxCodes{topCode, topCode + css_side_right, topCode + css_side_bottom,
                    topCode + css_side_left};
}

bool readLengthData(Cursor& c, unsigned flags, int32_t* data) {
    BkCssLength length;
    if (!readLength(c, flags, length)) return false;
    data[0] = length.type;
    data[1] = length.value;
    return true;
}

bool readColorData(Cursor& c, int32_t* data) {
    BkCssLength color;
    if (!readColor(c, color)) return false;
    data[0] = color.type;
    data[1] = color.value;
    return true;
}

// "border" and "border-top" ...: width, style and colour in any order; the
// ones left out take their initial values (medium, none, the text colour).
bool readBorderSides(Cursor& c, const int* sides, int sideCount, ValueList& out) {
    BkCssLength width(css_val_px, 3), color(css_val_current_color, 0);
    int style = css_bs_none;
    bool haveWidth = false, haveStyle = false, haveColor = false;
    for (;;) {
        skipBlanks(c);
        if (atValueEnd(c)) break;
        int keyword;
        if (!haveWidth && readBorderWidth(c, width)) {
            haveWidth = true;
        } else if (!haveStyle && (keyword = readKeyword(c, cssp_border_top_style)) > 0) {
            style = keyword;
            haveStyle = true;
        } else if (!haveColor && readColor(c, color)) {
            haveColor = true;
        } else {
            return false;
        }
    }
    if (!haveWidth && !haveStyle && !haveColor) return false;
    for (int i = 0; i < sideCount; ++i) {
        int side = sides[i];
        out.add({cssp_border_top_width + side, width.type, width.value});
        out.add({cssp_border_top_style + side, style});
        out.add({cssp_border_top_color + side, color.type, color.value});
    }
    return true;
}

// xx-small ... xx-large are sizes of the reader's base font; smaller and
// larger of the parent's.
bool readFontSize(Cursor& c, BkCssLength& out) {
    struct Named {
        const char* name;
        int type;
        int value;
    };
    static const Named kSizes[] = {
        {"xx-small", css_val_rem, 154},  {"x-small", css_val_rem, 192},
        {"small", css_val_rem, 228},     {"medium", css_val_rem, 256},
        {"large", css_val_rem, 307},     {"x-large", css_val_rem, 384},
        {"xx-large", css_val_rem, 512},  {"smaller", css_val_percent, 83},
        {"larger", css_val_percent, 120}};
    for (const Named& size : kSizes)
        if (matchKeyword(c, size.name, true)) {
            out = BkCssLength(size.type, size.value);
            return true;
        }
    return readLength(c, 0, out);
}

// "font": [style || variant || weight] size[/line-height] family. What it
// leaves out of style, variant and weight goes back to normal; a system font
// name ("caption") is not a value here.
bool readFontShorthand(Cursor& c, ValueList& out) {
    int style = css_fs_normal, variant = css_fv_normal, weight = css_fw_normal;
    BkCssLength size;
    for (int part = 0;; ++part) {
        skipBlanks(c);
        if (atValueEnd(c) || part > 3) return false;
        int keyword;
        if (matchKeyword(c, "normal", true)) continue;
        if ((keyword = readKeyword(c, cssp_font_style)) > 0) {
            style = keyword;
        } else if ((keyword = readKeyword(c, cssp_font_variant)) > 0) {
            variant = keyword;
        } else if ((keyword = readKeyword(c, cssp_font_weight)) > 0) {
            weight = keyword;
        } else if (readFontSize(c, size)) {
            break;
        } else {
            return false;
        }
    }
    BkCssLength lineHeight;
    bool haveLineHeight = false;
    if (!c.atEnd() && *c.p == '/') {
        ++c.p;
        skipBlanks(c);
        if (!readLength(c, css_properties[cssp_line_height].flags, lineHeight)) return false;
        haveLineHeight = true;
    }
    skipBlanks(c);
    if (atValueEnd(c) || !readFontFamily(c, out)) return false;
    out.add({cssp_font_style, style});
    out.add({cssp_font_variant, variant});
    out.add({cssp_font_weight, weight});
    out.add({cssp_font_size, size.type, size.value});
    if (haveLineHeight) out.add({cssp_line_height, lineHeight.type, lineHeight.value});
    return true;
}

// "list-style": its type (or none) is used; the position and a picture are
// read and passed over.
bool readListStyle(Cursor& c, ValueList& out) {
    int type = -1;
    bool any = false;
    for (;;) {
        skipBlanks(c);
        if (atValueEnd(c)) break;
        Cursor url = c;
        int keyword = readKeyword(c, cssp_list_style_type);
        if (keyword > 0) {
            type = keyword;
        } else if (matchKeyword(c, "inside", true) || matchKeyword(c, "outside", true)) {
        } else if (matchKeyword(url, "url(", true)) {
            while (!url.atEnd() && *url.p != ')' && *url.p != ';' && *url.p != '}')
                skipToken(url);
            if (url.atEnd() || *url.p != ')') return false;
            c.p = url.p + 1;
        } else {
            return false;
        }
        any = true;
    }
    if (!any) return false;
    if (type > 0) out.add({cssp_list_style_type, type});
    return true;
}

// "background": its colour is used (none, a picture alone: no colour); the
// pictures, positions and repeats are passed over.
bool readBackground(Cursor& c, ValueList& out) {
    BkCssLength color(css_val_unspecified, 0);
    bool any = false;
    while (!atValueEnd(c)) {
        skipBlanks(c);
        if (atValueEnd(c)) break;
        BkCssLength read;
        if (!readColor(c, read)) {
            while (!atValueEnd(c) && !isBlank(*c.p))
                skipToken(c);
        } else if (read.type != css_val_unspecified) {
            color = read;
        }
        any = true;
    }
    if (!any) return false;
    out.add({cssp_background_color, color.type, color.value});
    return true;
}

bool readShorthand(int code, Cursor& c, ValueList& out) {
    auto lengths = [](unsigned flags) {
        return [flags](Cursor& in, int32_t* data) { return readLengthData(in, flags, data); };
    };
    auto keywords = [](Cursor& in, int32_t* data) {
        return (data[0] = readKeyword(in, cssp_border_top_style)) > 0;
    };
    auto widths = [](Cursor& in, int32_t* data) {
        BkCssLength width;
        if (!readBorderWidth(in, width)) return false;
        data[0] = width.type;
        data[1] = width.value;
        return true;
    };
    static const int kAllSides[4] = {css_side_top, css_side_right, css_side_bottom, css_side_left};
    switch (code) {
        case cssp_margin:
            return readFourSides(c, kMarginCodes, 2, out, lengths(css_properties[code].flags));
        case cssp_padding:
            return readFourSides(c, kPaddingCodes, 2, out, lengths(css_properties[code].flags));
        case cssp_border_width:
            return readFourSides(c, bordersFrom(cssp_border_top_width), 2, out, widths);
        case cssp_border_style:
            return readFourSides(c, bordersFrom(cssp_border_top_style), 1, out, keywords);
        case cssp_border_color:
            return readFourSides(c, bordersFrom(cssp_border_top_color), 2, out, readColorData);
        case cssp_border:
            return readBorderSides(c, kAllSides, 4, out);
        case cssp_border_top:
        case cssp_border_right:
        case cssp_border_bottom:
        case cssp_border_left:
            return readBorderSides(c, &kAllSides[code - cssp_border_top], 1, out);
        case cssp_list_style:
            return readListStyle(c, out);
        case cssp_font:
            return readFontShorthand(c, out);
        case cssp_background:
            return readBackground(c, out);
        default:
            return readDecorationValue(code, c, out);
    }
}

// The property an alias writes.
int longhandOf(int code) {
    switch (code) {
        case cssp_epub_hyphens:
            return cssp_hyphens;
        case cssp_epub_text_align_last:
            return cssp_text_align_last;
        case cssp_epub_writing_mode:
        case cssp_webkit_writing_mode:
            return cssp_writing_mode;
        case cssp_epub_text_orientation:
        case cssp_webkit_text_orientation:
            return cssp_text_orientation;
        case cssp_epub_text_combine_horizontal:
        case cssp_epub_text_combine:
        case cssp_webkit_text_combine:
            return cssp_text_combine_upright;
        case cssp_epub_line_break:
            return cssp_line_break;
        case cssp_epub_word_break:
            return cssp_word_break;
        case cssp_break_before:
            return cssp_page_break_before;
        case cssp_break_after:
            return cssp_page_break_after;
        case cssp_break_inside:
            return cssp_page_break_inside;
        default:
            return code;
    }
}

bool readInteger(Cursor& c, int32_t& out) {
    if (matchKeyword(c, "inherit", true)) {
        out = 0;
        return true;
    }
    int32_t value = 0;
    const char* start = c.p;
    for (; !c.atEnd() && isDigit(*c.p); ++c.p)
        value = std::min(value * 10 + (*c.p - '0'), kCssMaxOrphansWidows);
    return c.p != start && value > 0 && (c.atEnd() || !isIdentChar(*c.p)) && (out = value, true);
}

}  // namespace

bool bkcss_imp::readFontFamily(Cursor& c, ValueList& out) {
    int family;
    NameBuffer names;
    parseFontList(c, family, names);
    if (family >= 0) out.add({cssp_font_family, family});
    if (names.length > 0) out.setFontNames(names);  // too long: the block leaves them out
    return family >= 0 || names.length > 0;
}

bool bkcss_imp::readPropertyValue(int code, Cursor& c, ValueList& out) {
    const BkCssPropertyInfo& property = css_properties[code];
    int target = longhandOf(code);
    BkCssLength length;
    switch (property.kind) {
        case cssv_keyword: {
            int index = readKeyword(c, code);
            if (index < 0 && code == cssp_vertical_align &&
                readLength(c, cssf_bare_zero | cssf_negative, length))
                return out.add({cssp_vertical_align, css_va_length, cssp_vertical_offset,
                                length.type, length.value});
            return index >= 0 && out.add({target, index});
        }
        case cssv_length:
            if (code == cssp_font_size ? !readFontSize(c, length)
                                       : !readLength(c, property.flags, length))
                return false;
            return out.add({target, length.type, length.value});
        case cssv_color:
            return readColor(c, length) && out.add({target, length.type, length.value});
        case cssv_font_list:
            return readFontFamily(c, out);
        case cssv_integer: {
            int32_t value;
            return readInteger(c, value) && out.add({target, value});
        }
        case cssv_shorthand:
            return readShorthand(code, c, out);
        default:
            return false;
    }
}
