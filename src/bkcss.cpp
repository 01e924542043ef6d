// Style sheet parsing: a cursor over the raw bytes (no copies, no per-byte
// allocation), value readers per property kind, declaration compiling,
// selectors and rules; plus the sheet container and declaration applying.
#include "bkcss.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "bkcss_imp.h"
#include "bkcss_tables.h"

using namespace bkcss_imp;

namespace {

int matchPropertyName(Cursor& c) {
    for (int code = cssp_display; code < cssp_stop; ++code)
        if (matchKeyword(c, css_property_names[code])) return code;
    return -1;
}

// ---------------------------------------------------------------- values

int hexDigitValue(char ch) {
    if (isDigit(ch)) return ch - '0';
    ch = toLowerAscii(ch);
    return (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
}

bool parseLength(Cursor& c, BkCssLength& out) {
    if (matchKeyword(c, "inherit")) {
        out = BkCssLength(css_val_inherit, 0);
        return true;
    }
    Cursor n = c;
    bool anyDigit = false;
    int32_t whole = 0;
    for (; !n.atEnd() && isDigit(*n.p); ++n.p) {
        anyDigit = true;
        if (whole < kCssMaxLengthInteger) whole = whole * 10 + (*n.p - '0');
    }
    if (whole > kCssMaxLengthInteger) whole = kCssMaxLengthInteger;
    int32_t fraction = 0;
    int32_t scale = 1;
    if (!n.atEnd() && *n.p == '.') {
        int used = 0;
        for (++n.p; !n.atEnd() && isDigit(*n.p); ++n.p) {
            anyDigit = true;
            if (used++ < kCssMaxFractionDigits) {
                fraction = fraction * 10 + (*n.p - '0');
                scale *= 10;
            }
        }
    }
    if (!anyDigit) return false;
    int type;
    if (matchKeyword(n, "em"))
        type = css_val_em;
    else if (matchKeyword(n, "pt") || matchKeyword(n, "ex"))
        type = css_val_pt;
    else if (matchKeyword(n, "px"))
        type = css_val_px;
    else if (matchKeyword(n, "%"))
        type = css_val_percent;
    else
        return false;  // a bare number is no length
    bool fixedPoint = type == css_val_em || type == css_val_pt;
    out = BkCssLength(type, fixedPoint ? whole * 256 + fraction * 256 / scale : whole);
    c = n;
    return true;
}

bool parseHexColor(Cursor& c, BkCssLength& out) {
    Cursor n{c.p + 1, c.end};
    int digits = 0;
    uint32_t rgb = 0;
    for (; !n.atEnd() && hexDigitValue(*n.p) >= 0; ++n.p, ++digits)
        if (digits < 6) rgb = rgb << 4 | static_cast<uint32_t>(hexDigitValue(*n.p));
    if (digits == 3) {
        uint32_t r = rgb >> 8, g = rgb >> 4 & 15, b = rgb & 15;
        rgb = r * 17 << 16 | g * 17 << 8 | b * 17;
    } else if (digits != 6) {
        return false;
    }
    out = BkCssLength(css_val_color, static_cast<int32_t>(rgb));
    c = n;
    return true;
}

bool parseColor(Cursor& c, BkCssLength& out) {
    if (matchKeyword(c, "inherit")) {
        out = BkCssLength(css_val_inherit, 0);
        return true;
    }
    if (matchKeyword(c, "none")) {
        out = BkCssLength(css_val_unspecified, 0);
        return true;
    }
    if (!c.atEnd() && *c.p == '#') return parseHexColor(c, out);
    for (const BkCssNamedColor* named = standard_color_table; named->name; ++named) {
        if (matchKeyword(c, named->name, true)) {
            out = BkCssLength(css_val_color, static_cast<int32_t>(named->rgb));
            return true;
        }
    }
    return false;
}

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
        while (!c.atEnd() && *c.p != ',' && *c.p != ';' && *c.p != '}')
            ++c.p;
    } else {
        for (; !c.atEnd() && *c.p != ',' && *c.p != ';' && *c.p != '}'; ++c.p)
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

// ---------------------------------------------------------- declarations

class DeclarationBuilder {
public:
    // False (nothing added) when the values and the terminator would not fit.
    bool add(std::initializer_list<int32_t> data) {
        if (count + static_cast<int>(data.size()) + 1 > kCssMaxDeclarationValues) return false;
        for (int32_t v : data)
            values[count++] = v;
        return true;
    }
    bool addFontNames(const NameBuffer& names) {
        if (names.overflow || count + 2 + names.length + 1 > kCssMaxDeclarationValues) return false;
        values[count++] = cssp_font_names;
        values[count++] = names.length;
        for (int i = 0; i < names.length; ++i)
            values[count++] = static_cast<unsigned char>(names.bytes[i]);
        fontNames.assign(names.bytes, names.length);
        return true;
    }
    bool empty() const { return count == 0; }
    SharedRef<BkCssDeclaration> finish() {
        BkCssDeclaration* declaration = new BkCssDeclaration;
        declaration->values.assign(values, values + count);
        declaration->values.push_back(cssp_stop);
        declaration->fontNames = fontNames;
        return SharedRef<BkCssDeclaration>(declaration);
    }

private:
    int32_t values[kCssMaxDeclarationValues];
    int count = 0;
    lString8 fontNames;
};

bool isLengthProperty(int code) {
    return code == cssp_font_size || (code >= cssp_text_indent && code <= cssp_margin);
}

// Reads the value of one property; a value that does not parse adds nothing.
void parsePropertyValue(int code, Cursor& c, DeclarationBuilder& out) {
    if (css_property_keywords[code]) {
        int index = matchKeywordList(c, css_property_keywords[code]);
        if (index >= 0) out.add({code, index});
        return;
    }
    BkCssLength length;
    if (code == cssp_color || code == cssp_background_color) {
        if (parseColor(c, length)) out.add({code, length.type, length.value});
    } else if (isLengthProperty(code)) {
        if (parseLength(c, length)) out.add({code, length.type, length.value});
    } else if (code == cssp_font_family) {
        int family;
        NameBuffer names;
        parseFontList(c, family, names);
        if (family >= 0) out.add({cssp_font_family, family});
        if (names.length > 0) out.addFontNames(names);
    }
    // cssp_font_names written in a sheet is accepted and ignored
}

// ------------------------------------------------------------- selectors

// The bytes of a name made of identifier characters; empty when none.
struct ByteRange {
    const char* start;
    int length;
};

ByteRange readName(Cursor& c) {
    const char* start = c.p;
    while (!c.atEnd() && isIdentChar(*c.p))
        ++c.p;
    return {start, static_cast<int>(c.p - start)};
}

lString16 wideOf(ByteRange bytes) {
    return decodeUtf8(bytes.start, bytes.length);
}

// Characters, not bytes: UTF-8 continuation bytes do not count.
bool withinValueLimit(ByteRange bytes) {
    int characters = 0;
    for (int i = 0; i < bytes.length; ++i)
        if ((static_cast<unsigned char>(bytes.start[i]) & 0xC0) != 0x80) ++characters;
    return characters <= kCssMaxSelectorValueLength;
}

// "*" or an identifier, interned as an element name. A name the map has no
// id left for (0) is refused: as 0 it would stand for every element.
bool readElement(Cursor& c, BkCssNameMap& names, uint16_t& elementId) {
    if (!c.atEnd() && *c.p == '*') {
        ++c.p;
        elementId = 0;
        return true;
    }
    if (c.atEnd() || !isIdentStart(*c.p)) return false;
    elementId = names.getElementId(wideOf(readName(c)));
    return elementId != 0;
}

void pushCondition(BkCssSelector& selector, int kind, uint16_t id, const lString16& value) {
    selector.conditions = new BkCssCondition{kind, id, value, selector.conditions};
}

// An attribute value: in double (or single) quotes, or bare up to "]" or a
// blank (or a brace, which only a damaged selector holds there).
bool readAttributeValue(Cursor& c, ByteRange& value) {
    if (!c.atEnd() && (*c.p == '"' || *c.p == '\'')) {
        char quote = *c.p++;
        value.start = c.p;
        while (!c.atEnd() && *c.p != quote && *c.p != '\n' && *c.p != '\r')
            ++c.p;
        if (c.atEnd() || *c.p != quote) return false;
        value.length = static_cast<int>(c.p - value.start);
        ++c.p;
    } else {
        value.start = c.p;
        while (!c.atEnd() && *c.p != ']' && *c.p != '{' && *c.p != '}' && !isBlank(*c.p))
            ++c.p;
        value.length = static_cast<int>(c.p - value.start);
    }
    return withinValueLimit(value);
}

// "[a]", "[a=v]", "[a~=v]", "[a|=v]" from the "[".
bool parseAttributeSelector(Cursor& c, BkCssNameMap& names, BkCssSelector& selector) {
    ++c.p;
    skipBlanks(c);
    ByteRange name = readName(c);
    if (name.length == 0) return false;
    uint16_t attrId = names.getAttrId(wideOf(name));
    if (attrId == 0) return false;  // the map is full
    skipBlanks(c);
    int kind;
    if (matchKeyword(c, "]")) {
        pushCondition(selector, cssc_attr_exists, attrId, lString16());
        return true;
    } else if (matchKeyword(c, "=")) {
        kind = cssc_attr_equals;
    } else if (matchKeyword(c, "~=")) {
        kind = cssc_attr_has_word;
    } else if (matchKeyword(c, "|=")) {
        kind = cssc_attr_starts_with;
    } else {
        return false;
    }
    skipBlanks(c);
    ByteRange value;
    if (!readAttributeValue(c, value)) return false;
    skipBlanks(c);
    if (!matchKeyword(c, "]")) return false;
    pushCondition(selector, kind, attrId, wideOf(value));
    return true;
}

// "#v", ".v" or an attribute selector, attached to the current element.
bool parseCondition(Cursor& c, BkCssNameMap& names, BkCssSelector& selector) {
    if (*c.p == '[') return parseAttributeSelector(c, names, selector);
    bool isId = *c.p == '#';
    ++c.p;
    ByteRange value = readName(c);
    if (value.length == 0 || !withinValueLimit(value)) return false;
    uint16_t attrId = names.getAttrId(lString16(isId ? "id" : "class"));
    pushCondition(selector, isId ? cssc_id : cssc_class, attrId, wideOf(value));
    return true;
}

// One selector up to its "," or "{" (left for the caller); null when it is
// malformed or the text ends first.
BkCssSelector* parseSelector(Cursor& c, BkCssNameMap& names) {
    std::unique_ptr<BkCssSelector> selector(new BkCssSelector);
    skipBlanks(c);
    if (!readElement(c, names, selector->elementId)) return nullptr;
    for (;;) {
        if (c.atEnd()) return nullptr;
        char ch = *c.p;
        if (ch == '#' || ch == '.' || ch == '[') {
            if (!parseCondition(c, names, *selector)) return nullptr;
            continue;
        }
        bool blanks = skipBlanks(c);
        if (c.atEnd()) return nullptr;
        ch = *c.p;
        if (ch == ',' || ch == '{') return selector.release();
        int kind;
        if (ch == '>' || ch == '+') {
            kind = ch == '>' ? cssc_parent : cssc_previous_sibling;
            ++c.p;
            skipBlanks(c);
        } else if (blanks && (isIdentStart(ch) || ch == '*')) {
            kind = cssc_ancestor;
        } else {
            return nullptr;
        }
        pushCondition(*selector, kind, selector->elementId, lString16());
        if (!readElement(c, names, selector->elementId)) return nullptr;
    }
}

void deleteSelectorChain(BkCssSelector* selector) {
    while (selector) {
        BkCssSelector* next = selector->next;
        delete selector;
        selector = next;
    }
}

// Selectors separated by "," and their block. A malformed selector drops the
// rule up to and including the next "}".
void parseRule(Cursor& c, BkStyleSheet& sheet) {
    BkCssSelector* first = nullptr;
    BkCssSelector** link = &first;
    for (;;) {
        BkCssSelector* selector = parseSelector(c, *sheet.getNameMap());
        if (!selector) {
            deleteSelectorChain(first);
            skipPastBlockEnd(c);
            return;
        }
        *link = selector;
        link = &selector->next;
        if (*c.p == '{') break;
        ++c.p;  // ","
    }
    SharedRef<BkCssDeclaration> declaration = parseDeclaration(c.p, c.end);
    if (declaration.isNull()) {
        deleteSelectorChain(first);
        return;
    }
    while (first) {
        BkCssSelector* next = first->next;
        first->next = nullptr;
        first->declaration = declaration;
        sheet.addSelector(first);
        first = next;
    }
}

// Between rules: blanks, comments, the markers that hide a sheet from old
// browsers, and a "}" left over from a damaged rule.
void skipBetweenRules(Cursor& c) {
    for (;;) {
        skipBlanks(c);
        if (c.startsWith("<!--"))
            c.p += 4;
        else if (c.startsWith("-->"))
            c.p += 3;
        else if (!c.atEnd() && *c.p == '}')
            ++c.p;
        else
            return;
    }
}

// ------------------------------------------------------------- applying

int32_t* keywordField(BkCssStyle& style, int code) {
    switch (code) {
        case cssp_display:
            return &style.display;
        case cssp_white_space:
            return &style.whiteSpace;
        case cssp_text_align:
            return &style.textAlign;
        case cssp_text_decoration:
            return &style.textDecoration;
        case cssp_vertical_align:
            return &style.verticalAlign;
        case cssp_font_family:
            return &style.fontFamily;
        case cssp_font_style:
            return &style.fontStyle;
        case cssp_font_weight:
            return &style.fontWeight;
        case cssp_page_break_before:
            return &style.pageBreakBefore;
        case cssp_page_break_after:
            return &style.pageBreakAfter;
        case cssp_page_break_inside:
            return &style.pageBreakInside;
        default:
            return nullptr;
    }
}

BkCssLength* lengthField(BkCssStyle& style, int code) {
    switch (code) {
        case cssp_color:
            return &style.color;
        case cssp_background_color:
            return &style.backgroundColor;
        case cssp_font_size:
            return &style.fontSize;
        case cssp_text_indent:
            return &style.textIndent;
        case cssp_line_height:
            return &style.lineHeight;
        case cssp_width:
            return &style.width;
        case cssp_height:
            return &style.height;
        case cssp_margin_left:
            return &style.marginLeft;
        case cssp_margin_right:
            return &style.marginRight;
        case cssp_margin_top:
            return &style.marginTop;
        case cssp_margin_bottom:
            return &style.marginBottom;
        default:
            return nullptr;
    }
}

}  // namespace

// ================================================================ public

SharedRef<BkCssDeclaration> parseDeclaration(const char*& cursor, const char* end) {
    Cursor c{cursor, end};
    skipBlanks(c);
    if (c.atEnd() || *c.p != '{') {
        cursor = c.p;
        return SharedRef<BkCssDeclaration>();
    }
    ++c.p;
    DeclarationBuilder builder;
    bool closed = false;
    while (!closed) {
        skipBlanks(c);
        if (c.atEnd()) break;
        if (*c.p == '}') {
            ++c.p;
            closed = true;
            continue;
        }
        int code = matchPropertyName(c);  // an unknown property is skipped whole
        if (code > 0) {
            skipBlanks(c);
            parsePropertyValue(code, c, builder);
        }
        skipDeclarationRest(c);
    }
    cursor = c.p;
    if (!closed || builder.empty()) return SharedRef<BkCssDeclaration>();
    return builder.finish();
}

void applyDeclaration(const BkCssDeclaration& declaration, BkCssStyle& style) {
    const int32_t* v = declaration.values.data();
    const int32_t* end = v + declaration.values.size();
    while (v < end && *v != cssp_stop) {
        int code = *v++;
        if (code == cssp_font_names) {
            if (v >= end || *v < 0 || *v > end - v - 1) return;
            style.fontName = declaration.fontNames;
            v += *v + 1;
        } else if (int32_t* keyword = keywordField(style, code)) {
            if (v >= end) return;
            *keyword = *v++;
        } else if (end - v < 2) {
            return;
        } else {
            BkCssLength length(v[0], v[1]);
            v += 2;
            if (code == cssp_margin) {
                style.marginLeft = style.marginRight = length;
                style.marginTop = style.marginBottom = length;
            } else if (BkCssLength* field = lengthField(style, code)) {
                *field = length;
            }
        }
    }
}

bool containsWord(const lString16& text, const lString16& word) {
    int wordLength = word.length();
    if (wordLength == 0) return false;
    const lChar16* s = text.c_str();
    int length = text.length();
    for (int i = 0; i < length;) {
        while (i < length && s[i] < 128 && isBlank(static_cast<char>(s[i])))
            ++i;
        int start = i;
        while (i < length && !(s[i] < 128 && isBlank(static_cast<char>(s[i]))))
            ++i;
        if (i - start == wordLength &&
            memcmp(s + start, word.c_str(), sizeof(lChar16) * wordLength) == 0)
            return true;
    }
    return false;
}

bool BkCssStyle::operator==(const BkCssStyle& o) const {
    return display == o.display && whiteSpace == o.whiteSpace && textAlign == o.textAlign &&
           textDecoration == o.textDecoration && verticalAlign == o.verticalAlign &&
           fontFamily == o.fontFamily && fontName == o.fontName && fontSize == o.fontSize &&
           fontStyle == o.fontStyle && fontWeight == o.fontWeight && textIndent == o.textIndent &&
           lineHeight == o.lineHeight && width == o.width && height == o.height &&
           marginLeft == o.marginLeft && marginRight == o.marginRight && marginTop == o.marginTop &&
           marginBottom == o.marginBottom && color == o.color &&
           backgroundColor == o.backgroundColor && pageBreakBefore == o.pageBreakBefore &&
           pageBreakAfter == o.pageBreakAfter && pageBreakInside == o.pageBreakInside;
}

BkCssSelector::~BkCssSelector() {
    while (conditions) {
        BkCssCondition* next = conditions->next;
        delete conditions;
        conditions = next;
    }
}

void BkStyleSheet::clear() {
    for (SelectorList& list : lists)
        deleteSelectorChain(list.head);
    lists.clear();
    fontFaces.clear();
}

bool BkStyleSheet::isEmpty() const {
    for (const SelectorList& list : lists)
        if (list.head) return false;
    return true;
}

void BkStyleSheet::addSelector(BkCssSelector* selector) {
    if (selector->elementId >= lists.size()) lists.resize(selector->elementId + 1u);
    SelectorList& list = lists[selector->elementId];
    selector->next = nullptr;
    if (list.tail)
        list.tail->next = selector;
    else
        list.head = selector;
    list.tail = selector;
}

bool parseStyleSheet(BkStyleSheet& sheet, const char* text, int byteCount) {
    if (!text || byteCount <= 0 || !sheet.getNameMap()) return !sheet.isEmpty();
    Cursor c{text, text + byteCount};
    if (c.startsWith("\xEF\xBB\xBF")) c.p += 3;  // a file's byte order mark
    for (;;) {
        skipBetweenRules(c);
        if (c.atEnd()) break;
        if (*c.p == '@')
            parseFontFaceRule(c, sheet);
        else
            parseRule(c, sheet);
    }
    return !sheet.isEmpty();
}

bool parseStyleSheet(BkStyleSheet& sheet, const lString8& text) {
    return parseStyleSheet(sheet, text.c_str(), text.length());
}
