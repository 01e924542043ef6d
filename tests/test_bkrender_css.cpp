// What style sheets ask of the layout: padding and borders (their space and
// the transcript of what is drawn), list markers, text transforms, last
// line alignment and hyphenation. The fixed font's characters are 10 x 20.
#include <gtest/gtest.h>

#include <string>

#include "bkrender.h"
#include "fixed_font.h"
#include "render_fixture.h"

namespace {

struct BoxBook {
    BkFontRef font{new FixedFont(10, 20, 16)};
    RenderedBook book;
    BkRecordingDrawBuf buf{300, 200};

    // Lays the body out 200 pixels wide and draws it at the buffer's corner.
    void render(const std::string& body, const std::string& css) {
        ASSERT_TRUE(book.load(fb2Book(body), css));
        book.render(font, 200, 1000);
        drawDocument(&buf, book.document->getRootNode(), 0, 0, 200, 200, 0, 0, nullptr);
    }
    const char* drawnText() { return static_cast<FixedFont*>(font.get())->drawn.c_str(); }
    size_t drawnLength() { return static_cast<FixedFont*>(font.get())->drawn.size(); }
    bool drew(const std::string& line) {
        return buf.transcript().find(line + "\n") != std::string::npos;
    }
};

TEST(BoxLayout, PaddingAndBorderSurroundTheContent) {
    BoxBook box;
    box.render("<section><p>one</p></section><p>two</p>",
               "section { padding: 5px 10px; border: 2px solid #ff0000; margin-left: 7px;"
               " background-color: #eeeeee } p { margin: 0 }");
    const bkdomElementFormatRec* section = box.book.find("section")->getFormatRecord();
    EXPECT_EQ(section->x, 7 + 2 + 10);
    EXPECT_EQ(section->y, 2 + 5);
    EXPECT_EQ(section->width, 200 - 7 - 2 * 12);
    EXPECT_EQ(section->height, 20);
    // The next block starts below the bottom padding and border.
    EXPECT_EQ(box.book.find("p", 1)->getFormatRecord()->y, 2 + 5 + 20 + 5 + 2);
    EXPECT_STREQ(box.drawnText(), "19,7:one\n0,34:two\n");
    // The background fills the padding box; the sides frame it.
    EXPECT_TRUE(box.drew("fill 9 2 198 32 #eeeeee"));
    EXPECT_TRUE(box.drew("fill 7 0 200 2 #ff0000"));     // top
    EXPECT_TRUE(box.drew("fill 7 32 200 34 #ff0000"));   // bottom
    EXPECT_TRUE(box.drew("fill 7 2 9 32 #ff0000"));      // left
    EXPECT_TRUE(box.drew("fill 198 2 200 32 #ff0000"));  // right
}

TEST(BoxLayout, BorderStylesAndColours) {
    BoxBook box;
    box.render("<section><p>x</p></section><cite><p>y</p></cite><epigraph><p>z</p></epigraph>",
               "section { border-top: 6px double blue } cite { color: #00ff00;"
               " border-bottom: 2px dashed } epigraph { border: 1px none red;"
               " border-left: 0 solid } p { margin: 0 }");
    // double: two bands of a third of the width
    EXPECT_TRUE(box.drew("fill 0 0 200 2 #0000ff"));
    EXPECT_TRUE(box.drew("fill 0 4 200 6 #0000ff"));
    // dashed in the element's colour: 6 on, 4 off
    EXPECT_TRUE(box.drew("fill 0 46 6 48 #00ff00"));
    EXPECT_TRUE(box.drew("fill 10 46 16 48 #00ff00"));
    // none and zero-width sides take no space and draw nothing
    EXPECT_EQ(box.book.find("epigraph")->getFormatRecord()->x, 0);
    EXPECT_EQ(box.buf.transcript().find("#ff0000"), std::string::npos);
}

TEST(BoxLayout, HostileWidthsStayBounded) {
    BoxBook box;
    box.render("<section><p>x</p></section>",
               "section { border: 100000px solid; padding: -5px } p { margin: 0 }");
    const bkdomElementFormatRec* section = box.book.find("section")->getFormatRecord();
    // A negative padding is dropped; a border is held to the named limit.
    EXPECT_EQ(section->y, 64);
}

}  // namespace

namespace {

TEST(ListMarkers, ItemsAreNumberedFromStartAndValue) {
    BoxBook box;
    box.render(
        "<section start=\"3\"><p>a</p><p>b</p><p value=\"9\">c</p><subtitle>s</subtitle>"
        "<p>d</p></section>"
        "<cite><p>x</p><p>y</p></cite><poem><stanza><v>z</v></stanza></poem>",
        "p { display: list-item; list-style-type: upper-roman; margin: 0; text-indent: 0 }"
        " cite p { list-style-type: square } poem { display: list-item;"
        " list-style-type: lower-alpha } v { margin: 0; text-indent: 0 }"
        " subtitle { margin: 0 }");
    // The subtitle is no item: the count passes over it. The poem's first
    // line shows the poem's marker. (The fixed font records the low byte of
    // each character: U+25AA shows as \xAA.)
    EXPECT_STREQ(box.drawnText(),
                 "0,0:III. \n50,0:a\n0,20:IV. \n40,20:b\n0,40:IX. \n40,40:c\n0,60:s\n"
                 "0,80:X. \n30,80:d\n0,100:\xAA \n20,100:x\n0,120:\xAA \n20,120:y\n"
                 "0,140:a. \n30,140:z\n");
}

}  // namespace

namespace {

TEST(TextTransform, CaseChangesWhatIsDrawnNotTheBook) {
    BoxBook box;
    box.render("<p>war and (peace)</p><p>Мир и ВОЙНА</p><p>MiXed</p>",
               "p { margin: 0; text-indent: 0 } p { text-transform: capitalize }"
               " p + p { text-transform: uppercase } p + p + p { text-transform: lowercase }");
    EXPECT_STREQ(box.drawnText(),
                 "0,0:War \n40,0:And \n80,0:(Peace)\n"
                 "0,20:\x1C\x18\x20 \n40,20:\x18 \n60,20:\x12\x1E\x19\x1D\x10\n0,40:mixed\n");
    // The document keeps its text.
    EXPECT_EQ(box.book.find("p")->getText(0), lString16(L"war and (peace)"));
}

TEST(TextTransform, FullWidthSetsAsciiAsIdeographWideForms) {
    BoxBook box;
    box.render("<p>Ab1 !~\u00E9</p><p>x y</p><p>\u3041\u30C3\uFF67a</p>",
               "p { margin: 0; text-indent: 0; text-transform: -epub-fullwidth }"
               " p + p { text-transform: full-width }"
               " p + p + p { text-transform: full-size-kana }");
    // A..~ become U+FF21.., whose low byte the fixed font records ('A' + 0xFEE0
    // is U+FF21, recorded as '!'), the space the ideographic space U+3000
    // (recorded as 0); the accented letter stays. Small kana become full-size
    // (U+3042, U+30C4, U+FF71), other letters stay. Each word ends where a
    // line may break: between full-width forms, after the ideographic space.
    const char drawn[] =
        "0,0:!\n10,0:B\n20,0:\x11\x00\x01\n50,0:^\n60,0:\xE9\n"
        "0,20:X\x00\n20,20:Y\n"
        "0,40:B\n10,40:\xC4\n20,40:q\n30,40:a\n";
    EXPECT_EQ(std::string(box.drawnText(), box.drawnLength()),
              std::string(drawn, sizeof drawn - 1));
    // The document keeps its text, for search and selection.
    EXPECT_EQ(box.book.find("p")->getText(0), lString16(L"Ab1 !~\u00E9"));
    EXPECT_EQ(box.book.find("p", 2)->getText(0), lString16(L"\u3041\u30C3\uFF67a"));
}

}  // namespace

namespace {

// Left-aligned lines are broken one at a time, justified paragraphs by the
// paragraph planner: both keep to hyphens: manual and none.
TEST(Hyphenation, HyphensNoneAndManualKeepWordsWhole) {
    HyphenateEverywhere everywhere;
    for (const char* align : {"left", "justify"}) {
        BoxBook box;
        static_cast<FixedFont*>(box.font.get())->hyphenator = &everywhere;
        box.render("<p>aaaa bbbbbbbbbb</p><p>cccc dddd\u00ADdddddd</p><p>eeee ffff\u00ADffffff</p>",
                   std::string("p { margin: 0 100px 0 0; text-indent: 0; text-align: ") + align +
                       " } p + p { hyphens: manual } p + p + p { hyphens: none }");
        // auto: at the hyphenator's point; manual: at the soft hyphen only
        // (the fixed font records it as \xAD); none: whole words, soft
        // hyphens or not.
        EXPECT_STREQ(box.drawnText(),
                     "0,0:aaaa \n50,0:bbbbb-\n0,20:bbbbb\n"
                     "0,40:cccc \n50,40:dddd\xAD\n0,60:dddddd\n"
                     "0,80:eeee \n0,100:ffff\xAD"
                     "ffffff\n")
            << align;
    }
}

TEST(LastLine, TextAlignLastPlacesTheParagraphsLastLine) {
    BoxBook box;
    box.render("<p>aa bb cc dd ee ff gg hh</p>",
               "p { margin: 0; text-indent: 0; text-align: justify; text-align-last: right }");
    // 200 px hold the first seven words; the last line "hh" ends at the
    // right edge.
    std::string drawn = box.drawnText();
    EXPECT_NE(drawn.find("180,20:hh"), std::string::npos) << drawn;
}

}  // namespace

namespace {

TEST(WhiteSpace, PreLineKeepsBreaksAndFoldsBlanksPreWrapKeepsBoth) {
    BoxBook box;
    // Code keeps the book's blanks and line breaks in the tree.
    box.render("<p><code>a   b\n  c</code></p><p><code>d  e\nf</code></p>",
               "p { margin: 0; text-indent: 0 } code { white-space: pre-line }"
               " p + p code { white-space: pre-wrap }");
    EXPECT_STREQ(box.drawnText(), "0,0:a \n20,0:b\n0,20:c\n0,40:d \n20,40: \n30,40:e\n0,60:f\n");
}

TEST(Floats, AFloatedPictureStandsBesideTheTextALetterIsABlock) {
    BoxBook box;
    box.render(
        "<section><image l:href=\"#none\"/><p>text</p></section>"
        "<p><strong>W</strong>ar and peace</p>",
        "p { margin: 0; text-indent: 0 } image, strong { float: right }");
    // The picture stands at the right beside the text; the letter heads its
    // word.
    EXPECT_EQ(box.book.find("image")->getRenderingMethod(), ldomElement::RENDER_FINAL);
    EXPECT_EQ(box.book.find("p")->getFormatRecord()->y, 0);
    EXPECT_EQ(box.book.find("image")->getFormatRecord()->x, 200 - 51);
    std::string drawn = box.drawnText();
    EXPECT_NE(drawn.find(":W\n"), std::string::npos);
    EXPECT_NE(drawn.find(":ar \n"), std::string::npos);
}

}  // namespace

namespace {

struct PictureCase {
    const char* css;
    int width, height;  // as shown in a 500 px column on an 800 px page
};

TEST(Pictures, SizesFromTheSheetKeepTheProportions) {
    const PictureCase cases[] = {
        {"", 400, 300},                      // 1200 x 900 at a third, as before
        {"image { width: 50% }", 250, 187},  // of the column
        {"image { width: 120px }", 120, 90},
        {"image { height: 25% }", 266, 200},  // of the page
        {"image { width: 100px; height: 20px }", 100, 20},
        {"image { max-width: 40% }", 200, 150},
        {"image { max-height: 10% }", 106, 80},
        {"image { width: 100%; max-height: 25% }", 266, 200},
        {"image { width: 5000px }", 454, 340},  // the column bounds it: an eleventh
    };
    for (const PictureCase& c : cases) {
        RenderedBook book;
        ASSERT_TRUE(
            book.load(fb2BookWithPicture("<section><image l:href=\"#pic\"/></section>", 1200, 900),
                      std::string("image { text-align: center } ") + c.css));
        book.render(BkFontRef(new FixedFont(10, 20, 16)), 500, 800);
        FormattedText text;
        ldomElement* image = book.find("image");
        formatFinalBlock(image, text, image->getFormatRecord()->width);
        ASSERT_EQ(1u, text.lineCount()) << c.css;
        EXPECT_EQ(text.line(0).width, c.width) << c.css;
        EXPECT_EQ(image->getFormatRecord()->height, c.height) << c.css;
    }
}

}  // namespace

namespace {

TEST(VerticalAlign, LengthsRaiseAndLowerRuns) {
    BoxBook box;
    box.render("<p>a <strong>b</strong> <emphasis>c</emphasis></p>",
               "p { margin: 0; text-indent: 0 } strong { vertical-align: 6px }"
               " emphasis { vertical-align: -0.5em }");
    // The line grows to hold both: b stands 6 px above a, c 10 px below it.
    EXPECT_STREQ(box.drawnText(), "0,6:a \n20,0:b\n30,6: \n40,16:c\n");
}

}  // namespace

namespace {

TEST(PageBreaks, ABlocksForcedBreakFallsBeforeItsFirstLineOnly) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<p>before</p><section><p>one</p><p>two</p><p>three</p>"
                                  "</section><p>after</p>"),
                          "p { margin: 0 } section { page-break-before: always;"
                          " page-break-after: always }"));
    book.render(BkFontRef(new FixedFont(10, 20, 16)), 200, 1000);
    // "before" | one two three | "after": the section breaks once on each side.
    ASSERT_EQ(book.pages.size(), 3u);
    EXPECT_EQ(book.pages[1].height, 60);
}

}  // namespace
