// Vertical writing: the orientation of characters in vertical lines, the
// style properties and where a publication sets them, the fonts of vertical
// lines, and vertical pages (columns and their order, page progression,
// points on them) of small EPUB books; hostile nesting and runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bkdocview.h"
#include "bkepub_imp.h"
#include "bkstyle.h"
#include "bkvertical.h"
#include "doc_test_support.h"
#include "epub_fixture.h"
#include "render_fixture.h"

namespace {

// ------------------------------------------------------------ orientation

TEST(VerticalOrientation, CharacterClasses) {
    // Punctuation does not follow its script as a whole: the ideographic full stop shares a value
    // with the small tsu, brackets share one with the prolonged sound mark, and the half-width
    // full stop goes with Latin. The last two rows are the edges of the 16-bit range, where a code
    // above 0xFFFF must still get an answer.
    struct Case {
        lChar16 ch;
        BkVerticalOrientation value;
        const char* name;
    } cases[] = {
        {'A', BK_VO_R, "Latin"},
        {0x0416, BK_VO_R, "Cyrillic"},
        {'1', BK_VO_R, "digit"},
        {0x3042, BK_VO_U, "hiragana"},
        {0x30AB, BK_VO_U, "katakana"},
        {0x4E00, BK_VO_U, "ideograph"},
        {0xAC00, BK_VO_U, "Hangul syllable"},
        {0xFF21, BK_VO_U, "full-width letter"},
        {0x3002, BK_VO_TU, "ideographic full stop"},
        {0x3063, BK_VO_TU, "small tsu"},
        {0x300C, BK_VO_TR, "corner bracket"},
        {0x30FC, BK_VO_TR, "prolonged sound mark"},
        {0xFF08, BK_VO_TR, "full-width parenthesis"},
        {0xFF61, BK_VO_R, "half-width full stop"},
        {0x2014, BK_VO_R, "em dash"},
        {0xFFFF, BK_VO_R, "last code"},
        {lChar16(0x1F600), BK_VO_R, "outside the cells' range"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verticalOrientationOf(c.ch), c.value) << c.name;
}

// ------------------------------------------------------------ style

TEST(VerticalStyle, PropertiesTheirAliasesAndInheritance) {
    // A 0 in a column means that the declaration leaves that field as a fresh BkCssStyle has it,
    // so a row also shows that one property does not disturb the other two.
    struct Case {
        const char* declarations;
        int writingMode, textOrientation, textCombine;
    } cases[] = {
        {"writing-mode: vertical-rl", css_wm_vertical_rl, 0, 0},
        {"-epub-writing-mode: vertical-lr", css_wm_vertical_lr, 0, 0},
        {"-webkit-writing-mode: horizontal-tb", css_wm_horizontal_tb, 0, 0},
        {"writing-mode: tb-rl", css_wm_vertical_rl, 0, 0},
        {"-epub-text-orientation: upright", 0, css_to_upright, 0},
        {"text-orientation: sideways-right", 0, css_to_sideways, 0},
        {"-epub-text-combine: horizontal", 0, 0, css_tcu_all},
        {"-epub-text-combine-horizontal: all", 0, 0, css_tcu_all},
        {"text-combine-upright: none", 0, 0, css_tcu_none},
        {"writing-mode: sideways", 0, 0, 0},  // not a mode: dropped
    };
    for (const Case& c : cases) {
        BkCssStyle style;
        SharedRef<BkCssDeclaration> declaration = parseInlineStyle(lString16(c.declarations));
        // A declaration with nothing usable in it may parse to a null reference; the style then
        // stays as constructed, which is what the row for a dropped value expects.
        if (!declaration.isNull()) applyDeclaration(*declaration, style);
        EXPECT_EQ(style.writingMode, c.writingMode) << c.declarations;
        EXPECT_EQ(style.textOrientation, c.textOrientation) << c.declarations;
        EXPECT_EQ(style.textCombine, c.textCombine) << c.declarations;
    }
    // The child must take over the vertical mode set on the parent. The parent's other two fields
    // keep the document defaults, which the child must show as mixed and none.
    BkCssStyle parent = documentDefaultStyle(css_ff_serif, lString8("x"), 20, 100);
    parent.writingMode = css_wm_vertical_rl;
    BkCssStyle child;
    inheritStyle(child, parent);
    EXPECT_EQ(child.writingMode, css_wm_vertical_rl);
    EXPECT_EQ(child.textOrientation, css_to_mixed);
    EXPECT_EQ(child.textCombine, css_tcu_none);
}

// Describes an html or body element as rootFlowStyle takes it; left-out arguments stand for an
// element without a class or style attribute.
bkepub::BkRootElement root(const char* name, const wchar_t* classes = L"",
                           const wchar_t* style = L"") {
    bkepub::BkRootElement element;
    element.name = name;
    element.classes = lString16(classes);
    element.style = lString16(style);
    return element;
}

TEST(VerticalStyle, TheDocumentRootsModeGoesToItsSection) {
    using bkepub::BkRootElement;
    // The expected style holds just the flow declarations that match html or body, with the
    // property name as written, no space after the colon and a closing semicolon. So font-size is
    // dropped in the first row, and the p rule and the commented-out rule in the third. In the
    // fourth, the body has the class vrtl but is no div, so nothing matches.
    struct Case {
        const char* name;
        const char* sheets;
        BkRootElement html, body;
        const char* style;
    } cases[] = {
        {"html rule", "html { -epub-writing-mode: vertical-rl; font-size: 14pt }", root("html"),
         root("body"), "-epub-writing-mode:vertical-rl;"},
        {"body attribute", "", root("html"), root("body", L"", L"writing-mode: vertical-lr"),
         "writing-mode:vertical-lr;"},
        {"class of the root, in a media block, comment skipped",
         "/* html { writing-mode: vertical-lr } */ @media all { .vrtl { writing-mode: "
         "vertical-rl } } p { writing-mode: horizontal-tb }",
         root("html", L"vrtl"), root("body"), "writing-mode:vertical-rl;"},
        {"other selectors are not the root's", "p, div.vrtl { writing-mode: vertical-rl }",
         root("html"), root("body", L"vrtl"), ""},
        {"unclosed block", "html { writing-mode: vertical-rl", root("html"), root("body"),
         "writing-mode:vertical-rl;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(bkepub::rootFlowStyle(lString8(c.sheets), {c.html, c.body})), c.style)
            << c.name;
}

// ------------------------------------------------------------ fonts

// The build's faces with the system's CJK faces standing in; tests that
// need one skip without them (their packages are not installed).
bool hasCjkFace() {
    // The fonts must be set up before the fallbacks are added to the same engine. The static is
    // initialised once per process, so later calls return the first answer and do not add the
    // faces again.
    setUpTestFonts();
    static bool registered = addEastAsianFallbacks(BkEngine::defaultInstance().fonts()) > 0;
    return registered;
}

// Taken from the default engine because hasCjkFace adds the fallback faces there; the tests call
// that first and rely on it for the kana.
BkFontRef testFont(int size) {
    return BkEngine::defaultInstance().fonts().GetFont(size, 400, false, css_ff_sans_serif,
                                                       lString8("DejaVu Sans"));
}

// Cumulative widths of the text as the font measures it.
std::vector<int> measured(BkFont& font, const std::wstring& text) {
    // One entry per character, each the width from the start of the text: two letters of 12 pixels
    // give 12 and 24. The entries have 16 bits, and 0xFFFF is passed as the widest line allowed.
    // The cast of the text needs lChar16 to be as large as wchar_t.
    std::vector<uint16_t> widths(text.size());
    std::vector<uint8_t> flags(text.size());
    font.measureText(reinterpret_cast<const lChar16*>(text.c_str()), int(text.size()),
                     widths.data(), flags.data(), 0xFFFF, '?');
    return std::vector<int>(widths.begin(), widths.end());
}

TEST(VerticalFont, EachCharacterStepsByItsStance) {
    if (!hasCjkFace()) GTEST_SKIP() << "no CJK face in the build";
    BkFontRef base = testFont(30);
    ASSERT_FALSE(base.isNull());
    BkUprightGlyph kana;
    ASSERT_TRUE(base->getUprightGlyph(0x3042, kana));  // from the CJK face standing in
    EXPECT_GT(kana.advance, 0);
    BkUprightGlyph stop;
    ASSERT_TRUE(base->getUprightGlyph(0x3002, stop));
    EXPECT_TRUE(stop.verticalForm);  // the full stop moves to the column's upper right
    // Its ink lies right of the column's centre (above the line's middle
    // row in the unturned frame) and in the upper half of its cell.
    EXPECT_LE(stop.top + stop.height, 0);
    // The 1 makes the bound inclusive: with an advance of 30 the ink may end at 15, exactly half.
    EXPECT_LT(stop.left + stop.width, stop.advance / 2 + 1);
    // A letter lying on its side moves down the column by its horizontal width, so this is the
    // step expected in the mixed and sideways cases.
    int a = base->getCharWidth('a');
    struct Case {
        BkTextOrientation orientation;
        // A letterStep of -1 switches the letter check off in the loop; the upright letter is
        // checked after it against its own glyph's advance.
        int kanaStep, letterStep;
    } cases[] = {
        {BK_ORIENT_MIXED, kana.advance, a},
        {BK_ORIENT_SIDEWAYS, base->getTextWidth(L"\u3042", 1), a},
        {BK_ORIENT_UPRIGHT, kana.advance, -1},  // a letter's upright advance
    };
    for (const Case& c : cases) {
        BkFontRef font = createVerticalFont(base, c.orientation);
        std::vector<int> widths = measured(*font, L"\u3042a");
        // The widths are cumulative, so the first entry is the kana's own step and the letter's
        // step is the difference of the two.
        EXPECT_EQ(widths[0], c.kanaStep) << c.orientation;
        if (c.letterStep >= 0) {
            EXPECT_EQ(widths[1] - widths[0], c.letterStep) << c.orientation;
        }
        // getTextWidth and measureText must agree on the same text, or a line's measured breaks
        // and its width would not match.
        EXPECT_EQ(font->getTextWidth(L"\u3042a", 2), widths[1]) << c.orientation;
    }
    BkUprightGlyph letter;
    ASSERT_TRUE(base->getUprightGlyph('a', letter));
    BkFontRef upright = createVerticalFont(base, BK_ORIENT_UPRIGHT);
    // Entry 1 is the end of the second letter, hence two advances.
    EXPECT_EQ(measured(*upright, L"aa")[1], 2 * letter.advance);
}

TEST(VerticalFont, ACombinedRunTakesOneEm) {
    if (!hasCjkFace()) GTEST_SKIP() << "no CJK face in the build";
    BkFontRef base = testFont(30);
    BkFontRef font = createVerticalFont(base, BK_ORIENT_COMBINE);
    int em = base->getHeight();
    // The first character carries the whole em and the others add nothing, so the cumulative width
    // stays at one em for two digits and for four alike.
    EXPECT_EQ(measured(*font, L"10"), (std::vector<int>{em, em}));
    EXPECT_EQ(measured(*font, L"2026"), (std::vector<int>{em, em, em, em}));
    EXPECT_EQ(font->getTextWidth(L"10", 2), em);
    // Longer than a combination: set as mixed text, digits turned.
    std::vector<int> long_run = measured(*font, L"12345");
    EXPECT_EQ(long_run[4], base->getTextWidth(L"12345", 5));
    // Drawn inside its em square, the digits across the column: on a page
    // turned back (a quarter clockwise) the ink is wider than tall.
    BkColorDrawBuf frame(200, 100);
    // White ground and black text let the threshold of 128 below tell ink from background.
    frame.clear(0xFFFFFF);
    frame.setTextColor(0);
    font->DrawTextString(&frame, 50, 20, L"10", 2, '?', nullptr, false, 0);
    // The quarter turn swaps the sides, 200 x 100 becoming 100 x 200, so the loops must ask for
    // the size after it.
    frame.rotate(1);
    // The start values are inverted, so with no ink found right stays below left and the assertion
    // after the loops stops the test.
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
            if ((frame.getPixel(x, y) & 0xFF) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    // Both ends are pixels with ink, so 1 is added to get a width: ink from 3 to 12 is 10 pixels
    // wide.
    EXPECT_LE(right - left + 1, em);
    EXPECT_GT(right - left, bottom - top);
}

// ------------------------------------------------------------ pages

struct VerticalBook {
    // Must stay declared before view: the stream is given a pointer into these bytes, and members
    // are destroyed in reverse order, so the bytes outlive the view.
    std::string bytes;
    BkDocView view;
    bool opened = false;

    // Loads, sizes and fully lays out the book, so that page counts and flows can be read straight
    // after construction. The cover is turned off before loading so that it takes no page. A
    // failed load is kept in opened, which the tests assert before using the view.
    explicit VerticalBook(const EpubBuilder& epub, int width = 600, int height = 800)
        : bytes(epub.finish()) {
        setUpTestFonts();
        view.setShowCover(false);
        opened = view.loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size())));
        view.resize(width, height);
        view.completeLayout();
    }
    // The page that shows the text, -1 when none does.
    int pageOf(const char* id) {
        ldomDocument* document = view.getDocument();
        // Ids carry a prefix for the document's place in the book, such as "d2.first" for the
        // second one added. An id that the document has no value for is caught here, before the
        // element lookup.
        uint32_t value = document->findValueIndex(lString16(id));
        if (value == lxmlDocBase::NO_VALUE_INDEX) return -1;
        return view.getPageOfPointer(DocPointer(document->getElementById(value), 0));
    }
};

// Ink columns of the page area: x ranges of columns of dark pixels.
std::vector<std::pair<int, int>> inkColumns(BkColorDrawBuf& buf, int top, int bottom) {
    // Scans from left to right, so the ranges come out in that order, both ends included. Only
    // rows from top up to but not including bottom count, which lets a caller leave out the page's
    // edges.
    std::vector<std::pair<int, int>> columns;
    for (int x = 0; x < buf.getWidth(); ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y)
            ink = (buf.getPixel(x, y) & 0xFF) < 100;
        if (!ink) continue;
        // One blank pixel column is bridged: ink at 10 and 12 is one range, ink at 10 and 13 makes
        // two.
        if (!columns.empty() && x - columns.back().second <= 2)
            columns.back().second = x;
        else
            columns.emplace_back(x, x);
    }
    return columns;
}

// Three documents that differ in where the mode comes from: none named, a rule for html in a style
// sheet, and a style attribute on the body. The paragraphs use different characters, so the text
// under a point tells which one was hit.
EpubBuilder threeModes() {
    EpubBuilder epub;
    std::string paragraphs =
        "<p id=\"first\">\u4e00\u4e00\u4e00\u4e00</p><p id=\"second\">\u4e8c\u4e8c</p>";
    epub.add("h", "h.xhtml", xhtml("<p id=\"across\">Across the page.</p>"));
    epub.add("rl", "rl.xhtml",
             xhtml(paragraphs, "<style>html { -epub-writing-mode: vertical-rl }</style>"));
    epub.add("lr", "lr.xhtml",
             "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
             "<body style=\"writing-mode: vertical-lr\"><p id=\"third\">\u4e09\u4e09</p>"
             "<p id=\"fourth\">\u56db\u56db\u56db</p></body></html>");
    return epub;
}

TEST(VerticalPages, EachDocumentKeepsItsModeAndColumnsRunItsWay) {
    if (!hasCjkFace()) GTEST_SKIP() << "no CJK face in the build";
    VerticalBook book(threeModes());
    ASSERT_TRUE(book.opened);
    // The first document that names a mode is vertical-rl: pages turn right
    // to left.
    EXPECT_EQ(book.view.getPageProgression(), BkTextDirection::Rtl);
    const BkPageList& pages = book.view.getPages();
    int across = book.pageOf("d1.across");
    int rl = book.pageOf("d2.first");
    int lr = book.pageOf("d3.third");
    ASSERT_GE(across, 0);
    ASSERT_GT(rl, across);
    ASSERT_GT(lr, rl);
    EXPECT_EQ(pages[size_t(across)].flow, BK_FLOW_HORIZONTAL);
    EXPECT_EQ(pages[size_t(rl)].flow, BK_FLOW_VERTICAL_RL);
    EXPECT_EQ(pages[size_t(lr)].flow, BK_FLOW_VERTICAL_LR);
    EXPECT_EQ(book.pageOf("d2.second"), rl);  // two short columns share the page
    for (int page : {rl, lr}) {
        book.view.goToPage(page);
        book.view.draw();
        // Columns: the first paragraph's four characters make the longer one.
        std::vector<std::pair<int, int>> columns = inkColumns(book.view.getDrawBuffer(), 60, 780);
        ASSERT_EQ(columns.size(), 2u) << page;
        // Columns are listed from the left, but vertical-rl starts at the right, so its first
        // paragraph is the last range found.
        bool firstAtRight = page == rl;
        EXPECT_LT(columns[0].second, columns[1].first);
        // A point in the first column is in the first paragraph.
        const auto& first = firstAtRight ? columns[1] : columns[0];
        bkPoint point((first.first + first.second) / 2, 100);
        DocPointer hit = book.view.getBookmarkAtPoint(point);
        ASSERT_FALSE(hit.isNull()) << page;
        // The text is taken for the node as a whole, so the check does not depend on which
        // character of the paragraph the point fell on.
        std::string text = utf8(getText(DocPointer(hit.node, -1)));
        EXPECT_EQ(text, page == rl ? "\u4e00\u4e00\u4e00\u4e00" : "\u4e09\u4e09") << page;
    }
}

TEST(VerticalPages, TwoPagesOfRightToLeftTextShowTheFirstOnTheRight) {
    if (!hasCjkFace()) GTEST_SKIP() << "no CJK face in the build";
    EpubBuilder epub;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "\u3042";
    epub.add("rl", "rl.xhtml",
             xhtml("<p>" + text + "</p>", "<style>body { writing-mode: vertical-rl }</style>"));
    VerticalBook book(epub, 800, 600);
    ASSERT_TRUE(book.opened);
    book.view.setViewMode(1, 2);
    // The constructor laid the book out before the view mode was changed, so the layout is
    // completed again before pages are counted.
    book.view.completeLayout();
    ASSERT_GE(book.view.getPageCount(), 3);
    book.view.goToPage(1);
    ASSERT_EQ(book.view.getPageProgression(), BkTextDirection::Rtl);
    // The current page in the right half: a point there lies on it.
    bkPoint right(700, 300);
    bkPoint left(100, 300);
    // The point is converted in place, from window to document coordinates. Its y then runs along
    // the flow of pages, so it can be compared with a page's start and height although the columns
    // stand side by side on screen.
    ASSERT_TRUE(book.view.windowToDocument(right));
    ASSERT_TRUE(book.view.windowToDocument(left));
    // The current page is read back from the view and not taken to be 1, since a view of two pages
    // may settle on another page of the pair.
    const BkPageRecord& current = book.view.getPages()[size_t(book.view.getCurPage())];
    EXPECT_GE(right.y, current.start);
    EXPECT_LT(right.y, current.start + current.height);
    // A y past the current page's end means that the left half shows text further on in the book.
    EXPECT_GE(left.y, current.start + current.height);
}

// Rows and columns of the pixels of one colour in the buffer.
bkRect extentOf(BkColorDrawBuf& buf, uint32_t colour) {
    // The box starts inverted and stays empty when the colour is not found. Right and bottom lie
    // one past the last pixel, so a single pixel at x 5 gives 5 to 6 and a width of 1. The match
    // is exact: pixels blended at an edge do not count.
    bkRect box(buf.getWidth(), buf.getHeight(), -1, -1);
    for (int y = 0; y < buf.getHeight(); ++y)
        for (int x = 0; x < buf.getWidth(); ++x)
            if ((buf.getPixel(x, y) & 0xFFFFFF) == colour) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

TEST(VerticalPages, PicturesStandUpright) {
    if (!hasCjkFace()) GTEST_SKIP() << "no CJK face in the build";
    BkColorDrawBuf picture(120, 60);  // red over blue, wider than tall
    picture.fillRect(0, 0, 120, 30, 0xFF0000);
    picture.fillRect(0, 30, 120, 60, 0x0000FF);
    // The process id in the name keeps test runs in parallel from sharing the file. It is needed
    // just to get the PNG's bytes, which then go into the book as a data URL.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("ombrel-vertical-" + std::to_string(getpid()) + ".png"))
                           .string();
    ASSERT_TRUE(writeDrawBufPng(picture, path.c_str()));
    std::string png = readWholeFile(path);
    std::remove(path.c_str());
    EpubBuilder epub;
    epub.add("rl", "rl.xhtml",
             xhtml("<p>\u7d75<img src=\"data:image/png;base64," + base64(png) + "\"/></p>",
                   "<style>html { writing-mode: vertical-rl }</style>"));
    VerticalBook book(epub);
    ASSERT_TRUE(book.opened);
    book.view.goToPage(book.view.getPageCount() - 1);
    book.view.draw();
    bkRect red = extentOf(book.view.getDrawBuffer(), 0xFF0000);
    bkRect blue = extentOf(book.view.getDrawBuffer(), 0x0000FF);
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(blue.isEmpty());
    // The picture must keep its own size and stance: turned with the column it would be 60 wide
    // and 120 tall. The colours then tell which way up it is, as a half turn would keep the size
    // but put blue on top.
    EXPECT_EQ(red.width(), 120);
    EXPECT_EQ(red.height() + blue.height(), 60);
    EXPECT_EQ(red.bottom, blue.top);  // red on top, as drawn
}

TEST(VerticalPages, HostileNestingRunsAndEmptyDocumentsDrawWithoutHarm) {
    if (!hasCjkFace()) GTEST_SKIP() << "no CJK face in the build";
    EpubBuilder epub;
    std::string digits(5000, '7');
    // A document with an empty body that still names a mode, so a vertical flow has nothing to
    // show.
    epub.add("a", "a.xhtml", xhtml("", "<style>html { writing-mode: vertical-rl }</style>"));
    // A vertical cell inside a table inside a float, with a span of the other vertical direction
    // in it, in a document whose root names no mode.
    epub.add("b", "b.xhtml",
             xhtml("<div style=\"float: left; width: 30%\"><table><tr><td style=\"writing-mode: "
                   "vertical-rl\">\u7e26<span style=\"writing-mode: vertical-lr\">x</span></td>"
                   "</tr></table></div><p id=\"after\">after</p>"));
    // A combined run of 5000 digits, far longer than one em square can hold, followed by a
    // combined span with no text at all.
    epub.add("c", "c.xhtml",
             xhtml("<p>\u3042<span style=\"text-combine-upright: all\">" + digits +
                       "</span><span style=\"-epub-text-combine: horizontal\"></span></p>",
                   "<style>body { writing-mode: vertical-lr; text-orientation: upright }</style>"));
    VerticalBook book(epub);
    ASSERT_TRUE(book.opened);
    ASSERT_GT(book.view.getPageCount(), 1);
    // The loop holds no expectations of its own: it passes when every page can be shown and drawn
    // without a crash.
    for (int page = 0; page < book.view.getPageCount(); ++page) {
        book.view.goToPage(page);
        book.view.draw();
    }
    // The float's table is set horizontally: no flow starts inside it.
    int after = book.pageOf("d2.after");
    ASSERT_GE(after, 0);
    EXPECT_EQ(book.view.getPages()[size_t(after)].flow, BK_FLOW_HORIZONTAL);
}

}  // namespace
