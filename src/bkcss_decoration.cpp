// The values of text decoration and emphasis marks: the decoration lines
// and their shorthand, the underline's position, the emphasis mark's style
// and position and their shorthand.
#include "bkcss.h"
#include "bkcss_imp.h"
#include "bkcss_tables.h"

using namespace bkcss_imp;

namespace {

bool atValueEnd(const Cursor& c) {
    return c.atEnd() || *c.p == ';' || *c.p == '}' || *c.p == '!';
}

// Reads blank-separated words with `read` until the value ends; false when a
// word is not taken or there is none.
template <class Read>
bool readWords(Cursor& c, Read read) {
    bool any = false;
    for (;;) {
        skipBlanks(c);
        if (atValueEnd(c)) return any;
        if (!read(c)) return false;
        any = true;
    }
}

// ------------------------------------------------------ decoration lines

// Runs `read` on a copy of the cursor and moves the cursor only when it
// succeeds, so that a failed try leaves the word for the next one.
template <class Read>
bool attempt(Cursor& c, Read read) {
    Cursor n = c;
    if (!read(n)) return false;
    c = n;
    return true;
}

// "none", or underline || overline || line-through || blink, each once;
// -1 (cursor left) when the word at the cursor is neither. `bits` gathers
// the lines of one value over several calls.
int readLineWord(Cursor& c, int& bits) {
    int keyword = -1;
    attempt(c, [&](Cursor& in) {
        keyword = readKeyword(in, cssp_text_decoration);
        if (keyword == css_td_none && bits == 0) return true;
        int bit = textDecorationLineBits(keyword);
        if (keyword < css_td_underline || (bits & bit)) {
            keyword = -1;
            return false;
        }
        bits |= bit;
        return true;
    });
    return keyword;
}

// solid, double, dotted, dashed or wavy; -1 (cursor left) for another word.
int readStyleWord(Cursor& c) {
    int keyword = -1;
    attempt(
        c, [&](Cursor& in) { return (keyword = readKeyword(in, cssp_text_decoration_style)) > 0; });
    return keyword > 0 ? keyword : -1;
}

// The text-decoration value of the lines read (css_td_none for none).
int32_t linesValue(int bits, bool none) {
    if (none || bits == 0) return css_td_none;
    for (int keyword = css_td_underline; keyword <= css_td_blink; ++keyword)
        if (textDecorationLineBits(keyword) == bits) return keyword;
    return css_td_lines | bits;
}

bool readDecorationLine(Cursor& c, ValueList& out) {
    if (matchKeyword(c, "inherit", true)) return out.add({cssp_text_decoration, css_td_inherit});
    int bits = 0;
    bool none = false;
    bool ok = readWords(c, [&](Cursor& in) {
        if (none) return false;
        int keyword = readLineWord(in, bits);
        none = keyword == css_td_none;
        return keyword >= 0;
    });
    return ok && out.add({cssp_text_decoration, linesValue(bits, none)});
}

// auto, from-font (the face's thickness: what auto draws too) or a length.
bool readThickness(Cursor& c, BkCssLength& out) {
    Cursor n = c;
    if (matchKeyword(n, "none", true)) return false;
    if (matchKeyword(c, "from-font", true)) {
        out = BkCssLength(css_val_unspecified, 0);
        return true;
    }
    return readLength(c, css_properties[cssp_text_decoration_thickness].flags, out);
}

// "text-decoration": lines || style || colour || thickness; what it leaves
// out takes its initial value (no line, solid, the text's colour, auto).
bool readDecorationShorthand(Cursor& c, ValueList& out) {
    Cursor start = c;
    if (matchKeyword(start, "inherit", true)) {
        skipBlanks(start);
        if (atValueEnd(start)) {
            c = start;
            return out.add({cssp_text_decoration, css_td_inherit, cssp_text_decoration_style,
                            css_tds_inherit, cssp_text_decoration_color, css_val_inherit, 0,
                            cssp_text_decoration_thickness, css_val_inherit, 0});
        }
    }
    int bits = 0;
    bool none = false, haveStyle = false, haveColor = false, haveThickness = false;
    int style = css_tds_solid;
    BkCssLength color(css_val_current_color, 0), thickness(css_val_unspecified, 0);
    bool ok = readWords(c, [&](Cursor& in) {
        int keyword;
        if (!none && (keyword = readLineWord(in, bits)) >= 0) {
            none = keyword == css_td_none;
        } else if (!haveStyle && (keyword = readStyleWord(in)) > 0) {
            style = keyword;
            haveStyle = true;
        } else if (!haveThickness &&
                   attempt(in, [&](Cursor& n) { return readThickness(n, thickness); })) {
            haveThickness = true;
        } else if (!haveColor && attempt(in, [&](Cursor& n) {
                       return readColor(n, color) && color.type != css_val_inherit;
                   })) {
            haveColor = true;
        } else {
            return false;
        }
        return true;
    });
    if (!ok || (none && bits != 0)) return false;
    return out.add({cssp_text_decoration, linesValue(bits, none), cssp_text_decoration_style, style,
                    cssp_text_decoration_color, color.type, color.value,
                    cssp_text_decoration_thickness, thickness.type, thickness.value});
}

// auto | from-font | under || [left | right].
bool readUnderlinePosition(Cursor& c, ValueList& out) {
    int value = -1;
    if (matchKeyword(c, "inherit", true))
        value = css_up_inherit;
    else if (matchKeyword(c, "auto", true) || matchKeyword(c, "from-font", true))
        value = css_up_auto;
    if (value >= 0) return out.add({cssp_text_underline_position, value});
    bool under = false;
    int side = 0;  // 1 left, 2 right
    bool ok = readWords(c, [&](Cursor& in) {
        if (!under && matchKeyword(in, "under", true)) return under = true;
        if (side == 0 && matchKeyword(in, "left", true)) return (side = 1) != 0;
        if (side == 0 && matchKeyword(in, "right", true)) return (side = 2) != 0;
        return false;
    });
    if (!ok) return false;
    static const int kPosition[2][3] = {{css_up_auto, css_up_left, css_up_right},
                                        {css_up_under, css_up_under_left, css_up_under_right}};
    return out.add({cssp_text_underline_position, kPosition[under][side]});
}

// ------------------------------------------------------- emphasis marks

// A CSS escape at the cursor (past its backslash): up to six hex digits and
// one blank after them, or the character itself.
uint32_t readEscape(Cursor& c) {
    uint32_t code = 0;
    int digits = 0;
    for (; digits < 6 && !c.atEnd(); ++digits, ++c.p) {
        char ch = toLowerAscii(*c.p);
        int value = isDigit(ch) ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
        if (value < 0) break;
        code = code * 16 + uint32_t(value);
    }
    if (digits > 0) {
        if (!c.atEnd() && isBlank(*c.p)) ++c.p;
        return code;
    }
    return c.atEnd() ? 0 : static_cast<unsigned char>(*c.p++);
}

// The first character of a quoted mark: the mark is one character, so the
// rest of a longer string is passed over (CSS lets a reader keep only the
// first). 0 for an empty string; false for a string left open, a
// character past the 16-bit range, or one that is not well-formed.
bool readMarkString(Cursor& c, uint32_t& mark) {
    char quote = *c.p++;
    mark = 0;
    bool first = true;
    while (!c.atEnd() && *c.p != quote) {
        if (*c.p == '\n' || *c.p == '\r') return false;
        uint32_t code;
        if (*c.p == '\\') {
            ++c.p;
            code = readEscape(c);
        } else {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(c.p);
            lChar16 ch = 0;
            decodeUtf8Char<Utf8Errors::REPLACE>(p, reinterpret_cast<const unsigned char*>(c.end),
                                                ch);
            c.p = reinterpret_cast<const char*>(p);
            code = uint32_t(ch);
        }
        if (first) mark = code;
        first = false;
    }
    if (c.atEnd()) return false;
    ++c.p;
    return mark <= 0xFFFF && mark != UNICODE_REPLACEMENT_CHAR;
}

int32_t readEmphasisStyleValue(Cursor& c) {
    if (matchKeyword(c, "inherit", true)) return css_em_inherit;
    if (matchKeyword(c, "none", true)) return css_em_none;
    if (!c.atEnd() && (*c.p == '"' || *c.p == '\'')) {
        uint32_t mark;
        if (!readMarkString(c, mark)) return -1;
        return mark == 0 ? css_em_none : int32_t(css_em_character | mark << kCssEmphasisCharShift);
    }
    static const char* const kShapes[] = {"dot",      "circle", "double-circle",
                                          "triangle", "sesame", nullptr};
    int shape = 0, fill = 0;  // fill: 1 filled, 2 open
    Cursor n = c;
    for (int word = 0; word < 2; ++word) {
        skipBlanks(n);
        int found;
        if (fill == 0 && matchKeyword(n, "filled", true))
            fill = 1;
        else if (fill == 0 && matchKeyword(n, "open", true))
            fill = 2;
        else if (shape == 0 && (found = matchKeywordList(n, kShapes)) >= 0)
            shape = css_em_dot + found;
        else
            break;
        c = n;
    }
    if (shape == 0 && fill == 0) return -1;
    return (shape ? shape : css_em_auto_shape) | (fill == 2 ? css_em_open : 0);
}

// [over | under] && [right | left]?: the side left out is right.
int32_t readEmphasisPositionValue(Cursor& c) {
    if (matchKeyword(c, "inherit", true)) return css_ep_inherit;
    int over = 0, side = 0;  // 1 over / right, 2 under / left
    Cursor n = c;
    for (int word = 0; word < 2; ++word) {
        skipBlanks(n);
        if (over == 0 && matchKeyword(n, "over", true))
            over = 1;
        else if (over == 0 && matchKeyword(n, "under", true))
            over = 2;
        else if (side == 0 && matchKeyword(n, "right", true))
            side = 1;
        else if (side == 0 && matchKeyword(n, "left", true))
            side = 2;
        else
            break;
        c = n;
    }
    if (over == 0) return -1;
    bool under = over == 2, left = side == 2;
    return left ? (under ? css_ep_under_left : css_ep_over_left)
                : (under ? css_ep_under_right : css_ep_over_right);
}

bool readWhole(Cursor& c, int32_t value, int code, ValueList& out) {
    skipBlanks(c);
    return value >= 0 && atValueEnd(c) && out.add({code, value});
}

// "text-emphasis": style || colour; what it leaves out takes its initial
// value (no mark, the text's colour).
bool readEmphasisShorthand(Cursor& c, ValueList& out) {
    if (attempt(c, [](Cursor& in) {
            if (!matchKeyword(in, "inherit", true)) return false;
            skipBlanks(in);
            return atValueEnd(in);
        }))
        return out.add({cssp_text_emphasis_style, css_em_inherit, cssp_text_emphasis_color,
                        css_val_inherit, 0});
    int32_t style = css_em_none;
    BkCssLength color(css_val_current_color, 0);
    bool haveStyle = false, haveColor = false;
    bool ok = readWords(c, [&](Cursor& in) {
        BkCssLength read;
        if (!haveColor && attempt(in, [&](Cursor& n) {
                return readColor(n, read) && read.type != css_val_unspecified &&
                       read.type != css_val_inherit;
            })) {
            color = read;
            return haveColor = true;
        }
        int32_t value = haveStyle ? -1 : readEmphasisStyleValue(in);
        if (value <= css_em_inherit) return false;  // inherit stands alone
        style = value;
        return haveStyle = true;
    });
    if (!ok) return false;
    return out.add(
        {cssp_text_emphasis_style, style, cssp_text_emphasis_color, color.type, color.value});
}

}  // namespace

bool bkcss_imp::readDecorationValue(int code, Cursor& c, ValueList& out) {
    switch (code) {
        case cssp_text_decoration:
            return readDecorationShorthand(c, out);
        case cssp_text_decoration_line:
            return readDecorationLine(c, out);
        case cssp_text_underline_position:
            return readUnderlinePosition(c, out);
        case cssp_text_decoration_thickness: {
            BkCssLength thickness;
            return readThickness(c, thickness) && out.add({code, thickness.type, thickness.value});
        }
        case cssp_text_emphasis_style:
            return readWhole(c, readEmphasisStyleValue(c), code, out);
        case cssp_text_emphasis_position:
            return readWhole(c, readEmphasisPositionValue(c), code, out);
        case cssp_text_emphasis:
            return readEmphasisShorthand(c, out);
        default:
            return false;
    }
}
