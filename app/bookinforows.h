// What the book information dialog lists: one row a fact of the open book,
// each value with the direction it reads in, so that the dialog can set a
// right-to-left title right to left and right-aligned.
#ifndef OMBREL_BOOKINFOROWS_H
#define OMBREL_BOOKINFOROWS_H

#include <vector>

#include "bkdirection.h"
#include "bkdocview.h"

struct om3InfoRow {
    const char* label;  // "Title", "Authors" ...
    // One isolate of `direction` (isolateText), ready to show.
    lString16 value;
    BkTextDirection direction;
};

// Title, authors, series, language, format and which way the pages turn,
// leaving out the facts the book does not give. Empty when no book is open.
std::vector<om3InfoRow> bookInfoRows(const BkDocView& view);

#endif
