// The buffered reading layer shared by the book parsers: the parser
// interface, a byte reader over a stream, the character decoder with its
// charset switch, the single-byte code page tables and their names, and the
// detection of an unknown text's encoding and language.
//
// Positions are byte offsets in the stream (unsigned 32-bit, as streams use).
// Decoded characters are wide cells holding 0..0xFFFF; anything outside the
// Basic Multilingual Plane and every malformed sequence becomes U+FFFD.
#ifndef OMBREL_BKENCODING_H
#define OMBREL_BKENCODING_H

#include <cstdint>
#include <string>
#include <vector>

#include "bkref.h"
#include "bkstream.h"
#include "bkstring.h"

class BkXMLParserCallback;  // the parsers' event interface

// What every book parser offers to document loading. Results are values;
// nothing throws.
class BkFileFormatParser {
public:
    // Whether the stream holds this parser's format; leaves the parser reset.
    virtual bool CheckFormat() = 0;
    // Emits the whole document to the callback; false on a read error.
    virtual bool Parse() = 0;
    // Back to the start of the stream with an empty buffer.
    virtual void Reset() = 0;
    // Asks a running Parse to end at its next turn.
    virtual void Stop() = 0;
    // Selects the decoder by charset name (wide C string; null means "").
    virtual void SetCharset(const lChar16* name) = 0;
    // Installs a copy of a 128-character table for bytes 0x80..0xFF; null
    // removes the parser's table.
    virtual void SetCharsetTable(const lChar16* table) = 0;
    // The parser's own table (valid until the next SetCharset*), or null.
    virtual const lChar16* GetCharsetTable() = 0;
    virtual void SetFlag(bool) {}
    virtual bool GetFlag() { return false; }
    virtual ~BkFileFormatParser() {}
};

// A growing byte window over the input stream. The stream is shared, the
// buffer owned. The reader's file position is bufFileOffset + bufPos.
//
// Invariants: 0 <= bufPos <= bufLen <= bufSize; buf[0..bufLen) holds the
// stream bytes from bufFileOffset on.
class BkFileParserBase : public BkFileFormatParser {
public:
    // Readers call FillBuffer(REFILL_STEP) whenever fewer than REFILL_BELOW
    // unread bytes remain.
    static const int REFILL_STEP = 4096;
    static const int REFILL_BELOW = 2048;
    // The buffer never grows past this many bytes: FillBuffer refuses a
    // request that would need more (no parser holds a token that large).
    static const int MAX_BUFFER_SIZE = 0x10000000;

    // Shares the stream (a null stream reads as empty) and reads its size.
    explicit BkFileParserBase(SharedRef<BkStream> stream);
    ~BkFileParserBase() override;
    BkFileParserBase(const BkFileParserBase&) = delete;
    BkFileParserBase& operator=(const BkFileParserBase&) = delete;

    // Stream position 0, empty buffer, size read again, stop flag cleared
    // (so that a stopped parser can check and parse again).
    void Reset() override;
    void Stop() override { stopFlag = true; }
    // Byte-oriented parsers have no decoder: these do nothing / return null.
    void SetCharset(const lChar16* name) override;
    void SetCharsetTable(const lChar16* table) override;
    const lChar16* GetCharsetTable() override;

    // Appends up to `count` more stream bytes to the buffer, first dropping
    // the consumed bytes when room is short and most of them are consumed.
    // True when bytes were added or nothing is left to read; false on a read
    // error, or when the stream yielded no byte although some should remain.
    bool FillBuffer(int count);
    // FillBuffer(REFILL_STEP) if fewer than REFILL_BELOW bytes are unread.
    bool RefillIfLow() { return bufLen - bufPos >= REFILL_BELOW || FillBuffer(REFILL_STEP); }
    // Steps over space, tab, CR and LF; true if a non-blank byte follows.
    bool SkipSpaces();
    // Steps to the next byte equal to `ch`; true when found (not consumed).
    bool SkipTillChar(char ch);
    // True when the file position has reached the stream size.
    bool IsEof() const { return bufFileOffset + static_cast<uint32_t>(bufPos) >= fileSize; }

    uint32_t GetFilePos() const { return bufFileOffset + static_cast<uint32_t>(bufPos); }
    // Moves the reader to `filePos` (reusing the buffer when it holds that
    // byte) and fills it; false on a read error or a position past the end.
    bool SeekFilePos(uint32_t filePos);
    uint32_t GetFileSize() const { return fileSize; }
    bool IsStopped() const { return stopFlag; }

protected:
    SharedRef<BkStream> stream;
    unsigned char* buf;      // malloc-ed with a few spare bytes beyond bufSize
    int bufSize;             // capacity in bytes
    uint32_t fileSize;       // stream size in bytes
    int bufLen;              // valid bytes in buf
    int bufPos;              // next byte to read in buf
    uint32_t bufFileOffset;  // stream offset of buf[0]
    bool stopFlag;

private:
    void dropConsumedBytes();
};

// Decoder kinds of BkTextFileBase.
enum BkTextEncoding : int {
    // Through the single-byte table; UTF-8 while no table is installed.
    ENCODING_SINGLE_BYTE = 0,
    ENCODING_UTF8 = 1,
    ENCODING_UTF16BE = 2,
    ENCODING_UTF16LE = 3,
    ENCODING_UTF32BE = 4,
    ENCODING_UTF32LE = 5,
};

// A byte reader that decodes characters. The table, when present, is the
// parser's own copy; the callback is lent by the owner of the parser.
class BkTextFileBase : public BkFileParserBase {
public:
    explicit BkTextFileBase(SharedRef<BkStream> stream);
    ~BkTextFileBase() override;

    // Stores the name and picks the decoder: "utf-8" (or "utf8"),
    // "utf-16"/"utf-16le", "utf-16be", "utf-32"/"utf-32le", "utf-32be" in any
    // letter case drop the table; any other name installs the code page found
    // by findCharsetTable, or keeps the previous table when none is found (so
    // an unknown name without a previous table decodes UTF-8).
    void SetCharset(const lChar16* name) override;
    // A table selects ENCODING_SINGLE_BYTE and is copied; null drops ours.
    void SetCharsetTable(const lChar16* table) override;
    const lChar16* GetCharsetTable() override { return table; }

    // Decodes one character at the reader position and steps over it; 0 at
    // the end of the buffer (nothing consumed). A sequence cut by the end of
    // the buffer makes it refill (buffer contents may move; file positions
    // stay valid); one cut by the end of the file gives U+FFFD and consumes
    // the rest. Malformed sequences give U+FFFD each.
    lChar16 ReadChar();
    // Moves to `filePos` and decodes up to min(count, maxOut) characters into
    // `out`, refilling as it goes; returns the number decoded.
    int ReadChars(uint32_t filePos, int count, lChar16* out, int maxOut);

    // Looks at the first bytes of the stream: a UTF-8, UTF-16 or UTF-32 byte
    // order mark selects its charset and, when the reader is at position 0,
    // is stepped over. Returns whether a mark was found.
    bool CheckByteOrderMark();
    // Detects the charset and language from the first DETECT_SAMPLE_SIZE
    // bytes and selects that charset (GetLangName gives the language); the
    // stream position is kept. False (nothing changed) for a stream shorter
    // than DETECT_MIN_SIZE bytes or when fewer bytes could be read.
    bool AutodetectEncoding();

    static const int DETECT_SAMPLE_SIZE = 65536;
    static const int DETECT_MIN_SIZE = 40;

    BkTextEncoding GetEncoding() const { return encoding; }
    const lString16& GetCharsetName() const { return charsetName; }
    const lString16& GetLangName() const { return langName; }
    void SetCallback(BkXMLParserCallback* newCallback) { callback = newCallback; }
    BkXMLParserCallback* GetCallback() const { return callback; }

protected:
    BkTextEncoding encoding;
    lString16 textAccumulator;  // text being gathered by the XML text reader
    lString16 charsetName;
    lString16 langName;
    lChar16* table;  // owned, 128 characters for bytes 0x80..0xFF, or null
    BkXMLParserCallback* callback;

private:
    lChar16 readMultiByteChar();
};

// --------------------------------------------------------- charset tables

// The forward table (128 characters for bytes 0x80..0xFF) of a code page
// name compared case-insensitively, or null. Static storage.
const lChar16* findCharsetTable(const lChar16* name);
// The wide-to-byte table of "windows-1251"/"cp1251" or "windows-1252"/
// "cp1252" (see encodeWithTable), or null. Static storage.
const unsigned char* const* findReverseCharsetTable(const lChar16* name);
// The forward table of an RTF charset number (RTF's own numbers 204, 238, 161
// and 186, or a code page number); windows-1252 for unknown ones.
const lChar16* charsetTableByNumber(int number);
// The Windows code page of a Windows language identifier; 1251 when unknown.
int codePageByLanguage(int languageId);

// The charset of a byte order mark at the start of `bytes` ("utf-8",
// "utf-16be", "utf-16le", "utf-32be", "utf-32le") with its length in
// *markLength, or null (and 0) when there is none.
const char* charsetOfByteOrderMark(const unsigned char* bytes, int length, int* markLength);

// The text of a stream that starts with a UTF-16 or UTF-32 byte order mark,
// re-encoded as UTF-8 behind a UTF-8 mark in a new memory stream (owner),
// with the mark's charset name in `charset`; null, leaving `charset`, for a
// stream without such a mark. For readers that work on bytes of an
// ASCII-compatible encoding (the XML reader). Surrogate pairs become one
// character, unpaired halves and values past U+10FFFF give U+FFFD; a last
// unit cut short by the end is dropped.
SharedRef<BkStream> createUtf8StreamFromWide(const SharedRef<BkStream>& stream, lString16& charset);

// Detects the charset and language of a sample: a byte order mark, else
// valid UTF-8 ("utf-8", "en"; pure ASCII included), else the closest of the
// statistics of known texts ("cp1251"/"ru", "koi8r"/"ru", "cp1252"/"de" ...).
// Always yields a charset name usable with SetCharset, and a language.
// Examines `length` bytes; callers pass at most DETECT_SAMPLE_SIZE.
void detectEncoding(const unsigned char* bytes, int length, lString16& charsetName,
                    lString16& langName);

// The value of a base64 alphabet character, -1 for anything else.
int base64Value(unsigned char ch);
// Base64 (with padding) of `size` bytes.
std::string encodeBase64(const unsigned char* bytes, size_t size);
// The bytes of base64 text: characters outside the alphabet (line breaks)
// are skipped, the first "=" ends it.
std::vector<unsigned char> decodeBase64(const char* text, size_t length);

// ------------------------------------------------------------ inline bodies

inline lChar16 BkTextFileBase::ReadChar() {
    // Hot path: ASCII and single-byte table lookups; a table is only ever
    // installed together with ENCODING_SINGLE_BYTE.
    if (bufPos < bufLen && encoding <= ENCODING_UTF8) {
        unsigned byte = buf[bufPos];
        if (byte < 0x80) {
            ++bufPos;
            return static_cast<lChar16>(byte);
        }
        if (table) {
            ++bufPos;
            return table[byte - 0x80];
        }
    }
    return readMultiByteChar();
}

#endif
