#include "bknavhistory.h"

namespace {

// Adds on top; the bottom (oldest) place goes when the stack is full.
void pushBounded(std::deque<lString16>& places, const lString16& place) {
    if (!places.empty() && places.back() == place) return;
    places.push_back(place);
    if (places.size() > kMaxNavHistoryDepth) places.pop_front();
}

// Moves the top of `from` into `target` and records `currentPlace` on `to`.
bool moveTop(std::deque<lString16>& from, std::deque<lString16>& to, const lString16& currentPlace,
             lString16& target) {
    if (from.empty()) return false;
    target = from.back();
    from.pop_back();
    pushBounded(to, currentPlace);
    return true;
}

}  // namespace

void BkNavHistory::push(const lString16& leftPlace) {
    pushBounded(backPlaces, leftPlace);
    forwardPlaces.clear();
}

bool BkNavHistory::back(const lString16& currentPlace, lString16& target) {
    return moveTop(backPlaces, forwardPlaces, currentPlace, target);
}

bool BkNavHistory::forward(const lString16& currentPlace, lString16& target) {
    return moveTop(forwardPlaces, backPlaces, currentPlace, target);
}

void BkNavHistory::clear() {
    backPlaces.clear();
    forwardPlaces.clear();
}
