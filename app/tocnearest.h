// Which contents entry stands for a place in the book: the one the contents
// dialog selects when it opens. Needs no window.
#ifndef OMBREL_TOCNEAREST_H
#define OMBREL_TOCNEAREST_H

#include "bkdocview.h"

// Number of leading steps ("/name[n]") two pointer text forms share; an
// offset (".n") after the last step is not part of it. 0 when either is
// empty. Whole steps only, so "section[1]" is no part of "section[12]".
int commonPathSteps(const lString16& a, const lString16& b);

// The entry below `root` whose position shares the most leading steps with
// `current`, in depth-first order (parents before their children); on a tie
// the earlier entry wins, so a place in a chapter's opening text picks the
// chapter, not its first part. Null when `root` has no entries. The entry is
// lent from the tree.
const TocItem* nearestTocEntry(const TocItem& root, const DocPointer& current);

#endif
