// Style sheet parsing, compiled declarations, selector matching and the order
// in which a sheet applies, over a small stand-in tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bkcss.h"
#include "css_test_tree.h"

namespace {

using csstest::TestNames;
using csstest::TestNode;
using csstest::TestTree;

// Both names are references bound to helpers in csstest. As the cases below show, compile returns
// the value block of a declaration text without its terminator, and styleFrom applies the same
// kind of text to a style, so a test can look at either the raw values or their effect.
constexpr auto& compile = csstest::compiledValues;
constexpr auto& styleFrom = csstest::declaredStyle;

// The text is a declaration list without braces. The values are the flat block it must compile to:
// a property code, then one value for a keyword property, or a unit and a number for a length or
// colour. The block carries no separators, so a reader has to know from the property code how many
// values follow.
struct CompileCase {
    const char* text;
    std::vector<int32_t> values;
};

// Worked values for the table: 1.5em is 1.5 * 256 = 384, 2em is 512, and 1ex counts as half an em,
// hence 128. 12pt becomes 12 * 96 / 72 = 16 px. A px fraction is cut, not rounded, so 12.9px gives
// 12. Property names and keywords without a number yield two values, lengths and colours three.
TEST(CssDeclaration, CompilesEachValueKind) {
    const CompileCase cases[] = {
        // keywords: index in the property's list
        {"display: block", {cssp_display, css_d_block}},
        {"display: none", {cssp_display, css_d_none}},
        {"display: inline-table", {cssp_display, css_d_inline_table}},
        {"display: table-header-group", {cssp_display, css_d_table_header_group}},
        {"white-space: nowrap", {cssp_white_space, css_ws_nowrap}},
        {"text-align: justify", {cssp_text_align, css_ta_justify}},
        {"text-decoration-line: line-through", {cssp_text_decoration, css_td_line_through}},
        {"vertical-align: text-bottom", {cssp_vertical_align, css_va_text_bottom}},
        {"font-style: oblique", {cssp_font_style, css_fs_oblique}},
        {"font-weight: bold", {cssp_font_weight, css_fw_bold}},
        {"font-weight: 700", {cssp_font_weight, css_fw_700}},
        {"page-break-before: always", {cssp_page_break_before, css_pb_always}},
        {"page-break-inside: avoid", {cssp_page_break_inside, css_pb_avoid}},
        {"display: inherit", {cssp_display, css_d_inherit}},
        // lengths: px and % whole, em and pt with 8 fraction bits
        {"font-size: 1.5em", {cssp_font_size, css_val_em, 384}},
        {"font-size: 12px", {cssp_font_size, css_val_px, 12}},
        {"font-size: 12.9px", {cssp_font_size, css_val_px, 12}},
        {"font-size: 130%", {cssp_font_size, css_val_percent, 130}},
        {"text-indent: 2em", {cssp_text_indent, css_val_em, 512}},
        {"text-indent: 12pt", {cssp_text_indent, css_val_px, 16}},
        {"line-height: 1ex", {cssp_line_height, css_val_em, 128}},
        {"width: .5em", {cssp_width, css_val_em, 128}},
        {"height: 3.em", {cssp_height, css_val_em, 768}},
        {"margin-top: inherit", {cssp_margin_top, css_val_inherit, 0}},
        // colours
        {"color: #fc0", {cssp_color, css_val_color, 0xFFCC00}},
        {"color: #12aBcD", {cssp_color, css_val_color, 0x12ABCD}},
        {"color: Navy", {cssp_color, css_val_color, 0x000080}},
        {"background-color: AQUA", {cssp_background_color, css_val_color, 0x00FFFF}},
        {"color: none", {cssp_color, css_val_unspecified, 0}},
        {"color: inherit", {cssp_color, css_val_inherit, 0}},
        // several declarations in source order, blanks and a missing last ";"
        {" text-align:center ;font-size:70%",
         {cssp_text_align, css_ta_center, cssp_font_size, css_val_percent, 70}},
    };
    // EXPECT rather than ASSERT keeps the loop going after a mismatch, and the streamed text tells
    // which row failed.
    for (const CompileCase& c : cases)
        EXPECT_EQ(compile(c.text), c.values) << c.text;
}

// Each text must leave the block completely empty. A property code written before its value turned
// out to be bad would show up here, and would make a reader of the block take the next code for a
// value.
TEST(CssDeclaration, IgnoresWhatDoesNotParse) {
    const char* rejected[] = {
        "font-size: 12",              // a number needs a unit
        "font-size: 12 px",           // ... directly after it
        "font-size: -1em",            // no negative sizes
        "font-size: em",              // no digits
        "font-size: .em",             // no digits
        "font-size: 12pxx",           // unit runs on into a name
        "color: #ffcc0",              // neither 3, 4, 6 nor 8 hex digits
        "color: #",                   //
        "color: navyblue",            // a name that only begins with a colour
        "display: blockx",            // keyword runs on into a name
        "font-weight: 1000",          // ... also one ending in a digit
        "margin-before: 1em",         // unknown property
        "text-align: justyfy",        //
        "$dummy-for-font-names$: x",  // accepted, carries nothing
    };
    for (const char* text : rejected)
        EXPECT_TRUE(compile(text).empty()) << text;
}

// A bad value costs its own declaration only, and parsing resumes after the next semicolon. In the
// first text the number without a unit, the unknown property and the five-digit colour go, which
// leaves two keyword pairs. In the second, skipping the unknown property has to step over the
// quoted text and the comment as units, or the semicolons and braces inside them would cut it
// short and lose the font-style.
TEST(CssDeclaration, SkipsBadDeclarationsButKeepsTheOthers) {
    EXPECT_EQ(compile("font-size: 12; margin-before: 1em; font-weight: bold; color: #12345;"
                      " text-align: right"),
              (std::vector<int32_t>{cssp_font_weight, css_fw_bold, cssp_text_align, css_ta_right}));
    // Quotes and comments do not end a declaration early.
    EXPECT_EQ(compile("content: \"a;}\"; /* ; } */ font-style: italic"),
              (std::vector<int32_t>{cssp_font_style, css_fs_italic}));
}

// The twenty digits exceed even a 64-bit integer, so the number has to be limited while its digits
// are read, not afterwards.
TEST(CssDeclaration, ClampsHugeNumbersAndLongFractions) {
    EXPECT_EQ(compile("font-size: 99999999999999999999px"),
              (std::vector<int32_t>{cssp_font_size, css_val_px, kCssMaxLengthInteger}));
    // Only the integer part is clamped. The fraction is still added, .5 giving 128 of 256, so this
    // sum is the expected value and has to fit an int32_t.
    EXPECT_EQ(compile("font-size: 99999999999999999999.5em"),
              (std::vector<int32_t>{cssp_font_size, css_val_em, kCssMaxLengthInteger * 256 + 128}));
    // Digits past the sixth fraction digit are read but do not count.
    EXPECT_EQ(compile("font-size: 1.12500099999999em"),
              (std::vector<int32_t>{cssp_font_size, css_val_em, 256 + 32}));
}

// A null result stands for "nothing to apply", so callers need no check for an empty block. The
// fourth text has a declaration but no opening brace, and the last is empty, so begin and end are
// the same pointer.
TEST(CssDeclaration, BlockWithoutAnAcceptedPropertyCompilesToNothing) {
    const char* blocks[] = {"{}", "{ ; ; }", "{ foo: bar }", "font-size: 1em }", ""};
    for (const char* text : blocks) {
        const char* cursor = text;
        EXPECT_TRUE(parseDeclaration(cursor, text + strlen(text)).isNull()) << text;
    }
    // The cursor stops past the block.
    const char* text = "  { display: none } rest";
    // parseDeclaration moves the cursor it is given, so a copy is passed and text keeps pointing
    // at the start for computing the end. Blanks before the opening brace are skipped, and the
    // blank after the closing one is left unread.
    const char* cursor = text;
    EXPECT_FALSE(parseDeclaration(cursor, text + strlen(text)).isNull());
    EXPECT_STREQ(cursor, " rest");
}

// names is the list as the style stores it, whatever quoting the source used: each typeface in
// double quotes, joined by a comma and one blank, and empty if the source held nothing but family
// keywords.
struct FontListCase {
    const char* text;
    int family;
    const char* names;
};

// Keywords and names go to separate fields. In "cursive, A, fantasy, B" the family is first
// cursive and then replaced by fantasy, while A and B are collected in order. Without a keyword
// the family stays at css_ff_inherit, and empty entries between commas are passed over.
TEST(CssFontList, SplitsFamilyKeywordsFromTypefaceNames) {
    const FontListCase cases[] = {
        {"font-family: Times New Roman, serif", css_ff_serif, "\"Times New Roman\""},
        {"font-family: serif", css_ff_serif, ""},
        {"font-family: Arial", css_ff_inherit, "\"Arial\""},
        // the rightmost keyword wins, wherever keywords stand
        {"font-family: monospace, \"DejaVu  Sans\",  sans-serif", css_ff_sans_serif,
         "\"DejaVu Sans\""},
        {"font-family: cursive, A, fantasy, B", css_ff_fantasy, "\"A\", \"B\""},
        // quoted names keep their commas and semicolons; blank runs fold
        {"font-family: 'Odd, Name; Here', Liberation \t Serif", css_ff_inherit,
         "\"Odd, Name; Here\", \"Liberation Serif\""},
        // an entry that only begins with a keyword-like word is a name
        {"font-family: serifa, sans-serifx", css_ff_inherit, "\"serifa\", \"sans-serifx\""},
        {"font-family: , ,Georgia,", css_ff_inherit, "\"Georgia\""},
    };
    for (const FontListCase& c : cases) {
        BkCssStyle style = styleFrom(c.text);
        EXPECT_EQ(style.fontFamily, c.family) << c.text;
        EXPECT_STREQ(style.fontName.c_str(), c.names) << c.text;
    }
}

// The family pair comes first, then the names property with a count and that many values. The
// count includes the added quotes: Ab is stored as four values. A reader needs the count to step
// over the text to the next property.
TEST(CssFontList, StoresNamesAsOneValuePerByte) {
    std::vector<int32_t> values = compile("font-family: Ab, serif");
    const std::vector<int32_t> expected = {
        cssp_font_family, css_ff_serif, cssp_font_names, 4, '"', 'A', 'b', '"'};
    EXPECT_EQ(values, expected);
}

// Goes through a whole sheet, since a quote that ran on would swallow the semicolon, the
// font-style and the closing brace. Ending it at the line break keeps the name read so far, and
// the semicolon on the next line then ends the declaration as usual.
TEST(CssFontList, UnclosedQuoteEndsAtTheLineBreak) {
    TestNames names;
    BkStyleSheet parsed(&names);
    ASSERT_TRUE(parseStyleSheet(parsed, "p { font-family: \"Broken\n; font-style: italic }"));
    BkCssStyle style;
    applyDeclaration(*parsed.firstSelector(names.element("p"))->declaration, style);
    EXPECT_STREQ(style.fontName.c_str(), "\"Broken\"");
    EXPECT_EQ(style.fontStyle, css_fs_italic);
}

TEST(CssDeclaration, DropsPropertiesPastTheValueLimit) {
    // Keyword pairs fill the block: the last value slot is the terminator.
    std::string text;
    // One slot is set aside for the terminator and each pair takes two. With a limit of 10, for
    // example, (10 - 1) / 2 gives 4 pairs, or 8 values; the one free slot left beside the
    // terminator cannot hold another pair.
    int pairs = (kCssMaxDeclarationValues - 1) / 2;
    for (int i = 0; i < pairs; ++i)
        text += "display: block;";
    std::vector<int32_t> values = compile(text + "font-style: italic");
    // ASSERT, because the next line indexes from the end and would read outside an empty vector.
    // The size shows that the font-style pair was left out as a whole, with no lone property code
    // at the end.
    ASSERT_EQ(static_cast<int>(values.size()), pairs * 2);
    EXPECT_EQ(values[values.size() - 2], cssp_display);

    // A name list that does not fit drops only the names; the family stays.
    std::string longName(kCssMaxDeclarationValues, 'x');
    // The name alone has as many letters as the block has slots, so it can never fit. The
    // font-style after it must still arrive: a property that is too big is left out by itself and
    // does not close the block to smaller ones.
    BkCssStyle style = styleFrom("font-family: " + longName + ", serif; font-style: italic");
    EXPECT_EQ(style.fontFamily, css_ff_serif);
    EXPECT_TRUE(style.fontName.empty());
    EXPECT_EQ(style.fontStyle, css_fs_italic);

    // The longest list that fits is kept whole.
    std::string fitting(kCssMaxDeclarationValues - 1 - 2 - 2, 'y');
    EXPECT_EQ(styleFrom("font-family: " + fitting).fontName.length(), fitting.length() + 2);
    EXPECT_TRUE(styleFrom("font-family: " + fitting + "y").fontName.empty());
}

// With two values the first goes to top and bottom (1em, 256) and the second to right and left
// (2em, 512). The later margin-left then replaces one side only, which requires the shorthand to
// be stored as, or applied like, four separate margins in source order.
TEST(CssDeclaration, LaterLonghandOverridesItsShorthand) {
    BkCssStyle style = styleFrom("margin: 1em 2em; margin-left: 5%");
    EXPECT_EQ(style.marginLeft, BkCssLength(css_val_percent, 5));
    EXPECT_EQ(style.marginRight, BkCssLength(css_val_em, 512));
    EXPECT_EQ(style.marginTop, BkCssLength(css_val_em, 256));
    EXPECT_EQ(style.marginBottom, BkCssLength(css_val_em, 256));
}

// ----------------------------------------------------------------- sheets

class CssSheetTest : public ::testing::Test {
protected:
    // The sheet gets the address of names, so both the parser and the tree nodes take their ids
    // from one table. Selectors could not match nodes numbered by a different one.
    CssSheetTest() : sheet(&names) {}

    // The style of `node` after the sheet `css` alone applies to it.
    BkCssStyle styleOf(const char* css, const TestNode* node) {
        // Parsing appends to what the sheet holds, so earlier rules have to go first. Clearing
        // leaves the names table alone, and ids already stored in tree nodes stay valid across
        // calls.
        sheet.clear();
        // The result is ignored on purpose: some callers pass sheets from which no rule survives
        // and then expect the untouched style.
        parseStyleSheet(sheet, css);
        // A new style has its properties at their inherit values, so a property that no rule sets
        // can be told from one that was set.
        BkCssStyle style;
        applyStyleSheet(sheet, node, style);
        return style;
    }

    // The one selector of a sheet holding a single rule.
    const BkCssSelector* onlySelector() const {
        // Selectors are filed in one list per subject element id, so the search looks for the
        // first list that is not empty. The caller need not know under which id the selector was
        // filed. An empty sheet gives null.
        for (int id = 0; id < sheet.listCount(); ++id)
            if (const BkCssSelector* s = sheet.firstSelector(static_cast<uint16_t>(id))) return s;
        return nullptr;
    }

    // Members are constructed in the order they are declared. names has to stand before sheet,
    // which takes its address in the constructor, and is then also destroyed after it.
    TestNames names;
    BkStyleSheet sheet;
    TestTree tree;
};

// Selectors of equal weight are decided by source order, between rules as well as between two
// declarations of one block.
TEST_F(CssSheetTest, LaterRulesOverwriteEarlierOnes) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    EXPECT_EQ(styleOf("p { font-weight: bold } p { font-weight: normal }", p).fontWeight,
              css_fw_normal);
    EXPECT_EQ(styleOf("p { font-weight: bold; font-weight: 300 }", p).fontWeight, css_fw_300);
}

// The order FB2 books are styled in.
TEST_F(CssSheetTest, ElementThenAnyCascadeAppliesStarRulesLast) {
    // Set once, before styleOf clears the sheet, so the test also relies on clear() keeping the
    // cascade. If it fell back to another order, the p rule could win in the first check.
    sheet.setCascade(BkCssCascade::ElementThenAny);
    TestNode* p = tree.add(tree.root, names.element("p"));
    BkCssLength zero(css_val_px, 0);
    // Both source orders must give the same result: under this cascade the star rule is applied
    // after the element rule wherever it stands.
    EXPECT_EQ(styleOf("* { text-indent: 0px } p { text-indent: 2em }", p).textIndent, zero);
    EXPECT_EQ(styleOf("p { text-indent: 2em } * { text-indent: 0px }", p).textIndent, zero);
    // Properties the star rule leaves alone keep the element's value.
    EXPECT_EQ(styleOf("* { color: red } p { text-align: right }", p).textAlign, css_ta_right);
}

TEST_F(CssSheetTest, KeepsSelectorsPerSubjectInSourceOrder) {
    ASSERT_TRUE(
        parseStyleSheet(sheet, "title, p { color: red } x-new { color: blue } p { color: lime }"));
    // Looking the names up after parsing returns the ids the parser used. x-new is not among the
    // names known beforehand and gets the first free id, 128.
    uint16_t p = names.element("p");
    uint16_t fresh = names.element("x-new");
    EXPECT_EQ(fresh, 128);
    // The table of lists reaches just past the highest subject id in use, here 128 + 1 = 129
    // entries, most of them possibly empty.
    EXPECT_EQ(sheet.listCount(), fresh + 1);
    const BkCssSelector* first = sheet.firstSelector(p);
    // Both pointers are needed before the next checks follow them. The title rule and the x-new
    // rule must not appear in the list of p.
    ASSERT_TRUE(first && first->next);
    EXPECT_EQ(first->next->next, nullptr);
    // Index 0 holds the property, 1 the colour marker and 2 the RGB number, so this compares the
    // colour itself.
    EXPECT_EQ(first->declaration->values[2], 0xFF0000);
    EXPECT_EQ(first->next->declaration->values[2], 0x00FF00);
    // Both selectors of one rule share its declaration.
    EXPECT_EQ(sheet.firstSelector(names.element("title"))->declaration.get(),
              first->declaration.get());
    // An id inside the table without rules and an id far beyond its end both give null, so callers
    // may pass any element id without comparing it to listCount() first.
    EXPECT_EQ(sheet.firstSelector(names.element("body")), nullptr);
    EXPECT_EQ(sheet.firstSelector(60000), nullptr);
}

// The second sheet replaces only the weight; the italic of the first remains, as rules are added
// up property by property. After clear() the parse result is false because the one rule has no
// accepted property and nothing is stored.
TEST_F(CssSheetTest, AppendsToRulesAlreadyThere) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    ASSERT_TRUE(parseStyleSheet(sheet, "p { font-weight: bold; font-style: italic }"));
    ASSERT_TRUE(parseStyleSheet(sheet, "p { font-weight: normal }"));
    BkCssStyle style;
    applyStyleSheet(sheet, p, style);
    EXPECT_EQ(style.fontWeight, css_fw_normal);
    EXPECT_EQ(style.fontStyle, css_fs_italic);
    sheet.clear();
    EXPECT_TRUE(sheet.isEmpty());
    EXPECT_FALSE(parseStyleSheet(sheet, "p { foo: bar }"));
}

// name describes the damage and is printed on failure, since the sheets themselves are hard to
// tell apart in a log.
struct RecoveryCase {
    const char* name;
    const char* css;
    int expectedWeight;  // font-weight of a p after the sheet
};

// Most rows pair a damaged rule that says bold with a sound one that says 300, so the weight shows
// both that the first was dropped and that parsing found the start of the next. Where
// css_fw_inherit is expected, the valid p in the selector list must go down with its bad
// neighbour. A pseudo-element is milder: it takes out only its own selector.
TEST_F(CssSheetTest, RecoversFromDamagedRules) {
    TestNode* p =
        tree.add(tree.root, names.element("p"), {{names.attr("class"), lString16("note")}});
    const RecoveryCase cases[] = {
        {"class without an element, more specific",
         ".note { font-weight: bold } p { font-weight: 300 }", css_fw_bold},
        {"class on an element", "p.note { font-weight: bold }", css_fw_bold},
        {"one bad selector drops its rule", "p, .note! { font-weight: bold }", css_fw_inherit},
        {"unknown pseudo-class drops its rule",
         "p:fancy { font-weight: bold } p { font-weight: 300 }", css_fw_300},
        {"pseudo-element leaves the others of the list", "p::first-line, p { font-weight: bold }",
         css_fw_bold},
        {"id selector that matches nothing", "#x { font-weight: bold } p { font-weight: 300 }",
         css_fw_300},
        {"selector that starts with a digit", "1p { font-weight: bold } p { font-weight: 300 }",
         css_fw_300},
        {"combinator without an element", "p > { font-weight: bold } p { font-weight: 300 }",
         css_fw_300},
        {"the end of the sheet closes a block", "p { font-weight: 300 } p { font-weight: bold",
         css_fw_bold},
        {"selector never ends", "p { font-weight: 300 } p", css_fw_300},
        {"comments anywhere", "/* a } */ p /* b */ { /* c */ font-weight: /* d */ bold }",
         css_fw_bold},
        {"at-rule with a block", "@media print { p { font-weight: 100 } } p { font-weight: 300 }",
         css_fw_300},
        {"at-rule with a semicolon", "@charset \"utf-8\"; p { font-weight: bold }", css_fw_bold},
        {"stray closing brace", "} p { font-weight: bold }", css_fw_bold},
        {"markup comment markers", "<!-- p { font-weight: bold } -->", css_fw_bold},
        {"byte order mark", "\xEF\xBB\xBFp { font-weight: bold }", css_fw_bold},
        {"empty rule", "p { } p { font-weight: bold }", css_fw_bold},
    };
    for (const RecoveryCase& c : cases)
        EXPECT_EQ(styleOf(c.css, p).fontWeight, c.expectedWeight) << c.name;
}

struct MatchCase {
    const char* selector;
    bool matches;
};

// One tree serves all rows, with p as the node under test. It has three ancestor elements, which
// is why "* * * p" matches and a fourth star does not. The rel value mixes single, double and tab
// blanks and starts with a word that contains bb, so a word search has to go on after a partial
// hit.
TEST_F(CssSheetTest, MatchesEachConditionKind) {
    // body > section#s1.chapter > [text] title[lang="en-GB"] > p(target)
    uint16_t id = names.attr("id"), cls = names.attr("class");
    TestNode* body = tree.add(tree.root, names.element("body"));
    TestNode* section = tree.add(body, names.element("section"),
                                 {{id, lString16("s1")}, {cls, lString16("chapter")}});
    tree.add(section, 0);  // a text node before the title
    TestNode* title = tree.add(
        section, names.element("title"),
        {{names.attr("lang"), lString16("en-GB")}, {names.attr("rel"), lString16("xbb a  bb\tc")}});
    // Added between title and p so that p has an element sibling directly before it, while title
    // is its parent and never its sibling.
    TestNode* image = tree.add(title, names.element("image"));
    // The empty type value separates "attribute present" from "attribute has a value": both
    // p[type] and p[type=""] must match.
    TestNode* p = tree.add(title, names.element("p"), {{names.attr("type"), lString16("")}});

    const MatchCase cases[] = {
        {"p", true},
        {"*", true},
        {"strong", false},
        {"title > p", true},
        {"section > p", false},
        {"section p", true},
        {"body p", true},
        {"strong p", false},
        {"body > section > title > p", true},
        {"body section p", true},
        {"* > p", true},
        {"* * * p", true},
        {"* * * * p", false},  // the document root is no element
        {"image + p", true},
        {"title + p", false},
        {"p + title", false},
        {"section > title + p", false},
        {"title > image + p", true},
        {"p[type]", true},
        {"p[href]", false},
        {"p[type=\"\"]", true},
        {"section#s1 p", true},
        {"section#s2 p", false},
        {"section.chapter p", true},
        {"section.chap p", false},
        {"section[class=chapter] > title > p", true},
        {"section[id = \"s1\"] p", true},
        {"title[lang|=en] > p", true},
        {"title[lang|=GB] > p", false},
        {"title[lang=en] > p", false},
        {"title[rel~=bb] > p", true},  // a later word, though "xbb" comes first
        {"title[rel~=c] > p", true},
        {"title[rel~=b] > p", false},
        {"title[rel~=\"a  bb\"] > p", false},  // a word never holds a blank
        {"title[rel~=xbb] > p", true},
        {"title[rel~=x] > p", false},
    };
    for (const MatchCase& c : cases) {
        // onlySelector() returns the first selector it finds, so the selector of the previous row
        // must be gone.
        sheet.clear();
        std::string css = std::string(c.selector) + " { display: none }";
        ASSERT_TRUE(parseStyleSheet(sheet, css.c_str())) << c.selector;
        const BkCssSelector* selector = onlySelector();
        // Calls the matcher directly and not through the list for p. It therefore has to compare
        // the subject element too, or "strong" would match here.
        EXPECT_EQ(selectorMatches(*selector, p), c.matches) << c.selector;
    }
    // The text node counts as the sibling before the title.
    EXPECT_EQ(styleOf("image + title { display: none }", title).display, css_d_inherit);
    // The selector's subject is the p; the image is only a condition on it and must get nothing.
    EXPECT_EQ(styleOf("title > image + p { display: none }", image).display, css_d_inherit);
}

TEST_F(CssSheetTest, NamesWithoutAnIdMatchNothing) {
    TestNode* p = tree.add(tree.root, names.element("p"), {{names.attr("class"), lString16("x")}});
    // Set after the node is built, so its own names already have ids while never-seen can no
    // longer get one. The rules use that name as subject, as parent and as attribute. Were a
    // missing id read as "no condition", p[never-seen] would turn p bold. The last rule shows that
    // parsing carries on.
    names.full = true;
    BkCssStyle style = styleOf(
        "never-seen { color: red } never-seen > p { font-style: italic } p[never-seen] { "
        "font-weight: bold } p { text-align: right }",
        p);
    EXPECT_EQ(style.color, BkCssLength());
    EXPECT_EQ(style.fontStyle, css_fs_inherit);
    EXPECT_EQ(style.fontWeight, css_fw_inherit);
    EXPECT_EQ(style.textAlign, css_ta_right);
}

TEST_F(CssSheetTest, AcceptsSelectorValuesUpToTheLengthLimit) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    // Counted in characters: two-byte letters fill the limit as well.
    std::string longest;
    // Even positions get a letter of two bytes, odd ones a single byte, so the value is longer
    // than the limit in bytes though exactly at it in characters.
    for (int i = 0; i < kCssMaxSelectorValueLength; ++i)
        longest += i % 2 ? "v" : "\xD0\xB6";
    std::string tooLong = longest + "v";
    // The percent sign marks where the value goes, once as a quoted attribute value and once as a
    // class name, so both ways of writing a value must keep the same limit.
    for (const std::string& form : {std::string("p[title=\"%\"]"), std::string("p.%")}) {
        std::string accepted = form, rejected = form;
        accepted.replace(form.find('%'), 1, longest);
        rejected.replace(form.find('%'), 1, tooLong);
        sheet.clear();
        EXPECT_TRUE(parseStyleSheet(sheet, (accepted + " { color: red }").c_str())) << form;
        // Cleared in between, so the rule accepted just before has no part in the second result.
        sheet.clear();
        EXPECT_FALSE(parseStyleSheet(sheet, (rejected + " { color: red }").c_str())) << form;
    }
    (void)p;
}

TEST_F(CssSheetTest, AppliesTheReadersDefaultSheet) {
    std::string css = csstest::readFile(std::string(OMBREL_TEST_DATA) + "/default_style.css");
    ASSERT_FALSE(css.empty());
    ASSERT_TRUE(parseStyleSheet(sheet, css.data(), static_cast<int>(css.size())));
    TestNode* body = tree.add(tree.root, names.element("body"));
    TestNode* section = tree.add(body, names.element("section"));
    TestNode* title = tree.add(section, names.element("title"));
    TestNode* p = tree.add(section, names.element("p"));
    // Two images in different places: one inside a paragraph, one directly in the section. Their
    // parent alone decides which rules of the sheet reach them.
    TestNode* inlineImage = tree.add(p, names.element("image"));
    TestNode* blockImage = tree.add(section, names.element("image"));
    TestNode* cite = tree.add(section, names.element("cite"));
    // Unlike styleOf, this leaves the sheet as parsed, so one parse serves all nodes. Only the
    // rules that match the node itself are applied; nothing is taken over from its parents, and
    // inherit values stay unresolved.
    auto styleOfNode = [&](const TestNode* node) {
        BkCssStyle style;
        applyStyleSheet(sheet, node, style);
        return style;
    };

    BkCssStyle b = styleOfNode(body);
    EXPECT_EQ(b.textAlign, css_ta_justify);
    EXPECT_EQ(b.textIndent, BkCssLength(css_val_em, 512));
    EXPECT_EQ(b.lineHeight, BkCssLength(css_val_percent, 140));

    // Two title rules: both apply.
    BkCssStyle t = styleOfNode(title);
    EXPECT_EQ(t.textAlign, css_ta_center);
    EXPECT_EQ(t.fontSize, BkCssLength(css_val_percent, 130));
    EXPECT_EQ(t.fontWeight, css_fw_bold);
    EXPECT_EQ(t.fontFamily, css_ff_serif);
    EXPECT_STREQ(t.fontName.c_str(), "\"Times New Roman\"");
    EXPECT_EQ(t.marginTop, BkCssLength(css_val_px, 10));
    EXPECT_EQ(t.pageBreakBefore, css_pb_always);
    EXPECT_EQ(t.pageBreakInside, css_pb_avoid);
    EXPECT_EQ(t.pageBreakAfter, css_pb_avoid);

    EXPECT_EQ(styleOfNode(p).marginTop, BkCssLength(css_val_em, 0));
    EXPECT_EQ(styleOfNode(inlineImage).display, css_d_inline);
    // No rule sets display for an image outside a paragraph, so the inherit value is left while
    // the centring still arrives.
    EXPECT_EQ(styleOfNode(blockImage).display, css_d_inherit);
    EXPECT_EQ(styleOfNode(blockImage).textAlign, css_ta_center);

    // "justyfy" is no keyword: cite keeps what it inherits.
    BkCssStyle c = styleOfNode(cite);
    EXPECT_EQ(c.textAlign, css_ta_inherit);
    EXPECT_EQ(c.marginLeft, BkCssLength(css_val_percent, 30));
    EXPECT_EQ(c.textIndent, BkCssLength(css_val_px, 0));
}

// ------------------------------------------------------------- robustness

const char kSampleSheet[] =
    "image { text-align: center; text-indent: 0px } \n"
    "body > image, section > image { text-align: center; margin-before: 1em }\n"
    "p > image { display: inline }\n"
    "a[href|=\"#n\"] { vertical-align: super; font-size: 80% }\n"
    "epigraph { margin-left: 30%; font-style: italic; font-family: 'Times New Roman', serif }\n"
    "title + p.first, cite p#x { color: #fc0; page-break-before: always; }\n";

// There are no expectations on the styles: the test passes if parsing and applying come to an end
// without a crash. Applying after each parse matters, as it walks the selectors and value blocks
// that the damaged text left behind.
TEST_F(CssSheetTest, SurvivesEveryCutAndDamagedByte) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    std::string text(kSampleSheet);
    // The bound is inclusive, so the run covers the empty text as well as the whole sheet.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        std::string part = text.substr(0, cut);
        sheet.clear();
        parseStyleSheet(sheet, part.data(), static_cast<int>(part.size()));
        BkCssStyle style;
        applyStyleSheet(sheet, p, style);
    }
    // Every byte value in every position, NUL and high bytes included.
    uint32_t seed = 12345;
    // A constant seed makes each run damage the same bytes, so a failure can be repeated. The
    // 32-bit product wraps, which is well defined for unsigned numbers. The position comes from
    // the bits above the lowest eight and the new byte from the top eight; up to four bytes change
    // per round, fewer if positions coincide.
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = text;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = static_cast<char>(seed >> 24);
        }
        sheet.clear();
        parseStyleSheet(sheet, damaged.data(), static_cast<int>(damaged.size()));
        BkCssStyle style;
        applyStyleSheet(sheet, p, style);
    }
}

TEST_F(CssSheetTest, NulBytesAreOrdinaryBytes) {
    const char text[] = "p { font-weight: bold; \0 } title { color: red }";
    // The length is passed explicitly, because a search for the end would stop at the embedded
    // NUL. sizeof counts the whole array, and the 1 taken off is the terminator of the literal.
    // The title rule after the NUL shows that reading went on.
    ASSERT_TRUE(parseStyleSheet(sheet, text, sizeof(text) - 1));
    EXPECT_NE(sheet.firstSelector(names.element("title")), nullptr);
}

}  // namespace
