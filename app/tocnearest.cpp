#include "tocnearest.h"

namespace {

// Length of the path part of a text form: without a final "." and digits
// (the offset; an element name may hold a '.' of its own).
int pathLength(const lString16& text) {
    int i = text.length();
    while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')
        --i;
    bool offset = i > 0 && i < text.length() && text[i - 1] == '.';
    return offset ? i - 1 : text.length();
}

struct NearestSearch {
    lString16 current;
    const TocItem* best = nullptr;
    int bestSteps = -1;

    void visit(const TocItem& item) {
        for (const auto& child : item.children) {
            int steps = commonPathSteps(current, toString(child->position));
            if (steps > bestSteps) {
                best = child.get();
                bestSteps = steps;
            }
            visit(*child);
        }
    }
};

}  // namespace

int commonPathSteps(const lString16& a, const lString16& b) {
    int lengthA = pathLength(a), lengthB = pathLength(b);
    int steps = 0;
    for (int i = 0;; ++i) {
        bool endA = i == lengthA || a[i] == '/';
        bool endB = i == lengthB || b[i] == '/';
        // A step is shared when both end it at the same place.
        if (endA && endB && i > 0) ++steps;
        if (endA != endB || i == lengthA || i == lengthB) break;
        if (!endA && a[i] != b[i]) break;
    }
    return steps;
}

const TocItem* nearestTocEntry(const TocItem& root, const DocPointer& current) {
    NearestSearch search;
    search.current = toString(current);
    search.visit(root);
    return search.best;
}
