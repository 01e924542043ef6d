// Which way the arrow keys, the clicks beside the text and the toolbar's
// arrows turn the pages of a book whose pages turn left to right or right
// to left: the next page always lies on the side the pages move towards
// (right in a left-to-right book, left in a right-to-left one). Page Down
// and Space mean "next" in either.
#ifndef OMBREL_OM3PAGETURN_H
#define OMBREL_OM3PAGETURN_H

#include "bkdirection.h"
#include "bkdocview.h"

enum class om3Side { Left, Right };

// The page command of a key or click towards `side`: PageDown (next) on the
// progression's side, PageUp (previous) on the other.
BkDocViewCommand pageCommandTowards(om3Side side, BkTextDirection progression);

// Window pixels a click beside the text turns pages in at the least, on a
// page whose side margin is narrower.
const int kMinPageTurnStrip = 24;

// Whether a click at window x on a panel `panelWidth` wide falls in the strip
// beside the text that turns pages: the left margin (at least
// kMinPageTurnStrip wide) or the right one. `side` gets which.
bool pageTurnStripAt(int x, int panelWidth, int leftMargin, int rightMargin, om3Side& side);

#endif
