// The way back and forth through a book's jumps: two stacks of places, each
// kept as the text form of a document pointer (ldompointer.h), so a place
// outlives any new layout (zoom, window size, rotation, view mode) and
// always names the same text. An empty text stands for the book's start.
//
// A jump records the place it leaves (push), which drops every place ahead
// (the forward stack), as browsers do. Going back hands over the last place
// left and keeps the current one for going forward again; going forward is
// the mirror. Each stack holds at most kMaxNavHistoryDepth places: the
// oldest is dropped first. Nothing here knows the document; the view turns
// the texts into pointers.
#ifndef OMBREL_BKNAVHISTORY_H
#define OMBREL_BKNAVHISTORY_H

#include <cstddef>
#include <deque>

#include "bkstring.h"

// Places one stack keeps; an hour of following notes stays well inside it.
const size_t kMaxNavHistoryDepth = 256;

class BkNavHistory {
public:
    // Records `leftPlace` as the place a jump leaves and clears the forward
    // stack. A place equal to the last one recorded is not stored twice, so
    // a link that leads to its own page does not grow the stack.
    void push(const lString16& leftPlace);

    // The last place left into `target`, with `currentPlace` kept for
    // forward(). False, and nothing changed, when no place is recorded.
    bool back(const lString16& currentPlace, lString16& target);
    // The last place gone back from into `target`, with `currentPlace`
    // recorded for back(). False, and nothing changed, when there is none.
    bool forward(const lString16& currentPlace, lString16& target);

    bool canGoBack() const { return !backPlaces.empty(); }
    bool canGoForward() const { return !forwardPlaces.empty(); }
    size_t backDepth() const { return backPlaces.size(); }
    size_t forwardDepth() const { return forwardPlaces.size(); }
    // Forgets both stacks (another book is open).
    void clear();

private:
    std::deque<lString16> backPlaces;     // newest at the back
    std::deque<lString16> forwardPlaces;  // newest at the back
};

#endif
