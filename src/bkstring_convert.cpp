#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bkstring.h"

// ----------------------------------------------------------- conversions

namespace {

// Counts the characters of s[0..n) up to where the text ends and, when
// WRITE is set, stores them in `out`.
template <bool WRITE>
int walkUtf8(const unsigned char* s, int n, lChar16* out) {
    int count = 0;
    const unsigned char* const end = s + n;
    lChar16 ch;
    while (s < end && decodeUtf8Char<Utf8Errors::TRUST>(s, end, ch)) {
        if (WRITE) out[count] = ch;
        ++count;
    }
    return count;
}

// Characters up to the first cell whose low 16 bits are 0, at most maxCount
// (any number when negative).
int wideTextLength(const lChar16* text, int maxCount) {
    int n = 0;
    while ((maxCount < 0 || n < maxCount) && (text[n] & 0xFFFF))
        ++n;
    return n;
}

#ifdef __SSE2__
// Narrows 16 cells at a time while they are all ASCII; returns the cells
// written (a multiple of 16, possibly 0).
int narrowAsciiBlocks(const lChar16* text, int length, char* out) {
    static_assert(sizeof(lChar16) == 4, "cells are 32 bits");
    const __m128i asciiMax = _mm_set1_epi32(0x7F);
    int done = 0;
    while (done + 16 <= length) {
        const __m128i* cells = reinterpret_cast<const __m128i*>(text + done);
        __m128i a = _mm_loadu_si128(cells);
        __m128i b = _mm_loadu_si128(cells + 1);
        __m128i c = _mm_loadu_si128(cells + 2);
        __m128i d = _mm_loadu_si128(cells + 3);
        __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        __m128i wide =
            _mm_or_si128(_mm_cmpgt_epi32(any, asciiMax), _mm_cmplt_epi32(any, _mm_setzero_si128()));
        if (_mm_movemask_epi8(wide) != 0) break;
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
        done += 16;
    }
    return done;
}
#endif

// UTF-8 of the cells before the first one whose low 16 bits are 0, at most
// maxCount (any number when negative); measured first, allocated once.
lString8 encodeUtf8Cells(const lChar16* text, int maxCount) {
    int n = 0;
    int bytes = 0;
    for (; (maxCount < 0 || n < maxCount) && (text[n] & 0xFFFF); ++n)
        bytes += utf8Length(text[n]);
    lString8 result;
    if (bytes == 0) return result;
    encodeUtf8Into(text, n, result.prepareForWrite(bytes));
    return result;
}

}  // namespace

int encodeUtf8Into(const lChar16* text, int length, char* out) {
    char* const start = out;
    int i = 0;
    while (i < length) {
#ifdef __SSE2__
        const int ascii = narrowAsciiBlocks(text + i, length - i, out);
        i += ascii;
        out += ascii;
        // Then a stretch cell by cell before whole blocks are tried again.
        const int stretchEnd = std::min(length, i + 16);
#else
        const int stretchEnd = length;
#endif
        for (; i < stretchEnd; ++i) {
            const unsigned u = static_cast<unsigned>(text[i]) & 0xFFFF;
            if (u < 0x80) {
                *out++ = static_cast<char>(u);
            } else if (u < 0x800) {
                *out++ = static_cast<char>(0xC0 | (u >> 6));
                *out++ = static_cast<char>(0x80 | (u & 0x3F));
            } else {
                *out++ = static_cast<char>(0xE0 | (u >> 12));
                *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (u & 0x3F));
            }
        }
    }
    return static_cast<int>(out - start);
}

lString16 decodeUtf8(const char* utf8, int byteCount) {
    lString16 result;
    if (!utf8) return result;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(utf8);
    if (byteCount < 0) byteCount = static_cast<int>(strlen(utf8));
    int count = walkUtf8<false>(bytes, byteCount, nullptr);
    if (count == 0) return result;
    walkUtf8<true>(bytes, byteCount, result.prepareForWrite(count));
    return result;
}

lString16 decodeUtf8(const lString8& utf8) {
    return decodeUtf8(utf8.c_str(), utf8.length());
}

lString8 encodeUtf8(const lString16& text) {
    return encodeUtf8Cells(text.c_str(), text.length());
}

lString8 encodeUtf8(const lChar16* text) {
    if (!text) return lString8();
    return encodeUtf8Cells(text, -1);
}

lString8 encodeWithTable(const lString16& text, const unsigned char* const* table) {
    const int n = wideTextLength(text.c_str(), text.length());
    lString8 result;
    if (n == 0) return result;
    lChar8* out = result.prepareForWrite(n);
    for (int i = 0; i < n; ++i) {
        uint32_t u = text[i] & 0xFFFF;
        const unsigned char* page = table ? table[u >> 8] : nullptr;
        // A 0 in a page marks a character the code page lacks.
        unsigned char byte = page ? page[u & 0xFF] : 0;
        out[i] = byte ? static_cast<lChar8>(byte) : '?';
    }
    return result;
}
