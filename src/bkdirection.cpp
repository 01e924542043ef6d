// Directions of titles and names, isolates and display order (FriBidi).
#include "bkdirection.h"

#include <fribidi.h>

#include <cstddef>
#include <vector>

namespace {

// Works out which way a short text runs, from a declared value, a language tag or the characters
// themselves, then prepares the text for display in that direction. A value read by
// parseDirAttribute goes to resolveDirection, which looks at the characters through
// firstStrongDirection only when no explicit ltr or rtl applies. The resulting direction is what
// isolateText and visualOrder take: the first adds marks for a layout engine that knows bidi, the
// second reorders the characters itself. The functions share no state beyond constant tables, so
// they can be called in any order.
const lChar16 kLre = 0x202A, kRle = 0x202B, kPdf = 0x202C, kLro = 0x202D, kRlo = 0x202E;
const lChar16 kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

// Overrides count as embeddings here because PDF closes all four, so isolateText can push the same
// closing mark for each.
bool opensEmbedding(lChar16 c) {
    return c == kLre || c == kRle || c == kLro || c == kRlo;
}

bool opensIsolate(lChar16 c) {
    return c == kLri || c == kRli || c == kFsi;
}

// Folds only A to Z, so the result does not depend on the locale; other characters pass unchanged.
lString16 asciiLower(const lString16& text) {
    lString16 lower = text;
    for (int i = 0; i < lower.length(); ++i)
        if (lower[i] >= 'A' && lower[i] <= 'Z') lower[i] = lChar16(lower[i] + ('a' - 'A'));
    return lower;
}

// Primary language subtags of languages written right to left by default.
const char* const kRtlLanguages[] = {"ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "pnb",
                                     "ps", "sd",  "syr", "ug", "ur", "yi", "ji", "nqo"};
// Script subtags of right-to-left scripts.
const char* const kRtlScripts[] = {"arab", "hebr", "syrc", "thaa", "nkoo",
                                   "adlm", "rohg", "mand", "samr"};

// The comparison is exact and the tables are in lower case, so callers must fold the subtag first.
bool listed(const lString16& subtag, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (subtag == lString16(list[i])) return true;
    return false;
}

}  // namespace

const char* directionName(BkTextDirection direction) {
    return direction == BkTextDirection::Rtl ? "rtl" : "ltr";
}

BkDeclaredDirection parseDirAttribute(const lString16& value) {
    lString16 word = asciiLower(value);
    word.trim();
    if (word == L"ltr") return BkDeclaredDirection::Ltr;
    if (word == L"rtl") return BkDeclaredDirection::Rtl;
    if (word == L"auto") return BkDeclaredDirection::Auto;
    return BkDeclaredDirection::Unset;
}

BkTextDirection firstStrongDirection(const lString16& text, BkTextDirection fallback) {
    int isolates = 0;  // open isolates: their content does not count
    for (int i = 0; i < text.length(); ++i) {
        lChar16 c = text[i];
        if (opensIsolate(c)) {
            ++isolates;
        } else if (c == kPdi) {
            // An unmatched PDI must not take the count below zero, or the test for zero would fail
            // and later letters outside isolates would be passed over.
            if (isolates > 0) --isolates;
        } else if (isolates == 0) {
            // Digits, spaces and punctuation have other types and are passed over: in "12 (א" the
            // Hebrew letter decides, giving Rtl.
            FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c));
            if (type == FRIBIDI_TYPE_LTR) return BkTextDirection::Ltr;
            if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return BkTextDirection::Rtl;
        }
    }
    return fallback;
}

BkTextDirection resolveDirection(BkDeclaredDirection own, BkDeclaredDirection inherited,
                                 const lString16& text) {
    // An element's own value wins, auto included; unset inherits.
    BkDeclaredDirection declared = own != BkDeclaredDirection::Unset ? own : inherited;
    if (declared == BkDeclaredDirection::Ltr) return BkTextDirection::Ltr;
    if (declared == BkDeclaredDirection::Rtl) return BkTextDirection::Rtl;
    // Reached for auto and when both values are unset; an empty text gives Ltr, the default
    // fallback.
    return firstStrongDirection(text);
}

bool isRightToLeftLanguage(const lString16& tag) {
    lString16 lower = asciiLower(tag);
    lower.trim();
    StringList16 subtags;
    split(lower, '-', true, subtags);
    if (subtags.count() == 0) return false;
    // A script subtag (four letters, after the language) says it outright.
    for (int i = 1; i < subtags.count(); ++i) {
        // The first four-letter subtag settles the answer either way: "az-arab" is true by its
        // script, while "ar-latn" is false although "ar" is in the language table.
        if (subtags[i].length() != 4) continue;
        return listed(subtags[i], kRtlScripts, sizeof kRtlScripts / sizeof *kRtlScripts);
    }
    return listed(subtags[0], kRtlLanguages, sizeof kRtlLanguages / sizeof *kRtlLanguages);
}

lString16 isolateText(const lString16& text, BkTextDirection direction) {
    lString16 out;
    out.reserve(text.length() + 4);
    out += direction == BkTextDirection::Rtl ? kRli : kLri;
    // The marks still open, innermost last: the closing mark each needs.
    std::vector<lChar16> open;
    for (int i = 0; i < text.length(); ++i) {
        lChar16 c = text[i];
        if (opensEmbedding(c)) {
            open.push_back(kPdf);
        } else if (opensIsolate(c)) {
            open.push_back(kPdi);
        } else if (c == kPdf) {
            // Closes an embedding only inside the innermost isolate.
            if (open.empty() || open.back() != kPdf) continue;
            open.pop_back();
        } else if (c == kPdi) {
            // Closes the innermost isolate and the embeddings opened in it.
            size_t depth = open.size();
            // Finds the innermost open isolate from the top of the stack; depth ends one past its
            // index, or at 0 when no isolate is open.
            while (depth > 0 && open[depth - 1] != kPdi)
                --depth;
            // With no isolate open this PDI would close the outer one added above, so it is
            // dropped and the stack stays as it is.
            if (depth == 0) continue;
            // For RLI LRE a PDI the stack is PDI, PDF and depth is 1: the missing PDF is written
            // first, then the text's own PDI is added below.
            while (open.size() > depth) {
                out += open.back();
                open.pop_back();
            }
            open.pop_back();
        }
        out += c;
    }
    // Marks are closed innermost first; the PDI after the loop then matches the opening mark
    // written at the start.
    while (!open.empty()) {
        out += open.back();
        open.pop_back();
    }
    out += kPdi;
    return out;
}

lString16 visualOrder(const lString16& text, BkTextDirection direction) {
    if (text.empty()) return text;
    std::vector<FriBidiChar> logical(text.c_str(), text.c_str() + text.length());
    std::vector<FriBidiChar> visual(logical.size() + 1, 0);
    // FriBidi takes the base by pointer and may write to it, hence a local variable; these two
    // values fix the direction instead of leaving it to the text.
    FriBidiParType base = direction == BkTextDirection::Rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    FriBidiStrIndex length = FriBidiStrIndex(logical.size());
    // Zero means failure, and the text is then returned in its logical order. The null arguments
    // are position maps and levels not needed here.
    if (!fribidi_log2vis(logical.data(), length, &base, visual.data(), nullptr, nullptr, nullptr))
        return text;
    // Marks go only after reordering, since they steer it. The removal compacts the buffer in
    // place and returns the new length, so what lies beyond that is stale.
    length = fribidi_remove_bidi_marks(visual.data(), length, nullptr, nullptr, nullptr);
    lString16 out;
    out.reserve(length);
    for (FriBidiStrIndex i = 0; i < length; ++i)
        out += lChar16(visual[size_t(i)]);
    return out;
}
