// The XML reader: event transcripts of small inputs, text processing,
// decoder switching, text pieces with their file positions, format check,
// read errors and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bkxmlparser.h"

namespace {

// Takes an explicit length because OnText receives a pointer and a count, so a run of text can be
// compared without relying on a terminator.
std::string utf8(const lChar16* text, int length) {
    lString16 wide(text, length);
    lString8 bytes = encodeUtf8(wide);
    return std::string(bytes.c_str(), bytes.length());
}

// Measures the text with wcslen, so it suits the zero-terminated names and attribute values but
// not the counted runs passed to OnText.
std::string utf8(const lChar16* text) {
    return utf8(text, static_cast<int>(wcslen(text)));
}

// An empty prefix stands for no namespace prefix and leaves out the colon. The prefix is
// dereferenced at once, so it must not be null.
std::string qualified(const lChar16* prefix, const lChar16* name) {
    return *prefix ? utf8(prefix) + ":" + utf8(name) : utf8(name);
}

// One OnText call. The position and length count bytes of the input, while the text is already
// decoded, so the sizes can differ: "&#8212;" takes seven bytes in the file and is one character
// here.
struct TextPiece {
    std::string text;
    uint32_t filePos;
    uint32_t fileLength;
};

// Writes every event as one line of a transcript.
class RecordingCallback : public BkXMLParserCallback {
public:
    std::vector<std::string> events;
    std::vector<TextPiece> pieces;
    bool started = false;
    bool stopped = false;
    // Makes OnElementOpen call Stop as soon as the first element is recorded.
    bool stopOnFirstOpen = false;

    // The table pointer may be null. The suffix keeps that visible in the transcript: windows-1251
    // is recorded as "encoding windows-1251 table", utf-8 as plain "encoding utf-8".
    void OnEncodingSet(const lChar16* name, const lChar16* table) override {
        events.push_back("encoding " + utf8(name) + (table ? " table" : ""));
    }
    void OnParseStart(BkFileFormatParser* p) override {
        // The base class must see this call too: nothing in this class assigns the inherited
        // parser pointer on which OnElementOpen calls Stop.
        BkXMLParserCallback::OnParseStart(p);
        started = true;
    }
    void OnParseStop() override { stopped = true; }
    void OnElementOpen(const lChar16* prefix, const lChar16* name) override {
        events.push_back("open " + qualified(prefix, name));
        // Stop comes after the event is recorded, so the element that triggered it still appears
        // in the transcript.
        if (stopOnFirstOpen) parser->Stop();
    }
    void OnElementClose(const lChar16* prefix, const lChar16* name) override {
        events.push_back("close " + qualified(prefix, name));
    }
    void OnAttribute(const lChar16* prefix, const lChar16* name, const lChar16* value) override {
        events.push_back("attr " + qualified(prefix, name) + "=" + utf8(value));
    }
    void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                uint32_t flags) override {
        // Holds for code elements as well: the flags stay zero even when lines and spaces are
        // kept.
        EXPECT_EQ(flags, 0u);
        events.push_back("text " + utf8(text, length));
        // Pieces are added in step with the "text" events, so the n-th piece belongs to the n-th
        // text line of the transcript.
        pieces.push_back({utf8(text, length), filePos, fileLength});
    }
};

// The stream is built over the caller's bytes and the parser is given a plain pointer to the
// callback. Both arguments outlive the local parser, even when the bytes are a temporary.
bool parseBytes(const std::string& bytes, RecordingCallback& callback) {
    BkXMLParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                       &callback);
    return parser.Parse();
}

// Suits only input that parses successfully. The checks here are EXPECTs, so after a failure the
// events are still returned and the caller's comparison shows what went wrong; an ASSERT would not
// compile in a function that returns a value.
std::vector<std::string> transcript(const std::string& bytes) {
    RecordingCallback callback;
    EXPECT_TRUE(parseBytes(bytes, callback));
    EXPECT_TRUE(callback.started);
    EXPECT_TRUE(callback.stopped);
    return callback.events;
}

// Gives expected lists a short name inside the test macros. There they need parentheses as well,
// as in (Lines{"a", "b"}), because the preprocessor would otherwise split the arguments at the
// commas inside the braces.
typedef std::vector<std::string> Lines;

struct TranscriptCase {
    const char* name;
    std::string input;
    Lines expected;
};

}  // namespace

TEST(BkXMLParser, MarkupBecomesEvents) {
    // In the expected lines one blank follows "text", so "text  b" means the text " b". A literal
    // is broken after \x94 where a hex digit follows, since "\x94c" would be read as a single
    // escape. For the unclosed comments "<!--<a>1<!--<b>2<!-- x", reading resumes after the ">" of
    // <a>, which swallows that tag and leaves the text 1; the same happens with <b> and 2, and the
    // last section has no ">" left.
    const TranscriptCase cases[] = {
        {"paragraph with references",
         "<p>a &amp; b&#8212;c</p>",
         {"open p",
          "text a & b\xE2\x80\x94"
          "c",
          "close p"}},
        {"namespace prefixes on element and attribute",
         "<l:a xlink:href='#note1'>",
         {"open l:a", "attr xlink:href=#note1"}},
        {"empty element", "<empty-line/>", {"open empty-line", "close empty-line"}},
        {"XML declaration",
         "<?xml version=\"1.0\"?><p/>",
         {"open ?xml", "attr version=1.0", "close ?xml", "open p", "close p"}},
        {"processing instruction",
         "<?xml-stylesheet href=\"a.css\"?>",
         {"open ?xml-stylesheet", "attr href=a.css", "close ?xml-stylesheet"}},
        {"comment", "<!-- x --><p>y</p>", {"open p", "text y", "close p"}},
        {"comment holding a greater-than sign", "<!-- a > b --><p/>", {"open p", "close p"}},
        {"empty comment", "<!----><p>y</p><!--x-->", {"open p", "text y", "close p"}},
        {"doctype is skipped", "<!DOCTYPE fb><p/>", {"open p", "close p"}},
        {"character data is text as written",
         "<p>a <![CDATA[x < y &amp;\n\n z]]> b</p>",
         {"open p", "text a ", "text x < y &amp; z", "text  b", "close p"}},
        // Without its "]]>" ahead, a data section would turn the rest of the
        // book into text: the reader resumes after the next ">".
        {"character data never closed", "<p><![CDATA[x > y", {"open p", "text  y"}},
        {"character data never closed before markup",
         "<p>a<![CDATA[x <b>bold</b> tail</p>",
         {"open p", "text a", "text bold", "close b", "text  tail", "close p"}},
        // Without its "-->" ahead, a comment would drop the rest of the book.
        {"comment never closed",
         "<p>a</p><!-- lost <p>b</p><p>c</p>",
         {"open p", "text a", "close p", "text b", "close p", "open p", "text c", "close p"}},
        {"several comments never closed", "<!--<a>1<!--<b>2<!-- x", {"text 1", "text 2"}},
        {"a closed comment after an unclosed data section",
         "<p><![CDATA[x>y<!-- a > b --></p>",
         {"open p", "text y", "close p"}},
        {"line break after the tag name",
         "<FictionBook\n  xmlns:l=\"http://www.w3.org/1999/xlink\">",
         {"open FictionBook", "attr xmlns:l=http://www.w3.org/1999/xlink"}},
        {"tab and carriage return after names",
         "<a\tid\r\n=\"n1\"\r\n\tclass='c'\n>",
         {"open a", "attr id=n1", "attr class=c"}},
        {"line break in an end tag", "<p>x</p\n>", {"open p", "text x", "close p"}},
        {"unquoted values end at blanks",
         "<td align=left\nwidth=5>",
         {"open td", "attr align=left", "attr width=5"}},
        {"attribute without a value", "<td nowrap>", {"open td", "attr nowrap="}},
        {"value without closing quote ends at the tag end",
         "<a href=\"x>y",
         {"open a", "attr href=x", "text y"}},
        {"attribute values decode their references and keep their blanks",
         "<a title='a &amp;  b&#x41;&bogus;' href=\"?x=1&amp;y=2\"/>",
         {"open a", "attr title=a &  bA&bogus;", "attr href=?x=1&y=2", "close a"}},
        {"garbage in a start tag skips to the next tag",
         "<p 1x=\"2\">lost</p>",
         {"open p", "close p"}},
        {"name followed by an equals sign is skipped", "<p=x>t", {"text t"}},
        {"second colon ends the name", "<a:b:c x='1'>", {}},
        {"text before the first tag is skipped", "junk<p>t</p>", {"open p", "text t", "close p"}},
        {"text at the end of the input", "<p>tail", {"open p", "text tail"}},
        {"no text between adjacent tags",
         "<p><b></b></p>",
         {"open p", "open b", "close b", "close p"}},
        {"white space between tags is text",
         "<a>\n  <b/>",
         {"open a", "text  ", "open b", "close b"}},
    };
    for (const TranscriptCase& c : cases) {
        EXPECT_EQ(transcript(c.input), c.expected) << c.name;
    }
}

TEST(BkXMLParser, OverlongNamesMakeTheTagUnreadable) {
    // A name of exactly MAX_NAME_CHARS is accepted. One character more drops the whole tag, its
    // close event included, and reading goes on with the <p/> behind it.
    std::string longest(BkXMLParser::MAX_NAME_CHARS, 'n');
    EXPECT_EQ(transcript("<" + longest + "/>"), (Lines{"open " + longest, "close " + longest}));
    std::string tooLong = longest + "n";
    EXPECT_EQ(transcript("<" + tooLong + "/><p/>"), (Lines{"open p", "close p"}));
}

// The long ASCII case places a tab at offset 16, two spaces at 33 and a CR LF at 53, so blanks are
// met at different offsets within one run. 0x1F600 is above 0xFFFF and becomes U+FFFD; 99999999999
// does not even fit in 32 bits and must give the same result.
TEST(BkXMLParser, TextIsProcessed) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"runs of spaces collapse", "a   b", "a b"},
        {"blank runs inside long ASCII text",
         "abcdefghijklmnop\tqrstuvwxyzabcdef  ghijklmnopqrstuvwx\r\nyz0123456789abcdefghij ",
         "abcdefghijklmnop qrstuvwxyzabcdef ghijklmnopqrstuvwx yz0123456789abcdefghij "},
        {"line break between words", "a\r\nb", "a b"},
        {"tabs are spaces", "a\t\tb", "a b"},
        {"leading space is kept", "  a", " a"},
        {"unknown entity stays", "&unknown; x", "&unknown; x"},
        {"decimal reference", "&#65;", "A"},
        {"hexadecimal reference", "&#x2014;&#X41;",
         "\xE2\x80\x94"
         "A"},
        {"apostrophe entity", "it&apos;s", "it's"},
        {"named entities", "&lt;&gt;&quot;&nbsp;&euro;&hellip;&diams;",
         "<>\"\xC2\xA0\xE2\x82\xAC\xE2\x80\xA6\xE2\x99\xA6"},
        {"entity names are case-sensitive", "&AMP;", "&AMP;"},
        {"reference to code zero vanishes", "a&#0;b", "ab"},
        {"reference beyond 16 bits", "&#x1F600;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"malformed numeric references stay", "&#12a; &#x; &#; &#65", "&#12a; &#x; &#; &#65"},
        {"ampersand without a name", "a & b && c", "a & b && c"},
        {"entity without semicolon stays", "&amp x", "&amp x"},
        {"overlong entity name stays", "&abcdefghijklmn;", "&abcdefghijklmn;"},
    };
    for (const Case& c : cases) {
        // The text has to arrive as a single event, so a case must not contain markup or be longer
        // than one text piece.
        EXPECT_EQ(transcript("<p>" + c.text + "</p>"),
                  (Lines{"open p", "text " + c.expected, "close p"}))
            << c.name;
    }
}

// Text runs take UTF-8 without calling the character reader while enough
// bytes are left, and must decode exactly as it does (U+FFFD is EF BF BD).
TEST(BkXMLParser, TextDecodesUtf8AsTheCharacterReader) {
    // How many replacements appear depends on how many bytes are taken together. F0 9F 98 80 is
    // one well-formed sequence outside 16 bits and gives one U+FFFD. C0 can never start a
    // sequence, so it is replaced alone and BC then counts as a stray continuation, which makes
    // two. A sequence cut short must not consume the byte that broke it: in "x\xD0</p>" the "<"
    // has to survive, or the close tag would be lost.
    const TranscriptCase cases[] = {
        {"two and three bytes",
         "<p>\xD0\x96 \xE2\x80\x94</p>",
         {"open p", "text \xD0\x96 \xE2\x80\x94", "close p"}},
        {"four bytes are one replacement",
         "<p>a\xF0\x9F\x98\x80z</p>",
         {"open p", "text a\xEF\xBF\xBDz", "close p"}},
        {"stray continuation", "<p>a\x80z</p>", {"open p", "text a\xEF\xBF\xBDz", "close p"}},
        {"overlong lead",
         "<p>\xC0\xBCz</p>",
         {"open p", "text \xEF\xBF\xBD\xEF\xBF\xBDz", "close p"}},
        {"encoded surrogate", "<p>\xED\xA0\x80!</p>", {"open p", "text \xEF\xBF\xBD!", "close p"}},
        {"three-byte lead cut by ASCII",
         "<p>\xE2\x80x</p>",
         {"open p", "text \xEF\xBF\xBDx", "close p"}},
        {"lead byte before markup", "<p>x\xD0</p>", {"open p", "text x\xEF\xBF\xBD", "close p"}},
        {"sequence cut by the end of the input",
         "<p>ab\xE2\x80",
         {"open p", "text ab\xEF\xBF\xBD"}},
    };
    for (const TranscriptCase& c : cases) {
        EXPECT_EQ(transcript(c.input), c.expected) << c.name;
    }
}

TEST(BkXMLParser, PreformattedTextKeepsLineBreaksAndSpaces) {
    // Only a CR directly followed by LF counts as a pair. In "a\n\rb" the LF is one break and the
    // CR after it is a lone CR, hence two.
    struct Case {
        const char* name;
        std::wstring input;
        std::wstring expected;
    } cases[] = {
        {"CR LF becomes LF", L"a\r\nb", L"a\nb"},
        {"lone CR becomes LF", L"a\rb", L"a\nb"},
        {"LF CR gives two breaks", L"a\n\rb", L"a\n\nb"},
        {"spaces and tabs kept", L"a  \tb", L"a  \tb"},
        {"references still decoded", L"&lt;x&#x3E;", L"<x>"},
    };
    for (const Case& c : cases) {
        // preprocessText works in place and returns the new length, so it needs a writable copy.
        // "a\r\nb" goes in as four characters and comes back as three; what lies beyond the
        // returned length is not part of the result.
        std::vector<lChar16> buffer(c.input.begin(), c.input.end());
        int length =
            preprocessText(buffer.data(), static_cast<int>(buffer.size()), PREPROCESS_PREFORMATTED);
        EXPECT_EQ(std::wstring(buffer.data(), length), c.expected) << c.name;
    }
}

TEST(BkXMLParser, CodeKeepsItsLinesAndSpacesAsWritten) {
    // The cases pin down when the preserving mode begins and ends. It lasts through nested tags,
    // ends with the close tag, is not left on by <code/>, and a </code> without its opening tag
    // must not disturb the collapsing of later text.
    const TranscriptCase cases[] = {
        {"lines, runs of spaces and tabs",
         "<code>a  b\r\n\tc\rd\n</code>",
         {"open code", "text a  b\n\tc\nd\n", "close code"}},
        {"text after the code collapses again",
         "<p><code>x  y</code> a   b</p>",
         {"open p", "open code", "text x  y", "close code", "text  a b", "close p"}},
        {"references decoded, spaces kept",
         "<code>&lt;a&gt;  &amp;</code>",
         {"open code", "text <a>  &", "close code"}},
        {"nested markup inside code",
         "<code>a\n<strong>b  c</strong>\nd</code>",
         {"open code", "text a\n", "open strong", "text b  c", "close strong", "text \nd",
          "close code"}},
        {"an empty code element keeps nothing open",
         "<p><code/>a   b</p>",
         {"open p", "open code", "close code", "text a b", "close p"}},
        {"a close tag without its open tag",
         "<p></code>a   b</p>",
         {"open p", "close code", "text a b", "close p"}},
        {"character data inside code",
         "<code><![CDATA[a  b\nc]]></code>",
         {"open code", "text a  b\nc", "close code"}},
    };
    for (const TranscriptCase& c : cases)
        EXPECT_EQ(transcript(c.input), c.expected) << c.name;

    // A long line of code reaches the callback in pieces cut after a blank.
    std::string code(3 * BkXMLParser::TEXT_PIECE_CHARS, 'x');
    // Puts a blank at every 100th offset: spaces at 100 and 200, a line break at 300, and so on.
    // No run of x is longer than 100, so a piece can always find a blank to be cut at.
    for (size_t i = 100; i < code.size(); i += 100)
        code[i] = i % 300 == 0 ? '\n' : ' ';
    RecordingCallback callback;
    ASSERT_TRUE(parseBytes("<code>" + code + "</code>", callback));
    std::string joined;
    for (const TextPiece& piece : callback.pieces) {
        // A piece may exceed the limit by one character. The code is plain ASCII, so the byte size
        // equals the number of characters.
        EXPECT_LE(piece.text.size(), size_t(BkXMLParser::TEXT_PIECE_CHARS) + 1);
        joined += piece.text;
    }
    // Spaces and line breaks survive unchanged inside code, so the joined pieces must equal the
    // source exactly, with nothing lost or doubled at a cut.
    EXPECT_EQ(code, joined);
}

TEST(BkXMLParser, EntityTableHoldsTheHtmlCharacterEntities) {
    // These fixed positions tie the table to its order: the codes run from 160 at index 0 to 255
    // at index 95, and 160 + 95 = 255. An entry inserted or removed ahead of yuml would shift it.
    EXPECT_STREQ(bkXMLEntities[0].name, "nbsp");
    EXPECT_EQ(bkXMLEntities[0].code, 160);
    EXPECT_STREQ(bkXMLEntities[95].name, "yuml");
    EXPECT_EQ(bkXMLEntities[95].code, 255);
    EXPECT_STREQ(bkXMLEntities[BK_XML_ENTITY_COUNT - 1].name, "diams");
    // Looks up each entry by its own name and expects its own code, so an entry the search cannot
    // reach fails here. The names are narrow strings and are widened first, because findXMLEntity
    // takes wide characters.
    for (const BkXMLEntity& e : bkXMLEntities) {
        std::wstring name(e.name, e.name + strlen(e.name));
        EXPECT_EQ(findXMLEntity(name.c_str(), static_cast<int>(name.size())), e.code) << e.name;
    }
    // XML predefines apos, but the HTML 4 entity set does not include it, so it gets its own
    // check.
    EXPECT_EQ(findXMLEntity(L"apos", 4), L'\'');
    // The length decides what is looked up: "amp" with length 2 asks for "am", which is unknown
    // and gives 0. A known name with an extra letter must not match either.
    EXPECT_EQ(findXMLEntity(L"amp", 2), 0);
    EXPECT_EQ(findXMLEntity(L"ampx", 4), 0);
}

// The order of events matters: the encoding is reported after its attribute and before the
// declaration closes, so the new decoder is in place before any body text is read. E0 E1 in
// windows-1251 are U+0430 and U+0431, recorded as D0 B0 D0 B1.
TEST(BkXMLParser, DeclaredEncodingSwitchesTheDecoder) {
    // "аб" in windows-1251, then the same letters in UTF-8 under a UTF-8 declaration.
    EXPECT_EQ(transcript("<?xml version='1.0' encoding='windows-1251'?><p>\xE0\xE1</p>"),
              (Lines{"open ?xml", "attr version=1.0", "attr encoding=windows-1251",
                     "encoding windows-1251 table", "close ?xml", "open p", "text \xD0\xB0\xD0\xB1",
                     "close p"}));
    EXPECT_EQ(transcript("<?xml encoding=\"utf-8\"?><p>\xD0\xB0\xD0\xB1</p>"),
              (Lines{"open ?xml", "attr encoding=utf-8", "encoding utf-8", "close ?xml", "open p",
                     "text \xD0\xB0\xD0\xB1", "close p"}));
    // A declaration readable byte by byte cannot be in UTF-16 or UTF-32.
    EXPECT_EQ(
        transcript("<?xml encoding='utf-16'?><p>ab</p>"),
        (Lines{"open ?xml", "attr encoding=utf-16", "close ?xml", "open p", "text ab", "close p"}));
    // Only the declaration's own attribute switches.
    EXPECT_EQ(transcript("<p encoding='windows-1251'>\xD0\xB0</p>"),
              (Lines{"open p", "attr encoding=windows-1251", "text \xD0\xB0", "close p"}));
}

TEST(BkXMLParser, TextPiecesCarryTheirFilePositions) {
    RecordingCallback callback;
    // "<p>" fills bytes 0 to 2, so "ab" starts at 3. Its close tag ends at byte 8 and "<v>" takes
    // 9 to 11, which puts the second text at 12. Two Cyrillic letters of two bytes each, a space
    // and "c" make 6 bytes for 4 characters.
    ASSERT_TRUE(parseBytes("<p>ab</p><v>\xD0\xB0\xD0\xB1 c</v>", callback));
    ASSERT_EQ(callback.pieces.size(), 2u);
    EXPECT_EQ(callback.pieces[0].filePos, 3u);
    EXPECT_EQ(callback.pieces[0].fileLength, 2u);
    EXPECT_EQ(callback.pieces[1].filePos, 12u);
    EXPECT_EQ(callback.pieces[1].fileLength, 6u);  // bytes, not characters
}

TEST(BkXMLParser, LongTextArrivesInPiecesCutAfterSpaces) {
    struct Case {
        const char* name;
        std::string word;  // repeated to well over two pieces
        bool cutAtSpaces;
    } cases[] = {
        {"words", "word\xD0\xB6 ", true},
        {"ASCII words", "lorem ipsum dolor sit amet ", true},
        {"no white space at all", "x", false},
    };
    for (const Case& c : cases) {
        std::string body;
        // The limit counts characters and the body is measured in bytes, hence the generous
        // factor: "wordж " is 7 bytes but 6 characters, so six limits' worth of bytes still holds
        // more than five limits' worth of characters.
        while (body.size() < 3 * BkXMLParser::TEXT_PIECE_CHARS * 2)
            body += c.word;
        RecordingCallback callback;
        const std::string prefix = "<p>";
        ASSERT_TRUE(parseBytes(prefix + body + "</p>", callback));
        ASSERT_GE(callback.pieces.size(), 3u) << c.name;
        std::string joined;
        uint32_t expectedPos = static_cast<uint32_t>(prefix.size());
        for (const TextPiece& piece : callback.pieces) {
            // The recorded piece is UTF-8, so it is decoded again to count characters; its byte
            // size would overstate the length of the words with a Cyrillic letter.
            lString16 wide = decodeUtf8(piece.text.c_str(), static_cast<int>(piece.text.size()));
            EXPECT_LE(wide.length(), BkXMLParser::TEXT_PIECE_CHARS + 1) << c.name;
            // The last piece ends where the text ends, not at a cut, so it is exempt. Comparing
            // addresses works because the loop variable is a reference into the vector.
            if (c.cutAtSpaces && &piece != &callback.pieces.back()) {
                EXPECT_EQ(piece.text.back(), ' ') << c.name;
            }
            // Each piece has to start where the one before it ended, which rules out gaps and
            // overlaps in the file positions.
            EXPECT_EQ(piece.filePos, expectedPos) << c.name;
            expectedPos += piece.fileLength;
            joined += piece.text;
        }
        EXPECT_EQ(expectedPos, prefix.size() + body.size()) << c.name;
        // The body holds single spaces and no references, so text processing leaves it unchanged
        // and the joined pieces can be compared with the source directly.
        EXPECT_EQ(joined, body) << c.name;
    }
}

TEST(BkXMLParser, ReferencesAreNotCutBetweenPieces) {
    // No blank to cut at, and the piece limit falls inside each reference.
    for (int before = BkXMLParser::TEXT_PIECE_CHARS - 6; before <= BkXMLParser::TEXT_PIECE_CHARS;
         ++before) {
        // Both references are 7 characters long in the source and decode to one em dash. As the
        // run of x grows from limit - 6 to the limit, the boundary moves from just before the
        // semicolon of "&#8212;" back to just before its ampersand.
        std::string body = std::string(before, 'x') + "&#8212;&mdash;" + std::string(100, 'y');
        RecordingCallback callback;
        ASSERT_TRUE(parseBytes("<p>" + body + "</p>", callback));
        std::string joined;
        uint32_t end = 3;
        for (const TextPiece& piece : callback.pieces) {
            EXPECT_EQ(piece.filePos, end);
            end = piece.filePos + piece.fileLength;
            joined += piece.text;
        }
        EXPECT_EQ(end, 3 + body.size());
        // A reference split between two pieces would reach the callback as literal text instead of
        // a dash, so this comparison detects it.
        EXPECT_EQ(joined,
                  std::string(before, 'x') + "\xE2\x80\x94\xE2\x80\x94" + std::string(100, 'y'))
            << before;
    }
    // Returns how many characters at the end belong to an unfinished reference: the "&#82" of
    // "ab&#82" is 4. A completed reference leaves nothing pending, and neither does an ampersand
    // followed by a blank.
    EXPECT_EQ(partialReferenceLength(L"ab&#82", 6), 4);
    EXPECT_EQ(partialReferenceLength(L"ab&amp;", 7), 0);
    EXPECT_EQ(partialReferenceLength(L"a& b", 4), 0);
}

TEST(BkXMLParser, CheckFormatWantsAnXmlFictionBook) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const std::string book = "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">";
    // Each rejected input fails for one reason. The short one is cut to exactly 100 characters and
    // still contains the declaration and <FictionBook>, so only its length can reject it. The
    // other two are padded with 200 spaces so that length is not the cause.
    struct Case {
        const char* name;
        std::string input;
        bool accepted;
    } cases[] = {
        {"declaration and FictionBook", declaration + book + "<body/></FictionBook>", true},
        {"100 characters or fewer",
         (declaration + "<FictionBook>" + std::string(100, ' ')).substr(0, 100), false},
        {"no FictionBook element", declaration + "<html>" + std::string(200, ' ') + "</html>",
         false},
        {"no declaration", book + std::string(200, ' '), false},
    };
    for (const Case& c : cases) {
        RecordingCallback callback;
        BkXMLParser parser(
            createMemoryStream(c.input.data(), static_cast<uint32_t>(c.input.size())), &callback);
        EXPECT_EQ(parser.CheckFormat(), c.accepted) << c.name;
        if (c.accepted) {
            // The same parser then reads the book from its start.
            ASSERT_TRUE(parser.Parse());
            ASSERT_GE(callback.events.size(), 2u);
            EXPECT_EQ(callback.events[0], "open ?xml");
        }
    }
}

namespace {

// Serves `goodBytes` bytes of a larger stream, then fails every read.
class FailingStream : public BkStream {
public:
    FailingStream(uint32_t size, uint32_t goodBytes) : size(size), goodBytes(goodBytes) {}
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        // An origin other than current or end counts from the start. The sum is done in 64 bits so
        // that negative offsets work.
        int64_t base = origin == BK_SEEK_CUR ? pos : origin == BK_SEEK_END ? size : 0;
        // Seeking to exactly the end is allowed. A failed seek leaves the position and newPos
        // untouched.
        if (base + offset < 0 || base + offset > size) return BK_RES_FAIL;
        pos = static_cast<uint32_t>(base + offset);
        if (newPos) *newPos = pos;
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
        if (bytesRead) *bytesRead = 0;
        // Reports an error, not an end of data, once the good bytes are used up; the count has
        // already been set to zero.
        if (pos >= goodBytes) return BK_RES_FAIL;
        // A request that crosses the boundary succeeds with fewer bytes. With 5000 good bytes,
        // asking for 4096 at position 4096 yields 904, and the next read fails.
        uint32_t n = std::min(count, goodBytes - pos);
        memset(buffer, 'x', n);
        static_cast<char*>(buffer)[0] = '<';
        pos += n;
        if (bytesRead) *bytesRead = n;
        return BK_RES_OK;
    }
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    // Compares with the full size, not the good bytes, so the stream does not claim to be at its
    // end when reads begin to fail.
    bool eof() override { return pos >= size; }

private:
    uint32_t size;
    uint32_t goodBytes;
    uint32_t pos = 0;
};

}  // namespace

TEST(BkXMLParser, ReadErrorEndsParseWithFailure) {
    RecordingCallback callback;
    BkXMLParser parser(SharedRef<BkStream>(new FailingStream(100000, 5000)), &callback);
    EXPECT_FALSE(parser.Parse());
    // The stop event is due after a failure too, so a callback can rely on it to finish its work.
    EXPECT_TRUE(callback.stopped);
}

TEST(BkXMLParser, StopEndsTheEventsButStillReportsTheEnd) {
    RecordingCallback callback;
    callback.stopOnFirstOpen = true;
    EXPECT_TRUE(parseBytes("<a x='1'><b/><c/></a>", callback));
    // Stop takes effect within the tag that triggered it: even the attribute x of the same element
    // is not reported. Parse still returns true, since stopping is not an error.
    EXPECT_EQ(callback.events, (Lines{"open a"}));
    EXPECT_TRUE(callback.stopped);
}

TEST(BkXMLParser, DamagedInputNeverHangs) {
    // Every prefix of a small book parses to its end.
    const std::string book =
        "<?xml version='1.0' encoding='windows-1251'?><FictionBook a=\"1\" b='2' c=3>"
        "<!-- n --><body><p>t &amp; &#x41;<![CDATA[<x>]]></p><empty-line/></body></FictionBook>";
    // Runs from the empty input up to and including the whole book, so cuts fall inside the
    // declaration, quoted values, the comment, references and the data section. The events differ
    // from cut to cut and are not compared.
    for (size_t n = 0; n <= book.size(); ++n) {
        RecordingCallback callback;
        EXPECT_TRUE(parseBytes(book.substr(0, n), callback));
        EXPECT_TRUE(callback.stopped);
    }
}

TEST(BkXMLParser, ManyUnclosedSectionsAreReadInOnePass) {
    // Each unclosed section looks ahead for its end; one search that found
    // nothing serves all later ones, or this input would take hours.
    std::string input;
    // Comments and data sections alternate, so the failed search has to be remembered for both end
    // markers. Neither "-->" nor "]]>" occurs in the input. Each section is skipped up to its own
    // ">", and the <a/> behind it gives two events, 200000 in total.
    for (int i = 0; i < 100000; ++i)
        input += i % 2 ? "<![CDATA[d><a/>" : "<!--c><a/>";
    RecordingCallback callback;
    EXPECT_TRUE(parseBytes(input, callback));
    EXPECT_EQ(200000u, callback.events.size());  // open a, close a each
}
