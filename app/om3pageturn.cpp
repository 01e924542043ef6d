#include "om3pageturn.h"

#include <algorithm>

BkDocViewCommand pageCommandTowards(om3Side side, BkTextDirection progression) {
    om3Side nextSide = progression == BkTextDirection::Rtl ? om3Side::Left : om3Side::Right;
    return side == nextSide ? BkDocViewCommand::PageDown : BkDocViewCommand::PageUp;
}

bool pageTurnStripAt(int x, int panelWidth, int leftMargin, int rightMargin, om3Side& side) {
    if (x < 0 || x >= panelWidth) return false;
    // Two strips that would meet leave no text between them: a panel that
    // narrow turns no pages by clicks.
    int left = std::max(leftMargin, kMinPageTurnStrip);
    int right = std::max(rightMargin, kMinPageTurnStrip);
    if (left + right >= panelWidth) return false;
    if (x < left) {
        side = om3Side::Left;
        return true;
    }
    if (x >= panelWidth - right) {
        side = om3Side::Right;
        return true;
    }
    return false;
}
