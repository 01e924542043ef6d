// The optimal-fit line breaker on small paragraphs whose best breaks are
// worked out by hand: words are boxes, spaces glue of width 10 that
// stretches by 5 and shrinks by 3.
#include "bklinebreak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
    double tolerance = 2.0;
};

// Each case broken by run() and again by rerun() with the same params.
void expectBreaks(const BreakCase* cases, size_t count) {
    BkOptimalBreaker breaker;
    for (size_t i = 0; i < count; ++i) {
        const BreakCase& c = cases[i];
        BkBreakParams params;
        params.lineWidth = c.lineWidth;
        params.maxHyphenRun = c.maxHyphenRun;
        params.tolerance = c.tolerance;
        std::vector<int> breaks;
        bool found = breaker.run(c.elements.data(), int(c.elements.size()), params, breaks);
        EXPECT_EQ(!c.breaks.empty(), found) << c.name;
        EXPECT_EQ(c.breaks, breaks) << c.name;
        EXPECT_EQ(found, breaker.rerun(params, breaks)) << c.name;
        EXPECT_EQ(c.breaks, breaks) << c.name;
    }
}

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
    // A hyphenation point before the first word.
    std::vector<BkBreakElement> pointFirst = words({50, 40});
    pointFirst.insert(pointFirst.begin(), hyphenPoint(20));
    BreakCase cases[] = {
        {"a paragraph that fits stays one line", words({20, 20}), 100, 2, {3}},
        {"a point no line ends at takes no room", pointFirst, 100, 2, {4}},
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
    expectBreaks(cases, sizeof cases / sizeof cases[0]);
}

TEST(OptimalBreaker, OptionalBreaksAreTakenOnlyWhenAllowed) {
    // Without the point the first line's spaces would be 4 times wide.
    std::vector<BkBreakElement> elements = words({30, 30, 15});
    elements.push_back(hyphenPoint(5));
    elements.back().optional = 1;
    elements.push_back(box(50));
    BkOptimalBreaker breaker;
    BkBreakParams params;
    params.lineWidth = 100;
    std::vector<int> breaks;
    EXPECT_TRUE(breaker.run(elements.data(), int(elements.size()), params, breaks));
    EXPECT_EQ((std::vector<int>{5, 7}), breaks);
    params.optionalBreaks = false;
    EXPECT_FALSE(breaker.run(elements.data(), int(elements.size()), params, breaks));
    EXPECT_TRUE(breaks.empty());
    // Broken again with other params, the same elements.
    params.optionalBreaks = true;
    EXPECT_TRUE(breaker.rerun(params, breaks));
    EXPECT_EQ((std::vector<int>{5, 7}), breaks);
    params.optionalBreaks = false;
    EXPECT_FALSE(breaker.rerun(params, breaks));
    EXPECT_TRUE(breaks.empty());
}

// The demerits of lines ending at `breaks` (the last is the paragraph end)
// worked out line by line from the rules, or -1 when a line is out of
// bounds: the reference the search is checked against.
double referenceDemerits(const std::vector<BkBreakElement>& elements, const BkBreakParams& params,
                         const std::vector<int>& breaks) {
    int count = int(elements.size());
    auto lineTotals = [&](int from, int to, int64_t& natural, int64_t& stretch, int64_t& shrink) {
        natural = stretch = shrink = 0;
        int start = from < 0 ? 0 : from;
        while (start < count && elements[start].type != BK_BOX)
            ++start;  // glue and penalties after a break vanish
        for (int i = start; i < to; ++i) {
            if (elements[i].type == BK_PENALTY) continue;
            natural += elements[i].width;
            stretch += elements[i].stretch;
            shrink += elements[i].shrink;
        }
        if (to < count && elements[to].type == BK_PENALTY) natural += elements[to].width;
    };
    auto isLegal = [&](int i) {
        const BkBreakElement& e = elements[i];
        return e.type == BK_GLUE ? i > 0 && elements[i - 1].type == BK_BOX
                                 : e.type == BK_PENALTY && e.penalty < kBreakNever &&
                                       (params.optionalBreaks || !e.optional);
    };
    double total = 0;
    int from = -1, fitness = 1, run = 0;
    for (size_t n = 0; n < breaks.size(); ++n) {
        int to = breaks[n];
        bool last = to == count;
        if (!last && !isLegal(to)) return -1;
        int64_t natural, stretch, shrink;
        // A start that is too long at a break on the way is closed there.
        for (int j = from + 1; j < to; ++j) {
            if (!isLegal(j)) continue;
            lineTotals(from, j, natural, stretch, shrink);
            if (natural - params.lineWidth > shrink) return -1;
        }
        lineTotals(from, to, natural, stretch, shrink);
        double ratio = 0;
        if (last && natural <= params.lineWidth)
            ratio = 0;
        else if (natural < params.lineWidth)
            ratio = stretch > 0 ? double(params.lineWidth - natural) / stretch : 1e9;
        else if (natural > params.lineWidth)
            ratio = shrink > 0 ? double(params.lineWidth - natural) / shrink : -1e9;
        if (ratio < -1 || ratio > params.tolerance) return -1;
        if (last && natural > params.lineWidth - params.lastLineMargin) return -1;
        const BkBreakElement* e = last ? nullptr : &elements[to];
        bool flagged = e && e->type == BK_PENALTY && e->flagged;
        int penalty = e && e->type == BK_PENALTY ? e->penalty : 0;
        int newRun = flagged ? run + 1 : 0;
        if (newRun > params.maxHyphenRun) return -1;
        double badness = 100 * std::pow(std::fabs(ratio), 3);
        double demerits = (params.linePenalty + badness) * (params.linePenalty + badness);
        demerits += (penalty >= 0 ? 1 : last ? 0 : -1) * double(penalty) * penalty;
        if (flagged && run > 0) demerits += params.flaggedDemerits;
        int newFitness = ratio < -0.5 ? 0 : ratio <= 0.5 ? 1 : ratio <= 1.0 ? 2 : 3;
        if (std::abs(newFitness - fitness) > 1) demerits += params.fitnessDemerits;
        if (last && natural < params.lineWidth / params.shortLastLineDivisor)
            demerits += params.shortLastLineDemerits;
        total += demerits;
        from = to;
        fitness = newFitness;
        run = newRun;
    }
    return total;
}

// Small random paragraphs (words, some with hyphenation points, spaces of
// varied width) broken by the search and by trying every set of breaks:
// the search finds a set exactly when one exists, and its demerits are the
// least. Returns how many had a set.
struct RandomParagraphs {
    std::vector<double> tolerances;  // one drawn for each paragraph
    int negativePenalty;             // a hyphenation point's other cost than 50
    int trials;
};

int checkAgainstEveryBreakSet(std::mt19937& random, const RandomParagraphs& kind) {
    BkOptimalBreaker breaker;
    int solved = 0;
    for (int trial = 0; trial < kind.trials; ++trial) {
        std::vector<BkBreakElement> elements;
        std::vector<int> legal;
        while (legal.size() < 12) {
            if (!elements.empty()) {
                int width = 8 + int(random() % 7);
                legal.push_back(int(elements.size()));
                elements.push_back(BkBreakElement{BK_GLUE, 0, width, width / 2, width / 3, 0});
            }
            elements.push_back(box(10 + int(random() % 35)));
            if (random() % 3 == 0) {
                legal.push_back(int(elements.size()));
                elements.push_back(hyphenPoint(5, random() % 2 ? 50 : kind.negativePenalty));
                elements.back().optional = uint8_t(random() % 2);
                elements.push_back(box(10 + int(random() % 30)));
            }
        }
        BkBreakParams params;
        params.lineWidth = 90 + int(random() % 80);
        params.tolerance = kind.tolerances[random() % kind.tolerances.size()];
        params.maxHyphenRun = int(random() % 3);
        params.optionalBreaks = random() % 2;
        params.lastLineMargin = int(random() % 3);
        double best = -1;
        for (uint32_t mask = 0; mask < (1u << legal.size()); ++mask) {
            std::vector<int> breaks;
            for (size_t b = 0; b < legal.size(); ++b)
                if (mask & (1u << b)) breaks.push_back(legal[b]);
            breaks.push_back(int(elements.size()));
            double demerits = referenceDemerits(elements, params, breaks);
            if (demerits >= 0 && (best < 0 || demerits < best)) best = demerits;
        }
        std::vector<int> breaks;
        bool found = breaker.run(elements.data(), int(elements.size()), params, breaks);
        EXPECT_EQ(best >= 0, found) << "trial " << trial;
        if (!found || best < 0) continue;
        ++solved;
        EXPECT_NEAR(best, referenceDemerits(elements, params, breaks), 1e-6 * best)
            << "trial " << trial;
    }
    return solved;
}

TEST(OptimalBreaker, FindsTheLeastDemeritsOfEverySetOfBreaks) {
    std::mt19937 random(20261220);
    int solved = checkAgainstEveryBreakSet(random, RandomParagraphs{{1.0, 3.0, 10.0}, -20, 400});
    EXPECT_GT(solved, 150);  // the table above holds solvable paragraphs too
}

// Tolerances wide enough that the search first tries narrower ones: what it
// finds must still be the least of every set of breaks within the wide one
// (no negative cost, as in the formatter's paragraphs).
TEST(OptimalBreaker, WideTolerancesFindTheLeastDemeritsOfEverySetOfBreaks) {
    std::mt19937 random(20261221);
    int solved = checkAgainstEveryBreakSet(random, RandomParagraphs{{4.5, 10.0, 40.0}, 0, 400});
    EXPECT_GT(solved, 150);
}

// Within a wide tolerance, which the search first narrows: a loose line is
// taken exactly when the tolerance allows it, and wherever it is cheaper
// than the lines a narrower tolerance would keep to.
TEST(OptimalBreaker, ALooseLineIsTakenExactlyWithinItsTolerance) {
    // Two words 30 short of the width with one space of stretch 5 between
    // them (a stretch ratio of 6), then a word that fits only alone.
    std::vector<BkBreakElement> looseFirst = words({30, 30, 95});
    // Set within 3, two lines at ratios near 3; within 10, one at 3.1 and
    // one of nearly no stretch cost less.
    std::vector<BkBreakElement> oneLooseLine = words({13, 25, 18, 19, 42, 30, 31, 38, 22});
    BreakCase cases[] = {
        {"beyond its tolerance a loose line is not set", looseFirst, 100, 2, {}, 4.5},
        {"just short of its ratio neither", looseFirst, 100, 2, {}, 5.9},
        {"at its ratio it is", looseFirst, 100, 2, {3, 5}, 6.0},
        {"and within every wider tolerance", looseFirst, 100, 2, {3, 5}, 6.5},
        {"as the loosest pass's", looseFirst, 100, 2, {3, 5}, 10.0},
        {"or wider still", looseFirst, 100, 2, {3, 5}, 100.0},
        {"within 3, two lines near it", oneLooseLine, 150, 2, {7, 13, 17}, 3.0},
        {"within 10, the one looser line", oneLooseLine, 150, 2, {9, 15, 17}, 10.0},
    };
    expectBreaks(cases, sizeof cases / sizeof cases[0]);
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
    EXPECT_FALSE(breaker.rerun(params, breaks));  // nothing to break again
    // Just under the limit the search runs, in time linear in the length.
    elements.resize(size_t(kBreakMaxElements) - 1);
    EXPECT_TRUE(breaker.run(elements.data(), int(elements.size()), params, breaks));
    EXPECT_GT(breaks.size(), 100u);
}

}  // namespace
