/*
 * Implements reference-counted, copy-on-write strings for 8-bit and 16-bit characters with one set
 * of templates. A string object holds just a pointer to a chunk, which carries the buffer,
 * capacity, length and count; copying a string shares the chunk, and the last release frees the
 * buffer and returns the record to a pool. Changing methods first obtain a chunk of their own
 * through assignCells, ensureRoom, modify or reserve, then write the characters, the terminating 0
 * and the length. Empty strings share one static chunk per character type, so the chunk pointer is
 * not null. Pointers from c_str() or modify() may go stale with the next change to the string.
 */
#include "bkstring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bklog.h"

// ------------------------------------------------------------ chunk pool

namespace {

// Chunk records come from a private slab pool; the buffers from the heap.
ObjectPool* chunkPool = nullptr;

// Clearing the pointer lets takeChunkRecord() build a new pool later, while a record returned in
// between raises the fatal error.
void destroyChunkPool() {
    ObjectPool::destroyPrivate(chunkPool);
    chunkPool = nullptr;
}

// The pool is created on first use, and its destroyer is registered in the same step.
StringChunk* takeChunkRecord() {
    if (!chunkPool) {
        chunkPool = ObjectPool::createPrivate(sizeof(StringChunk), "Unknown fatal error");
        registerStringPoolDestroyer(destroyChunkPool);
    }
    return static_cast<StringChunk*>(chunkPool->allocate());
}

void returnChunkRecord(StringChunk* record) {
    // A record outside every slab means the chunk bookkeeping is broken.
    if (!chunkPool || !chunkPool->release(record)) raiseFatalError();
}

// The empty chunks hold one reference for empty_str on top of the base 1,
// so their count never reaches 0.
lChar8 emptyCells8[1] = {0};
lChar16 emptyCells16[1] = {0};
StringChunk emptyChunk8(emptyCells8, 1, 0, 2);
StringChunk emptyChunk16(emptyCells16, 1, 0, 2);

// These specializations let the shared templates pick the static chunk, the buffer field and the
// message text by character type.
template <typename Ch>
constexpr StringChunk* emptyChunk();
template <>
constexpr StringChunk* emptyChunk<lChar8>() {
    return &emptyChunk8;
}
template <>
constexpr StringChunk* emptyChunk<lChar16>() {
    return &emptyChunk16;
}

template <typename Ch>
Ch*& cellsOf(StringChunk* chunk);
template <>
lChar8*& cellsOf<lChar8>(StringChunk* chunk) {
    return chunk->buf8;
}
template <>
lChar16*& cellsOf<lChar16>(StringChunk* chunk) {
    return chunk->buf16;
}

template <typename Ch>
const char* bufferCondition();
template <>
const char* bufferCondition<lChar8>() {
    return "pchunk->buf8!=__null";
}
template <>
const char* bufferCondition<lChar16>() {
    return "pchunk->buf16!=__null";
}

// Out of memory for a string buffer: the program cannot go on.
template <typename Ch>
void checkBuffer(const Ch* cells, const char* function) {
    if (cells) return;
    char message[160];
    snprintf(message, sizeof(message), "Assertion failed in src/bkstring, %s: %s", function,
             bufferCondition<Ch>());
    raiseFatalError(-1, message);
}

// Room for n characters plus the terminator.
template <typename Ch>
Ch* reallocCells(Ch* cells, int n) {
    // The sum is done in size_t so that the terminator's extra cell cannot overflow int.
    // Overwriting the caller's pointer with the result is acceptable because a null result ends in
    // the fatal error.
    Ch* result = static_cast<Ch*>(realloc(cells, (static_cast<size_t>(n) + 1) * sizeof(Ch)));
    checkBuffer(result, __func__);
    return result;
}

// A chunk of capacity n holding the empty text, referenced once.
template <typename Ch>
StringChunk* newChunk(int n) {
    StringChunk* chunk = takeChunkRecord();
    Ch* cells = reallocCells<Ch>(nullptr, n);
    cells[0] = 0;
    cellsOf<Ch>(chunk) = cells;
    chunk->capacity = n;
    chunk->length = 0;
    chunk->refCount = 1;
    return chunk;
}

// Characters up to the first 0, at most maxCount (any count when negative).
template <typename Ch>
int measure(const Ch* text, int maxCount) {
    // Null text counts as empty, so the callers that measure first accept null pointers.
    if (!text) return 0;
    int n = 0;
    while ((maxCount < 0 || n < maxCount) && text[n])
        ++n;
    return n;
}

// Comparison value: 8-bit characters compare as signed bytes.
inline int32_t signedValue(lChar8 ch) {
    return static_cast<signed char>(ch);
}
inline int32_t signedValue(lChar16 ch) {
    return static_cast<int32_t>(ch);
}

// Code of a character for the case and letter rules.
inline uint32_t codeOf(lChar8 ch) {
    return static_cast<unsigned char>(ch);
}
inline uint32_t codeOf(lChar16 ch) {
    return static_cast<uint32_t>(ch);
}

inline bool isBlank(uint32_t code) {
    return code == ' ' || code == '\t';
}
inline bool isLineEnd(uint32_t code) {
    return code == '\r' || code == '\n';
}

// Letters a line-end hyphen may follow.
inline bool isLetterBeforeHyphen(uint32_t code) {
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
           (code >= 0xC0 && code <= 0x1EF9);
}

}  // namespace

// ------------------------------------------------------------- case maps

namespace {

// Pairs of Latin Extended-A where the upper-case letter has the even code.
inline bool isEvenUpperPairRange(uint32_t code) {
    return (code >= 0x100 && code <= 0x12F) || (code >= 0x132 && code <= 0x137) ||
           (code >= 0x14A && code <= 0x177);
}
// Pairs where the upper-case letter has the odd code.
inline bool isOddUpperPairRange(uint32_t code) {
    return (code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E);
}

// One-to-one simple case pairs of ASCII, Latin-1, Latin Extended-A and the
// Cyrillic block 0x400..0x45F. The multiplication and division signs, sharp s
// and the letters without a one-to-one partner keep their codes.
uint32_t lowerOf(uint32_t c) {
    // Codes that are already lower case pass through unchanged. Examples: 0xC9 gives 0xE9, 0x100
    // gives 0x101, 0x139 gives 0x13A, 0x401 gives 0x451 and 0x410 gives 0x430.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (isEvenUpperPairRange(c)) return c | 1;
    if (isOddUpperPairRange(c) && (c & 1)) return c + 1;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

uint32_t upperOf(uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    // This letter's partner lies outside Latin-1, so the fixed distance of 32 does not apply;
    // lowerOf() has the matching exception.
    if (c == 0xFF) return 0x178;
    if (isEvenUpperPairRange(c)) return c & ~1u;
    if (isOddUpperPairRange(c) && !(c & 1)) return c - 1;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

// 8-bit strings hold UTF-8 and file names: only ASCII letters change there,
// so multi-byte sequences are never altered.
inline lChar8 mapCase(lChar8 ch, bool upper) {
    uint32_t c = codeOf(ch);
    // Without this check, bytes such as 0xC3 would be taken for Latin-1 letters and the UTF-8
    // sequence would break.
    if (c >= 0x80) return ch;
    return static_cast<lChar8>(upper ? upperOf(c) : lowerOf(c));
}
inline lChar16 mapCase(lChar16 ch, bool upper) {
    uint32_t c = codeOf(ch);
    return static_cast<lChar16>(upper ? upperOf(c) : lowerOf(c));
}

}  // namespace

lChar16 lowerCaseOf(lChar16 ch) {
    return mapCase(ch, false);
}

// ------------------------------------------------------- string objects

template <typename Ch>
StringChunk* const lStringT<Ch>::EMPTY_STR = emptyChunk<Ch>();

template <typename Ch>
const lStringT<Ch> lStringT<Ch>::empty_str(emptyChunk<Ch>());

template <typename Ch>
lStringT<Ch>::lStringT() : pchunk(emptyChunk<Ch>()) {
    ++pchunk->refCount;
}

template <typename Ch>
lStringT<Ch>::lStringT(const lStringT& other) : pchunk(other.pchunk) {
    ++pchunk->refCount;
}

template <typename Ch>
lStringT<Ch>::lStringT(lStringT&& other) noexcept : pchunk(other.pchunk) {
    // The source is pointed at the empty chunk, so it remains a usable empty string and its
    // destructor has a count to drop.
    other.pchunk = emptyChunk<Ch>();
    ++other.pchunk->refCount;
}

template <typename Ch>
lStringT<Ch>::lStringT(const Ch* text) : lStringT() {
    assignCells(text, measure(text, -1));
}

template <typename Ch>
lStringT<Ch>::lStringT(const Ch* text, int maxCount) : lStringT() {
    // A count of zero or less gives an empty string here, whereas measure() would read a negative
    // count as no limit.
    if (maxCount > 0) assignCells(text, measure(text, maxCount));
}

template <typename Ch>
lStringT<Ch>::lStringT(const lStringT& other, int start, int count) : lStringT() {
    int available = other.length();
    if (start < 0) start = 0;
    if (start >= available || count <= 0) return;
    if (count > available - start) count = available - start;
    // The whole text is taken by sharing the chunk, without copying characters.
    if (start == 0 && count == available) {
        *this = other;
        return;
    }
    assignCells(other.c_str() + start, count);
}

template <typename Ch>
template <typename C, typename>
lStringT<Ch>::lStringT(const char* text) : lStringT() {
    int n = measure(text, -1);
    if (n == 0) return;
    allocExact(n);
    Ch* cells = cellsOf<Ch>(pchunk);
    for (int i = 0; i < n; ++i)
        cells[i] = static_cast<unsigned char>(text[i]);
    cells[n] = 0;
    pchunk->length = n;
}

template <typename Ch>
lStringT<Ch>::~lStringT() {
    release();
}

template <typename Ch>
void lStringT<Ch>::release() {
    // Leaves pchunk dangling when the count reaches 0, so callers other than the destructor must
    // store a new chunk right after it.
    if (--pchunk->refCount == 0) {
        free(cellsOf<Ch>(pchunk));
        returnChunkRecord(pchunk);
    }
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::operator=(const lStringT& other) {
    // Skipping an equal chunk covers self-assignment and strings that already share their text.
    if (pchunk != other.pchunk) {
        ++other.pchunk->refCount;
        release();
        pchunk = other.pchunk;
    }
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::operator=(lStringT&& other) noexcept {
    // The chunks are swapped, so no count changes; the old text lives on in other until that
    // string is changed or destroyed.
    StringChunk* mine = pchunk;
    pchunk = other.pchunk;
    other.pchunk = mine;
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::operator=(const Ch* text) {
    assignCells(text, measure(text, -1));
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::assign(const Ch* text, int maxCount) {
    assignCells(text, maxCount > 0 ? measure(text, maxCount) : 0);
    return *this;
}

// Compares addresses as integers, since ordering pointers to unrelated arrays is not defined. The
// range includes the terminator's cell.
template <typename Ch>
bool lStringT<Ch>::pointsInto(const Ch* text) const {
    uintptr_t address = reinterpret_cast<uintptr_t>(text);
    uintptr_t begin = reinterpret_cast<uintptr_t>(cellsOf<Ch>(pchunk));
    uintptr_t end = begin + (pchunk->capacity + 1) * sizeof(Ch);
    return address >= begin && address < end;
}

// Drops the current text before allocating, so it suits only callers that do not need the old
// characters.
template <typename Ch>
void lStringT<Ch>::allocExact(int n) {
    release();
    pchunk = newChunk<Ch>(n);
}

// Replaces the text with n characters. An unshared buffer is reused and grows if needed, but keeps
// its capacity for shorter text; a shared one is left to its other holders. The source may be part
// of the string itself in both cases.
template <typename Ch>
void lStringT<Ch>::assignCells(const Ch* text, int n) {
    if (n <= 0) {
        clear();
        return;
    }
    if (!isShared()) {
        // The source may lie inside this buffer (s = s.c_str() + 1).
        ptrdiff_t offset = pointsInto(text) ? text - cellsOf<Ch>(pchunk) : -1;
        if (static_cast<uint32_t>(n) > pchunk->capacity) {
            cellsOf<Ch>(pchunk) = reallocCells(cellsOf<Ch>(pchunk), n);
            pchunk->capacity = n;
            if (offset >= 0) text = cellsOf<Ch>(pchunk) + offset;
        }
        Ch* cells = cellsOf<Ch>(pchunk);
        // memmove, since source and destination overlap when the source is this buffer: with "abc"
        // and offset 1, "bc" slides down by one.
        memmove(cells, text, n * sizeof(Ch));
        cells[n] = 0;
        pchunk->length = n;
        return;
    }
    // Copy before letting go: the source may live in the old chunk.
    StringChunk* fresh = newChunk<Ch>(n);
    Ch* cells = cellsOf<Ch>(fresh);
    memcpy(cells, text, n * sizeof(Ch));
    cells[n] = 0;
    fresh->length = n;
    release();
    pchunk = fresh;
}

// Keeps the existing text and makes the chunk writable with room for n characters. n must be at
// least the current length, because unshare(n) cuts longer text in a shared chunk.
template <typename Ch>
void lStringT<Ch>::ensureRoom(int n) {
    if (isShared()) {
        unshare(n);
    } else if (static_cast<uint32_t>(n) > pchunk->capacity) {
        // Exactly n: callers that build long strings reserve first.
        cellsOf<Ch>(pchunk) = reallocCells(cellsOf<Ch>(pchunk), n);
        pchunk->capacity = n;
    }
}

template <typename Ch>
void lStringT<Ch>::appendCells(const Ch* text, int n) {
    if (n <= 0) return;
    // Appending a piece of itself: keep the old buffer alive while copying.
    lStringT keepSource;
    // The extra reference makes the chunk shared, so ensureRoom() copies to a new one and text
    // stays valid until keepSource is destroyed at the end.
    if (pointsInto(text)) keepSource = *this;
    int oldLength = length();
    ensureRoom(oldLength + n);
    Ch* cells = cellsOf<Ch>(pchunk);
    memcpy(cells + oldLength, text, n * sizeof(Ch));
    cells[oldLength + n] = 0;
    pchunk->length = oldLength + n;
}

template <typename Ch>
int lStringT<Ch>::length() const {
    return static_cast<int>(pchunk->length);
}

template <typename Ch>
bool lStringT<Ch>::empty() const {
    return pchunk->length == 0;
}

template <typename Ch>
int lStringT<Ch>::capacity() const {
    return static_cast<int>(pchunk->capacity);
}

template <typename Ch>
const Ch* lStringT<Ch>::c_str() const {
    return cellsOf<Ch>(pchunk);
}

// The returned buffer may be changed in place within the current length; it offers no room to
// grow.
template <typename Ch>
Ch* lStringT<Ch>::modify() {
    unshare(length());
    return cellsOf<Ch>(pchunk);
}

// Sets the length to n before the characters exist: the old text is gone, and the caller must fill
// all n cells.
template <typename Ch>
Ch* lStringT<Ch>::prepareForWrite(int n) {
    reserve(n);
    Ch* cells = cellsOf<Ch>(pchunk);
    cells[n < 0 ? 0 : n] = 0;
    pchunk->length = n < 0 ? 0 : n;
    return cells;
}

template <typename Ch>
Ch lStringT<Ch>::operator[](int index) const {
    return cellsOf<Ch>(pchunk)[index];
}

// Even a read through this overload unshares the chunk, because the returned reference could be
// written to.
template <typename Ch>
Ch& lStringT<Ch>::operator[](int index) {
    return modify()[index];
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::append(int count, Ch ch) {
    if (count <= 0) return *this;
    int oldLength = length();
    ensureRoom(oldLength + count);
    Ch* cells = cellsOf<Ch>(pchunk);
    for (int i = 0; i < count; ++i)
        cells[oldLength + i] = ch;
    cells[oldLength + count] = 0;
    pchunk->length = oldLength + count;
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::append(const Ch* text) {
    appendCells(text, measure(text, -1));
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::append(const Ch* text, int maxCount) {
    if (maxCount > 0) appendCells(text, measure(text, maxCount));
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::append(const lStringT& other) {
    appendCells(other.c_str(), other.length());
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::append(const lStringT& other, int start, int count) {
    int available = other.length();
    if (start < 0) start = 0;
    if (start >= available || count <= 0) return *this;
    if (count > available - start) count = available - start;
    appendCells(other.c_str() + start, count);
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::insert(int pos, int count, Ch ch) {
    if (count <= 0) return *this;
    int oldLength = length();
    if (pos < 0) pos = 0;
    if (pos > oldLength) pos = oldLength;
    ensureRoom(oldLength + count);
    Ch* cells = cellsOf<Ch>(pchunk);
    // The extra cell moves the terminator along. Inserting 2 characters at 1 in "abc" shifts 3
    // cells: 'b', 'c' and the 0.
    memmove(cells + pos + count, cells + pos, (oldLength - pos + 1) * sizeof(Ch));
    for (int i = 0; i < count; ++i)
        cells[pos + i] = ch;
    pchunk->length = oldLength + count;
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::erase(int pos, int count) {
    int oldLength = length();
    if (pos < 0) pos = 0;
    if (pos >= oldLength || count <= 0) return *this;
    if (count > oldLength - pos) count = oldLength - pos;
    Ch* cells = modify();
    // Closes the gap with the terminator included. Erasing 2 at 1 from "abcdef" moves 6 - 1 - 2 +
    // 1 = 4 cells and leaves "adef".
    memmove(cells + pos, cells + pos + count, (oldLength - pos - count + 1) * sizeof(Ch));
    pchunk->length = oldLength - count;
    return *this;
}

// Besides providing room, this empties the string in both branches. It must come before text is
// appended, not in the middle of building it.
template <typename Ch>
lStringT<Ch>& lStringT<Ch>::reserve(int n) {
    if (n < 0) n = 0;
    if (isShared() || pchunk->capacity < static_cast<uint32_t>(n)) {
        allocExact(n);
    } else {
        cellsOf<Ch>(pchunk)[0] = 0;
        pchunk->length = 0;
    }
    return *this;
}

// Copies a shared chunk into a new one of capacity n and cuts the text to n characters. An
// unshared chunk is left as it is, even when its capacity is below n, which is why ensureRoom()
// handles growth itself.
template <typename Ch>
lStringT<Ch>& lStringT<Ch>::unshare(int n) {
    if (n < 0) n = 0;
    if (isShared()) {
        StringChunk* fresh = newChunk<Ch>(n);
        int kept = length() < n ? length() : n;
        Ch* cells = cellsOf<Ch>(fresh);
        memcpy(cells, c_str(), kept * sizeof(Ch));
        cells[kept] = 0;
        fresh->length = kept;
        release();
        pchunk = fresh;
    }
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::shrinkToFit() {
    uint32_t used = pchunk->length;
    // Up to 4 spare cells are tolerated, to avoid reallocating for little gain. Length 10 with
    // capacity 14 stays; with capacity 15 it shrinks to 10.
    if (used + 4 >= pchunk->capacity) return *this;
    if (isShared()) {
        // A shared buffer cannot be resized under its other holders, so this string gets its own
        // copy of exact size.
        assignCells(c_str(), static_cast<int>(used));
    } else {
        cellsOf<Ch>(pchunk) = reallocCells(cellsOf<Ch>(pchunk), static_cast<int>(used));
        pchunk->capacity = used;
    }
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::clear() {
    if (pchunk != emptyChunk<Ch>()) {
        // An unshared buffer is freed rather than kept; reserve(0) is the way to empty a string
        // and keep its unshared buffer.
        release();
        pchunk = emptyChunk<Ch>();
        ++pchunk->refCount;
    }
    return *this;
}

// Strips spaces and tabs at both ends but not line ends. A string with nothing to strip stays
// shared.
template <typename Ch>
lStringT<Ch>& lStringT<Ch>::trim() {
    const Ch* cells = c_str();
    int begin = 0;
    int end = length();
    while (begin < end && isBlank(codeOf(cells[begin])))
        ++begin;
    while (end > begin && isBlank(codeOf(cells[end - 1])))
        --end;
    if (begin == 0 && end == length()) return *this;
    if (begin == end) return clear();
    // The source lies in this string's own buffer, a case assignCells() handles.
    assignCells(cells + begin, end - begin);
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::collapseSpaces(bool keepLeadingSpace, bool keepTrailingSpace,
                                           bool dropLineEndHyphen) {
    const int n = length();
    if (n == 0) return *this;
    // The text is rewritten in place. At most one character is written per character read, so
    // writing cannot overtake reading.
    Ch* cells = modify();
    // Records what the last step handled, so that a run of blanks and line ends acts once, at its
    // first character. A run at the very start is told apart because keepLeadingSpace rules it.
    enum { NOTHING_WRITTEN, AFTER_BLANK, AFTER_TEXT } state = NOTHING_WRITTEN;
    int written = 0;
    for (int read = 0; read < n; ++read) {
        uint32_t code = codeOf(cells[read]);
        bool isLast = read == n - 1;
        if (!isBlank(code) && !isLineEnd(code)) {
            cells[written++] = cells[read];
            state = AFTER_TEXT;
            continue;
        }
        if (state == NOTHING_WRITTEN) {
            if (keepLeadingSpace) cells[written++] = ' ';
            state = AFTER_BLANK;
            continue;
        }
        if (state == AFTER_BLANK) continue;
        state = AFTER_BLANK;
        // Tested only when the line end directly follows the hyphen. "exam-", a line end and "ple"
        // have 5 cells written at the break; dropping the hyphen leaves 4, and the result is
        // "example". With a space before the line end, the hyphen stays.
        if (isLineEnd(code) && dropLineEndHyphen && written >= 2 && cells[written - 1] == '-' &&
            isLetterBeforeHyphen(codeOf(cells[written - 2]))) {
            // A word broken across lines: drop the hyphen and join the halves.
            --written;
            continue;
        }
        if (!isLast || keepTrailingSpace) cells[written++] = ' ';
    }
    // A trailing run of blanks leaves no space when it is not to be kept
    // (a lone kept leading space is not trailing).
    if (!keepTrailingSpace && written >= 2 && cells[written - 1] == ' ') --written;
    if (written == 0) return clear();
    cells[written] = 0;
    pchunk->length = written;
    return *this;
}

namespace {

// Maps every character, unsharing only when one of them changes.
template <typename Ch>
void mapCaseOf(lStringT<Ch>& text, bool upper) {
    const Ch* cells = text.c_str();
    const int n = text.length();
    int first = 0;
    // The search for the first change runs on the shared buffer, so text already in the wanted
    // case costs no copy.
    while (first < n && mapCase(cells[first], upper) == cells[first])
        ++first;
    if (first == n) return;
    // modify() may switch to a new buffer, so cells must not be used from here on; the index stays
    // valid.
    Ch* out = text.modify();
    for (int i = first; i < n; ++i)
        out[i] = mapCase(out[i], upper);
}

}  // namespace

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::toLower() {
    mapCaseOf(*this, false);
    return *this;
}

template <typename Ch>
lStringT<Ch>& lStringT<Ch>::toUpper() {
    mapCaseOf(*this, true);
    return *this;
}

// ---------------------------------------------------------------- queries

template <typename Ch>
int lStringT<Ch>::find(const lStringT& pattern) const {
    const int n = length();
    const int m = pattern.length();
    // An empty pattern is found at 0, even in an empty string.
    if (m == 0) return 0;
    if (m > n) return -1;
    const Ch* text = c_str();
    const Ch* wanted = pattern.c_str();
    for (int start = 0; start + m <= n; ++start) {
        int i = 0;
        while (i < m && text[start + i] == wanted[i])
            ++i;
        if (i == m) return start;
    }
    return -1;
}

template <typename Ch>
bool lStringT<Ch>::startsWith(const lStringT& prefix) const {
    int m = prefix.length();
    // The length test must come first, since memcmp would otherwise read past the end of a shorter
    // text.
    return m <= length() && memcmp(c_str(), prefix.c_str(), m * sizeof(Ch)) == 0;
}

template <typename Ch>
bool lStringT<Ch>::endsWith(const lStringT& suffix) const {
    int m = suffix.length();
    return m <= length() && memcmp(c_str() + length() - m, suffix.c_str(), m * sizeof(Ch)) == 0;
}

namespace {

// -1, 0 or 1 by the first differing value; `value` maps each side's cells.
template <typename A, typename B, typename ValueA, typename ValueB>
int compareCells(const A* a, int aLength, const B* b, ValueA valueA, ValueB valueB) {
    // The left side ends at its stored length, the right side at its 0, and a null right side
    // counts as empty. "ab" against "abc" ends on the left at i = 2 and gives -1.
    for (int i = 0;; ++i) {
        bool aEnds = i >= aLength;
        bool bEnds = !b || b[i] == 0;
        if (aEnds || bEnds) return aEnds == bEnds ? 0 : (aEnds ? -1 : 1);
        int32_t x = valueA(a[i]);
        int32_t y = valueB(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
}

template <typename Ch>
int32_t cellValue(Ch ch) {
    return signedValue(ch);
}

// An 8-bit C string against wide text is widened the way the wide
// constructor widens it.
int32_t latin1Value(char ch) {
    return static_cast<unsigned char>(ch);
}

}  // namespace

// Uses both stored lengths, so a 0 character inside the text does not end the comparison. If one
// text begins with the other, the shorter one comes first.
template <typename Ch>
int lStringT<Ch>::compare(const lStringT& other) const {
    const int n = length();
    const int m = other.length();
    const Ch* a = c_str();
    const Ch* b = other.c_str();
    for (int i = 0; i < n && i < m; ++i) {
        int32_t x = signedValue(a[i]);
        int32_t y = signedValue(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return n == m ? 0 : (n < m ? -1 : 1);
}

template <typename Ch>
int lStringT<Ch>::compare(const char* other) const {
    if constexpr (std::is_same<Ch, char>::value)
        return compareCells(c_str(), length(), other, cellValue<Ch>, cellValue<char>);
    // Wide text reads the bytes as Latin-1, so byte 0xE9 equals the wide character 0xE9; as a
    // signed byte it would be -23.
    return compareCells(c_str(), length(), other, cellValue<Ch>, latin1Value);
}

template <typename Ch>
int lStringT<Ch>::compare(const lChar16* other) const {
    return compareCells(c_str(), length(), other, cellValue<Ch>, cellValue<lChar16>);
}

namespace {

// Blanks, one sign, decimal digits. Accumulates in the unsigned form of S,
// wrapping around (no overflow check), and negates for "-". False with the
// output untouched when no digit follows; true only when the digits end the
// text or are followed by a blank.
template <typename Ch, typename S>
bool parseDecimal(const Ch* text, S& value) {
    typedef typename std::make_unsigned<S>::type U;
    int i = 0;
    while (isBlank(codeOf(text[i])))
        ++i;
    bool negative = false;
    // The sign must touch the digits: "-5" is parsed, while "- 5" fails at the next test.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (text[i] < '0' || text[i] > '9') return false;
    U magnitude = 0;
    while (text[i] >= '0' && text[i] <= '9')
        magnitude = magnitude * 10 + (text[i++] - '0');
    // The output is set before the ending is checked, so "12px" stores 12 and still returns false.
    // For a 32-bit int, "4294967297" wraps to 1.
    value = static_cast<S>(negative ? U(0) - magnitude : magnitude);
    return text[i] == 0 || isBlank(codeOf(text[i]));
}

}  // namespace

template <typename Ch>
bool lStringT<Ch>::parseInt(int& value) const {
    return parseDecimal(c_str(), value);
}

template <typename Ch>
bool lStringT<Ch>::parseInt64(int64_t& value) const {
    return parseDecimal(c_str(), value);
}

// Ignores the success flag and so accepts a number with text behind it: "12px" gives 12, and "abc"
// keeps the initial 0.
template <typename Ch>
int lStringT<Ch>::toInt() const {
    int value = 0;
    parseInt(value);
    return value;
}

template <typename Ch>
lStringT<Ch> lStringT<Ch>::fromUInt64(uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 cells hold it with its terminator.
    Ch digits[24];
    int pos = sizeof(digits) / sizeof(digits[0]) - 1;
    digits[pos] = 0;
    // Digits come out lowest first and are stored from the end backwards: 305 writes '5', '0', '3'
    // into cells 22, 21 and 20. Testing after the step makes 0 produce "0".
    do {
        digits[--pos] = static_cast<Ch>('0' + value % 10);
        value /= 10;
    } while (value);
    return lStringT(digits + pos);
}

template <typename Ch>
lStringT<Ch> lStringT<Ch>::fromInt64(int64_t value) {
    if (value >= 0) return fromUInt64(static_cast<uint64_t>(value));
    // 0 - v in unsigned arithmetic is exact even for the most negative value.
    lStringT result = fromUInt64(0u - static_cast<uint64_t>(value));
    result.insert(0, 1, static_cast<Ch>('-'));
    return result;
}

template <typename Ch>
lStringT<Ch> lStringT<Ch>::fromInt(int value) {
    return fromInt64(value);
}

// The member definitions are visible only in this source file, so the types used elsewhere must be
// instantiated here.
template class lStringT<lChar8>;
template class lStringT<lChar16>;
// Instantiating the class does not cover member templates, so the wide constructor from an 8-bit
// string needs its own line.
template lStringT<lChar16>::lStringT(const char* text);
