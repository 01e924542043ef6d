// The pair rules of line breaking, tailored for East Asian text.
#include "bkbreaks.h"

namespace {

bool isHangul(BkBreakClass c) {
    return c == BK_BC_JL || c == BK_BC_JV || c == BK_BC_JT || c == BK_BC_H2 || c == BK_BC_H3;
}

bool isLetter(BkBreakClass c) {
    return c == BK_BC_AL || c == BK_BC_HL;
}

bool isIdeographic(BkBreakClass c) {
    return c == BK_BC_ID || c == BK_BC_EB || c == BK_BC_EM;
}

// Iteration marks and centred punctuation: only the loose rules let a line
// start with them.
bool startsLineWhenLoose(lChar16 ch) {
    switch (ch) {
        case 0x3005:
        case 0x303B:
        case 0x309D:
        case 0x309E:
        case 0x30FD:
        case 0x30FE:  // iteration
        case 0x30FB:
        case 0xFF1A:
        case 0xFF1B:
        case 0xFF65:  // centred
        case 0x203C:
        case 0x2047:
        case 0x2048:
        case 0x2049:
        case 0xFF01:
        case 0xFF1F:
            return true;
        default:
            return false;
    }
}

// Wave dash, double hyphen and the hyphen and en dash may start a line of
// Japanese or Chinese text under the normal and loose rules.
bool startsLineWhenNormal(lChar16 ch) {
    return ch == 0x301C || ch == 0x30A0 || ch == 0x2010 || ch == 0x2013;
}

bool isOpeningQuote(lChar16 ch) {
    return ch == 0x201C || ch == 0x2018 || ch == 0x00AB || ch == 0x2039;
}

bool isClosingQuote(lChar16 ch) {
    return ch == 0x201D || ch == 0x2019 || ch == 0x00BB || ch == 0x203A;
}

// The class the rules see for `ch` on the given side of the pair.
BkBreakClass tailored(lChar16 ch, bool after, const BkBreakRules& rules) {
    BkBreakClass c = breakClassOf(ch);
    bool strict = rules.lineBreak == BK_LINE_BREAK_STRICT;
    bool loose = rules.lineBreak == BK_LINE_BREAK_LOOSE;
    // Small kana and the prolonged sound mark start no line only when strict.
    if (c == BK_BC_CJ) c = strict ? BK_BC_NS : BK_BC_ID;
    if (after && !strict && startsLineWhenNormal(ch)) c = BK_BC_ID;
    if (after && loose && startsLineWhenLoose(ch)) c = BK_BC_ID;
    // Loose: the two- and three-dot leaders may be parted.
    if (loose && c == BK_BC_IN) c = BK_BC_ID;
    if (rules.wordBreak == BK_WORD_BREAK_KEEP_ALL && (isIdeographic(c) || isHangul(c)))
        c = BK_BC_AL;
    if (rules.wordBreak == BK_WORD_BREAK_BREAK_ALL && (isLetter(c) || c == BK_BC_NU)) c = BK_BC_ID;
    return c;
}

// The algorithm's pair rules for two classes with no space between them;
// the rules that look past spaces are the formatter's (it breaks at every
// space).
bool pairBreaks(BkBreakClass a, BkBreakClass b) {
    if (b == BK_BC_CM) return false;  // marks attach to what they follow
    if (a == BK_BC_CM) a = BK_BC_AL;  // a mark at a run's start stands alone
    if (a == BK_BC_BK || a == BK_BC_ZW) return true;
    if (a == BK_BC_WJ || b == BK_BC_WJ || a == BK_BC_GL || b == BK_BC_GL) return false;
    // Never before closing punctuation, exclamation, infix separators.
    if (b == BK_BC_CL || b == BK_BC_CP || b == BK_BC_EX || b == BK_BC_IS || b == BK_BC_SY)
        return false;
    if (a == BK_BC_OP) return false;  // never after opening punctuation
    if ((a == BK_BC_CL || a == BK_BC_CP) && b == BK_BC_NS) return false;
    if (a == BK_BC_B2 && b == BK_BC_B2) return false;
    if (a == BK_BC_QU || b == BK_BC_QU) return false;
    if (a == BK_BC_CB || b == BK_BC_CB) return true;
    // Nonstarters (iteration marks, small kana when strict), hyphens and
    // breaks-after stay with what comes before; breaks-before with what follows.
    if (b == BK_BC_BA || b == BK_BC_HY || b == BK_BC_NS || a == BK_BC_BB) return false;
    if (a == BK_BC_SY && b == BK_BC_HL) return false;
    if (b == BK_BC_IN) return false;
    if ((isLetter(a) && b == BK_BC_NU) || (a == BK_BC_NU && isLetter(b))) return false;
    if ((a == BK_BC_PR && isIdeographic(b)) || (isIdeographic(a) && b == BK_BC_PO)) return false;
    bool affix = a == BK_BC_PR || a == BK_BC_PO;
    if (affix && isLetter(b)) return false;
    if (isLetter(a) && (b == BK_BC_PR || b == BK_BC_PO)) return false;
    // Numbers with their prefixes, suffixes and separators.
    if ((a == BK_BC_CL || a == BK_BC_CP || a == BK_BC_NU) && (b == BK_BC_PO || b == BK_BC_PR))
        return false;
    if (affix && (b == BK_BC_OP || b == BK_BC_NU)) return false;
    if ((a == BK_BC_HY || a == BK_BC_IS || a == BK_BC_NU || a == BK_BC_SY) && b == BK_BC_NU)
        return false;
    // Hangul syllables hold together as their jamo make them.
    if (a == BK_BC_JL && (b == BK_BC_JL || b == BK_BC_JV || b == BK_BC_H2 || b == BK_BC_H3))
        return false;
    if ((a == BK_BC_JV || a == BK_BC_H2) && (b == BK_BC_JV || b == BK_BC_JT)) return false;
    if ((a == BK_BC_JT || a == BK_BC_H3) && b == BK_BC_JT) return false;
    if ((isHangul(a) && b == BK_BC_PO) || (a == BK_BC_PR && isHangul(b))) return false;
    if (isLetter(a) && isLetter(b)) return false;
    if (a == BK_BC_IS && isLetter(b)) return false;
    if ((isLetter(a) || a == BK_BC_NU) && b == BK_BC_OP) return false;
    if (a == BK_BC_CP && (isLetter(b) || b == BK_BC_NU)) return false;
    if (a == BK_BC_RI && b == BK_BC_RI) return false;
    if (a == BK_BC_EB && b == BK_BC_EM) return false;
    return true;  // everywhere else
}

}  // namespace

bool isEastAsianTableChar(lChar16 ch) {
    uint8_t props = breakPropertiesOf(ch);
    if (props & BK_BREAK_WIDE) return true;
    BkBreakClass c = BkBreakClass(props & BK_BREAK_CLASS_MASK);
    return c == BK_BC_ID || c == BK_BC_CJ || isHangul(c);
}

bool mayBreakBetween(lChar16 before, lChar16 after, const BkBreakRules& rules) {
    if (rules.lineBreak == BK_LINE_BREAK_ANYWHERE) return breakClassOf(after) != BK_BC_CM;
    bool eastAsianBefore = isEastAsianChar(before);
    bool eastAsianAfter = isEastAsianChar(after);
    if (!breaksInsideWords(rules) && !eastAsianBefore && !eastAsianAfter) return false;
    BkBreakClass a = tailored(before, false, rules);
    BkBreakClass b = tailored(after, true, rules);
    // Chinese text quotes with the curly marks: beside East Asian text an
    // opening one may start a line and a closing one end it, as brackets do.
    if (b == BK_BC_QU && eastAsianBefore && isOpeningQuote(after)) b = BK_BC_OP;
    if (a == BK_BC_QU && eastAsianAfter && isClosingQuote(before)) a = BK_BC_CL;
    return pairBreaks(a, b);
}
