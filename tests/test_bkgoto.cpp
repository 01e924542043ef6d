// "Go to page or percent": what the field accepts, and the jump it makes
// (the page shown, the way back).
#include "bkgoto.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "doc_test_support.h"
#include "laid_out_book.h"

namespace {

TEST(GoToTarget, TypedTargetsAreReadOrRefused) {
    struct Case {
        const char* text;
        bool accepted;
        bool percent;
        int value;
    };
    const Case cases[] = {
        {"1200", true, false, 1200},          // a page
        {"  7 ", true, false, 7},             // blanks around
        {"45%", true, true, 4500},            // a share of the book
        {"45.5 %", true, true, 4550},         // tenths, a blank before the sign
        {"12,25%", true, true, 1225},         // a decimal comma
        {"100%", true, true, 10000},          // the end
        {"0%", true, true, 0},                // the start
        {"100.5%", false, false, 0},          // past the end
        {"0", false, false, 0},               // pages count from 1
        {"", false, false, 0},                // nothing typed
        {"%", false, false, 0},               // a sign alone
        {"12a", false, false, 0},             // not a number
        {"-3", false, false, 0},              // no negative pages
        {"99999999999999", false, false, 0},  // no such page anywhere
    };
    for (const Case& c : cases) {
        BkGoToTarget target;
        EXPECT_EQ(parseGoToTarget(wide(c.text), target), c.accepted) << c.text;
        if (!c.accepted) continue;
        EXPECT_EQ(target.percent, c.percent) << c.text;
        EXPECT_EQ(target.value, c.value) << c.text;
    }
}

class GoToJumpTest : public LaidOutBookTest {
protected:
    void SetUp() override {
        LaidOutBookTest::SetUp();
        std::string body;
        for (int p = 1; p <= 200; ++p)
            body += "<p>paragraph " + std::to_string(p) + " of the book</p>";
        openBook(fictionBook("", "<body>" + body + "</body>"), 400, 600);
        ASSERT_GT(view->getPageCount(), 10);
    }

    bool go(const char* text) {
        BkGoToTarget target;
        return parseGoToTarget(wide(text), target) && goToTarget(*view, target);
    }
};

TEST_F(GoToJumpTest, APageOrAPercentageIsShownAndBackReturns) {
    int count = view->getPageCount();
    ASSERT_TRUE(go("5"));
    EXPECT_EQ(view->getCurPage(), 4);
    EXPECT_FALSE(go("5")) << "the page already shown is no jump";
    ASSERT_TRUE(go("50%"));
    int half = view->getCurPage();
    EXPECT_NEAR(half, count / 2, 1);
    ASSERT_TRUE(go("100000"));
    EXPECT_EQ(view->getCurPage(), count - 1) << "a page past the end is the last one";
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getCurPage(), half);
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getCurPage(), 4);
}

}  // namespace
