// The way back and forth through jumps: the two stacks of places and the
// view's jumps over them, with the place found again after a new layout.
#include "bknavhistory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bkdocview.h"
#include "bkengine.h"
#include "doc_test_support.h"
#include "fixed_view_test.h"

namespace {

// Runs a script over a history: "j:P" jumps from place P, "b:P" goes back
// from P, "f:P" forward from P; each step's result is the place reached or
// "-" when the step was refused.
std::string runScript(BkNavHistory& history, const std::vector<std::string>& steps) {
    // Results are joined by single blanks, so a step that reaches the empty place shows up as two
    // blanks in a row: "j:", "b:x", "f:" gives "jumped  x".
    std::string reached;
    for (const std::string& step : steps) {
        // The place starts after the letter and the colon. A bare "j:" yields the empty place,
        // since substr at the very end of a string is allowed; a step shorter than two characters
        // would throw.
        lString16 place = wide(step.substr(2));
        lString16 target;
        bool moved = true;
        if (step[0] == 'j') {
            history.push(place);
            target = wide("jumped");
        } else if (step[0] == 'b') {
            moved = history.back(place, target);
        } else {
            moved = history.forward(place, target);
        }
        if (!reached.empty()) reached += ' ';
        // A refused step prints "-" whatever the target holds, so nothing here relies on the
        // target after a refusal.
        reached += moved ? utf8(target) : "-";
    }
    return reached;
}

// In the third case the jumps leave a and b behind. Going back from c reaches b and keeps c ahead,
// back from b reaches a, then forward retraces b and c until nothing is ahead.
TEST(NavHistory, BackAndForwardRetraceTheJumps) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* reached;
    } cases[] = {
        {"nothing to go back or forward to", {"b:a", "f:a"}, "- -"},
        {"back returns to the place left", {"j:a", "b:n"}, "jumped a"},
        {"back twice, forward twice",
         {"j:a", "j:b", "b:c", "b:b", "f:a", "f:b", "f:c"},
         "jumped jumped b a b c -"},
        {"a new jump drops the places ahead",
         {"j:a", "j:b", "b:c", "j:b", "f:x", "b:z", "b:b"},
         "jumped jumped b jumped - b a"},
        {"the same place twice is stored once", {"j:a", "j:a", "b:a", "b:a"}, "jumped jumped a -"},
        {"the book's start is a place too", {"j:", "b:x", "f:"}, "jumped  x"},
    };
    for (const Case& c : cases) {
        BkNavHistory history;
        EXPECT_EQ(runScript(history, c.steps), c.reached) << c.name;
    }
}

TEST(NavHistory, KeepsTheNewestPlacesUpToItsDepth) {
    BkNavHistory history;
    // Ten jumps too many push out p0 to p9, so the oldest place still reachable is p10.
    const size_t jumps = kMaxNavHistoryDepth + 10;
    for (size_t i = 0; i < jumps; ++i)
        history.push(wide("p" + std::to_string(i)));
    EXPECT_EQ(history.backDepth(), kMaxNavHistoryDepth);
    lString16 place;
    size_t steps = 0;
    lString16 last;
    // The loop ends when back refuses, so a history that never ran dry would hang here. Each step
    // hands in the same "x", which is why the forward stack is held to its limit below and not to
    // an exact count.
    while (history.back(wide("x"), place)) {
        last = place;
        ++steps;
    }
    EXPECT_EQ(steps, kMaxNavHistoryDepth);
    EXPECT_EQ(utf8(last), "p" + std::to_string(jumps - kMaxNavHistoryDepth));
    EXPECT_LE(history.forwardDepth(), kMaxNavHistoryDepth);
    history.clear();
    EXPECT_FALSE(history.canGoBack());
    EXPECT_FALSE(history.canGoForward());
}

class DocViewJumpTest : public FixedViewTest {
protected:
    void SetUp() override {
        // The base setup runs first, because the view is built on the engine. A failed ASSERT in
        // SetUp keeps the test body from running, so the tests can rely on a laid-out book of more
        // than 20 pages.
        FixedViewTest::SetUp();
        bytes = numberedBook(6, 25);
        view.reset(new BkDocView(*engine));
        view->setShowCover(false);
        ASSERT_TRUE(view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))));
        view->resize(600, 800);
        ASSERT_TRUE(view->isRendered());
        ASSERT_GT(view->getPageCount(), 20);
    }

    // The section element with the id, as a pointer.
    DocPointer section(int number) {
        ldomDocument* document = view->getDocument();
        uint32_t value = document->findValueIndex(wide("s" + std::to_string(number)));
        return DocPointer(document->getElementById(value), 0);
    }

    // Kept as a member so that the buffer lasts as long as the test and can be loaded a second
    // time.
    std::string bytes;
};

TEST_F(DocViewJumpTest, BackShowsTheVeryPageLeftAndForwardTheTarget) {
    view->goToPage(7);
    int leftPos = view->getPos();
    ASSERT_TRUE(view->jumpTo(section(5)));
    int targetPage = view->getCurPage();
    EXPECT_EQ(targetPage, view->getPageOfPointer(section(5)));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());

    // Going back is checked by pixel row, which is stricter than landing on the same page.
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getPos(), leftPos);
    EXPECT_TRUE(view->canGoForward());
    ASSERT_TRUE(view->goForward());
    EXPECT_EQ(view->getCurPage(), targetPage);
    EXPECT_FALSE(view->goForward());
}

TEST_F(DocViewJumpTest, ThePlaceLeftIsFoundAgainAfterANewLayout) {
    view->goToPage(9);
    DocPointer left = view->getBookmark();
    ASSERT_TRUE(view->jumpTo(section(6)));
    // Font size, window size and rotation all change before the way back is taken, so the old
    // pixel row means nothing and the place has to be found through its pointer.
    view->zoomFont(1);
    view->resize(500, 700);
    view->setRotateAngle(1);
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getBookmark(), left);
    int page = view->getPageOfPointer(left);
    // The view may show several pages at once, so the place may be on a later one of them: with
    // page 8 current and two visible, 8 and 9 both pass.
    EXPECT_GE(page, view->getCurPage());
    EXPECT_LT(page, view->getCurPage() + view->getVisiblePageCount());
    // In this mode the position is the top of the target's line, not the start of a page.
    view->setViewMode(0, 1);
    ASSERT_TRUE(view->goForward());
    int lineTop = 0;
    toPoint(section(6), &lineTop);
    EXPECT_EQ(view->getPos(), lineTop);
}

TEST_F(DocViewJumpTest, InScrollModeBackShowsTheVeryRowsLeft) {
    view->setViewMode(0, 1);
    // Wheel steps leave the window's top inside a line.
    for (int i = 0; i < 7; ++i)
        view->doCommand(BkDocViewCommand::LineDown, 3);
    int leftPos = view->getPos();
    int lineTop = 0;
    toPoint(view->getBookmark(), &lineTop);
    // A pointer alone would lead back to lineTop. With leftPos below it, the checks that follow
    // prove that the offset inside the line comes back too.
    ASSERT_GT(leftPos, lineTop) << "the case needs a window top inside a line";
    ASSERT_TRUE(view->jumpTo(section(5)));
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getPos(), leftPos);
    // The second round shows that going forward records the exact row again.
    ASSERT_TRUE(view->goForward());
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getPos(), leftPos);
}

TEST_F(DocViewJumpTest, JumpsThatGoNowhereRecordNothing) {
    view->goToPage(3);
    int pos = view->getPos();
    EXPECT_FALSE(view->jumpTo(DocPointer()));
    // The description is not laid out: it has no page.
    ldomDocument* document = view->getDocument();
    uint16_t descriptionId = document->findElementId(L"description");
    ldomNode* description = nullptr;
    // The walk has no early stop, so the test on description keeps the first match.
    document->getRootNode()->forEachElement([&](ldomNode* node) {
        if (!description && node->elementId() == descriptionId) description = node;
    });
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(view->jumpTo(DocPointer(description, 0)));
    EXPECT_FALSE(view->canGoBack());
    EXPECT_FALSE(view->goBack());
    EXPECT_EQ(view->getPos(), pos);
}

TEST_F(DocViewJumpTest, AnotherBookStartsWithoutAWayBack) {
    // There must be a way back before the load, or the checks below would prove nothing. Loading
    // the same bytes again still counts as another book.
    ASSERT_TRUE(view->jumpTo(section(4)));
    ASSERT_TRUE(view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))));
    EXPECT_FALSE(view->canGoBack());
    EXPECT_FALSE(view->goBack());
}

}  // namespace
