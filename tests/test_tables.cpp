// Tables: the grid of rows and cells, column widths from the content, cell
// alignment, the rules, page breaks between rows, and damaged tables. Books
// use a font whose characters are 10 x 20 pixels: cell padding is then 5
// pixels across and 2 down, and every rule is 1 pixel.
#include <gtest/gtest.h>

#include <string>

#include "bkrender.h"
#include "fixed_font.h"
#include "render_fixture.h"

namespace {

const char* const kTableSheet =
    "table { display: table; text-indent: 0px; text-align: left }"
    "th { text-align: center }";

struct Rect {
    const char* element;
    int skip;
    int x, width, y, height;
};

void expectRects(RenderedBook& book, std::initializer_list<Rect> cases) {
    for (const Rect& c : cases) {
        ldomElement* element = book.find(c.element, c.skip);
        ASSERT_NE(nullptr, element) << c.element << " " << c.skip;
        const bkdomElementFormatRec* r = element->getFormatRecord();
        EXPECT_EQ(c.x, r->x) << c.element << " " << c.skip;
        EXPECT_EQ(c.width, r->width) << c.element << " " << c.skip;
        EXPECT_EQ(c.y, r->y) << c.element << " " << c.skip;
        EXPECT_EQ(c.height, r->height) << c.element << " " << c.skip;
    }
}

std::string cells(int count) {
    std::string row = "<tr>";
    for (int i = 0; i < count; ++i)
        row += "<td>c</td>";
    return row + "</tr>";
}

}  // namespace

TEST(Tables, CellsSitSideBySideInColumnsSizedByTheirText) {
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book("<table><tr><th>ab</th><th>c</th></tr>"
                                  "<tr><td>wordy</td><td align=\"right\">x y</td></tr></table>"),
                          kTableSheet));
    BkFontRef font(new FixedFont(10, 20, 16));
    // Each column asks for its text plus a rule and two paddings (11): 61
    // and 41. The 97 pixels left of 199 (the last rule takes one) are shared
    // in that proportion, the pixel lost to rounding goes to the first.
    EXPECT_EQ(51, book.render(font, 200, 1000));
    expectRects(book, {
                          {"table", 0, 0, 200, 0, 51},
                          {"tr", 0, 0, 200, 0, 26},  // the table's top rule is in its first row
                          {"th", 0, 6, 109, 3, 20},
                          {"th", 1, 126, 68, 3, 20},
                          {"tr", 1, 0, 200, 26, 25},
                          {"td", 0, 6, 109, 2, 20},
                          {"td", 1, 126, 68, 2, 20},
                      });
    // A row is one line for the page splitter.
    ASSERT_EQ(1u, book.pages.size());
    EXPECT_EQ(0, book.pages[0].start);
    EXPECT_EQ(51, book.pages[0].height);

    BkRecordingDrawBuf buf(300, 300);
    FixedFont* fixed = static_cast<FixedFont*>(font.get());
    fixed->drawn.clear();
    drawDocument(&buf, book.document->getRootNode(), 0, 0, 300, 300, 0, 0, nullptr);
    // Header cells are centred, the align attribute puts "x y" on the right.
    EXPECT_EQ("50,3:ab\n155,3:c\n6,28:wordy\n164,28:x \n184,28:y\n", fixed->drawn);
    const std::string& rules = buf.transcript();
    for (const char* rule : {
             "fill 0 0 1 26 #000000\n",       // left rule of the first row
             "fill 120 0 121 26 #000000\n",   // the rule between the columns
             "fill 0 0 121 1 #000000\n",      // the table's top rule
             "fill 0 25 121 26 #000000\n",    // the first row's bottom rule
             "fill 199 26 200 51 #000000\n",  // right rule of the second row
             "fill 120 50 200 51 #000000\n",  // the table's bottom rule
         }) {
        EXPECT_NE(std::string::npos, rules.find(rule)) << rule << rules;
    }
    // Between two rows on one page the rule is drawn once.
    EXPECT_EQ(std::string::npos, rules.find("fill 0 26 121 27 #000000\n")) << rules;
}

TEST(Tables, ColumnWidthsKeepTheWidestWordWhileItFits) {
    struct Case {
        const char* name;
        const char* row;
        int width;
        int firstCellWidth;  // content width of the first cell
    } cases[] = {
        // Words fit: the short column keeps "abcdefgh" (80 + 11), the long
        // text takes the rest of 149.
        {"long text beside a long word",
         "<td>abcdefgh</td><td>aa bb cc dd ee ff gg hh ii jj kk ll mm</td>", 150, 80},
        // Both texts fit whole: the room beyond is shared by their length
        // (18 each, the odd pixel to the first).
        {"short texts fill the width", "<td>ab</td><td>cd</td>", 100, 39},
        // Not even the words fit: the columns share the width by their words
        // and the words are cut.
        {"words wider than the table", "<td>abcdefghij</td><td>abcdefghij</td>", 60, 19},
    };
    for (const Case& c : cases) {
        RenderedBook book;
        ASSERT_TRUE(
            book.load(fb2Book(std::string("<table><tr>") + c.row + "</tr></table>"), kTableSheet));
        book.render(BkFontRef(new FixedFont(10, 20, 16)), c.width, 1000);
        EXPECT_EQ(c.firstCellWidth, book.find("td")->getFormatRecord()->width) << c.name;
        const bkdomElementFormatRec* second = book.find("td", 1)->getFormatRecord();
        EXPECT_EQ(c.width - 1 - 5, second->x + second->width) << c.name;
    }
}

TEST(Tables, PagesBreakBetweenRowsAndCutOnlyRowsTallerThanAPage) {
    RenderedBook book;
    // Three rows of 26, 25 and 25 pixels on pages 60 high: no row is split.
    ASSERT_TRUE(book.load(fb2Book("<table><tr><td>a</td></tr><tr><td>b</td></tr>"
                                  "<tr><td>c</td></tr></table>"),
                          kTableSheet));
    book.render(BkFontRef(new FixedFont(10, 20, 16)), 200, 60);
    ASSERT_EQ(2u, book.pages.size());
    EXPECT_EQ(0, book.pages[0].start);
    EXPECT_EQ(51, book.pages[0].height);
    EXPECT_EQ(51, book.pages[1].start);
    EXPECT_EQ(25, book.pages[1].height);

    // A cell of five lines beside one of a single line makes a row of 106
    // pixels: it is cut between its lines (3, 23, 43, 63, 83 are their tops).
    RenderedBook tall;
    ASSERT_TRUE(tall.load(fb2Book("<table><tr><td>a b c d e</td><td>x</td></tr></table>"),
                          std::string(kTableSheet) + "td { width: 10px }"));
    tall.render(BkFontRef(new FixedFont(10, 20, 16)), 40, 50);
    ASSERT_EQ(106, tall.find("tr")->getFormatRecord()->height);
    ASSERT_EQ(3u, tall.pages.size());
    EXPECT_EQ(0, tall.pages[0].start);
    EXPECT_EQ(43, tall.pages[1].start);
    EXPECT_EQ(83, tall.pages[2].start);
    EXPECT_EQ(106, tall.pages[2].start + tall.pages[2].height);
}

TEST(Tables, AHeaderRowNeverEndsAPage) {
    // A line of 20 pixels, then a row of 26 and rows of 25 on pages 60
    // high: the second row crosses the page end. A header row moves over
    // with it; a row that is not all header cells stays where it fits.
    struct Case {
        const char* name;
        const char* firstRow;
        int firstPageHeight;
    } cases[] = {
        {"a row of th", "<tr><th>h</th><th>i</th></tr>", 20},
        {"a row of th and td", "<tr><th>h</th><td>i</td></tr>", 46},
        {"a row of td", "<tr><td>h</td><td>i</td></tr>", 46},
    };
    for (const Case& c : cases) {
        RenderedBook book;
        ASSERT_TRUE(book.load(fb2Book(std::string("<p>x</p><table>") + c.firstRow +
                                      "<tr><td>a</td><td>b</td></tr>"
                                      "<tr><td>c</td><td>d</td></tr></table>"),
                              kTableSheet))
            << c.name;
        book.render(BkFontRef(new FixedFont(10, 20, 16)), 200, 60);
        ASSERT_LE(2u, book.pages.size()) << c.name;
        EXPECT_EQ(c.firstPageHeight, book.pages[0].height) << c.name;
        EXPECT_EQ(c.firstPageHeight, book.pages[1].start) << c.name;
    }
}

TEST(Tables, DamagedTablesLayOutWithoutLosingTheirText) {
    struct Case {
        const char* name;
        const char* table;
    } cases[] = {
        {"rows with different cell counts",
         "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td></tr></table>"},
        {"a cell outside a row", "<table><td>a</td><tr><td>b</td><td>c</td></tr></table>"},
        {"text straight in a row", "<table><tr>loose <td>a</td></tr></table>"},
        {"a table nested in a cell",
         "<table><tr><td><table><tr><td>a</td><td>b</td></tr></table></td><td>c</td></tr>"
         "</table>"},
        {"an empty table and an empty row", "<table/><table><tr/><tr><td>a</td></tr></table>"},
        {"paragraphs in a cell", "<table><tr><td><p>a</p><p>b</p></td></tr></table>"},
    };
    for (const Case& c : cases) {
        RenderedBook book;
        ASSERT_TRUE(book.load(fb2Book(c.table), kTableSheet)) << c.name;
        BkFontRef font(new FixedFont(10, 20, 16));
        int height = book.render(font, 200, 100);
        EXPECT_GT(height, 0) << c.name;
        BkRecordingDrawBuf buf(200, 2000);
        FixedFont* fixed = static_cast<FixedFont*>(font.get());
        drawDocument(&buf, book.document->getRootNode(), 0, 0, 200, 2000, 0, 0, nullptr);
        for (const char* letter : {"a", "b", "c", "d"}) {
            std::string drawnLetter = std::string(":") + letter + "\n";
            bool inBook =
                std::string(c.table).find(std::string(">") + letter + "<") != std::string::npos;
            if (!inBook) continue;
            EXPECT_NE(std::string::npos, fixed->drawn.find(drawnLetter))
                << c.name << " lost " << letter << "\n"
                << fixed->drawn;
        }
    }
    // The last cell of a short row reaches the table's right rule.
    RenderedBook book;
    ASSERT_TRUE(book.load(fb2Book(cases[0].table), kTableSheet));
    book.render(BkFontRef(new FixedFont(10, 20, 16)), 200, 100);
    const bkdomElementFormatRec* lone = book.find("td", 3)->getFormatRecord();
    EXPECT_EQ(6, lone->x);
    EXPECT_EQ(200 - 1 - 5, lone->x + lone->width);
}

TEST(Tables, RowsShowAtMostTheColumnLimit) {
    for (int count : {kTableMaxColumns, kTableMaxColumns + 1, 3000}) {
        RenderedBook book;
        ASSERT_TRUE(book.load(fb2Book("<table>" + cells(count) + "</table>"), kTableSheet));
        book.render(BkFontRef(new FixedFont(10, 20, 16)), 600, 1000);
        int shown = 0;
        ldomElement* row = book.find("tr");
        for (int i = 0; i < row->childCount(); ++i) {
            auto* cell = static_cast<ldomElement*>(row->childAt(i));
            if (cell->getRenderingMethod() != ldomElement::RENDER_INVISIBLE) ++shown;
        }
        EXPECT_EQ(std::min(count, kTableMaxColumns), shown) << count;
        const bkdomElementFormatRec* last =
            static_cast<ldomElement*>(row->childAt(shown - 1))->getFormatRecord();
        EXPECT_LE(last->x + last->width, 600) << count;
    }
}
