// Decoding, charset selection, the code page tables and encoding detection.
#include "bkencoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bkencoding_tables.h"
#include "stream_test_support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies by the string's length and not up to a terminator, so zero bytes inside cases built with
// an explicit length survive.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A file that cannot be opened gives an empty vector and no error, so the loops over fixture files
// assert a size above 1000 before they trust a result.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// The decoder with its buffer fields open to the test; owns its bytes.
class TestReader : public BkTextFileBase {
public:
    // The base is constructed before bytes, so it starts with a null stream. The memory stream is
    // made in the body, once bytes holds the data, and Reset() then lets the base take up the new
    // stream and its size.
    explicit TestReader(const Bytes& data) : BkTextFileBase(SharedRef<BkStream>()), bytes(data) {
        stream = createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Reset();
    }
    // Takes the stream as it is and leaves bytes empty. Reset() is not called here, so the state
    // seen by a test is the one the base constructor sets up.
    explicit TestReader(SharedRef<BkStream> input) : BkTextFileBase(input) {}
    // Stubs that make the class usable on its own; the tests drive the reading methods directly
    // and do not parse.
    bool CheckFormat() override { return false; }
    bool Parse() override { return false; }

    // Decodes everything from the current position on.
    std::wstring readAll() {
        // The end is told from the buffer fields and not from a zero returned by ReadChar(), so a
        // zero result does not by itself end the loop. The loop relies on ReadChar() moving bufPos
        // forward on malformed input too; a decoder that stood still would hang here.
        std::wstring out;
        for (;;) {
            // Has to run before the end test: bufPos reaching bufLen means the end of the input
            // only if a refill has just had its chance to add more.
            RefillIfLow();
            if (bufPos >= bufLen) break;
            out += ReadChar();
        }
        return out;
    }
    int bufferCapacity() const { return bufSize; }
    SharedRef<BkStream> getStream() const { return stream; }

private:
    Bytes bytes;
};

// A stream that claims more bytes than it holds, as a damaged archive entry.
class ShortStream : public BkStream {
public:
    ShortStream(const Bytes& data, uint32_t claimedSize) : bytes(data), claimed(claimedSize) {}
    uint32_t getSize() override { return claimed; }
    BkStreamResult getSize(uint32_t* size) override {
        *size = claimed;
        return BK_RES_OK;
    }
    // Positions are checked against the claimed size, not the real one. With 12 bytes and a claim
    // of 100000, a seek to 50000 succeeds and the read after it delivers nothing. A refused seek
    // leaves both pos and newPos as they were.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        int64_t target = origin == BK_SEEK_SET   ? offset
                         : origin == BK_SEEK_CUR ? pos + offset
                                                 : claimed + offset;
        if (target < 0 || target > claimed) return BK_RES_FAIL;
        pos = static_cast<uint32_t>(target);
        if (newPos) *newPos = pos;
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
        // A seek may have put pos beyond the real bytes, where the unsigned subtraction would wrap
        // to a huge count, so that case is set to 0 first.
        uint32_t n = pos < bytes.size() ? std::min<uint32_t>(count, bytes.size() - pos) : 0;
        if (n) memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        if (bytesRead) *bytesRead = n;
        // A partial read is still a success: asking for 100 of 12 bytes gives 12 and BK_RES_OK,
        // and the next read gives 0 and BK_RES_FAIL. The caller has to look at bytesRead to notice
        // the shortfall.
        return n ? BK_RES_OK : BK_RES_FAIL;
    }
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    // Goes by the real bytes, so it can be true while the position is still below getSize().
    bool eof() override { return pos >= bytes.size(); }

private:
    Bytes bytes;
    uint32_t claimed;
    // May lie past bytes.size() after a seek, which read() and eof() both allow for.
    uint32_t pos = 0;
};

// Uses a fresh reader, so no table from an earlier case can leak in, and asks for neither
// detection nor a mark check: the result depends on the charset name and the bytes alone.
std::wstring decodeAs(const wchar_t* charset, const Bytes& bytes) {
    TestReader reader(bytes);
    reader.SetCharset(charset);
    return reader.readAll();
}

struct Detected {
    std::string charset;
    std::string language;
};

// Keeps the low byte of each character, which is enough for the plain ASCII charset and language
// names compared here.
std::string narrow(const lString16& text) {
    std::string out;
    for (int i = 0; i < text.length(); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

// Calls the detection function on the whole buffer without a reader, so nothing is selected or
// decoded as a side effect.
Detected detect(const Bytes& bytes) {
    lString16 charset, language;
    detectEncoding(bytes.data(), static_cast<int>(bytes.size()), charset, language);
    return {narrow(charset), narrow(language)};
}

// ------------------------------------------------------------ code pages

struct CodePageCase {
    const wchar_t* name;
    // Has to be 0x80 or above, since the tables cover just the upper half of the byte range.
    unsigned char byte;
    lChar16 expected;
};

TEST(CodePageTables, MapBytesAsThePublishedCodePages) {
    const CodePageCase cases[] = {
        {L"windows-1250", 0x8A, 0x0160},  // Š
        {L"cp1250", 0xB9, 0x0105},        // ą
        {L"windows-1250", 0x81, 0xFFFD},  // undefined
        {L"windows-1251", 0xEE, 0x043E},  // о
        {L"cp1251", 0xB9, 0x2116},        // №
        {L"cp1251", 0xA8, 0x0401},        // Ё
        {L"windows-1251", 0x98, 0xFFFD},  // undefined
        {L"windows-1252", 0x93, 0x201C},  // left double quotation mark
        {L"cp1252", 0x80, 0x20AC},        // euro sign
        {L"cp1252", 0xE9, 0x00E9},        // é, as ISO 8859-1
        {L"cp1252", 0x8D, 0xFFFD},        // undefined
        {L"windows-1253", 0xE1, 0x03B1},  // α
        {L"cp1253", 0xFF, 0xFFFD},        // undefined
        {L"windows-1257", 0xF5, 0x00F5},  // õ
        {L"cp1257", 0xA1, 0xFFFD},        // undefined
        {L"cp775", 0xE4, 0x00F5},         // õ
        {L"cp737", 0x98, 0x03B1},         // α
        {L"cp866", 0xAE, 0x043E},         // о
        {L"windows-866", 0xF0, 0x0401},   // Ё
        {L"cp850", 0x82, 0x00E9},         // é
        {L"windows-850", 0x94, 0x00F6},   // ö
        {L"koi8r", 0xCF, 0x043E},         // о
        {L"koi-8r", 0xE1, 0x0410},        // А
    };
    for (const CodePageCase& c : cases) {
        // The table has 128 entries and starts at byte 0x80. For cp1251, byte 0xEE is entry 0x6E
        // and holds U+043E. ASCII bytes have no entry at all, and a byte the code page leaves
        // undefined holds U+FFFD.
        const lChar16* table = findCharsetTable(c.name);
        // A fatal check, because the next line reads through the pointer.
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(table[c.byte - 0x80], c.expected) << c.name << " byte " << int(c.byte);
    }
}

TEST(CodePageTables, AreFoundByNameIgnoringCaseAndByCommonAliases) {
    // These compare pointers: aliases have to lead to the very same table, not to an equal copy.
    EXPECT_EQ(findCharsetTable(L"WINDOWS-1251"), findCharsetTable(L"cp1251"));
    EXPECT_EQ(findCharsetTable(L"KOI8-R"), findCharsetTable(L"koi8r"));
    EXPECT_EQ(findCharsetTable(L"IBM866"), findCharsetTable(L"cp866"));
    // ISO 8859-1 text is read with the windows-1252 table, which has printable characters in the
    // range 0x80 to 0x9F where the ISO standard has control codes.
    EXPECT_EQ(findCharsetTable(L"ISO-8859-1"), findCharsetTable(L"cp1252"));
    // A null result is how a name without a single-byte table is reported. It covers Unicode
    // names, names that merely begin like a known one, the empty name and a null pointer.
    EXPECT_EQ(findCharsetTable(L"utf-8"), nullptr);
    EXPECT_EQ(findCharsetTable(L"cp1251x"), nullptr);
    EXPECT_EQ(findCharsetTable(L""), nullptr);
    EXPECT_EQ(findCharsetTable(nullptr), nullptr);
}

TEST(CodePageTables, NeverDecodeAByteToATerminator) {
    const wchar_t* names[] = {L"cp1250", L"cp1251", L"cp1252", L"cp1253", L"cp1257",
                              L"cp775",  L"cp737",  L"cp866",  L"cp850",  L"koi8r"};
    // ReadChar() returns 0 at the end of the input, so a zero in a table would make an ordinary
    // byte look like the end. Undefined bytes are expected to hold U+FFFD instead.
    for (const wchar_t* name : names) {
        const lChar16* table = findCharsetTable(name);
        for (int i = 0; i < 128; ++i)
            EXPECT_NE(table[i], 0) << name << " byte " << i + 0x80;
    }
}

TEST(ReverseTables, AreTheExactInverseOfTheirForwardTables) {
    const wchar_t* names[] = {L"windows-1251", L"windows-1252"};
    for (const wchar_t* name : names) {
        // A reverse table is an array of page pointers, indexed by the high byte of the character;
        // each page present is indexed by the low byte and gives the code page's byte. U+043E in
        // windows-1251 is found as page 0x04, entry 0x3E, which holds 0xEE.
        const unsigned char* const* reverse = findReverseCharsetTable(name);
        const lChar16* forward = findCharsetTable(name);
        ASSERT_NE(reverse, nullptr) << name;
        // Starts at 1 because an entry of 0 means that the character has no byte, so character 0
        // cannot be told from a missing one.
        for (int ch = 1; ch < 0x80; ++ch)
            EXPECT_EQ(reverse[0][ch], ch) << name;
        for (int byte = 0x80; byte < 0x100; ++byte) {
            lChar16 ch = forward[byte - 0x80];
            // Undefined bytes share U+FFFD in the forward table, so there is no single byte to map
            // it back to.
            if (ch == 0xFFFD) continue;
            // Pages without a character of the code page are null, so the page has to be checked
            // before its entry is read.
            ASSERT_NE(reverse[ch >> 8], nullptr) << name << " U+" << std::hex << ch;
            EXPECT_EQ(reverse[ch >> 8][ch & 0xFF], byte) << name << " U+" << std::hex << ch;
        }
        // No byte for a character the code page lacks.
        EXPECT_EQ(reverse[0x05], nullptr);
    }
    EXPECT_EQ(findReverseCharsetTable(L"cp1251"), findReverseCharsetTable(L"windows-1251"));
    EXPECT_EQ(findReverseCharsetTable(L"cp1252"), findReverseCharsetTable(L"windows-1252"));
    // A forward table does not imply a reverse one: koi8r can be decoded but gives null here, so
    // callers have to test the result.
    EXPECT_EQ(findReverseCharsetTable(L"koi8r"), nullptr);
}

TEST(ReverseTables, HaveTheCyrillicAndPunctuationPagesOfWindows1251) {
    const unsigned char* const* reverse = findReverseCharsetTable(L"cp1251");
    EXPECT_EQ(reverse[0x04][0x3E], 0xEE);  // о
    EXPECT_EQ(reverse[0x20][0x14], 0x97);  // em dash
    EXPECT_EQ(reverse[0x21][0x16], 0xB9);  // №
    EXPECT_EQ(reverse[0x00][0xAB], 0xAB);  // «
    // The second way a character can be missing: page 0 exists because of ASCII, so é is reported
    // by a zero entry and not by a null page.
    EXPECT_EQ(reverse[0x00][0xE9], 0);     // é has no byte
}

TEST(RtfCharsetNumbers, SelectTheirCodePages) {
    struct Case {
        int number;
        const wchar_t* name;
    };
    // The numbers mix two series, code pages such as 1251 and RTF charset numbers such as 204, and
    // both may lead to one table. Numbers outside both, negative ones included, fall back to
    // cp1252, so the lookup has a table for each of these cases.
    const Case cases[] = {
        {204, L"cp1251"}, {1251, L"cp1251"}, {737, L"cp737"},    {850, L"cp850"},
        {866, L"cp866"},  {1250, L"cp1250"}, {238, L"cp1250"},   {1253, L"cp1253"},
        {161, L"cp1253"}, {1257, L"cp1257"}, {186, L"cp1257"},   {0, L"cp1252"},
        {1, L"cp1252"},   {-5, L"cp1252"},   {99999, L"cp1252"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(charsetTableByNumber(c.number), findCharsetTable(c.name)) << c.number;
    }
}

TEST(LanguageIdentifiers, MapToTheirWindowsCodePages) {
    struct Case {
        int languageId;
        int codePage;
    };
    // Different regions of a language agree, as 0x409 and the bare 0x9 both give 1252. The low
    // byte alone does not decide, though: 0x4001 gives 1256 while 0x4101 gives 1251. The fallback
    // for 0, -1 and unlisted languages is 1251, unlike the cp1252 fallback of
    // charsetTableByNumber().
    const Case cases[] = {
        {0x419, 1251}, {0x402, 1251},  {0x409, 1252},  {0x9, 1252},   {0x407, 1252},
        {0x40C, 1252}, {0x500A, 1252}, {0x2C0C, 1252}, {0x411, 932},  {0x804, 950},
        {0x1004, 950}, {0x4, 950},     {0x405, 1250},  {0x415, 1250}, {0x41A, 1250},
        {0x408, 1253}, {0x41F, 1254},  {0x40D, 1255},  {0x1, 1256},   {0x401, 1256},
        {0x801, 1256}, {0x4001, 1256}, {0x4101, 1251}, {0x425, 1257}, {0x427, 1257},
        {0x827, 1257}, {0x40E, 1252},  {0x40F, 1252},  {0x41B, 1252}, {0x42F, 1251},
        {0x43F, 1251}, {0x0, 1251},    {-1, 1251},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codePageByLanguage(c.languageId), c.codePage) << std::hex << c.languageId;
    }
}

// ------------------------------------------------------------ decoding

struct DecodeCase {
    const char* what;
    const wchar_t* charset;
    // A literal assigned directly ends at its first zero byte, so cases with zeros pass their
    // length to the std::string constructor.
    std::string bytes;
    std::wstring expected;
};

// The bytes D0 9F give (0x10 << 6) | 0x1F = U+041F under three names: UTF-8 in either case, the
// detector's spelling "utf8", and an unknown name on a reader that has no table, which falls back
// to UTF-8.
TEST(ReadChar, DecodesEachKindOfText) {
    const DecodeCase cases[] = {
        {"UTF-16LE", L"utf-16le", std::string("\x41\x04", 2), L"\x0441"},
        {"UTF-16 means little-endian", L"utf-16", std::string("A\0B\0", 4), L"AB"},
        {"UTF-16BE", L"utf-16be", std::string("\x04\x41\0a", 4), L"\x0441\x61"},
        {"UTF-32LE", L"utf-32le", std::string("\x41\x04\0\0", 4), L"\x0441"},
        {"UTF-32 means little-endian", L"utf-32", std::string("Z\0\0\0", 4), L"Z"},
        {"UTF-32BE", L"utf-32be", std::string("\0\0\x04\x41", 4), L"\x0441"},
        {"UTF-8", L"utf-8", "\xD0\x9F\xE2\x80\x94!", L"\x041F\x2014!"},
        {"upper-case UTF-8", L"UTF-8", "\xD0\x9F", L"\x041F"},
        {"detected name utf8", L"utf8", "\xD0\x9F", L"\x041F"},
        {"unknown name without a table", L"x-unknown", "\xD0\x9F", L"\x041F"},
        {"windows-1252 quotes", L"windows-1252", "\x93hi\x94", L"\x201Chi\x201D"},
        {"windows-1251", L"cp1251", "\xCF\xF0\xE8", L"\x041F\x0440\x0438"},
        {"KOI8-R", L"koi8r", "\xF0\xD2\xC9", L"\x041F\x0440\x0438"},
        {"cp866", L"cp866", "\x8F\xE0\xA8", L"\x041F\x0440\x0438"},
        {"ASCII through a table", L"cp1251", "a<b>", L"a<b>"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decodeAs(c.charset, bytesOf(c.bytes)), c.expected) << c.what;
    }
}

// A broken sequence gives one U+FFFD for the lead and the continuation bytes that fit it; the byte
// that breaks it is decoded afresh, so E2 80 followed by x gives U+FFFD and x, and markup after a
// stray lead is kept. C0 can start nothing and is replaced alone, leaving BC as a second error.
// Characters above U+FFFF do not fit the 16-bit result: four UTF-8 bytes, a surrogate pair or one
// UTF-32 unit each become a single U+FFFD.
TEST(ReadChar, ReplacesMalformedSequencesWithoutEatingWhatFollows) {
    const DecodeCase cases[] = {
        {"lead byte before markup", L"utf-8", "\xD0<p>", L"\xFFFD<p>"},
        {"stray continuation", L"utf-8", "a\x80z", L"a\xFFFDz"},
        {"overlong lead", L"utf-8", "\xC0\xBC", L"\xFFFD\xFFFD"},
        {"three-byte lead cut by ASCII", L"utf-8", "\xE2\x80x", L"\xFFFDx"},
        {"encoded surrogate", L"utf-8", "\xED\xA0\x80!", L"\xFFFD!"},
        {"four bytes are one character", L"utf-8",
         "\xF0\x9F\x98\x80"
         "ab",
         L"\xFFFD"
         L"ab"},
        {"invalid lead", L"utf-8", "\xFF!", L"\xFFFD!"},
        {"sequence cut by the end", L"utf-8", "ab\xE2\x80", L"ab\xFFFD"},
        {"UTF-16 pair outside the plane", L"utf-16le", std::string("\x3D\xD8\x00\xDE!\0", 6),
         L"\xFFFD!"},
        {"lone low surrogate", L"utf-16be", std::string("\xDC\x00\0!", 4), L"\xFFFD!"},
        {"odd byte at the end", L"utf-16le", std::string("A\0B", 3), L"A\xFFFD"},
        {"UTF-32 beyond the plane", L"utf-32le", std::string("\0\xF6\x01\0A\0\0\0", 8),
         L"\xFFFD"
         L"A"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decodeAs(c.charset, bytesOf(c.bytes)), c.expected) << c.what;
    }
}

TEST(ReadChar, ReturnsZeroAtTheEndOfTheInput) {
    TestReader reader(bytesOf("a"));
    reader.RefillIfLow();
    EXPECT_EQ(reader.ReadChar(), L'a');
    EXPECT_EQ(reader.ReadChar(), 0);
    EXPECT_TRUE(reader.IsEof());
}

TEST(ReadChar, DecodesMultiByteCharactersAcrossBufferRefills) {
    // Two-byte characters starting at an odd offset straddle every refill.
    std::string text = "x";
    // Character i takes bytes 2i+1 and 2i+2, so a boundary at an even offset falls between its two
    // halves. A character split there would decode to something else and change the size or the
    // count checked below.
    for (int i = 0; i < 20000; ++i)
        text += "\xD0\xB6";  // ж
    TestReader reader(bytesOf(text));
    reader.SetCharset(L"utf-8");
    std::wstring decoded = reader.readAll();
    ASSERT_EQ(decoded.size(), 20001u);
    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), L'\x0436'), 20000);
}

TEST(ReadChar, MakesProgressThroughArbitraryBytesInEveryKind) {
    Bytes noise(70000);
    // A linear congruential generator with a fixed seed. Unsigned arithmetic wraps by definition,
    // so the noise is the same in each run. The bytes come from bits 16 to 23 because the lowest
    // bits of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (unsigned char& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    const wchar_t* charsets[] = {L"cp1251",   L"utf-8",    L"utf-16be",
                                 L"utf-16le", L"utf-32be", L"utf-32le"};
    for (const wchar_t* charset : charsets) {
        std::wstring decoded = decodeAs(charset, noise);
        // The widest step is four bytes for a UTF-32 unit, which gives 17500 characters from 70000
        // bytes, above the bound of 14000. The upper bound says that no byte yields more than one
        // character.
        EXPECT_GT(decoded.size(), noise.size() / 5) << charset;
        EXPECT_LE(decoded.size(), noise.size()) << charset;
        // The result has to fit 16 bits even where wchar_t is wider, whatever the input.
        for (wchar_t ch : decoded)
            ASSERT_LE(static_cast<uint32_t>(ch), 0xFFFFu) << charset;
    }
    // Detection has to name some charset and language even for bytes that are no text at all.
    Detected d = detect(noise);
    EXPECT_FALSE(d.charset.empty());
    EXPECT_FALSE(d.language.empty());
}

TEST(SetCharset, KeepsThePreviousTableForAnUnknownName) {
    TestReader reader(bytesOf("\xEE"));
    reader.SetCharset(L"cp1251");
    // The unknown name is recorded, but table and encoding stay those of cp1251. GetCharsetName()
    // can therefore differ from what is really decoding: byte 0xEE still gives U+043E.
    reader.SetCharset(L"x-mac-something");
    EXPECT_EQ(reader.GetEncoding(), ENCODING_SINGLE_BYTE);
    EXPECT_EQ(reader.GetCharsetName(), "x-mac-something");
    EXPECT_EQ(reader.readAll(), L"\x043E");
}

TEST(SetCharset, UnicodeNamesDropTheTable) {
    struct Case {
        const wchar_t* name;
        BkTextEncoding encoding;
    };
    const Case cases[] = {
        {L"utf-8", ENCODING_UTF8},       {L"UTF-8", ENCODING_UTF8},
        {L"utf-16", ENCODING_UTF16LE},   {L"UTF-16LE", ENCODING_UTF16LE},
        {L"utf-16be", ENCODING_UTF16BE}, {L"utf-32", ENCODING_UTF32LE},
        {L"utf-32le", ENCODING_UTF32LE}, {L"utf-32be", ENCODING_UTF32BE},
    };
    for (const Case& c : cases) {
        TestReader reader(bytesOf(""));
        // A table is loaded first so that the null check after the Unicode name shows it was
        // dropped and not merely absent from the start.
        reader.SetCharset(L"koi8r");
        ASSERT_NE(reader.GetCharsetTable(), nullptr);
        reader.SetCharset(c.name);
        EXPECT_EQ(reader.GetEncoding(), c.encoding) << c.name;
        EXPECT_EQ(reader.GetCharsetTable(), nullptr) << c.name;
    }
}

TEST(SetCharsetTable, CopiesTheTableAndNullRemovesIt) {
    TestReader reader(bytesOf("\xCF"));
    lChar16 custom[128];
    for (int i = 0; i < 128; ++i)
        custom[i] = static_cast<lChar16>(0x100 + i);
    // Starts from a two-byte encoding, so the single-byte encoding seen below can come only from
    // SetCharsetTable().
    reader.SetCharset(L"utf-16be");
    reader.SetCharsetTable(custom);
    custom[0x4F] = L'!';  // the reader holds its own copy
    EXPECT_EQ(reader.GetEncoding(), ENCODING_SINGLE_BYTE);
    EXPECT_EQ(reader.GetCharsetTable()[0x4F], 0x14F);
    reader.SetCharsetTable(nullptr);
    EXPECT_EQ(reader.GetCharsetTable(), nullptr);
}

// ------------------------------------------------------------ byte reader

TEST(ByteReader, KeepsItsBufferSmallWhileReadingALongText) {
    // One mebibyte of text, one character per byte. The capacity bound at the end holds only if
    // bytes already read make room for new ones instead of the buffer growing with the text.
    Bytes text(1 << 20, 'a');
    TestReader reader(text);
    std::wstring decoded = reader.readAll();
    EXPECT_EQ(decoded.size(), text.size());
    EXPECT_TRUE(reader.IsEof());
    EXPECT_LE(reader.bufferCapacity(), 4 * BkFileParserBase::REFILL_STEP);
}

TEST(ByteReader, SkipsBlanksAndSeeksCharacters) {
    TestReader reader(bytesOf(" \t\r\n  <a>  x"));
    ASSERT_TRUE(reader.SkipSpaces());
    // The blanks fill offsets 0 to 5, so the reader stops on the < at 6. The x is at 11, and
    // SkipTillChar() likewise stops on the character without consuming it.
    EXPECT_EQ(reader.GetFilePos(), 6u);
    ASSERT_TRUE(reader.SkipTillChar('x'));
    EXPECT_EQ(reader.GetFilePos(), 11u);
    // A failed search uses up the rest of the input, which is why the reader is at the end
    // afterwards and SkipSpaces() has nothing left to stop on.
    EXPECT_FALSE(reader.SkipTillChar('#'));
    EXPECT_TRUE(reader.IsEof());
    EXPECT_FALSE(reader.SkipSpaces());
}

TEST(ByteReader, FindsACharacterFarBeyondTheFirstBuffer) {
    Bytes text(100000, ' ');
    text.push_back('!');
    TestReader reader(text);
    ASSERT_TRUE(reader.SkipTillChar('!'));
    // The position counts from the start of the stream, so it has to include the bytes that have
    // already left the buffer.
    EXPECT_EQ(reader.GetFilePos(), 100000u);
}

TEST(ByteReader, ReadCharsDecodesFromAnyFilePosition) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text +=
            "\xD0\xB0"
            "b";  // аb
    // The text is 5000 groups of three bytes, 15000 bytes for 10000 characters. ReadChars() takes
    // its start as a byte offset and its count in characters, so a start has to lie on the first
    // byte of a character.
    TestReader reader(bytesOf(text));
    reader.SetCharset(L"utf-8");
    std::vector<lChar16> out(20000);
    EXPECT_EQ(reader.ReadChars(0, 10000, out.data(), 20000), 10000);
    EXPECT_EQ(out[9998], 0x0430);
    EXPECT_EQ(out[9999], L'b');
    // Backwards, within the text, and limited by the output's room.
    EXPECT_EQ(reader.ReadChars(3, 4, out.data(), 3), 3);
    EXPECT_EQ(out[0], 0x0430);
    EXPECT_EQ(out[1], L'b');
    // Offset 14990 is 3 * 4996 + 2, the b of its group. Three whole groups of two characters
    // follow, which makes 7; the shortfall from 100 is reported by the return value.
    EXPECT_EQ(reader.ReadChars(14990, 100, out.data(), 100), 7);  // b, then three аb
    // A start past the end of the text gives no characters rather than an error.
    EXPECT_EQ(reader.ReadChars(20000, 100, out.data(), 100), 0);
}

TEST(ByteReader, ResetStartsOverWithTheStreamSizeReadAgain) {
    TestReader reader(bytesOf("abc"));
    EXPECT_EQ(reader.readAll(), L"abc");
    // Stopping after a full read gives Reset() both things to undo, the stop flag and the position
    // at the end.
    reader.Stop();
    reader.Reset();
    EXPECT_FALSE(reader.IsStopped());
    EXPECT_EQ(reader.GetFilePos(), 0u);
    EXPECT_EQ(reader.GetFileSize(), 3u);
    EXPECT_EQ(reader.readAll(), L"abc");
}

TEST(ByteReader, StopsAtTheRealEndOfAStreamShorterThanItClaims) {
    Bytes data = bytesOf("partial text");
    // Holds 12 bytes but reports 100000, so the reader meets the failed read long before the size
    // it was told.
    SharedRef<BkStream> input(new ShortStream(data, 100000));
    TestReader reader(input);
    EXPECT_EQ(reader.GetFileSize(), 100000u);
    EXPECT_EQ(reader.readAll(), L"partial text");  // what could be read, then the end
    // The end has to be recognised although the position, 12, is far below the reported size;
    // otherwise parsing loops that wait for IsEof() would not finish.
    EXPECT_TRUE(reader.IsEof());
}

TEST(ByteReader, RefusesToGrowTheBufferPastItsLimit) {
    const int limit = BkFileParserBase::MAX_BUFFER_SIZE;
    // The claimed size is as large as a signed 32-bit value allows, so the size of the stream
    // cannot be what limits the request.
    SharedRef<BkStream> input(new ShortStream(bytesOf("abc"), 0x7FFFFFFF));
    TestReader reader(input);
    // With 3 bytes buffered the need is 3 + (limit - step) + step, which is limit + 3, so the
    // request is refused by the smallest of margins.
    const int room = limit - BkFileParserBase::REFILL_STEP;
    EXPECT_TRUE(reader.FillBuffer(3));
    EXPECT_FALSE(reader.FillBuffer(room));  // 3 buffered + room + one step is past it
    EXPECT_LE(reader.bufferCapacity(), limit);
    // A refused request must leave the reader usable, with the bytes already buffered still in
    // place.
    EXPECT_EQ(reader.readAll(), L"abc");
}

TEST(ByteReader, TreatsANullStreamAsEmpty) {
    // The extra parentheses are needed: without them the line would declare a function instead of
    // a reader.
    TestReader reader((SharedRef<BkStream>()));
    reader.Reset();
    EXPECT_TRUE(reader.IsEof());
    // Having nothing to load is not a failure; FillBuffer() reports success and the end shows
    // through IsEof().
    EXPECT_TRUE(reader.FillBuffer(100));
    EXPECT_EQ(reader.ReadChar(), 0);
    EXPECT_FALSE(reader.AutodetectEncoding());
    EXPECT_FALSE(reader.CheckByteOrderMark());
}

// ------------------------------------------------------------ byte order marks

TEST(ByteOrderMark, SelectsItsEncodingAndIsSteppedOver) {
    struct Case {
        std::string bytes;
        BkTextEncoding encoding;
        std::wstring text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFh\xC3\xA9", ENCODING_UTF8, L"h\xE9"},
        {std::string("\xFF\xFEh\0", 4), ENCODING_UTF16LE, L"h"},
        {std::string("\xFE\xFF\0h", 4), ENCODING_UTF16BE, L"h"},
        {std::string("\xFF\xFE\0\0h\0\0\0", 8), ENCODING_UTF32LE, L"h"},
        {std::string("\0\0\xFE\xFF\0\0\0h", 8), ENCODING_UTF32BE, L"h"},
    };
    // FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer mark has to be tried first,
    // or UTF-32LE text would be read as UTF-16LE. The expected text has no U+FEFF in front, as
    // decoding continues behind the mark.
    for (const Case& c : cases) {
        TestReader reader(bytesOf(c.bytes));
        EXPECT_TRUE(reader.CheckByteOrderMark());
        EXPECT_EQ(reader.GetEncoding(), c.encoding);
        EXPECT_EQ(reader.readAll(), c.text);
    }
    TestReader plain(bytesOf("<?xml"));
    EXPECT_FALSE(plain.CheckByteOrderMark());
    // Without a mark the position stays at 0, so the check can be made on any text without losing
    // its first characters.
    EXPECT_EQ(plain.GetFilePos(), 0u);
}

// ------------------------------------------------------------ detection

TEST(DetectEncoding, RecognisesByteOrderMarksAndValidUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* charset;
    };
    const Case cases[] = {
        {"UTF-32LE mark", std::string("\xFF\xFE\0\0A\0\0\0", 8), "utf-32le"},
        {"UTF-16LE mark", std::string("\xFF\xFE\x41\0", 4), "utf-16le"},
        {"UTF-16BE mark", std::string("\xFE\xFF\0A", 4), "utf-16be"},
        {"UTF-32BE mark", std::string("\0\0\xFE\xFF", 4), "utf-32be"},
        {"UTF-8 mark", "\xEF\xBB\xBF\xEE\xEE\xEE", "utf-8"},
        {"pure ASCII", "Just some plain English words, nothing more.", "utf-8"},
        {"Russian in UTF-8",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80", "utf-8"},
        {"sequence cut in the last bytes", "plain words \xD0\x9F\xD1", "utf-8"},
        {"empty", "", "utf-8"},
    };
    // These cases are settled without the statistics, so the language is the default "en" even for
    // the Russian text. A mark decides by itself, although EE EE EE after it is not valid UTF-8,
    // and a sequence cut off by the end of the data does not count as an error.
    for (const Case& c : cases) {
        Detected d = detect(bytesOf(c.bytes));
        EXPECT_EQ(d.charset, c.charset) << c.what;
        EXPECT_EQ(d.language, "en") << c.what;
    }
}

TEST(DetectEncoding, TellsTheLanguageAndCodePageOfUnseenTexts) {
    // Passages of the Universal Declaration of Human Rights that the
    // statistics were not built from (tools/gen_encoding_stats.py --fixtures).
    struct Case {
        const char* file;
        const char* charset;
        const char* language;
    };
    const Case cases[] = {
        {"udhr-ru.cp1251.txt", "cp1251", "ru"}, {"udhr-ru.koi8r.txt", "koi8r", "ru"},
        {"udhr-ru.cp866.txt", "cp866", "ru"},   {"udhr-bg.cp1251.txt", "cp1251", "bg"},
        {"udhr-cs.cp1250.txt", "cp1250", "cs"}, {"udhr-pl.cp1250.txt", "cp1250", "pl"},
        {"udhr-fr.cp1252.txt", "cp1252", "fr"}, {"udhr-fr.cp850.txt", "cp850", "fr"},
        {"udhr-de.cp1252.txt", "cp1252", "de"}, {"udhr-de.cp850.txt", "cp850", "de"},
        {"udhr-es.cp1252.txt", "cp1252", "es"}, {"udhr-ee.cp775.txt", "cp775", "ee"},
        {"udhr-gr.cp1253.txt", "cp1253", "gr"}, {"udhr-gr.cp737.txt", "cp737", "gr"},
    };
    for (const Case& c : cases) {
        Bytes text = readFile(std::string(OMBREL_TEST_DATA) + "/encoding/" + c.file);
        // Also catches a missing fixture, which would otherwise show up as a puzzling "utf-8" for
        // empty input.
        ASSERT_GT(text.size(), 1000u) << c.file;
        Detected d = detect(text);
        EXPECT_EQ(d.charset, c.charset) << c.file;
        EXPECT_EQ(d.language, c.language) << c.file;
    }
}

// The two spellings tell the paths apart: "utf-8" for text that passes as valid UTF-8, "utf8" for
// the name of a statistics entry. One bad byte moves the same text from the first path to the
// second, where the real language is found as well.
TEST(DetectEncoding, ReadsDamagedUtf8ByItsStatistics) {
    struct Case {
        const char* file;
        const char* language;
    };
    const Case cases[] = {{"udhr-ru.utf8.txt", "ru"}, {"udhr-ee.utf8.txt", "ee"}};
    for (const Case& c : cases) {
        Bytes text = readFile(std::string(OMBREL_TEST_DATA) + "/encoding/" + c.file);
        ASSERT_GT(text.size(), 1000u) << c.file;
        EXPECT_EQ(detect(text).charset, "utf-8") << c.file;
        text.insert(text.begin() + 100, 0xFF);  // one byte no UTF-8 text holds
        Detected d = detect(text);
        EXPECT_EQ(d.charset, "utf8") << c.file;
        EXPECT_EQ(d.language, c.language) << c.file;
    }
}

TEST(AutodetectEncoding, DetectsFromTheStartAndKeepsTheStreamPosition) {
    Bytes text = readFile(std::string(OMBREL_TEST_DATA) + "/encoding/udhr-ru.koi8r.txt");
    TestReader reader(text);
    // A position other than 0 shows both halves of the rule: detection works from the start of the
    // stream, and the caller's position is put back afterwards.
    reader.getStream()->setPos(17);
    ASSERT_TRUE(reader.AutodetectEncoding());
    EXPECT_EQ(reader.GetCharsetName(), "koi8r");
    EXPECT_EQ(reader.GetLangName(), "ru");
    // The detected charset is applied at once, not just named, so the reader is ready to decode.
    EXPECT_EQ(reader.GetEncoding(), ENCODING_SINGLE_BYTE);
    EXPECT_EQ(reader.getStream()->getPos(), 17u);
}

TEST(AutodetectEncoding, LeavesStreamsBelowTheMinimumAlone) {
    // Both readers get the same byte value, so the length alone decides. One byte below the limit
    // the call returns false and the charset name stays empty.
    const int limit = BkTextFileBase::DETECT_MIN_SIZE;
    TestReader tooShort(Bytes(limit - 1, 0xEE));
    EXPECT_FALSE(tooShort.AutodetectEncoding());
    EXPECT_TRUE(tooShort.GetCharsetName().empty());
    TestReader atLimit(Bytes(limit, 0xEE));
    EXPECT_TRUE(atLimit.AutodetectEncoding());
    EXPECT_FALSE(atLimit.GetCharsetName().empty());
}

// ------------------------------------------------------------ real books

struct BookCase {
    const char* file;
    const char* charset;
    // Null leaves the language unchecked. The Unicode books expect "en" even when they are
    // Russian, as their charset is settled without the statistics.
    const char* language;
};

TEST(CorpusDetection, TellsTheEncodingOfRealBooks) {
    const std::string folder = std::string(OMBREL_CORPUS) + "/txt/";
    const BookCase cases[] = {
        {"anna-karenina_ru_cp1251.txt", "cp1251", "ru"},
        {"anna-karenina_ru_koi8-r.txt", "koi8r", "ru"},
        {"anna-karenina_ru_cp866.txt", "cp866", "ru"},
        {"anna-karenina_ru_utf8-nobom.txt", "utf-8", "en"},
        {"anna-karenina_ru_utf16le-bom.txt", "utf-16le", "en"},
        {"palata-6_ru_utf8-nobom.txt", "utf-8", "en"},
        {"war-and-peace_en_gutenberg-2600_utf8-bom-crlf.txt", "utf-8", "en"},
        {"war-and-peace_en_cp1252-crlf.txt", "cp1252", nullptr},
    };
    int found = 0;
    for (const BookCase& c : cases) {
        // The corpus may be present in part: a missing book is passed over, and the test counts as
        // skipped if none was found, so it cannot pass without having checked a book.
        if (!fileExists(folder + c.file)) continue;
        ++found;
        TestReader reader(openFileStream((folder + c.file).c_str(), BK_OM_READ));
        ASSERT_TRUE(reader.AutodetectEncoding()) << c.file;
        EXPECT_EQ(reader.GetCharsetName(), c.charset) << c.file;
        if (c.language) {
            EXPECT_EQ(reader.GetLangName(), c.language) << c.file;
        }
    }
    if (!found) GTEST_SKIP() << "no corpus at " << folder;
}

TEST(CorpusDetection, DecodesTheSameTextFromEveryLosslessEncoding) {
    const std::string folder = std::string(OMBREL_CORPUS) + "/txt/";
    const std::string original = folder + "anna-karenina_ru_utf8-nobom.txt";
    const char* copies[] = {"anna-karenina_ru_utf16le-bom.txt", "anna-karenina_ru_cp1251.txt"};
    if (!fileExists(original)) GTEST_SKIP() << "no corpus at " << folder;
    const int length = 20000;  // the opening pages, free of letters cp1251 lacks
    // The charset is set by hand, so the reference text does not depend on the detection under
    // test.
    TestReader expected(openFileStream(original.c_str(), BK_OM_READ));
    expected.SetCharset(L"utf-8");
    std::vector<lChar16> want(length);
    ASSERT_EQ(expected.ReadChars(0, length, want.data(), length), length);
    for (const char* copy : copies) {
        if (!fileExists(folder + copy)) continue;
        TestReader reader(openFileStream((folder + copy).c_str(), BK_OM_READ));
        ASSERT_TRUE(reader.AutodetectEncoding());
        // Order matters here: Reset() goes back to the start, and CheckByteOrderMark() then steps
        // over a mark if there is one. GetFilePos() below is thus the first byte of text, 2 behind
        // a UTF-16 mark and 0 without one. Reading from 0 in both cases would shift the comparison
        // by one character.
        reader.Reset();
        reader.CheckByteOrderMark();
        std::vector<lChar16> got(length);
        ASSERT_EQ(reader.ReadChars(reader.GetFilePos(), length, got.data(), length), length)
            << copy;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << copy;
    }
}

// ------------------------------------------------------------ statistics

TEST(StatisticsTable, HoldsTheEntriesInDetectionOrder) {
    // The order is part of the contract, since other tests address entries by index, such as 2 for
    // koi8r and 13 for French. A charset and language pair may occur more than once, as cp1251
    // with ru does at 0 and 4.
    const char* expected[CP_STAT_COUNT][2] = {
        {"cp1251", "ru"}, {"cp866", "ru"},  {"koi8r", "ru"},  {"utf8", "ru"},   {"cp1251", "ru"},
        {"cp866", "ru"},  {"koi8r", "ru"},  {"cp1251", "bg"}, {"cp866", "bg"},  {"koi8r", "bg"},
        {"cp1250", "cs"}, {"cp1250", "pl"}, {"cp1250", "pl"}, {"cp1252", "fr"}, {"cp1252", "fr"},
        {"cp850", "fr"},  {"cp850", "fr"},  {"cp1252", "de"}, {"cp1252", "de"}, {"cp850", "de"},
        {"cp850", "de"},  {"cp1252", "es"}, {"cp1252", "es"}, {"cp850", "es"},  {"cp850", "es"},
        {"utf8", "ee"},   {"cp775", "ee"},  {"cp1253", "gr"}, {"cp737", "gr"},
    };
    for (int k = 0; k < CP_STAT_COUNT; ++k) {
        EXPECT_STREQ(cp_stat_table[k].charsetName, expected[k][0]) << k;
        EXPECT_STREQ(cp_stat_table[k].langName, expected[k][1]) << k;
    }
}

TEST(StatisticsTable, EntriesAreScaledAndSorted) {
    for (int k = 0; k < CP_STAT_COUNT; ++k) {
        const cp_stat_t& entry = cp_stat_table[k];
        int byteSum = 0;
        for (int b = 0; b < 256; ++b) {
            EXPECT_GE(entry.byteFreq[b], 0);
            byteSum += entry.byteFreq[b];
        }
        // Integer scaling loses at most one unit per byte value.
        EXPECT_LE(byteSum, STAT_SCALE) << k;
        // Rounding down loses less than one unit for each of the 256 byte values, so the sum stays
        // strictly above STAT_SCALE - 256.
        EXPECT_GT(byteSum, STAT_SCALE - 256) << k;
        int previous = -1;
        for (int i = 0; i < STAT_PAIR_COUNT; ++i) {
            const dbl_char_stat_t& pair = entry.pairFreq[i];
            // The pair 0, 0 marks the end of a list shorter than STAT_PAIR_COUNT.
            if (!pair.ch1 && !pair.ch2) break;
            // Both bytes form one number with the first on top, so EE followed by 20 becomes
            // 0xEE20. Keys that strictly increase prove the list sorted and free of duplicates.
            int key = (pair.ch1 << 8) | pair.ch2;
            EXPECT_GT(key, previous) << "entry " << k << " pair " << i;
            EXPECT_GE(pair.freq, 0);
            previous = key;
        }
    }
}

TEST(StatisticsTable, ReflectsTheLettersOfEachLanguage) {
    auto topByte = [](const cp_stat_t& entry) {
        // The distance from the start of the array is the index, which is the byte value itself.
        return std::max_element(entry.byteFreq, entry.byteFreq + 256) - entry.byteFreq;
    };
    auto topPair = [](const cp_stat_t& entry) {
        // The pairs are ordered by their bytes and not by frequency, so the commonest one has to
        // be searched for.
        return *std::max_element(
            entry.pairFreq, entry.pairFreq + STAT_PAIR_COUNT,
            [](const dbl_char_stat_t& a, const dbl_char_stat_t& b) { return a.freq < b.freq; });
    };
    EXPECT_EQ(topByte(cp_stat_table[0]), 0xEE);  // о in windows-1251
    EXPECT_EQ(topPair(cp_stat_table[0]).ch1, 0xEE);
    EXPECT_EQ(topPair(cp_stat_table[0]).ch2, ' ');
    EXPECT_EQ(topByte(cp_stat_table[2]), 0xCF);  // о in KOI8-R
    EXPECT_EQ(topByte(cp_stat_table[13]), 'e');  // French
    EXPECT_EQ(topPair(cp_stat_table[13]).ch1, 'e');
    EXPECT_EQ(topPair(cp_stat_table[13]).ch2, ' ');
}

}  // namespace

// ------------------------------------------------- wide text re-encoded

TEST(WideToUtf8, ReencodesMarkedUtf16AndUtf32) {
    // Surrogate pairs are joined here, unlike in ReadChar(): D83D DE00 is 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600, four bytes in UTF-8. A lone half or a value past U+10FFFF becomes U+FFFD,
    // written EF BF BD, and the unit after a lone high half is kept. An odd byte at the end is
    // dropped, where ReadChar() gives U+FFFD for it.
    struct Case {
        const char* what;
        std::string bytes;
        const char* charset;  // null: not re-encoded
        std::string utf8;     // after the UTF-8 mark
    } cases[] = {
        {"UTF-16LE", std::string("\xFF\xFE<\0\x1A\x04", 6), "utf-16le", "<\xD0\x9A"},
        {"UTF-16BE", std::string("\xFE\xFF\0<\x04\x1A", 6), "utf-16be", "<\xD0\x9A"},
        {"a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "utf-16le",
         "\xF0\x9F\x98\x80"},
        {"a lone high half",
         std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         "utf-16le",
         "\xEF\xBF\xBD"
         "a"},
        {"a lone low half", std::string("\xFF\xFE\x00\xDE", 4), "utf-16le", "\xEF\xBF\xBD"},
        {"a unit cut short",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         "utf-16le", "a"},
        {"UTF-32LE", std::string("\xFF\xFE\0\0<\0\0\0\0\0\x11\0", 12), "utf-32le",
         "<\xEF\xBF\xBD"},  // past U+10FFFF
        {"UTF-8 marked", "\xEF\xBB\xBF<a/>", nullptr, ""},
        {"no mark", "<a/>", nullptr, ""},
        {"empty", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SharedRef<BkStream> input = createMemoryStream(c.bytes.data(), uint32_t(c.bytes.size()));
        lString16 charset(L"unchanged");
        SharedRef<BkStream> utf8Stream = createUtf8StreamFromWide(input, charset);
        // A null stream means there was nothing to re-encode, which includes input already marked
        // as UTF-8. The charset argument must then keep the caller's value.
        if (!c.charset) {
            EXPECT_TRUE(utf8Stream.isNull()) << c.what;
            EXPECT_TRUE(charset == lString16(L"unchanged")) << c.what;
            continue;
        }
        ASSERT_FALSE(utf8Stream.isNull()) << c.what;
        EXPECT_TRUE(charset == lString16(c.charset)) << c.what;
        // The result starts with a UTF-8 mark of its own, so a reader that checks for marks will
        // select UTF-8 for it.
        EXPECT_EQ("\xEF\xBB\xBF" + c.utf8, readAll(*utf8Stream)) << c.what;
        // The source is left at its start, so the caller can still read it from the beginning.
        EXPECT_EQ(0u, input->getPos()) << c.what;
    }
}
