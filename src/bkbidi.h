// Bidirectional text: the embedding levels of a paragraph's characters by
// the Unicode bidirectional algorithm (GNU FriBidi) and the visual order of
// the runs of one line.
//
// A level is 0..kBidiMaxLevel; even levels run left to right, odd ones
// right to left. Text is passed as wide characters (32-bit cells holding
// 0..0xFFFF) with a length.
#ifndef OMBREL_BKBIDI_H
#define OMBREL_BKBIDI_H

#include <cstdint>
#include <vector>

#include "bkstring.h"

// Its underlying type is fixed, so that a caller may hold a value of its own
// (-1: "no strong character") beside the two directions.
enum BkBidiDirection : int { BK_BIDI_LTR, BK_BIDI_RTL };

// The deepest level explicit embeddings reach (deeper ones are ignored, as
// the algorithm says), plus the one numbers may rise above it.
const int kBidiMaxLevel = 126;

// The characters a paragraph may hold that only the algorithm places:
// right-to-left letters, Arabic digits and the explicit controls. A
// left-to-right paragraph without any of them is set in logical order.
bool bidiNeedsLevels(const lChar16* text, uint32_t length);

// The direction of the first strong character (outside isolates) into
// `found`; false (found untouched) when there is none. The "plaintext" and
// dir="auto" rule.
bool bidiFirstStrong(const lChar16* text, uint32_t length, BkBidiDirection& found);

// Controls the formatter inserts where inline elements open and close a
// directional scope (the characters of the algorithm itself).
const lChar16 kBidiLRE = 0x202A;
const lChar16 kBidiRLE = 0x202B;
const lChar16 kBidiPDF = 0x202C;
const lChar16 kBidiLRO = 0x202D;
const lChar16 kBidiRLO = 0x202E;
const lChar16 kBidiLRI = 0x2066;
const lChar16 kBidiRLI = 0x2067;
const lChar16 kBidiFSI = 0x2068;
const lChar16 kBidiPDI = 0x2069;

// The levels of one paragraph. Its buffers are kept from paragraph to
// paragraph, so analysing allocates only when a longer one comes.
class BkBidiParagraph {
public:
    // Levels of text[0..length) in a paragraph of base direction `base`.
    // False (levels all at the base level) when the library fails.
    bool analyse(const lChar16* text, uint32_t length, BkBidiDirection base);
    // One level a character of the text analysed last.
    const uint8_t* levels() const { return levelBuffer.data(); }

private:
    std::vector<uint32_t> types;
    std::vector<uint32_t> brackets;
    std::vector<int8_t> levelsOut;
    std::vector<uint8_t> levelBuffer;
};

// Visual order of a line's runs (UAX #9 rule L2): order[v] is the logical
// index of the run shown v-th from the left. `levels` holds `count` run
// levels in logical order; `order` receives `count` indexes.
void bidiVisualOrder(const uint8_t* levels, uint32_t count, uint32_t* order);

#endif
