// Private to the bkcss module: the byte cursor over style sheet text, the
// lexing steps its parsers share (blanks, comments, strings, keywords, the
// skips of error recovery). No public header includes it.
#ifndef OMBREL_BKCSS_IMP_H
#define OMBREL_BKCSS_IMP_H

#include <cstring>
#include <initializer_list>

#include "bkcss.h"
#include "bkcss_tables.h"

namespace bkcss_imp {

// ----------------------------------------------------------------- lexing

struct Cursor {
    const char* p;
    const char* end;

    bool atEnd() const { return p >= end; }
    bool startsWith(const char* text) const {
        size_t n = strlen(text);
        return static_cast<size_t>(end - p) >= n && memcmp(p, text, n) == 0;
    }
};

inline bool isBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}
inline bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}
inline bool isLetter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
// Bytes of UTF-8 sequences count as letters, so non-ASCII names are names.
inline bool isIdentStart(char ch) {
    return isLetter(ch) || ch == '-' || ch == '_' || static_cast<unsigned char>(ch) >= 0x80;
}
inline bool isIdentChar(char ch) {
    return isIdentStart(ch) || isDigit(ch);
}
inline char toLowerAscii(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
}

// A comment runs to its "*/" or, unclosed, to the end of the text.
inline void skipComment(Cursor& c) {
    c.p += 2;
    while (c.end - c.p >= 2 && !(c.p[0] == '*' && c.p[1] == '/'))
        ++c.p;
    c.p = c.end - c.p >= 2 ? c.p + 2 : c.end;
}

// Blanks and comments; true when anything was skipped.
inline bool skipBlanks(Cursor& c) {
    const char* start = c.p;
    while (!c.atEnd()) {
        if (isBlank(*c.p))
            ++c.p;
        else if (c.startsWith("/*"))
            skipComment(c);
        else
            break;
    }
    return c.p != start;
}

// From the opening quote to past the closing one. A string left open ends
// before the line break, so one stray quote cannot swallow the rest of a sheet.
inline void skipQuoted(Cursor& c) {
    char quote = *c.p++;
    while (!c.atEnd() && *c.p != quote && *c.p != '\n' && *c.p != '\r')
        ++c.p;
    if (!c.atEnd() && *c.p == quote) ++c.p;
}

// Steps over one byte, or a whole quoted string or comment.
inline void skipToken(Cursor& c) {
    if (*c.p == '"' || *c.p == '\'')
        skipQuoted(c);
    else if (c.startsWith("/*"))
        skipComment(c);
    else
        ++c.p;
}

// To after the next ";", or onto the next "}" (left for the block), or the end.
inline void skipDeclarationRest(Cursor& c) {
    while (!c.atEnd() && *c.p != '}') {
        if (*c.p == ';') {
            ++c.p;
            return;
        }
        skipToken(c);
    }
}

// To after the next "}" (or the end).
inline void skipPastBlockEnd(Cursor& c) {
    while (!c.atEnd()) {
        if (*c.p == '}') {
            ++c.p;
            return;
        }
        skipToken(c);
    }
}

// "@name ...;" or "@name ... { ... }" with nested blocks: none of them apply
// here, and the rule after them must survive.
inline void skipAtRule(Cursor& c) {
    int depth = 0;
    while (!c.atEnd()) {
        char ch = *c.p;
        if (ch == ';' && depth == 0) {
            ++c.p;
            return;
        }
        if (ch == '{') ++depth;
        if (ch == '}' && --depth <= 0) {
            ++c.p;
            return;
        }
        skipToken(c);
    }
}

// A keyword ending in a letter, "-" or "_" must not run on into a name
// ("blockx" is not "block"); one ending in a digit or a colon may.
inline bool matchKeyword(Cursor& c, const char* keyword, bool ignoreCase = false) {
    const char* p = c.p;
    const char* k = keyword;
    for (; *k; ++k, ++p) {
        if (p >= c.end) return false;
        char ch = ignoreCase ? toLowerAscii(*p) : *p;
        if (ch != *k) return false;
    }
    char last = k == keyword ? 0 : k[-1];
    bool wordLike = isLetter(last) || last == '-' || last == '_';
    if (wordLike && p < c.end && isIdentChar(*p)) return false;
    c.p = p;
    return true;
}

// Index of the first matching keyword of the list, -1 when none matches.
inline int matchKeywordList(Cursor& c, BkCssKeywordList keywords) {
    for (int i = 0; keywords[i]; ++i)
        if (matchKeyword(c, keywords[i], true)) return i;
    return -1;
}

// The declarations of a block, from after its "{" to past its "}" (or the
// end of the text, which closes it): `read` sees each at its first byte and
// may stop anywhere before the next ";"; the rest of it is skipped.
template <class Read>
void forEachDeclaration(Cursor& c, Read read) {
    for (;;) {
        skipBlanks(c);
        if (c.atEnd()) return;
        if (*c.p == '}') {
            ++c.p;
            return;
        }
        read(c);
        skipDeclarationRest(c);
    }
}

// ---------------------------------------------------------------- values

// A byte buffer the size of a whole compiled block: anything longer could not
// be stored anyway, so a longer text just marks the buffer as overflowed.
struct NameBuffer {
    char bytes[kCssMaxDeclarationValues];
    int length = 0;
    bool overflow = false;

    void add(char ch) {
        if (length < kCssMaxDeclarationValues)
            bytes[length++] = ch;
        else
            overflow = true;
    }
    void add(const NameBuffer& other) {
        for (int i = 0; i < other.length; ++i)
            add(other.bytes[i]);
        overflow |= other.overflow;
    }
};

// The longhands one declaration sets, gathered before they go to the block's
// normal or !important part. Shorthands set at most 12 longhands.
const int kCssMaxValuesPerDeclaration = 48;

struct ValueList {
    int32_t values[kCssMaxValuesPerDeclaration];
    int count = 0;
    NameBuffer fontNames;
    bool hasFontNames = false;

    bool add(std::initializer_list<int32_t> data) {
        if (count + static_cast<int>(data.size()) > kCssMaxValuesPerDeclaration) return false;
        for (int32_t v : data)
            values[count++] = v;
        return true;
    }
    bool add(int code, const int32_t* data, int dataCount) {
        if (count + 1 + dataCount > kCssMaxValuesPerDeclaration) return false;
        values[count++] = code;
        for (int i = 0; i < dataCount; ++i)
            values[count++] = data[i];
        return true;
    }
    void setFontNames(const NameBuffer& names) {
        fontNames = names;
        hasFontNames = true;
    }
};

// Each reads one value at the cursor and moves past it; false (cursor
// unspecified) when the text there is no such value.
bool readLength(Cursor& c, unsigned flags, BkCssLength& out);  // flags: BkCssLengthFlags
bool readColor(Cursor& c, BkCssLength& out);
// The keyword's value for the property, -1 when none matches.
int readKeyword(Cursor& c, int code);
bool readFontFamily(Cursor& c, ValueList& out);
// The value of property `code` into the longhands it sets.
bool readPropertyValue(int code, Cursor& c, ValueList& out);
// The decoration and emphasis properties read as shorthands
// (bkcss_decoration.cpp): text-decoration, -line, -thickness,
// text-underline-position, text-emphasis, -style, -position. False for any
// other code.
bool readDecorationValue(int code, Cursor& c, ValueList& out);

// ------------------------------------------------------------ rules

// Where the rules being read stand: the @media block (-1 for none), the
// sheet that holds them (for @import) and how deep the imports go.
struct ParseContext {
    BkCssImportLoader* loader = nullptr;
    lString8 sheetName;
    int media = -1;
    int importDepth = 0;
    bool nested = false;                     // inside an @media block: its "}" ends the rules
    const ParseContext* importer = nullptr;  // the sheet that imports this one
};

// Rules and at-rules up to the end of the text (or, nested, past the "}"
// that closes the block).
void parseRules(Cursor& c, BkStyleSheet& sheet, const ParseContext& context);
// One rule: its selectors and block. A damaged selector drops the rule.
void parseRule(Cursor& c, BkStyleSheet& sheet, int media);
// From the "@": @font-face, @media and @import are read, any other at-rule
// is skipped whole.
void parseAtRule(Cursor& c, BkStyleSheet& sheet, const ParseContext& context);
// Reads a media query list up to "{" or ";" (not consumed).
BkCssMediaList readMediaList(Cursor& c);

void deleteSelectorChain(BkCssSelector* selector);

}  // namespace bkcss_imp

#endif
