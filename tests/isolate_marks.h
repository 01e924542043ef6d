// Text with Unicode isolates made readable in test cases: "<" for LRI, ">"
// for RLI, "|" for PDI, everything else as UTF-8.
#ifndef OMBREL_TESTS_ISOLATE_MARKS_H
#define OMBREL_TESTS_ISOLATE_MARKS_H

#include <string>

#include "bkstring.h"

inline std::string isolateMarks(const lString16& text) {
    std::string out;
    for (int i = 0; i < text.length(); ++i) {
        if (text[i] == 0x2066) {
            out += '<';
        } else if (text[i] == 0x2067) {
            out += '>';
        } else if (text[i] == 0x2069) {
            out += '|';
        } else {
            out += encodeUtf8(text.substr(i, 1)).c_str();
        }
    }
    return out;
}

#endif
