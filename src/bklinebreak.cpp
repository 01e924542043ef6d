// Optimal-fit line breaking over boxes, glue and penalties.
#include "bklinebreak.h"

#include <algorithm>
#include <cmath>

namespace {

const int kFitnessClasses = 4;
const int kMaxHyphenRunLimit = 8;
const int kClasses = kFitnessClasses * (kMaxHyphenRunLimit + 1);
static_assert(kClasses <= 64, "a class is a bit of the found mask");
const double kInfiniteRatio = 1e9;

// Tight, decent, loose, very loose: neighbours more than one class apart
// make a paragraph look uneven.
int fitnessOf(double ratio) {
    if (ratio < -0.5) return 0;
    if (ratio <= 0.5) return 1;
    if (ratio <= 1.0) return 2;
    return 3;
}

// Whether a line of `natural` width and `stretch` would need more than the
// tolerance, told without the division: `tolerance * stretch` is off by far
// less than the 1 added, so the answer agrees with the ratio's.
bool clearlyTooLoose(int32_t natural, int32_t stretch, int32_t target, double tolerance) {
    return natural < target && stretch > 0 && double(target - natural) >= tolerance * stretch + 1;
}

bool isForced(const BkBreakElement& element) {
    return element.type == BK_PENALTY && element.penalty <= -kBreakNever;
}

}  // namespace

void BkOptimalBreaker::totalsAfter(int position, Node& node) const {
    int i = position < 0 ? 0 : position;
    while (i < count && elements[i].type != BK_BOX && !(i > position && isForced(elements[i])))
        ++i;
    node.width = sumWidth[i];
    node.stretch = sumStretch[i];
    node.shrink = sumShrink[i];
}

bool BkOptimalBreaker::tooLooseForAll(int position) const {
    const BkBreakElement& element = elements[position];
    if (isForced(element)) return false;
    const Node& oldest = nodes[firstActive];
    int32_t breakWidth = element.type == BK_PENALTY ? element.width : 0;
    int32_t natural = sumWidth[position] + breakWidth - oldest.width;
    int32_t stretch = sumStretch[position] - oldest.stretch;
    return clearlyTooLoose(natural, stretch, params.lineWidth, params.tolerance);
}

void BkOptimalBreaker::tryBreak(int position, bool last) {
    const BkBreakElement* element = last ? nullptr : &elements[position];
    bool isPenalty = element && element->type == BK_PENALTY;
    int32_t penalty = isPenalty ? element->penalty : 0;
    int32_t breakWidth = isPenalty ? element->width : 0;
    bool flagged = isPenalty && element->flagged;
    bool forced = last || penalty <= -kBreakNever;
    int runs = std::min(params.maxHyphenRun, kMaxHyphenRunLimit) + 1;
    int32_t target = params.lineWidth;
    int32_t widthHere = sumWidth[position] + breakWidth;
    int32_t stretchHere = sumStretch[position];
    int32_t shrinkHere = sumShrink[position];

    // A line that cannot shrink enough only gets longer further on: its
    // start is closed, and so is every older one, which holds more still.
    size_t end = nodes.size();
    size_t a = firstActive;
    while (a < end &&
           int64_t(widthHere) - nodes[a].width - target > int64_t(shrinkHere) - nodes[a].shrink)
        ++a;
    firstActive = a;

    // The best start for each fitness class and run of hyphenated lines.
    double bestDemerits[kClasses];
    int bestNode[kClasses];
    uint64_t found = 0;  // bit fitness * runs + run
    for (; a < end; ++a) {
        const Node& from = nodes[a];
        int32_t natural = widthHere - from.width;
        int32_t stretch = stretchHere - from.stretch;
        int32_t shrink = shrinkHere - from.shrink;
        // Later starts hold less and stretch less: looser still.
        if (!last && clearlyTooLoose(natural, stretch, target, params.tolerance)) break;
        double ratio = 0;
        if (last && natural <= target)
            ratio = 0;  // the last line is ragged
        else if (natural < target)
            ratio = stretch > 0 ? double(target - natural) / stretch : kInfiniteRatio;
        else if (natural > target)
            ratio = shrink > 0 ? double(target - natural) / shrink : -kInfiniteRatio;
        if (ratio < -1) continue;
        // The last line is set at its natural width: it has to fit so.
        if (last && natural > target - params.lastLineMargin) continue;
        // Later starts hold less and stretch less: looser still.
        if (ratio > params.tolerance) break;
        int run = flagged ? from.hyphenRun + 1 : 0;
        if (run >= runs) continue;
        double magnitude = std::fabs(ratio);
        double badness = 100 * magnitude * magnitude * magnitude;
        double demerits = (params.linePenalty + badness) * (params.linePenalty + badness);
        if (penalty >= 0)
            demerits += double(penalty) * penalty;
        else if (!forced)
            demerits -= double(penalty) * penalty;
        if (flagged && from.hyphenRun > 0) demerits += params.flaggedDemerits;
        int fitness = fitnessOf(ratio);
        if (std::abs(fitness - from.fitness) > 1) demerits += params.fitnessDemerits;
        if (last && params.shortLastLineDivisor > 0 &&
            natural < target / params.shortLastLineDivisor)
            demerits += params.shortLastLineDemerits;
        double total = from.demerits + demerits;
        int slot = fitness * runs + run;
        uint64_t bit = uint64_t(1) << slot;
        if (!(found & bit) || total < bestDemerits[slot]) {
            found |= bit;
            bestNode[slot] = int(a);
            bestDemerits[slot] = total;
        }
    }
    if (forced) firstActive = end;  // no line reaches past a forced break
    if (!found) return;
    Node totals;
    totalsAfter(position, totals);
    for (; found; found &= found - 1) {
        int slot = __builtin_ctzll(found);
        // Filled in place: a whole node built aside and copied in would be
        // read back before its parts are written out.
        Node& node = nodes.emplace_back();
        node.position = position;
        node.previous = bestNode[slot];
        node.demerits = bestDemerits[slot];
        node.width = totals.width;
        node.stretch = totals.stretch;
        node.shrink = totals.shrink;
        node.fitness = uint8_t(slot / runs);
        node.hyphenRun = uint8_t(slot % runs);
    }
}

bool BkOptimalBreaker::run(const BkBreakElement* newElements, int newCount,
                           const BkBreakParams& newParams, std::vector<int>& breaks) {
    breaks.clear();
    elements = nullptr;
    if (newCount <= 0 || newCount > kBreakMaxElements || newParams.lineWidth <= 0) return false;
    elements = newElements;
    count = newCount;
    params = newParams;
    sumWidth.resize(size_t(count) + 1);
    sumStretch.resize(size_t(count) + 1);
    sumShrink.resize(size_t(count) + 1);
    int32_t width = 0, stretch = 0, shrink = 0;
    for (int i = 0; i < count; ++i) {
        sumWidth[i] = width;
        sumStretch[i] = stretch;
        sumShrink[i] = shrink;
        const BkBreakElement& element = elements[i];
        if (element.type == BK_PENALTY) continue;
        width += element.width;
        if (element.type == BK_GLUE) {
            stretch += element.stretch;
            shrink += element.shrink;
        }
    }
    sumWidth[count] = width;
    sumStretch[count] = stretch;
    sumShrink[count] = shrink;
    return search(breaks);
}

bool BkOptimalBreaker::rerun(const BkBreakParams& newParams, std::vector<int>& breaks) {
    breaks.clear();
    if (!elements || newParams.lineWidth <= 0) return false;
    params = newParams;
    return search(breaks);
}

bool BkOptimalBreaker::search(std::vector<int>& breaks) {
    nodes.clear();
    firstActive = 0;
    Node start{-1, -1, 0, 0, 0, 0, 1, 0};
    totalsAfter(-1, start);
    nodes.push_back(start);
    for (int i = 0; i < count && firstActive < nodes.size(); ++i) {
        const BkBreakElement& element = elements[i];
        bool legal = element.type == BK_GLUE
                         ? i > 0 && elements[i - 1].type == BK_BOX
                         : element.type == BK_PENALTY && element.penalty < kBreakNever &&
                               (params.optionalBreaks || !element.optional);
        if (legal && !tooLooseForAll(i)) tryBreak(i, false);
    }
    if (firstActive == nodes.size()) return false;
    size_t lastStart = nodes.size();
    tryBreak(count, true);
    int best = -1;
    for (size_t a = lastStart; a < nodes.size(); ++a)
        if (best < 0 || nodes[a].demerits < nodes[best].demerits) best = int(a);
    if (best < 0) return false;
    for (int n = best; n > 0; n = nodes[n].previous)
        breaks.push_back(nodes[n].position);
    std::reverse(breaks.begin(), breaks.end());
    return true;
}
