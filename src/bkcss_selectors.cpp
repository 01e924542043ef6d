// Selectors and rules: compound selectors joined by combinators, with their
// specificity; a rule's selector list and its declaration block.
#include <memory>

#include "bkcss.h"
#include "bkcss_imp.h"

using namespace bkcss_imp;

namespace {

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

// What a selector turned out to be: one this sheet can match, one CSS allows
// but the reader does not draw (::first-line, :first-of-type), or damaged.
enum SelectorStatus { Parsed, Unsupported, Invalid };

// A selector while it is read: its conditions, nearest the subject first,
// the element of the compound being read, and the specificity counts.
struct SelectorBuilder {
    std::unique_ptr<BkCssSelector> selector{new BkCssSelector};
    int ids = 0, classes = 0, elements = 0;
    int parts = 1;
    int pseudoElement = css_pe_none;  // it ends the selector

    void push(BkCssCondition* condition) {
        condition->next = selector->conditions;
        selector->conditions = condition;
    }
    void push(int kind, uint16_t id, const lString16& value = lString16()) {
        push(new BkCssCondition(kind, id, value, nullptr));
    }
};

// "*" or an identifier, interned as an element name; left out, the compound
// applies to any element. A name the map has no id left for (0) is refused:
// as 0 it would stand for every element.
// `mark`: the attribute the element must carry as well (getElementMarkId).
SelectorStatus readElement(Cursor& c, BkCssNameMap& names, uint16_t& elementId, bool& named,
                           uint16_t* mark = nullptr) {
    named = false;
    elementId = 0;
    if (!c.atEnd() && *c.p == '*') {
        ++c.p;
        return Parsed;
    }
    if (c.atEnd() || !isIdentStart(*c.p)) return Parsed;
    lString16 name = wideOf(readName(c));
    elementId = names.getElementId(name);
    if (mark) *mark = names.getElementMarkId(name);
    named = true;
    return elementId != 0 ? Parsed : Invalid;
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

// "[a]", "[a=v]", "[a~=v]", "[a|=v]", "[a^=v]", "[a$=v]", "[a*=v]" from the "[".
BkCssCondition* readAttributeSelector(Cursor& c, BkCssNameMap& names) {
    ++c.p;
    skipBlanks(c);
    ByteRange name = readName(c);
    if (name.length == 0) return nullptr;
    uint16_t attrId = names.getAttrId(wideOf(name));
    if (attrId == 0) return nullptr;  // the map is full
    skipBlanks(c);
    if (matchKeyword(c, "]"))
        return new BkCssCondition(cssc_attr_exists, attrId, lString16(), nullptr);
    static const struct {
        const char* op;
        int kind;
    } kOperators[] = {{"=", cssc_attr_equals},       {"~=", cssc_attr_has_word},
                      {"|=", cssc_attr_starts_with}, {"^=", cssc_attr_prefix},
                      {"$=", cssc_attr_suffix},      {"*=", cssc_attr_contains}};
    int kind = 0;
    for (const auto& op : kOperators)
        if (matchKeyword(c, op.op)) kind = op.kind;
    if (kind == 0) return nullptr;
    skipBlanks(c);
    ByteRange value;
    if (!readAttributeValue(c, value)) return nullptr;
    skipBlanks(c);
    if (!matchKeyword(c, "]")) return nullptr;
    return new BkCssCondition(kind, attrId, wideOf(value), nullptr);
}

// A whole number with an optional sign for an+b; the cursor stays put when
// there is none.
bool readSignedInteger(Cursor& c, int& value) {
    Cursor n = c;
    bool negative = false;
    if (!n.atEnd() && (*n.p == '+' || *n.p == '-')) negative = *n.p++ == '-';
    if (n.atEnd() || !isDigit(*n.p)) return false;
    value = 0;
    for (; !n.atEnd() && isDigit(*n.p); ++n.p)
        if (value < 100000) value = value * 10 + (*n.p - '0');
    if (negative) value = -value;
    c = n;
    return true;
}

// "odd", "even", "b", "an", "an+b", "-n+b", "+n" ... up to the ")" (consumed).
bool readNth(Cursor& c, int& a, int& b) {
    skipBlanks(c);
    a = 0;
    b = 0;
    if (matchKeyword(c, "odd", true)) {
        a = 2;
        b = 1;
    } else if (matchKeyword(c, "even", true)) {
        a = 2;
    } else {
        Cursor n = c;
        int coefficient = 1;
        bool haveCoefficient = readSignedInteger(n, coefficient);
        if (!haveCoefficient && !n.atEnd() && (*n.p == '-' || *n.p == '+')) {
            coefficient = *n.p++ == '-' ? -1 : 1;
        }
        if (!n.atEnd() && (*n.p == 'n' || *n.p == 'N')) {
            ++n.p;
            a = coefficient;
            skipBlanks(n);
            if (!n.atEnd() && (*n.p == '+' || *n.p == '-')) {
                bool minus = *n.p++ == '-';
                skipBlanks(n);
                if (!readSignedInteger(n, b) || b < 0) return false;
                if (minus) b = -b;
            }
        } else if (haveCoefficient) {
            b = coefficient;
        } else {
            return false;
        }
        c = n;
    }
    skipBlanks(c);
    if (c.atEnd() || *c.p != ')') return false;
    ++c.p;
    return true;
}

SelectorStatus readSimple(Cursor& c, BkCssNameMap& names, SelectorBuilder& builder,
                          BkCssCondition*& out, bool insideNot);

// ":name" or ":name(...)" from the ":"; "::first-letter" and
// "::first-line" (one colon or two) mark the selector's part, other
// pseudo-elements are Unsupported.
SelectorStatus readPseudo(Cursor& c, BkCssNameMap& names, SelectorBuilder& builder,
                          BkCssCondition*& out, bool insideNot) {
    ++c.p;
    bool twoColons = !c.atEnd() && *c.p == ':';
    if (twoColons) ++c.p;
    static const char* const kDrawnParts[] = {"first-letter", "first-line", nullptr};
    int part = matchKeywordList(c, kDrawnParts);
    if (part >= 0) {
        if (insideNot) return Invalid;
        builder.pseudoElement = part == 0 ? css_pe_first_letter : css_pe_first_line;
        ++builder.elements;
        return Parsed;
    }
    if (twoColons) {
        readName(c);  // ::before, ::selection, ...
        return Unsupported;
    }
    static const char* const kPseudoElements[] = {"before", "after", "selection", nullptr};
    static const char* const kStates[] = {"hover",   "active",   "focus",   "visited", "target",
                                          "checked", "disabled", "enabled", nullptr};
    if (matchKeywordList(c, kPseudoElements) >= 0) return Unsupported;
    ++builder.classes;
    if (matchKeywordList(c, kStates) >= 0) {
        out = new BkCssCondition(cssc_never, 0, lString16(), nullptr);
        return Parsed;
    }
    int a = 0, b = 1, kind = 0;
    if (matchKeyword(c, "first-child", true)) {
        kind = cssc_nth_child;
    } else if (matchKeyword(c, "last-child", true)) {
        kind = cssc_nth_last_child;
    } else if (matchKeyword(c, "nth-child(", true)) {
        if (!readNth(c, a, b)) return Invalid;
        kind = cssc_nth_child;
    } else if (matchKeyword(c, "nth-last-child(", true)) {
        if (!readNth(c, a, b)) return Invalid;
        kind = cssc_nth_last_child;
    } else if (matchKeyword(c, "link", true)) {
        out = new BkCssCondition(cssc_attr_exists, names.getAttrId(lString16("href")), lString16(),
                                 nullptr);
        return out->id ? Parsed : Invalid;
    } else if (!insideNot && matchKeyword(c, "not(", true)) {
        --builder.classes;  // :not() counts as its argument
        skipBlanks(c);
        BkCssCondition* negated = nullptr;
        SelectorStatus status = readSimple(c, names, builder, negated, true);
        skipBlanks(c);
        if (status != Parsed || c.atEnd() || *c.p != ')') {
            delete negated;
            return status == Parsed ? Invalid : status;
        }
        ++c.p;
        out = new BkCssCondition(cssc_not, 0, lString16(), nullptr);
        out->negated = negated;
        return Parsed;
    } else {
        static const char* const kOther[] = {"first-of-type", "last-of-type", "only-of-type",
                                             "nth-of-type(",  "empty",        "root",
                                             "lang(",         nullptr};
        return matchKeywordList(c, kOther) >= 0 ? Unsupported : Invalid;
    }
    out = new BkCssCondition(kind, 0, lString16(), nullptr);
    out->a = a;
    out->b = b;
    return Parsed;
}

// One simple selector after the element: "#v", ".v", "[...]" or ":...";
// inside :not() also an element name or "*".
SelectorStatus readSimple(Cursor& c, BkCssNameMap& names, SelectorBuilder& builder,
                          BkCssCondition*& out, bool insideNot) {
    out = nullptr;
    if (c.atEnd()) return Invalid;
    char ch = *c.p;
    if (ch == '[') {
        ++builder.classes;
        out = readAttributeSelector(c, names);
        return out ? Parsed : Invalid;
    }
    if (ch == '#' || ch == '.') {
        ++c.p;
        ByteRange value = readName(c);
        if (value.length == 0 || !withinValueLimit(value)) return Invalid;
        bool isId = ch == '#';
        ++(isId ? builder.ids : builder.classes);
        uint16_t attrId = names.getAttrId(lString16(isId ? "id" : "class"));
        if (attrId == 0) return Invalid;
        out = new BkCssCondition(isId ? cssc_id : cssc_class, attrId, wideOf(value), nullptr);
        return Parsed;
    }
    if (ch == ':') return readPseudo(c, names, builder, out, insideNot);
    if (insideNot && (ch == '*' || isIdentStart(ch))) {
        uint16_t id;
        bool named;
        if (readElement(c, names, id, named) != Parsed) return Invalid;
        if (named) ++builder.elements;
        out = new BkCssCondition(cssc_element, id, lString16(), nullptr);
        return Parsed;
    }
    return Invalid;
}

// A compound selector: an element (or none) and its simple selectors.
SelectorStatus readCompound(Cursor& c, BkCssNameMap& names, SelectorBuilder& builder) {
    bool named;
    const char* start = c.p;
    uint16_t mark = 0;
    if (readElement(c, names, builder.selector->elementId, named, &mark) != Parsed) return Invalid;
    if (named) ++builder.elements;
    if (mark) builder.push(new BkCssCondition(cssc_attr_exists, mark, lString16(), nullptr));
    bool any = c.p != start;
    SelectorStatus status = Parsed;
    while (!c.atEnd() && (*c.p == '#' || *c.p == '.' || *c.p == '[' || *c.p == ':')) {
        if (builder.pseudoElement != css_pe_none) return Unsupported;  // p::first-line:hover
        BkCssCondition* condition = nullptr;
        SelectorStatus simple = readSimple(c, names, builder, condition, false);
        if (simple == Invalid) return Invalid;
        if (simple == Unsupported) status = Unsupported;
        if (condition) builder.push(condition);
        any = true;
    }
    return any ? status : Invalid;
}

// One selector up to its "," or "{" (left for the caller).
SelectorStatus parseSelector(Cursor& c, BkCssNameMap& names, SelectorBuilder& builder) {
    skipBlanks(c);
    SelectorStatus status = Parsed;
    for (;;) {
        SelectorStatus compound = readCompound(c, names, builder);
        if (compound == Invalid) return Invalid;
        if (compound == Unsupported) status = Unsupported;
        bool blanks = skipBlanks(c);
        if (c.atEnd()) return Invalid;
        char ch = *c.p;
        if (ch == ',' || ch == '{') return status;
        if (builder.pseudoElement != css_pe_none) return Invalid;  // a part has no descendants
        int kind;
        if (ch == '>' || ch == '+' || ch == '~') {
            kind = ch == '>' ? cssc_parent : ch == '+' ? cssc_previous_sibling : cssc_sibling;
            ++c.p;
            skipBlanks(c);
        } else if (blanks) {
            kind = cssc_ancestor;
        } else {
            return Invalid;
        }
        if (++builder.parts > kCssMaxSelectorParts) return Invalid;
        builder.push(kind, builder.selector->elementId);
    }
}

}  // namespace

// Selectors separated by "," and their block. A damaged selector drops the
// rule up to and including the next "}"; a selector the reader cannot draw
// is left out and the others keep the block.
void bkcss_imp::parseRule(Cursor& c, BkStyleSheet& sheet, int media) {
    BkCssSelector* first = nullptr;
    BkCssSelector** link = &first;
    for (;;) {
        SelectorBuilder builder;
        SelectorStatus status = parseSelector(c, *sheet.getNameMap(), builder);
        if (status == Invalid) {
            deleteSelectorChain(first);
            skipPastBlockEnd(c);
            return;
        }
        if (status == Parsed) {
            BkCssSelector* selector = builder.selector.release();
            selector->specificity = cssSpecificity(builder.ids, builder.classes, builder.elements);
            selector->media = media;
            selector->pseudoElement = builder.pseudoElement;
            *link = selector;
            link = &selector->next;
        }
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
