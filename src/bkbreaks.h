// Line break opportunities between two characters that no space separates:
// the Unicode line breaking classes of the characters and the pair rules of
// the line breaking algorithm, tailored as CSS asks for Chinese, Japanese
// and Korean text (line-break strictness, word-break).
//
// Spaces, soft hyphens and hyphen-minus stay the formatter's own business:
// between two characters of which neither is East Asian (wide, or of an
// ideographic, kana or Hangul class) no opportunity is added, unless the
// rules ask to break inside words (word-break: break-all, line-break:
// anywhere). So Latin and Cyrillic text breaks exactly as before.
//
// Everything here is a table lookup and a few comparisons: no allocation.
#ifndef OMBREL_BKBREAKS_H
#define OMBREL_BKBREAKS_H

#include <cstdint>

#include "bkstring.h"

// Line breaking classes, resolved as the algorithm's first rule says
// (ambiguous, unknown and South-East Asian letters are AL, line ends BK, the
// zero-width joiner CM). The order is the generator's.
enum BkBreakClass : uint8_t {
    BK_BC_AL,
    BK_BC_BA,
    BK_BC_BB,
    BK_BC_B2,
    BK_BC_BK,
    BK_BC_CB,
    BK_BC_CJ,
    BK_BC_CL,
    BK_BC_CM,
    BK_BC_CP,
    BK_BC_EB,
    BK_BC_EM,
    BK_BC_EX,
    BK_BC_GL,
    BK_BC_H2,
    BK_BC_H3,
    BK_BC_HL,
    BK_BC_HY,
    BK_BC_ID,
    BK_BC_IN,
    BK_BC_IS,
    BK_BC_JL,
    BK_BC_JT,
    BK_BC_JV,
    BK_BC_NS,
    BK_BC_NU,
    BK_BC_OP,
    BK_BC_PO,
    BK_BC_PR,
    BK_BC_QU,
    BK_BC_RI,
    BK_BC_SP,
    BK_BC_SY,
    BK_BC_WJ,
    BK_BC_ZW,
};

// breakPropertiesOf: the class in the low bits, BK_BREAK_WIDE when the
// character is East Asian wide or full-width.
const uint8_t BK_BREAK_CLASS_MASK = 0x7F;
const uint8_t BK_BREAK_WIDE = 0x80;

// The generated table (bkbreaks_table.cpp); a cell above 0xFFFF is AL.
uint8_t breakPropertiesOf(lChar16 ch);

inline BkBreakClass breakClassOf(lChar16 ch) {
    return BkBreakClass(breakPropertiesOf(ch) & BK_BREAK_CLASS_MASK);
}

// Below this code no character is East Asian: text made of them alone never
// needs the pair rules under the normal word-break.
const lChar16 kFirstEastAsianChar = 0x1100;

// CSS line-break: how strictly Japanese punctuation and small kana may
// start a line. auto is normal.
enum BkLineBreakRule : uint8_t {
    BK_LINE_BREAK_NORMAL,
    BK_LINE_BREAK_LOOSE,
    BK_LINE_BREAK_STRICT,
    BK_LINE_BREAK_ANYWHERE,  // between any two characters, punctuation included
};

// CSS word-break.
enum BkWordBreakRule : uint8_t {
    BK_WORD_BREAK_NORMAL,
    BK_WORD_BREAK_KEEP_ALL,   // no break between letters, ideographs and kana included
    BK_WORD_BREAK_BREAK_ALL,  // letters and digits of any script break as ideographs do
};

struct BkBreakRules {
    uint8_t lineBreak = BK_LINE_BREAK_NORMAL;  // BkLineBreakRule
    uint8_t wordBreak = BK_WORD_BREAK_NORMAL;  // BkWordBreakRule
};

// Whether the rules add opportunities between any two letters, so that every
// pair of a run has to be asked (not only those with an East Asian side).
inline bool breaksInsideWords(const BkBreakRules& rules) {
    return rules.lineBreak == BK_LINE_BREAK_ANYWHERE || rules.wordBreak == BK_WORD_BREAK_BREAK_ALL;
}

// Whether a line may end between `before` and `after`, two neighbouring
// characters of which neither is a space. False for a pair the rules leave
// to the formatter (no East Asian side, words not broken).
bool mayBreakBetween(lChar16 before, lChar16 after, const BkBreakRules& rules);

// Whether the character is East Asian in the sense above: wide, or of the
// ideographic, kana-small or Hangul classes. Inline for the common answer:
// text of the lower codes is measured character by character.
bool isEastAsianTableChar(lChar16 ch);
inline bool isEastAsianChar(lChar16 ch) {
    return ch >= kFirstEastAsianChar && isEastAsianTableChar(ch);
}

#endif
