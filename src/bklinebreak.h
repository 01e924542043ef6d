// Optimal-fit line breaking: a paragraph given as boxes (unbreakable widths),
// glue (spaces that stretch and shrink) and penalties (possible breaks with
// a cost: hyphenation points, hyphen-minus), cut into lines of one width so
// that the sum of the lines' demerits is smallest (total fit). Knows nothing
// of fonts or text; the formatter builds the elements.
//
// Units: widths in any unit, the same for every element and the line width
// (the formatter uses pixels). Cost: the badness of a line is 100·|r|³ where
// r is the share of its glue's stretch (or shrink) the line uses.
//
// Work is linear in the number of elements plus, at each break, the starts
// a line ending there could take: the places a line may end are collected
// once for every search over the same elements; the starts still open are
// kept in the order of their position, so the search passes over the ones
// too far back once and stops at the first that leaves the line too loose;
// a line's cost is worked out once for all the nodes at its start. A wide
// tolerance is searched within narrower ones first where that is sure to
// find the same breaks (no negative cost, input in that order). Storage is
// reused between calls, so breaking allocates only while it grows.
//
// Precondition of that order (the formatter's elements meet it): widths are
// not negative, and a glue's shrink is at most its width. Other input is
// still broken safely, but the breaks may not be the best.
#ifndef OMBREL_BKLINEBREAK_H
#define OMBREL_BKLINEBREAK_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum BkBreakElementType : uint8_t { BK_BOX, BK_GLUE, BK_PENALTY };

struct BkBreakElement {
    uint8_t type;     // BkBreakElementType
    uint8_t flagged;  // penalty: a break that draws a hyphen
    int32_t width;    // box, glue; penalty: added to the line when it breaks there
    int32_t stretch;  // glue only
    int32_t shrink;   // glue only
    int32_t penalty;  // penalty only: cost of breaking there
    // Penalty only: a break the search takes only with
    // BkBreakParams::optionalBreaks (a hyphenation point the text does not
    // hold itself).
    uint8_t optional = 0;
};

// Penalties at or above this never break; at or below the negative, always.
const int32_t kBreakNever = 10000;

struct BkBreakParams {
    int32_t lineWidth = 0;
    double tolerance = 2.0;          // the largest stretch ratio a line may use
    int32_t linePenalty = 10;        // added to each line's badness: fewer lines
    int32_t flaggedDemerits = 3000;  // two hyphenated lines in a row
    int32_t fitnessDemerits = 3000;  // a tight line next to a loose one
    int maxHyphenRun = 2;            // never more hyphenated lines in a row
    bool optionalBreaks = true;      // whether optional penalties may break
    // The last line, set at its natural width, must leave this much room.
    int32_t lastLineMargin = 0;
    // A last line narrower than lineWidth / shortLastLineDivisor costs this.
    int32_t shortLastLineDivisor = 6;
    int32_t shortLastLineDemerits = 2000;
};

// The elements of a paragraph hold at most this many entries for the
// search; a longer paragraph is broken first-fit by the caller.
const int kBreakMaxElements = 60000;

class BkOptimalBreaker {
public:
    // The element indices where lines end (a glue or penalty index; the last
    // is count, the paragraph end), in order, into `breaks`. The last line
    // is set ragged: it may be shorter than the width at no cost. False,
    // `breaks` empty, when no breaks keep every line within the tolerance
    // and its glue's shrink, or the paragraph is longer than
    // kBreakMaxElements.
    bool run(const BkBreakElement* elements, int count, const BkBreakParams& params,
             std::vector<int>& breaks);
    // The same for the elements of the last run() with other params, the
    // paragraph's totals kept: the elements must be unchanged since. False,
    // `breaks` empty, also when the last run() refused its elements.
    bool rerun(const BkBreakParams& params, std::vector<int>& breaks);

private:
    // A place a line may end: a glue after a box, a penalty below
    // kBreakNever, or the paragraph end; entry 0 stands for the paragraph
    // start. Made once by run(), so that every pass reads only these, in
    // order, and not the elements.
    struct Candidate {
        int32_t position;                // element index; -1 the start, count the end
        int32_t width, stretch, shrink;  // totals from the paragraph start to a line ending
                                         // here, the penalty's width included
        int32_t penalty;
        uint8_t kind;  // bits of kFlagged, kOptional, kForced
    };
    // A break some lines end at, with its nodes: one per fitness class and
    // run of hyphenated lines that reached it.
    struct Start {
        int32_t width, stretch, shrink;  // totals where a line from here begins
        int32_t firstNode, endNode;      // its nodes in `nodes`
    };
    struct Node {
        double demerits;
        int32_t position;  // element the line ends at; -1 for the paragraph start
        int32_t previous;  // node index of the line before, -1 for none
        uint8_t fitness;
        uint8_t hyphenRun;  // hyphenated lines ending here in a row
    };
    void collectCandidates();
    // Makes the nodes of a break at `here`, the paragraph end when `last`.
    template <bool last>
    void tryBreak(const Candidate& here);
    // The start of the lines after a break at `here`, its nodes not set.
    Start startAfter(const Candidate& here) const;
    // The breaks of least demerits, found first within a smaller tolerance
    // when the breaks found there are sure to be the same.
    bool searchNarrowedFirst(std::vector<int>& breaks);
    // Whether a loose line costs at least its spacing's demerits in every
    // sum it is part of, and the search treats a start and a break alike
    // whatever other starts there are (see the precondition above).
    bool costsOnlyAdd();
    // The tolerance, at least `from` and at most params.tolerance, beyond
    // which a line's spacing alone costs more than `least`.
    double toleranceCovering(double least, double from) const;
    bool search(std::vector<int>& breaks);  // over the candidates run() collected

    const BkBreakElement* elements = nullptr;
    int count = 0;
    BkBreakParams params;
    int hyphenRuns = 1;  // the runs of hyphenated lines a node may hold: 0 up to this, excluded
    std::vector<Candidate> candidates;  // only grows: the first candidateCount are in use
    size_t candidateCount = 0;
    int8_t elementsOrdered = -1;  // whether they meet the precondition; -1 not yet known
    double leastDemerits = 0;     // of the breaks the last search found
    // Every start made, in the order of their positions; the ones from
    // firstActive on are still open (never too long for a line ending
    // further on), so their totals grow with the index.
    std::vector<Start> starts;
    size_t firstActive = 0;
    std::vector<Node> nodes;  // by start, in the order of the starts
};

#endif
