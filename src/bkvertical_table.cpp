// Unicode's Vertical_Orientation property for the Basic Multilingual Plane,
// as ranges of the values other than R (which everything else has). Written
// from Unicode's data file VerticalOrientation.txt (UAX #50), with ranges
// of neighbouring code points of one value joined; unassigned code points
// inside a CJK block take the block's value, as the data file gives them.
#include "bkvertical.h"

namespace {

struct OrientationRange {
    uint16_t first;
    uint16_t last;
    BkVerticalOrientation value;
};

// Sorted by first; no two ranges overlap.
const OrientationRange kRanges[] = {
    {0x00A7, 0x00A7, BK_VO_U},  // section sign
    {0x00A9, 0x00A9, BK_VO_U},
    {0x00AE, 0x00AE, BK_VO_U},
    {0x00B1, 0x00B1, BK_VO_U},
    {0x00BC, 0x00BE, BK_VO_U},  // vulgar fractions
    {0x00D7, 0x00D7, BK_VO_U},
    {0x00F7, 0x00F7, BK_VO_U},
    {0x02EA, 0x02EB, BK_VO_U},
    {0x1100, 0x11FF, BK_VO_U},  // Hangul Jamo
    {0x1401, 0x167F, BK_VO_U},  // Canadian syllabics
    {0x18B0, 0x18FF, BK_VO_U},
    {0x2016, 0x2016, BK_VO_U},
    {0x2020, 0x2021, BK_VO_U},   // daggers
    {0x2025, 0x2026, BK_VO_TR},  // leaders and ellipsis: their vertical forms
    {0x2030, 0x2031, BK_VO_U},
    {0x203B, 0x203C, BK_VO_U},  // reference mark
    {0x2042, 0x2042, BK_VO_U},
    {0x2047, 0x2049, BK_VO_U},
    {0x2051, 0x2051, BK_VO_U},
    {0x2065, 0x2065, BK_VO_U},
    {0x20DD, 0x20E0, BK_VO_U},
    {0x20E2, 0x20E4, BK_VO_U},
    {0x2100, 0x2101, BK_VO_U},
    {0x2103, 0x2109, BK_VO_U},
    {0x210F, 0x210F, BK_VO_U},
    {0x2113, 0x2114, BK_VO_U},
    {0x2116, 0x2117, BK_VO_U},
    {0x211E, 0x2123, BK_VO_U},
    {0x2125, 0x2125, BK_VO_U},
    {0x2127, 0x2127, BK_VO_U},
    {0x2129, 0x2129, BK_VO_U},
    {0x212E, 0x212E, BK_VO_U},
    {0x2135, 0x213F, BK_VO_U},
    {0x2145, 0x214A, BK_VO_U},
    {0x214C, 0x214D, BK_VO_U},
    {0x214F, 0x2189, BK_VO_U},  // number forms, Roman numerals
    {0x218C, 0x218F, BK_VO_U},
    {0x221E, 0x221E, BK_VO_U},
    {0x2234, 0x2235, BK_VO_U},
    {0x2300, 0x2307, BK_VO_U},
    {0x230C, 0x231F, BK_VO_U},
    {0x2322, 0x232B, BK_VO_U},
    {0x237D, 0x239A, BK_VO_U},
    {0x23BE, 0x23CD, BK_VO_U},
    {0x23CF, 0x23CF, BK_VO_U},
    {0x23D1, 0x23DB, BK_VO_U},
    {0x23E2, 0x2422, BK_VO_U},
    {0x2424, 0x24FF, BK_VO_U},  // control pictures, enclosed alphanumerics
    {0x25A0, 0x2619, BK_VO_U},  // geometric shapes, symbols
    {0x2620, 0x2767, BK_VO_U},
    {0x2776, 0x2793, BK_VO_U},  // dingbat circled digits
    {0x2B12, 0x2B2F, BK_VO_U},
    {0x2B50, 0x2B59, BK_VO_U},
    {0x2BB8, 0x2BFF, BK_VO_U},
    {0x2E80, 0x2FFF, BK_VO_U},   // CJK radicals, Kangxi, description characters
    {0x3000, 0x3000, BK_VO_U},   // ideographic space
    {0x3001, 0x3002, BK_VO_TU},  // ideographic comma and full stop
    {0x3003, 0x3007, BK_VO_U},
    {0x3008, 0x3011, BK_VO_TR},  // CJK brackets
    {0x3012, 0x3013, BK_VO_U},
    {0x3014, 0x301F, BK_VO_TR},  // more brackets, wave dash, quotation marks
    {0x3020, 0x302F, BK_VO_U},
    {0x3030, 0x3030, BK_VO_TR},  // wavy dash
    {0x3031, 0x3040, BK_VO_U},
    {0x3041, 0x3041, BK_VO_TU},  // small kana
    {0x3042, 0x3042, BK_VO_U},
    {0x3043, 0x3043, BK_VO_TU},
    {0x3044, 0x3044, BK_VO_U},
    {0x3045, 0x3045, BK_VO_TU},
    {0x3046, 0x3046, BK_VO_U},
    {0x3047, 0x3047, BK_VO_TU},
    {0x3048, 0x3048, BK_VO_U},
    {0x3049, 0x3049, BK_VO_TU},
    {0x304A, 0x3062, BK_VO_U},
    {0x3063, 0x3063, BK_VO_TU},
    {0x3064, 0x3082, BK_VO_U},
    {0x3083, 0x3083, BK_VO_TU},
    {0x3084, 0x3084, BK_VO_U},
    {0x3085, 0x3085, BK_VO_TU},
    {0x3086, 0x3086, BK_VO_U},
    {0x3087, 0x3087, BK_VO_TU},
    {0x3088, 0x308D, BK_VO_U},
    {0x308E, 0x308E, BK_VO_TU},
    {0x308F, 0x3094, BK_VO_U},
    {0x3095, 0x3096, BK_VO_TU},
    {0x3097, 0x309A, BK_VO_U},
    {0x309B, 0x309C, BK_VO_TU},  // sound marks
    {0x309D, 0x309F, BK_VO_U},
    {0x30A0, 0x30A0, BK_VO_TR},  // double hyphen
    {0x30A1, 0x30A1, BK_VO_TU},
    {0x30A2, 0x30A2, BK_VO_U},
    {0x30A3, 0x30A3, BK_VO_TU},
    {0x30A4, 0x30A4, BK_VO_U},
    {0x30A5, 0x30A5, BK_VO_TU},
    {0x30A6, 0x30A6, BK_VO_U},
    {0x30A7, 0x30A7, BK_VO_TU},
    {0x30A8, 0x30A8, BK_VO_U},
    {0x30A9, 0x30A9, BK_VO_TU},
    {0x30AA, 0x30C2, BK_VO_U},
    {0x30C3, 0x30C3, BK_VO_TU},
    {0x30C4, 0x30E2, BK_VO_U},
    {0x30E3, 0x30E3, BK_VO_TU},
    {0x30E4, 0x30E4, BK_VO_U},
    {0x30E5, 0x30E5, BK_VO_TU},
    {0x30E6, 0x30E6, BK_VO_U},
    {0x30E7, 0x30E7, BK_VO_TU},
    {0x30E8, 0x30ED, BK_VO_U},
    {0x30EE, 0x30EE, BK_VO_TU},
    {0x30EF, 0x30F4, BK_VO_U},
    {0x30F5, 0x30F6, BK_VO_TU},
    {0x30F7, 0x30FB, BK_VO_U},
    {0x30FC, 0x30FC, BK_VO_TR},  // prolonged sound mark
    {0x30FD, 0x31EF, BK_VO_U},   // Bopomofo, Hangul compatibility, Kanbun, strokes
    {0x31F0, 0x31FF, BK_VO_TU},  // small katakana extensions
    {0x3200, 0x32FF, BK_VO_U},   // enclosed CJK letters and months
    {0x3300, 0x3357, BK_VO_TU},  // squared katakana words
    {0x3358, 0x337A, BK_VO_U},
    {0x337B, 0x337F, BK_VO_TU},  // squared era names
    {0x3380, 0xA4CF, BK_VO_U},   // CJK ideographs and extension A, Yi
    {0xA960, 0xA97F, BK_VO_U},
    {0xAC00, 0xD7FF, BK_VO_U},   // Hangul syllables and Jamo extended B
    {0xE000, 0xFAFF, BK_VO_U},   // private use, compatibility ideographs
    {0xFE10, 0xFE1F, BK_VO_U},   // vertical forms
    {0xFE30, 0xFE48, BK_VO_U},   // CJK compatibility forms
    {0xFE50, 0xFE57, BK_VO_TU},  // small form variants
    {0xFE58, 0xFE58, BK_VO_R},
    {0xFE59, 0xFE5E, BK_VO_TR},
    {0xFE5F, 0xFE62, BK_VO_U},
    {0xFE63, 0xFE63, BK_VO_R},
    {0xFE64, 0xFE66, BK_VO_U},
    {0xFE67, 0xFE6F, BK_VO_U},
    {0xFF01, 0xFF01, BK_VO_TU},  // full-width forms
    {0xFF02, 0xFF07, BK_VO_U},
    {0xFF08, 0xFF09, BK_VO_TR},
    {0xFF0A, 0xFF0B, BK_VO_U},
    {0xFF0C, 0xFF0C, BK_VO_TU},
    {0xFF0D, 0xFF0D, BK_VO_TR},
    {0xFF0E, 0xFF0E, BK_VO_TU},
    {0xFF0F, 0xFF19, BK_VO_U},
    {0xFF1A, 0xFF1B, BK_VO_TR},
    {0xFF1C, 0xFF1E, BK_VO_TR},
    {0xFF1F, 0xFF1F, BK_VO_TU},
    {0xFF20, 0xFF3A, BK_VO_U},
    {0xFF3B, 0xFF3B, BK_VO_TR},
    {0xFF3C, 0xFF3C, BK_VO_U},
    {0xFF3D, 0xFF3D, BK_VO_TR},
    {0xFF3E, 0xFF3E, BK_VO_U},
    {0xFF3F, 0xFF3F, BK_VO_TR},
    {0xFF40, 0xFF5A, BK_VO_U},
    {0xFF5B, 0xFF60, BK_VO_TR},
    {0xFFE0, 0xFFE2, BK_VO_U},
    {0xFFE3, 0xFFE3, BK_VO_TR},
    {0xFFE4, 0xFFE7, BK_VO_U},
    {0xFFF0, 0xFFF8, BK_VO_U},
    {0xFFFC, 0xFFFD, BK_VO_U},
};

}  // namespace

BkVerticalOrientation verticalOrientationOf(lChar16 ch) {
    uint32_t code = uint32_t(ch);
    if (code < kRanges[0].first || code > 0xFFFF) return BK_VO_R;
    size_t low = 0;
    size_t high = sizeof kRanges / sizeof kRanges[0];
    while (low < high) {  // the first range that ends at or past code
        size_t middle = (low + high) / 2;
        if (kRanges[middle].last < code)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == sizeof kRanges / sizeof kRanges[0] || kRanges[low].first > code) return BK_VO_R;
    return kRanges[low].value;
}
