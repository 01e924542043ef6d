// Internals of the text formatter shared by its .cpp files. No public
// header includes this one.
#ifndef OMBREL_BKTEXTFMT_IMP_H
#define OMBREL_BKTEXTFMT_IMP_H

#include <cstdint>
#include <vector>

#include "bktextfmt.h"

// A line end chosen ahead for a paragraph: the line ends after character
// `pos` of item `item`; `hyphen` when a hyphen is drawn there.
struct PlannedBreak {
    uint32_t item;
    uint32_t pos;
    bool hyphen;
};

// Chooses the line ends of the justified paragraph items[first..end) for
// lines of `width` pixels by optimal fit, the first line starting `indent`
// pixels in. False (plan empty) when the paragraph holds a picture or a run
// without a font, is too long for the search, or no choice keeps every
// line's spaces between their shrink and the loosest stretch allowed; the
// caller then breaks it first-fit.
bool planParagraph(const SourceItem* items, uint32_t first, uint32_t end, int width, int indent,
                   std::vector<PlannedBreak>& plan);

// The widths and measure flags of characters pos..pos+count-1 of item
// `item` as measureText gives them from pos (widths cumulative from there),
// out of the paragraph planned last on this thread, so that placing its
// lines measures little again: a piece of a word the characters begin or
// end with shapes on its own and is measured anew. False, when that
// paragraph does not hold the item or was not planned, or the characters
// hold no whole word.
bool plannedLineWidths(uint32_t item, uint32_t pos, uint32_t count, uint16_t* widths,
                       uint8_t* flags);

#endif
