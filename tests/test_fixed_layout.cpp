// Fixed-layout publications (each document one page at its own size,
// scaled to the reader's page, its positioned boxes in place), pictures
// given as data: URLs, and gzip-compressed SVG pictures.
#include <gtest/gtest.h>

#include <string>

#include "bkdocview.h"
#include "bkepub.h"
#include "bkimage.h"
#include "bkrender.h"
#include "doc_test_support.h"
#include "epub_fixture.h"
#include "opened_book.h"
#include "render_fixture.h"

namespace {

// Opened and laid out on a 600 × 800 page.
struct LaidOutBook : OpenedBook {
    // The view has the same 600 × 800 size as the buffers the tests draw into, so a pixel found in
    // a buffer is also a point in the view.
    explicit LaidOutBook(std::string data) : OpenedBook(std::move(data)) { view.resize(600, 800); }
};

// A filled rectangle as an SVG picture.
std::string svgBox(int width, int height, const char* colour) {
    // The rectangle takes 100% of both sides, so the box of its colour on a drawn page is the box
    // of the whole picture at whatever size it was laid out. The colour goes in unescaped and must
    // be a valid attribute value.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\"><rect width=\"100%\" height=\"100%\" fill=\"" + colour + "\"/></svg>";
}

// The box of the pixels of one colour on a drawn page; empty when none.
struct InkBox {
    // The left and top start above any real coordinate and the right and bottom below 0, so the
    // first matching pixel sets all four through the min and max in boxOf.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    // Columns count from 0, so one matching pixel is enough to lift the right edge to 0 or more.
    bool empty() const { return right < 0; }
    // Both edges are inclusive: columns 10 to 49 make a width of 40. On an empty box the result is
    // a large negative number, so ask empty() first.
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The match is exact, so edge pixels blended with the background fall outside the box. That can
// cost a pixel on a side, which is why the tests compare sizes with a tolerance.
InkBox boxOf(BkColorDrawBuf& buf, uint32_t colour) {
    InkBox box;
    for (int y = 0; y < buf.getHeight(); ++y)
        for (int x = 0; x < buf.getWidth(); ++x)
            if (buf.getPixel(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The area of the boxes of pure red over every page drawn.
int redAreaOnPages(LaidOutBook& book) {
    // This sums bounding boxes, not pixels: a 40 × 40 square counts 1600, and two red spots on one
    // page count with the gap between them.
    int red = 0;
    for (int page = 0; page < book.view.getPageCount(); ++page) {
        // The page has to be chosen before draw(), which paints the current one. The buffer is new
        // on every round, so red from an earlier page can't be counted again.
        book.view.goToPage(page);
        BkColorDrawBuf buf(600, 800);
        book.view.draw(&buf);
        InkBox box = boxOf(buf, 0xFF0000);
        if (!box.empty()) red += box.width() * box.height();
    }
    return red;
}

// Two documents of a 600 x 800 page: a blue mark in the top-left corner
// (60 x 80) and a red picture placed at (300, 400), 120 x 80; then a page
// of text.
std::string fixedLayoutBook(bool prePaginated) {
    EpubBuilder epub;
    // The flag changes this one property and nothing else, so any difference between the two books
    // comes from the declared layout.
    if (prePaginated) epub.metadata += "<meta property=\"rendition:layout\">pre-paginated</meta>";
    // This goes into the head of both documents. The zero margin keeps a picture's edge exactly at
    // its inset, which the position checks rely on.
    const std::string viewport =
        "<meta name=\"viewport\" content=\"width=600, height=800\"/>"
        "<style>img { position: absolute; margin: 0 }</style>";
    // The red picture is placed by a percentage and from the bottom, so both have to be resolved
    // against the viewport: left is 50% of 600 = 300, and top is 800 - 320 - 80 = 400.
    epub.add("p1", "p1.xhtml",
             xhtml("<p>The first page. <a href=\"p2.xhtml\">Onwards</a></p>"
                   "<img src=\"blue.svg\" alt=\"\" style=\"left: 0; top: 0; width: 60px; "
                   "height: 80px\"/>"
                   "<img src=\"red.svg\" alt=\"\" style=\"left: 50%; bottom: 320px; "
                   "width: 120px; height: 80px\"/>",
                   viewport));
    epub.add("p2", "p2.xhtml", xhtml("<p>The second page.</p>", viewport));
    // Each picture is needed twice: as an entry of the archive under its full path, and in the
    // manifest below under a path relative to the package document.
    epub.extraEntries.push_back({"OEBPS/blue.svg", svgBox(60, 80, "#0000FF")});
    epub.extraEntries.push_back({"OEBPS/red.svg", svgBox(120, 80, "#FF0000")});
    epub.extraManifest =
        "<item id=\"b\" href=\"blue.svg\" media-type=\"image/svg+xml\"/>"
        "<item id=\"r\" href=\"red.svg\" media-type=\"image/svg+xml\"/>";
    return epub.finish();
}

}  // namespace

TEST(FixedLayout, EachDocumentIsOnePageWithItsPicturesAtTheirScaledPlaces) {
    setUpTestFonts();
    LaidOutBook book(fixedLayoutBook(true));
    ASSERT_TRUE(book.opened);
    // This reference is read before the font size changes. Inside the loop the list is asked for
    // again, since a new layout may replace its contents.
    const BkPageList& pages = book.view.getPages();
    int fixedPages = 0;
    for (const BkPageRecord& page : pages)
        fixedPages += page.type == BK_PAGE_FIXED;
    EXPECT_EQ(fixedPages, 2);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages.back().type, BK_PAGE_FIXED);  // nothing of the second flows on
    // Counted from the end, so pages that come before the two documents don't shift the index.
    int first = int(pages.size()) - 2;
    // Either font size: the page is its maker's, only scaled.
    for (int fontSize : {22, 36}) {
        book.view.setFontSize(fontSize);
        // The count must hold at both font sizes, or the index worked out above would point at
        // another page.
        ASSERT_EQ(int(book.view.getPages().size()), first + 2) << fontSize;
        // Needed on each round, because following the link further down leaves the view on the
        // second page.
        book.view.goToPage(first);
        BkColorDrawBuf buf(600, 800);
        book.view.draw(&buf);
        InkBox blue = boxOf(buf, 0x0000FF), red = boxOf(buf, 0xFF0000);
        ASSERT_FALSE(blue.empty()) << fontSize;
        ASSERT_FALSE(red.empty()) << fontSize;
        // The mark gives the page's corner and its scale (80 rows of 800).
        double scale = blue.height() / 80.0;
        // Width and height must give the same scale, so the page isn't stretched. At a scale of
        // 0.9 the mark would be 54 × 72, and the red picture 108 × 72, starting 270 to the right
        // of the mark and 360 below it.
        EXPECT_NEAR(blue.width(), 60 * scale, 2);
        EXPECT_LT(scale, 1.0);  // the reader's page area is smaller than 600 x 800
        EXPECT_NEAR(red.left - blue.left, 300 * scale, 2) << fontSize;
        EXPECT_NEAR(red.top - blue.top, 400 * scale, 2) << fontSize;
        EXPECT_NEAR(red.width(), 120 * scale, 2) << fontSize;
        EXPECT_NEAR(red.height(), 80 * scale, 2) << fontSize;
        // Its link where the scaled page shows it, leading to the next page.
        ASSERT_EQ(book.view.getPageLinks().size(), 1u) << fontSize;
        BkDrawnLink link = book.view.getPageLinks().front();
        // A link broken over two lines would have more pieces, and the position checks below would
        // then cover just a part of it.
        ASSERT_EQ(link.pieces.size(), 1u);
        const bkRect& piece = link.pieces.front();
        EXPECT_GT(piece.left, blue.right) << fontSize;  // after "The first page."
        EXPECT_GE(piece.top, blue.top) << fontSize;
        EXPECT_LT(piece.bottom, blue.top + int(40 * scale)) << fontSize;  // the first line
        EXPECT_EQ(book.view.followLink(link, false), BkDocView::LinkResult::Jumped);
        EXPECT_EQ(book.view.getCurPage(), first + 1) << fontSize;
        // Centred across the page.
        int page = 600;
        // The mark's left edge is the left edge of the scaled page, so this compares the free
        // space on both sides. With margins of 20 and a scale of 0.9 the page is 540 wide and
        // starts at 30: 30 - 20 = 10 on the left, 600 - 20 - 570 = 10 on the right.
        EXPECT_NEAR(blue.left - book.view.getPageMargins().left,
                    page - book.view.getPageMargins().right - (blue.left + 600 * scale), 3);
    }
}

TEST(FixedLayout, AReflowableBookFlowsTheSameContent) {
    setUpTestFonts();
    LaidOutBook book(fixedLayoutBook(false));
    ASSERT_TRUE(book.opened);
    for (const BkPageRecord& page : book.view.getPages())
        EXPECT_NE(page.type, BK_PAGE_FIXED);
    // Without this check the test would also pass for a book whose second document was lost.
    EXPECT_NE(book.bodyText().find("The second page."), std::string::npos);
}

TEST(FixedLayout, ItemPropertiesWinOverThePackage) {
    setUpTestFonts();
    // The package flag sets the layout for the whole book, and the item's properties may override
    // it in either direction. The last two cases set the two against each other.
    struct Case {
        const char* name;
        bool package;
        const char* itemProperties;
        bool fixed;
    } cases[] = {
        {"package", true, "", true},
        {"item pre-paginated", false, "rendition:layout-pre-paginated", true},
        {"item reflowable in a fixed package", true, "rendition:layout-reflowable", false},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        if (c.package) epub.metadata += "<meta property=\"rendition:layout\">pre-paginated</meta>";
        epub.add("p1", "p1.xhtml", xhtml("<p>Only page.</p>"));
        // The spine item with its own properties, as the package writes them.
        epub.documents.back().inSpine = false;
        // The document was taken out of the builder's own spine, so this entry is what puts it in
        // the reading order, and it isn't listed twice.
        epub.extraSpine =
            std::string("<itemref idref=\"p1\" properties=\"") + c.itemProperties + "\"/>";
        std::string bytes = epub.finish();
        LaidOutBook book(bytes);
        ASSERT_TRUE(book.opened) << c.name;
        int fixedPages = 0;
        for (const BkPageRecord& page : book.view.getPages())
            fixedPages += page.type == BK_PAGE_FIXED;
        // The book has a single document, so it yields exactly one fixed page or none.
        EXPECT_EQ(fixedPages, c.fixed ? 1 : 0) << c.name;
    }
}

TEST(DataUrlPictures, DrawnWhenWholeAndShownByTheirWordsWhenNot) {
    setUpTestFonts();
    const std::string svg = svgBox(40, 40, "#FF0000");
    std::string percent;
    for (char ch : svg) {
        // The quote would end the src attribute and # would start a fragment. The percent sign
        // must be escaped too, since the drawing itself holds width="100%", which becomes 100%25.
        if (ch == '<' || ch == '>' || ch == '#' || ch == '"' || ch == '%' || ch == ' ') {
            // Room for the percent sign, two hex digits and the closing zero.
            char escape[4];
            // The cast keeps a char with its high bit set from being widened to a negative int,
            // which would print more than two digits. Here < gives %3C.
            snprintf(escape, sizeof(escape), "%%%02X", (unsigned char)ch);
            percent += escape;
        } else {
            percent += ch;
        }
    }
    // Several failing cases differ from a good one in a single point. The text/plain URL carries
    // the same drawing under another type, and the one over the limit is the good URL followed by
    // enough spaces to exceed kEpubMaxDataUrlBytes, so its length alone decides.
    struct Case {
        const char* name;
        std::string url;
        bool drawn;
    } cases[] = {
        {"percent-encoded SVG", "data:image/svg+xml," + percent, true},
        {"base64 SVG", "data:image/svg+xml;base64," + base64(svg), true},
        {"base64 with a charset", "data:image/svg+xml;charset=utf-8;base64," + base64(svg), true},
        {"broken escape", "data:image/svg+xml,%3Csvg%ZZ", false},
        {"base64 with foreign characters", "data:image/png;base64,iVBO!!RK", false},
        {"not a picture", "data:image/png;base64," + base64("plain words, no picture"), false},
        {"text, not an image type", "data:text/plain," + percent, false},
        {"over the limit", "data:image/svg+xml," + percent + std::string(kEpubMaxDataUrlBytes, ' '),
         false},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        epub.add("c1", "c1.xhtml",
                 xhtml("<p>Before.</p><p><img src=\"" + c.url + "\" alt=\"The red square\"/></p>"));
        LaidOutBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.name;
        int red = redAreaOnPages(book);
        // The alt text stands in for a picture that can't be used, so exactly one of the two must
        // appear: red on a page or these words in the text.
        bool words = book.bodyText().find("The red square") != std::string::npos;
        if (c.drawn) {
            // The square is 40 × 40 = 1600 pixels. Asking for 900 leaves room for blended edges
            // and some scaling, but not for a mere trace of red.
            EXPECT_GE(red, 30 * 30) << c.name;
            EXPECT_FALSE(words) << c.name;
        } else {
            EXPECT_EQ(red, 0) << c.name;
            EXPECT_TRUE(words) << c.name;
        }
    }
}

TEST(CompressedSvg, SvgzPicturesAreInflatedWithinTheLimit) {
    setUpTestFonts();
    const std::string svg = svgBox(40, 40, "#FF0000");
    // A drawing padded past the SVG limit inflates to too much: not drawn.
    std::string padded = svg;
    // The padding sits in an XML comment before the rectangle, so the drawing stays well formed
    // and its size is the one reason to refuse it. A run of one letter packs very small, so the
    // limit has to be applied to the inflated bytes, not to the file.
    padded.insert(padded.find("<rect"), "<!--" + std::string(kMaxSvgBytes, 'x') + "-->");
    // A gzip header takes at least 10 bytes, so the 12 bytes of the cut file hold at most 2 of the
    // packed data. The last case unpacks without error but gives no SVG.
    struct Case {
        const char* name;
        std::string file;
        bool drawn;
    } cases[] = {
        {"whole", gzipData(svg), true},
        {"cut short", gzipData(svg).substr(0, 12), false},
        {"inflates past the limit", gzipData(padded), false},
        {"gzip of something else", gzipData("plain words"), false},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        // The chapter is the same in all cases; what varies is the content of pic.svgz, still
        // declared as an SVG picture in the manifest.
        epub.add("c1", "c1.xhtml",
                 xhtml("<p>Before.</p><p><img src=\"pic.svgz\" alt=\"The red square\"/></p>"));
        epub.extraEntries.push_back({"OEBPS/pic.svgz", c.file});
        epub.extraManifest = "<item id=\"pic\" href=\"pic.svgz\" media-type=\"image/svg+xml\"/>";
        LaidOutBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.name;
        int red = redAreaOnPages(book);
        if (c.drawn)
            EXPECT_GE(red, 30 * 30) << c.name;
        else
            EXPECT_EQ(red, 0) << c.name;
    }
}

TEST(InlineSvg, ItsStyleAndItsClassRulesSizeIt) {
    setUpTestFonts();
    // The pieces fit together as one element: the opening tag below is left unclosed so that each
    // case can add its own attributes and the closing bracket, and this part ends with the closing
    // tag.
    const std::string drawing = "<rect width=\"100\" height=\"50\" fill=\"#FF0000\"/></svg>";
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\" ";
    struct Case {
        const char* name;
        std::string svg;
        std::string sheet;
        int width;  // of the red drawn, pixels; 0: the drawing's own size
    } cases[] = {
        {"own size", open + "width=\"100\" height=\"50\">" + drawing, "", 100},
        {"style attribute", open + "style=\"width: 240px\">" + drawing, "", 240},
        {"class rule of the page", open + "class=\"wide\">" + drawing,
         "<style>.wide { width: 300px }</style>", 300},
        {"svg rule of the page", open + ">" + drawing, "<style>svg { width: 200px }</style>", 200},
        // The rule names drawings only, not a picture file that is an SVG.
        {"svg rule beside a picture file", "<img src=\"pic.svg\" alt=\"\"/>",
         "<style>svg { width: 200px }</style>", 100},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        epub.add("c1", "c1.xhtml", xhtml("<p>Before.</p><div>" + c.svg + "</div>", c.sheet));
        // Every book carries this file, though just the last case refers to it. Its own width of
        // 100 is what that case expects despite the rule for svg.
        epub.extraEntries.push_back({"OEBPS/pic.svg", svgBox(100, 50, "#FF0000")});
        epub.extraManifest = "<item id=\"p\" href=\"pic.svg\" media-type=\"image/svg+xml\"/>";
        LaidOutBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.name;
        book.view.goToPage(0);
        BkColorDrawBuf buf(600, 800);
        // The drawing's page isn't known beforehand, so all are drawn and the widest red box
        // counts. The rectangle fills the 100 × 50 viewBox, so its width is the drawing's laid out
        // width.
        int widest = 0;
        for (int page = 0; page < book.view.getPageCount(); ++page) {
            book.view.goToPage(page);
            book.view.draw(&buf);
            InkBox box = boxOf(buf, 0xFF0000);
            if (!box.empty()) widest = std::max(widest, box.width());
        }
        EXPECT_NEAR(widest, c.width, 2) << c.name;
    }
}

TEST(FixedLayout, DamagedSizesAndPlacesStayBounded) {
    setUpTestFonts();
    EpubBuilder epub;
    epub.metadata += "<meta property=\"rendition:layout\">pre-paginated</meta>";
    // The declared width is far too large and the height negative, so neither can be taken as a
    // page side as it stands.
    const std::string head =
        "<meta name=\"viewport\" content=\"width=99999999, height=-5\"/>"
        "<style>img, p { position: absolute; margin: 0 }</style>";
    // The insets and sizes point far outside the page in different units, and the last paragraph
    // is a positioned box inside another, so its place depends on a parent that is itself far
    // away.
    epub.add("p1", "p1.xhtml",
             xhtml("<p style=\"left: -99999px; top: 99999px; width: 99999px\">Far away</p>"
                   "<img src=\"blue.svg\" alt=\"\" style=\"left: -100000px; width: 100000px; "
                   "height: 100000px\"/><div style=\"position: absolute; bottom: -5000%; "
                   "right: 9999em\"><p style=\"position: fixed; left: 50%\">x</p></div>",
                   head));
    // Here the excess is in the drawing: a viewBox 99999 wide and a thousand million high, written
    // with an exponent.
    epub.add("p2", "p2.xhtml",
             xhtml("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 99999 1e9\">"
                   "<rect width=\"10\" height=\"10\"/></svg>",
                   head));
    epub.extraEntries.push_back({"OEBPS/blue.svg", svgBox(60, 80, "#0000FF")});
    epub.extraManifest = "<item id=\"b\" href=\"blue.svg\" media-type=\"image/svg+xml\"/>";
    LaidOutBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    int fixedPages = 0;
    // The height bound is checked on all pages, fixed or not.
    for (const BkPageRecord& page : book.view.getPages()) {
        fixedPages += page.type == BK_PAGE_FIXED;
        // A page no larger than the largest declared side allows.
        EXPECT_LE(page.height, kEpubMaxViewportSide);
    }
    EXPECT_EQ(fixedPages, 2);
    // No pixels are compared here. The point is that drawing pages with such boxes comes to an end
    // without failing.
    for (int page = 0; page < book.view.getPageCount(); ++page) {
        book.view.goToPage(page);
        BkColorDrawBuf buf(600, 800);
        book.view.draw(&buf);
    }
}

TEST(FixedLayout, APageOfTextSetAsSvgIsDrawnAsMade) {
    setUpTestFonts();
    // The red strip covers 100 × 20 of the drawing and shows whether it was painted; the 300
    // letters make the drawing count as a page of text.
    const std::string page =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
        "<rect width=\"100\" height=\"20\" fill=\"#FF0000\"/><text y=\"50\">" +
        std::string(300, 'x') + "</text></svg>";
    // At its own size the strip has an area of 2000, so the fixed page must show more than half of
    // that. In the reflowed book the strip goes away with the drawing and no red may remain.
    for (bool prePaginated : {true, false}) {
        EpubBuilder epub;
        if (prePaginated)
            epub.metadata += "<meta property=\"rendition:layout\">pre-paginated</meta>";
        epub.add("p1", "p1.xhtml", xhtml("<p>Page.</p>" + page));
        LaidOutBook book(epub.finish());
        ASSERT_TRUE(book.opened);
        // Reflowed, a page of prose is set anew as text; fixed, it is drawn.
        if (prePaginated)
            EXPECT_GT(redAreaOnPages(book), 100 * 10);
        else
            EXPECT_EQ(redAreaOnPages(book), 0);
    }
}

TEST(FixedLayout, MarksAndClicksMeetTheWordsOnTheScaledPage) {
    setUpTestFonts();
    LaidOutBook book(fixedLayoutBook(true));
    ASSERT_TRUE(book.opened);
    int page = int(book.view.getPages().size()) - 2;
    book.view.goToPage(page);
    InkBox box;
    // Each call draws the current page and also leaves the mark's box in the outer variable, which
    // the click below depends on. The result is the mark's width, or 0 when there is none.
    auto marked = [&] {
        BkColorDrawBuf buf(600, 800);
        book.view.draw(&buf);
        box = boxOf(buf, markColorOf(0));
        return box.empty() ? 0 : box.width();
    };
    EXPECT_EQ(marked(), 0);
    // "first" of "The first page.", marked after the page was drawn (and kept).
    DocPointer paragraph =
        createPointer(book.view.getDocument(), wide("/FictionBook/body/section[1]/p"));
    ASSERT_FALSE(paragraph.isNull());
    DocPointer text(paragraph.node->childAt(0), 0);
    // Offsets count characters of the text node: "The " takes 0 to 3, so "first" runs from 4 up to
    // 9, with the end not included. The closing 0 picks the mark colour that marked() looks for.
    book.view.getSelections().push_back(
        DocRange(DocPointer(text.node, 4), DocPointer(text.node, 9), 0));
    // The selection list was changed directly, so the view has to be told before the next draw;
    // the same goes for clearing it at the end.
    book.view.updateMarks();
    EXPECT_GT(marked(), 10);
    // A click on the marked word finds it through the page's scale.
    bkPoint middle((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    // The point is in pixels of the drawn page. If the scale were left out on the way back to the
    // layout, the hit would land on other text or none.
    DocPointer clicked = book.view.getBookmarkAtPoint(middle);
    EXPECT_EQ(clicked.node, text.node);
    EXPECT_GE(clicked.offset, 4);
    EXPECT_LE(clicked.offset, 9);
    book.view.getSelections().clear();
    book.view.updateMarks();
    EXPECT_EQ(marked(), 0);
}

TEST(FixedLayout, ARelativeBoxMovesByItsInsetsFromItsPlace) {
    setUpTestFonts();
    EpubBuilder epub;
    epub.metadata += "<meta property=\"rendition:layout\">pre-paginated</meta>";
    // Unlike the other fixed books, this head has no rule that positions pictures, so they stay in
    // the flow.
    const std::string head = "<meta name=\"viewport\" content=\"width=600, height=800\"/>";
    const std::string picture = "<img src=\"green.svg\" alt=\"\"/>";
    epub.add("p1", "p1.xhtml", xhtml("<p>Words.</p><div>" + picture + "</div>", head));
    // The second document repeats the first up to the moved box, so the place the picture would
    // have had is known from page one. The empty box at the end adds a percentage inset on a box
    // without content.
    epub.add("p2", "p2.xhtml",
             xhtml("<p>Words.</p><div style=\"position: relative; left: 100px; top: 50px\">" +
                       picture + "</div><div style=\"position: relative; bottom: 10%\"/>",
                   head));
    epub.extraEntries.push_back({"OEBPS/green.svg", svgBox(30, 30, "#00FF00")});
    epub.extraManifest = "<item id=\"g\" href=\"green.svg\" media-type=\"image/svg+xml\"/>";
    LaidOutBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    int first = int(book.view.getPages().size()) - 2;
    InkBox boxes[2];
    for (int i = 0; i < 2; ++i) {
        book.view.goToPage(first + i);
        BkColorDrawBuf buf(600, 800);
        book.view.draw(&buf);
        boxes[i] = boxOf(buf, 0x00FF00);
        // An empty box has no usable width, and the scale below is taken from the first one.
        ASSERT_FALSE(boxes[i].empty()) << i;
    }
    // The scale from a 30 pixel box is good to a pixel in 30.
    double scale = boxes[0].width() / 30.0;
    // One pixel of error in 30 grows to about 3.3 over 100 pixels and 1.7 over 50, hence
    // tolerances of 4 and 3. At a scale of 0.9 the picture should move by 90 and 45.
    EXPECT_NEAR(boxes[1].left - boxes[0].left, 100 * scale, 4);
    EXPECT_NEAR(boxes[1].top - boxes[0].top, 50 * scale, 3);
}

TEST(FixedLayout, SpreadsPairAsTheBookAsksOnTwoPages) {
    setUpTestFonts();
    // The order right, left, left, right forces a gap: the second and third pages both ask for the
    // left side, so they can't share a screen. The side is given both with and without the
    // rendition prefix.
    const char* const sides[] = {"page-spread-right", "page-spread-left", "page-spread-left",
                                 "rendition:page-spread-right"};
    // Left to right the earlier page of a screen is on the left; right to
    // left it is on the right, so the sides ask for the other indexes.
    for (bool rightToLeft : {false, true}) {
        EpubBuilder epub;
        epub.metadata += "<meta property=\"rendition:layout\">pre-paginated</meta>";
        if (rightToLeft) epub.spineAttributes = " page-progression-direction=\"rtl\"";
        std::string spine;
        for (int i = 0; i < 4; ++i) {
            std::string id = "p" + std::to_string(i + 1);
            epub.add(id, id + ".xhtml", xhtml("<p>Page " + std::to_string(i + 1) + ".</p>"));
            epub.documents.back().inSpine = false;
            spine += "<itemref idref=\"" + id + "\" properties=\"" + sides[i] + "\"/>";
        }
        epub.extraSpine = spine;
        LaidOutBook book(epub.finish());
        ASSERT_TRUE(book.opened);
        // The index of each document's page.
        auto placesOfDocuments = [&] {
            // Gaps and other pages are passed over but still count in the index, so a jump between
            // two results shows an empty page.
            std::vector<int> places;
            const BkPageList& pages = book.view.getPages();
            for (size_t i = 0; i < pages.size(); ++i)
                if (pages[i].type == BK_PAGE_FIXED) places.push_back(int(i));
            return places;
        };
        // One page at a time: no gaps.
        std::vector<int> single = placesOfDocuments();
        ASSERT_EQ(single.size(), 4u);
        for (size_t i = 1; i < single.size(); ++i)
            EXPECT_EQ(single[i], single[i - 1] + 1);
        // The doubled width gives each of the two pages the 600 × 800 it had alone.
        book.view.setViewMode(1, 2);
        book.view.resize(1200, 800);
        ASSERT_EQ(book.view.getVisiblePageCount(), 2);
        std::vector<int> paired = placesOfDocuments();
        ASSERT_EQ(paired.size(), 4u);
        // The slot of the right side: odd indexes left to right, even ones
        // right to left.
        int right = rightToLeft ? 0 : 1;
        // Left to right, with one page before them, the four land on 1, 2, 4 and 5, and 3 is the
        // gap. Right to left, starting at 0, they land on 0, 1, 3 and 4, and 2 is the gap.
        EXPECT_EQ(paired[0] % 2, right) << rightToLeft;
        EXPECT_EQ(paired[1], paired[0] + 1) << rightToLeft;  // left, beside it
        EXPECT_EQ(paired[2], paired[1] + 2) << rightToLeft;  // left again: after an empty page
        EXPECT_EQ(paired[3], paired[2] + 1) << rightToLeft;  // right
        // The gap is a real record in the page list with height 0, so code that walks the list
        // must expect pages without content.
        EXPECT_EQ(book.view.getPages()[size_t(paired[1] + 1)].height, 0) << rightToLeft;
    }
}
