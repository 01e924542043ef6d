// Copy-on-write strings of 8-bit and wide characters, their conversions,
// string lists, the hashed name list and the character-property table.
//
// A string is one pointer to a shared, reference-counted chunk; copying is a
// pointer copy plus an increment. Wide characters live in 32-bit cells but
// hold only 0..0xFFFF. Positions and counts are ints; every start and count
// is cut to the text, so operations never fail on ranges.
#ifndef OMBREL_BKSTRING_H
#define OMBREL_BKSTRING_H

#include <cstdint>
#include <type_traits>

typedef char lChar8;
typedef wchar_t lChar16;  // a 32-bit cell holding a BMP character

// Shared buffer record of a string; cell `length` of the buffer is always 0.
struct StringChunk {
    union {
        lChar8* buf8;
        lChar16* buf16;
    };
    uint32_t capacity;  // characters that fit before the terminator
    uint32_t length;    // characters in use
    int32_t refCount;   // string objects pointing here

    StringChunk() = default;
    // For the static empty chunks, which must exist before any dynamic
    // initialisation runs.
    constexpr StringChunk(lChar8* cells, uint32_t cap, uint32_t len, int32_t refs)
        : buf8(cells), capacity(cap), length(len), refCount(refs) {}
    constexpr StringChunk(lChar16* cells, uint32_t cap, uint32_t len, int32_t refs)
        : buf16(cells), capacity(cap), length(len), refCount(refs) {}
};

template <typename Ch>
class lStringT {
public:
    typedef Ch value_type;

    // The shared empty chunk of this character width (refCount never reaches 0).
    static StringChunk* const EMPTY_STR;
    static const lStringT empty_str;

    lStringT();
    lStringT(const lStringT& other);
    lStringT(lStringT&& other) noexcept;
    lStringT(const Ch* text);                // up to the terminator; null is empty
    lStringT(const Ch* text, int maxCount);  // up to the first 0 or maxCount
    lStringT(const lStringT& other, int start, int count);
    // Wide strings only: widens each byte of an 8-bit C string as Latin-1
    // (0..0xFF), so every cell stays inside the character range.
    template <typename C = Ch, typename = std::enable_if_t<!std::is_same<C, char>::value>>
    lStringT(const char* text);
    ~lStringT();

    lStringT& operator=(const lStringT& other);
    lStringT& operator=(lStringT&& other) noexcept;
    lStringT& operator=(const Ch* text);
    lStringT& assign(const Ch* text, int maxCount);

    int length() const;
    bool empty() const;
    int capacity() const;
    const Ch* c_str() const;  // always terminated
    Ch* modify();             // unshares first
    // Makes the string n characters long in an unshared chunk of capacity at
    // least n and returns its cells; the caller writes all n of them (the
    // terminator is already set). For producers that measure first.
    Ch* prepareForWrite(int n);
    Ch operator[](int index) const;
    Ch& operator[](int index);  // unshares first

    // Modifiers unshare first and grow to exactly the room needed (no
    // geometric growth): code that builds long strings reserves first.
    lStringT& append(int count, Ch ch);
    lStringT& append(const Ch* text);
    lStringT& append(const Ch* text, int maxCount);
    lStringT& append(const lStringT& other);
    lStringT& append(const lStringT& other, int start, int count);
    lStringT& operator+=(const lStringT& other) { return append(other); }
    lStringT& operator+=(const Ch* text) { return append(text); }
    lStringT& operator+=(Ch ch) { return append(1, ch); }
    lStringT& insert(int pos, int count, Ch ch);
    lStringT& erase(int pos, int count);
    // Makes the string empty with room for n characters.
    lStringT& reserve(int n);
    // When shared, copies the first min(length, n) characters into a new chunk
    // of capacity n.
    lStringT& unshare(int n);
    // Gives spare room back only when more than 4 cells are unused.
    lStringT& shrinkToFit();
    lStringT& clear();
    // Removes leading and trailing spaces and tabs (not line ends).
    lStringT& trim();
    // Turns every run of spaces, tabs, CR and LF into one space. Leading and
    // trailing runs are dropped unless kept; with dropLineEndHyphen a "-"
    // after a letter at a line end is removed and the halves of the word are
    // joined ("pre-\nfix" gives "prefix"). All-blank text becomes empty, or
    // one space when the leading space is kept.
    lStringT& collapseSpaces(bool keepLeadingSpace, bool keepTrailingSpace, bool dropLineEndHyphen);
    // Simple one-to-one case pairs of ASCII, Latin-1, Latin Extended-A and
    // Cyrillic 0x400..0x45F; signs, sharp s and letters without a one-to-one
    // partner stay. 8-bit strings change ASCII letters only (they hold UTF-8).
    lStringT& toLower();
    lStringT& toUpper();

    lStringT substr(int start, int count) const { return lStringT(*this, start, count); }
    // Index of the first occurrence, -1 if none; an empty pattern is at 0.
    int find(const lStringT& pattern) const;
    bool startsWith(const lStringT& prefix) const;
    bool endsWith(const lStringT& suffix) const;
    // -1, 0 or 1 by the first differing character compared as signed values
    // (8-bit bytes 0x80..0xFF order before ASCII); a prefix orders first. An
    // 8-bit C string against wide text is widened as Latin-1; null is empty.
    int compare(const lStringT& other) const;
    int compare(const char* other) const;
    int compare(const lChar16* other) const;

    // Decimal parse: blanks, optional sign, digits. False (output untouched)
    // when no digit follows; true only when the digits end the text or are
    // followed by a blank.
    bool parseInt(int& value) const;
    bool parseInt64(int64_t& value) const;
    int toInt() const;  // 0 when no digits are found

    static lStringT fromInt(int value);
    static lStringT fromInt64(int64_t value);
    static lStringT fromUInt64(uint64_t value);

    // The chunk record (for tests of sharing and capacity).
    const StringChunk* chunk() const { return pchunk; }

private:
    // Adopts a reference already counted in the chunk (constant-initialised
    // empty_str relies on this).
    explicit constexpr lStringT(StringChunk* chunk) : pchunk(chunk) {}
    void release();
    // Room for n characters; a shared chunk is replaced by an exact copy.
    void ensureRoom(int n);
    // Drops the current chunk for a fresh one of capacity n, length 0.
    void allocExact(int n);
    void assignCells(const Ch* text, int n);
    void appendCells(const Ch* text, int n);
    bool pointsInto(const Ch* text) const;
    bool isShared() const { return pchunk->refCount > 1; }

    StringChunk* pchunk;
};

typedef lStringT<lChar8> lString8;
typedef lStringT<lChar16> lString16;

extern template class lStringT<lChar8>;
extern template class lStringT<lChar16>;

template <typename Ch>
inline bool operator==(const lStringT<Ch>& a, const lStringT<Ch>& b) {
    return a.compare(b) == 0;
}
template <typename Ch>
inline bool operator!=(const lStringT<Ch>& a, const lStringT<Ch>& b) {
    return a.compare(b) != 0;
}
template <typename Ch>
inline bool operator<(const lStringT<Ch>& a, const lStringT<Ch>& b) {
    return a.compare(b) < 0;
}
inline bool operator==(const lString8& a, const char* b) {
    return a.compare(b) == 0;
}
inline bool operator!=(const lString8& a, const char* b) {
    return a.compare(b) != 0;
}
inline bool operator==(const lString16& a, const lChar16* b) {
    return a.compare(b) == 0;
}
inline bool operator!=(const lString16& a, const lChar16* b) {
    return a.compare(b) != 0;
}
// A wide string against an 8-bit C string (ASCII literals in code).
inline bool operator==(const lString16& a, const char* b) {
    return a.compare(b) == 0;
}
inline bool operator!=(const lString16& a, const char* b) {
    return a.compare(b) != 0;
}
template <typename Ch>
inline lStringT<Ch> operator+(lStringT<Ch> a, const lStringT<Ch>& b) {
    return a.append(b);
}
template <typename Ch>
inline lStringT<Ch> operator+(lStringT<Ch> a, const Ch* b) {
    return a.append(b);
}
// Wide text followed by an ASCII literal.
inline lString16 operator+(lString16 a, const char* b) {
    return a.append(lString16(b));
}

// ----------------------------------------------------------- UTF-8 codec
//
// The one UTF-8 codec of the engine. Cells hold the Basic Multilingual
// Plane only: the encoder writes the low 16 bits of a cell (1 to 3 bytes),
// and the decoder never yields more than 0xFFFF.

// How the decoder treats bytes that are not well-formed UTF-8.
enum class Utf8Errors {
    // Text the engine wrote itself (the document tree, settings): a lead
    // 110xxxxx takes one more byte and every other byte of 0x80 or more
    // (4-byte leads and stray continuations too) two more; continuation
    // bytes are not checked, so a 4-byte sequence reads as a 3-byte one.
    // A sequence cut by a 0 byte or by the end of the range ends the text.
    TRUST,
    // Bytes from a book: a malformed sequence (a stray continuation, an
    // overlong form, a surrogate, a character past 0xFFFF, a sequence cut
    // short) becomes one UNICODE_REPLACEMENT_CHAR, and decoding resumes at the
    // first byte that cannot continue it, so markup after it is never eaten.
    REPLACE,
};

const lChar16 UNICODE_REPLACEMENT_CHAR = 0xFFFD;
const int UTF8_MAX_SEQUENCE = 4;  // bytes the decoder reads for one character
const int UTF8_MAX_PER_CELL = 3;  // bytes the encoder writes for one cell

// Decodes the character at `p` (p < end) into `ch` and moves `p` past it.
// TRUST returns false, leaving `p` and `ch`, where the text ends (a 0 byte
// or a cut sequence). REPLACE always takes at least one byte and returns
// true; a 0 byte is the character 0.
template <Utf8Errors ERRORS>
bool decodeUtf8Char(const unsigned char*& p, const unsigned char* end, lChar16& ch);

// UTF-8 to wide text, TRUST: up to the first 0 byte or the end of the
// range. Measures first, so the result is allocated once at its exact size.
lString16 decodeUtf8(const lString8& utf8);
// At most byteCount bytes (up to a 0 byte when negative).
lString16 decodeUtf8(const char* utf8, int byteCount);

// Bytes the low 16 bits of a cell take in UTF-8.
inline int utf8Length(lChar16 cell);
// Writes text[0..length) as UTF-8 into `out` and returns the bytes written;
// `out` has room for them (UTF8_MAX_PER_CELL a cell always suffices). A
// cell whose low 16 bits are 0 becomes a 0 byte. Runs of ASCII go 16 cells
// at a time where the processor allows.
int encodeUtf8Into(const lChar16* text, int length, char* out);
// Wide text to UTF-8, measured first and allocated once; a cell whose low 16
// bits are 0 ends the text.
lString8 encodeUtf8(const lString16& text);
lString8 encodeUtf8(const lChar16* text);

// ------------------------------------------------------------ conversions

// Wide text to an 8-bit code page: `table` has 256 page pointers indexed by
// the high byte, each null or 256 output bytes where 0 means "no byte".
// Characters the code page lacks become '?'; a null table maps all to '?'.
lString8 encodeWithTable(const lString16& text, const unsigned char* const* table);

// ---------------------------------------------------------- string lists

template <typename S>
class StringListT {
public:
    StringListT() : items(nullptr), itemCount(0), capacity(0) {}
    StringListT(const StringListT& other);
    StringListT& operator=(const StringListT& other);
    ~StringListT() { clear(); }

    int add(const S& text);  // returns the new index
    int add(const typename S::value_type* text) { return add(S(text)); }
    void erase(int start, int count);
    void clear();
    int count() const { return itemCount; }
    const S& operator[](int index) const { return items[index]; }
    S& operator[](int index) { return items[index]; }

private:
    S* items;  // malloc-ed array of string objects
    int itemCount;
    int capacity;
};

typedef StringListT<lString8> StringList8;
typedef StringListT<lString16> StringList16;

extern template class StringListT<lString8>;
extern template class StringListT<lString16>;

// Appends the pieces of `text` between delimiters; with trimAndDropEmpty each
// piece is collapsed and only non-empty pieces are kept.
void split(const lString16& text, lChar16 delimiter, bool trimAndDropEmpty, StringList16& out);

// 32-bit FNV-1 over whole characters: h = (h * 0x01000193) ^ ch.
uint32_t stringHash(const lString16& text);

// Append-only list giving each distinct string a stable index.
class HashedStringList {
public:
    explicit HashedStringList(int bucketCount = 256);
    ~HashedStringList();
    HashedStringList(const HashedStringList&) = delete;
    HashedStringList& operator=(const HashedStringList&) = delete;

    // Index of an equal string already present, else the new index.
    int add(const lString16& text);
    // Index or -1.
    int find(const lString16& text) const;
    int count() const { return strings.count(); }
    const lString16& operator[](int index) const { return strings[index]; }
    unsigned getBucketCount() const { return size; }

private:
    struct Node {
        int index;
        Node* next;
    };
    struct Bucket {
        int index;  // -1 when empty
        Node* chain;
    };
    void rebuild();
    void insertIndex(int index);
    void freeBuckets();

    StringList16 strings;
    unsigned size;
    Bucket* buckets;
};

// ------------------------------------------------ hundredths of a percent
//
// How far through a book a position lies (the history's "45.67%", the
// header's progress bar) is kept in whole hundredths of a percent.

const int PERCENT_HUNDREDTHS_FULL = 10000;  // 100.00%

// `part` of `whole` in hundredths of a percent, rounded toward 0; whole > 0.
inline int toPercentHundredths(int64_t part, int64_t whole);
// The share of `whole` that `hundredths` stand for, rounded toward 0.
inline int64_t fromPercentHundredths(int64_t hundredths, int64_t whole);
// `hundredths` kept within 0..PERCENT_HUNDREDTHS_FULL.
inline int clampPercentHundredths(int64_t hundredths);

// The lower-case partner of one character, by the pairs toLower uses; the
// character itself when it has none.
lChar16 lowerCaseOf(lChar16 ch);

// ------------------------------------------------- character properties

enum CharProps : uint16_t {
    CH_PROP_UPPER = 1,
    CH_PROP_LOWER = 2,
    CH_PROP_DIGIT = 4,
    CH_PROP_PUNCT = 8,  // ends a phrase
    CH_PROP_SPACE = 16,
    CH_PROP_VOWEL = 64,
    CH_PROP_CONSONANT = 128,
    CH_PROP_SIGN = 256,
    CH_PROP_ALPHA_SIGN = 512,  // Cyrillic hard and soft signs
};

// Flags of one character; 0 above the table (code 1187).
uint16_t charProps(lChar16 ch);
void charPropsOfText(const lChar16* text, int count, uint16_t* flags);

// ------------------------------------------------------------ inline bodies

inline int utf8Length(lChar16 cell) {
    const uint32_t u = static_cast<uint32_t>(cell) & 0xFFFF;
    return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
}

inline int toPercentHundredths(int64_t part, int64_t whole) {
    return static_cast<int>(part * PERCENT_HUNDREDTHS_FULL / whole);
}

inline int64_t fromPercentHundredths(int64_t hundredths, int64_t whole) {
    return hundredths * whole / PERCENT_HUNDREDTHS_FULL;
}

inline int clampPercentHundredths(int64_t hundredths) {
    return static_cast<int>(hundredths < 0                         ? 0
                            : hundredths > PERCENT_HUNDREDTHS_FULL ? PERCENT_HUNDREDTHS_FULL
                                                                   : hundredths);
}

template <>
inline bool decodeUtf8Char<Utf8Errors::TRUST>(const unsigned char*& p, const unsigned char* end,
                                              lChar16& ch) {
    const unsigned lead = p[0];
    if (lead < 0x80) {
        if (!lead) return false;
        ch = static_cast<lChar16>(lead);
        p += 1;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        if (end - p < 2 || !p[1]) return false;
        ch = static_cast<lChar16>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return true;
    }
    if (end - p < 3 || !p[1] || !p[2]) return false;
    ch = static_cast<lChar16>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    p += 3;
    return true;
}

template <>
inline bool decodeUtf8Char<Utf8Errors::REPLACE>(const unsigned char*& p, const unsigned char* end,
                                                lChar16& ch) {
    const unsigned lead = p[0];
    if (lead < 0x80) {
        ch = static_cast<lChar16>(lead);
        p += 1;
        return true;
    }
    const long available = end - p;
    if (lead >= 0xC2 && lead <= 0xDF && available >= 2 && (p[1] & 0xC0) == 0x80) {
        ch = static_cast<lChar16>(((lead & 0x1F) << 6) | (p[1] & 0x3F));  // the common case
        p += 2;
        return true;
    }
    int length;
    uint32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        ch = UNICODE_REPLACEMENT_CHAR;  // a stray continuation, an overlong lead or no lead
        p += 1;
        return true;
    }
    int taken = 1;
    for (; taken < length; ++taken) {
        if (taken >= available || (p[taken] & 0xC0) != 0x80) break;
        value = (value << 6) | (p[taken] & 0x3F);
    }
    p += taken;
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool outside = value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF);
    ch = taken < length || overlong || outside ? UNICODE_REPLACEMENT_CHAR
                                               : static_cast<lChar16>(value);
    return true;
}

#endif
