// RTF import: the control-word table, groups and destinations, code pages
// and Unicode escapes, centred titles, hostile nesting, damaged input and
// every RTF book of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bkrtfparser.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

std::string fixture(const char* name) {
    return readFile(std::string(OMBREL_TEST_DATA) + "/rtf/" + name);
}

// The body of a document whose RTF body is `content`.
std::string bodyOf(const std::string& content, bool* structureError = nullptr) {
    // The content sits inside the document's own group, so one group is open before its first
    // character, and an extra closing brace in it ends the document group early. The space after
    // \ansi ends that control word; without it, content that begins with a letter would be read as
    // part of the word.
    std::string bytes = "{\\rtf1\\ansi " + content + "}";
    Imported book;
    // The buffer, the document and the writer are declared before the parser that uses them, so
    // they are destroyed after it.
    ldomDocumentWriter writer(book.doc.get());
    BkRtfParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                       &writer);
    // An EXPECT is used since gtest's fatal ASSERT macros return without a value and do not
    // compile in a function that returns a string. After a failed parse the tree is still
    // returned, so the caller's comparison shows how far the import came.
    EXPECT_TRUE(parser.Parse()) << content;
    // Read after Parse, when the whole input has been seen. The flag is overwritten on each call
    // that passes a pointer, so a caller can use one variable for several documents.
    if (structureError) *structureError = parser.hadStructureError();
    return book.bodyTree();
}

}  // namespace

TEST(BkRtfParser, ControlWordTableIsSortedForBisection) {
    const int count = BkRtfParser::controlWordCount();
    // Guards the loop below, which would pass without comparing anything if the table had one
    // entry or none.
    ASSERT_GT(count, 40);
    for (int i = 1; i < count; ++i) {
        // The comparison is strict, so a duplicate name fails as well as a misplaced one. strcmp
        // orders by bytes and puts a prefix before the longer word: "b" has to stand before "bin".
        // A new control word must be inserted by this order.
        EXPECT_LT(strcmp(BkRtfParser::controlWordName(i - 1), BkRtfParser::controlWordName(i)), 0)
            << BkRtfParser::controlWordName(i);
    }
}

// The signature must begin at the first byte, so even one leading blank rejects the input. Neither
// a version digit nor a closing brace is needed: the five characters of "{\rtf" are enough.
TEST(BkRtfParser, CheckFormatWantsTheRtfSignature) {
    struct Case {
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"{\\rtf1\\ansi hello}", true},
        {"{\\rtf", true},
        {" {\\rtf1 leading blank}", false},
        {"{\\rtx1}", false},
        {"plain text", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // CheckFormat is called without a writer, so it has to decide from the stream alone and
        // must not produce any output.
        BkRtfParser parser(
            createMemoryStream(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), nullptr);
        EXPECT_EQ(parser.CheckFormat(), c.accepted) << c.bytes;
    }
}

TEST(BkRtfParser, TextEscapesAndCodePages) {
    struct Case {
        const char* name;
        std::string content;
        std::string body;
    } cases[] = {
        {"hex escape under windows-1251", "\\ansicpg1251 \\'e0\\par", "(section (p '\xD0\xB0'))"},
        {"hex escape under the initial code page", "\\'e0\\par", "(section (p '\xD0\xB0'))"},
        {"hex escape under windows-1252", "\\ansicpg1252 caf\\'e9\\par",
         "(section (p 'caf\xC3\xA9'))"},
        {"language picks the code page", "{\\lang1033 \\'e9}{\\lang1049 \\'e9}\\par",
         "(section (p '\xC3\xA9' '\xD0\xB9'))"},
        {"charset is kept inside its group", "\\ansicpg1252 {\\fcharset204 \\'e0}\\'e0\\par",
         "(section (p '\xD0\xB0' '\xC3\xA0'))"},
        {"paragraph defaults keep the code page without a default language",
         "\\ansicpg1252\\pard caf\\'e9\\par", "(section (p 'caf\xC3\xA9'))"},
        {"paragraph defaults apply the default language",
         "\\ansicpg1252\\deflang1049\\pard \\'e0\\par", "(section (p '\xD0\xB0'))"},
        {"unicode escape drops its fallback", "\\u1072?\\par", "(section (p '\xD0\xB0'))"},
        {"negative unicode parameter", "\\u-3912?\\par", "(section (p '\xEF\x82\xB8'))"},
        {"hex fallback", "\\uc1\\u8470\\'3f\\par", "(section (p '\xE2\x84\x96'))"},
        {"two fallback characters", "\\uc2\\u1072??b\\par",
         "(section (p '\xD0\xB0"
         "b'))"},
        {"no fallback", "\\uc0\\u1072 b\\par",
         "(section (p '\xD0\xB0"
         "b'))"},
        {"a skip count alone drops nothing", "\\uc1 Hello\\par", "(section (p 'Hello'))"},
        {"character word as fallback", "\\u8212\\emdash x\\par", "(section (p '\xE2\x80\x94x'))"},
        {"fallback ends with its group", "{\\uc3\\u1072}bc\\par", "(section (p '\xD0\xB0' 'bc'))"},
        {"surrogate pair", "\\u-10179?\\u-8704?\\par", "(section (p '\xEF\xBF\xBD'))"},
        {"escaped braces and backslash", "a\\{b\\}c\\\\d\\par", "(section (p 'a{b}c\\d'))"},
        {"not a hex escape", "x\\'zz\\par", "(section (p 'x\\'zz'))"},
        {"special characters",
         "\\~\\_\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\tab.\\par",
         "(section (p '\xC2\xA0-\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C"
         "\xE2\x80\x9Do .'))"},
        {"raw line breaks are not text", "one\r\ntwo\\par", "(section (p 'onetwo'))"},
        {"escaped line break ends the paragraph", "one\\\ntwo\\par",
         "(section (p 'one') (p 'two'))"},
        {"line break word", "one\\line two\\par", "(section (p 'one') (p 'two'))"},
        {"spaces between paragraphs open nothing", "one\\par   \\par two\\par",
         "(section (p 'one') (p 'two'))"},
        {"parameter is negative", "\\li-360 x\\par", "(section (p 'x'))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(c.content), c.body) << c.name;
}

// Data after \bin is taken by count, without looking for braces or backslashes. In "\bin2 }}}" the
// first two braces are data and the third closes the picture group; counting them as markup would
// end the group too early and let the rest spill into the text. An unknown destination is skipped
// only when \* marks it; without the mark its text is kept.
TEST(BkRtfParser, GroupsAndDestinations) {
    struct Case {
        const char* name;
        // In "\b0  off" the first space ends the control word and the second is text, hence the
        // run ' off' with its leading blank.
        std::string content;
        std::string body;
    } cases[] = {
        {"unknown ignorable group is skipped", "a{\\*\\unknown text}b\\par",
         "(section (p 'a' 'b'))"},
        {"unknown plain group is text", "a {\\unknown text}\\par", "(section (p 'a ' 'text'))"},
        {"tables, info and running heads are skipped",
         "{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title T}}{\\header H\\par}{\\footer F\\par}x\\par",
         "(section (p 'x'))"},
        {"footnote is skipped", "a{\\footnote\\pard note\\par}b\\par", "(section (p 'a' 'b'))"},
        {"picture bytes are skipped", "a{\\pict\\bin3 {}\\ hex}b\\par", "(section (p 'a' 'b'))"},
        {"binary data may hold braces", "a{\\pict\\bin2 }}}b\\par", "(section (p 'a' 'b'))"},
        {"properties end with their group", "{\\b bold {\\i both}} plain\\par",
         "(section (p (strong 'bold ') (strong (emphasis 'both')) ' plain'))"},
        {"bold off with a parameter", "\\b on\\b0  off\\par", "(section (p (strong 'on') ' off'))"},
        {"subscript and superscript", "H{\\sub 2}O x{\\super 2}\\par",
         "(section (p 'H' (sub '2') 'O x' (sup '2')))"},
        {"paragraph defaults end bold", "\\b x\\par\\pard y\\par",
         "(section (p (strong 'x')) (p 'y'))"},
        {"ansi alternative is dropped, unicode kept", "{\\upr{ansi}{\\*\\ud{uni}}}\\par",
         "(section (p 'uni'))"},
        {"brace without its opening", "a}b\\par", "(section (p 'a' 'b'))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(c.content), c.body) << c.name;
    // In "a}b" the stray brace closes the document's group, b is still taken as text, and the
    // brace added by bodyOf then has nothing to close. The balanced "{a}b" must clear the flag
    // again.
    bool structureError = false;
    bodyOf("a}b", &structureError);
    EXPECT_TRUE(structureError);
    bodyOf("{a}b", &structureError);
    EXPECT_FALSE(structureError);
}

// A centred paragraph becomes a title, and it opens a new section only if the current one already
// holds text; otherwise two titles in a row would leave a section with nothing but a heading. A
// row of asterisks becomes a subtitle and stays in the running section. \pard ends the centring,
// and bold inside a title is kept as strong.
TEST(BkRtfParser, CentredParagraphsBecomeTitles) {
    struct Case {
        const char* name;
        std::string content;
        std::string body;
    } cases[] = {
        {"bold centred title then text", "\\ansicpg1251 \\qc\\b Title\\b0\\par \\pard Text\\par",
         "(section (title (p (strong 'Title'))) (p 'Text'))"},
        {"consecutive centred paragraphs share a section", "\\qc One\\par Two\\par\\pard x\\par",
         "(section (title (p 'One')) (title (p 'Two')) (p 'x'))"},
        {"centred after text starts a section", "a\\par\\qc T\\par\\pard b\\par",
         "(section (p 'a')) (section (title (p 'T')) (p 'b'))"},
        {"centred separator is a subtitle", "a\\par\\qc * * *\\par\\pard b\\par",
         "(section (p 'a') (subtitle (p '* * *')) (p 'b'))"},
        {"centring inside a paragraph is no title", "a {\\qc b} c\\par",
         "(section (p 'a ' 'b' ' c'))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(c.content), c.body) << c.name;
}

TEST(BkRtfParser, LongParagraphArrivesInBufferSizedParts) {
    // The length has to be more than one part and no more than two, that is, above
    // TEXT_BUFFER_CHARS - 1 and at most twice that. If the constant changes beyond this range, the
    // expected tree below no longer has two paragraphs.
    const int length = 70000;
    std::string body = bodyOf(std::string(length, 'x') + "\\par");
    // A part holds one character less than the buffer size. The second part takes the rest, length
    // - (TEXT_BUFFER_CHARS - 1), so no character is lost or doubled at the seam.
    const std::string first = "(p '" + std::string(BkRtfParser::TEXT_BUFFER_CHARS - 1, 'x') + "')";
    const std::string second =
        "(p '" + std::string(length - BkRtfParser::TEXT_BUFFER_CHARS + 1, 'x') + "')";
    EXPECT_EQ(body, "(section " + first + " " + second + ")");
}

TEST(BkRtfParser, FixtureBooksImportIntoTheirTrees) {
    struct Case {
        const char* file;
        std::string body;
    } cases[] = {
        {"title-and-text.rtf", "(section (title (p (strong 'Title'))) (p 'Text'))"},
        {"groups-and-destinations.rtf",
         "(section (p 'Plain, ' (strong 'bold') ', ' (emphasis 'italic') ', ' "
         "(strong (emphasis 'both')) ', H' (sub '2') 'O and E=mc' (sup '2') '.') "
         "(p 'A note' ' here and a picture ' 'there.') "
         "(p 'and ' 'shown' '; escapes { } \\ and\xC2\xA0space, \xE2\x80\x94\xE2\x80\x93"
         "\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x9Cqq\xE2\x80\x9Do end.') "
         "(p 'Line one') (p 'Line two'))"},
        {"code-pages.rtf",
         "(section (p '\xD0\x90\xD0\xB1\xD0\xB2 under windows-1251') "
         "(p 'caf\xC3\xA9 under English') "
         "(p '\xC4\x85 under charset 238' ' back \xD0\xB0') "
         "(p '\xD0\xB0\xD0\xB1 fallback one, ' '\xD0\xB2\xD0\xB3 fallback two' ', ' "
         "'\xD0\xB4"
         "d fallback none') "
         "(p '\xEF\x82\xB8 low bits, \xE2\x84\x96 number, ' 'Hello, \xEF\xBF\xBD beyond'))"},
        {"centred-titles.rtf",
         "(section (title (p (strong 'Part One'))) (title (p 'Chapter 1')) "
         "(p 'First paragraph of text.') (subtitle (p '* * *')) (p 'After the separator.')) "
         "(section (title (p 'Chapter 2')) (p 'Second chapter text, ' 'not a title' ' at all.'))"},
    };
    for (const Case& c : cases) {
        std::string bytes = fixture(c.file);
        // A fixture that cannot be read stops the test here, so it is not mistaken for a parser
        // that produced an empty tree.
        ASSERT_FALSE(bytes.empty()) << c.file;
        // A file name is passed along so that the empty title information expected of three of the
        // books shows that the name does not become a title.
        Imported book = importBytes<BkRtfParser>(bytes, (std::string("books\\") + c.file).c_str());
        EXPECT_TRUE(book.accepted) << c.file;
        EXPECT_TRUE(book.parsed) << c.file;
        // Only the document information names the book.
        std::string titleInfo = std::string(c.file) == "groups-and-destinations.rtf"
                                    ? "(author (first-name 'Nobody')) (book-title 'Not the title')"
                                    : "";
        EXPECT_EQ(book.titleInfoTree(), titleInfo) << c.file;
        EXPECT_EQ(book.bodyTree(), c.body) << c.file;
    }
}

TEST(BkRtfParser, NestingAtTheGroupStackLimit) {
    // Groups that fit the stack keep their properties and restore them; a
    // group beyond it changes nothing, and its closing brace still matches.
    // The document's own group takes one entry and \b one more.
    const int fitting = BkRtfParser::MAX_GROUP_STACK - 2;
    std::string content = "a";
    for (int i = 0; i < fitting; ++i)
        content += "{";
    content += "\\b deep{\\i beyond}";
    for (int i = 0; i < fitting; ++i)
        content += "}";
    content += "plain\\par";
    bool structureError = false;
    // "beyond" is strong but not emphasized: the \i of the group that did not fit is ignored,
    // while the bold around it still holds. That group's brace must be matched first, or the
    // remaining ones would restore bold one level too early. "plain" shows that the bold ended in
    // time, and the overflow is reported as a structure error.
    EXPECT_EQ(bodyOf(content, &structureError),
              "(section (p 'a' (strong 'deep') (strong 'beyond') 'plain'))");
    EXPECT_TRUE(structureError);

    // The same depth without the extra group fills the stack exactly, which is still allowed and
    // must not raise the error flag.
    content = "a";
    for (int i = 0; i < fitting; ++i)
        content += "{";
    content += "\\b deep";
    for (int i = 0; i < fitting; ++i)
        content += "}";
    content += "plain\\par";
    EXPECT_EQ(bodyOf(content, &structureError), "(section (p 'a' (strong 'deep') 'plain'))");
    EXPECT_FALSE(structureError);
}

TEST(BkRtfParser, HostileNestingNeitherCrashesNorLeaksProperties) {
    // Handling each brace by a nested function call would risk exhausting the call stack at this
    // depth. Text after the last closing brace must be plain again, though most of the pairs below
    // may lie beyond the group stack.
    const int depth = 200000;
    std::string content;
    for (int i = 0; i < depth; ++i)
        content += "{\\b\\i\\lang1049 ";
    content += "x";
    for (int i = 0; i < depth; ++i)
        content += "}";
    content += "after\\par";
    EXPECT_EQ(bodyOf(content), "(section (p (strong (emphasis 'x')) 'after'))");
    // Many property changes in one group cost one entry per property.
    std::string flips;
    // Each group changes bold three times and leaves it on. Entries left behind by closed groups
    // would pile up over 100000 of them, so the last \b, still taking effect afterwards, shows
    // that the stack was emptied.
    for (int i = 0; i < 100000; ++i)
        flips += "{\\b x\\b0 y\\b z}";
    std::string body = bodyOf("{" + flips + "}\\b last\\par");
    EXPECT_NE(body.find("(strong 'last')"), std::string::npos);
}

TEST(BkRtfParser, DamagedInputGivesAPartialBook) {
    // The fixed seed makes mt19937 give the same noise on every run and platform, so a failure can
    // be repeated.
    std::mt19937 random(11);
    const std::string book = fixture("groups-and-destinations.rtf");
    std::vector<std::string> inputs = {
        "{\\rtf1",
        "{\\rtf1 \\",
        "{\\rtf1 \\'",
        "{\\rtf1 \\'e",
        "{\\rtf1 \\u",
        "{\\rtf1 \\u-",
        "{\\rtf1 \\uc99999999999999999999 \\u99999999999999999999 x",
        "{\\rtf1 \\bin99999999 x}",
        "{\\rtf1 {\\*",
        "{\\rtf1 " + std::string(1000, '}') + "x\\par}",
        "{\\rtf1 \\" + std::string(100, 'a') + "99 x\\par}",
    };
    // The prefixes begin with the empty one and cut the book every seven bytes, in the middle of
    // control words, escapes and groups alike.
    for (size_t cut = 0; cut < book.size(); cut += 7)
        inputs.push_back(book.substr(0, cut));
    for (int i = 0; i < 30; ++i) {
        // The noise is 1 to 4000 bytes long and may contain zero bytes, which is why it is built
        // as a string with a length and not as a C string.
        std::string noise(1 + random() % 4000, '\0');
        for (char& ch : noise)
            ch = static_cast<char>(random());
        inputs.push_back("{\\rtf1 " + noise);
    }
    for (const std::string& input : inputs) {
        Imported result = importBytes<BkRtfParser>(input);
        // Input that merely ends too soon counts as parsed. Acceptance is not checked, because the
        // shortest prefixes lack the signature and CheckFormat refuses them.
        EXPECT_TRUE(result.parsed);
        ASSERT_NE(result.body(), nullptr);
    }
    // A truncated book keeps what it had, its open elements closed.
    Imported truncated = importBytes<BkRtfParser>(book.substr(0, book.find("Line one")));
    EXPECT_NE(truncated.bodyTree().find("(p 'Plain, '"), std::string::npos);
    EXPECT_NE(truncated.bodyTree().find("'there.')"), std::string::npos);
    // A long control word is cut, not overrun.
    EXPECT_EQ(bodyOf("\\" + std::string(100, 'z') + " x\\par"), "(section (p 'x'))");
}

TEST(BkRtfParser, ReadErrorEndsParseWithFailure) {
    std::string held = "{\\rtf1\\ansi First paragraph.\\par Second";
    Imported book = importStream<BkRtfParser>(SharedRef<BkStream>(new ShortStream(held, 100000)));
    EXPECT_TRUE(book.accepted);
    // A failing read is told apart from a plain early end, which parses with success. What was
    // read before the failure is kept all the same: "Second" has no \par, yet it is closed as a
    // paragraph.
    EXPECT_FALSE(book.parsed);
    EXPECT_EQ(book.bodyTree(), "(section (p 'First paragraph.') (p 'Second'))");
}

TEST(BkRtfParser, CorpusBooksImportWithTheirText) {
    const std::string folder = std::string(OMBREL_CORPUS) + "/rtf";
    std::vector<std::string> books = filesIn(folder, ".rtf");
    // Without the corpus the test is reported as skipped, not as passed or failed.
    if (books.empty()) GTEST_SKIP() << "no corpus at " << OMBREL_CORPUS;
    struct Expected {
        const char* file;
        std::string phrase;
        int minParagraphs;
    } expected[] = {
        {"war-and-peace_en.pandoc.rtf", "\xE2\x80\x9CWell, Prince, so Genoa and Lucca", 12000},
        {"war-and-peace-books1-2_en.libreoffice.rtf", "Well, Prince, so Genoa and Lucca", 2000},
        {"palata-6_ru.pandoc.rtf",
         "\xD0\x92 \xD0\xB1\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB8\xD1\x87\xD0\xBD\xD0\xBE\xD0"
         "\xBC \xD0\xB4\xD0\xB2\xD0\xBE\xD1\x80\xD0\xB5",  // В больничном дворе
         40},
        {"palata-6_ru.libreoffice.rtf",
         "\xD0\x92 \xD0\xB1\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB8\xD1\x87\xD0\xBD\xD0\xBE\xD0"
         "\xBC \xD0\xB4\xD0\xB2\xD0\xBE\xD1\x80\xD0\xB5",
         40},
        {"pandoc-test_formatting.rtf", "This is a test of", 5},
        {"pandoc-test_footnote.rtf", "landmark study", 1},
    };
    for (const std::string& path : books) {
        Imported book = importStream<BkRtfParser>(openFileStream(path.c_str(), BK_OM_READ));
        EXPECT_TRUE(book.accepted) << path;
        EXPECT_TRUE(book.parsed) << path;
        ASSERT_NE(book.body(), nullptr) << path;
        std::string text = textOf(book.body());
        // Nothing of the markup reaches the text.
        EXPECT_EQ(text.find("\\'"), std::string::npos) << path;
        EXPECT_EQ(text.find("\\u"), std::string::npos) << path;
        // Pictures are written as hex digits, and a JPEG begins with the bytes FF D8, so this
        // string in the text would mean that a picture group was not skipped.
        EXPECT_EQ(text.find("ffd8"), std::string::npos) << path << ": picture data";
        for (const Expected& e : expected) {
            // Books are matched by the end of their path. One without an entry gets the general
            // checks alone.
            if (path.substr(path.size() - strlen(e.file)) != e.file) continue;
            EXPECT_NE(text.find(e.phrase), std::string::npos) << e.file;
            EXPECT_GE(countElements(book.body(), "p"), e.minParagraphs) << e.file;
        }
        // Unicode escapes leave no fallback question marks behind: the
        // story has as many as its plain-text original.
        const std::string original =
            readFile(std::string(OMBREL_CORPUS) + "/txt/palata-6_ru_utf8-nobom.txt");
        // The comparison is left out when the plain-text story is not there. Counting bytes is
        // exact, since in UTF-8 the question mark's byte never occurs inside a longer character.
        if (path.find("palata-6") != std::string::npos && !original.empty()) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '?'),
                      std::count(original.begin(), original.end(), '?'))
                << path;
        }
    }
}

TEST(BkRtfParser, StopEndsTheBodyAndClosesIt) {
    Imported book = importUntilStopped<BkRtfParser>("{\\rtf1 one\\par two\\par three\\par}");
    // Being stopped is not a failure, unlike a read error: the parse succeeds, and the paragraph
    // finished before the stop stays in a properly closed section.
    EXPECT_TRUE(book.parsed);
    EXPECT_EQ(book.bodyTree(), "(section (p 'one'))");
}

TEST(BkRtfParser, DocumentInformationNamesTheBook) {
    struct Case {
        const char* name;
        std::string header;
        std::string titleInfo;
    } cases[] = {
        {"plain title and author", "{\\info{\\title War and Peace}{\\author Leo Tolstoy}}",
         "(author (first-name 'Leo Tolstoy')) (book-title 'War and Peace')"},
        // LibreOffice: the ANSI form inside \upr (dropped), the Unicode one in \ud.
        {"ansi and unicode forms",
         "{\\info{\\upr{\\title \\'3f\\'3f}{\\*\\ud{\\title \\u1055\\'3f\\u1072\\'3f}}}"
         "{\\author \\u1040\\'3f}}",
         "(author (first-name '\xD0\x90')) (book-title '\xD0\x9F\xD0\xB0')"},
        {"title only, spaces trimmed", "{\\info{\\title   Alone  }{\\author }}",
         "(book-title 'Alone')"},
        {"no information", "", ""},
        {"a title word outside the information is text", "{\\title Body}", ""},
    };
    for (const Case& c : cases) {
        Imported book =
            importBytes<BkRtfParser>("{\\rtf1\\ansi" + c.header + " Text\\par}", "book.rtf");
        EXPECT_TRUE(book.parsed) << c.name;
        EXPECT_EQ(book.titleInfoTree(), c.titleInfo) << c.name;
        // The body is searched, not compared whole, because the last case adds the text of its
        // title group to it.
        EXPECT_NE(book.bodyTree().find("Text"), std::string::npos) << c.name;
    }
}
