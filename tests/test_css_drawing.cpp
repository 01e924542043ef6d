// What style sheets ask of the drawing of text: small capitals, letter and
// word spacing. Checked on the transcripts of the fixed fonts: the base font
// is 10 x 20 (baseline 16); the manager's fonts are half as wide as high.
#include <gtest/gtest.h>

#include <string>

#include "bkdocview.h"
#include "bkengine.h"
#include "bkrender.h"
#include "fixed_font.h"
#include "render_fixture.h"

namespace {

struct DrawnBook {
    FixedFontManager* manager = new FixedFontManager();
    BkEngine engine{std::unique_ptr<BkFontManager>(manager)};
    BkFontRef font{new FixedFont(10, 20, 16)};
    RenderedBook book;
    BkRecordingDrawBuf buf{300, 400};

    DrawnBook() { book.engine = &engine; }
    // Lays the body out `width` pixels wide and draws it at the buffer's corner.
    void render(const std::string& body, const std::string& css, int width = 200) {
        ASSERT_TRUE(book.load(fb2Book(body), "p { margin: 0; text-indent: 0 } " + css));
        book.render(font, width, 1000);
        drawDocument(&buf, book.document->getRootNode(), 0, 0, width, 400, 0, 0, nullptr);
    }
    std::string drawnText() const { return static_cast<FixedFont*>(font.get())->drawn; }
};

TEST(SmallCaps, LowerCaseLettersAreSetAsSmallerCapitals) {
    DrawnBook drawn;
    drawn.render("<p>Small caps, 2x</p>", "p { font-variant: small-caps }");
    // The capitals at 75 % of 20 px: 7 px wide, their baseline (11) on the
    // line's (16).
    EXPECT_EQ(drawn.drawnText(), "0,0:S\n76,0:,\n96,0:2\n");
    EXPECT_EQ(drawn.manager->drawnBy(15), "10,5:MALL\n48,5:CAPS\n106,5:X\n");
    // The book keeps its letters for search and selection.
    EXPECT_EQ(drawn.book.find("p")->getText(0), lString16(L"Small caps, 2x"));
}

TEST(SmallCaps, MeasuredAsDrawnWhenLinesBreak) {
    DrawnBook drawn;
    // "aaaa " in small capitals is 4 * 7 + 10 = 38 px: five of them fill
    // 190 px, the sixth goes to the next line.
    drawn.render("<p>aaaa aaaa aaaa aaaa aaaa aaaa</p>", "p { font-variant: small-caps }");
    EXPECT_EQ(drawn.manager->drawnBy(15),
              "0,5:AAAA\n38,5:AAAA\n76,5:AAAA\n114,5:AAAA\n152,5:AAAA\n0,25:AAAA\n");
}

struct SpacingCase {
    const char* name;
    const char* css;
    const char* drawn;
};

TEST(Spacing, LetterAndWordSpacingMoveWhatIsDrawn) {
    const SpacingCase cases[] = {
        {"normal", "", "0,0:ab \n30,0:cd\n"},
        {"letters spaced", "p { letter-spacing: 2px }", "0,0:a\n12,0:b\n36,0:c\n48,0:d\n"},
        {"words spaced", "p { word-spacing: 5px }", "0,0:ab \n35,0:cd\n"},
        {"both, in em", "p { letter-spacing: 0.1em; word-spacing: 0.25em }",
         "0,0:a\n12,0:b\n41,0:c\n53,0:d\n"},
        // Letters keep at least half their advance, spaces never go back.
        {"tight letters bounded", "p { letter-spacing: -8px }", "0,0:a\n5,0:b\n12,0:c\n17,0:d\n"},
        {"tight words bounded", "p { word-spacing: -30px }", "0,0:ab \n20,0:cd\n"},
        {"inherited by inline runs", "strong { letter-spacing: 4px }", "0,0:ab \n30,0:c\n44,0:d\n"},
    };
    for (const SpacingCase& c : cases) {
        DrawnBook drawn;
        drawn.render("<p>ab <strong>cd</strong></p>", c.css);
        EXPECT_EQ(drawn.drawnText(), c.drawn) << c.name;
    }
}

TEST(Spacing, PointsAndClicksFindTheLettersWhereTheyAreDrawn) {
    DrawnBook drawn;
    drawn.render("<p>ab cd</p>", "p { letter-spacing: 2px; font-variant: small-caps }");
    // a and b are small capitals 7 + 2 px apart, the space 10 + 2: c at 30.
    EXPECT_EQ(drawn.manager->drawnBy(15), "0,5:A\n9,5:B\n30,5:C\n39,5:D\n");
    ldomNode* text = drawn.book.find("p")->childAt(0);
    EXPECT_EQ(toPoint(DocPointer(text, 4)).x, 39);  // d
    // d spans 39..46: a click past its middle is after it.
    DocPointer clicked = pointerAtPoint(drawn.book.document.get(), 44, 10);
    EXPECT_EQ(clicked.node, text);
    EXPECT_EQ(clicked.offset, 5);
}

TEST(Spacing, JustifiedLinesStretchOnTopOfWordSpacing) {
    DrawnBook drawn;
    // Words of 20 px and spaces of 10 + 10: five words take 180 px of 200;
    // the 20 px left spread over the four spaces.
    drawn.render("<p>aa bb cc dd ee ff</p>", "p { text-align: justify; word-spacing: 10px }");
    EXPECT_EQ(drawn.drawnText(), "0,0:aa \n45,0:bb \n90,0:cc \n135,0:dd \n180,0:ee \n0,20:ff\n");
}

TEST(Spacing, LineBreaksCountTheSpacing) {
    DrawnBook drawn;
    // "abcd " spaced by 5 px is 75 px: two fit in 200, the third does not.
    drawn.render("<p>abcd abcd abcd</p>", "p { letter-spacing: 5px }");
    std::string text = drawn.drawnText();
    EXPECT_NE(text.find("75,0:a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0,20:a\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("150,0:"), std::string::npos) << text;
}

}  // namespace

namespace {

// A section that opens with a picture without a source: a 50 x 50 dummy.
const char* const kFloatBody =
    "<section><image l:href=\"#none\"/><p>one two three four five six seven</p>"
    "<p>after</p></section>";

TEST(Floats, TextFlowsBesideAFloatedPictureThenTakesTheFullWidth) {
    DrawnBook drawn;
    drawn.render(kFloatBody, "image { float: left }");
    // Three lines stand beside the 50 px picture (in a box a pixel wider);
    // "after" starts below it at the left edge.
    EXPECT_EQ(drawn.drawnText(),
              "51,0:one \n91,0:two \n131,0:three \n51,20:four \n101,20:five \n151,20:six \n"
              "51,40:seven\n0,60:after\n");
    EXPECT_TRUE(drawn.buf.transcript().find("image 0 0 50 50") != std::string::npos)
        << drawn.buf.transcript();
}

TEST(Floats, RightFloatsAndClear) {
    DrawnBook right;
    right.render(kFloatBody, "image { float: right }");
    EXPECT_EQ(right.drawnText(),
              "0,0:one \n40,0:two \n80,0:three \n0,20:four \n50,20:five \n100,20:six \n"
              "0,40:seven\n0,60:after\n");
    EXPECT_EQ(right.book.find("image")->getFormatRecord()->x, 149);

    DrawnBook cleared;
    cleared.render(kFloatBody, "image { float: left } p { clear: both }");
    // The paragraph starts below the picture and keeps the whole width.
    EXPECT_EQ(cleared.book.find("p")->getFormatRecord()->y, 50);
    EXPECT_EQ(cleared.drawnText().substr(0, 9), "0,50:one ");
}

TEST(Floats, AFloatWrappedInABlockOfItsOwnFloatsInTheFlowAround) {
    // An importer wraps a floated picture between blocks in a block of its
    // own; a book's sheet names the picture img, as HTML does.
    DrawnBook drawn;
    drawn.render(
        "<section><epigraph> <image l:href=\"#none\"/> </epigraph>"
        "<p>one two three four five six seven</p><p>after</p></section>",
        "img { float: left }");
    EXPECT_EQ(drawn.drawnText(),
              "51,0:one \n91,0:two \n131,0:three \n51,20:four \n101,20:five \n151,20:six \n"
              "51,40:seven\n0,60:after\n");
    EXPECT_TRUE(drawn.buf.transcript().find("image 0 0 50 50") != std::string::npos);
}

TEST(Floats, AFloatTooWideForTextBesideItIsABlock) {
    DrawnBook drawn;
    drawn.render(kFloatBody, "image { float: left; width: 150px }");
    EXPECT_EQ(drawn.book.find("p")->getFormatRecord()->y, 150);
}

TEST(Floats, NoPageEndsBesideAFloat) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book(std::string("<p>before</p>") + kFloatBody),
                          "p { margin: 0; text-indent: 0 } image { float: left }"));
    book.render(BkFontRef(new FixedFont(10, 20, 16)), 200, 60);
    // The picture and its three lines (rows 20..80) go on together.
    ASSERT_GE(book.pages.size(), 2u);
    EXPECT_EQ(book.pages[0].height, 20);
    EXPECT_EQ(book.pages[1].start, 20);
}

}  // namespace

namespace {

TEST(FirstLetter, TheLetterAndItsPunctuationTakeTheRulesStyle) {
    DrawnBook drawn;
    drawn.render("<p>\u00ABWar\u00BB and peace</p><p>Other</p>",
                 "p:first-child::first-letter { font-size: 40px; color: #ff0000 }");
    // The opening guillemet and the W at 40 px (20 px wide, baseline 30) on
    // the first line's baseline; the rest of the paragraph and the next
    // paragraph as they were.
    EXPECT_EQ(drawn.manager->drawnBy(40), "0,0:\xABW#FF0000\n");
    EXPECT_EQ(drawn.drawnText(), "40,14:ar\xBB \n80,14:and \n120,14:peace\n0,40:Other\n");
    EXPECT_EQ(drawn.book.find("p")->getText(0), lString16(L"\u00ABWar\u00BB and peace"));

    // A section's first letter is that of the paragraph it opens with.
    DrawnBook section;
    section.render("<section><p>Word</p><p>Next</p></section>",
                   "section::first-letter { font-size: 40px }");
    EXPECT_EQ(section.manager->drawnBy(40), "0,0:W\n");
}

TEST(FirstLine, TheFirstFormattedLineTakesTheRulesStyle) {
    DrawnBook drawn;
    drawn.render("<p>aaaa bbbb cccc dddd eeee ffff</p>",
                 "p::first-line { font-variant: small-caps }");
    // Five words in small capitals fill the first line; the sixth, on the
    // next line, is set as the paragraph is.
    EXPECT_EQ(drawn.manager->drawnBy(15),
              "0,5:AAAA\n38,5:BBBB\n76,5:CCCC\n114,5:DDDD\n152,5:EEEE\n");
    EXPECT_EQ(drawn.drawnText(), "0,20:ffff\n");
}

struct PartSelectorCase {
    const char* css;
    bool styled;  // whether the first letter is drawn at 40 px
};

TEST(FirstLetter, SelectorsOfTheParts) {
    const PartSelectorCase cases[] = {
        {"p::first-letter { font-size: 40px }", true},
        {"p:first-letter { font-size: 40px }", true},  // the old one-colon form
        {"p::first-letter, p::before { font-size: 40px }", true},
        {"p::first-letter strong { font-size: 40px }", false},  // a part has no children
        {"p::first-letter:hover { font-size: 40px }", false},
        {"p::first-line { font-size: 40px } p::first-letter { font-size: 20px }", false},
        {"p:not(::first-letter) { font-size: 40px }", false},
    };
    for (const PartSelectorCase& c : cases) {
        DrawnBook drawn;
        drawn.render("<p>Word</p>", c.css);
        EXPECT_EQ(drawn.manager->drawnBy(40) == "0,0:W\n", c.styled) << c.css;
    }
}

}  // namespace

namespace {

TEST(FirstLetter, ALetterFloatedLeftIsADropCapBesideTheFirstLines) {
    DrawnBook drawn;
    drawn.render("<p>Once upon a time there was a king who had three daughters</p>",
                 "p { text-indent: 2em } p::first-letter { float: left; font-size: 40px }");
    // The O at 40 px (20 wide) stands at the top left; the two lines beside
    // it start past it and its gap of 4 px, without the indent; the third
    // line takes the whole width.
    EXPECT_EQ(drawn.manager->drawnBy(40), "0,0:O\n");
    std::string text = drawn.drawnText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "24,0:nce ");
    EXPECT_NE(text.find("\n24,20:"), std::string::npos) << text;
    EXPECT_NE(text.find("\n0,40:"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n24,40:"), std::string::npos) << text;
}

}  // namespace
