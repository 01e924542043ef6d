#include <cstdint>
#include <cstring>

#include "bkstring.h"

// ----------------------------------------------------------- conversions

namespace {

// Walks the UTF-8 bytes s[0..n) up to a 0 byte; counts the characters and,
// when WRITE is set, stores them in `out`. A byte below 0x80 is one
// character, a lead 110xxxxx takes one more byte, and every other byte of
// 0x80 or more (4-byte leads and stray continuations too) takes two more.
// Continuation bytes are not checked; a sequence cut by a 0 byte or by the
// end of the range ends the text before its lead byte.
template <bool WRITE>
int walkUtf8(const unsigned char* s, int n, lChar16* out) {
    int count = 0;
    int i = 0;
    while (i < n) {
        unsigned b = s[i];
        if (b < 0x80) {
            if (!b) break;
            if (WRITE) out[count] = b;
            ++i;
        } else if ((b & 0xE0) == 0xC0) {
            if (n - i < 2 || !s[i + 1]) break;
            if (WRITE) out[count] = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
            i += 2;
        } else {
            if (n - i < 3 || !s[i + 1] || !s[i + 2]) break;
            if (WRITE)
                out[count] = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            i += 3;
        }
        ++count;
    }
    return count;
}

inline int utf8Length(uint32_t u) {
    return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
}

// Characters up to the first cell whose low 16 bits are 0, at most maxCount.
int wideTextLength(const lChar16* text, int maxCount) {
    int n = 0;
    while ((maxCount < 0 || n < maxCount) && (text[n] & 0xFFFF))
        ++n;
    return n;
}

// UTF-8 of the cells before the first one whose low 16 bits are 0, at most
// maxCount (any number when negative); measured first, allocated once.
lString8 encodeUtf8Cells(const lChar16* text, int maxCount) {
    int n = 0;
    int bytes = 0;
    for (; (maxCount < 0 || n < maxCount) && (text[n] & 0xFFFF); ++n)
        bytes += utf8Length(text[n] & 0xFFFF);
    lString8 result;
    if (bytes == 0) return result;
    unsigned char* out = reinterpret_cast<unsigned char*>(result.prepareForWrite(bytes));
    for (int i = 0; i < n; ++i) {
        uint32_t u = text[i] & 0xFFFF;
        if (u < 0x80) {
            *out++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | ((u >> 6) & 0x1F));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    return result;
}

}  // namespace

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
