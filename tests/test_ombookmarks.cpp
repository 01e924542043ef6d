// Bookmarks and highlights as history records: made from a laid-out book,
// written and read back byte for byte, drawn as ranges, stale ones found
// after the book changed, and a history with 65,536 of them.
#include "ombookmarks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bkselection.h"
#include "doc_test_support.h"
#include "laid_out_book.h"
#include "stream_test_support.h"

namespace {

// The paragraph number makes each text different, and a shorter book is an exact beginning of a
// longer one: bodies of 60 and 40 share paragraphs 1 to 40.
std::string numberedBody(int paragraphs) {
    std::string body;
    for (int p = 1; p <= paragraphs; ++p)
        body += "<p>para" + std::to_string(p) + " text &amp; words</p>";
    return "<body>" + body + "</body>";
}

class BookmarkTest : public LaidOutBookTest {
protected:
    // Opening again replaces the book under the same view. Pages count from 0, so more than three
    // pages are needed for the page 3 used below. A failed assertion here leaves this helper but
    // not the calling test.
    void open(const std::string& body) {
        openBook(fictionBook("", body), 400, 500);
        ASSERT_GT(view->getPageCount(), 3);
    }

    // Writing leaves the stream at its end, so it goes back to 0 before the bytes are read.
    std::string saved(const FileHistory& history) {
        SharedRef<BkStream> stream = createMemoryStream();
        EXPECT_TRUE(history.save(stream));
        stream->setPos(0);
        return readAll(*stream);
    }
};

TEST_F(BookmarkTest, APageBookmarkAndAHighlightSurviveTheFileByteForByte) {
    open(numberedBody(60));
    view->goToPage(2);
    // The bookmark is taken from the page on show, so the view must be moved to page 2 first.
    Bookmark page = makePageBookmark(*view, 1700000000);
    EXPECT_EQ(page.type, BOOKMARK_POSITION);
    // The start point is stored as text, and turning it back into a pointer must lead to the same
    // page.
    EXPECT_EQ(view->getPageOfPointer(createPointer(view->getDocument(), page.startPoint)), 2);
    EXPECT_EQ(page.percent, view->getPosPercent());
    EXPECT_EQ(utf8(page.selectionText).compare(0, 4, "para"), 0) << utf8(page.selectionText);
    // The text may run up to three characters over the snippet limit.
    EXPECT_LE(page.selectionText.length(), kBookmarkSnippetChars + 3);

    DocRange third = pageRange(*view, 3);
    Bookmark highlight = makeHighlight(*view, third, wide("a note <with> markup"), 1700000001);
    EXPECT_EQ(highlight.type, BOOKMARK_COMMENT);
    EXPECT_EQ(highlight.selectionText, getRangeText(third));
    EXPECT_FALSE(highlight.endPoint.empty());

    FileHistory history;
    history.savePosition(wide("/books/numbers.fb2"), 1234, wide("T"), wide("A"), wide(""),
                         Bookmark());
    // Saving a position with an empty bookmark is enough to create the record that the two marks
    // are put in.
    history.getRecord(0)->bookmarks = {page, highlight};
    std::string first = saved(history);
    EXPECT_NE(first.find("<bookmark type=\"position\""), std::string::npos);
    EXPECT_NE(first.find("<bookmark type=\"comment\""), std::string::npos);

    FileHistory reread;
    ASSERT_TRUE(reread.load(createMemoryStream(first.data(), uint32_t(first.size()))));
    // Loading and saving again must be a fixed point, which covers fields that the checks below do
    // not name.
    EXPECT_EQ(saved(reread), first);
    const std::vector<Bookmark>& marks = reread.getRecord(0)->bookmarks;
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].commentText, wide("a note <with> markup"));
    EXPECT_EQ(marks[1].selectionText, highlight.selectionText);

    DocRangeList ranges;
    appendHighlightRanges(view->getDocument(), marks, ranges);
    // Two marks give one range, since a position bookmark has no stretch of text to draw.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].flags, DOC_RANGE_HIGHLIGHT);
    EXPECT_EQ(getRangeText(ranges[0]), highlight.selectionText);
    EXPECT_TRUE(containsSamePlace(marks, page));
    EXPECT_EQ(bookmarkLabel(marks[0]), marks[0].selectionText);
    // A mark with a comment is labelled by it, and the page mark, which has none, by its selected
    // text.
    EXPECT_EQ(bookmarkLabel(marks[1]), marks[1].commentText);
}

// The same history over a shorter edition of the book: the marks past its
// end name nothing any more; they are stale and not drawn.
TEST_F(BookmarkTest, MarksOfPlacesTheBookNoLongerHasAreStale) {
    open(numberedBody(60));
    view->goToPage(view->getPageCount() - 1);
    Bookmark late = makePageBookmark(*view, 1);
    Bookmark lateHighlight =
        makeHighlight(*view, pageRange(*view, view->getPageCount() - 1), lString16(), 1);
    // Page 0 begins with paragraphs that both editions have, so this mark must still be found.
    view->goToPage(0);
    Bookmark early = makePageBookmark(*view, 1);
    Bookmark garbage;
    garbage.type = BOOKMARK_COMMENT;
    // This start has the form of a path but names a paragraph that does not exist, while the end
    // is no path at all.
    garbage.startPoint = wide("/FictionBook/body/p[9999]/text().3");
    garbage.endPoint = wide("not a path at all");

    open(numberedBody(40));
    // The document is fetched after the second opening because the first one belonged to the
    // longer book. The marks hold texts, so they carry over.
    ldomDocument* document = view->getDocument();
    EXPECT_FALSE(isStaleBookmark(document, early));
    EXPECT_TRUE(isStaleBookmark(document, late));
    EXPECT_TRUE(isStaleBookmark(document, lateHighlight));
    EXPECT_TRUE(isStaleBookmark(document, garbage));
    DocRangeList ranges;
    // The early mark is not stale but is a page position, so it adds no range either.
    appendHighlightRanges(document, {late, lateHighlight, garbage, early}, ranges);
    EXPECT_TRUE(ranges.empty());
}

TEST(BookmarkHistory, AHistoryWithTheMostBookmarksLoads) {
    FileHistory history;
    history.savePosition(wide("/books/many.fb2"), 99, wide("Many"), wide(""), wide(""), Bookmark());
    // This refers to the record's own list, so the marks go straight into the history that is
    // saved.
    std::vector<Bookmark>& marks = history.getRecord(0)->bookmarks;
    for (int i = 0; i < kMaxHistoryBookmarks; ++i) {
        Bookmark mark;
        mark.type = BOOKMARK_POSITION;
        mark.startPoint = wide("/FictionBook/body/p[" + std::to_string(i + 1) + "].0");
        // The remainder keeps the percent within 0 to 10000, starting again from 0 at i = 10001.
        mark.percent = i % 10001;
        mark.timestamp = i;
        marks.push_back(mark);
    }
    SharedRef<BkStream> stream = createMemoryStream();
    ASSERT_TRUE(history.save(stream));
    stream->setPos(0);
    FileHistory reread;
    ASSERT_TRUE(reread.load(stream));
    ASSERT_EQ(reread.getRecordCount(), 1);
    EXPECT_EQ(int(reread.getRecord(0)->bookmarks.size()), kMaxHistoryBookmarks);
    // The timestamp equals the index, so the last one shows that the end of the list arrived and
    // not just the right count.
    EXPECT_EQ(reread.getRecord(0)->bookmarks.back().timestamp, kMaxHistoryBookmarks - 1);
}

}  // namespace
