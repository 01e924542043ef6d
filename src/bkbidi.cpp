// Paragraph levels through FriBidi, and the reordering of a line's runs.
#include "bkbidi.h"

#include <fribidi.h>

#include <algorithm>
#include <climits>

static_assert(sizeof(lChar16) == sizeof(FriBidiChar), "wide cells are UTF-32 code points");

bool bidiNeedsLevels(const lChar16* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        lChar16 ch = text[i];
        if (ch < 0x590) continue;      // Latin, Greek, Cyrillic, Armenian: the hot case
        if (ch <= 0x8FF) return true;  // Hebrew, Arabic, Syriac, Thaana, N'Ko, ...
        if (ch >= 0x200E && ch <= 0x200F) return true;  // LRM, RLM
        if (ch >= 0x202A && ch <= 0x202E) return true;  // embeddings, overrides
        if (ch >= 0x2066 && ch <= 0x2069) return true;  // isolates
        if (ch >= 0xFB1D && ch <= 0xFDFF) return true;  // Hebrew and Arabic presentation forms
        if (ch >= 0xFE70 && ch <= 0xFEFF) return true;
        if (ch >= 0x10800 && ch <= 0x10FFF) return true;  // historic right-to-left scripts
        if (ch >= 0x1E800 && ch <= 0x1EFFF) return true;
    }
    return false;
}

bool bidiFirstStrong(const lChar16* text, uint32_t length, BkBidiDirection& found) {
    int isolates = 0;
    for (uint32_t i = 0; i < length; ++i) {
        FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(text[i]));
        if (type == FRIBIDI_TYPE_LRI || type == FRIBIDI_TYPE_RLI || type == FRIBIDI_TYPE_FSI) {
            ++isolates;
        } else if (type == FRIBIDI_TYPE_PDI) {
            if (isolates > 0) --isolates;
        } else if (isolates == 0 && FRIBIDI_IS_LETTER(type)) {
            found = FRIBIDI_IS_RTL(type) ? BK_BIDI_RTL : BK_BIDI_LTR;
            return true;
        }
    }
    return false;
}

namespace {

// Whether every character stands at the base level whatever the rules make
// of its neighbours: no letter of the other direction, no number (numbers
// rise above a right-to-left level), no explicit control. Neutrals between
// letters of the base direction and the paragraph's ends then all take it.
// Saves the whole algorithm, and its allocations, on the common paragraph
// of one script.
bool isAllAtBase(const FriBidiCharType* types, uint32_t length, BkBidiDirection base) {
    for (uint32_t i = 0; i < length; ++i) {
        FriBidiCharType type = types[i];
        if (FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type)) return false;
        if (FRIBIDI_IS_NUMBER(type)) return false;
        if (FRIBIDI_IS_LETTER(type) && (FRIBIDI_IS_RTL(type) != (base == BK_BIDI_RTL)))
            return false;
    }
    return true;
}

}  // namespace

bool BkBidiParagraph::analyse(const lChar16* text, uint32_t length, BkBidiDirection base) {
    uint8_t baseLevel = base == BK_BIDI_RTL ? 1 : 0;
    if (levelBuffer.size() < length) levelBuffer.resize(length);
    std::fill(levelBuffer.begin(), levelBuffer.begin() + length, baseLevel);
    if (length == 0 || length > uint32_t(INT_MAX)) return length == 0;
    if (types.size() < length) {
        types.resize(length);
        brackets.resize(length);
        levelsOut.resize(length);
    }
    const FriBidiChar* chars = reinterpret_cast<const FriBidiChar*>(text);
    FriBidiStrIndex count = FriBidiStrIndex(length);
    fribidi_get_bidi_types(chars, count, types.data());
    if (isAllAtBase(types.data(), length, base)) return true;
    fribidi_get_bracket_types(chars, count, types.data(), brackets.data());
    FriBidiParType direction = base == BK_BIDI_RTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    FriBidiLevel result = fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count,
                                                              &direction, levelsOut.data());
    if (result == 0) return false;
    for (uint32_t i = 0; i < length; ++i)
        levelBuffer[i] = uint8_t(std::clamp<int>(levelsOut[i], 0, kBidiMaxLevel));
    return true;
}

// Rule L2: from the highest level down to the lowest odd one, every run of
// runs at that level or above is reversed.
void bidiVisualOrder(const uint8_t* levels, uint32_t count, uint32_t* order) {
    uint8_t highest = 0;
    uint8_t lowestOdd = kBidiMaxLevel + 1;
    for (uint32_t i = 0; i < count; ++i) {
        order[i] = i;
        highest = std::max(highest, levels[i]);
        if (levels[i] & 1) lowestOdd = std::min(lowestOdd, levels[i]);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (uint32_t i = 0; i < count;) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            uint32_t end = i + 1;
            while (end < count && levels[order[end]] >= level)
                ++end;
            std::reverse(order + i, order + end);
            i = end;
        }
    }
}
