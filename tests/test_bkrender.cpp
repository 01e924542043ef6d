// Block rendering and page splitting: rendering methods, block heights and
// margins, inline content, page breaks and their avoid rules, findPage,
// drawing, deep nesting and real books. Small books use a font whose
// characters are 10 x 20 pixels, so heights are worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bkimage.h"
#include "bkrender.h"
#include "bkstyle.h"
#include "fixed_font.h"
#include "render_fixture.h"

namespace {

const std::string kTestData = OMBREL_TEST_DATA;

// Each call makes a new font, so a test that reads its font's log of drawn text finds no text from
// other tests.
BkFontRef fixedFont() {
    return BkFontRef(new FixedFont(10, 20, 16));
}

std::string defaultSheet() {
    return readWholeFile(kTestData + "/default_style.css");
}

// Here skip is the number of matching elements to pass over, so 1 means the second one. x and y
// count from the parent's box: a paragraph in a section at x 10 has x 0.
struct RectCase {
    const char* element;
    int skip;
    bkdomElementFormatRec rect;  // x, width, y, height
};

void expectRects(RenderedBook& book, const std::vector<RectCase>& cases) {
    for (const RectCase& c : cases) {
        ldomElement* element = book.find(c.element, c.skip);
        // A failed ASSERT leaves this helper but not the test that called it; the remaining cases
        // are then not compared.
        ASSERT_NE(nullptr, element) << c.element;
        const bkdomElementFormatRec* r = element->getFormatRecord();
        EXPECT_EQ(c.rect.x, r->x) << c.element << " " << c.skip;
        EXPECT_EQ(c.rect.width, r->width) << c.element << " " << c.skip;
        EXPECT_EQ(c.rect.y, r->y) << c.element << " " << c.skip;
        EXPECT_EQ(c.rect.height, r->height) << c.element << " " << c.skip;
    }
}

}  // namespace

TEST(BlockLayout, MarginsAndHeightsStackBlocks) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>aaa bbb</p><empty-line/><p>ccc</p></section>"
                                  "<section><p>ddd</p></section>"),
                          "p { margin-top: 5px; margin-bottom: 3px }"
                          "empty-line { height: 1em }"
                          "section { margin-left: 10px; margin-right: 20px; margin-bottom: 10% }"));
    // The first section is 5 + 20 + 3 for its paragraph, 20 for the empty line and 5 + 20 + 3
    // again, 76 in all. With the margin of 20 the second starts at 96, takes 28 and adds its own
    // margin of 20, which makes 144. Both are 200 - 10 - 20 = 170 wide.
    EXPECT_EQ(144, book.render(fixedFont(), 200, 1000));
    expectRects(book, {
                          {"section", 0, {10, 170, 0, 76}},
                          {"p", 0, {0, 170, 5, 20}},
                          {"empty-line", 0, {0, 170, 28, 20}},  // one em of the base font
                          {"p", 1, {0, 170, 53, 20}},
                          // 76 and 10% of the 200-pixel width below the first section.
                          {"section", 1, {10, 170, 96, 28}},
                      });
    // Three lines went to the splitter: one page from the first to the last.
    ASSERT_EQ(1u, book.pages.size());
    // A page covers lines, not margins: it runs from the first line's top at 5 to the last line's
    // bottom at 121, so the outer margins of the column are on no page.
    EXPECT_EQ(5, book.pages[0].start);
    EXPECT_EQ(96 + 5 + 20 - 5, book.pages[0].height);

    // A negative left margin (style sheets cannot write one, inline styles of
    // other formats can) is ignored for x, yet widens the box.
    ldomElement* section = book.find("section");
    // The change is made in a copy, because other elements may share the style record.
    BkCssStyle style = *section->getStyle();
    style.marginLeft = BkCssLength(css_val_px, -10);
    section->setStyle(SharedRef<BkCssStyle>(new BkCssStyle(style)), style.display);
    BkPageList pages;
    BkPageSplitter splitter(&pages, 1000);
    // The result is the height of 76 plus the bottom margin of 20. The width is 200 + 10 - 20 =
    // 190, while x stays at 0.
    EXPECT_EQ(96, renderBlock(splitter, section, 0, 0, 200));
    EXPECT_EQ(0, section->getFormatRecord()->x);
    EXPECT_EQ(190, section->getFormatRecord()->width);
}

TEST(BlockLayout, RenderingMethodsFollowTheContent) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section>\n  <p>text <strong>bold</strong></p>\n  "
                                  "<empty-line/><image l:href=\"#none\"/>"
                                  "<p><strong>only inline</strong></p>"
                                  "<p class=\"hidden\">gone</p></section>"),
                          "p[class=hidden] { display: none }"));
    book.render(fixedFont(), 300, 1000);
    struct Case {
        const char* element;
        int skip;
        int method;
    } cases[] = {
        {"section", 0, ldomElement::RENDER_BLOCK},  // blank text between its blocks is no content
        {"p", 0, ldomElement::RENDER_FINAL},
        {"empty-line", 0, ldomElement::RENDER_BLOCK},
        {"image", 0, ldomElement::RENDER_FINAL},
        {"p", 1, ldomElement::RENDER_FINAL},
        {"p", 2, ldomElement::RENDER_INVISIBLE},
        {"description", 0, ldomElement::RENDER_INVISIBLE},
    };
    for (const Case& c : cases) {
        ldomElement* element = book.find(c.element, c.skip);
        if (!element) continue;  // this book has no description
        EXPECT_EQ(c.method, element->getRenderingMethod()) << c.element << " " << c.skip;
    }
    // A hidden paragraph still has a format record, and its height is 0, so it takes no room in
    // its section.
    EXPECT_EQ(0, book.find("p", 2)->getFormatRecord()->height);

    // The subtree of an element that is not shown is not visited.
    ldomElement* hidden = book.find("p", 2);
    ldomElement* inside = hidden->insertElementAt(-1, 0, book.document->getElementId(L"strong"));
    // Set by hand as a marker: the method survives the new assignment below because the walk stops
    // at the hidden parent.
    inside->setRenderingMethod(ldomElement::RENDER_BLOCK);
    assignRenderingMethods(book.document->getRootNode());
    EXPECT_EQ(ldomElement::RENDER_BLOCK, inside->getRenderingMethod());
}

TEST(InlineContent, ItemsCarryParagraphStyleAndRunFlags) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>  Hello <strong>bold</strong><sup>2</sup> "
                                  "<emphasis>end</emphasis></p></section>"),
                          "p { text-align: justify; text-indent: 2em; line-height: 1.5em;"
                          "    color: #102030 }"
                          "strong { text-decoration: underline; background-color: #FFFF00 }"
                          "sup { vertical-align: super }"
                          "emphasis { text-decoration: line-through }"));
    book.render(fixedFont(), 400, 1000);
    FormattedText text;
    // The paragraph is formatted again at the width it was rendered with, so that the test can
    // look at its items, which the rendered book does not hand out here.
    formatFinalBlock(book.find("p"), text, 400);
    // Only the first item carries the alignment; the runs after it have 0 there. A background of
    // -1 means that none is painted.
    struct Expected {
        const char* chars;
        uint32_t flags;
        int32_t color, background;
    } expected[] = {
        // Blanks that open the paragraph are dropped.
        {"Hello ", FMT_ALIGN_JUSTIFY, 0x102030, -1},
        {"bold", BK_TEXT_UNDERLINE, 0x102030, 0xFFFF00},
        {"2", FMT_SUPERSCRIPT, 0x102030, -1},
        {" ", 0, 0x102030, -1},
        {"end", BK_TEXT_LINE_THROUGH, 0x102030, -1},
    };
    ASSERT_EQ(5u, text.itemCount());
    for (uint32_t i = 0; i < text.itemCount(); ++i) {
        const SourceItem& item = text.item(i);
        std::string chars;
        // The narrowing to char loses nothing, as the sample text is plain ASCII.
        for (uint32_t c = 0; c < item.length; ++c)
            chars += char(item.text[c]);
        EXPECT_EQ(expected[i].chars, chars) << i;
        // A book that marks no direction: the paragraph's first strong
        // character decides it.
        EXPECT_EQ(expected[i].flags | FMT_OWNED_TEXT | FMT_DIR_AUTO, item.flags) << i;
        EXPECT_EQ(expected[i].color, item.color) << i;
        EXPECT_EQ(expected[i].background, item.background) << i;
        EXPECT_EQ(40, item.indent) << i;    // 2em of 20 pixels
        // The interval is counted in sixteenths of the normal line height: 16 x 1.5 = 24.
        EXPECT_EQ(24, item.interval) << i;  // line-height 1.5em: 150 %
    }
}

TEST(InlineContent, IndentAndIntervalUnits) {
    // In sixteenths, 140% is 22.4 and is cut to 22, 30 pixels over a 20-pixel font is 1.5 and
    // gives 24, and 2000% would be 320, which is held at 255. A percentage indent is taken from
    // the block's width.
    struct Case {
        const char* css;
        int indent;
        int interval;
    } cases[] = {
        {"p { text-indent: 15px; line-height: 140% }", 15, 22},
        {"p { text-indent: 10%; line-height: 30px }", 40, 24},    // 10% of 400; 30 of 20 pixels
        {"p { text-indent: 1em; line-height: 2000% }", 20, 255},  // held to one byte
    };
    for (const Case& c : cases) {
        RenderedBook book;
        ASSERT_TRUE(book.load(fb2Book("<section><p>x</p></section>"), c.css));
        book.render(fixedFont(), 400, 1000, 100);
        FormattedText text;
        formatFinalBlock(book.find("p"), text, 400);
        ASSERT_EQ(1u, text.itemCount()) << c.css;
        EXPECT_EQ(c.indent, text.item(0).indent) << c.css;
        EXPECT_EQ(c.interval, text.item(0).interval) << c.css;
    }
}

TEST(InlineContent, EmptyInlineElementsLeaveTheParagraphStart) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p><a id=\"x\"/>Text</p></section>"),
                          "p { text-align: right }"));
    book.render(fixedFont(), 400, 1000);
    FormattedText text;
    formatFinalBlock(book.find("p"), text, 400);
    // The empty anchor makes no item of its own. The flag that opens a paragraph must therefore
    // wait for the first real text, or the alignment would be lost.
    ASSERT_EQ(1u, text.itemCount());
    EXPECT_EQ(FMT_ALIGN_RIGHT, text.item(0).flags & FMT_ALIGN_MASK);
}

// ------------------------------------------------------------ page splitting

namespace {

// Each line is given as top, bottom and break flags. The expected pages are pairs of start and
// height, so a page from 40 to 80 is written {40, 40}.
struct SplitCase {
    const char* name;
    int pageHeight;
    std::vector<BkLineRecord> lines;
    std::vector<std::pair<int, int>> pages;  // start, height
};

uint32_t flagsOf(uint32_t before, uint32_t after) {
    return lineBreakFlags(before, after);
}

}  // namespace

TEST(PageSplitter, PagesEndBeforeOverflowingAndForcedLines) {
    const uint32_t A = BK_BREAK_AUTO, V = BK_BREAK_AVOID, F = BK_BREAK_ALWAYS;
    // In the first case the third line would end at 60 on a page of 50, so the page closes at 40.
    // In the third, the forced break before the very first line makes no empty page. In the
    // overlap case the line from 10 to 30 is dropped together with its forced break, which leaves
    // one page. In the last, 0 to 50 fits exactly and the next page starts at the line's top, 60,
    // not at 50.
    const SplitCase cases[] = {
        {"lines fill pages and are never split",
         50,
         {{0, 20, 0}, {20, 40, 0}, {40, 60, 0}, {60, 80, 0}, {80, 100, 0}},
         {{0, 40}, {40, 40}, {80, 20}}},
        {"a forced break starts a page",
         1000,
         {{0, 20, 0}, {20, 40, flagsOf(F, A)}},
         {{0, 20}, {20, 20}}},
        {"avoid after the previous line cancels a forced break",
         1000,
         {{0, 20, flagsOf(F, V)}, {20, 40, flagsOf(F, A)}},
         {{0, 40}}},
        {"avoid cancels no break the page height makes",
         30,
         {{0, 20, flagsOf(A, V)}, {20, 40, flagsOf(V, A)}},
         {{0, 20}, {20, 20}}},
        {"a line taller than the page gets a page of its own",
         50,
         {{0, 20, 0}, {20, 120, 0}, {120, 140, 0}},
         {{0, 20}, {20, 100}, {120, 20}}},
        {"a line starting above the previous line's end is ignored",
         1000,
         {{0, 20, 0}, {10, 30, flagsOf(F, A)}, {20, 40, 0}},
         {{0, 40}}},
        {"gaps between blocks stay outside the pages",
         50,
         {{0, 20, 0}, {30, 50, 0}, {60, 80, 0}},
         {{0, 50}, {60, 20}}},
    };
    for (const SplitCase& c : cases) {
        BkPageList pages;
        BkPageSplitter splitter(&pages, c.pageHeight);
        for (const BkLineRecord& line : c.lines)
            splitter.addLine(line);
        // The last page stays open until finish, so without this call the trailing lines would be
        // missing from the list.
        splitter.finish();
        std::vector<std::pair<int, int>> got;
        for (size_t i = 0; i < pages.size(); ++i) {
            got.push_back({pages[i].start, pages[i].height});
            // Indexes must match the position in the list.
            EXPECT_EQ(int(i), pages[i].index) << c.name;
            EXPECT_EQ(BK_PAGE_TEXT, pages[i].type) << c.name;
        }
        EXPECT_EQ(c.pages, got) << c.name;
    }
}

// Lines of 10 pixels from `top`: one paragraph of `count` lines, or `count`
// paragraphs of one line each.
void addParagraph(std::vector<BkLineRecord>& lines, int count, bool heading = false) {
    // Each paragraph starts where the last line ended, so the calls of one test stack up without
    // gaps.
    int top = lines.empty() ? 0 : lines.back().end;
    for (int i = 0; i < count; ++i) {
        BkLineRecord line{top + 10 * i, top + 10 * i + 10, 0};
        // Every line knows its place in the paragraph; with three lines the pairs of before and
        // after are 0 and 2, 1 and 1, 2 and 0. The splitter needs them to see how many lines a
        // break would leave on either side.
        line.linesBefore = uint16_t(i);
        line.linesAfter = uint16_t(count - 1 - i);
        line.orphans = kRenderDefaultOrphans;
        line.widows = kRenderDefaultWidows;
        // The mark goes on all lines of the paragraph, which the last case of the next test makes
        // use of.
        line.keepWithNext = heading;
        lines.push_back(line);
    }
}
void addOneLiners(std::vector<BkLineRecord>& lines, int count) {
    // Paragraphs of one line have nothing before or after them, so a page may end between any two.
    for (int i = 0; i < count; ++i)
        addParagraph(lines, 1);
}

TEST(PageSplitter, ParagraphsLeaveNoLoneLineAtAPageEdge) {
    struct Case {
        const char* name;
        std::vector<BkLineRecord> lines;
        std::vector<std::pair<int, int>> pages;
    };
    std::vector<Case> cases;
    {
        // The paragraph takes 90 to 120. Just its first line would fit above 100, so the page ends
        // at 90 and all three lines move.
        Case c{"a paragraph's first line alone at the bottom goes over", {}, {{0, 90}, {90, 30}}};
        addOneLiners(c.lines, 9);
        addParagraph(c.lines, 3);
        cases.push_back(c);
    }
    {
        Case c{"a last line alone at the top takes one more along", {}, {{0, 90}, {90, 20}}};
        // A plain cut at 100 would leave the line from 100 to 110 alone, so the break moves up one
        // line and two go over.
        addParagraph(c.lines, 11);
        cases.push_back(c);
    }
    {
        Case c{"three lines that would split two and one go over whole", {}, {{0, 80}, {80, 30}}};
        // The lines are at 80, 90 and 100. Cutting at 100 strands the last line and cutting at 90
        // strands the first, so 80 is the one break left.
        addOneLiners(c.lines, 8);
        addParagraph(c.lines, 3);
        cases.push_back(c);
    }
    {
        Case c{"four lines split two and two", {}, {{0, 100}, {100, 20}}};
        // The lines at 80 and 90 stay and those at 100 and 110 go over, so neither side has a lone
        // line and the page is filled.
        addOneLiners(c.lines, 8);
        addParagraph(c.lines, 4);
        cases.push_back(c);
    }
    {
        Case c{"a heading goes over with the two lines after it", {}, {{0, 80}, {80, 40}}};
        // The heading is at 80 and its text starts at 90. The text cannot leave one line behind,
        // so it moves, and the heading would then be last on its page; it moves as well and the
        // break falls at 80.
        addOneLiners(c.lines, 8);
        addParagraph(c.lines, 1, true);
        addParagraph(c.lines, 3);
        cases.push_back(c);
    }
    {
        Case c{"a heading two lines above the page end stays", {}, {{0, 100}, {100, 20}}};
        // The heading at 70 is followed by two text lines that end at 100, which is enough to keep
        // it where it is.
        addOneLiners(c.lines, 7);
        addParagraph(c.lines, 1, true);
        addParagraph(c.lines, 4);
        cases.push_back(c);
    }
    {
        Case c{
            "a heading second on its page goes over before a tall line", {}, {{0, 10}, {10, 95}}};
        addOneLiners(c.lines, 1);
        addParagraph(c.lines, 1, true);
        // This line ends at 105 and so misses the page. Together with the heading it takes 10 to
        // 105, 95 pixels, which fits on the next.
        c.lines.push_back(BkLineRecord{20, 105, 0});
        cases.push_back(c);
    }
    {
        Case c{"a paragraph longer than the page splits where it must",
               {},
               {{0, 100}, {100, 100}, {200, 50}}};
        // Ten lines fill a page, so the cuts at 100 and 200 fall inside the paragraph with plenty
        // of lines on both sides, and five are left for the last page.
        addParagraph(c.lines, 25);
        cases.push_back(c);
    }
    {
        Case c{"a page that would move whole keeps its lines", {}, {{0, 100}, {100, 20}}};
        // All twelve lines ask to stay with the next. Following that would push the break back to
        // the page's own start and never get on, so the page is cut at its full height.
        addParagraph(c.lines, 12, true);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        BkPageList pages;
        // A height of 100 holds ten of the 10-pixel lines.
        BkPageSplitter splitter(&pages, 100);
        for (const BkLineRecord& line : c.lines)
            splitter.addLine(line);
        splitter.finish();
        std::vector<std::pair<int, int>> got;
        for (const BkPageRecord& page : pages)
            got.push_back({page.start, page.height});
        EXPECT_EQ(c.pages, got) << c.name;
    }
}

TEST(PageSplitter, BlankLinesBeforeAForcedBreakMakeNoPage) {
    const uint32_t F = BK_BREAK_ALWAYS;
    // The forced break at 20 opens a page that has just the two blank lines on it before the next
    // forced break at 60. That page is dropped, so the rows from 20 to 60 belong to none.
    std::vector<BkLineRecord> lines = {
        {0, 20, 0}, {20, 40, flagsOf(F, 0)}, {40, 60, 0}, {60, 80, flagsOf(F, 0)}};
    lines[2].blank = true;
    lines[1].blank = true;  // a blank line that ends a page of ink stays on it
    BkPageList pages;
    BkPageSplitter splitter(&pages, 1000);
    for (const BkLineRecord& line : lines)
        splitter.addLine(line);
    splitter.finish();
    std::vector<std::pair<int, int>> got;
    for (const BkPageRecord& page : pages)
        got.push_back({page.start, page.height});
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 20}, {60, 20}}), got);
}

TEST(PageSplitter, TitlesStartPagesUnlessTheyFollowATitle) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><title><p>One</p></title><p>text</p></section>"
                                  "<section><title><p>Two</p></title>"
                                  "<section><title><p>Three</p></title><p>text</p></section>"
                                  "</section>"),
                          defaultSheet()));
    book.render(fixedFont(), 400, 1000);
    // A page of 1000 pixels would hold the whole book, so the second page comes from the style
    // sheet's break and not from lack of room.
    ASSERT_EQ(2u, book.pages.size());
    // The paragraphs in order are One, its text, Two, Three and its text, so 2 passes over the
    // first section. The absolute rectangle is needed, since a page start is a row of the whole
    // column.
    EXPECT_EQ(book.find("p", 2)->absoluteRect().y, book.pages[1].start);  // "Two"
    // "Three" follows "Two" on its page.
    int three = book.find("p", 3)->absoluteRect().y;
    EXPECT_LT(three, book.pages[1].start + book.pages[1].height);
}

TEST(PageSplitter, LongParagraphsContinueOnTheNextPage) {
    std::string words;
    for (int i = 0; i < 200; ++i)
        words += "word ";
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>" + words + "</p></section>"), ""));
    book.render(fixedFont(), 200, 90);
    // 200 words of 5 characters, 4 words a line: 50 lines of 20 pixels, 4 a page.
    ASSERT_EQ(13u, book.pages.size());
    // Twelve full pages take 48 lines, and the two left over make a last page of 40 pixels. Pages
    // start 80 apart and not 90, because a line is never cut to use up the ten pixels below the
    // fourth.
    for (size_t i = 0; i < book.pages.size(); ++i) {
        EXPECT_EQ(int(i) * 80, book.pages[i].start) << i;
        EXPECT_EQ(i + 1 < book.pages.size() ? 80 : 40, book.pages[i].height) << i;
    }
}

TEST(Pages, FindPageByRowAndDirection) {
    // Pages at 0..99, 110..209 and 210..309 (a gap before the second).
    BkPageList pages = {{0, 100, 0, 0}, {110, 100, 1, 0}, {210, 100, 2, 0}};
    // Direction 0 asks for the page at the row, 1 for the one after and -1 for the one before. Row
    // 105 lies in the gap: 0 and 1 both give the page below it, as that one already is the next,
    // and -1 gives the page above. Results are held to the list, so stepping back from the first
    // page stays on 0.
    struct Case {
        int y, direction, page;
    } cases[] = {
        {50, 0, 0},   {50, 1, 1},  {50, -1, 0},  {105, 0, 1},  {105, 1, 1},
        {105, -1, 0}, {110, 0, 1}, {150, 1, 2},  {150, -1, 0}, {250, 1, 2},
        {250, -1, 1}, {400, 0, 2}, {400, -1, 2}, {-20, -1, 0}, {-20, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.page, findPage(pages, c.y, c.direction)) << c.y << " " << c.direction;
    // An empty list gives 0 as well, so a caller has to check the list before using the result as
    // an index.
    EXPECT_EQ(0, findPage(BkPageList(), 100, 1));
}

TEST(Pages, CoverPageComesFirstAndMovesTheColumnDown) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>text</p></section>"), ""));
    // The cover takes rows 0 to 800 and the text starts at 872; the 72 rows between them are on no
    // page.
    int y0 = startWithCoverPage(book.pages, 800, 18);
    EXPECT_EQ(872, y0);
    // The splitter adds to the list that already holds the cover, which is why the first text page
    // has index 1.
    BkPageSplitter splitter(&book.pages, 800);
    // The same y0 has to be passed on as the first row of the column, or the text would overlap
    // the cover.
    renderDocument(*book.engine, book.document.get(), *book.sheet, splitter, 400, y0, fixedFont(),
                   100);
    ASSERT_EQ(2u, book.pages.size());
    EXPECT_EQ(BK_PAGE_COVER, book.pages[0].type);
    EXPECT_EQ(0, book.pages[0].start);
    EXPECT_EQ(800, book.pages[0].height);
    EXPECT_EQ(1, book.pages[1].index);
    EXPECT_EQ(872, book.pages[1].start);
}

// ------------------------------------------------------------ pictures

TEST(BlockLayout, BlockPicturesAreCentredAndScaled) {
    RenderedBook book;
    ASSERT_TRUE(
        book.load(fb2BookWithPicture("<section><image l:href=\"#pic\"/></section>", 1200, 900),
                  defaultSheet()));
    book.render(fixedFont(), 500, 800);
    FormattedText text;
    ldomElement* image = book.find("image");
    formatFinalBlock(image, text, image->getFormatRecord()->width);
    ASSERT_EQ(1u, text.lineCount());
    // Half size would still be 600 wide, too much for 500 pixels. A third gives 400 x 300, and
    // (500 - 400) / 2 leaves 50 on each side.
    EXPECT_EQ(300, image->getFormatRecord()->height);  // 1200 x 900 shown at a third
    EXPECT_EQ(400, text.line(0).width);
    EXPECT_EQ(50, text.line(0).x);  // centred
}

// ------------------------------------------------------------ drawing

TEST(Drawing, OnlyBlocksInsideTheWindowAreDrawn) {
    BkFontRef font = fixedFont();
    // The document draws with the font it was rendered with, so this object's log fills up while
    // drawDocument runs.
    FixedFont* fixed = static_cast<FixedFont*>(font.get());
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>one</p><p>two</p><p>three</p><p>four</p>"
                                  "</section>"),
                          "section { background-color: #EEEEEE; margin-left: 7px }"));
    book.render(font, 200, 1000);
    BkRecordingDrawBuf buf(300, 100);
    // A window of 30 rows at (5, 50) of the buffer showing the column from
    // row 20 on: "two" at its top, "three" partly, "one" and "four" not.
    drawDocument(&buf, book.document->getRootNode(), 5, 50, 200, 30, 0, -20, nullptr);
    // The paragraphs are at rows 0, 20, 40 and 60. With the shift of -20 and the window's top at
    // 50 they land at 30, 50, 70 and 90, and the window ends at 80, so the second and third
    // remain. x is 5 for the window plus the margin of 7.
    EXPECT_EQ("12,50:two\n12,70:three\n", fixed->drawn);
    // The section's background fills its box, shifted with the window.
    EXPECT_EQ(0u, buf.transcript().find("fill 12 30 205 110 #eeeeee\n"));
}

TEST(Drawing, MarksAreTranslatedIntoTheBlock) {
    BkFontRef font = fixedFont();
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>one</p><p>two words</p></section>"), ""));
    book.render(font, 200, 1000);
    BkRecordingDrawBuf buf(300, 300);
    // In document pixels: from x 40 of the second paragraph's row to x 70.
    std::vector<FormattedMark> marks = {{40, 25, 70, 25, 0}};
    drawDocument(&buf, book.document->getRootNode(), 0, 0, 300, 300, 0, 0, &marks);
    // Row 25 falls into the second paragraph, which spans 20 to 40. The fill covers that line's
    // full height, and its x range is the mark's own.
    EXPECT_NE(std::string::npos, buf.transcript().find("fill 40 20 70 40 #aaaaaa\n"))
        << buf.transcript();
}

// ------------------------------------------------------------ hostile trees

TEST(BlockLayout, NestingBeyondTheDepthLimitIsOneFinalBlock) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section id=\"top\"/>"), ""));
    ldomElement* element = book.find("section");
    uint16_t section = book.document->getElementId(L"section");
    const int extra = 50;
    // The tree is built by hand below the parsed section, so its depth does not depend on what the
    // parser lets through.
    for (int i = 0; i < kRenderMaxBlockDepth + extra; ++i)
        element = element->insertElementAt(-1, 0, section);
    ldomElement* p = element->insertElementAt(-1, 0, book.document->getElementId(L"p"));
    p->appendText(lString16("deep text"));
    // However deep the nesting, the column is one line of 20 pixels high.
    EXPECT_EQ(20, book.render(fixedFont(), 300, 1000));
    ASSERT_EQ(1u, book.pages.size());

    // The block at the limit holds the text; nothing below it was laid out.
    ldomElement* atLimit = p;
    // Climbs from the paragraph to its ancestor at the limit, the last element that still gets a
    // block of its own.
    while (atLimit->level() > kRenderMaxBlockDepth)
        atLimit = atLimit->parent();
    EXPECT_EQ(20, atLimit->getFormatRecord()->height);
    EXPECT_EQ(0, p->getFormatRecord()->height);

    // The font was handed to render as a temporary, so it is taken back from the document to read
    // its log.
    BkFontRef font = book.document->getDefaultFont();
    FixedFont* fixed = static_cast<FixedFont*>(font.get());
    BkRecordingDrawBuf buf(300, 100);
    drawDocument(&buf, book.document->getRootNode(), 0, 0, 300, 100, 0, 0, nullptr);
    // A word keeps the blank after it: "deep " is five characters, so "text" starts at 50.
    EXPECT_EQ("0,0:deep \n50,0:text\n", fixed->drawn);
}

TEST(BlockLayout, NoBaseFontRendersNothing) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<section><p>text</p></section>"), ""));
    // Without a font the result is the start row that was passed in, 10, so the column has no
    // height and the page list stays empty.
    EXPECT_EQ(10, book.render(BkFontRef(), 300, 1000, 100, 10));
    EXPECT_TRUE(book.pages.empty());
}

// ------------------------------------------------------------ real books

TEST(RealBooks, CorpusBooksCutIntoPagesThatHoldEveryLine) {
    const std::string corpus = std::string(OMBREL_CORPUS) + "/fb2";
    const std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
    // The books are not needed for the other tests, so a missing folder skips this one and does
    // not fail it.
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    BkEngine engine;
    ASSERT_TRUE(engine.initFonts(fontDir.c_str()));
    for (const auto& entry : std::filesystem::directory_iterator(fontDir))
        if (entry.path().extension() == ".ttf")
            engine.fonts().RegisterFont(entry.path().filename().string().c_str());
    BkFontRef base = engine.fonts().GetFont(22, 400, false, css_ff_serif, "DejaVu Serif");
    ASSERT_FALSE(base.isNull());
    for (const char* name : {"evgeniy-onegin_ru.pandoc.utf8.fb2", "pandoc_reader-poem.fb2",
                             "fictionup_example-en.fb2", "pandoc_writer-test.fb2"}) {
        RenderedBook book;
        // The book is pointed at the engine with the real fonts before loading. The engine is
        // declared outside the loop and so outlives each book.
        book.engine = &engine;
        ASSERT_TRUE(book.load(readWholeFile(corpus + "/" + name), defaultSheet())) << name;
        int end = book.render(base, 564, 740, 100);
        ASSERT_FALSE(book.pages.empty()) << name;
        // Exact numbers would depend on the fonts, so the test checks what must hold for any
        // layout: no page is empty, none runs past the end of the column, and none starts before
        // the previous one ends. Gaps between pages are allowed.
        for (size_t i = 0; i < book.pages.size(); ++i) {
            const BkPageRecord& page = book.pages[i];
            EXPECT_GT(page.height, 0) << name << " page " << i;
            EXPECT_LE(page.start + page.height, end) << name << " page " << i;
            if (i > 0) {
                EXPECT_GE(page.start, book.pages[i - 1].start + book.pages[i - 1].height) << name;
            }
        }
    }
    base = BkFontRef();
}

TEST(InlineContent, CodeKeepsItsLinesSpacesAndEmptyLines) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<p><code>ab\n\n  cd\n\tx</code></p><p><code/></p>"
                                  "<p>text <code>i  j</code> end</p>"),
                          "body { text-align: justify; text-indent: 30px }"
                          "code { white-space: pre }"));
    BkFontRef font = fixedFont();
    FixedFont* fixed = static_cast<FixedFont*>(font.get());
    // Four lines of code (the empty one held by a space) without the
    // paragraph's indent, an empty line of code, and an inline span whose
    // two spaces stay.
    EXPECT_EQ(120, book.render(font, 300, 1000));
    EXPECT_EQ(80, book.find("p")->getFormatRecord()->height);
    EXPECT_EQ(20, book.find("p", 1)->getFormatRecord()->height);
    BkRecordingDrawBuf buf(300, 300);
    drawDocument(&buf, book.document->getRootNode(), 0, 0, 300, 300, 0, 0, nullptr);
    // Kept blanks are drawn one by one, so the two before "cd" appear at 0 and 10, and the tab
    // turns into eight that put x at 80. In the last row the indent of 30 applies, as the
    // paragraph opens with ordinary text. "i " starts at 80, the second kept blank follows at 100
    // and "j" at 110.
    EXPECT_EQ(
        "0,0:ab\n0,20: \n0,40: \n10,40: \n20,40:cd\n"
        // The tab reaches the eighth column.
        "0,60: \n10,60: \n20,60: \n30,60: \n40,60: \n50,60: \n60,60: \n70,60: \n80,60:x\n"
        "0,80: \n"
        "30,100:text \n80,100:i \n100,100: \n110,100:j\n120,100: \n130,100:end\n",
        fixed->drawn);
}
