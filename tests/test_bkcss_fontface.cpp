// @font-face rules as the font layer reads them from a parsed sheet.
#include <gtest/gtest.h>

#include <string>

#include "bkcss.h"
#include "css_test_tree.h"

namespace {

// Parses @font-face rules and checks the faces the sheet collects from them: their fields, which
// ones are dropped, and how parsing recovers around and inside damaged rules. Each test calls
// parse, which refills the one sheet and returns its face list by reference, so a result must be
// read before the next call. The names are declared ahead of the sheet because it is built with
// their address.
struct FontFaceTest : ::testing::Test {
    FontFaceTest() : sheet(&names) {}
    const std::vector<BkCssFontFace>& parse(const std::string& css) {
        sheet.clear();
        parseStyleSheet(sheet, css.c_str(), static_cast<int>(css.size()));
        return sheet.getFontFaces();
    }
    csstest::TestNames names;
    BkStyleSheet sheet;
};

TEST_F(FontFaceTest, ReadsFamilyWeightStyleAndSources) {
    const auto& faces = parse(
        "@font-face { font-family: \"Linux Libertine\"; font-weight: bold; font-style: italic;\n"
        "  src: url('../fonts/LinLibertine_RBI.otf') format(\"OpenType\"), local(Libertine),\n"
        "       url(fonts/lib.woff) }\n"
        "@font-face { font-family: Charis  SIL; font-weight: 300; src: url(\"charis.ttf\") }\n");
    // An assertion rather than an expectation, since the lines below index into the list.
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].family, lString8("Linux Libertine"));
    EXPECT_EQ(faces[0].weight, 700);
    EXPECT_TRUE(faces[0].isBold());
    EXPECT_TRUE(faces[0].italic);
    ASSERT_EQ(faces[0].sources.size(), 3u);
    // The address stays as written; the ../ is not resolved here.
    EXPECT_EQ(faces[0].sources[0].url, lString8("../fonts/LinLibertine_RBI.otf"));
    // Format names are stored in lower case.
    EXPECT_EQ(faces[0].sources[0].format, lString8("opentype"));
    EXPECT_EQ(faces[0].sources[1].localName, lString8("Libertine"));
    // A local() source fills localName and leaves url empty, which tells the two kinds apart. The
    // sources keep their written order.
    EXPECT_TRUE(faces[0].sources[1].url.empty());
    EXPECT_EQ(faces[0].sources[2].url, lString8("fonts/lib.woff"));
    EXPECT_TRUE(faces[0].sources[2].format.empty());

    EXPECT_EQ(faces[1].family, lString8("Charis SIL"));  // bare words, blanks folded
    EXPECT_EQ(faces[1].weight, 300);
    EXPECT_FALSE(faces[1].isBold());
    EXPECT_FALSE(faces[1].italic);
}

TEST_F(FontFaceTest, FacesWithoutFamilyOrSourceAreNotKept) {
    // The first rule has no family, A has a format but nothing to load, and B has an empty
    // address. Only the last has both a family and a usable source.
    const auto& faces = parse(
        "@font-face { src: url(a.ttf) }\n"
        "@font-face { font-family: A; src: format(\"truetype\") }\n"
        "@font-face { font-family: B; src: url() }\n"
        "@font-face { font-family: Kept; font-weight: 5000; src: url(k.ttf) }\n");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].family, lString8("Kept"));
    EXPECT_EQ(faces[0].weight, 400);  // an out-of-range weight leaves normal
}

TEST_F(FontFaceTest, RulesAroundAFaceSurvive) {
    csstest::TestTree tree;
    csstest::TestNode* p = tree.add(tree.root, names.element("p"));
    // The semicolon and brace inside {;} must not end the face rule early, or its remains would
    // spoil the paragraph rule behind it.
    const auto& faces = parse(
        "p { font-style: italic }\n"
        "@font-face { font-family: X; src: url(\"x.ttf\") format(\"truetype\"); unknown: {;} }\n"
        "p { font-weight: bold }\n");
    EXPECT_EQ(faces.size(), 1u);
    BkCssStyle style;
    applyStyleSheet(sheet, p, style);
    EXPECT_EQ(style.fontStyle, css_fs_italic);
    EXPECT_EQ(style.fontWeight, css_fw_bold);
}

TEST_F(FontFaceTest, DamagedRulesEndWithoutHanging) {
    // Each text breaks off in a different state: after the at-word, in the block, in a string, in
    // url(, in format( and before the closing brace.
    const char* damaged[] = {
        "@font-face",
        "@font-face {",
        "@font-face { font-family: \"open",
        "@font-face { font-family: A; src: url(",
        "@font-face { font-family: A; src: url('x.ttf' format(",
        "@font-face { font-family: A; src: url(x.ttf) format(\"a\", \"b\")",
    };
    for (const char* css : damaged) {
        SCOPED_TRACE(css);
        const auto& faces = parse(css);
        // Whether a face cut short is kept is left open; what counts is that parsing returns and
        // makes no extra faces.
        EXPECT_LE(faces.size(), 1u);
    }
    // The last row lacks only its closing brace, so its face is kept, with the first of two format
    // names. Index 5 depends on the order of the array, and at() throws if a list is empty.
    EXPECT_EQ(parse(damaged[5]).at(0).sources.at(0).format, lString8("a"));
}

}  // namespace
