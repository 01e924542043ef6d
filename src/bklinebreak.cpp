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

// By fitness class, a bit for each class more than one apart from it.
const uint8_t kFarFitness[kFitnessClasses] = {0b1100, 0b1000, 0b0001, 0b0011};

// A line's demerits for its spacing alone; the same in every sum, and never
// less for a larger ratio while linePenalty is not negative.
double spacingDemerits(double ratio, int32_t linePenalty) {
    double magnitude = std::fabs(ratio);
    double badness = 100 * magnitude * magnitude * magnitude;
    return (linePenalty + badness) * (linePenalty + badness);
}

// A wide tolerance lets nearly every start reach a break, most of them
// through lines far too loose to be chosen: the search runs first within
// these, in turn, and again wider only when the breaks found leave a
// looser line a chance.
const double kNarrowedTolerances[] = {3.0, 6.0};

// Whether a line of `natural` width and `stretch` would need more than the
// tolerance, told without the division: `tolerance * stretch` is off by far
// less than the 1 added, so the answer agrees with the ratio's.
bool clearlyTooLoose(int32_t natural, int32_t stretch, int32_t target, double tolerance) {
    return natural < target && stretch > 0 && double(target - natural) >= tolerance * stretch + 1;
}

bool isForced(const BkBreakElement& element) {
    return element.type == BK_PENALTY && element.penalty <= -kBreakNever;
}

// Candidate kinds.
const uint8_t kFlagged = 1;   // draws a hyphen
const uint8_t kOptional = 2;  // taken only with BkBreakParams::optionalBreaks
const uint8_t kForced = 4;    // always breaks: no line reaches past it

}  // namespace

// One pass over the elements: the totals at every place a line may end.
// Every pass of the search reads them from here, in order.
void BkOptimalBreaker::collectCandidates() {
    size_t needed = size_t(count) + 2;
    if (candidates.size() < needed) candidates.resize(needed);
    Candidate* out = candidates.data();
    *out++ = Candidate{-1, 0, 0, 0, 0, 0};
    int32_t width = 0, stretch = 0, shrink = 0;
    bool afterBox = false;
    for (int i = 0; i < count; ++i) {
        const BkBreakElement& element = elements[i];
        switch (element.type) {
            case BK_BOX:
                width += element.width;
                afterBox = true;
                continue;
            case BK_GLUE:
                if (afterBox) *out++ = Candidate{i, width, stretch, shrink, 0, 0};
                width += element.width;
                stretch += element.stretch;
                shrink += element.shrink;
                break;
            case BK_PENALTY:
                if (element.penalty < kBreakNever) {
                    uint8_t kind = (element.flagged ? kFlagged : 0) |
                                   (element.optional ? kOptional : 0) |
                                   (isForced(element) ? kForced : 0);
                    *out++ =
                        Candidate{i, width + element.width, stretch, shrink, element.penalty, kind};
                }
                break;
            default:  // not a box to the glue after it, but as wide
                width += element.width;
                break;
        }
        afterBox = false;
    }
    *out++ = Candidate{count, width, stretch, shrink, 0, kForced};
    candidateCount = size_t(out - candidates.data());
}

inline BkOptimalBreaker::Start BkOptimalBreaker::startAfter(const Candidate& here) const {
    Start start{here.width, here.stretch, here.shrink, 0, 0};
    int i = here.position < 0 ? 0 : here.position;
    // A penalty's width belongs to the line ending at it only.
    if (here.position >= 0 && i < count && elements[i].type == BK_PENALTY)
        start.width -= elements[i].width;
    for (; i < count; ++i) {
        const BkBreakElement& element = elements[i];
        if (element.type == BK_BOX || (i > here.position && isForced(element))) break;
        if (element.type == BK_PENALTY) continue;
        start.width += element.width;
        if (element.type == BK_GLUE) {
            start.stretch += element.stretch;
            start.shrink += element.shrink;
        }
    }
    return start;
}

template <bool last>
void BkOptimalBreaker::tryBreak(const Candidate& here) {
    bool flagged = here.kind & kFlagged;
    bool forced = here.kind & kForced;
    int32_t target = params.lineWidth;
    // The line's cost for its break, whatever its start.
    double breakDemerits = 0;
    if (here.penalty >= 0)
        breakDemerits = double(here.penalty) * here.penalty;
    else if (!forced)
        breakDemerits = -double(here.penalty) * here.penalty;

    // A line that cannot shrink enough only gets longer further on: its
    // start is closed, and so is every older one, which holds more still.
    size_t end = starts.size();
    size_t a = firstActive;
    int64_t excess = int64_t(here.width) - target - here.shrink;
    while (a < end && excess > int64_t(starts[a].width) - starts[a].shrink)
        ++a;
    firstActive = a;

    // The best start for each fitness class and run of hyphenated lines.
    double bestDemerits[kClasses];
    int bestNode[kClasses];
    uint64_t found = 0;  // bit fitness * hyphenRuns + run
    auto offer = [&](int slot, int node, double total) {
        uint64_t bit = uint64_t(1) << slot;
        if (!(found & bit) || total < bestDemerits[slot]) {
            found |= bit;
            bestNode[slot] = node;
            bestDemerits[slot] = total;
        }
    };
    for (; a < end; ++a) {
        const Start& from = starts[a];
        int32_t natural = here.width - from.width;
        int32_t stretch = here.stretch - from.stretch;
        int32_t shrink = here.shrink - from.shrink;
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
        // What the line costs from this start, whatever the node; each
        // node's share is added to it in the order the rules name them, so
        // the sums come out as if worked out node by node.
        double lineDemerits = spacingDemerits(ratio, params.linePenalty);
        lineDemerits += breakDemerits;
        int fitness = fitnessOf(ratio);
        uint8_t farFitness = kFarFitness[fitness];
        int fitnessSlot = fitness * hyphenRuns;
        if (!flagged) {
            // Every line from here is of run 0, in one slot: the group's
            // best (the first of the least) is offered once.
            double near = lineDemerits;
            double far = lineDemerits + params.fitnessDemerits;
            if (last && params.shortLastLineDivisor > 0 &&
                natural < target / params.shortLastLineDivisor) {
                near += params.shortLastLineDemerits;
                far += params.shortLastLineDemerits;
            }
            int best = from.firstNode;
            auto totalFrom = [&](const Node& node) {
                return node.demerits + ((farFitness >> node.fitness) & 1 ? far : near);
            };
            double bestTotal = totalFrom(nodes[size_t(best)]);
            for (int n = best + 1; n < from.endNode; ++n) {
                double total = totalFrom(nodes[size_t(n)]);
                if (total < bestTotal) {
                    best = n;
                    bestTotal = total;
                }
            }
            offer(fitnessSlot, best, bestTotal);
            continue;
        }
        // By [after a hyphenated line][fitness far from the node's].
        double demerits[2][2] = {{lineDemerits, lineDemerits + params.fitnessDemerits},
                                 {lineDemerits + params.flaggedDemerits, 0}};
        demerits[1][1] = demerits[1][0] + params.fitnessDemerits;
        for (int n = from.firstNode; n < from.endNode; ++n) {
            const Node& node = nodes[size_t(n)];
            int run = node.hyphenRun + 1;
            if (run >= hyphenRuns) continue;
            double total =
                node.demerits + demerits[node.hyphenRun > 0][(farFitness >> node.fitness) & 1];
            offer(fitnessSlot + run, n, total);
        }
    }
    if (forced) firstActive = end;  // no line reaches past a forced break
    if (!found) return;
    Start start = startAfter(here);
    start.firstNode = int32_t(nodes.size());
    for (; found; found &= found - 1) {
        int slot = __builtin_ctzll(found);
        nodes.push_back(Node{bestDemerits[slot], here.position, bestNode[slot],
                             uint8_t(slot / hyphenRuns), uint8_t(slot % hyphenRuns)});
    }
    start.endNode = int32_t(nodes.size());
    starts.push_back(start);
}

bool BkOptimalBreaker::run(const BkBreakElement* newElements, int newCount,
                           const BkBreakParams& newParams, std::vector<int>& breaks) {
    breaks.clear();
    elements = nullptr;
    if (newCount <= 0 || newCount > kBreakMaxElements || newParams.lineWidth <= 0) return false;
    elements = newElements;
    count = newCount;
    params = newParams;
    collectCandidates();
    elementsOrdered = -1;
    return searchNarrowedFirst(breaks);
}

bool BkOptimalBreaker::rerun(const BkBreakParams& newParams, std::vector<int>& breaks) {
    breaks.clear();
    if (!elements || newParams.lineWidth <= 0) return false;
    params = newParams;
    return searchNarrowedFirst(breaks);
}

bool BkOptimalBreaker::costsOnlyAdd() {
    if (params.linePenalty < 0 || params.flaggedDemerits < 0 || params.fitnessDemerits < 0 ||
        params.shortLastLineDemerits < 0)
        return false;
    if (elementsOrdered < 0) {
        elementsOrdered = 1;
        for (int i = 0; i < count && elementsOrdered; ++i) {
            const BkBreakElement& element = elements[i];
            if (element.type == BK_PENALTY)
                elementsOrdered = element.penalty >= 0 || element.penalty <= -kBreakNever;
            else if (element.type == BK_GLUE)
                elementsOrdered =
                    element.stretch >= 0 && element.shrink >= 0 && element.shrink <= element.width;
            else
                elementsOrdered = element.width >= 0;
        }
    }
    return elementsOrdered;
}

// Every sum of demerits holds each of its lines' spacing demerits at least
// (costsOnlyAdd), so no line whose spacing alone costs more than breaks
// found within the narrower tolerance is part of the best breaks; and the
// search within a tolerance finds what the search within a wider one
// finds, when none of the lines it leaves out is part of the best: the
// same least sum, reached by the same first start at every break. The
// narrowed search's breaks are kept when every looser line would cost
// more than they do; otherwise the search runs within the tolerance their
// sum leaves room for.
bool BkOptimalBreaker::searchNarrowedFirst(std::vector<int>& breaks) {
    double tolerance = params.tolerance;
    for (double narrowed : kNarrowedTolerances) {
        if (!(tolerance > narrowed) || !costsOnlyAdd()) break;
        params.tolerance = narrowed;
        bool found = search(breaks);
        params.tolerance = tolerance;
        if (!found) continue;
        double covering = toleranceCovering(leastDemerits, narrowed);
        if (covering <= narrowed) return true;
        params.tolerance = covering;
        breaks.clear();
        found = search(breaks);
        params.tolerance = tolerance;
        return found;
    }
    return search(breaks);
}

double BkOptimalBreaker::toleranceCovering(double least, double from) const {
    // From the closed form, made sure of as computed.
    double covering = std::cbrt(std::max(0.0, std::sqrt(least) - params.linePenalty) / 100);
    covering = std::max(covering, from);
    while (covering < params.tolerance &&
           !(spacingDemerits(std::nextafter(covering, HUGE_VAL), params.linePenalty) > least))
        covering = covering * (1 + 1e-9) + 1e-12;
    return std::min(covering, params.tolerance);
}

bool BkOptimalBreaker::search(std::vector<int>& breaks) {
    hyphenRuns = std::min(params.maxHyphenRun, kMaxHyphenRunLimit) + 1;
    if (hyphenRuns < 1) return false;  // not even a line of no hyphen may be set
    starts.clear();
    starts.push_back(startAfter(candidates.front()));
    starts.back().endNode = 1;
    nodes.clear();
    nodes.push_back(Node{0, -1, -1, 1, 0});
    firstActive = 0;
    uint8_t skipped = params.optionalBreaks ? 0 : kOptional;
    size_t paragraphEnd = candidateCount - 1;
    for (size_t c = 1; c < paragraphEnd && firstActive < starts.size(); ++c) {
        const Candidate& here = candidates[c];
        if (here.kind & skipped) continue;
        // A break the line from the oldest open start, and so from every
        // start, leaves clearly too loose can neither close a start nor
        // make a node. Forced breaks never are.
        const Start& oldest = starts[firstActive];
        if (!(here.kind & kForced) &&
            clearlyTooLoose(here.width - oldest.width, here.stretch - oldest.stretch,
                            params.lineWidth, params.tolerance))
            continue;
        tryBreak<false>(here);
    }
    if (firstActive == starts.size()) return false;
    size_t lastStart = starts.size();
    tryBreak<true>(candidates[paragraphEnd]);
    if (starts.size() == lastStart) return false;
    const Start& end = starts.back();
    int best = end.firstNode;
    for (int n = end.firstNode + 1; n < end.endNode; ++n)
        if (nodes[size_t(n)].demerits < nodes[size_t(best)].demerits) best = n;
    leastDemerits = nodes[size_t(best)].demerits;
    for (int n = best; n > 0; n = nodes[size_t(n)].previous)
        breaks.push_back(nodes[size_t(n)].position);
    std::reverse(breaks.begin(), breaks.end());
    return true;
}
