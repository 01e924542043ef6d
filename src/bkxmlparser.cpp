#include "bkxmlparser.h"

#include <algorithm>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool isAsciiLetter(unsigned byte) {
    return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
}

bool isNameByte(unsigned byte) {
    return isAsciiLetter(byte) || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
           byte == '_' || byte == ':';
}

bool isBlankByte(unsigned byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// What may follow a name. Tab, CR and LF count as spaces: pretty-printed
// books put attributes on their own lines.
bool endsName(unsigned byte) {
    return isBlankByte(byte) || byte == '/' || byte == '>' || byte == '?' || byte == '=';
}

bool equalsAscii(const std::vector<lChar16>& name, const char* ascii) {
    size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= name.size() || name[i] != static_cast<unsigned char>(ascii[i])) return false;
    }
    return i < name.size() && name[i] == 0;
}

// Whether a charset name is UTF-16 or UTF-32. A declaration that could be
// read byte by byte is not in either, so such a name is not followed.
bool namesWideEncoding(const std::vector<lChar16>& name) {
    if (name.size() < 7) return false;
    lChar16 start[6];
    for (int i = 0; i < 6; ++i)
        start[i] = name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i];
    return std::wstring(start, 6) == L"utf-16" || std::wstring(start, 6) == L"utf-32";
}

}  // namespace

// ------------------------------------------------------- entities

lChar16 findXMLEntity(const lChar16* name, int length) {
    // Bisection over the table sorted by name, built on first use.
    static const std::vector<const BkXMLEntity*> sorted = [] {
        std::vector<const BkXMLEntity*> entries;
        for (const BkXMLEntity& e : bkXMLEntities)
            entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](const BkXMLEntity* a, const BkXMLEntity* b) {
            return strcmp(a->name, b->name) < 0;
        });
        return entries;
    }();
    auto compare = [name, length](const char* entry) {
        for (int i = 0; i < length; ++i) {
            lChar16 e = static_cast<unsigned char>(entry[i]);
            if (e == 0 || e < name[i]) return -1;
            if (e > name[i]) return 1;
        }
        return entry[length] == 0 ? 0 : 1;
    };
    if (length == 4 && compare("apos") == 0) return '\'';
    int lo = 0;
    int hi = static_cast<int>(sorted.size());
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int order = compare(sorted[mid]->name);
        if (order == 0) return sorted[mid]->code;
        if (order < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return 0;
}

namespace {

// Longest entity name looked up, in characters.
const int MAX_ENTITY_NAME = 12;

// Longest reference kept whole across text pieces ("&#x" and digits too).
const int MAX_REFERENCE_CHARS = 32;

int hexValue(lChar16 ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Decodes the reference at text[0] == '&'. On success stores the character
// (0 for a reference that produces nothing) and returns the characters it
// took; returns 0 when this is no reference, which then stays as written.
int decodeReference(const lChar16* text, int available, lChar16* out) {
    if (available >= 2 && text[1] == '#') {
        bool hex = available >= 3 && (text[2] == 'x' || text[2] == 'X');
        int i = hex ? 3 : 2;
        int base = hex ? 16 : 10;
        uint32_t code = 0;
        int digits = 0;
        for (; i < available; ++i) {
            int digit =
                hex ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (digit < 0) break;
            if (code <= 0x10FFFF) code = code * base + digit;
            ++digits;
        }
        if (digits == 0 || i >= available || text[i] != ';') return 0;
        if (code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        *out = static_cast<lChar16>(code);
        return i + 1;
    }
    if (available < 2 || text[1] > 0x7F || !isAsciiLetter(text[1])) return 0;
    int end = 1;
    while (end < available && end <= MAX_ENTITY_NAME && text[end] != ';')
        ++end;
    if (end >= available || text[end] != ';') return 0;
    lChar16 ch = findXMLEntity(text + 1, end - 1);
    if (!ch) return 0;
    *out = ch;
    return end + 1;
}

}  // namespace

int partialReferenceLength(const lChar16* text, int length) {
    for (int i = length - 1; i >= 0 && i >= length - MAX_REFERENCE_CHARS; --i) {
        if (text[i] == ';' || text[i] == ' ') return 0;
        if (text[i] == '&') return length - i;
    }
    return 0;
}

int preprocessText(lChar16* buffer, int length, uint32_t flags) {
    const bool preformatted = (flags & PREPROCESS_PREFORMATTED) != 0;
    int out = 0;
    for (int i = 0; i < length; ++i) {
        lChar16 ch = buffer[i];
        if (ch == '\r' || ch == '\n' || ch == '\t') {
            if (!preformatted) {
                ch = ' ';
            } else if (ch == '\r') {
                if (i + 1 < length && buffer[i + 1] == '\n') continue;
                ch = '\n';
            }
        }
        if (ch == ' ') {
            if (preformatted || out == 0 || buffer[out - 1] != ' ') buffer[out++] = ' ';
            continue;
        }
        if (ch == 0) continue;
        if (ch == '&') {
            lChar16 decoded = 0;
            int taken = decodeReference(buffer + i, length - i, &decoded);
            if (taken > 0) {
                if (decoded) buffer[out++] = decoded;
                i += taken - 1;
                continue;
            }
        }
        buffer[out++] = ch;
    }
    return out;
}

// ------------------------------------------------------- parser

BkXMLParser::BkXMLParser(SharedRef<BkStream> input, BkXMLParserCallback* receiver)
    : BkTextFileBase(input), text(TEXT_PIECE_CHARS + 1) {
    callback = receiver;
}

void BkXMLParser::Reset() {
    BkTextFileBase::Reset();
    state = BEFORE_FIRST_TAG;
    inXmlDeclaration = false;
    textLength = 0;
    preformattedDepth = 0;
    noCommentEndFrom = UINT32_MAX;
    noDataEndFrom = UINT32_MAX;
}

void BkXMLParser::SetCharset(const lChar16* name) {
    BkTextFileBase::SetCharset(name);
    if (callback) callback->OnEncodingSet(name ? name : L"", GetCharsetTable());
}

bool BkXMLParser::CheckFormat() {
    Reset();
    bool accepted = false;
    if (FillBuffer(CHECK_SAMPLE_SIZE)) {
        std::vector<lChar16> sample(CHECK_SAMPLE_SIZE + 1);
        int count = ReadChars(0, CHECK_SAMPLE_SIZE, sample.data(), CHECK_SAMPLE_SIZE);
        sample[count] = 0;
        lString16 decoded(sample.data(), count);
        accepted = count > 100 && decoded.find(lString16("<?xml")) >= 0 &&
                   decoded.find(lString16("<FictionBook")) >= 0;
    }
    Reset();
    return accepted;
}

bool BkXMLParser::haveBytes(int count) {
    if (bufLen - bufPos < count) FillBuffer(std::max(count, static_cast<int>(REFILL_STEP)));
    return bufLen - bufPos >= count;
}

bool BkXMLParser::startsWith(const char* bytes) {
    int count = static_cast<int>(strlen(bytes));
    return haveBytes(count) && memcmp(buf + bufPos, bytes, count) == 0;
}

bool BkXMLParser::Parse() {
    Reset();
    if (callback) callback->OnParseStart(this);
    // A failed read anywhere (also inside the skipping helpers) cuts the
    // file size down to what could be read.
    const uint32_t expectedSize = GetFileSize();
    bool readError = false;
    while (!stopFlag && !IsEof()) {
        if (!RefillIfLow()) {
            readError = true;
            break;
        }
        if (bufPos >= bufLen) break;
        switch (state) {
            case BEFORE_FIRST_TAG:
                if (SkipTillChar('<')) {
                    ++bufPos;
                    state = AFTER_LESS_THAN;
                }
                break;
            case AFTER_LESS_THAN:
                readTagStart();
                break;
            case IN_START_TAG:
                readInsideStartTag();
                break;
            case IN_TEXT:
                if (!readText()) readError = true;
                state = AFTER_LESS_THAN;
                break;
        }
        if (readError) break;
    }
    if (GetFileSize() < expectedSize && !stopFlag) readError = true;
    if (callback) callback->OnParseStop();
    return !readError;
}

bool BkXMLParser::readName(std::vector<lChar16>& prefix, std::vector<lChar16>& name) {
    prefix.clear();
    name.clear();
    haveBytes(MAX_NAME_CHARS + 2);
    if (bufPos >= bufLen || !isAsciiLetter(buf[bufPos])) {
        prefix.push_back(0);
        name.push_back(0);
        return false;
    }
    int taken = 0;
    bool seenColon = false;
    while (bufPos < bufLen && isNameByte(buf[bufPos]) && taken <= MAX_NAME_CHARS) {
        unsigned byte = buf[bufPos];
        if (byte == ':') {
            if (seenColon) break;  // a second colon ends the name
            seenColon = true;
            prefix.swap(name);
            name.clear();
        } else {
            name.push_back(static_cast<lChar16>(byte));
        }
        ++bufPos;
        ++taken;
    }
    prefix.push_back(0);
    name.push_back(0);
    bool followed = bufPos < bufLen && endsName(buf[bufPos]);
    return name.size() > 1 && taken <= MAX_NAME_CHARS && followed;
}

bool BkXMLParser::markerAhead(const char* marker, uint32_t& noneFrom) {
    const uint32_t start = GetFilePos();
    if (start >= noneFrom) return false;
    bool found = false;
    while (SkipTillChar(marker[0])) {
        if (startsWith(marker)) {
            found = true;
            break;
        }
        ++bufPos;
    }
    SeekFilePos(start);
    if (!found) noneFrom = start;
    return found;
}

void BkXMLParser::resumeAfterGreaterThan() {
    if (SkipTillChar('>')) ++bufPos;
}

void BkXMLParser::skipComment() {
    bufPos += 3;  // "!--"
    if (!markerAhead("-->", noCommentEndFrom)) {
        resumeAfterGreaterThan();
        return;
    }
    for (;;) {
        if (!SkipTillChar('-')) return;
        if (startsWith("-->")) {
            bufPos += 3;
            return;
        }
        ++bufPos;
    }
}

void BkXMLParser::readCharacterData() {
    // Text taken as written up to "]]>": no references, but white space
    // collapses as in any text outside preformatted elements.
    bufPos += 8;  // "![CDATA["
    if (!markerAhead("]]>", noDataEndFrom)) {
        resumeAfterGreaterThan();
        return;
    }
    textLength = 0;
    textHasReference = false;
    textStartPos = GetFilePos();
    int breakAt = 0;
    uint32_t breakPos = 0;
    for (;;) {
        RefillIfLow();
        if (bufPos >= bufLen) break;
        if (buf[bufPos] == ']' && startsWith("]]>")) {
            deliverText(textLength, GetFilePos());
            bufPos += 3;
            return;
        }
        lChar16 ch = ReadChar();
        bool blank = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
        if (blank && preformattedDepth > 0) {
            if (ch == '\r') ch = '\n';  // CR LF becomes LF LF here; rare enough in data sections
            text[textLength++] = ch;
            breakAt = textLength;
            breakPos = GetFilePos();
        } else if (blank) {
            if (textLength == 0 || text[textLength - 1] != ' ') text[textLength++] = ' ';
            breakAt = textLength;
            breakPos = GetFilePos();
        } else if (ch != 0) {
            text[textLength++] = ch;
        }
        if (textLength > TEXT_PIECE_CHARS) {
            bool atBlank = breakAt > 0;
            deliverText(atBlank ? breakAt : textLength, atBlank ? breakPos : GetFilePos());
            breakAt = 0;
        }
    }
    deliverText(textLength, GetFilePos());
}

void BkXMLParser::readTagStart() {
    SkipSpaces();
    if (startsWith("!--")) {
        // A comment may hold ">", so it ends only at "-->".
        skipComment();
        state = IN_TEXT;
        return;
    }
    if (startsWith("![CDATA[")) {
        readCharacterData();
        state = IN_TEXT;
        return;
    }
    bool closing = false;
    bool instruction = false;
    if (bufPos < bufLen && buf[bufPos] == '/') {
        closing = true;
        ++bufPos;
    } else if (bufPos < bufLen && buf[bufPos] == '?') {
        instruction = true;
        ++bufPos;
    }
    bool valid = readName(elementPrefix, elementName);
    if (!valid && (elementName[0] || elementPrefix[0]) && callback) callback->OnMalformedTag();
    if (valid && buf[bufPos] != '=') {
        if (closing) {
            notePreformatted(false);
            if (callback) callback->OnElementClose(elementPrefix.data(), elementName.data());
        } else {
            if (instruction) elementName.insert(elementName.begin(), '?');
            notePreformatted(true);
            inXmlDeclaration = instruction && equalsAscii(elementName, "?xml");
            if (callback) callback->OnElementOpen(elementPrefix.data(), elementName.data());
            state = IN_START_TAG;
            return;
        }
    }
    if (SkipTillChar('>')) ++bufPos;
    state = IN_TEXT;
}

void BkXMLParser::readInsideStartTag() {
    if (!SkipSpaces()) return;
    unsigned byte = buf[bufPos];
    if (byte == '>') {
        ++bufPos;
        state = IN_TEXT;
        return;
    }
    if ((byte == '/' || byte == '?') && startsWith(byte == '/' ? "/>" : "?>")) {
        notePreformatted(false);
        if (callback) callback->OnElementClose(elementPrefix.data(), elementName.data());
        bufPos += 2;
        state = IN_TEXT;
        return;
    }
    if (!readName(attrPrefix, attrName)) {
        // Garbage inside a start tag: resume at the next tag.
        if (SkipTillChar('<')) ++bufPos;
        state = AFTER_LESS_THAN;
        return;
    }
    readAttributeValue();
    if (callback) callback->OnAttribute(attrPrefix.data(), attrName.data(), attrValue.data());
    if (inXmlDeclaration && attrPrefix[0] == 0 && equalsAscii(attrName, "encoding") &&
        !namesWideEncoding(attrValue)) {
        SetCharset(attrValue.data());
    }
}

void BkXMLParser::readAttributeValue() {
    attrValue.clear();
    SkipSpaces();
    if (bufPos < bufLen && buf[bufPos] == '=') {
        ++bufPos;
        SkipSpaces();
        unsigned quote = 0;
        if (bufPos < bufLen && (buf[bufPos] == '"' || buf[bufPos] == '\'')) quote = buf[bufPos++];
        for (;;) {
            RefillIfLow();
            if (bufPos >= bufLen) break;
            unsigned next = buf[bufPos];
            if (quote && next == quote) {
                ++bufPos;
                break;
            }
            if (next == '>' || (!quote && isBlankByte(next))) break;
            lChar16 ch = ReadChar();
            if (ch == 0) break;
            attrValue.push_back(ch);
        }
    }
    // References mean in a value what they mean in text ("?a=1&amp;b=2"),
    // blanks stay as written.
    if (std::find(attrValue.begin(), attrValue.end(), lChar16('&')) != attrValue.end())
        attrValue.resize(size_t(preprocessText(attrValue.data(), int(attrValue.size()),
                                               PREPROCESS_PREFORMATTED)));
    attrValue.push_back(0);
}

void BkXMLParser::deliverText(int count, uint32_t endFilePos) {
    if (count > 0 && callback) {
        // White space is already collapsed; only references are left, and
        // decoding them only shrinks the text, so the rest after `count` is
        // safe.
        uint32_t flags = preformattedDepth > 0 ? PREPROCESS_PREFORMATTED : 0;
        int length = textHasReference ? preprocessText(text.data(), count, flags) : count;
        callback->OnText(text.data(), length, textStartPos, endFilePos - textStartPos, 0);
    }
    std::copy(text.begin() + count, text.begin() + textLength, text.begin());
    textLength -= count;
    textStartPos = endFilePos;
    if (textLength == 0) textHasReference = false;
}

namespace {

// How the text reader treats a byte of an ASCII-compatible encoding.
enum ByteKind : uint8_t {
    BYTE_PLAIN = 0,  // an ASCII character kept as it is
    BYTE_BLANK = 1,  // space, tab, CR, LF: one space per run
    BYTE_OTHER = 2,  // "<", "&", NUL or the start of a multi-byte character
};

struct ByteKindTable {
    uint8_t kinds[256];
    ByteKindTable() {
        for (int b = 0; b < 256; ++b)
            kinds[b] = b < 0x80 ? BYTE_PLAIN : BYTE_OTHER;
        for (int b : {' ', '\t', '\r', '\n'})
            kinds[b] = BYTE_BLANK;
        for (int b : {int('<'), int('&'), 0})
            kinds[b] = BYTE_OTHER;
    }
};

const ByteKindTable byteKinds;

}  // namespace

#ifdef __SSE2__
// Gathers 16 bytes at once while they are ASCII text without "<", "&", NUL
// or a run of blanks: blanks become spaces and the cells are widened. Stops
// at the first block it cannot take whole and returns how many bytes it
// took; `unfitAt` receives the offset of the first byte past them that the
// byte-by-byte reader must see (16 when a limit stopped it). `breakAt`,
// `breakPos` and `lastWasBlank` are kept up to date as that reader would.
int gatherPlainBlocks(const unsigned char* bytes, int pos, int limit, lChar16* out, int length,
                      int maxLength, uint32_t fileBase, int& breakAt, uint32_t& breakPos,
                      int& lastWasBlank, int& unfitAt) {
    static_assert(sizeof(lChar16) == 4, "cells are widened to 32 bits");
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(' ');
    int taken = 0;
    while (pos + taken + 16 <= limit && length + taken + 16 <= maxLength) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + taken));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmplt_epi8(v, zero)));  // NUL, >= 0x80
        const __m128i blank = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        const int specialBits = _mm_movemask_epi8(special);
        const int blankBits = _mm_movemask_epi8(blank);
        const int unfit = specialBits | (blankBits & ((blankBits << 1) | lastWasBlank));
        if (unfit != 0) {
            unfitAt = __builtin_ctz(static_cast<unsigned>(unfit));
            return taken;
        }
        const __m128i chars = _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, space));
        const __m128i low = _mm_unpacklo_epi8(chars, zero);
        const __m128i high = _mm_unpackhi_epi8(chars, zero);
        __m128i* cells = reinterpret_cast<__m128i*>(out + length + taken);
        _mm_storeu_si128(cells, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(cells + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(cells + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(cells + 3, _mm_unpackhi_epi16(high, zero));
        if (blankBits) {
            int after =
                32 - __builtin_clz(static_cast<unsigned>(blankBits));  // past the last blank
            breakAt = length + taken + after;
            breakPos = fileBase + static_cast<uint32_t>(pos + taken + after);
        }
        lastWasBlank = (blankBits >> 15) & 1;
        taken += 16;
    }
    unfitAt = 16;
    return taken;
}
#endif

int BkXMLParser::codeUnitBytes() const {
    return encoding == ENCODING_UTF16BE || encoding == ENCODING_UTF16LE   ? 2
           : encoding == ENCODING_UTF32BE || encoding == ENCODING_UTF32LE ? 4
                                                                          : 1;
}

void BkXMLParser::notePreformatted(bool opening) {
    // FictionBook's `code` and HTML's `pre` keep their white space.
    static const char* const kPreformattedNames[] = {"code", "pre"};
    if (elementPrefix.size() != 1) return;
    bool preformatted = false;
    for (const char* name : kPreformattedNames)
        preformatted = preformatted || equalsAscii(elementName, name);
    if (!preformatted) return;
    if (opening)
        ++preformattedDepth;
    else if (preformattedDepth > 0)
        --preformattedDepth;
}

bool BkXMLParser::readPreformattedText() {
    textLength = 0;
    textHasReference = false;
    textStartPos = GetFilePos();
    int breakAt = 0;  // characters up to the last blank, 0 when none
    uint32_t breakPos = 0;
    bool afterCR = false;
    for (;;) {
        if (!RefillIfLow()) return false;
        if (bufPos >= bufLen) break;
        const uint32_t charPos = GetFilePos();
        lChar16 ch = ReadChar();
        if (ch == '<') {
            deliverText(textLength, charPos);
            return true;
        }
        bool lineFeedAfterCR = ch == '\n' && afterCR;
        afterCR = ch == '\r';
        if (lineFeedAfterCR || ch == 0) continue;
        if (ch == '\r') ch = '\n';
        textHasReference = textHasReference || ch == '&';
        text[textLength++] = ch;
        if (ch == ' ' || ch == '\n' || ch == '\t') {
            breakAt = textLength;
            breakPos = GetFilePos();
        }
        if (textLength > TEXT_PIECE_CHARS) {
            if (breakAt > 0) {
                deliverText(breakAt, breakPos);
            } else {
                int tail = textHasReference ? partialReferenceLength(text.data(), textLength) : 0;
                deliverText(textLength - tail,
                            GetFilePos() - static_cast<uint32_t>(tail * codeUnitBytes()));
            }
            breakAt = 0;
        }
    }
    deliverText(textLength, GetFilePos());
    return true;
}

bool BkXMLParser::readText() {
    if (preformattedDepth > 0) return readPreformattedText();
    // The hot loop of a book load. White space is collapsed while the text
    // is gathered, which gives what preprocessText would give; a piece goes
    // through preprocessText only when it holds a "&".
    textLength = 0;
    textHasReference = false;
    textStartPos = GetFilePos();
    int breakAt = 0;  // characters up to the last white space, 0 when none
    uint32_t breakPos = 0;
    int lastWasBlank = 0;  // 1 after a blank
    lChar16* out = text.data();
    const bool asciiIsByte = encoding <= ENCODING_UTF8;
    const int unitBytes = codeUnitBytes();
    const bool plainUtf8 = asciiIsByte && !table;
    for (;;) {
        if (!RefillIfLow()) return false;
        if (bufPos >= bufLen) break;
        // Stop a few bytes short of the buffer's end unless the file ends
        // there, so that no multi-byte character is cut by the window.
        bool fileEndsInBuffer = bufFileOffset + static_cast<uint32_t>(bufLen) >= fileSize;
        const int limit = fileEndsInBuffer || bufLen - bufPos <= 4 ? bufLen : bufLen - 4;
        const unsigned char* bytes = buf;
        const uint32_t fileBase = bufFileOffset;
        int pos = bufPos;
        int length = textLength;
        bool moved = false;
        int blocksFrom = pos;  // where gathering whole blocks is tried next
        while (pos < limit && !moved) {
#ifdef __SSE2__
            if (asciiIsByte && pos >= blocksFrom) {
                int unfitAt = 0;
                int taken = gatherPlainBlocks(bytes, pos, limit, out, length, TEXT_PIECE_CHARS,
                                              fileBase, breakAt, breakPos, lastWasBlank, unfitAt);
                pos += taken;
                length += taken;
                // Latin text: blocks again right after the odd character.
                // Other scripts would fail every block: go byte by byte a while.
                blocksFrom = taken > 0 ? pos + unfitAt + 1 : pos + 16;
                if (pos >= limit) break;
            }
#endif
            unsigned byte = bytes[pos];
            unsigned kind = asciiIsByte ? byteKinds.kinds[byte] : unsigned(BYTE_OTHER);
            if (kind != BYTE_OTHER) {
                // Written without branches: blanks are frequent and
                // unpredictable. blankMask is all ones for a blank.
                const int blank = static_cast<int>(kind);
                const int blankMask = -blank;
                out[length] = static_cast<lChar16>(byte ^ ((byte ^ ' ') & blankMask));
                length += 1 - (blank & lastWasBlank);
                lastWasBlank = blank;
                ++pos;
                breakAt ^= (breakAt ^ length) & blankMask;
                breakPos ^= (breakPos ^ (fileBase + static_cast<uint32_t>(pos))) &
                            static_cast<uint32_t>(blankMask);
            } else {
                const uint32_t charPos = fileBase + static_cast<uint32_t>(pos);
                lChar16 ch;
                if (plainUtf8 && byte >= 0x80 && bufLen - pos >= UTF8_MAX_SEQUENCE) {
                    // What ReadChar would decode, without its call: it
                    // refills only when fewer bytes are left.
                    const unsigned char* next = bytes + pos;
                    decodeUtf8Char<Utf8Errors::REPLACE>(next, bytes + bufLen, ch);
                    pos = static_cast<int>(next - bytes);
                } else if (asciiIsByte && table && byte >= 0x80) {
                    ch = table[byte - 0x80];  // a single-byte code page
                    ++pos;
                } else {
                    bufPos = pos;
                    ch = ReadChar();
                    pos = bufPos;
                }
                if (ch == '<') {
                    bufPos = pos;
                    textLength = length;
                    deliverText(length, charPos);
                    return true;
                }
                if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
                    if (!lastWasBlank) out[length++] = ' ';
                    lastWasBlank = 1;
                    breakAt = length;
                    breakPos = bufFileOffset + static_cast<uint32_t>(pos);
                } else if (ch != 0) {
                    textHasReference = textHasReference || ch == '&';
                    out[length++] = ch;
                    lastWasBlank = 0;
                }
                // Reading may have refilled the buffer: then the window ends.
                moved = buf != bytes || bufFileOffset != fileBase;
            }
            if (length > TEXT_PIECE_CHARS) {
                bufPos = pos;
                textLength = length;
                if (breakAt > 0) {
                    deliverText(breakAt, breakPos);
                } else {
                    // No blank to cut at: keep a reference cut short for the
                    // next piece. Its characters are ASCII, one code unit each.
                    int tail = textHasReference ? partialReferenceLength(out, length) : 0;
                    deliverText(length - tail,
                                GetFilePos() - static_cast<uint32_t>(tail * unitBytes));
                }
                length = textLength;
                breakAt = 0;
                lastWasBlank = length > 0 && out[length - 1] == ' ';
            }
        }
        bufPos = pos;
        textLength = length;
    }
    deliverText(textLength, GetFilePos());
    return true;
}
