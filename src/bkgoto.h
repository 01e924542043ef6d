// "Go to page or percent": the reader's typed target and the jump to it.
// Pages are counted from 1, as the page header shows them.
#ifndef OMBREL_BKGOTO_H
#define OMBREL_BKGOTO_H

#include "bkdocview.h"

struct BkGoToTarget {
    bool percent = false;
    // A page number from 1, or hundredths of a percent (0..10000).
    int value = 0;
};

// Reads "1200" (a page) or "45%", "45.5%", "45,5 %" (a share of the book);
// blanks around are allowed. False for anything else, a page of 0 and a
// percentage above 100.
bool parseGoToTarget(const lString16& text, BkGoToTarget& target);

// Jumps to the start of the target's page (a page past the last is the
// last one; a percentage is the page holding that point of the book, or in
// scroll mode that point itself), recording the place left for Back. False
// when nothing is laid out or the target is where the reader already is.
bool goToTarget(BkDocView& view, const BkGoToTarget& target);

#endif
