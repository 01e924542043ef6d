// The byte reader, the character decoder and the charset switch.
#include "bkencoding.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bkencoding_tables.h"

namespace {

// Bytes kept allocated past bufSize; never read as data.
const int BUFFER_SPARE = 16;

bool isBlankByte(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

lChar16 asciiLower(lChar16 ch) {
    return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
}

// Case-insensitive (ASCII) comparison of a wide name with an ASCII literal.
bool sameName(const lChar16* name, const char* known) {
    // A null name equals nothing, so callers may pass one on unchecked.
    if (!name) return false;
    for (; *known; ++name, ++known) {
        // Only `name` is folded, so `known` must be written in lower case. A shorter name fails
        // here at its terminating 0, which keeps the loop from running past its end.
        if (asciiLower(*name) != static_cast<lChar16>(*known)) return false;
    }
    // The name has to end where the literal does: "utf-8x" is not "utf-8".
    return *name == 0;
}

}  // namespace

// ------------------------------------------------------------ byte reader

BkFileParserBase::BkFileParserBase(SharedRef<BkStream> input)
    : stream(input),
      buf(nullptr),
      bufSize(0),
      fileSize(0),
      bufLen(0),
      bufPos(0),
      bufFileOffset(0),
      stopFlag(false) {
    if (!stream.isNull()) {
        uint32_t size = stream->getSize();
        // A stream that can't tell its size counts as empty, so FillBuffer finds nothing to read.
        fileSize = size == BK_POS_ERROR ? 0 : size;
    }
}

BkFileParserBase::~BkFileParserBase() {
    free(buf);
}

void BkFileParserBase::Reset() {
    // Only the positions are cleared; the allocated buffer stays for reuse. The size is asked for
    // again below, since FillBuffer may have lowered fileSize.
    bufLen = bufPos = 0;
    bufFileOffset = 0;
    stopFlag = false;
    fileSize = 0;
    if (stream.isNull()) return;
    stream->setPos(0);
    uint32_t size = stream->getSize();
    fileSize = size == BK_POS_ERROR ? 0 : size;
}

// The base reader deals in bytes alone, so a charset has no effect at this level.
void BkFileParserBase::SetCharset(const lChar16*) {}
void BkFileParserBase::SetCharsetTable(const lChar16*) {}
const lChar16* BkFileParserBase::GetCharsetTable() {
    return nullptr;
}

// Moves the unread bytes to the front. The file position bufFileOffset + bufPos stays the same:
// offset 1000, position 300 and length 500 become 1300, 0 and 200. Pointers into the buffer no
// longer fit afterwards, and the ranges may overlap, hence memmove.
void BkFileParserBase::dropConsumedBytes() {
    memmove(buf, buf + bufPos, bufLen - bufPos);
    bufFileOffset += bufPos;
    bufLen -= bufPos;
    bufPos = 0;
}

// Appends up to `count` bytes after those already buffered. True does not promise new data: it is
// also returned when nothing is left to read, so callers compare bufPos with bufLen. False means
// the buffer could not grow or the stream gave nothing.
bool BkFileParserBase::FillBuffer(int count) {
    // Signed and 64 bits wide because SeekFilePos may set an offset beyond the end: size 1000 with
    // offset 1200 gives -200, which counts as nothing left.
    int64_t remaining = int64_t(fileSize) - bufFileOffset - bufLen;
    if (remaining <= 0 || count <= 0 || stream.isNull()) return true;
    int toRead = remaining < count ? static_cast<int>(remaining) : count;
    // When space is short, consumed bytes go first if they outnumber those to be read or exceed
    // about three quarters of the buffer: with bufLen 400, 400 / 4 * 3 = 300, so a bufPos of 350
    // is enough. Only then is growing considered.
    if (bufSize - bufLen < toRead) {
        // Keep memory near the largest token: drop what the parser is done with.
        if (toRead < bufPos || bufLen / 4 * 3 < bufPos) dropConsumedBytes();
        if (bufSize - bufLen < toRead) {
            // Summed in 64 bits, so that the limit is checked before the value is narrowed to int.
            int64_t newSize = int64_t(toRead) + bufLen + REFILL_STEP;
            if (newSize > MAX_BUFFER_SIZE) return false;  // nothing read, nothing lost
            // The result goes to its own variable because a failed realloc leaves the old block
            // valid and still owned by buf.
            void* grown = realloc(buf, newSize + BUFFER_SPARE);
            if (!grown) return false;
            buf = static_cast<unsigned char*>(grown);
            bufSize = static_cast<int>(newSize);
        }
    }
    // The stream may have been moved by someone else since the last read.
    uint32_t readPos = bufFileOffset + static_cast<uint32_t>(bufLen);
    uint32_t bytesRead = 0;
    // A refused seek leaves bytesRead at 0 and so ends the data just as an empty read does.
    if (stream->setPos(readPos) == readPos) {
        stream->read(buf + bufLen, static_cast<uint32_t>(toRead), &bytesRead);
    }
    if (bytesRead > static_cast<uint32_t>(toRead)) bytesRead = toRead;
    if (bytesRead == 0) {
        // A stream shorter than it claimed (a damaged archive entry): what
        // was read is all there is, so readers stop instead of retrying.
        fileSize = readPos;
        return false;
    }
    bufLen += static_cast<int>(bytesRead);
    return true;
}

// Stops on the first byte that is not blank and returns true, or returns false when the data runs
// out. The position is an index because refilling may move or reallocate the buffer.
bool BkFileParserBase::SkipSpaces() {
    for (;;) {
        RefillIfLow();
        if (bufPos >= bufLen) return false;
        if (!isBlankByte(buf[bufPos])) return true;
        ++bufPos;
    }
}

// Leaves the position on the character found, not behind it, so a caller that wants to go on must
// step over it.
bool BkFileParserBase::SkipTillChar(char ch) {
    for (;;) {
        RefillIfLow();
        if (bufPos >= bufLen) return false;
        const void* hit = memchr(buf + bufPos, static_cast<unsigned char>(ch), bufLen - bufPos);
        if (hit) {
            bufPos = static_cast<int>(static_cast<const unsigned char*>(hit) - buf);
            return true;
        }
        // The whole buffered stretch was searched without a hit; marking it consumed lets the next
        // round go on with fresh bytes.
        bufPos = bufLen;
    }
}

bool BkFileParserBase::SeekFilePos(uint32_t filePos) {
    // A target inside the buffer, its end included, needs no reading. With offset 1000 and length
    // 500, positions 1000..1500 only move bufPos; others empty the buffer, and the next fill reads
    // from the new offset.
    if (filePos >= bufFileOffset && filePos - bufFileOffset <= static_cast<uint32_t>(bufLen)) {
        bufPos = static_cast<int>(filePos - bufFileOffset);
    } else {
        bufFileOffset = filePos;
        bufLen = bufPos = 0;
    }
    // The position has been moved even when this returns false; there is just nothing to read
    // there.
    if (filePos > fileSize) return false;
    return RefillIfLow();
}

// -------------------------------------------------------- character decoder

BkTextFileBase::BkTextFileBase(SharedRef<BkStream> input)
    : BkFileParserBase(input), encoding(ENCODING_SINGLE_BYTE), table(nullptr), callback(nullptr) {}

BkTextFileBase::~BkTextFileBase() {
    delete[] table;
}

// Copies 128 entries, the characters of bytes 0x80..0xFF, so the caller keeps its own array. Null
// drops the table but leaves `encoding` alone, which SetCharset relies on.
void BkTextFileBase::SetCharsetTable(const lChar16* newTable) {
    if (!newTable) {
        delete[] table;
        table = nullptr;
        return;
    }
    encoding = ENCODING_SINGLE_BYTE;
    if (!table) table = new lChar16[128];
    // Given the reader's own table there is nothing to copy, and memcpy must not be used on
    // overlapping memory.
    if (table != newTable) memcpy(table, newTable, sizeof(lChar16) * 128);
}

void BkTextFileBase::SetCharset(const lChar16* name) {
    charsetName = name ? lString16(name) : lString16();
    // Charset names are case-insensitive: books declare "UTF-8" and "UTF-16"
    // as often as the lower-case forms.
    struct UnicodeName {
        const char* name;
        BkTextEncoding encoding;
    };
    // Names without a byte order, "utf-16" and "utf-32", are taken as little-endian.
    static const UnicodeName unicodeNames[] = {
        {"utf-8", ENCODING_UTF8},       {"utf8", ENCODING_UTF8},
        {"utf-16", ENCODING_UTF16LE},   {"utf-16le", ENCODING_UTF16LE},
        {"utf-16be", ENCODING_UTF16BE}, {"utf-32", ENCODING_UTF32LE},
        {"utf-32le", ENCODING_UTF32LE}, {"utf-32be", ENCODING_UTF32BE},
    };
    for (const UnicodeName& known : unicodeNames) {
        if (sameName(name, known.name)) {
            // A Unicode encoding needs no table; one left from an earlier charset is freed.
            SetCharsetTable(nullptr);
            encoding = known.encoding;
            return;
        }
    }
    encoding = ENCODING_SINGLE_BYTE;
    // An unknown name leaves any earlier table in place. With no table at all, readMultiByteChar
    // decodes bytes from 0x80 up as UTF-8.
    const lChar16* found = findCharsetTable(name);
    if (found) SetCharsetTable(found);
}

// Decodes everything the inline ReadChar leaves: multi-byte UTF-8, the wide
// encodings, and sequences cut by the end of the buffer.
lChar16 BkTextFileBase::readMultiByteChar() {
    // 0 stands for the end of the data here, although a zero unit in the text also decodes to 0;
    // bufPos and bufLen tell them apart.
    if (bufPos >= bufLen) return 0;
    const int unitSize = encoding == ENCODING_UTF16BE || encoding == ENCODING_UTF16LE   ? 2
                         : encoding == ENCODING_UTF32BE || encoding == ENCODING_UTF32LE ? 4
                                                                                        : 1;
    // A character takes at most 4 bytes in every encoding (a UTF-16 pair).
    if (bufLen - bufPos < 4 && !IsEof()) FillBuffer(REFILL_STEP);
    // Taken only after the refill above, which may move or reallocate the buffer.
    const unsigned char* p = buf + bufPos;
    const int available = bufLen - bufPos;
    if (available < unitSize) {
        bufPos = bufLen;  // a unit cut by the end of the file
        return UNICODE_REPLACEMENT_CHAR;
    }
    switch (encoding) {
        case ENCODING_UTF16BE:
        case ENCODING_UTF16LE: {
            const bool bigEndian = encoding == ENCODING_UTF16BE;
            unsigned unit = bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
            bufPos += 2;
            if (unit < 0xD800 || unit > 0xDFFF) return static_cast<lChar16>(unit);
            // Outside the Basic Multilingual Plane: one replacement for the
            // whole surrogate pair, one for a lone surrogate.
            if (unit <= 0xDBFF && available >= 4) {
                // The bytes D8 3D DE 00 in big-endian order give 0xD83D and 0xDE00: a valid pair,
                // so four bytes are consumed for one replacement. If the second unit is no low
                // surrogate, it stays for the next call.
                unsigned next = bigEndian ? (p[2] << 8) | p[3] : p[2] | (p[3] << 8);
                if (next >= 0xDC00 && next <= 0xDFFF) bufPos += 2;
            }
            return UNICODE_REPLACEMENT_CHAR;
        }
        case ENCODING_UTF32BE:
        case ENCODING_UTF32LE: {
            // The top byte is widened to unsigned before its shift by 24, which could otherwise
            // reach the sign bit of an int.
            uint32_t value = encoding == ENCODING_UTF32BE
                                 ? (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                                 : p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
            bufPos += 4;
            // Characters are handed on as single 16-bit values, so 0x1F600 comes out as the
            // replacement, as do surrogate values, which are no characters in UTF-32.
            if (value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF))
                return UNICODE_REPLACEMENT_CHAR;
            return static_cast<lChar16>(value);
        }
        default:
            break;
    }
    unsigned lead = p[0];
    if (lead < 0x80) {
        ++bufPos;
        return static_cast<lChar16>(lead);
    }
    if (table && encoding == ENCODING_SINGLE_BYTE) {
        ++bufPos;
        // The table starts at byte 0x80, so byte 0xC0 takes entry 64.
        return table[lead - 0x80];
    }
    lChar16 ch;  // UTF-8, each malformed sequence replaced
    const unsigned char* next = p;
    decodeUtf8Char<Utf8Errors::REPLACE>(next, p + available, ch);
    // The decoder moves `next` past what it used, and the position follows by the same number of
    // bytes.
    bufPos += static_cast<int>(next - p);
    return ch;
}

// Decodes at most the smaller of `count` and `maxOut` characters from a file position, returns how
// many were stored and adds no terminating 0. The reader stays behind the last one, so its earlier
// position is lost. A failed seek needs no check: the loop finds no bytes and returns 0.
int BkTextFileBase::ReadChars(uint32_t filePos, int count, lChar16* out, int maxOut) {
    SeekFilePos(filePos);
    const int wanted = count < maxOut ? count : maxOut;
    int decoded = 0;
    while (decoded < wanted) {
        RefillIfLow();
        if (bufPos >= bufLen) break;
        out[decoded++] = ReadChar();
    }
    return decoded;
}

bool BkTextFileBase::CheckByteOrderMark() {
    unsigned char head[4];
    int headLength = 0;
    // The mark can be taken from the buffer as long as that still begins at the start of the file;
    // up to four bytes are needed for the longest one.
    if (bufFileOffset == 0 && bufLen < 4) FillBuffer(REFILL_STEP);
    if (bufFileOffset == 0) {
        headLength = bufLen < 4 ? bufLen : 4;
        if (headLength > 0) memcpy(head, buf, headLength);
    } else if (!stream.isNull() && stream->setPos(0) == 0) {
        // The buffer has moved on, so the head is read from the stream itself. This moves only the
        // stream, which FillBuffer positions anew before each read.
        uint32_t bytesRead = 0;
        stream->read(head, 4, &bytesRead);
        headLength = static_cast<int>(bytesRead);
    }
    int markLength = 0;
    const char* charset = charsetOfByteOrderMark(head, headLength, &markLength);
    if (!charset) return false;
    SetCharset(lString16(charset).c_str());
    // The mark is stepped over only if reading has not begun; a reader further on keeps its place.
    if (GetFilePos() == 0) SeekFilePos(static_cast<uint32_t>(markLength));
    return true;
}

// Guesses charset and language from a sample at the start of the stream, past the buffer, and puts
// the stream back where it was. On false, charset and language are unchanged.
bool BkTextFileBase::AutodetectEncoding() {
    if (stream.isNull()) return false;
    uint32_t size = stream->getSize();
    if (size == BK_POS_ERROR || size < static_cast<uint32_t>(DETECT_MIN_SIZE)) return false;
    const uint32_t savedPos = stream->getPos();
    const uint32_t sampleSize = size < uint32_t(DETECT_SAMPLE_SIZE) ? size : DETECT_SAMPLE_SIZE;
    std::vector<unsigned char> sample(sampleSize);
    uint32_t sampleLength = 0;
    if (stream->setPos(0) == 0) {
        // Some streams deliver less than asked per call; read until done.
        while (sampleLength < sampleSize) {
            uint32_t bytesRead = 0;
            stream->read(sample.data() + sampleLength, sampleSize - sampleLength, &bytesRead);
            if (bytesRead == 0) break;
            sampleLength += bytesRead;
        }
    }
    if (savedPos != BK_POS_ERROR) stream->setPos(savedPos);
    // Checked again because the stream may have delivered less than its stated size.
    if (sampleLength < static_cast<uint32_t>(DETECT_MIN_SIZE)) return false;
    lString16 detectedCharset;
    detectEncoding(sample.data(), static_cast<int>(sampleLength), detectedCharset, langName);
    SetCharset(detectedCharset.c_str());
    return true;
}

// ------------------------------------------------------------ table lookup

namespace {

struct NamedTable {
    const char* name;
    const lChar16* table;
};

// Lower-case names; besides the names books and parsers use, the common
// registered aliases (a book may declare "koi8-r" or "ibm866").
const NamedTable namedTables[] = {
    {"windows-1250", cp1250_table}, {"cp1250", cp1250_table},       {"windows-1251", cp1251_table},
    {"cp1251", cp1251_table},       {"windows-1252", cp1252_table}, {"cp1252", cp1252_table},
    {"iso-8859-1", cp1252_table},   {"latin1", cp1252_table},       {"windows-1253", cp1253_table},
    {"cp1253", cp1253_table},       {"windows-1257", cp1257_table}, {"cp1257", cp1257_table},
    {"cp775", cp775_table},         {"ibm775", cp775_table},        {"cp737", cp737_table},
    {"ibm737", cp737_table},        {"cp866", cp866_table},         {"windows-866", cp866_table},
    {"ibm866", cp866_table},        {"cp850", cp850_table},         {"windows-850", cp850_table},
    {"ibm850", cp850_table},        {"koi-8r", koi8r_table},        {"koi8r", koi8r_table},
    {"koi8-r", koi8r_table},
};

}  // namespace

// Compares the names in order, ignoring ASCII case; several aliases share a table, and
// "iso-8859-1" and "latin1" get the cp1252 one. Null or unknown names give null.
const lChar16* findCharsetTable(const lChar16* name) {
    for (const NamedTable& entry : namedTables) {
        if (sameName(name, entry.name)) return entry.table;
    }
    return nullptr;
}

// Only these four names have a reverse table; others give null even where findCharsetTable knows
// them, such as "latin1".
const unsigned char* const* findReverseCharsetTable(const lChar16* name) {
    if (sameName(name, "windows-1251") || sameName(name, "cp1251")) return cp1251_reverse;
    if (sameName(name, "windows-1252") || sameName(name, "cp1252")) return cp1252_reverse;
    return nullptr;
}

const char* charsetOfByteOrderMark(const unsigned char* bytes, int length, int* markLength) {
    int found = 0;
    const char* charset = nullptr;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        charset = "utf-8";
        found = 3;
    } else if (length >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE &&
               bytes[3] == 0xFF) {
        charset = "utf-32be";
        found = 4;
    } else if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        charset = "utf-16be";
        found = 2;
    } else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // FF FE begins both little-endian marks, so the next two bytes decide: FF FE 00 00 is
        // UTF-32 with length 4, anything else, or a shorter input, UTF-16 with length 2.
        const bool wide = length >= 4 && bytes[2] == 0 && bytes[3] == 0;
        charset = wide ? "utf-32le" : "utf-16le";
        found = wide ? 4 : 2;
    }
    // Without a mark the length is set to 0 and null is returned; callers that don't need the
    // length may pass null.
    if (markLength) *markLength = found;
    return charset;
}
