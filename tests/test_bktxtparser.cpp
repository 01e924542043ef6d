// Plain-text import: the line reader, the format check, the layout and
// heading rules, the book description, fixture books read into documents,
// damaged input and every text book of the corpus.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bkcontainer.h"
#include "bktxtparser.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

// Fixture names are relative to the txt folder of the test data, so callers pass only the file
// name.
std::string fixture(const char* name) {
    return readFile(std::string(OMBREL_TEST_DATA) + "/txt/" + name);
}

// All lines of `bytes` as the importer reads them.
std::vector<BkTextFileLine> readLines(const std::string& bytes, int maxLength) {
    // Only ReadLine is called here, so no callback is needed to receive events and the second
    // argument is null.
    BkTextParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                        nullptr);
    // CheckFormat never runs on this path, so the charset is named by hand. The byte order mark
    // cases thus show that the line reader itself skips the mark.
    parser.SetCharset(L"utf-8");
    std::vector<BkTextFileLine> lines;
    BkTextFileLine line;
    // A single line object is refilled on each call and copied into the vector. The loop ends on
    // the first false from ReadLine, so a last line without a break must still be returned as
    // true.
    while (parser.ReadLine(maxLength, line))
        lines.push_back(line);
    return lines;
}

// The layout the line queue picks for `bytes` (UTF-8).
int layoutOf(const std::string& bytes) {
    // The queue below takes the address of this parser, so the parser is declared first and is
    // destroyed after the queue.
    BkTextParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                        nullptr);
    parser.SetCharset(L"utf-8");
    BkTextLineQueue queue(&parser, BkTextParser::MAX_LINE_LENGTH);
    // The order matters: detectFormatFlags judges the lines that are already in the queue, so a
    // batch has to be read first, and getFormatFlags only reports what the detection left behind.
    queue.ReadLines(BkTextLineQueue::FIRST_BATCH_LINES);
    queue.detectFormatFlags();
    return queue.getFormatFlags();
}

// Each copy gets its own line feed, the last one included, so an empty `line` gives `count` empty
// lines. The layout cases depend on that.
std::string repeatLines(const std::string& line, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line + "\n";
    return out;
}

// Records the text events of an import.
struct TextRecorder : BkXMLParserCallback {
    // One OnText call: the text converted to UTF-8, and the byte range in the source that the
    // parser says it came from. A fileLength of 0 marks text that has no source range, and readers
    // of the list skip it.
    struct Text {
        std::string text;
        uint32_t filePos;
        uint32_t fileLength;
        uint32_t flags;
    };
    std::vector<Text> texts;
    // Elements, attributes and the end of the parse play no part in what is recorded, but the
    // handlers still have to exist for the parser to call.
    void OnParseStop() override {}
    void OnElementOpen(const lChar16*, const lChar16*) override {}
    void OnElementClose(const lChar16*, const lChar16*) override {}
    void OnAttribute(const lChar16*, const lChar16*, const lChar16*) override {}
    void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                uint32_t flags) override {
        // The text arrives as a pointer and a length, so the string is built from exactly `length`
        // characters and does not rely on a terminator.
        texts.push_back({utf8(lString16(text, length)), filePos, fileLength, flags});
    }
};

// Reads the encoding attribute of the ?xml element at the root, which shows the charset the import
// settled on. A document without that element gives an empty string, so the caller's comparison
// fails with a readable message instead of a null access.
std::string declarationEncoding(const Imported& book) {
    const ldomNode* declaration = child(book.doc->getRootNode(), "?xml");
    if (!declaration) return "";
    return utf8(declaration->attributeValue(LDOM_ANY_NS, book.doc->getAttrId(L"encoding")));
}

}  // namespace

// The break rule the cases pin down: two different break characters in a row, in either order,
// count as one break, while the same character twice counts as two and leaves an empty line
// between. Lines made of one repeated mark, with or without blanks, are rewritten to "* * *",
// whichever mark was used.
TEST(BkTextParser, LineBreaksAndLongLinesMakeLines) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF is one break", "a\r\nb\r\n", {"a", "b"}},
        {"LF CR is one break", "a\n\rb", {"a", "b"}},
        {"two CRs are two breaks", "a\r\rb", {"a", "", "b"}},
        {"two LFs are two breaks", "a\n\nb\n", {"a", "", "b"}},
        {"last line without a break", "a\nlast", {"a", "last"}},
        {"byte order mark is not text", "\xEF\xBB\xBFtext\n", {"text"}},
        {"separator of dashes", "  - - -  \nx", {"* * *", "x"}},
        {"separator of equals signs", "=====\n", {"* * *"}},
        {"separator of one star", "*\n", {"* * *"}},
        {"mixed marks are text", "-=-\n", {"-=-"}},
        {"marked heading loses its marks", "  \x14Heading\x15\n", {"Heading"}},
    };
    for (const Case& c : cases) {
        // The texts are collected first and compared as whole vectors, so a missing or surplus
        // line fails the case just as a wrong text does.
        std::vector<std::string> got;
        for (const BkTextFileLine& line : readLines(c.bytes, BkTextParser::MAX_LINE_LENGTH))
            got.push_back(utf8(line.text));
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

// File positions count bytes and include the line break, so each fpos is the previous fpos plus
// fsize: 3 + 9 = 12, 12 + 2 = 14, 14 + 7 = 21. The first line starts at 3, behind the byte order
// mark. Columns are counted in characters with tabs expanded, and trailing blanks do not move
// rpos.
TEST(BkTextParser, LinesKnowTheirBytesColumnsAndMarks) {
    std::string bytes = "\xEF\xBB\xBF  ab\tc \r\n\r\n\t-----\nend";
    std::vector<BkTextFileLine> lines = readLines(bytes, BkTextParser::MAX_LINE_LENGTH);
    ASSERT_EQ(lines.size(), 4u);
    // In the first line "ab" fills columns 2 and 3, the tab jumps from 4 to 8 and "c" ends at 9.
    // The separator line is reported from column 0 although a tab precedes its dashes. The last
    // line carries LINE_EOL too, although the data ends without a break.
    struct Expected {
        uint32_t fpos, fsize, flags;
        int lpos, rpos;
    } expected[] = {
        {3, 9, BkTextFileLine::LINE_EOL, 2, 9},  // "  ab" then a tab to column 8, "c"
        {12, 2, BkTextFileLine::LINE_EOL, 0, 0},
        {14, 7, BkTextFileLine::LINE_EOL | BkTextFileLine::LINE_MARKED, 0, 5},
        {21, 3, BkTextFileLine::LINE_EOL, 0, 3},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].fpos, expected[i].fpos) << i;
        EXPECT_EQ(lines[i].fsize, expected[i].fsize) << i;
        EXPECT_EQ(lines[i].flags, expected[i].flags) << i;
        EXPECT_EQ(lines[i].lpos, expected[i].lpos) << i;
        EXPECT_EQ(lines[i].rpos, expected[i].rpos) << i;
    }
    // A line holding nothing but its break still takes up two bytes of the file, yet counts as
    // empty.
    EXPECT_TRUE(lines[1].isEmpty());
}

// The numbers below fix the limit at 2000 characters: 2500 without a blank split into one full
// line and a rest of 500.
TEST(BkTextParser, LongLinesAreWrapped) {
    const int max = BkTextParser::MAX_LINE_LENGTH;
    // Without a blank: cut at exactly the limit.
    std::vector<BkTextFileLine> lines = readLines(std::string(2500, 'x') + "\n", max);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.length(), max);
    // A missing LINE_EOL is how a reader of the lines can tell a piece cut at the limit from a
    // line that really ended in the file.
    EXPECT_EQ(lines[0].flags & BkTextFileLine::LINE_EOL, 0u);
    EXPECT_EQ(lines[1].text.length(), 500);
    // The characters are ASCII, one byte each, so the second piece starts at the byte whose number
    // equals the character limit.
    EXPECT_EQ(lines[1].fpos, static_cast<uint32_t>(max));
    // With blanks: cut after the last blank before the limit.
    std::string words;
    // Five characters are added per turn, so the loop stops at exactly 2500 characters, that is
    // 500 words, with a blank at the very end.
    while (words.size() < 2500)
        words += "word ";
    lines = readLines(words, max);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.length(), 2000);  // 400 words of five characters
    EXPECT_EQ(utf8(lines[1].text).substr(0, 5), "word ");
    // The cut drops nothing: the blanks at the end of both pieces stay in the text, and the two
    // lengths add up to the whole input.
    EXPECT_EQ(lines[0].text.length() + lines[1].text.length(), 2500);
    // A line of exactly the limit keeps its own line break.
    lines = readLines(std::string(max, 'y') + "\nz\n", max);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(utf8(lines[1].text), "z");
}

// The prose is 225 bytes long, five lines of 44 characters and a break, which is enough to be
// judged, while the 18 bytes of the short case are not. Control characters divide into those a
// text file may hold, such as the form feed, and those that refuse it, such as NUL and escape.
TEST(BkTextParser, CheckFormatAcceptsTextOnly) {
    const std::string prose = repeatLines("The quick brown fox jumps over the lazy dog.", 5);
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"prose", prose, true},
        {"form feed between pages", prose + "\f" + prose, true},
        {"NUL byte", prose + std::string(1, '\0') + prose, false},
        {"escape character", prose + "\x1B" + prose, false},
        {"too short", "Just a few words.\n", false},
        {"no blanks", std::string(500, 'x'), false},
        {"empty", "", false},
        {"UTF-16 text",
         std::string("\xFF\xFE", 2) +
             [&] {
                 // Widens the ASCII prose to little-endian UTF-16 by putting a zero byte after
                 // each character. Half of the bytes are then NUL, and the text must still be
                 // accepted, because the mark in front shows how to read them. The zero is built
                 // with an explicit count, since a "\0" literal would end at once and add nothing.
                 std::string wide;
                 for (char ch : prose)
                     wide += std::string(1, ch) + std::string(1, '\0');
                 return wide;
             }(),
         true},
    };
    for (const Case& c : cases) {
        Imported book = importBytes<BkTextParser>(c.bytes);
        EXPECT_EQ(book.accepted, c.accepted) << c.name;
    }
}

// The flags are compared as one value, so an extra flag fails a case as much as a missing one.
// Nine lines are too few to show a layout and twenty plain ones show none, so both give the
// default. The value 0 stands for text that is neither, such as very wide lines or a sample that
// is mostly empty.
TEST(BkTextParser, LayoutIsChosenFromTheFirstLines) {
    const std::string line = "Some words of a line of text that runs on for a while.";
    // One unindented line in front of twenty indented ones, as a title would be, must not hide the
    // indentation.
    std::string indented = "First line without indent.\n" + repeatLines("  " + line, 20);
    // Twelve paragraphs of two lines, each followed by an empty line: 36 lines, a third of them
    // empty.
    std::string blankSeparated;
    for (int i = 0; i < 12; ++i)
        blankSeparated += line + "\n" + line + "\n\n";
    // Every line is 201 characters long, 100 on either side of a single blank.
    std::string wide = repeatLines(std::string(100, 'w') + " " + std::string(100, 'w'), 12);
    struct Case {
        const char* name;
        std::string bytes;
        int flags;
    } cases[] = {
        {"nine lines", repeatLines(line, 9), TEXT_FORMAT_DEFAULT},
        {"lines without layout", repeatLines(line, 20), TEXT_FORMAT_DEFAULT},
        {"indented after a first unindented line", indented, TEXT_FORMAT_INDENTED_PARAS},
        {"separated by empty lines", blankSeparated, TEXT_FORMAT_EMPTY_LINE_PARAS},
        {"wide lines", wide, 0},
        {"few non-empty lines", repeatLines(line, 5) + repeatLines("", 20), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layoutOf(c.bytes), c.flags) << c.name;
}

// Level 1 is a volume, 2 a part, 3 a chapter, and bare numbers start at 4 and go one deeper for
// each dot: "12" is 4, "12.3" is 5, and "1.2.3." with its closing dot is 7. Level 0 is prose. Most
// of the zero cases begin like a heading, since taking a sentence for a heading would split a
// section in the middle of the text.
TEST(BkTextParser, HeadingLevels) {
    struct Case {
        const wchar_t* text;
        int level;
    } cases[] = {
        {L"Chapter 1", 3},
        {L"CHAPTER XII.", 3},
        {L"  VOLUME II", 1},
        {L"Vol. 3", 1},
        {L"Part the Second", 2},
        {L"\x0427\x0430\x0441\x0442\x044C \x043F\x0435\x0440\x0432\x0430\x044F",
         2},                                       // Часть первая
        {L"\x0413\x041B\x0410\x0412\x0410 5", 3},  // ГЛАВА 5
        {L"\x0422\x043E\x043C 2", 1},              // Том 2
        {L"12", 4},
        {L"12.3", 5},
        {L"1.2.3.", 7},
        {L"1812 year", 0},
        {L"Particularly agreeable before going away.", 0},
        {L"Part of the evening was spent in talk, and the guests", 0},
        // Lower case: the word and a number alone.
        {L"chapter 2", 3},
        {L"\x0433\x043B\x0430\x0432\x0430 5", 3},  // глава 5
        {L"part iv.", 2},
        {L"chapter 2 was the one he liked best of all", 0},
        {L"part of his mind was elsewhere", 0},
        // A number word alone or before a separating mark, then a title.
        {L"CHAPTER ONE. THE BEGINNING", 3},
        {L"PART TWO. THE RETURN OF THE KING", 2},
        {L"Chapter Twelve", 3},
        {L"Chapter the Last", 3},
        {L"\x0427\x0430\x0441\x0442\x044C \x0432\x0442\x043E\x0440\x0430\x044F: "
         L"\x0412\x043E\x0437\x0432\x0440\x0430\x0449\x0435\x043D\x0438\x0435 "
         L"\x0434\x043E\x043C\x043E\x0439",
         2},  // Часть вторая: Возвращение домой
        {L"Part one of the plan was to leave before the dawn", 0},
        {L"Chapter ones and twos were lost", 0},  // the number word stands whole
        {L"Volumes", 0},                          // the word stands whole
        {L"\x0422\x043E\x043C\x0438\x0442\x0435\x043B\x044C\x043D\x043E", 0},  // Томительно
        {L"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectHeadingLevel(lString16(c.text)), c.level) << utf8(lString16(c.text));
}

// An "Author. Title" line is split at the full stop, but a line that also ends in one reads as
// sentences and gives nothing. Three words of a name fill first, middle and last; a single word
// goes into first-name. The Gutenberg form names the title before the author, so its parts are
// taken in the opposite order.
TEST(BkTextParser, BookDescriptionFromTheFirstLineOrNone) {
    // Twelve lines of ordinary text follow the first line, so the import has a real body to work
    // on and the description is the only thing that varies.
    const std::string body = repeatLines("Some words of a line of text that runs on.", 12);
    struct Case {
        const char* name;
        std::string firstLine;
        std::string titleInfo;
    } cases[] = {
        {"author and title", "Vev Rodevir. War and Peace",
         "(author (first-name 'Vev') (middle-name) (last-name 'Rodevir')) "
         "(book-title 'War and Peace')"},
        {"title ending a sentence", "Hello. How are you.", "(book-title)"},
        {"two authors, one with a middle name", "Ivan Sergeyevich Turgenev, Tolstoy. Stories",
         "(author (first-name 'Ivan') (middle-name 'Sergeyevich') (last-name 'Turgenev')) "
         "(author (first-name 'Tolstoy') (middle-name) (last-name)) (book-title 'Stories')"},
        {"no author line", "Just a heading", "(book-title)"},
        {"old Gutenberg header", "The Project Gutenberg Etext of Moby Dick, by Herman Melville",
         "(author (first-name 'Herman') (middle-name) (last-name 'Melville')) "
         "(book-title 'Moby Dick')"},
        {"current Gutenberg header", "The Project Gutenberg eBook of Emma, by Jane Austen",
         "(author (first-name 'Jane') (middle-name) (last-name 'Austen')) (book-title 'Emma')"},
        {"Gutenberg header without an author", "The Project Gutenberg Etext of Something",
         "(book-title)"},
    };
    for (const Case& c : cases) {
        // An empty line comes first, so the description has to come from the first line with text.
        // The file path is passed as well, and the empty book-title in several cases shows that
        // its name is not used as a title.
        Imported book =
            importBytes<BkTextParser>("\n" + c.firstLine + "\n\n" + body, "C:\\b/book.txt");
        EXPECT_EQ(book.titleInfoTree(), c.titleInfo) << c.name;
    }
}

// The end of the licence is recognised in two spellings. Everything up to and including that line
// goes, along with the empty lines after it.
TEST(BkTextParser, GutenbergHeaderIsDroppedUpToItsEnd) {
    struct Case {
        const char* name;
        std::string header;
    } cases[] = {
        {"old end line", "*END*THE SMALL PRINT! FOR PUBLIC DOMAIN ETEXTS*END*"},
        {"current start line", "*** START OF THIS PROJECT GUTENBERG EBOOK EMMA ***"},
    };
    for (const Case& c : cases) {
        std::string text = "The Project Gutenberg eBook of Emma, by Jane Austen\n\n" +
                           repeatLines("Licence words that nobody reads.", 12) + c.header +
                           "\n\n\n" +
                           repeatLines("Emma Woodhouse, handsome, clever, and rich.", 12);
        Imported book = importBytes<BkTextParser>(text);
        std::string body = textOf(book.body());
        EXPECT_EQ(body.find("Licence"), std::string::npos) << c.name;
        EXPECT_EQ(body.find("START OF"), std::string::npos) << c.name;
        // Position 0 is stricter than merely finding the words: nothing of the header, not even a
        // blank, may be left in front of the book's own text.
        EXPECT_EQ(body.find("Emma Woodhouse"), 0u) << c.name;
    }
}

// The trees show when a section opens. Headings that follow each other directly share one, as the
// book title and "Chapter 1" do, while a heading after some text closes the section and starts the
// next, as "Chapter 2" does. Separator lines become subtitles and open nothing.
TEST(BkTextParser, FixtureBooksImportIntoTheirTrees) {
    struct Case {
        const char* file;
        const char* encoding;
        std::string titleInfo;
        std::string body;
    } cases[] = {
        {"empty-line-paras.txt", "utf-8",
         "(author (first-name 'Vev') (middle-name) (last-name 'Rodevir')) "
         "(book-title 'War and Peace')",
         "(section (title (p 'Vev Rodevir. War and Peace')) (title (p 'Chapter 1')) "
         "(p 'Well, Prince, so Genoa and Lucca are now just family estates of the Buonapartes. "
         "But I warn you, if you don't tell me that this means war, if you still try to defend "
         "the infamies and horrors perpetrated by that Antichrist, I really believe he is "
         "Antichrist, I will have nothing more to do with you.') "
         "(p 'It was in July, 1805, and the speaker was the well-known Anna Pavlovna Scherer, "
         "maid of honour and favourite of the Empress Marya Fedorovna. Part of the evening was "
         "spent in talk, and the guests were particularly pleased with the host.') "
         "(subtitle (p '* * *')) "
         "(p 'All her invitations without exception, written in French, and delivered by a "
         "scarlet-liveried footman that morning, ran as follows.') "
         "(subtitle (p '* * *'))) "
         "(section (title (p 'Chapter 2')) (p 'Anna Pavlovna's drawing room was gradually "
         "filling. The highest Petersburg society was assembled there.'))"},
        {"indented-paras.txt", "utf-8", "(book-title)",
         "(section (title (p 'The Indented Story')) "
         "(p 'The morning was grey and the road was long, and the carts went slowly over the "
         "frozen ruts towards the town.') "
         "(p 'Nobody spoke. The horses steamed in the cold air and the drivers kept their hands "
         "deep in their sleeves.') "
         "(p 'At noon they stopped by a mill.') "
         "(p 'The miller came out, wiping his hands on his apron, and looked at the sky as if he "
         "expected snow before evening.')) "
         "(section (title (p 'CHAPTER II')) "
         "(p 'In the town the bells were ringing for the fair, and the square was full of stalls, "
         "cattle and people in their best coats.') "
         "(p 'The carts found a place near the church.') (p 'Their owners went to drink.') "
         "(p 'The boy stayed to watch the horses.') "
         "(p 'He counted the stalls, then the pigeons on the roof, and then he fell asleep.') "
         "(p 'When he woke the square was empty.') (p 'It was snowing.') "
         "(p 'Somebody was calling his name.'))"},
        {"gutenberg-header.txt", "utf-8",
         "(author (first-name 'Jane') (middle-name 'Quill') (last-name 'Public')) "
         "(book-title 'The Sample Voyage')",
         "(section (title (p 'THE SAMPLE VOYAGE')) (title (p 'Chapter 1')) "
         "(p 'The ship left the harbour at dawn, with a fair wind and a crew of twelve, bound "
         "for the islands of the south where nobody had been.') "
         "(p 'The captain stood at the wheel all day and said nothing to anyone, which the crew "
         "took for a good sign, or at least not a bad one.')) "
         "(section (title (p 'Chapter 2')) "
         "(p 'On the third day the wind dropped and the sea became as smooth as glass, and the "
         "sailors sat in the shade of the sails and sang.'))"},
    };
    for (const Case& c : cases) {
        std::string bytes = fixture(c.file);
        // Stops at an unreadable fixture here, before the empty input turns into a long and
        // misleading tree difference.
        ASSERT_FALSE(bytes.empty()) << c.file;
        // The joined path is a temporary that lives until the end of this statement, so its
        // pointer stays valid for the whole import.
        Imported book = importBytes<BkTextParser>(bytes, (std::string("books/") + c.file).c_str());
        EXPECT_TRUE(book.accepted) << c.file;
        EXPECT_TRUE(book.parsed) << c.file;
        EXPECT_EQ(declarationEncoding(book), c.encoding) << c.file;
        EXPECT_EQ(book.titleInfoTree(), c.titleInfo) << c.file;
        EXPECT_EQ(book.bodyTree(), c.body) << c.file;
    }
}

// The first title of each section and the paragraphs that are not titles.
std::string sectionOutline(const ldomNode* body) {
    std::string outline;
    // A null body skips the loop and gives an empty outline, so the comparison fails cleanly.
    for (int i = 0; body && i < body->childCount(); ++i) {
        const ldomNode* node = body->childAt(i);
        if (utf8(node->elementName()) != "section") continue;
        outline += "[" + utf8(child(node, "title")->getText(0)) + "]";
        // Only direct children are looked at. The p inside a title lies one level deeper and is
        // therefore not counted as text.
        for (int j = 0; j < node->childCount(); ++j) {
            if (utf8(node->childAt(j)->elementName()) == "p") outline += " p";
        }
    }
    return outline;
}

// Three headings, each followed by text, give three sections: a plain first line, a number with a
// dot and a chapter named in words. The outline has exactly one p for each, so the prose line that
// looks like a heading has to stay a paragraph.
TEST(BkTextParser, NumberedAndRussianHeadingsOpenSections) {
    Imported book = importBytes<BkTextParser>(fixture("numbered-headings-utf8-bom.txt"));
    EXPECT_TRUE(book.accepted);
    EXPECT_EQ(declarationEncoding(book), "utf-8");
    // "Томительно ..." begins with the letters of "том" but is prose.
    EXPECT_EQ(sectionOutline(book.body()),
              "[\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBD\xD0\xB8\xD0\xBA "
              "\xD1\x80\xD0\xB0\xD1\x81\xD1\x81\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xBE\xD0\xB2] p"
              "[12.3] p"
              "[\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 \xD0\xBF\xD1\x8F\xD1\x82\xD0\xB0"
              "\xD1\x8F] p");
}

TEST(BkTextParser, ParagraphsPerLineInAWindowsCodePage) {
    Imported book = importBytes<BkTextParser>(fixture("para-per-line-cp1251.txt"));
    EXPECT_TRUE(book.accepted);
    EXPECT_EQ(declarationEncoding(book), "cp1251");
    const ldomNode* body = book.body();
    ASSERT_NE(body, nullptr);
    // Part, epigraph and chapter number share the first section; each line
    // of text is a paragraph and each empty line an empty-line element.
    ASSERT_EQ(countElements(body, "section"), 2);
    const ldomNode* first = body->childAt(0);
    // Each title is closed with a bar, so the joined string shows the number and the order of the
    // titles as well as their words. Five are expected in the first section.
    std::string titles;
    for (int i = 0; i < first->childCount(); ++i) {
        const ldomNode* node = first->childAt(i);
        if (utf8(node->elementName()) == "title") titles += utf8(node->getText(0)) + "|";
    }
    EXPECT_EQ(
        titles,
        "\xD0\x9B\xD0\xB5\xD0\xB2 \xD0\xA2\xD0\xBE\xD0\xBB\xD1\x81\xD1\x82\xD0\xBE\xD0\xB9|"
        "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\x9A\xD0\xB0\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8"
        "\xD0\xBD\xD0\xB0|"
        "\xD0\xA7\xD0\xB0\xD1\x81\xD1\x82\xD1\x8C \xD0\xBF\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB0"
        "\xD1\x8F|"
        "\xD0\x9C\xD0\xBD\xD0\xB5 \xD0\xBE\xD1\x82\xD0\xBC\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8"
        "\xD0\xB5, \xD0\xB8 \xD0\x90\xD0\xB7 \xD0\xB2\xD0\xBE\xD0\xB7\xD0\xB4\xD0\xB0\xD0\xBC|"
        "I|");
    // Counting p over the whole body also takes in the one inside each title, so the number of
    // titles is subtracted to leave the paragraphs of text.
    EXPECT_EQ(countElements(body, "p") - countElements(body, "title"), 5);
    EXPECT_EQ(countElements(body, "empty-line"), 7);
}

// Checks the link from text back to the file: the byte range reported with a paragraph is read
// from the source again and must give the same words.
TEST(BkTextParser, ParagraphTextCarriesItsFileBytes) {
    std::string bytes = fixture("empty-line-paras.txt");
    TextRecorder recorder;
    BkTextParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                        &recorder);
    // No charset is set by hand here, so CheckFormat goes first to work it out from the bytes
    // before Parse decodes them.
    ASSERT_TRUE(parser.CheckFormat());
    ASSERT_TRUE(parser.Parse());
    int paragraphs = 0;
    for (const TextRecorder::Text& text : recorder.texts) {
        // Texts without a source range, or with flags other than those of a paragraph, have no
        // bytes to compare with and are passed over.
        if (text.flags != TEXT_PARA_FLAGS || text.fileLength == 0) continue;
        ++paragraphs;
        // An assertion that ends the test, since the next line reads from this range and must not
        // run past the buffer.
        ASSERT_LE(text.filePos + text.fileLength, bytes.size());
        lString16 source = decodeUtf8(bytes.c_str() + text.filePos, text.fileLength);
        // A paragraph may span several source lines. Collapsing the white space turns breaks and
        // indents into the single blanks the importer puts between joined lines.
        source.collapseSpaces(false, false, true);
        // Separator lines are rewritten; every other text is its bytes.
        if (text.text != "* * *") {
            EXPECT_EQ(utf8(source), text.text);
        }
    }
    // Titles and separators count too: two titles, two paragraphs, a separator, a paragraph and a
    // separator in the first section, then a title and a paragraph, 7 + 2 = 9. The fixed count
    // also keeps the loop from passing by skipping everything.
    EXPECT_EQ(paragraphs, 9);
}

TEST(BkTextParser, DamagedInputGivesAPartialBookOrARefusal) {
    // The seed is fixed and the standard defines the output of this generator, so a failing input
    // comes back on each run.
    std::mt19937 random(7);
    const std::string prose = fixture("empty-line-paras.txt");
    std::vector<std::string> inputs = {
        "",
        std::string(3, '\n'),
        std::string(100000, 'x'),   // one huge line
        std::string(20000, '\r'),   // nothing but line breaks
        std::string(5000, '\xC3'),  // cut UTF-8 sequences
        prose.substr(0, prose.size() / 2) + "\xE2\x80",
    };
    for (int i = 0; i < 20; ++i) {
        // Lengths run from 1 to 5000, so the noise is never empty. Each round adds it twice, once
        // alone and once behind a prefix of good text, which gives 40 inputs on top of the six
        // fixed ones.
        std::string noise(1 + random() % 5000, '\0');
        for (char& ch : noise)
            ch = static_cast<char>(random());
        inputs.push_back(noise);
        inputs.push_back(prose.substr(0, random() % prose.size()) + noise);
    }
    for (const std::string& input : inputs) {
        Imported book = importBytes<BkTextParser>(input);
        // Whether an input is accepted is left open, since noise may go either way. What must hold
        // for all of them is that parsing finishes and leaves a document with a body, even for the
        // empty string that the format check refuses.
        EXPECT_TRUE(book.parsed);
        ASSERT_NE(book.body(), nullptr);
    }
    // The huge line arrives as paragraphs of the longest line.
    Imported huge = importBytes<BkTextParser>(std::string(100000, 'x'));
    // The length divides evenly by the limit, 100000 / 2000 = 50, so there is no shorter piece at
    // the end.
    EXPECT_EQ(countElements(huge.body(), "p"), 100000 / BkTextParser::MAX_LINE_LENGTH);
}

TEST(BkTextParser, CorpusTextsImportWithTheirEncodingAndStructure) {
    const std::string folder = std::string(OMBREL_CORPUS) + "/txt/";
    // The corpus is optional, so an empty folder skips the test. Once any text is there, though, a
    // missing book from the table fails its case.
    if (filesIn(folder, ".txt").empty()) GTEST_SKIP() << "no corpus at " << OMBREL_CORPUS;
    const std::string annaOpening =
        "\xD0\x92\xD1\x81\xD0\xB5 \xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0"
        "\xB2\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD0\xBC\xD1\x8C\xD0\xB8";  // Все счастливые семьи
    struct Case {
        const char* file;
        const char* encoding;
        std::string titleInfo;  // empty: none found (the view names the book)
        std::string phrase;
        // A lower bound, so a book may have more sections than this, but losing chapter headings
        // shows up as too few.
        int minSections;
    } cases[] = {
        {"war-and-peace_en_gutenberg-2600_utf8-bom-crlf.txt", "utf-8",
         "(author (first-name 'Leo') (middle-name) (last-name 'Tolstoy')) "
         "(book-title 'War and Peace')",
         "\xE2\x80\x9CWell, Prince, so Genoa and Lucca", 365},
        {"war-and-peace_en_cp1252-crlf.txt", "cp1252",
         "(author (first-name 'Leo') (middle-name) (last-name 'Tolstoy')) "
         "(book-title 'War and Peace')",
         "\xE2\x80\x9CWell, Prince, so Genoa and Lucca", 365},
        {"anna-karenina_ru_utf8-nobom.txt", "utf-8", "", annaOpening, 247},
        {"anna-karenina_ru_utf16le-bom.txt", "utf-16le", "", annaOpening, 247},
        {"anna-karenina_ru_cp1251.txt", "cp1251", "", annaOpening, 247},
        {"anna-karenina_ru_koi8-r.txt", "koi8r", "", annaOpening, 247},
        {"anna-karenina_ru_cp866.txt", "cp866", "", annaOpening, 247},
        {"palata-6_ru_utf8-nobom.txt", "utf-8",
         "(author (first-name '\xD0\x90\xD0\xBD\xD1\x82\xD0\xBE\xD0\xBD') "
         "(middle-name '\xD0\x9F\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB8\xD1\x87') "
         "(last-name '\xD0\xA7\xD0\xB5\xD1\x85\xD0\xBE\xD0\xB2')) "
         "(book-title '\xD0\x9F\xD0\xB0\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0 No 6')",
         "\xD0\x92 \xD0\xB1\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB8\xD1\x87\xD0\xBD\xD0\xBE\xD0"
         "\xBC \xD0\xB4\xD0\xB2\xD0\xBE\xD1\x80\xD0\xB5",  // В больничном дворе
         19},
    };
    // Filled by the UTF-8 case and used by the UTF-16 one, so the UTF-8 file has to stay earlier
    // in the table. The other way round, the comparison would be with an empty string.
    std::string utf8Anna;
    for (const Case& c : cases) {
        const std::string path = folder + c.file;
        Imported book = importStream<BkTextParser>(openFileStream(path.c_str(), BK_OM_READ));
        EXPECT_TRUE(book.accepted) << c.file;
        EXPECT_TRUE(book.parsed) << c.file;
        EXPECT_EQ(declarationEncoding(book), c.encoding) << c.file;
        // An empty entry in the table stands for a description that holds nothing but an empty
        // book-title element.
        std::string titleInfo = c.titleInfo.empty() ? std::string("(book-title)") : c.titleInfo;
        EXPECT_EQ(book.titleInfoTree(), titleInfo) << c.file;
        ASSERT_NE(book.body(), nullptr) << c.file;
        std::string text = textOf(book.body());
        EXPECT_NE(text.find(c.phrase), std::string::npos) << c.file;
        // These three bytes are U+FFFD in UTF-8, the character that decoders put in place of bytes
        // they cannot read. One of them in the body means a wrong charset or a sequence cut
        // between two reads.
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << c.file << ": undecodable bytes";
        EXPECT_GE(countElements(book.body(), "section"), c.minSections) << c.file;
        if (std::string(c.file) == "anna-karenina_ru_utf8-nobom.txt") utf8Anna = text;
        if (std::string(c.file) == "anna-karenina_ru_utf16le-bom.txt") {
            // The same book in two encodings has to give the same text to the last character,
            // which a search for one phrase would not show.
            EXPECT_EQ(text, utf8Anna);
        }
    }
}

TEST(BkTextParser, CorpusTextInsideAnArchive) {
    const std::string path = std::string(OMBREL_CORPUS) + "/zip/anna-karenina_ru_cp1251.txt.zip";
    SharedRef<BkStream> file = openFileStream(path.c_str(), BK_OM_READ);
    // Here the stream itself tells whether the corpus is present: a null reference skips the test,
    // while later failures on the archive or its entry are real ones.
    if (file.isNull()) GTEST_SKIP() << "no corpus at " << OMBREL_CORPUS;
    SharedRef<BkContainer> archive = openArchive(file);
    ASSERT_FALSE(archive.isNull());
    SharedRef<BkStream> entry = archive->openStream(L"anna-karenina_ru_cp1251.txt", BK_OM_READ);
    ASSERT_FALSE(entry.isNull());
    // The entry is read through a cache and not from a plain file. The encoding and the section
    // bound are the same as for the unpacked cp1251 book, so the container must make no difference
    // to the result.
    Imported book = importStream<BkTextParser>(createCachedStream(entry, BK_DEFAULT_CACHE_SIZE));
    EXPECT_TRUE(book.accepted);
    EXPECT_TRUE(book.parsed);
    EXPECT_EQ(declarationEncoding(book), "cp1251");
    EXPECT_GE(countElements(book.body(), "section"), 247);
    EXPECT_GT(countElements(book.body(), "p"), 8000);
}

TEST(BkTextParser, ReadErrorEndsTheTextWhereTheBytesEnd) {
    std::string held = fixture("gutenberg-header.txt");
    // Cuts the text just before its second paragraph, so the last bytes present belong to the
    // sentence that ends the first one.
    held = held.substr(0, held.find("The captain"));
    // The stream is given a size 50000 bytes above what it holds, so the parser meets the end of
    // the data long before the size it was told. It has to finish there with the text it has and
    // report success.
    Imported book = importStream<BkTextParser>(
        SharedRef<BkStream>(new ShortStream(held, static_cast<uint32_t>(held.size()) + 50000)));
    EXPECT_TRUE(book.parsed);
    std::string text = textOf(book.body());
    EXPECT_NE(text.find("where nobody had been."), std::string::npos);
    EXPECT_EQ(text.find("captain"), std::string::npos);
}

// Stopping is not a failure: the parse still returns true and the open elements are closed, so the
// tree is complete as far as it goes. In the full import "Chapter 1" follows this title in the
// same section; here it must be absent.
TEST(BkTextParser, StopEndsTheBodyAfterTheCurrentParagraph) {
    Imported book = importUntilStopped<BkTextParser>(fixture("gutenberg-header.txt"));
    EXPECT_TRUE(book.parsed);
    // The first paragraph with a file position is the book's first title.
    EXPECT_EQ(book.bodyTree(), "(section (title (p 'THE SAMPLE VOYAGE')))");
}
