// Which page the arrow keys and the clicks beside the text turn to, in books
// whose pages turn left to right and right to left.
#include <gtest/gtest.h>

#include "om3pageturn.h"

namespace {

TEST(PageTurn, TheNextPageLiesOnTheSideThePagesTurnTowards) {
    const BkDocViewCommand next = BkDocViewCommand::PageDown;
    const BkDocViewCommand previous = BkDocViewCommand::PageUp;
    struct Case {
        om3Side side;
        BkTextDirection progression;
        BkDocViewCommand expected;
    } cases[] = {
        {om3Side::Right, BkTextDirection::Ltr, next},      // Right arrow in a Latin book
        {om3Side::Left, BkTextDirection::Ltr, previous},   // Left arrow in a Latin book
        {om3Side::Left, BkTextDirection::Rtl, next},       // Left arrow in a Hebrew book
        {om3Side::Right, BkTextDirection::Rtl, previous},  // Right arrow in a Hebrew book
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageCommandTowards(c.side, c.progression), c.expected)
            << int(c.side) << " " << directionName(c.progression);
}

TEST(PageTurn, ClicksInTheStripsBesideTheTextTurnPages) {
    struct Case {
        const char* name;
        int x, width, leftMargin, rightMargin;
        bool turns;
        om3Side side;
    } cases[] = {
        {"left edge", 0, 600, 18, 18, true, om3Side::Left},
        {"inside a narrow margin's widened strip", 23, 600, 18, 18, true, om3Side::Left},
        {"first text pixel past the strip", 24, 600, 18, 18, false, om3Side::Left},
        {"a wide margin is the strip", 59, 600, 60, 18, true, om3Side::Left},
        {"middle of the page", 300, 600, 18, 18, false, om3Side::Left},
        {"right strip starts", 576, 600, 18, 18, true, om3Side::Right},
        {"right edge", 599, 600, 18, 18, true, om3Side::Right},
        {"outside the panel", 600, 600, 18, 18, false, om3Side::Left},
        {"left of the panel", -1, 600, 18, 18, false, om3Side::Left},
        {"strips that meet leave no page to click", 10, 40, 18, 18, false, om3Side::Left},
    };
    for (const Case& c : cases) {
        om3Side side = om3Side::Left;
        EXPECT_EQ(pageTurnStripAt(c.x, c.width, c.leftMargin, c.rightMargin, side), c.turns)
            << c.name;
        if (c.turns) {
            EXPECT_EQ(side, c.side) << c.name;
        }
    }
}

}  // namespace
