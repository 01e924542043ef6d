// The control words the RTF importer knows, sorted by name for bisection.
#include <cstring>

#include "bkrtfparser_imp.h"

// Maps each RTF control word the importer knows to a kind and a value, and finds an entry by
// bisection. The lookup relies on the byte order of the names, so a new word must go in at its
// sorted place: control characters first, "_" before the lower-case letters, "~" last, and a
// prefix such as "par" before "pard". A misplaced entry can hide itself or its neighbours from the
// search without any error.
const BkRtfControlWord rtfControlWords[] = {
    {"\n", RTF_WORD_CHARACTER, -1, 13},
    {"\r", RTF_WORD_CHARACTER, -1, 13},
    {"_", RTF_WORD_CHARACTER, -1, '-'},
    {"ansicpg", RTF_WORD_PROPERTY, RTF_PROP_CODE_PAGE, 1252},
    {"author", RTF_WORD_DESTINATION, -1, RTF_DEST_INFO_AUTHOR},
    {"b", RTF_WORD_PROPERTY, RTF_PROP_BOLD, 1},
    {"bullet", RTF_WORD_CHARACTER, -1, 'o'},
    {"colortbl", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"deflang", RTF_WORD_PROPERTY, RTF_PROP_DEFAULT_LANGUAGE, 1024},
    {"deflangfe", RTF_WORD_PROPERTY, RTF_PROP_DEFAULT_LANGUAGE, 1024},
    {"emdash", RTF_WORD_CHARACTER, -1, 0x2014},
    {"emspace", RTF_WORD_CHARACTER, -1, 0x00A0},
    {"endash", RTF_WORD_CHARACTER, -1, 0x2013},
    {"enspace", RTF_WORD_CHARACTER, -1, 0x00A0},
    {"fcharset", RTF_WORD_PROPERTY, RTF_PROP_CODE_PAGE, 1252},
    {"fonttbl", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"footer", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"footnote", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"header", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"i", RTF_WORD_PROPERTY, RTF_PROP_ITALIC, 1},
    {"info", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"lang", RTF_WORD_PROPERTY, RTF_PROP_LANGUAGE, 1024},
    {"ldblquote", RTF_WORD_CHARACTER, -1, 0x201C},
    // A line break inside a paragraph: verse lines and preformatted blocks
    // keep their lines instead of running together.
    {"line", RTF_WORD_CHARACTER, -1, 13},
    {"lquote", RTF_WORD_CHARACTER, -1, 0x2018},
    {"par", RTF_WORD_CHARACTER, -1, 13},
    {"pard", RTF_WORD_ACTION, -1, RTF_ACTION_PARAGRAPH_DEFAULTS},
    {"pict", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"qc", RTF_WORD_PROPERTY, RTF_PROP_ALIGNMENT, 1},
    {"qd", RTF_WORD_PROPERTY, RTF_PROP_ALIGNMENT, 4},
    {"qj", RTF_WORD_PROPERTY, RTF_PROP_ALIGNMENT, 2},
    {"ql", RTF_WORD_PROPERTY, RTF_PROP_ALIGNMENT, 0},
    {"qr", RTF_WORD_PROPERTY, RTF_PROP_ALIGNMENT, 3},
    {"qt", RTF_WORD_PROPERTY, RTF_PROP_ALIGNMENT, 5},
    {"rdblquote", RTF_WORD_CHARACTER, -1, 0x201D},
    {"rquote", RTF_WORD_CHARACTER, -1, 0x2019},
    {"sect", RTF_WORD_CHARACTER, -1, 13},
    {"stylesheet", RTF_WORD_DESTINATION, -1, RTF_DEST_SKIPPED},
    {"sub", RTF_WORD_PROPERTY, RTF_PROP_SUBSCRIPT, 1},
    {"super", RTF_WORD_PROPERTY, RTF_PROP_SUPERSCRIPT, 1},
    {"tab", RTF_WORD_CHARACTER, -1, ' '},
    {"title", RTF_WORD_DESTINATION, -1, RTF_DEST_INFO_TITLE},
    {"uc", RTF_WORD_PROPERTY, RTF_PROP_UNICODE_SKIP, 1},
    {"ud", RTF_WORD_DESTINATION, -1, RTF_DEST_UNICODE_TEXT},
    {"upr", RTF_WORD_DESTINATION, -1, RTF_DEST_ANSI_TEXT},
    {"~", RTF_WORD_CHARACTER, -1, 0x00A0},
};

// Computed here because the header declares the array without a size; new entries are counted
// automatically.
const int rtfControlWordCount = sizeof(rtfControlWords) / sizeof(rtfControlWords[0]);

// Matches whole, case-sensitive names; `name` must be a null-terminated string. The result points
// into the static table, so callers never free it.
const BkRtfControlWord* findRtfControlWord(const char* name) {
    int low = 0;
    int high = rtfControlWordCount - 1;
    // An entry equal to `name` can only lie in low..high, both ends included. With 46 entries,
    // "par" probes 22 (ldblquote), 34 (rdblquote), 28 (qc), then hits 25.
    while (low <= high) {
        const int middle = (low + high) / 2;
        // strcmp compares bytes as unsigned values, the same order the table is sorted in;
        // negative means the entry sorts before `name`.
        const int order = strcmp(rtfControlWords[middle].name, name);
        if (order == 0) return &rtfControlWords[middle];
        if (order < 0) {
            low = middle + 1;
        } else {
            // Stepping past `middle` shrinks the range each time; keeping it could loop forever
            // once low equals high.
            high = middle - 1;
        }
    }
    // The range is empty: "pa" ends here, since a prefix of a known word is no match.
    return nullptr;
}
