// Computed styles: sources in order, inheritance, font sizes and weights, the
// font request, over the stand-in tree of the style sheet tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bkengine.h"
#include "bkstream.h"
#include "bkstyle.h"
#include "bkxmlparser.h"
#include "css_test_tree.h"
#include "ldomdocument.h"
#include "ldomwriter.h"

namespace {

using csstest::TestNames;
using csstest::TestNode;
using csstest::TestTree;

// A font that only knows what it was opened with.
class FakeFont : public BkFont {
public:
    // Each parameter has the same name as its member. In the initializer list the name outside the
    // parentheses is the member and the one inside is the parameter.
    FakeFont(int size, int family, const char* face) : size(size), family(family), face(face) {}
    bool getGlyphInfo(lChar16, glyphInfo*) override { return false; }
    int measureText(const lChar16*, int, uint16_t*, uint8_t*, int, lChar16) override { return 0; }
    int getTextWidth(const lChar16*, int) override { return 0; }
    bool getGlyphImage(lChar16, uint8_t*) override { return false; }
    // Integer arithmetic: a size of 20 gives a baseline of 16, a size of 26 gives 20.
    int getBaseline() override { return size * 4 / 5; }
    int getHeight() override { return size; }
    int getCharWidth(lChar16) override { return 0; }
    lString8 getTypeFace() const override { return face; }
    int getFontFamily() const override { return family; }
    void DrawTextString(BkDrawBuf*, int, int, const lChar16*, int, lChar16, const uint32_t*, bool,
                        uint32_t, int32_t) override {}
    bool isNull() const override { return false; }
    void clear() override {}

private:
    int size;
    int family;
    lString8 face;
};

// Records every request and answers with a new fake font (or none).
class FakeFontManager : public BkFontManager {
public:
    void gc() override {}
    // The request is stored before `answers` is looked at, so a refused request is recorded as
    // well. The returned font echoes size, family and face, which lets a test build a default
    // style from it; weight and italic survive only in the record.
    BkFontRef GetFont(int size, int weight, bool italic, int family,
                      const lString8& typeface) override {
        BkFontRequest request;
        request.size = size;
        request.weight = weight;
        request.italic = italic;
        request.family = family;
        request.typeface = typeface;
        requests.push_back(request);
        if (!answers) return BkFontRef();
        return BkFontRef(new FakeFont(size, family, typeface.c_str()));
    }
    bool RegisterFont(const lString8&) override { return false; }
    bool Init(const lString8&) override { return true; }
    int GetFontCount() override { return answers ? 1 : 0; }
    void clearGlyphCache() override {}

    // In the order of the calls, including those a test makes itself to get a base font. Tests
    // that check indexes or counts clear it after that call.
    std::vector<BkFontRequest> requests;
    // May be switched during a test: false makes later calls return a null reference, while fonts
    // already handed out stay valid.
    bool answers = true;
};

// An engine context over a fake manager.
class FakeFontEngine {
public:
    // The manager is allocated into the reference first, then its address goes to the engine,
    // which takes ownership. This relies on `manager` being declared before `engine`, because
    // members are initialized in declaration order.
    FakeFontEngine()
        : manager(*new FakeFontManager), engine(std::unique_ptr<BkFontManager>(&manager)) {}
    FakeFontManager& manager;  // owned by the engine
    BkEngine engine;
};

// A parent with a known pixel size, a sans-serif family and a quoted face. Its weight and style
// remain at inherit, so a test that needs a set weight assigns it afterwards.
BkCssStyle parentWithSize(int px) {
    return documentDefaultStyle(css_ff_sans_serif, lString8("\"Arial\""), px, 140);
}

class StyleTest : public ::testing::Test {
protected:
    // The sheet works with the address of `names`, so `names` is declared before it and outlives
    // it.
    StyleTest() : sheet(&names) {}

    // The computed style of a `p` under `parent`, styled by `css` and an
    // optional inline style.
    BkCssStyle styleOfP(const char* css, const BkCssStyle& parent, const char* inlineStyle = "") {
        // Table tests call this once per case on the same fixture; without clearing, the rules of
        // earlier cases would still apply to later ones.
        sheet.clear();
        parseStyleSheet(sheet, css);
        // Each call adds another `p` under the same root. The tree only grows during a test, which
        // does not matter to selectors that name nothing but the element.
        TestNode* p = tree.add(tree.root, names.element("p"));
        // The `true` says that the element has a type record, whose display and white-space are
        // the next two arguments. They come before the sheet, and the inline style comes after it.
        return computeStyle(p, sheet, true, css_d_block, css_ws_normal, lString16(inlineStyle),
                            parent);
    }

    TestNames names;
    BkStyleSheet sheet;
    TestTree tree;
};

struct SizeCase {
    const char* css;
    // The parent's font size, the base for percentages, em and ex; px, pt, rem and vw do not
    // depend on it.
    int parentPx;
    BkCssLength expected;
};

TEST_F(StyleTest, ResolvesFontSizesAgainstTheParent) {
    const SizeCase cases[] = {
        {"p { font-size: 130% }", 28, {css_val_px, 36}},  // 28 * 130 / 100, rounded down
        {"p { font-size: 12px }", 20, {css_val_px, 12}},
        {"p { font-size: 1.5em }", 20, {css_val_px, 30}},
        {"p { font-size: 0.7em }", 20, {css_val_px, 13}},  // 179/256 em
        {"p { font-size: 10pt }", 20, {css_val_px, 13}},   // 96 px to the inch
        {"p { font-size: 2ex }", 20, {css_val_px, 20}},    // an ex is half an em
        {"p { font-size: 1rem }", 20, {css_val_px, 16}},   // the viewport's base font
        {"p { font-size: 5vw }", 20, {css_val_px, 30}},    // of a 600 px page
        {"p { font-size: inherit }", 20, {css_val_px, 20}},
        {"p { color: red }", 20, {css_val_px, 20}},
        {"p { font-size: 5000px }", 20, {css_val_px, kStyleMaxFontSize}},
        {"p { font-size: 100000em }", 1000, {css_val_px, kStyleMaxFontSize}},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(styleOfP(c.css, parentWithSize(c.parentPx)).fontSize, c.expected) << c.css;
}

// Each level's result is the next level's parent: 20, 60, 180 and so on. Unlimited tripling would
// pass the range of a 32-bit int at the 17th level, so the limit has to hold at every step and not
// just for the final value.
TEST_F(StyleTest, NestedRelativeSizesStopAtTheLimit) {
    BkCssStyle style = parentWithSize(20);
    for (int level = 0; level < 64; ++level)
        style = styleOfP("p { font-size: 300% }", style);
    EXPECT_EQ(style.fontSize, BkCssLength(css_val_px, kStyleMaxFontSize));
}

struct WeightCase {
    const char* name;
    // A `css_fw_` enumerator, not a weight in hundreds; css_fw_inherit stands for a weight that
    // was never set.
    int parentIndex;
    const char* css;
    int expectedIndex;
    // The number the font request carries. It says more than the enumerator only for
    // css_fw_inherit, which stays in the style but is asked for as 400.
    int requestedWeight;
};

// The relative keywords do not move by a fixed 100: bolder takes 400 to 600 and 700 to 900,
// lighter takes 400 to 200. At 800 and 200 they leave the weight alone.
TEST_F(StyleTest, ResolvesFontWeights) {
    const WeightCase cases[] = {
        {"bold asks for 600", css_fw_inherit, "p { font-weight: bold }", css_fw_600, 600},
        {"numeric weight", css_fw_inherit, "p { font-weight: 700 }", css_fw_700, 700},
        {"normal", css_fw_900, "p { font-weight: normal }", css_fw_400, 400},
        {"inherited", css_fw_300, "p { color: red }", css_fw_300, 300},
        {"never set", css_fw_inherit, "p { color: red }", css_fw_inherit, 400},
        {"bolder than 400", css_fw_400, "p { font-weight: bolder }", css_fw_600, 600},
        {"bolder than 700", css_fw_700, "p { font-weight: bolder }", css_fw_900, 900},
        {"bolder than 800 stays", css_fw_800, "p { font-weight: bolder }", css_fw_800, 800},
        {"lighter than 400", css_fw_400, "p { font-weight: lighter }", css_fw_200, 200},
        {"lighter than 200 stays", css_fw_200, "p { font-weight: lighter }", css_fw_200, 200},
        // an unresolved weight at the top of the tree counts as normal
        {"bolder than never set", css_fw_inherit, "p { font-weight: bolder }", css_fw_600, 600},
        {"lighter than never set", css_fw_inherit, "p { font-weight: lighter }", css_fw_200, 200},
    };
    for (const WeightCase& c : cases) {
        BkCssStyle parent = parentWithSize(20);
        // Set by hand because the default style leaves the weight at inherit, which is itself one
        // of the cases.
        parent.fontWeight = c.parentIndex;
        BkCssStyle style = styleOfP(c.css, parent);
        EXPECT_EQ(style.fontWeight, c.expectedIndex) << c.name;
        EXPECT_EQ(fontRequestOf(style).weight, c.requestedWeight) << c.name;
    }
}

TEST_F(StyleTest, RequestsTheStylesFont) {
    BkCssStyle parent = parentWithSize(20);
    // The family list is split in two: the named face goes to `typeface` with its quotes kept, and
    // the generic `serif` goes to `family`. The size is 20 * 150 / 100 = 30.
    BkFontRequest italic = fontRequestOf(styleOfP(
        "p { font-style: italic; font-size: 150%; font-family: \"Liberation Serif\", serif }",
        parent));
    EXPECT_EQ(italic.size, 30);
    EXPECT_TRUE(italic.italic);
    EXPECT_EQ(italic.family, css_ff_serif);
    EXPECT_STREQ(italic.typeface.c_str(), "\"Liberation Serif\"");
    // Neither the sheet nor the parent sets a weight, so the request resolves the unset value to
    // 400.
    EXPECT_EQ(italic.weight, 400);

    // Only italic asks for an italic face; oblique is requested as upright.
    EXPECT_FALSE(fontRequestOf(styleOfP("p { font-style: oblique }", parent)).italic);
    BkFontRequest inherited = fontRequestOf(styleOfP("p { color: red }", parent));
    EXPECT_EQ(inherited.family, css_ff_sans_serif);
    EXPECT_STREQ(inherited.typeface.c_str(), "\"Arial\"");
}

struct SameFontCase {
    const char* css;
    bool same;
};

// The comparison is on computed values, not on whether a rule mentions the font: 100% of 20 px is
// 20 px again and still counts as the same. An explicit normal weight differs from an unset one,
// although both would be requested as 400.
TEST_F(StyleTest, SharesTheParentsFontOnlyWhenNothingFontRelatedChanges) {
    const SameFontCase cases[] = {
        {"p { margin-top: 1em; text-align: center; color: red; font-size: 100% }", true},
        {"p { font-weight: normal }", false},  // inherit (0) becomes 400
        {"p { font-size: 21px }", false},
        {"p { font-style: italic }", false},
        {"p { font-family: monospace }", false},
        {"p { font-family: Other }", false},
    };
    BkCssStyle parent = parentWithSize(20);
    for (const SameFontCase& c : cases)
        EXPECT_EQ(sameFont(styleOfP(c.css, parent), parent), c.same) << c.css;
}

TEST_F(StyleTest, InheritsOnlyTheInheritedFields) {
    // The parent gets values that differ from the defaults in fields of both kinds, so a field
    // copied by mistake, or one not copied, shows up below.
    BkCssStyle parent = parentWithSize(20);
    parent.marginLeft = BkCssLength(css_val_px, 7);
    parent.width = BkCssLength(css_val_px, 100);
    // 512 is 2 em in 256ths. The child gets the em value itself, not pixels worked out from the
    // parent's font.
    parent.textIndent = BkCssLength(css_val_em, 512);
    parent.color = BkCssLength(css_val_color, 0x123456);
    parent.textDecoration = css_td_underline;
    // Line height is asked for with an explicit `inherit`; text indent, colour and decoration are
    // not mentioned in the rule and must arrive by themselves.
    BkCssStyle style = styleOfP("p { line-height: inherit; background-color: navy }", parent);
    EXPECT_EQ(style.textIndent, parent.textIndent);  // em stays em
    EXPECT_EQ(style.lineHeight, parent.lineHeight);
    EXPECT_EQ(style.color, parent.color);
    EXPECT_EQ(style.backgroundColor, BkCssLength(css_val_color, 0x000080));
    EXPECT_EQ(style.textDecoration, css_td_underline);
    EXPECT_EQ(style.pageBreakBefore, css_pb_auto);
    // The parent's 7 px margin and 100 px width stay behind; the child starts from a zero margin
    // and an unspecified width.
    EXPECT_EQ(style.marginLeft, BkCssLength(css_val_px, 0));
    EXPECT_EQ(style.width, BkCssLength(css_val_unspecified, 0));
}

TEST_F(StyleTest, DisplayComesFromTypeRecordSheetOrParent) {
    BkCssStyle parent = parentWithSize(20);
    // Inline and pre differ from the block and normal passed as type values, so each result shows
    // which source it came from.
    parent.display = css_d_inline;
    parent.whiteSpace = css_ws_pre;
    TestNode* unknown = tree.add(tree.root, names.element("x-unknown"));
    // With `false` for the type record, the block and normal arguments are ignored and the
    // parent's values show through. The sheet is still empty here, as no rule has been parsed yet.
    BkCssStyle untyped =
        computeStyle(unknown, sheet, false, css_d_block, css_ws_normal, lString16(), parent);
    EXPECT_EQ(untyped.display, css_d_inline);
    EXPECT_EQ(untyped.whiteSpace, css_ws_pre);

    // The same parent and an empty sheet, but now with a type record: its values win over the
    // parent's, and on the last line the sheet wins over the record.
    BkCssStyle typed = styleOfP("", parent);
    EXPECT_EQ(typed.display, css_d_block);
    EXPECT_EQ(typed.whiteSpace, css_ws_normal);
    EXPECT_EQ(styleOfP("p { display: none }", parent).display, css_d_none);
}

struct InlineCase {
    const char* name;
    const char* css;
    const char* inlineStyle;
    int expectedAlign;
};

// The attribute is parsed as a list of declarations. A value that is not understood leaves the
// earlier result standing, and a closing brace ends the list, so text after it cannot open a new
// rule.
TEST_F(StyleTest, InlineStyleWinsOverTheSheet) {
    const InlineCase cases[] = {
        {"inline wins", "p { text-align: right }", "text-align: center", css_ta_center},
        {"last inline wins", "", "text-align: center; text-align: justify", css_ta_justify},
        {"bad inline value keeps the sheet's", "p { text-align: right }", "text-align: middle",
         css_ta_right},
        {"brace in the attribute ends it", "", "text-align: center } p { text-align: left",
         css_ta_center},
        {"damaged attribute", "p { text-align: right }", "\"{;:}}", css_ta_right},
        {"empty attribute", "p { text-align: right }", "", css_ta_right},
    };
    BkCssStyle parent = parentWithSize(20);
    for (const InlineCase& c : cases)
        EXPECT_EQ(styleOfP(c.css, parent, c.inlineStyle).textAlign, c.expectedAlign) << c.name;
}

TEST(FontRequest, GoesToTheContextsFontManager) {
    BkCssStyle style = documentDefaultStyle(css_ff_monospace, lString8("\"Mono\""), 17, 100);
    style.fontWeight = css_fw_700;
    style.fontStyle = css_fs_italic;
    // An engine built without a font manager answers a request with a null font.
    BkEngine withoutFonts;
    EXPECT_TRUE(withoutFonts.requestFont(fontRequestOf(style)).isNull());
    FakeFontEngine fonts;
    BkFontRef font = fonts.engine.requestFont(fontRequestOf(style));
    ASSERT_FALSE(font.isNull());
    // The count also guards the index on the next line. No further request is made afterwards, so
    // the reference into the vector stays valid.
    ASSERT_EQ(fonts.manager.requests.size(), 1u);
    const BkFontRequest& asked = fonts.manager.requests[0];
    EXPECT_EQ(asked.size, 17);
    EXPECT_EQ(asked.weight, 700);
    EXPECT_TRUE(asked.italic);
    EXPECT_EQ(asked.family, css_ff_monospace);
    EXPECT_STREQ(asked.typeface.c_str(), "\"Mono\"");
}

TEST(DocumentDefaultStyle, TakesTheBaseFontsFamilyFaceAndHeight) {
    // The face has no quotes here and must come out the same way: the default style takes the
    // font's own name as it is.
    FakeFont base(26, css_ff_serif, "DejaVu Serif");
    BkCssStyle style = documentDefaultStyle(base, 150);
    EXPECT_EQ(style.fontFamily, css_ff_serif);
    EXPECT_STREQ(style.fontName.c_str(), "DejaVu Serif");
    // The fake returns 26 from getHeight and 20 from getBaseline, so the default size is the full
    // height.
    EXPECT_EQ(style.fontSize, BkCssLength(css_val_px, 26));
    EXPECT_EQ(style.lineHeight, BkCssLength(css_val_percent, 150));
}

TEST(DocumentDefaultStyle, StandsInForTheRootsParent) {
    BkCssStyle style = documentDefaultStyle(css_ff_serif, lString8("\"DejaVu Serif\""), 24, 120);
    EXPECT_EQ(style.display, css_d_block);
    EXPECT_EQ(style.whiteSpace, css_ws_normal);
    EXPECT_EQ(style.textAlign, css_ta_start);
    EXPECT_EQ(style.direction, css_dir_auto);
    EXPECT_EQ(style.textDecoration, css_td_none);
    EXPECT_EQ(style.verticalAlign, css_va_baseline);
    EXPECT_EQ(style.fontFamily, css_ff_serif);
    EXPECT_STREQ(style.fontName.c_str(), "\"DejaVu Serif\"");
    EXPECT_EQ(style.fontSize, BkCssLength(css_val_px, 24));
    // Style and weight stay unresolved at the top of the tree. An element that sets a normal
    // weight therefore differs from the default font, and bolder or lighter must treat the unset
    // weight as 400.
    EXPECT_EQ(style.fontStyle, css_fs_inherit);
    EXPECT_EQ(style.fontWeight, css_fw_inherit);
    EXPECT_EQ(style.textIndent, BkCssLength(css_val_px, 0));
    EXPECT_EQ(style.lineHeight, BkCssLength(css_val_percent, 120));
    EXPECT_EQ(style.color, BkCssLength(css_val_unspecified, 0));
    EXPECT_EQ(style.backgroundColor, BkCssLength(css_val_unspecified, 0xFFFFFF));
    EXPECT_EQ(style.pageBreakInside, css_pb_auto);
    EXPECT_EQ(style.width, BkCssLength(css_val_unspecified, 0));
    EXPECT_EQ(style.marginBottom, BkCssLength(css_val_px, 0));
}

// ------------------------------------------------------ the document tree

// A small book: ?xml, then FictionBook > body > section > (title > p, p, p
// with a style attribute, x-unknown > p, p > strong + text).
class DocumentStyleTest : public ::testing::Test {
protected:
    // The sheet interns its selector names in this document, so rules and elements share the same
    // ids. `document` must be declared before `sheet`.
    DocumentStyleTest() : sheet(&document) {
        ldomElement* root = document.getRootNode();
        // Goes in before the book element, so the root's first child is one that styling has to
        // leave alone.
        root->insertElementAt(-1, 0, document.getElementId(L"?xml"));
        book = root->insertElementAt(-1, 0, document.getElementId(L"FictionBook"));
        body = add(book, "body");
        section = add(body, "section");
        title = add(section, "title");
        titleP = add(title, "p");
        plainP = add(section, "p");
        secondP = add(section, "p");
        styledP = add(section, "p");
        // This paragraph needs a font of its own in every test that styles the tree with a working
        // font manager, which is why it is counted among the requests even when the sheet says
        // nothing about italics.
        styledP->setAttribute(0, document.getAttrId(L"style"), lString16("font-style: italic"));
        unknown = add(section, "x-unknown");
        unknownP = add(unknown, "p");
        strongP = add(section, "p");
        strong = add(strongP, "strong");
        strongP->appendText(lString16("text"));
    }

    ldomElement* add(ldomElement* parent, const char* name) {
        return parent->insertElementAt(-1, 0, document.getElementId(lString16(name)));
    }

    // Default style and font as the renderer sets them, the sheet, then styling.
    void style(const char* css, int baseSize = 28) {
        // Unlike styleOfP, nothing clears the sheet first, so a test calls this once with all of
        // its rules.
        parseStyleSheet(sheet, css);
        // The base font comes from the same manager and is recorded like any other request.
        // Clearing the list right after makes requests[0] the first font asked for by styling.
        baseFont = fonts.manager.GetFont(baseSize, 400, false, css_ff_sans_serif, lString8("Base"));
        fonts.manager.requests.clear();
        document.setDefaultFont(baseFont);
        // Built from the base font itself, so default style and default font agree. An element
        // with no font change can then share the base font instead of asking for a new one.
        document.setDefaultStyle(
            SharedRef<BkCssStyle>(new BkCssStyle(documentDefaultStyle(*baseFont, 100))));
        fonts.engine.styleDocument(&document, sheet);
    }

    // Follows the style pointer without a check, so it may be used only after the document has
    // been styled and only on an element that gets a style.
    static const BkCssStyle& styleOf(const ldomElement* element) { return *element->getStyle(); }

    // Declared first and so destroyed last, after the document and `baseFont` have let go of their
    // fonts.
    FakeFontEngine fonts;
    ldomDocument document;
    BkDocumentStyleSheet sheet;
    BkFontRef baseFont;
    ldomElement *book, *body, *section, *title, *titleP, *plainP, *secondP, *styledP, *unknown,
        *unknownP, *strongP, *strong;
};

TEST_F(DocumentStyleTest, StylesEveryElementBelowTheBookElement) {
    style("title { font-size: 130%; font-weight: bold } strong { font-weight: 700 }");
    EXPECT_TRUE(document.getRootNode()->getStyle().isNull());
    EXPECT_TRUE(document.getRootNode()->childAt(0)->isElement());
    EXPECT_TRUE(static_cast<ldomElement*>(document.getRootNode()->childAt(0))->getStyle().isNull());
    for (ldomElement* e : {book, body, section, title, titleP, plainP, styledP, unknown, strong})
        ASSERT_FALSE(e->getStyle().isNull() || e->getFont().isNull());

    EXPECT_EQ(styleOf(title).fontSize, BkCssLength(css_val_px, 36));  // 28 * 130 / 100
    // The paragraph inherits the title's computed 36 px. Were the percentage passed down instead,
    // it would be applied again and give 46.
    EXPECT_EQ(styleOf(titleP).fontSize, BkCssLength(css_val_px, 36));
    EXPECT_EQ(styleOf(title).fontWeight, css_fw_600);
    EXPECT_EQ(styleOf(plainP).fontSize, BkCssLength(css_val_px, 28));

    // The font manager is asked once per new font, with the resolved values.
    ASSERT_EQ(fonts.manager.requests.size(), 3u);  // title, italic p, strong
    // Requests arrive in document order: title, the paragraph with the style attribute, then
    // strong. The `p` inside the title adds none because it shares the title's font.
    EXPECT_EQ(fonts.manager.requests[0].size, 36);
    EXPECT_EQ(fonts.manager.requests[0].weight, 600);
    EXPECT_TRUE(fonts.manager.requests[1].italic);
    EXPECT_EQ(fonts.manager.requests[2].weight, 700);
}

TEST_F(DocumentStyleTest, SharesFontsAndEqualRecords) {
    // A margin does not touch the font, so only the paragraph with the italic attribute needs one
    // of its own.
    style("p { margin-top: 1em }");
    EXPECT_EQ(plainP->getFont().get(), section->getFont().get());
    // The very same object as the default font, not an equal copy.
    EXPECT_EQ(titleP->getFont().get(), baseFont.get());
    EXPECT_EQ(title->getFont().get(), baseFont.get());
    EXPECT_NE(styledP->getFont().get(), section->getFont().get());
    // Paragraphs with equal styles hold one record; a differing one its own.
    EXPECT_EQ(plainP->getStyle().get(), secondP->getStyle().get());
    EXPECT_NE(plainP->getStyle().get(), styledP->getStyle().get());
    EXPECT_EQ(styleOf(styledP).fontStyle, css_fs_italic);
}

TEST_F(DocumentStyleTest, SiblingsOfKindsTakingTurnsShareRecords) {
    // Section after section of a title and paragraphs: at the paragraphs'
    // level a title and paragraphs take turns, and each kind keeps one record.
    std::vector<ldomElement*> titles, paragraphs;
    // Five chapters join the fixture's own section under body. The paragraphs inside the titles
    // are left out of `paragraphs`, since they inherit bold and so have a different style.
    for (int i = 0; i < 5; ++i) {
        ldomElement* chapter = add(body, "section");
        titles.push_back(add(chapter, "title"));
        add(titles.back(), "p")->appendText(lString16("Chapter"));
        for (int k = 0; k < 2; ++k) {
            paragraphs.push_back(add(chapter, "p"));
            paragraphs.back()->appendText(lString16("text"));
        }
    }
    style("title { font-weight: bold; margin-top: 2em } p { margin-top: 1em }");
    for (ldomElement* t : titles)
        EXPECT_EQ(titles[0]->getStyle().get(), t->getStyle().get());
    for (ldomElement* p : paragraphs)
        EXPECT_EQ(paragraphs[0]->getStyle().get(), p->getStyle().get());
    EXPECT_NE(titles[0]->getStyle().get(), paragraphs[0]->getStyle().get());
}

TEST_F(DocumentStyleTest, TypeRecordsSheetAndStyleAttributeInOrder) {
    style("section { display: inline; white-space: pre } p { font-style: normal }");
    // An element without a type record takes display from its parent.
    EXPECT_EQ(styleOf(unknown).display, css_d_inline);
    EXPECT_EQ(styleOf(unknown).whiteSpace, css_ws_pre);
    // A p has a type record: block and normal white-space before the sheet.
    EXPECT_EQ(styleOf(unknownP).display, css_d_block);
    EXPECT_EQ(styleOf(unknownP).whiteSpace, css_ws_normal);
    // The style attribute wins over the sheet.
    EXPECT_EQ(styleOf(styledP).fontStyle, css_fs_italic);
    // The sheet's rule matches both paragraphs, but only this one has no attribute to override it.
    EXPECT_EQ(styleOf(plainP).fontStyle, css_fs_normal);
    // Its parent is a block paragraph and the sheet has no rule for it, so inline must come from
    // its own type record.
    EXPECT_EQ(styleOf(strong).display, css_d_inline);
}

TEST_F(DocumentStyleTest, BolderUnderAnUnsetWeightIsBold) {
    style("strong { font-weight: bolder }");
    EXPECT_EQ(styleOf(strong).fontWeight, css_fw_600);
    // The italic paragraph comes earlier in the document and takes index 0; strong is index 1.
    ASSERT_EQ(fonts.manager.requests.size(), 2u);
    EXPECT_EQ(fonts.manager.requests[1].weight, 600);
}

TEST_F(DocumentStyleTest, FallsBackToTheParentsFontWhenTheManagerHasNone) {
    // The steps of style() are spelled out because the manager has to answer for the base font and
    // then refuse everything asked for while styling.
    fonts.manager.answers = true;
    parseStyleSheet(sheet, "strong { font-size: 40px }");
    baseFont = fonts.manager.GetFont(20, 400, false, css_ff_serif, lString8("Base"));
    fonts.manager.answers = false;
    document.setDefaultFont(baseFont);
    document.setDefaultStyle(
        SharedRef<BkCssStyle>(new BkCssStyle(documentDefaultStyle(*baseFont, 100))));
    fonts.engine.styleDocument(&document, sheet);
    // The computed size stays at 40 even though the element ends up with the 20 px base font: the
    // fallback replaces the font only, not the style.
    EXPECT_EQ(styleOf(strong).fontSize, BkCssLength(css_val_px, 40));
    EXPECT_EQ(strong->getFont().get(), baseFont.get());
}

TEST_F(DocumentStyleTest, StylesWithoutRenderDefaults) {
    // No default style or font: nothing is inherited, nothing crashes.
    parseStyleSheet(sheet, "p { font-size: 150% }");
    fonts.manager.answers = false;
    fonts.engine.styleDocument(&document, sheet);
    // With no default style the parent size is 0, and 150% of 0 is 0.
    EXPECT_EQ(styleOf(plainP).fontSize, BkCssLength(css_val_px, 0));
    EXPECT_TRUE(plainP->getFont().isNull());
}

TEST_F(DocumentStyleTest, SheetInternsNamesInTheDocument) {
    parseStyleSheet(sheet, "brand-new[data-x] { color: red }");
    // This lookup would hand out an id even if the sheet had never seen the name, so the real
    // proof is finding the selector under that id two lines on.
    uint16_t id = document.getElementId(L"brand-new");
    EXPECT_GE(id, 128);
    EXPECT_NE(sheet.firstSelector(id), nullptr);
    EXPECT_GE(document.getAttrId(L"data-x"), 512);
}

// Real books with the reader's default sheet: every element below the book
// element gets a style and a font, and paragraphs are blocks.
TEST(CorpusStyles, EveryElementOfRealBooksIsStyled) {
    std::string folder = std::string(OMBREL_CORPUS) + "/fb2/";
    const char* books[] = {"war-and-peace_en.pandoc.fb2", "anna-karenina_ru.xmllint.cp1251.fb2",
                           "pandoc_reader-poem.fb2", "pandoc_tables.fb2"};
    std::string css = csstest::readFile(std::string(OMBREL_TEST_DATA) + "/default_style.css");
    // The default sheet belongs to the test data, so its absence fails the test. A missing book is
    // merely passed over, and the test is skipped if none can be read.
    ASSERT_FALSE(css.empty());
    int styledBooks = 0;
    for (const char* name : books) {
        std::string bytes = csstest::readFile(folder + name);
        if (bytes.empty()) continue;
        ldomDocument document;
        ldomDocumentWriter writer(&document);
        BkXMLParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                           &writer);
        ASSERT_TRUE(parser.Parse()) << name;
        // A new sheet for each book, because the ids its selectors use belong to one document.
        BkDocumentStyleSheet sheet(&document);
        ASSERT_TRUE(parseStyleSheet(sheet, css.data(), static_cast<int>(css.size())));
        FakeFontEngine fonts;
        BkFontRef base = fonts.manager.GetFont(24, 400, false, css_ff_serif, lString8("Base"));
        document.setDefaultFont(base);
        document.setDefaultStyle(
            SharedRef<BkCssStyle>(new BkCssStyle(documentDefaultStyle(*base, 120))));
        fonts.engine.styleDocument(&document, sheet);

        ldomElement* root = document.getRootNode();
        // The book element is the last child of the root; whatever stands before it, such as ?xml,
        // gets no style.
        ldomNode* book = root->childAt(root->childCount() - 1);
        uint16_t p = document.getElementId(L"p");
        int paragraphs = 0;
        // An ASSERT inside the lambda returns from that one call only, so the walk goes on and
        // each element at fault is reported.
        book->forEachElement([&](ldomNode* node) {
            const ldomElement* element = static_cast<const ldomElement*>(node);
            ASSERT_FALSE(element->getStyle().isNull()) << name;
            ASSERT_FALSE(element->getFont().isNull()) << name;
            if (element->elementId() == p) {
                EXPECT_EQ(element->getStyle()->display, css_d_block) << name;
                ++paragraphs;
            }
        });
        // Without this, a book in which no paragraph was found would pass with the display check
        // never run.
        EXPECT_GT(paragraphs, 0) << name;
        ++styledBooks;
    }
    if (styledBooks == 0) GTEST_SKIP() << "no corpus at " << OMBREL_CORPUS;
}

}  // namespace
