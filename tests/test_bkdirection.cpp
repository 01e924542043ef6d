// Directions of titles and names: dir values, first strong character,
// inheritance, language tags, isolates and display order.
#include <gtest/gtest.h>

#include "bkdirection.h"

namespace {

const lChar16 LRE = 0x202A, PDF = 0x202C, RLO = 0x202E;
const lChar16 LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069;

lString16 ch(lChar16 c) {
    lString16 one;
    one += c;
    return one;
}

lString16 u(const char* utf8) {
    return decodeUtf8(lString8(utf8));
}

const BkTextDirection L = BkTextDirection::Ltr;
const BkTextDirection R = BkTextDirection::Rtl;

TEST(TextDirection, DirAttributeValues) {
    struct Case {
        const char* value;
        BkDeclaredDirection expected;
    } cases[] = {
        {"rtl", BkDeclaredDirection::Rtl},       {" RTL ", BkDeclaredDirection::Rtl},
        {"ltr", BkDeclaredDirection::Ltr},       {"auto", BkDeclaredDirection::Auto},
        {"", BkDeclaredDirection::Unset},        {"right", BkDeclaredDirection::Unset},
        {"rtl ltr", BkDeclaredDirection::Unset},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDirAttribute(u(c.value)), c.expected) << c.value;
}

TEST(TextDirection, FirstStrongCharacter) {
    struct Case {
        lString16 text;
        BkTextDirection expected;
    } cases[] = {
        // Latin before the Hebrew words decides
        {u("CSS: הרפתקה חדשה!"), L},
        // digits and punctuation are weak: the Arabic letter decides
        {u("1984: مغامرة"), R},
        {u("שלום world"), R},
        // nothing strong: the fallback
        {u("123 !?"), L},
        {lString16(), L},
        // what an isolate holds is skipped; an unclosed one hides the rest
        {ch(RLI) + u("שלום") + ch(PDI) + u(" world"), L},
        {ch(FSI) + u("abc"), L},
        // an embedding is no isolate: its letters count
        {ch(LRE) + u("שלום") + ch(PDF), R},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstStrongDirection(c.text), c.expected) << encodeUtf8(c.text).c_str();
    EXPECT_EQ(firstStrongDirection(u("123"), R), R);
}

TEST(TextDirection, OwnValueThenInheritedThenFirstStrong) {
    using D = BkDeclaredDirection;
    lString16 latinFirst = u("CSS: הרפתקה חדשה!");
    lString16 hebrewFirst = u("הרפתקה CSS");
    struct Case {
        D own, inherited;
        const lString16& text;
        BkTextDirection expected;
    } cases[] = {
        {D::Rtl, D::Ltr, latinFirst, R},     // own rtl overrides the package's ltr
        {D::Rtl, D::Unset, latinFirst, R},   // own rtl
        {D::Unset, D::Rtl, latinFirst, R},   // inherited from the package
        {D::Auto, D::Rtl, latinFirst, L},    // auto on the element beats the package's rtl
        {D::Auto, D::Unset, latinFirst, L},  // auto: first strong is Latin
        {D::Unset, D::Unset, latinFirst, L}, {D::Unset, D::Unset, hebrewFirst, R},
        {D::Ltr, D::Rtl, hebrewFirst, L},    {D::Unset, D::Auto, hebrewFirst, R},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveDirection(c.own, c.inherited, c.text), c.expected)
            << int(c.own) << " " << int(c.inherited);
}

TEST(TextDirection, LanguageTags) {
    struct Case {
        const char* tag;
        bool rtl;
    } cases[] = {
        {"ar", true},       {"he-IL", true},    {"FA", true},         {"ur", true},
        {"yi", true},       {"en", false},      {"ru-RU", false},     {"", false},
        {"ku-Arab", true},  {"ku-Latn", false}, {"az-Arab-IR", true}, {"pa-Arab", true},
        {"ar-Latn", false}, {"arabic", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRightToLeftLanguage(u(c.tag)), c.rtl) << c.tag;
}

TEST(TextDirection, IsolateWrapsAndBalancesTheTextsOwnMarks) {
    struct Case {
        lString16 text;
        BkTextDirection direction;
        lString16 expected;
    } cases[] = {
        {u("abc"), R, ch(RLI) + u("abc") + ch(PDI)},
        {u("abc"), L, ch(LRI) + u("abc") + ch(PDI)},
        {lString16(), L, ch(LRI) + ch(PDI)},
        // a stray PDI would close the isolate early: it is left out
        {u("a") + ch(PDI) + u("b"), R, ch(RLI) + u("ab") + ch(PDI)},
        // an override left open is closed inside the isolate
        {ch(RLO) + u("ab"), L, ch(LRI) + ch(RLO) + u("ab") + ch(PDF) + ch(PDI)},
        // a PDI closing an isolate of the text also closes the embedding in it
        {ch(FSI) + ch(LRE) + u("x") + ch(PDI), L,
         ch(LRI) + ch(FSI) + ch(LRE) + u("x") + ch(PDF) + ch(PDI) + ch(PDI)},
        // a PDF cannot close an embedding outside the isolate it stands in
        {ch(LRE) + ch(FSI) + ch(PDF) + u("y"), L,
         ch(LRI) + ch(LRE) + ch(FSI) + u("y") + ch(PDI) + ch(PDF) + ch(PDI)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isolateText(c.text, c.direction), c.expected) << encodeUtf8(c.text).c_str();
}

TEST(TextDirection, DisplayOrderOfOneLine) {
    struct Case {
        const char* text;
        BkTextDirection direction;
        const char* expected;
    } cases[] = {
        // right to left: the Latin run keeps its order, the Hebrew reads backwards
        {"CSS: הרפתקה חדשה!", R, "!השדח הקתפרה :CSS"},
        {"CSS: הרפתקה חדשה!", L, "CSS: השדח הקתפרה!"},
        {"Dave Cramer", R, "Dave Cramer"},
        // brackets mirror in right-to-left text
        {"שלום (א)", R, "(א) םולש"},
        {"", R, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeUtf8(visualOrder(u(c.text), c.direction)), lString8(c.expected)) << c.text;
    // the isolate marks themselves do not show
    lString16 isolated = isolateText(u("אב"), R);
    EXPECT_EQ(encodeUtf8(visualOrder(isolated, L)), lString8("בא"));
}

}  // namespace
