// The optimal-fit line breaker on small paragraphs whose best breaks are
// worked out by hand: words are boxes, spaces glue of width 10 that
// stretches by 5 and shrinks by 3.
#include "bklinebreak.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const BkBreakElement kSpace{BK_GLUE, 0, 10, 5, 3, 0};

BkBreakElement box(int width) {
    return BkBreakElement{BK_BOX, 0, width, 0, 0, 0};
}
BkBreakElement hyphenPoint(int width, int penalty = 50) {
    return BkBreakElement{BK_PENALTY, 1, width, 0, 0, penalty};
}

// Boxes of the given widths with a space between each two.
std::vector<BkBreakElement> words(std::initializer_list<int> widths) {
    std::vector<BkBreakElement> elements;
    for (int width : widths) {
        if (!elements.empty()) elements.push_back(kSpace);
        elements.push_back(box(width));
    }
    return elements;
}

struct BreakCase {
    const char* name;
    std::vector<BkBreakElement> elements;
    int lineWidth;
    int maxHyphenRun;
    std::vector<int> breaks;  // empty: no breaks keep the lines within bounds
};

TEST(OptimalBreaker, ChoosesTheBreaksOfLeastDemerits) {
    // Word, word and a word with a hyphenation point after 15 of its 65.
    std::vector<BkBreakElement> hyphenated = words({30, 30, 15});
    hyphenated.push_back(hyphenPoint(5));
    hyphenated.push_back(box(50));
    // A word of three lines' width whose only breaks are hyphenation points
    // where the lines end exactly.
    std::vector<BkBreakElement> longWord;
    for (int i = 0; i < 3; ++i) {
        longWord.push_back(box(45));
        longWord.push_back(hyphenPoint(5));
    }
    longWord.push_back(box(20));
    BreakCase cases[] = {
        {"a paragraph that fits stays one line", words({20, 20}), 100, 2, {3}},
        {"two words a line fill each exactly", words({30, 30, 30, 30}), 70, 2, {3, 7}},
        // First-fit ends the second line after "ff" (spaces 2.5 times
        // wide); shrinking it to take "gg" costs far less.
        {"a line shrinks rather than leave its neighbour loose",
         words({40, 20, 20, 20, 20, 20, 20, 20}),
         105,
         2,
         {5, 13, 15}},
        // Without the point the first line's spaces would be 4 times wide.
        {"a hyphenation point ends a line that would be loose", hyphenated, 100, 2, {5, 7}},
        {"no hyphenated line allowed leaves no good breaks", hyphenated, 100, 0, {}},
        {"three hyphenated lines in a row when allowed", longWord, 50, 3, {1, 3, 5, 7}},
        {"never more hyphenated lines in a row than allowed", longWord, 50, 2, {}},
        // A line that holds no space cannot be stretched to the width.
        {"a lone word that is not the last cannot be set", words({30, 30, 25, 60, 60}), 100, 2, {}},
    };
    BkOptimalBreaker breaker;
    for (const BreakCase& c : cases) {
        BkBreakParams params;
        params.lineWidth = c.lineWidth;
        params.maxHyphenRun = c.maxHyphenRun;
        std::vector<int> breaks;
        bool found = breaker.run(c.elements.data(), int(c.elements.size()), params, breaks);
        EXPECT_EQ(!c.breaks.empty(), found) << c.name;
        EXPECT_EQ(c.breaks, breaks) << c.name;
    }
}

TEST(OptimalBreaker, ParagraphsBeyondTheLimitAreLeftToTheCaller) {
    std::vector<BkBreakElement> elements;
    while (int(elements.size()) <= kBreakMaxElements) {
        elements.push_back(box(10));
        elements.push_back(kSpace);
    }
    elements.push_back(box(10));
    BkBreakParams params;
    params.lineWidth = 200;
    std::vector<int> breaks{1};
    BkOptimalBreaker breaker;
    EXPECT_FALSE(breaker.run(elements.data(), int(elements.size()), params, breaks));
    EXPECT_TRUE(breaks.empty());
    // Just under the limit the search runs, in time linear in the length.
    elements.resize(size_t(kBreakMaxElements) - 1);
    EXPECT_TRUE(breaker.run(elements.data(), int(elements.size()), params, breaks));
    EXPECT_GT(breaks.size(), 100u);
}

}  // namespace
