// Selectors beyond element names, the CSS cascade (specificity, source
// order, !important, inline style), @media, @import and hostile sheets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bkcss.h"
#include "css_test_tree.h"

namespace {

using csstest::TestNames;
using csstest::TestNode;
using csstest::TestTree;

// Styles single elements of small hand-built trees with short sheets and checks which declaration
// won. Sheet text goes through parseStyleSheet into the fixture's sheet, and applyStyleSheet then
// fills a fresh BkCssStyle for one node; styleOf wraps these steps, and hides reads a selector
// match off the display value. The fixture owns names, sheet and tree, so they are new for each
// test but gather rules and nodes within one. A test that parses without styleOf has to clear
// earlier rules itself.
class CascadeTest : public ::testing::Test {
protected:
    CascadeTest() : sheet(&names) {}

    // Clears first, so rules from an earlier call cannot leak into this result. The parsed rules
    // stay in the sheet after the return, which the media test uses to style again after a page
    // turn. A null inlineStyle means the element has no style of its own.
    BkCssStyle styleOf(const std::string& css, const TestNode* node,
                       const BkCssDeclaration* inlineStyle = nullptr) {
        sheet.clear();
        parseStyleSheet(sheet, css.c_str(), static_cast<int>(css.size()));
        BkCssStyle style;
        applyStyleSheet(sheet, node, style, inlineStyle);
        return style;
    }
    // Turns a match into display: none. A selector that fails to parse gives false as well, so a
    // false result does not tell a refusal from a plain mismatch.
    bool hides(const std::string& selector, const TestNode* node) {
        return styleOf(selector + " { display: none }", node).display == css_d_none;
    }
    uint16_t attr(const char* name) { return names.attr(name); }

    // Declared before sheet because the constructor hands its address to sheet: members are built
    // in this order and destroyed in reverse.
    TestNames names;
    BkStyleSheet sheet;
    TestTree tree;
};

struct SelectorCase {
    const char* selector;
    bool matches;
};

TEST_F(CascadeTest, MatchesStructuralAndAttributeSelectors) {
    // div.a#top > (text) h1, p.note.first, (text) p[lang=en-US], div.b > p(target), p
    TestNode* div = tree.add(tree.root, names.element("div"),
                             {{attr("class"), lString16("a")}, {attr("id"), lString16("top")}});
    // The name 0 adds a text node. It takes index 0 in children, yet h1 must still count as the
    // first child.
    tree.add(div, 0);
    TestNode* h1 = tree.add(div, names.element("h1"));
    // Two blanks between the words: the class list has to be split at runs of white space, not at
    // single blanks.
    tree.add(div, names.element("p"), {{attr("class"), lString16("note  first")}});
    tree.add(div, 0);
    tree.add(div, names.element("p"), {{attr("lang"), lString16("en-US")}});
    // The fourth of five element children (h1, p, p, div, p), so it is also the second from the
    // end. The nth cases below rest on these positions.
    TestNode* inner = tree.add(div, names.element("div"), {{attr("class"), lString16("b")}});
    // The only child of inner, hence first and last child at once and odd in any count.
    TestNode* target =
        tree.add(inner, names.element("p"), {{attr("href"), lString16("x.html#n1")}});
    tree.add(div, names.element("p"));

    // For the position of inner, 4: -n+3 yields 3, 2, 1 and misses it, -n+4 reaches it at n=0 and
    // 3n+1 at n=1. The target has just two div ancestors, so three div parts in a row must fail.
    const SelectorCase cases[] = {
        {".b > p", true},
        {"div.a p", true},  // the nearer div is not .a: the search goes on up
        {"div.a > p", false},
        {"#top div p", true},
        {"div.b:first-child p", false},
        {"div.a > div.b > p:first-child", true},
        {"p:last-child", true},
        {"p:nth-child(1)", true},
        {"p:nth-child(2n+1)", true},
        {"p:nth-child(even)", false},
        {"div:nth-child(4) > p", true},  // text nodes are not children that count
        {"div:nth-last-child(2) > p", true},
        {"div:nth-child(-n+3) > p", false},
        {"div:nth-child(-n+4) > p", true},
        {"div:nth-child(3n+1) > p", true},
        {"p:not(.note)", true},
        {"p:not([href])", false},
        {"div:not(div) p", false},
        {"*:not(h1) > p", true},
        {"h1 ~ div > p", true},
        {"p + div > p", true},  // the text node between does not count
        {"h1 + div > p", false},
        {"p.note ~ div p", true},
        {"p.note + div p", false},
        {"p[lang|=en] + div p", true},
        {"p[href^=\"x.\"]", true},
        {"p[href$='#n1']", true},
        {"p[href*=html]", true},
        {"p[href^=\"\"]", false},
        {"p:link", true},
        {"p:hover", false},
        {"p:visited, p:active", false},
        {"div > .b p", true},
        {"div div div p", false},
    };
    for (const SelectorCase& c : cases)
        EXPECT_EQ(hides(c.selector, target), c.matches) << c.selector;
    // The index counts text nodes too: 0 is text, 1 is h1, 2 is the paragraph with both classes.
    EXPECT_TRUE(hides(".note.first", div->children[2]));
    EXPECT_TRUE(hides(".first", div->children[2]));  // one word of the class list
    EXPECT_FALSE(hides("p:first-child", h1));
    EXPECT_TRUE(hides("h1:first-child", h1));
}

TEST_F(CascadeTest, IdSelectorsNameADocumentsOwnIdsInAPublication) {
    // The documents of a publication share one tree with their ids made
    // unique as "dN.id": a sheet's #id still names the document's own id.
    struct Case {
        const char* id;
        const char* selector;
        bool matches;
    } cases[] = {
        {"portrait", "#portrait", true},
        {"d3.portrait", "#portrait", true},
        {"d12.portrait", "img#portrait", false},  // a p, not an img
        {"d12.portrait", "p#portrait", true},
        {"d3.portraits", "#portrait", false},
        {"d3.xportrait", "#portrait", false},
        {"dx.portrait", "#portrait", false},
        {"d.portrait", "#portrait", false},
        {"d3portrait", "#portrait", false},
        {"d3.", "#portrait", false},
        {"e3.portrait", "#portrait", false},
    };
    // The rows pin the prefix down to a d, at least one digit and a dot. What follows must equal
    // the selector's id in full, so d3.portraits and d3.xportrait fail on the comparison, while
    // d.portrait and dx.portrait fail on the digits.
    for (const Case& c : cases) {
        // A tree for each row, so the paragraphs of earlier rows are not siblings of this one.
        TestTree local;
        TestNode* p = local.add(local.root, names.element("p"), {{attr("id"), lString16(c.id)}});
        EXPECT_EQ(hides(c.selector, p), c.matches) << c.id << " " << c.selector;
    }
}

TEST_F(CascadeTest, SpecificityThenSourceOrderDecide) {
    // Carries a class and an id so that element, class, attribute and id selectors can all compete
    // for it.
    TestNode* p = tree.add(tree.root, names.element("p"),
                           {{attr("class"), lString16("x")}, {attr("id"), lString16("i")}});
    struct Case {
        const char* css;
        int weight;
    };
    // Specificity compares ids, then classes and attributes, then elements: #i is (1,0,0) and
    // beats p.x.x.x at (0,3,1), while .x and [id] tie at (0,1,0). p:not(#i) does not match this
    // element at all, so its bold never competes. !important is weighed before specificity, which
    // decides again between two important rules.
    const Case cases[] = {
        {".x { font-weight: bold } p { font-weight: 300 }", css_fw_bold},
        {"p { font-weight: 300 } * { font-weight: bold }", css_fw_300},
        {"#i { font-weight: bold } p.x.x.x { font-weight: 300 }", css_fw_bold},
        {"p.x { font-weight: bold } .x { font-weight: 300 }", css_fw_bold},
        {".x { font-weight: bold } [id] { font-weight: 300 }", css_fw_300},  // equal: later wins
        {"p:not(#i) { font-weight: bold } p:not(.y) { font-weight: 300 }", css_fw_300},
        {"#i { font-weight: bold } p { font-weight: 300 !important }", css_fw_300},
        {"p { font-weight: 300 !important } #i { font-weight: bold !important }", css_fw_bold},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleOf(c.css, p).fontWeight, c.weight) << c.css;
}

TEST_F(CascadeTest, InlineStyleComesBetweenNormalAndImportantRules) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    // Both declarations compete with a sheet rule for the same property: color as a normal one,
    // font-style as an important one.
    std::string inlineText = "{ color: red; font-style: italic !important }";
    const char* cursor = inlineText.c_str();
    // The SharedRef has to live until styleOf returns, since only the bare pointer is passed on.
    SharedRef<BkCssDeclaration> inlineStyle = parseDeclaration(cursor, cursor + inlineText.size());
    // The order from weakest to strongest is sheet normal, inline normal, sheet important, inline
    // important. So inline red beats blue, inline italic beats the sheet's important normal, and
    // text-align keeps the sheet's value because the inline style does not set it.
    BkCssStyle style =
        styleOf("p { color: blue; font-style: normal !important; text-align: right !important }", p,
                inlineStyle.get());
    EXPECT_EQ(style.color, BkCssLength(css_val_color, 0xFF0000));
    EXPECT_EQ(style.fontStyle, css_fs_italic);
    EXPECT_EQ(style.textAlign, css_ta_right);
}

TEST_F(CascadeTest, MediaBlocksApplyWhenTheirQueryMatchesThePage) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    struct Case {
        const char* media;
        bool applies;  // on a 600 x 800 page
    };
    // The limits sit close to the page: 601px just misses a width of 600, and 40em is 640px at
    // 16px an em, so it holds. A height of 800 over a width of 600 makes the page portrait.
    const Case cases[] = {
        {"screen", true},
        {"all", true},
        {"print", false},
        {"amzn-kf8", false},
        {"print, screen", true},
        {"only screen and (min-width: 500px)", true},
        {"screen and (min-width: 601px)", false},
        {"(max-width: 40em)", true},
        {"(orientation: portrait)", true},
        {"(orientation: landscape)", false},
        {"not print", true},
        {"not screen", false},
        {"screen and (color)", false},  // an unknown feature never holds
        {"screen and", false},
    };
    for (const Case& c : cases) {
        // The three rules have equal specificity, so bold wins by coming later, and only if the
        // block applies. The last rule shows that reading goes on correctly after the block,
        // whether it was used or not.
        std::string css = std::string("p { font-weight: 300 } @media ") + c.media +
                          " { p { font-weight: bold } } p { text-align: right }";
        BkCssStyle style = styleOf(css, p);
        EXPECT_EQ(style.fontWeight, c.applies ? css_fw_bold : css_fw_300) << c.media;
        EXPECT_EQ(style.textAlign, css_ta_right) << c.media;  // the rule after the block
    }
    // The same sheet follows the page when it turns.
    styleOf("@media (orientation: landscape) { p { font-weight: bold } }", p);
    // Nothing is parsed again after this call. The landscape block must therefore be kept by the
    // parser although it did not match the page at that time.
    sheet.setViewport(BkCssViewport{900, 500, 16});
    BkCssStyle turned;
    applyStyleSheet(sheet, p, turned);
    EXPECT_EQ(turned.fontWeight, css_fw_bold);
}

// Sheets by name; a.css imports b.css, which imports a.css again.
class MapLoader : public BkCssImportLoader {
public:
    std::map<std::string, std::string> files;
    // Counts failed requests too, since it goes up before the lookup.
    int loads = 0;
    // Looks href up exactly as the parser passes it, so quotes and url() must be gone by then. On
    // a miss it returns false and leaves text and resolvedName alone. The href doubles as the
    // resolved name, so a sheet met again has the same name as before.
    bool loadSheet(const lString8& href, const lString8&, lString8& text,
                   lString8& resolvedName) override {
        ++loads;
        auto found = files.find(href.c_str());
        if (found == files.end()) return false;
        text = lString8(found->second.c_str(), static_cast<int>(found->second.size()));
        resolvedName = href;
        return true;
    }
};

TEST_F(CascadeTest, ImportsReadSheetsOfTheBookAndStopLoops) {
    TestNode* p = tree.add(tree.root, names.element("p"));
    MapLoader loader;
    loader.files["a.css"] = "@import url(b.css); p { font-style: italic }";
    // One import closes the loop and one cannot be loaded; the rule after them must apply all the
    // same.
    loader.files["b.css"] = "@import 'a.css'; @import \"missing.css\"; p { text-align: right }";
    loader.files["print.css"] = "p { font-weight: bold }";
    std::string css = "@import \"a.css\"; @import url('print.css') print; p { color: red }";
    // No clear is needed here because the fixture's sheet is still empty.
    parseStyleSheet(sheet, css.c_str(), static_cast<int>(css.size()), &loader);
    BkCssStyle style;
    applyStyleSheet(sheet, p, style);
    EXPECT_EQ(style.fontStyle, css_fs_italic);
    EXPECT_EQ(style.textAlign, css_ta_right);
    EXPECT_EQ(style.color, BkCssLength(css_val_color, 0xFF0000));
    EXPECT_EQ(style.fontWeight, css_fw_inherit);  // print only
    // The requests written in these sheets are a.css, b.css, a.css again, missing.css and
    // print.css, five in all. An upper bound leaves open whether the repeat and the print sheet
    // are asked for, but a loop would soon pass it.
    EXPECT_LE(loader.loads, 6);

    // A sheet that imports itself under new names ends at the depth limit.
    MapLoader endless;
    // Hands out the same text under the names 0, 1, 2 and so on, so a loop cannot be recognised by
    // name and only the depth limit can end it.
    struct Renaming : MapLoader {
        int next = 0;
        bool loadSheet(const lString8&, const lString8&, lString8& text,
                       lString8& resolvedName) override {
            ++loads;
            text = lString8("@import \"next.css\"; p { font-weight: bold }");
            resolvedName = lString8(std::to_string(next++).c_str());
            return true;
        }
    } renaming;
    sheet.clear();
    parseStyleSheet(sheet, lString8("@import \"next.css\";"), &renaming);
    // Each loaded sheet holds a single import, so there is one load for each level of depth.
    EXPECT_EQ(renaming.loads, kCssMaxImportDepth);
}

TEST_F(CascadeTest, HostileSheetsFailRuleByRule) {
    TestNode* p = tree.add(tree.root, names.element("p"), {{attr("class"), lString16("x")}});
    // Ten thousand :not( levels that are never closed. Recursion without a limit would go equally
    // deep on the stack.
    std::string nested = "p";
    for (int i = 0; i < 10000; ++i)
        nested += ":not(";
    // At least 1 MiB of selectors ending in a comma, so the p appended below is the last selector
    // of that same list and shows bold only if the list is read to its end.
    std::string many;
    while (many.size() < (1u << 20))
        many += "div > p.x + h1 ~ [a=b] :nth-child(2n+1), ";
    std::string longChain;
    for (int i = 0; i < 200; ++i)
        longChain += "p ";
    // Bold is set only by the last rule in each sheet, so it proves that parsing recovered after
    // the damage. In the unclosed @media sheet that rule lies inside the block, which the end of
    // the text has to close.
    const std::string sheets[] = {
        nested + " { color: red } p { font-weight: bold }",
        many + "p { font-weight: bold }",
        longChain + "{ color: red } p { font-weight: bold }",  // too many parts
        "p { color: red; width: calc(100% - 2em) } p { font-weight: bold }",
        "p:nth-child(n+) { color: red } p { font-weight: bold }",
        "p { content: \"open\n font-weight: 300 } p { font-weight: bold }",
        "@media screen { p { color: red } p { font-weight: bold }",
        "@unknown { p { color: red } } @page :first { margin: 0 } p { font-weight: bold }",
    };
    // The cut keeps the megabyte sheet out of a failure message.
    for (const std::string& css : sheets)
        EXPECT_EQ(styleOf(css, p).fontWeight, css_fw_bold) << css.substr(0, 60);
    // Deeply nested elements against many descendant parts stay quick.
    TestNode* deep = tree.root;
    for (int i = 0; i < 400; ++i)
        deep = tree.add(deep, names.element("p"));
    // One part short of the limit, so that adding p gives a selector of exactly
    // kCssMaxSelectorParts parts; the 400 nested paragraphs supply an ancestor for each.
    std::string parts;
    for (int i = 0; i < kCssMaxSelectorParts - 1; ++i)
        parts += "p ";
    EXPECT_FALSE(hides(parts + "h1 p", deep));
    EXPECT_TRUE(hides(parts + "p", deep));
}

}  // namespace

namespace {

TEST_F(CascadeTest, GeneralSiblingRulesLookAtEachSiblingOnce) {
    // A long section of paragraphs, one marked .x two thirds down (with a
    // nested child, so that styling leaves the section's parent level and
    // comes back), against many "E.class ~ p" rules.
    const int kParagraphs = 3000;
    const int kMarked = 2000;
    TestNode* section = tree.add(tree.root, names.element("section"));
    std::vector<TestNode*> paragraphs;
    for (int i = 0; i < kParagraphs; ++i) {
        TestNode* p = i == kMarked
                          ? tree.add(section, names.element("p"), {{attr("class"), lString16("x")}})
                          : tree.add(section, names.element("p"));
        tree.add(p, names.element("strong"));
        paragraphs.push_back(p);
    }
    const int kRules = 40;
    std::string css;
    // No paragraph here has a k class, so none of these rules may match. Finding that out is the
    // costly case, since no early hit ends the search.
    for (int r = 0; r < kRules; ++r)
        css += "p.k" + std::to_string(r) + " ~ p { color: red } ";
    css += "section > p.x ~ p { font-weight: bold }";
    sheet.clear();
    parseStyleSheet(sheet, css.c_str(), static_cast<int>(css.size()));
    // The counter runs on across calls, so only the difference belongs to this test.
    uint64_t before = siblingTestCount();
    for (int i = 0; i < kParagraphs; ++i) {
        BkCssStyle style;
        applyStyleSheet(sheet, paragraphs[size_t(i)], style);
        // The sibling combinator looks backwards only: the marked paragraph itself is not matched,
        // and neither are those before it.
        EXPECT_EQ(style.fontWeight == css_fw_bold, i > kMarked) << i;
        EXPECT_NE(style.color.type, css_val_color) << i;
        BkCssStyle child;
        // The strong element is child 0 because no text nodes were added to the paragraphs.
        applyStyleSheet(sheet, paragraphs[size_t(i)]->children[0], child);
    }
    // A walk back through every earlier sibling would look at
    // kRules * kParagraphs^2 / 2 (180 million) siblings.
    uint64_t looked = siblingTestCount() - before;
    // One look for each rule and paragraph: 41 * 3000 = 123000.
    EXPECT_LE(looked, uint64_t(kRules + 1) * kParagraphs);
    // A tree that changes under the rules is looked at afresh.
    TestNode* late = tree.add(section, names.element("p"), {{attr("class"), lString16("k3")}});
    TestNode* last = tree.add(section, names.element("p"));
    BkCssStyle style;
    // Styling late first lets any remembered search reach the end before last is asked. Both write
    // to one style, but late cannot set the colour, because its own class does not count as an
    // earlier sibling.
    applyStyleSheet(sheet, late, style);
    applyStyleSheet(sheet, last, style);
    EXPECT_EQ(style.color.type, css_val_color);
}

}  // namespace
