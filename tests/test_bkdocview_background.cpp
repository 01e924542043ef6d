// Background layout: the view lays out as far as the pages at the bookmark,
// the rest in slices. The pages it makes must be those of the whole layout,
// and every command given while the layout is incomplete must show the page
// the whole layout would show. Real fonts and hyphenation from the build, so
// that paragraphs break as in the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bkdocview.h"
#include "build_resources.h"
#include "doc_test_support.h"
#include "ldompointer.h"

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = OMBREL_CORPUS;

// Sections of paragraphs long enough to wrap, each section on new pages.
std::string longBook(int sections, int paragraphs) {
    std::string body = "<body>";
    for (int s = 1; s <= sections; ++s) {
        body += "<section><title><p>Part " + std::to_string(s) + "</p></title>";
        for (int p = 1; p <= paragraphs; ++p) {
            body += "<p>";
            for (int w = 0; w < 40; ++w)
                body += "s" + std::to_string(s) + "p" + std::to_string(p) + " word ";
            body += "</p>";
        }
        body += "</section>";
    }
    return fictionBook("<title-info><book-title>Long</book-title></title-info>", body + "</body>");
}

struct PageStart {
    int start, height;
    bool operator==(const PageStart& other) const {
        return start == other.start && height == other.height;
    }
};

std::vector<PageStart> pagesOf(const BkDocView& view) {
    std::vector<PageStart> pages;
    for (const BkPageRecord& page : view.getPages())
        pages.push_back({page.start, page.height});
    return pages;
}

class BackgroundLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadBuildResources(engine)); }

    // A view of the book laid out whole, the reference.
    std::unique_ptr<BkDocView> wholeView(int fontSize, int width, int height) {
        std::unique_ptr<BkDocView> view(new BkDocView(engine));
        view->setFontSize(fontSize);
        if (!load(*view)) return nullptr;
        view->resize(width, height);
        return view;
    }

    // A view that lays out in the background, opened at `place` (text form;
    // empty for the start) as the reader does: the place first, then the size.
    std::unique_ptr<BkDocView> backgroundView(int fontSize, int width, int height,
                                              const lString16& place = lString16()) {
        std::unique_ptr<BkDocView> view(new BkDocView(engine));
        view->setBackgroundLayout(true);
        view->setFontSize(fontSize);
        if (!load(*view)) return nullptr;
        if (!place.empty()) view->goToBookmark(createPointer(view->getDocument(), place));
        view->resize(width, height);
        return view;
    }

    bool load(BkDocView& view) {
        if (!bookPath.empty()) return view.loadDocument(bookPath.c_str());
        return view.loadDocument(
            createMemoryStream(bookBytes.data(), static_cast<uint32_t>(bookBytes.size())));
    }

    // The pages a background view holds are the first ones of the whole layout.
    static void expectPrefix(const BkDocView& partial, const BkDocView& whole,
                             const std::string& what) {
        std::vector<PageStart> some = pagesOf(partial), all = pagesOf(whole);
        ASSERT_LE(some.size(), all.size()) << what;
        EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin())) << what;
    }

    BkEngine engine;
    std::string bookPath;
    std::string bookBytes;
};

// Laid out slice by slice, the pages are those of one whole layout, at each
// size, on real books: same starts, same heights, same column.
TEST_F(BackgroundLayoutTest, SlicesGiveThePagesOfTheWholeLayout) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    const char* books[] = {"fb2/war-and-peace_en.pandoc.fb2",
                           "fb2/anna-karenina_ru.pandoc.utf8.fb2", "fb2/pandoc_tables.fb2",
                           "fb2/pandoc_images-embedded.fb2"};
    struct Size {
        int font, width, height;
    } sizes[] = {{26, 600, 800}, {18, 1000, 700}};
    for (const char* book : books) {
        bookPath = kCorpus + "/" + book;
        if (!fs::exists(bookPath)) continue;
        for (const Size& size : sizes) {
            std::string what = std::string(book) + " at " + std::to_string(size.font);
            auto whole = wholeView(size.font, size.width, size.height);
            auto partial = backgroundView(size.font, size.width, size.height);
            ASSERT_TRUE(whole && partial) << what;
            if (whole->getPageCount() > 100) {
                EXPECT_FALSE(partial->isLayoutComplete()) << what;
            }
            EXPECT_EQ(partial->getCurPage(), 0) << what;
            while (!partial->continueLayout(1))
                expectPrefix(*partial, *whole, what);
            EXPECT_TRUE(pagesOf(*partial) == pagesOf(*whole)) << what;
            EXPECT_EQ(partial->getFullHeight(), whole->getFullHeight()) << what;
            EXPECT_EQ(partial->getSectionBounds(), whole->getSectionBounds()) << what;
        }
    }
}

// Reopened deep in the book, the view lays out only as far as the place and
// shows the page the whole layout shows there.
TEST_F(BackgroundLayoutTest, AReopenedBookShowsItsPlaceBeforeTheRestIsLaidOut) {
    bookBytes = longBook(30, 40);
    auto whole = wholeView(22, 600, 800);
    ASSERT_TRUE(whole);
    int count = whole->getPageCount();
    ASSERT_GT(count, 200);
    for (int page : {1, count / 3, count - 2}) {
        whole->goToPage(page);
        lString16 place = toString(whole->getBookmark());
        auto partial = backgroundView(22, 600, 800, place);
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->getCurPage(), page) << page;
        EXPECT_EQ(toString(partial->getBookmark()), place) << page;
        expectPrefix(*partial, *whole, "page " + std::to_string(page));
        if (page < count / 2) {
            EXPECT_FALSE(partial->isLayoutComplete()) << page;
        }
    }
}

// A place between blocks (the document's root, kept for a book closed on
// its cover; the top of the body or of a section) has its page as soon as
// the layout has entered the block it names, not when that block is laid
// out whole.
TEST_F(BackgroundLayoutTest, APlaceAtTheTopOfABlockShowsBeforeTheRestIsLaidOut) {
    bookBytes = longBook(30, 40);
    auto whole = wholeView(22, 600, 800);
    ASSERT_TRUE(whole);
    ldomElement* book = mainElementOf(whole->getDocument());
    ASSERT_TRUE(book);
    // The index of the element's n-th child element named `name`.
    auto childIndex = [](ldomElement* parent, const char* name, int n) {
        for (int i = 0; i < parent->childCount(); ++i) {
            ldomNode* child = parent->childAt(i);
            if (child->isElement() && encodeUtf8(child->elementName()) == name && n-- == 0)
                return i;
        }
        return -1;
    };
    int bodyIndex = childIndex(book, "body", 0);
    ASSERT_GE(bodyIndex, 0);
    ldomElement* body = static_cast<ldomElement*>(book->childAt(bodyIndex));
    int sectionIndex = childIndex(body, "section", 2);
    ASSERT_GE(sectionIndex, 0);
    DocPointer third(body, sectionIndex);
    struct Place {
        DocPointer pointer;
        int page;
    } places[] = {
        {DocPointer(whole->getDocument()->getRootNode(), 0), 0},
        {DocPointer(book, bodyIndex), whole->getPageOfPointer(DocPointer(book, bodyIndex))},
        {third, whole->getPageOfPointer(third)}};
    ASSERT_GT(places[2].page, places[1].page);
    for (const Place& entry : places) {
        lString16 place = toString(entry.pointer);
        std::string what = encodeUtf8(place).c_str();
        auto partial = backgroundView(22, 600, 800, place);
        ASSERT_TRUE(partial) << what;
        EXPECT_FALSE(partial->isLayoutComplete()) << what;
        EXPECT_EQ(partial->getCurPage(), entry.page) << what;
        expectPrefix(*partial, *whole, what);
    }
}

// Each command, given while the layout is incomplete, lands on the page it
// lands on in the whole layout.
TEST_F(BackgroundLayoutTest, CommandsDuringTheLayoutLandWhereTheWholeLayoutLands) {
    bookBytes = longBook(30, 40);
    auto whole = wholeView(22, 600, 800);
    ASSERT_TRUE(whole);
    int last = whole->getPageCount() - 1;
    struct Step {
        BkDocViewCommand command;
        int param;
        int page;  // -1: the whole layout's last page
    } steps[] = {
        {BkDocViewCommand::PageDown, 1, 1},     {BkDocViewCommand::PageDown, 1, 2},
        {BkDocViewCommand::LineDown, 1, 3},     {BkDocViewCommand::PageUp, 1, 2},
        {BkDocViewCommand::GoToPage, 150, 150}, {BkDocViewCommand::End, 0, -1},
        {BkDocViewCommand::Begin, 0, 0},
    };
    for (const Step& step : steps) {
        // A fresh view for each step, so that every command meets an
        // incomplete layout; the steps before it bring it to its page.
        auto partial = backgroundView(22, 600, 800);
        ASSERT_TRUE(partial);
        for (const Step& before : steps) {
            if (&before == &step) break;
            partial->doCommand(before.command, before.param);
        }
        bool wasComplete = partial->isLayoutComplete();
        partial->doCommand(step.command, step.param);
        int expected = step.page < 0 ? last : step.page;
        EXPECT_EQ(partial->getCurPage(), expected) << "command " << int(step.command);
        EXPECT_EQ(partial->getPos(), whole->getPages()[size_t(expected)].start);
        if (step.command == BkDocViewCommand::End || wasComplete) continue;
        // A step that did not need the whole book leaves the rest for later.
        EXPECT_FALSE(partial->isLayoutComplete()) << "command " << int(step.command);
    }
}

// Until the layout is complete the count is an estimate, marked with "~" in
// the scroll text; then the exact count, and the visible page stays.
TEST_F(BackgroundLayoutTest, TheCountIsAnEstimateUntilTheLayoutIsComplete) {
    bookBytes = longBook(30, 40);
    auto whole = wholeView(22, 600, 800);
    auto partial = backgroundView(22, 600, 800);
    ASSERT_TRUE(whole && partial);
    partial->doCommand(BkDocViewCommand::PageDown, 1);
    ASSERT_FALSE(partial->isLayoutComplete());
    int exact = whole->getPageCount();
    int estimate = partial->getPageCountEstimate();
    EXPECT_NE(utf8(partial->getPageInfo().text).find("/ ~"), std::string::npos);
    EXPECT_GT(estimate, exact / 2);
    EXPECT_LT(estimate, exact * 2);
    int pos = partial->getPos();
    partial->completeLayout();
    EXPECT_EQ(partial->getPageCountEstimate(), exact);
    // Counted from 1, like the page header: the second page of `exact`.
    EXPECT_EQ(utf8(partial->getPageInfo().text), "2 / " + std::to_string(exact));
    EXPECT_EQ(partial->getPos(), pos);
}

// Zoom, resize, rotation and closing during the layout start over from the
// place (or drop the layout) and never show another page than the bookmark's.
TEST_F(BackgroundLayoutTest, LayoutChangesDuringTheLayoutKeepThePlace) {
    bookBytes = longBook(30, 40);
    auto partial = backgroundView(22, 600, 800);
    ASSERT_TRUE(partial);
    for (int i = 0; i < 5; ++i)
        partial->doCommand(BkDocViewCommand::PageDown, 1);
    DocPointer place = partial->getBookmark();
    auto expectPlaceShown = [&](const char* after) {
        EXPECT_EQ(partial->getBookmark(), place) << after;
        int page = partial->getPageOfPointer(place);
        EXPECT_GE(page, partial->getCurPage()) << after;
        EXPECT_LT(page, partial->getCurPage() + partial->getVisiblePageCount()) << after;
    };
    // Taken from a partial layout, the place is the text at the page's top.
    expectPlaceShown("paged down");
    EXPECT_TRUE(place.node->isText());
    partial->zoomFont(1);
    expectPlaceShown("zoomed in");
    EXPECT_FALSE(partial->isLayoutComplete());
    partial->setInterline(150);
    expectPlaceShown("interline");
    partial->resize(1100, 700);
    expectPlaceShown("resized");
    partial->setRotateAngle(1);
    expectPlaceShown("turned");
    partial->continueLayout(1);
    partial->zoomFont(-1);
    expectPlaceShown("zoomed out");
    partial->close();
    EXPECT_TRUE(partial->isLayoutComplete());
    EXPECT_TRUE(partial->continueLayout(1));
    // Another book while a layout is under way.
    bookBytes = longBook(2, 3);
    ASSERT_TRUE(load(*partial));
    partial->resize(600, 800);
    partial->completeLayout();
    EXPECT_GT(partial->getPageCount(), 0);
}

}  // namespace

namespace {

// A text node whose text starts with `prefix`.
DocPointer textStarting(ldomDocument* document, const std::string& prefix) {
    DocPointer found;
    document->getRootNode()->forEachNode([&](ldomNode* node) {
        if (found.isNull() && node->isText() &&
            utf8(node->getText(0)).compare(0, prefix.size(), prefix) == 0)
            found = DocPointer(node, 0);
    });
    return found;
}

// A highlight beyond the laid-out part has no mark until the layout reaches
// it; then it is marked where the whole layout marks it.
TEST_F(BackgroundLayoutTest, MarksWaitForTheLayoutOfTheirText) {
    bookBytes = longBook(30, 40);
    auto whole = wholeView(22, 600, 800);
    auto partial = backgroundView(22, 600, 800);
    ASSERT_TRUE(whole && partial);
    for (BkDocView* view : {whole.get(), partial.get()}) {
        DocPointer near = textStarting(view->getDocument(), "s1p2 ");
        DocPointer far = textStarting(view->getDocument(), "s29p3 ");
        ASSERT_FALSE(near.isNull() || far.isNull());
        for (const DocPointer& start : {near, far})
            view->getSelections().push_back(DocRange(start, DocPointer(start.node, 8), 0));
        view->updateMarks();
    }
    ASSERT_FALSE(partial->isLayoutComplete());
    ASSERT_EQ(whole->getMarks().size(), 2u);
    ASSERT_EQ(partial->getMarks().size(), 1u);
    EXPECT_EQ(partial->getMarks()[0].startY, whole->getMarks()[0].startY);
    while (!partial->continueLayout(1)) {
    }
    ASSERT_EQ(partial->getMarks().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(partial->getMarks()[i].startX, whole->getMarks()[i].startX);
        EXPECT_EQ(partial->getMarks()[i].startY, whole->getMarks()[i].startY);
        EXPECT_EQ(partial->getMarks()[i].endY, whole->getMarks()[i].endY);
    }
}

}  // namespace
