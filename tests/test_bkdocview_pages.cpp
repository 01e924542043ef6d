// The view's pages and positions: navigation commands, the place kept across
// zoom, resize, rotation and mode changes, scroll information, window
// points, pointers and document points, the table of contents, the page
// header and the cover, drawn through a recording buffer with fonts whose
// every character has one width, so that positions can be worked out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bkdocview.h"
#include "doc_test_support.h"
#include "fixed_view_test.h"
#include "render_fixture.h"

namespace {

// The first text node whose text starts with `prefix`.
DocPointer textStarting(ldomDocument* document, const std::string& prefix) {
    DocPointer found;
    document->getRootNode()->forEachNode([&](ldomNode* node) {
        // The walk goes on after a match, so the isNull() test is what keeps the first one instead
        // of the last. With no match the result stays a null pointer, which the tests assert
        // against before using it.
        if (found.isNull() && node->isText() &&
            utf8(getText(DocPointer(node, -1))).compare(0, prefix.size(), prefix) == 0)
            found = DocPointer(node, 0);
    });
    return found;
}

// Each test builds its view through open(), except the one that needs the state before the first
// resize. The fixed advances let the tests state expected pixels as plain sums.
class DocViewPagesTest : public FixedViewTest {
protected:
    // Loads the book into a fresh view of the given window size.
    void open(const std::string& xml, int width = 600, int height = 800, bool cover = false) {
        bytes = xml;
        view.reset(new BkDocView(*engine));
        // Set before the book is loaded and sized, so the first layout already has or lacks the
        // cover and page 0 means the same thing for the whole test.
        view->setShowCover(cover);
        ASSERT_TRUE(view->loadDocument(
            createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()))));
        // Loading alone lays nothing out. The first resize() does, which is why isRendered() is
        // checked only after it.
        view->resize(width, height);
        ASSERT_TRUE(view->isRendered());
    }

    // The paragraph word at the start of the visible part ("s2p7").
    std::string topText() {
        // A null bookmark is how the view reports that the cover is at the top, since the cover
        // has no text node to point into.
        DocPointer top = view->bookmarkAtPos();
        if (top.isNull()) return "cover";
        std::string text = utf8(getText(DocPointer(top.node, -1)));
        // The cut is made from the start of the node, not from the bookmark's offset, so a page
        // that begins in the middle of a paragraph still gives that paragraph's first word. A text
        // without a space is returned whole.
        return text.substr(0, text.find(' '));
    }

    // The page the bookmark's line is on is one of the visible ones.
    void expectBookmarkShown(const char* after) {
        int page = view->getPageOfPointer(view->getBookmark());
        int current = view->getCurPage();
        // In page mode the visible part is a range of whole pages: with page 4 current and two
        // shown, pages 4 and 5 pass and page 6 fails. Scroll mode has no such range, so there the
        // line's y is held against the pixels from getPos() over the height of the page area.
        if (view->getViewMode() == 1) {
            EXPECT_GE(page, current) << after;
            EXPECT_LT(page, current + view->getVisiblePageCount()) << after;
        } else {
            int y = toPoint(view->getBookmark()).y;
            EXPECT_GE(y, view->getPos()) << after;
            EXPECT_LT(y, view->getPos() + view->getPageAreaHeight()) << after;
        }
    }

    std::string bytes;
};

// ------------------------------------------------------------ navigation

TEST_F(DocViewPagesTest, PageCommandsMoveByThePagesShownAndStayInTheBook) {
    open(numberedBook(3, 20));
    int last = view->getPageCount() - 1;
    // The steps go to page 4 and expect it to differ from the last page, and later ones use page
    // 3, so the book has to be long enough.
    ASSERT_GT(last, 6);
    struct Step {
        BkDocViewCommand command;
        int param;
        int page;
    } steps[] = {
        {BkDocViewCommand::PageDown, 1, 1},    {BkDocViewCommand::LineDown, 1, 2},
        {BkDocViewCommand::PageUp, 1, 1},      {BkDocViewCommand::LineUp, 1, 0},
        {BkDocViewCommand::PageUp, 1, 0},      {BkDocViewCommand::End, 0, last},
        {BkDocViewCommand::PageDown, 1, last}, {BkDocViewCommand::GoToPage, 4, 4},
        {BkDocViewCommand(42), 0, 4},          {BkDocViewCommand::GoToPage, 100000, last},
        {BkDocViewCommand::GoToPage, -3, 0},   {BkDocViewCommand::Begin, 0, 0},
    };
    // The steps build on each other: every row starts on the page the row before it left. In page
    // mode the line commands move by a page as well, so PageDown and LineDown lead from 0 to 1 to
    // 2. Moves past either end stay on the end page, an unknown command (42) leaves page 4 where
    // it is, and the page numbers 100000 and -3 are brought to the last page and to 0.
    for (const Step& step : steps) {
        view->doCommand(step.command, step.param);
        EXPECT_EQ(view->getCurPage(), step.page) << "command " << int(step.command);
        // In page mode the position is the exact top of the current page, whichever command led
        // there.
        EXPECT_EQ(view->getPos(), view->getPages()[step.page].start);
    }
    // A position inside a page, here 5 pixels below its top, selects the page that holds it. The
    // scroll information then counts in pages, not pixels: pos is 3 and maxPos the index of the
    // last page.
    view->doCommand(BkDocViewCommand::GoToPos, view->getPages()[3].start + 5);
    EXPECT_EQ(view->getCurPage(), 3);
    EXPECT_EQ(view->getPageInfo().pos, 3);
    EXPECT_EQ(view->getPageInfo().maxPos, last);
    // The status line counts from 1, as the page header does.
    EXPECT_EQ(utf8(view->getPageInfo().text), "4 / " + std::to_string(last + 1));
}

TEST_F(DocViewPagesTest, TwoPagesStepByTwoAndStartOnAnEvenPage) {
    open(numberedBook(3, 20), 1200, 800);
    view->setPagesVisible(2);
    ASSERT_EQ(view->getVisiblePageCount(), 2);
    // Pages are shown as the pairs 2-3, 4-5 and so on. PageDown with 1 moves one pair, from 2 to
    // 4.
    view->goToPage(2);
    view->doCommand(BkDocViewCommand::PageDown, 1);
    EXPECT_EQ(view->getCurPage(), 4);
    // Page 5 is the second of its pair, so the position moves to page 4, the even page that starts
    // the pair. PageUp from there gives 2, not 3.
    view->setPos(view->getPages()[5].start + 3, true);
    EXPECT_EQ(view->getCurPage(), 4);
    view->doCommand(BkDocViewCommand::PageUp, 1);
    EXPECT_EQ(view->getCurPage(), 2);
}

TEST_F(DocViewPagesTest, TwoPagesNeedAWideEnoughWindow) {
    struct Case {
        int width, height, fontSize, visible;
    } cases[] = {
        {700, 500, 36, 1},   // 700 < 20 x 36
        {800, 500, 36, 2},   //
        {1000, 900, 26, 1},  // not 6:5 wide
        {1080, 900, 26, 2},
    };
    // Two conditions decide: the width must be at least 20 times the font size and at least 6/5 of
    // the height. 800 passes the first with 36 (720) and the second with 500 (600). 1000 is below
    // 900 x 6 / 5 = 1080, while exactly 1080 passes, so the limit itself counts as wide enough. A
    // window that fails shows one page although two were asked for.
    for (const Case& c : cases) {
        open(numberedBook(1, 5), c.width, c.height);
        view->setFontSize(c.fontSize);
        view->setPagesVisible(2);
        EXPECT_EQ(view->getVisiblePageCount(), c.visible) << c.width << "x" << c.height;
    }
}

TEST_F(DocViewPagesTest, ScrollModeScalesTheScrollBarAndMapsItBack) {
    open(numberedBook(8, 60));
    view->setViewMode(0, 1);
    int full = view->getFullHeight();
    // The document has to be taller than twice the largest scroll value, otherwise no scaling
    // would be needed and the checks on the shift below would mean nothing.
    ASSERT_GT(full, 0x4000 * 2);
    view->doCommand(BkDocViewCommand::GoToPos, full / 2);
    const BkPageInfo& info = view->getPageInfo();
    EXPECT_GT(info.shift, 0);
    // The two bounds together pin the shift to the smallest one that fits. A height of 50000, for
    // instance, gives 25000 when shifted by 1, still above 0x4000 (16384), and 12500 when shifted
    // by 2, which lies between 0x2000 (8192) and 0x4000.
    EXPECT_LE(full >> info.shift, 0x4000);
    EXPECT_GT(full >> info.shift, 0x2000);
    EXPECT_EQ(info.pos, view->getPos() >> info.shift);
    // Mapping back is the opposite shift, so with a shift of 2 the scroll value 1000 stands for y
    // 4000. A value beyond the bar's range is limited to the full height.
    EXPECT_EQ(view->scrollPosToY(1000), 1000 << info.shift);
    EXPECT_EQ(view->scrollPosToY(1 << 30), full);
    // The percentage is worked out in 64 bits here because the position times 100 could outgrow an
    // int in a long document.
    EXPECT_EQ(utf8(info.text), std::to_string(int64_t(view->getPos()) * 100 / full) + "%");
    // Moving past the end shows the last screen; before the start the first.
    view->doCommand(BkDocViewCommand::PageDown, 1000);
    // The last valid position leaves one full screen of text, so the end of the document lies at
    // the bottom of the window and not at its top.
    EXPECT_EQ(view->getPos(), full - view->getPageAreaHeight());
    view->doCommand(BkDocViewCommand::LineUp, 100000);
    EXPECT_EQ(view->getPos(), 0);
    view->doCommand(BkDocViewCommand::LineDown, 2);
    // One line step in scroll mode is one and a half times the font size, rounded down: 26 gives
    // 39, so two steps move 78 pixels.
    EXPECT_EQ(view->getPos(), 2 * (view->getFontSize() * 3 / 2));
}

// ------------------------------------------------------------ the place

TEST_F(DocViewPagesTest, TheTextAtTheTopStaysInViewAcrossEveryLayoutChange) {
    open(numberedBook(4, 30), 600, 800, true);
    view->goToPage(view->getPageCount() / 2);
    view->doCommand(BkDocViewCommand::PageDown, 1);
    // This pointer is the reference for the whole test. Each layout change must place the view by
    // it. Taking a new bookmark from the top of every new page instead would let the place drift
    // back a little with each change.
    DocPointer place = view->getBookmark();
    ASSERT_FALSE(place.isNull());
    std::string first = topText();

    view->doCommand(BkDocViewCommand::ZoomIn, 1);
    EXPECT_EQ(view->getBookmark(), place);
    expectBookmarkShown("zoom in");
    // Two steps down after one step up end one size below the start, so the place is tested with
    // smaller text as well as with larger.
    view->zoomFont(-1);
    view->zoomFont(-1);
    expectBookmarkShown("zoom out");
    view->resize(500, 700);
    expectBookmarkShown("resize");
    // The window stays 500 x 700, but a quarter turn lays the page out 700 wide.
    view->setRotateAngle(1);
    EXPECT_EQ(view->getPageAreaWidth(), 700);
    expectBookmarkShown("rotate");
    view->setInterline(160);
    expectBookmarkShown("interline");
    view->setViewMode(0, 1);
    expectBookmarkShown("scroll mode");
    // Scroll mode shows the bookmark's line whole at the top.
    EXPECT_EQ(topText(), first);
    // Rotated, the page is 700 x 500 with a 22 pixel font, wide enough for two pages, so the
    // bookmark may lie on either page of the pair.
    view->setViewMode(1, 2);
    expectBookmarkShown("page mode");
    view->setRotateAngle(0);
    // At 600 x 800 the window is narrower than 6:5, so a single page shows again although two are
    // still asked for. With the bookmark unchanged, the same paragraph has to be back at the top.
    view->resize(600, 800);
    view->setFontSize(26);
    view->setInterline(130);
    expectBookmarkShown("back");
    EXPECT_EQ(view->getBookmark(), place);
    EXPECT_EQ(topText(), first);
}

TEST_F(DocViewPagesTest, TheCoverStaysInViewWhenTheLayoutChanges) {
    open(numberedBook(2, 10), 600, 800, true);
    ASSERT_EQ(view->getPages()[0].type, BK_PAGE_COVER);
    view->doCommand(BkDocViewCommand::Begin, 0);
    // The cover has no text to hold as a place. Zooming must therefore keep page 0 as such and not
    // go to the first page with text.
    view->doCommand(BkDocViewCommand::ZoomIn, 1);
    EXPECT_EQ(view->getCurPage(), 0);
    EXPECT_EQ(topText(), "cover");
}

TEST_F(DocViewPagesTest, APlaceBetweenBlocksStandsForTheBlockBelow) {
    open(numberedBook(2, 10));
    // The first line of section 2's title: one pixel above its top is the
    // gap after section 1.
    DocPointer part2 = textStarting(view->getDocument(), "Part 2");
    ASSERT_FALSE(part2.isNull());
    int lineTop = 0;
    // toPoint() gives a y inside the line and, through its second argument, the top of that line.
    // The next check makes sure the two differ, because the test depends on working from the
    // line's very first pixel row.
    bkPoint at = toPoint(part2, &lineTop);
    ASSERT_GT(at.y, lineTop);
    DocPointer above = pointerAtPoint(view->getDocument(), 0, lineTop - 1);
    DocPointer below = pointerAtPoint(view->getDocument(), 0, lineTop);
    EXPECT_EQ(below, part2);
    // Only the y is compared: the point in the gap must lead to the same line as the title,
    // whichever character of it the pointer names.
    EXPECT_EQ(toPoint(above).y, at.y);
}

TEST_F(DocViewPagesTest, PointersAndDocumentPointsRoundTrip) {
    open(numberedBook(1, 6));
    // FixedFont: advance 13 at size 26; the paragraph's words are known.
    const DocPointer start = textStarting(view->getDocument(), "s1p2 ");
    ASSERT_FALSE(start.isNull());
    for (int offset : {0, 1, 5, 9, 12}) {
        DocPointer pointer(start.node, offset);
        bkPoint point = toPoint(pointer);
        ASSERT_GE(point.y, 0);
        // The point is moved one pixel right to lie inside the character's 13 pixel cell and not
        // on the border it shares with the character before. Offset 5, for example, starts 65
        // pixels after offset 0 on the same line, and the test asks at 66.
        EXPECT_EQ(pointerAtPoint(view->getDocument(), point.x + 1, point.y), pointer) << offset;
    }
    // A null pointer has no place and gives -1, and a missing document gives a null pointer, so
    // neither case can be taken for the valid point (0, 0) or the start of the book.
    EXPECT_EQ(toPoint(DocPointer()).x, -1);
    EXPECT_TRUE(pointerAtPoint(nullptr, 0, 0).isNull());
    // The description is never laid out.
    DocPointer title = createPointer(view->getDocument(),
                                     lString16("/FictionBook/description/title-info/book-title"));
    ASSERT_FALSE(title.isNull());
    // A y of -1 tells a node that exists but has no place in the layout from text at the very top,
    // whose y is 0 or more.
    EXPECT_EQ(toPoint(title).y, -1);
}

TEST_F(DocViewPagesTest, SelectionsBecomeMarksInDocumentPixels) {
    open(numberedBook(1, 6));
    DocPointer start = textStarting(view->getDocument(), "s1p2 ");
    ASSERT_FALSE(start.isNull());
    view->getSelections().push_back(
        DocRange(DocPointer(start.node, 0), DocPointer(start.node, 4), DOC_RANGE_MARKED_WORD));
    view->getSelections().push_back(
        DocRange(DocPointer(start.node, 4), DocPointer(start.node, 4), 0));  // empty
    // The ranges were added directly to the view's own list, so the marks have to be worked out
    // from it explicitly. The range whose start equals its end gives no mark, which leaves one for
    // the two selections.
    view->updateMarks();
    ASSERT_EQ(view->getMarks().size(), 1u);
    const MarkedRange& mark = view->getMarks()[0];
    // The four characters "s1p2" at 13 pixels each make the mark 52 pixels wide. Start and end
    // share a y because the word lies on one line.
    EXPECT_EQ(mark.endX - mark.startX, 4 * 13);
    EXPECT_EQ(mark.startY, mark.endY);
    EXPECT_EQ(mark.flags, DOC_RANGE_MARKED_WORD);
}

// ------------------------------------------------------------ settings

TEST_F(DocViewPagesTest, ZoomStepsThroughTheSizeList) {
    struct Case {
        int from;
        int delta;
        bool cycle;
        int to;
    } cases[] = {
        {26, 1, false, 30},  {42, 1, false, 42}, {42, 1, true, 16},
        {16, -1, false, 16}, {16, -1, true, 42}, {30, -1, false, 26},
    };
    open(numberedBook(1, 3));
    for (const Case& c : cases) {
        // The list is set anew for each case because the cycling flag comes with it. Without
        // cycling a step past either end stays there, so 42 remains 42. With it the step goes
        // round to the other end, from 42 to 16 and from 16 to 42.
        view->setFontSizes({16, 18, 22, 26, 30, 36, 42}, c.cycle);
        view->setFontSize(c.from);
        view->zoomFont(c.delta);
        EXPECT_EQ(view->getFontSize(), c.to) << c.from << (c.cycle ? " cycling" : "");
    }
    // 27 is 1 away from 26 and 3 away from 30, so 26 is taken. The tie is 20 below: it is 2 away
    // from both 18 and 22, and the smaller one wins.
    view->setFontSize(27);
    EXPECT_EQ(view->getFontSize(), 26);  // the nearest size, the smaller on ties
    view->setFontSize(20);
    EXPECT_EQ(view->getFontSize(), 18);
}

TEST_F(DocViewPagesTest, WindowSidesOutOfRangeBecomeTheSmallestSide) {
    open(numberedBook(1, 3));
    // One side is too small and the other one past the maximum. Both become 80, so a side that is
    // too large is not cut down to the maximum but treated like an invalid one.
    view->resize(50, kMaxWindowSide + 1);
    EXPECT_EQ(view->getPageAreaWidth(), 80);
    EXPECT_EQ(view->getPageAreaHeight(), 80);
    // A 4K screen at twice the logical size is within the range.
    view->resize(3840, 2160);
    EXPECT_EQ(view->getPageAreaWidth(), 3840);
    // At angle 3 the page's sides are swapped against the window's: a window of 300 x 200 gives a
    // page 200 wide. The window size and the draw buffer keep the unturned 300.
    view->setRotateAngle(3);
    view->resize(300, 200);
    EXPECT_EQ(view->getPageAreaWidth(), 200);
    EXPECT_EQ(view->getWindowWidth(), 300);
    EXPECT_EQ(view->getDrawBuffer().getWidth(), 300);  // drawn turned to the window
}

TEST_F(DocViewPagesTest, HeaderFlagsSetTheTopMargin) {
    open(numberedBook(1, 3));
    // Without header items the top margin is 18. With all of them it grows to 34, which leaves
    // room for the header's rectangle from 4 to 30.
    view->setHeaderFlags(0);
    EXPECT_EQ(view->getPageMargins().top, 18);
    bkRect header;
    view->setHeaderFlags(PGHDR_ALL);
    EXPECT_EQ(view->getPageMargins().top, 34);
    view->getPageHeaderRect(1, header);
    EXPECT_EQ(header, bkRect(4, 4, 596, 30));
    view->getPageHeaderRect(0, header);
    EXPECT_TRUE(header.isEmpty());  // the first page has no header
}

TEST_F(DocViewPagesTest, WindowPointsTurnBackToThePage) {
    open(numberedBook(1, 20), 600, 800);
    view->goToPage(1);
    // Read once before the loop and used for every angle. This holds because the loop below gives
    // each rotation a page of the same 600 x 800, so page 1 starts at the same y throughout.
    int start = view->getPages()[1].start;
    struct Case {
        int angle;
        bkPoint window;
        bool inside;
        bkPoint document;
    } cases[] = {
        {0, {100, 200}, true, {100 - 18, 200 - 42}},
        {0, {5, 200}, false, {}},
        {1, {200, 500}, true, {500 - 18, 799 - 200 - 42}},
        {2, {499, 599}, true, {599 - 499 - 18, 799 - 599 - 42}},
        {3, {200, 100}, true, {599 - 100 - 18, 200 - 42}},
    };
    // The text area starts at (18, 42) on the page. At angle 1 the window point (200, 500) is the
    // page point (500, 799 - 200), that is (500, 599), and so (482, 557) in the text. At angle 2
    // both axes are reversed: (499, 599) becomes (100, 200), then (82, 158). The point (5, 200)
    // lies in the left margin and is refused.
    for (const Case& c : cases) {
        view->setRotateAngle(c.angle);
        // Odd angles turn the page on its side, so the window's sides are swapped to keep the page
        // itself 600 x 800.
        view->resize(c.angle & 1 ? 800 : 600, c.angle & 1 ? 600 : 800);
        view->goToPage(1);
        // windowToDocument() changes the point it is given, so it works on a copy and the case
        // keeps its values for the comparison.
        bkPoint point = c.window;
        ASSERT_EQ(view->windowToDocument(point), c.inside) << c.angle;
        if (!c.inside) continue;
        EXPECT_EQ(point.x, c.document.x) << c.angle;
        // Document points count from the top of the book, not of the page, which is why the start
        // of page 1 is added.
        EXPECT_EQ(point.y, c.document.y + start) << c.angle;
    }
}

// ------------------------------------------------------------ contents

TEST_F(DocViewPagesTest, ContentsListTitledSectionsWithTheirPages) {
    open(fictionBook("<title-info><book-title>T</book-title></title-info>",
                     "<body><section><title><p>One</p><p>first</p></title><p>a</p>"
                     "<section><p>untitled</p></section><section><p>untitled</p></section>"
                     "</section>"
                     "<section><p>no title</p><section><title><p>Hidden</p></title></section>"
                     "</section>"
                     "<section><title><p>Two</p></title><p>b</p>"
                     "<section><title><p>Two.1</p></title><p>c</p></section></section>"
                     "</body><body name=\"notes\"><section><title><p>Note</p></title></section>"
                     "</body>"));
    const TocItem& root = view->getToc();
    EXPECT_EQ(root.level, 0);
    // Only "One" and "Two" are left at the top. A section without a title gives no entry and hides
    // the titled sections inside it, as "Hidden" shows, and the notes body adds nothing. The two
    // paragraphs of the first title are joined by a space.
    ASSERT_EQ(root.children.size(), 2u);
    const TocItem& one = *root.children[0];
    EXPECT_EQ(utf8(one.name), "One first");
    EXPECT_TRUE(one.children.empty());
    const TocItem& two = *root.children[1];
    EXPECT_EQ(utf8(two.name), "Two");
    // The index counts from 0 among the entries kept, not among the sections of the book: "Two" is
    // the third section but the second entry.
    EXPECT_EQ(two.index, 1);
    ASSERT_EQ(two.children.size(), 1u);
    EXPECT_EQ(two.children[0]->level, 2);
    EXPECT_EQ(two.children[0]->parent, &two);
    EXPECT_EQ(view->getPageOfPointer(one.position), 0);
    EXPECT_GE(view->getPageOfPointer(two.children[0]->position),
              view->getPageOfPointer(two.position));
    view->goToBookmark(two.position);
    EXPECT_EQ(view->getBookmark(), two.position);
}

TEST_F(DocViewPagesTest, ContentsOfALongBookFallOnIncreasingPages) {
    open(numberedBook(6, 25));
    const TocItem& root = view->getToc();
    ASSERT_EQ(root.children.size(), 6u);
    // Starting at -1 lets the first section lie on page 0. From then on each must start on a later
    // page than the one before, so two sections may not share a page.
    int previous = -1;
    for (const auto& item : root.children) {
        int page = view->getPageOfPointer(item->position);
        EXPECT_GT(page, previous) << utf8(item->name);
        previous = page;
    }
    std::vector<int> bounds = view->getSectionBounds();
    // The bounds are the starts of the six sections with one value before and one after them, on a
    // scale from 0 for the start of the book to 10000 for its end.
    ASSERT_EQ(bounds.size(), 8u);
    EXPECT_EQ(bounds.front(), 0);
    EXPECT_EQ(bounds.back(), 10000);
    EXPECT_EQ(bounds[1], 0);  // the first section opens the book
    // The loop starts at 2 because the first two values are both 0, the book's start and the first
    // section's, and a strict comparison would fail on them.
    for (size_t i = 2; i < bounds.size(); ++i)
        EXPECT_LT(bounds[i - 1], bounds[i]);
}

// ------------------------------------------------------------ drawing

TEST_F(DocViewPagesTest, HeaderShowsPageNumbersClockAuthorAndTitle) {
    open(numberedBook(1, 3));
    BkRecordingDrawBuf buf(600, 800);
    view->setBatteryLevel(-1);
    struct Case {
        int flags;
        int page;
        const char* shown;  // texts the info font draws, right to left
    } cases[] = {
        {PGHDR_PAGE_NUMBER, 6, "7"},
        {PGHDR_PAGE_NUMBER | PGHDR_PAGE_COUNT, 6, "7 / 120"},
        {PGHDR_PAGE_COUNT, 6, " / 120"},
        {PGHDR_AUTHOR | PGHDR_TITLE, 6, "Ivan P. Sidorov.  Numbers"},
        {PGHDR_TITLE, 5, "Numbers"},
    };
    bkRect rect(4, 4, 596, 30);
    for (const Case& c : cases) {
        // The font manager collects everything drawn, so its record is emptied before each case.
        // What the 20 pixel info font drew is then this header alone.
        manager->forgetDrawn();
        view->drawPageHeader(&buf, rect, c.page, c.flags, 120);
        std::string drawn = manager->drawnBy(20);
        ASSERT_NE(drawn.find(':'), std::string::npos) << c.shown;
        // A recorded run starts with its x and y, then a colon, the text and a "#". The cut from
        // the first colon to the next "#" or line end therefore gives the text of the first run
        // drawn, the rightmost one. Page indexes count from 0, so index 6 is shown as 7.
        std::string text = drawn.substr(drawn.find(':') + 1);
        EXPECT_EQ(text.substr(0, text.find_first_of("#\n")), c.shown);
    }
    manager->forgetDrawn();
    view->drawPageHeader(&buf, rect, 6, PGHDR_CLOCK, 120);
    EXPECT_NE(manager->drawnBy(20).find(utf8(view->getTimeString())), std::string::npos);
    // Drawing the clock also notes the time shown, so right after it no new drawing is due.
    EXPECT_FALSE(view->isClockOutdated());
}

TEST_F(DocViewPagesTest, ANarrowHeaderShowsTheTitleOrTheAuthorAlone) {
    open(numberedBook(1, 3));
    BkRecordingDrawBuf buf(600, 800);
    // Author and title together, "Ivan P. Sidorov.  Numbers", have 25 characters and need 250
    // pixels, more than the 200 there are. Each alone fits. The page index then chooses: odd ones
    // show the title, even ones the author.
    bkRect rect(4, 4, 204, 30);  // 20 characters of 10 pixels
    for (int page : {5, 6}) {
        manager->forgetDrawn();
        view->drawPageHeader(&buf, rect, page, PGHDR_AUTHOR | PGHDR_TITLE, 0);
        std::string drawn = manager->drawnBy(20);
        EXPECT_NE(drawn.find(page & 1 ? ":Numbers" : ":Ivan P. Sidorov#"), std::string::npos)
            << drawn;
    }
}

TEST_F(DocViewPagesTest, TheBatteryLiesInLowHeadersAndStandsInHighOnes) {
    open(numberedBook(1, 3));
    BkRecordingDrawBuf buf(600, 800);
    view->setBatteryLevel(50);
    struct Case {
        bkRect rect;
        int left, right;  // extent of the battery's drawing
    } cases[] = {
        {bkRect(4, 4, 596, 28), 596 - 3 - 30, 596 - 3},  // 24 high: lying, 30 wide
        {bkRect(4, 4, 596, 44), 596 - 3 - 18, 596 - 3},  // 40 high: standing, box 18
    };
    for (const Case& c : cases) {
        // The battery is what the header draws in addition with its flag.
        buf.clearTranscript();
        // The header is drawn first without the battery flag. Fill lines that appear in that
        // transcript too are skipped below, which leaves the battery's own. For the lying battery
        // they must stay between 563 and 593, for the standing one between 575 and 593.
        view->drawPageHeader(&buf, c.rect, 3, 0, 0);
        std::string without = buf.transcript();
        buf.clearTranscript();
        view->drawPageHeader(&buf, c.rect, 3, PGHDR_BATTERY, 0);
        int low = 100000, high = -1;
        std::istringstream lines(buf.transcript());
        std::string line;
        while (std::getline(lines, line)) {
            int l, t, r, b;
            unsigned colour;
            if (without.find(line) != std::string::npos) continue;
            if (sscanf(line.c_str(), "fill %d %d %d %d #%x", &l, &t, &r, &b, &colour) != 5)
                continue;
            low = std::min(low, l);
            high = std::max(high, r);
        }
        EXPECT_GE(low, c.left) << c.rect.height();
        EXPECT_LE(high, c.right) << c.rect.height();
        // This is also what catches a battery that was not drawn at all: low and high would keep
        // their starting values 100000 and -1, which pass both checks above, but their difference
        // is negative.
        EXPECT_GT(high - low, 12) << c.rect.height();
    }
}

TEST_F(DocViewPagesTest, TextLongerThanTheSpaceEndsInDots) {
    FixedFont font(10, 20, 16);
    struct Case {
        const char* text;
        int width;
        const char* fitted;
    } cases[] = {
        {"Anna Karenina", 130, "Anna Karenina"},
        {"Anna Karenina", 129, "Anna Kare..."},
        {"Anna Karenina", 50, "An..."},
        {"Anna Karenina", 49, ""},
    };
    // Each character is 10 pixels wide, so 13 characters fit 130 exactly. At 129 the three dots
    // take 30 and leave 99, enough for 9 characters: "Anna Kare...". At 50 two characters remain.
    // At 49 there would be room for only one, and the result is empty instead.
    for (const Case& c : cases)
        EXPECT_EQ(utf8(BkDocView::fitText(lString16(c.text), &font, c.width)), c.fitted) << c.width;
}

TEST_F(DocViewPagesTest, TheCoverUsesFontsSizedByItsWidth) {
    open(numberedBook(1, 3), 600, 800, true);
    BkRecordingDrawBuf buf(800, 800);
    struct Case {
        int width;
        const char* fonts;
    } cases[] = {
        {200, "22/600i 26/600 19/300i"},
        {400, "24/600i 28/600 21/300i"},
        {600, "26/600i 30/600 23/300i"},
        {700, "32/600i 36/600 29/300i"},
    };
    for (const Case& c : cases) {
        // Both records are emptied so that the requests compared below come from this cover alone.
        // They are joined in the order made, which makes the order of the fonts part of what is
        // checked.
        manager->requests.clear();
        manager->forgetDrawn();
        view->drawCoverTo(&buf, bkRect(0, 0, c.width, 600));
        std::string asked;
        for (const std::string& request : manager->requests)
            asked += (asked.empty() ? "" : " ") + request;
        EXPECT_EQ(asked, c.fonts);
    }
    // A 600-pixel cover sets its texts in a 400-pixel column: the 30-pixel
    // title "Numbers" (7 x 15 pixels) is centred in it.
    manager->forgetDrawn();
    view->drawCoverTo(&buf, bkRect(0, 0, 600, 600));
    std::string title = manager->drawnBy(30);
    ASSERT_FALSE(title.empty());
    // The column starts at (600 - 400) / 2 = 100. The title is 105 wide, so (400 - 105) / 2 = 147
    // pixels lie before it and it starts at x 247.
    EXPECT_EQ(std::stoi(title), 100 + (400 - 7 * 15) / 2);
    manager->requests.clear();
    // On a cover 129 pixels wide no font is asked for at all, so no text is set on it.
    view->drawCoverTo(&buf, bkRect(0, 0, 129, 600));
    EXPECT_TRUE(manager->requests.empty());
}

TEST_F(DocViewPagesTest, ThePageDrawsItsHeaderAndOnlyItsOwnLines) {
    open(numberedBook(1, 20));
    view->goToPage(2);
    manager->forgetDrawn();
    BkRecordingDrawBuf buf(600, 800);
    view->draw(&buf);
    std::string text = manager->drawnBy(26);
    std::string header = manager->drawnBy(20);
    EXPECT_NE(header.find("3 / " + std::to_string(view->getPageCount())), std::string::npos);
    // Lines of a block that starts on the page before are clipped away; the
    // first one inside the text area starts the page, at its top.
    std::istringstream lines(text);
    std::string line;
    std::string first;
    while (std::getline(lines, line) && first.empty()) {
        int y = std::stoi(line.substr(line.find(',') + 1));
        // The font records runs even where the buffer clips them, so runs above y 42, the top of
        // the text area, are passed over.
        if (y >= 42) first = line;
    }
    ASSERT_FALSE(first.empty());
    EXPECT_LT(std::stoi(first.substr(first.find(',') + 1)), 42 + view->getFontSize());
    std::string word = first.substr(first.find(':') + 1);
    word = word.substr(0, word.find_first_of(" #"));
    // The bookmark must agree with what was drawn. Its offset is applied because the page may
    // begin in the middle of a paragraph, and the rest of the text from there has to start with
    // the first word on the page.
    const DocPointer& top = view->getBookmark();
    std::string topLine = utf8(getText(DocPointer(top.node, -1))).substr(top.offset);
    EXPECT_EQ(topLine.substr(0, word.size()), word);
    EXPECT_NE(buf.transcript().find("clear #ffffe0"), std::string::npos);
}

// A book's own style sheet may make any element inline or give it a display
// value the layout does not know: the book still lays out, every page
// draws, and every paragraph's text reaches the page.
TEST_F(DocViewPagesTest, HostileDisplayValuesStillShowEveryParagraph) {
    const char* const sheets[] = {
        "body { display: inline }",
        "section { display: inline }",
        "p { display: inline }",
        "body, section, p, title { display: inline }",
        "body { display: table-cell } section { display: list-item }",
        "section { display: table-row } p { display: table }",
        "body { display: run-in } p { display: inline-block }",
        "p { display: none } p { display: inline }",
    };
    std::string plain = numberedBook(2, 6);
    size_t bodyStart = plain.find("<description>");
    for (const char* sheet : sheets) {
        // Each sheet goes into a new copy of the plain book, so the sheets do not add up.
        std::string book = plain;
        book.insert(bodyStart,
                    std::string("<stylesheet type=\"text/css\">") + sheet + "</stylesheet>");
        open(book);
        ASSERT_GT(view->getPageCount(), 0) << sheet;
        // The record is emptied once before all the pages and not for each of them, since a
        // paragraph may appear on any page.
        manager->forgetDrawn();
        for (int page = 0; page < view->getPageCount(); ++page) {
            view->goToPage(page);
            BkRecordingDrawBuf buf(600, 800);
            view->draw(&buf);
        }
        std::string text;
        // A changed display value can alter which element sets the font, so the text is gathered
        // from every size the manager has handed out and not from the body size alone.
        for (auto& entry : manager->fonts)
            text += manager->drawnBy(entry.first);
        for (int s = 1; s <= 2; ++s)
            for (int p = 1; p <= 6; ++p) {
                std::string word = "s" + std::to_string(s) + "p" + std::to_string(p) + "w11";
                EXPECT_NE(text.find(word), std::string::npos) << sheet << ": " << word;
            }
    }
}

TEST_F(DocViewPagesTest, PagesDrawIntoGrayBuffersNumberedFromTheGivenBase) {
    open(numberedBook(1, 20));
    int count = view->getPageCount();
    BkGrayDrawBuf gray(600, 800, 2);
    manager->forgetDrawn();
    // The last two arguments are the page count and the number of the first page. With 0 as the
    // base the page at index 2 is shown as 2 and the total drops to count - 1. The page drawn by
    // draw() elsewhere in these tests counts from 1.
    view->drawPageTo(&gray, view->getPages()[2], nullptr, count, 0);
    // Numbered from 0: the third page is "2" of count - 1.
    EXPECT_NE(manager->drawnBy(20).find(":2 / " + std::to_string(count - 1)), std::string::npos)
        << manager->drawnBy(20);
    EXPECT_FALSE(manager->drawnBy(26).empty());
    // The progress bar's lower row is drawn in ink over the header's width.
    bkRect header;
    view->getPageHeaderRect(2, header);
    int row = header.bottom + 1;
    EXPECT_NE(gray.getPixel(header.left, row), 0u);
    EXPECT_NE(gray.getPixel(header.right - 5, row), 0u);  // the book end leaves a gap
    // Three rows further down the bar has ended and the pixel is 0, the paper's value. This shows
    // that the two checks above found the bar and not a filled area.
    EXPECT_EQ(gray.getPixel(header.left, row + 3), 0u);
}

TEST_F(DocViewPagesTest, TheCoverPictureKeepsItsProportionsAboveTheTexts) {
    std::string book = fictionBook(
        "<title-info><book-title>Tall</book-title><coverpage><image l:href=\"#pic\"/>"
        "</coverpage></title-info>",
        "<body><section><p>Text</p></section></body>");
    // The picture goes in as the last element before the closing tag, and the cover page refers to
    // it by its id.
    book.insert(book.rfind("</FictionBook>"), "<binary id=\"pic\" content-type=\"image/png\">" +
                                                  base64(pngPicture(300, 600)) + "</binary>");
    open(book, 600, 800, true);
    BkRecordingDrawBuf buf(600, 800);
    view->drawCoverTo(&buf, bkRect(20, 10, 580, 710));
    int x, y, w, h, sourceWidth, sourceHeight;
    std::string transcript = buf.transcript();
    size_t at = transcript.find("image ");
    ASSERT_NE(at, std::string::npos) << transcript;
    // The image line holds the place and size drawn, followed by the size of the source picture.
    // Requiring all six numbers keeps the checks below from reading values that were not set.
    ASSERT_EQ(sscanf(transcript.c_str() + at, "image %d %d %d %d %d %d", &x, &y, &w, &h,
                     &sourceWidth, &sourceHeight),
              6);
    EXPECT_EQ(sourceWidth, 300);
    EXPECT_EQ(sourceHeight, 600);
    // The source is twice as high as wide, and the drawn picture may differ from that by rounding.
    // A height of 500, for example, goes with a width of 250 and an x of 20 + (560 - 250) / 2 =
    // 175.
    EXPECT_NEAR(w * 2, h, 2);
    EXPECT_EQ(x, 20 + (560 - w) / 2);
    EXPECT_EQ(y, 10);  // the height decides: the picture starts at the top
    // The title is drawn below the picture.
    std::string title = manager->drawnBy(30);
    ASSERT_FALSE(title.empty());
    EXPECT_GT(std::stoi(title.substr(title.find(',') + 1)), y + h);
}

TEST_F(DocViewPagesTest, AtMostAThousandSectionsMarkTheProgressBar) {
    // One book has just as many sections as are marked and the other has five more. Both give the
    // same number of bounds, the marked sections and the two ends, and the last bound is still the
    // end of the book.
    for (int sections : {kMaxSectionBounds, kMaxSectionBounds + 5}) {
        open(numberedBook(sections, 1));
        const std::vector<int>& bounds = view->getSectionBounds();
        EXPECT_EQ(bounds.size(), size_t(kMaxSectionBounds + 2)) << sections;
        EXPECT_EQ(bounds.back(), 10000);
    }
}

TEST_F(DocViewPagesTest, SettingsBeforeTheFirstResizeWaitForIt) {
    // open() is not used here because it sizes the window at once, and this test needs the state
    // between loading and the first resize.
    bytes = numberedBook(2, 10);
    view.reset(new BkDocView(*engine));
    ASSERT_TRUE(
        view->loadDocument(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()))));
    view->setFontSize(36);
    view->setInterline(150);
    view->setViewMode(1, 1);
    EXPECT_FALSE(view->isRendered());
    EXPECT_TRUE(manager->requests.empty());  // no layout asked for a font yet
    view->resize(600, 800);
    ASSERT_TRUE(view->isRendered());
    // The first layout takes up the settings made before it, so the font is 36 pixels from the
    // start and no second change is needed.
    EXPECT_EQ(view->getBaseFont()->getHeight(), 36);
    EXPECT_EQ(view->getCurPage(), 0);
}

TEST_F(DocViewPagesTest, APointInATableRowFindsTheCellUnderIt) {
    open(fictionBook("<title-info><book-title>T</book-title></title-info>",
                     "<body><section><table><tr><td>left cell</td><td>right cell</td></tr>"
                     "</table></section></body>"));
    DocPointer left = textStarting(view->getDocument(), "left");
    DocPointer right = textStarting(view->getDocument(), "right");
    ASSERT_FALSE(left.isNull());
    ASSERT_FALSE(right.isNull());
    bkPoint leftPoint = toPoint(left);
    bkPoint rightPoint = toPoint(right);
    // Both cells lie in one row, so the y alone cannot tell them apart. The check makes sure they
    // stand side by side and that the x decides below.
    ASSERT_GT(rightPoint.x, leftPoint.x);
    EXPECT_EQ(pointerAtPoint(view->getDocument(), rightPoint.x + 1, rightPoint.y).node, right.node);
    EXPECT_EQ(pointerAtPoint(view->getDocument(), leftPoint.x + 1, leftPoint.y).node, left.node);
}

}  // namespace

// ------------------------------------------------------------ kept paragraphs

namespace {

// What the page's text font drew, one glyph run a line.
std::string drawnText(BkDocView& view, FixedFontManager& manager) {
    // Both views of a test may draw through the same font manager, so its record is emptied first.
    // Taking only the run of the view's own font size leaves out the header, which uses the info
    // font.
    manager.forgetDrawn();
    BkRecordingDrawBuf buf(view.getWindowWidth(), view.getWindowHeight());
    view.draw(&buf);
    return manager.drawnBy(view.getFontSize());
}

}  // namespace

// Drawing a page again formats nothing; after every change of layout the
// page shows what a view opened with the new settings shows, not lines kept
// from before.
TEST_F(DocViewPagesTest, KeptParagraphsNeverOutliveALayoutChange) {
    std::string book = numberedBook(3, 20);
    open(book);
    view->goToPage(3);
    // The first drawing fills the cache. The count taken after it must not move when the same page
    // is drawn again.
    drawnText(*view, *manager);
    uint64_t formatted = view->getFormatCache().getFormatCount();
    EXPECT_GT(view->getFormatCache().blockCount(), 0);
    drawnText(*view, *manager);
    EXPECT_EQ(view->getFormatCache().getFormatCount(), formatted);

    struct Change {
        const char* name;
        void (*apply)(BkDocView&);
    } changes[] = {
        {"zoom", [](BkDocView& v) { v.zoomFont(1); }},
        {"interline", [](BkDocView& v) { v.setInterline(160); }},
        {"resize", [](BkDocView& v) { v.resize(500, 700); }},
        {"rotation", [](BkDocView& v) { v.setRotateAngle(1); }},
        {"header", [](BkDocView& v) { v.setHeaderFlags(0); }},
        {"one page", [](BkDocView& v) { v.setPagesVisible(1); }},
    };
    std::unique_ptr<BkDocView> fresh;
    // The changes add up on the one view: by the time of the rotation it is also zoomed, more
    // widely spaced and 500 x 700. The fresh view therefore copies every setting from it and not
    // just the latest change.
    for (const Change& change : changes) {
        change.apply(*view);
        std::string shown = drawnText(*view, *manager);
        // A fresh view with the same settings, at the same place.
        fresh.reset(new BkDocView(*engine));
        fresh->setShowCover(false);
        fresh->setFontSize(view->getFontSize());
        fresh->setInterline(view->getInterline());
        // Setting the flags sets the top margin, which the first value
        // does not have: only a change is passed on.
        if (view->getHeaderFlags() != fresh->getHeaderFlags())
            fresh->setHeaderFlags(view->getHeaderFlags());
        fresh->setPagesVisible(view->getPagesVisible());
        fresh->setRotateAngle(view->getRotateAngle());
        ASSERT_TRUE(fresh->loadDocument(
            createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()))));
        fresh->resize(view->getWindowWidth(), view->getWindowHeight());
        // The page index is enough to find the same place, because equal settings give equal
        // pages.
        fresh->goToPage(view->getCurPage());
        EXPECT_EQ(shown, drawnText(*fresh, *manager)) << change.name;
        // Two empty drawings would also be equal, so the comparison counts only when some text was
        // drawn.
        EXPECT_FALSE(shown.empty()) << change.name;
    }
    view->close();
    EXPECT_EQ(view->getFormatCache().blockCount(), 0);
}

// Paging through more paragraphs than the cache keeps: the bytes it counts
// follow what it holds as blocks come and go, within its bound.
TEST_F(DocViewPagesTest, KeptParagraphsStayWithinTheirBound) {
    open(numberedBook(4, 30));
    const BkFormatCache& cache = view->getFormatCache();
    uint64_t mostBlocks = 0;
    for (int page = 0; page < view->getPageCount(); ++page) {
        view->goToPage(page);
        drawnText(*view, *manager);
        ASSERT_GT(cache.blockCount(), 0);
        // Every kept block holds at least its entry, its items and a line.
        EXPECT_GE(cache.heldBytes(), uint64_t(cache.blockCount()) * sizeof(FormattedLine));
        EXPECT_LE(cache.heldBytes(), kFormatCacheMaxBytes);
        EXPECT_LE(cache.blockCount(), kFormatCacheMaxBlocks);
        mostBlocks = std::max<uint64_t>(mostBlocks, uint64_t(cache.blockCount()));
    }
    // Reaching the limit shows that the book was long enough to fill the cache, so the bounds
    // above were tested with blocks being dropped and not only added.
    EXPECT_EQ(mostBlocks, uint64_t(kFormatCacheMaxBlocks));
    view->close();
    EXPECT_EQ(cache.heldBytes(), 0u);
}

namespace {

// The page shown under a window point, -1 for none.
int pageUnder(BkDocView& view, int x, int y) {
    // Goes from the window point to the text under it and from there to the page, so the answer
    // reflects where each page is really shown.
    DocPointer pointer = view.getBookmarkAtPoint(bkPoint(x, y));
    return pointer.isNull() ? -1 : view.getPageOfPointer(pointer);
}

}  // namespace

TEST_F(DocViewPagesTest, TwoPagesOfARightToLeftBookShowTheEarlierOneOnTheRight) {
    struct Case {
        const char* language;
        BkTextDirection progression;
    } cases[] = {{"en", BkTextDirection::Ltr}, {"he", BkTextDirection::Rtl}};
    for (const Case& c : cases) {
        std::string book = numberedBook(2, 30);
        // Replacing zero characters inserts the language just before the closing tag, and the view
        // takes the direction of its pages from it.
        book.replace(book.find("</title-info>"), 0, std::string("<lang>") + c.language + "</lang>");
        open(book, 1200, 800);
        EXPECT_EQ(view->getPageProgression(), c.progression) << c.language;
        view->setViewMode(1, 2);
        ASSERT_EQ(view->getVisiblePageCount(), 2);
        view->doCommand(BkDocViewCommand::GoToPage, 2);
        int current = view->getCurPage();
        bool rtl = c.progression == BkTextDirection::Rtl;
        // The window is 1200 wide, so x 300 and x 900 are the middles of its halves. With page 2
        // current, the English book shows 2 on the left and 3 on the right, the Hebrew one 3 on
        // the left and 2 on the right.
        int left = pageUnder(*view, 300, 400);
        int right = pageUnder(*view, 900, 400);
        EXPECT_EQ(left, rtl ? current + 1 : current) << c.language;
        EXPECT_EQ(right, rtl ? current : current + 1) << c.language;
    }
}
