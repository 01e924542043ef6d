// ombrel-cli as users run it: the info and dump commands on fixture books and
// on every book of the corpus, exit statuses and messages for bad usage and
// unopenable books, and damaged files that must be refused or opened in part
// without a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epub_fixture.h"
#include "stream_test_support.h"
#include "wol_reader.h"
#include "zip_fixture.h"

namespace {

// The OMBREL_ names are macros that must expand to quoted string literals, because each one is
// joined to a neighbouring literal here and at later places in the tests.
const std::string kCli = OMBREL_BUILD_DIR "/ombrel-cli";
const std::string kData = OMBREL_TEST_DATA "/cli";
const std::string kCorpus = OMBREL_CORPUS;

// Binary mode keeps carriage returns and NUL bytes as they are, which the byte-for-byte
// comparisons depend on. A file that cannot be opened gives an empty string instead of an error,
// so tests that need a real file check for emptiness before they use the data.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

// The stream is a temporary that dies at the end of the statement, so the data is flushed and the
// file closed before a following runCli starts a process that reads it. An existing file is
// replaced, which lets loops reuse one path.
void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// True for directories as well as files, which the export test uses to show that no directory was
// made.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Keeps standard output and standard error apart, so a test can require one of them to be empty
// while it compares the other. The starting status of -1 differs from the 0, 1 and 2 that the
// tests expect.
struct CliRun {
    int status = -1;  // exit status; 124 when the time limit struck
    std::string out;
    std::string err;
};

// Quotes one argument for the shell.
std::string shellQuoted(const std::string& arg) {
    // Inside single quotes the shell expands nothing, so spaces, dollar signs and backslashes in
    // paths pass through unchanged. An empty argument becomes a pair of quotes and still counts as
    // an argument.
    std::string q = "'";
    // A single quote cannot be escaped within single quotes, so the string is closed, a
    // backslashed quote added and the string opened again: it's becomes 'it'\''s'.
    for (char ch : arg)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Runs ombrel-cli with the arguments; a run that takes over a minute is
// stopped (a hang shows as status 124).
CliRun runCli(const std::vector<std::string>& args) {
    // One directory serves all runs of the process, and each run overwrites the out and err files
    // of the one before. That works because the call waits for the program and reads both files
    // before it returns; two runs at the same time would mix their output.
    static TempDir scratch;
    // The timeout command exits with 124 when it has to stop the program, a status no test here
    // expects, so a hang fails the test instead of blocking the suite.
    std::string command = "timeout 60 " + shellQuoted(kCli);
    for (const std::string& arg : args)
        command += " " + shellQuoted(arg);
    // Output goes to files rather than to a terminal, and the export test counts on that when it
    // expects no progress bar.
    std::string outPath = scratch.path + "/out";
    std::string errPath = scratch.path + "/err";
    // Only the paths are quoted. The redirection signs must stay bare or the shell would hand them
    // to the program as arguments.
    command += " >" + shellQuoted(outPath) + " 2>" + shellQuoted(errPath);
    int raw = system(command.c_str());
    CliRun run;
    // system returns a wait status, not an exit code, so the code has to be extracted, and that is
    // valid only after a normal exit. Any other end is reported as -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// The value of "key: value" in info output, "<missing>" when absent.
std::string fact(const std::string& info, const std::string& key) {
    // The key must stand at the very start of a line and be followed by a colon and a space. For
    // the key pages, the first 7 characters are compared with "pages: ", so "pages: 2" gives 2
    // while "pages-per-second: 90" is passed over. Keys of indented lines are given with their
    // leading spaces, and the first match wins.
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, key.size() + 2, key + ": ") == 0) return line.substr(key.size() + 2);
    // This differs from an empty value: a line "authors: " gives an empty string, so a test can
    // tell a blank fact from one that was not printed.
    return "<missing>";
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" is
// found twice in "aaa". The pattern is plain text, so "<section" counts opening tags with or
// without attributes but not closing ones.
size_t occurrences(const std::string& text, const std::string& pattern) {
    size_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

// The stored text file is compared whole, so a new, renamed or reordered line in the info output
// requires an update of book.info.txt. The two archive tests below compare with the same file.
TEST(Cli, InfoReportsTheBookAsKeyValueLines) {
    CliRun run = runCli({"info", kData + "/book.fb2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, readFile(kData + "/book.info.txt"));
    EXPECT_EQ(run.err, "");
    // Layout options are accepted, in either form and anywhere on the line.
    CliRun withOptions =
        runCli({"--width", "300", "info", kData + "/book.fb2", "--height=400", "--font-size", "20",
                "--interline", "120", "--two-pages", "--scroll", "--rotate=1", "--no-header",
                "--fonts", "/nowhere", "--hyph", "/nowhere.pdb"});
    // Status 0 also shows that a font directory and a hyphenation file that do not exist are no
    // errors for info. The comparison below appends the page line at the end, so it fixes pages as
    // the last fact too.
    EXPECT_EQ(withOptions.status, 0) << withOptions.err;
    // Without fonts there is no layout, so only the page count is missing.
    EXPECT_EQ(withOptions.out + "pages: 2\n", run.out);
}

// The title is chosen for what JSON must escape and what it may leave alone, and the output is
// checked in pieces rather than parsed.
TEST(Cli, InfoAsJsonHasTheSameFacts) {
    TempDir dir;
    // A title with a quotation mark, a backslash and Cyrillic letters.
    writeFile(dir.path + "/q.fb2",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
              "<book-title>Say \"\xD0\xB4\xD0\xB0\" \\ no</book-title></title-info>"
              "</description><body><section><p>Text</p></section></body></FictionBook>");
    CliRun run = runCli({"info", "--json", dir.path + "/q.fb2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The first 12 characters are the brace, the quoted key, the colon, the space and the opening
    // quote of the value, so format has to be the first key.
    EXPECT_EQ(run.out.substr(0, 12), "{\"format\": \"");
    EXPECT_NE(run.out.find("\"title\": \"Say \\\"\xD0\xB4\xD0\xB0\\\" \\\\ no\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"elements\": "), std::string::npos);
    EXPECT_NE(run.out.find("\"text-nodes\": "), std::string::npos);
    // The closing brace in the pattern shows two things at once: pages is the last key, and its
    // value is a bare number rather than a string.
    EXPECT_NE(run.out.find("\"pages\": 2}"), std::string::npos) << run.out;  // cover, text
    // A single newline means the whole object is on one line, so a script can read one book per
    // line.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    // The bookmark lines are no part of the object.
    EXPECT_EQ(runCli({"info", "--json", dir.path + "/q.fb2", "--history", dir.path + "/h"}).status,
              2);
}

// The pattern is in capitals while the book has the word in small letters, so the two hits also
// show that case is ignored.
TEST(Cli, SearchListsEachHitWithItsPageAndTheCountLast) {
    CliRun run = runCli({"search", kData + "/book.fb2", "NOTE"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(occurrences(run.out, "page: "), 2u) << run.out;
    EXPECT_NE(run.out.find("\tOne Text with a note."), std::string::npos) << run.out;
    // Cutting from the last "hits: " to the end and comparing the rest whole proves that nothing
    // follows the count.
    EXPECT_EQ(run.out.substr(run.out.rfind("hits: ")), "hits: 2\n");
    // The limit cuts the list but not the count: one page line is printed and the total is still
    // 2.
    CliRun limited = runCli({"search", kData + "/book.fb2", "note", "--limit", "1"});
    EXPECT_EQ(limited.status, 0);
    EXPECT_EQ(occurrences(limited.out, "page: "), 1u) << limited.out;
    EXPECT_EQ(fact(limited.out, "hits"), "2");
    CliRun none = runCli({"search", kData + "/book.fb2", "absent"});
    // A search without a hit ends with 1 although nothing failed, in the manner of grep, and still
    // prints its count. Scripts can thus branch on the status alone.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "hits: 0\n");
    // A missing pattern is bad usage, status 2, and so stays distinct from a pattern that was not
    // found.
    EXPECT_EQ(runCli({"search", kData + "/book.fb2"}).status, 2);
}

// The history holds two bookmarks for one book: the first points at a paragraph that exists, the
// second at a seventh section that the book does not have.
TEST(Cli, InfoListsTheBookmarksOfTheHistoryAndMarksStaleOnes) {
    TempDir dir;
    // The size is measured from the fixture when the test runs, so the entry goes on describing
    // the right file when book.fb2 is edited. A fixed number would go out of date.
    std::string history =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FictionBookMarks>\r\n<file><file-info>"
        "<doc-filename>book.fb2</doc-filename><doc-filesize>" +
        std::to_string(readFile(kData + "/book.fb2").size()) +
        "</doc-filesize></file-info><bookmark-list>"
        "<bookmark type=\"position\" percent=\"12.50%\" timestamp=\"1700000000\">"
        "<start-point>/FictionBook/body[1]/section/p.0</start-point>"
        "<selection-text>Text with</selection-text></bookmark>"
        "<bookmark type=\"comment\" percent=\"99.00%\" timestamp=\"1700000000\">"
        "<start-point>/FictionBook/body[1]/section[7]/p.0</start-point>"
        "<end-point>/FictionBook/body[1]/section[7]/p.3</end-point>"
        "<comment-text>gone</comment-text></bookmark>"
        "</bookmark-list></file></FictionBookMarks>\r\n";
    writeFile(dir.path + "/om3hist.bmk", history);
    CliRun run = runCli({"info", kData + "/book.fb2", "--history", dir.path + "/om3hist.bmk"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fact(run.out, "bookmarks"), "2");
    // The line gives the type, the page found for the start point, the stored percentage and the
    // selected text. The page is worked out from the current layout, since the history itself
    // holds none.
    EXPECT_NE(run.out.find("bookmark: position page 2 12.50% Text with\n"), std::string::npos)
        << run.out;
    // A start point that leads nowhere in the tree prints the word stale in place of the page
    // number, and the bookmark is still listed and counted. A comment shows its comment text at
    // the end of the line.
    EXPECT_NE(run.out.find("bookmark: comment page stale 99.00% gone\n"), std::string::npos)
        << run.out;
    // A history file that does not exist counts as an empty one: status 0 and a count of zero, not
    // an error.
    CliRun missing = runCli({"info", kData + "/book.fb2", "--history", dir.path + "/none.bmk"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(fact(missing.out, "bookmarks"), "0");
}

// Like the info text, the stored dump is compared whole, so any change in indentation, attribute
// order or escaping shows up here.
TEST(Cli, DumpWritesTheTreeAsIndentedXml) {
    CliRun run = runCli({"dump", kData + "/book.fb2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, readFile(kData + "/book.dump.xml"));
}

TEST(Cli, BookInsideAnArchiveBesideItsCover) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("book.fb2", readFile(kData + "/book.fb2"));
    // The cover is added after the book, so taking simply the last entry of the archive would pick
    // the picture. The length 4 covers just the signature bytes, and the filler makes up the rest.
    zip.add("cover.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, 'j'), 0);
    writeFile(dir.path + "/book.zip", zip.finish());
    CliRun run = runCli({"info", dir.path + "/book.zip"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The expected text is that of the unpacked book, so the facts must not show that it came out
    // of an archive.
    EXPECT_EQ(run.out, readFile(kData + "/book.info.txt"));
}

// The two books differ in format and title, so the title alone tells which one was opened.
TEST(Cli, EntryPicksTheBookOfAnArchiveOfSeveral) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("first.fb2", readFile(kData + "/book.fb2"));
    zip.add("second.html", "<html><head><title>Second</title></head><body><p>x</p></body></html>");
    writeFile(dir.path + "/two.zip", zip.finish());
    // the last book by default, the named one with --entry
    EXPECT_EQ(fact(runCli({"info", dir.path + "/two.zip"}).out, "title"), "Second");
    CliRun first = runCli({"info", "--entry", "first.fb2", dir.path + "/two.zip"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, readFile(kData + "/book.info.txt"));
    CliRun missing = runCli({"info", "--entry", "none.fb2", dir.path + "/two.zip"});
    // An entry name that is not in the archive is a failure to open, status 1. The command line
    // itself was well formed, so it is not the 2 of bad usage.
    EXPECT_EQ(missing.status, 1);
}

TEST(Cli, EpubInfoAndAProtectedEpubsReason) {
    TempDir dir;
    ZipBuilder zip;
    // The EPUB container format asks for mimetype as the first entry, so it is added before the
    // others here and in the tests below.
    zip.add("mimetype", "application/epub+zip", 0);
    zip.add("content.opf",
            "<package version=\"2.0\"><metadata><dc:title>Locked</dc:title></metadata><manifest>"
            "<item id=\"c\" href=\"c.html\" media-type=\"application/xhtml+xml\"/></manifest>"
            "<spine><itemref idref=\"c\"/></spine></package>");
    zip.add("c.html", "<html><body><p>Readable</p></body></html>");
    writeFile(dir.path + "/open.epub", zip.finish());
    CliRun open = runCli({"info", dir.path + "/open.epub"});
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_EQ(fact(open.out, "format"), "epub");
    EXPECT_EQ(fact(open.out, "version"), "2.0");
    EXPECT_EQ(fact(open.out, "title"), "Locked");
    // The same builder is used again, so the second archive has the entries of the first plus this
    // one. The difference in the outcome can therefore come only from the encryption file, not
    // from anything else in the book.
    zip.add(
        "META-INF/encryption.xml",
        "<encryption><EncryptedData><EncryptionMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\"/></EncryptedData></encryption>");
    writeFile(dir.path + "/locked.epub", zip.finish());
    CliRun locked = runCli({"info", dir.path + "/locked.epub"});
    EXPECT_EQ(locked.status, 1);
    // The whole of standard error is compared, so the message must name the book by the path given
    // on the command line and consist of this one line.
    EXPECT_EQ(locked.err, "ombrel-cli: " + dir.path +
                              "/locked.epub: this book is protected (DRM) and cannot be opened\n");
}

// The title's direction from the package, and with --visual the title as a
// right-to-left line shows it: the Latin run to the right of the Hebrew one.
TEST(Cli, InfoGivesTheDirectionsAndTheTitleInDisplayOrder) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("mimetype", "application/epub+zip", 0);
    // The title has a language but no direction of its own, while the creator states one. The
    // package says rtl for whatever does not say otherwise, so both the inherited and the
    // overridden case are covered.
    zip.add("content.opf",
            "<package version=\"3.0\" dir=\"rtl\"><metadata><dc:title xml:lang=\"he\">CSS: "
            "\xD7\x90\xD7\x91</dc:title><dc:creator dir=\"ltr\">Dave</dc:creator></metadata>"
            "<manifest><item id=\"c\" href=\"c.html\" media-type=\"application/xhtml+xml\"/>"
            "</manifest><spine><itemref idref=\"c\"/></spine></package>");
    zip.add("c.html", "<html><body><p>Text</p></body></html>");
    writeFile(dir.path + "/rtl.epub", zip.finish());
    CliRun logical = runCli({"info", dir.path + "/rtl.epub"});
    ASSERT_EQ(logical.status, 0) << logical.err;
    // Without --visual the title comes out in reading order, byte for byte as the package has it.
    EXPECT_EQ(fact(logical.out, "title"), "CSS: \xD7\x90\xD7\x91");
    // This value can come only from the package element, as the title carries no dir attribute.
    // The authors line below shows the creator's own ltr winning over the same default.
    EXPECT_EQ(fact(logical.out, "title direction"), "rtl");
    EXPECT_EQ(fact(logical.out, "title language"), "he");
    EXPECT_EQ(fact(logical.out, "authors direction"), "ltr");
    EXPECT_EQ(fact(logical.out, "progression"), "rtl");
    CliRun visual = runCli({"info", "--visual", dir.path + "/rtl.epub"});
    ASSERT_EQ(visual.status, 0) << visual.err;
    // The logical order is CSS, colon, space, alef, bet. On a right-to-left line the Hebrew
    // letters come first from the left, in reverse as bet and alef, then the space and the colon,
    // and CSS keeps its own order at the right end.
    EXPECT_EQ(fact(visual.out, "title"), "\xD7\x91\xD7\x90 :CSS");
    // A left-to-right name must pass through the reordering unchanged.
    EXPECT_EQ(fact(visual.out, "authors"), "Dave");
    // --visual belongs to info alone
    EXPECT_EQ(runCli({"toc", "--visual", dir.path + "/rtl.epub"}).status, 2);
}

// What the conformance run reads: the fonts a book brought (info) and the
// face each element is drawn with (dump --faces).
TEST(Cli, EmbeddedFontsAreListedAndNamedPerElement) {
    // The font is taken from the W3C test books next to the corpus. They may not be installed, and
    // then readFile gives an empty string and the test is skipped.
    std::string font =
        readFile(kCorpus + "/../epub/w3c-tests/cnt-css-fonts_woff2/EPUB/fonts/Macondo.woff2");
    if (font.empty()) GTEST_SKIP() << "no W3C tests beside the corpus";
    TempDir dir;
    ZipBuilder zip;
    zip.add("mimetype", "application/epub+zip", 0);
    zip.add("content.opf",
            "<package version=\"3.0\"><metadata><dc:title>Fonts</dc:title></metadata><manifest>"
            "<item id=\"c\" href=\"c.html\" media-type=\"application/xhtml+xml\"/></manifest>"
            "<spine><itemref idref=\"c\"/></spine></package>");
    // The family is called M in the style sheet, unlike the name inside the font file, so the
    // checks below can tell which of the two names is printed. Only the q element uses it, which
    // leaves the p around it in the default face.
    zip.add("c.html",
            "<html><head><style>@font-face { font-family: M; font-style: italic; "
            "src: url(f/m.woff2) format('woff2') } .m { font-family: M; font-style: italic }"
            "</style></head><body><p>Plain <q class=\"m\">unusual</q></p></body></html>");
    zip.add("f/m.woff2", font);
    writeFile(dir.path + "/fonts.epub", zip.finish());

    CliRun info = runCli({"info", dir.path + "/fonts.epub"});
    EXPECT_EQ(info.status, 0) << info.err;
    // The info line uses the family name from the style sheet, with its style and weight. No
    // weight is declared, so the CSS default of 400 appears.
    EXPECT_EQ(fact(info.out, "fonts"), "M (italic, 400)");
    CliRun without = runCli({"info", dir.path + "/fonts.epub", "--no-publisher-fonts"});
    // With publisher fonts turned off the line is left out altogether, not printed with an empty
    // value.
    EXPECT_EQ(fact(without.out, "fonts"), "<missing>");

    CliRun dump = runCli({"dump", "--faces", dir.path + "/fonts.epub"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    // Here the name comes from the font file, not from the family M, which shows that the embedded
    // font was really loaded and chosen for this element.
    EXPECT_NE(dump.out.find("<q class=\"m\" om-face=\"Macondo\">"), std::string::npos) << dump.out;
    // The paragraph itself keeps the default face, so the font of the q inside it has not spread
    // to its parent.
    EXPECT_NE(dump.out.find("<p om-face=\"Liberation Sans\">"), std::string::npos) << dump.out;
    // Without --faces the tree is as before.
    EXPECT_EQ(occurrences(runCli({"dump", dir.path + "/fonts.epub"}).out, "om-face"), 0u);
}

TEST(Cli, BadUsageGivesStatusTwoAndTheUsageText) {
    std::string book = kData + "/book.fb2";
    // Each row is one mistake in an otherwise valid call: too few or too many arguments, a value
    // that is missing, out of range or not a number, a reversed range, a value given to a switch,
    // or an unknown option. The book exists in all rows that name one, so a status of 2 cannot
    // stem from the book.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"read", book},
        {"info"},
        {"info", book, book},
        {"info", book, "--width"},
        {"info", book, "--width", "wide"},
        {"info", book, "--width", "-3"},
        {"info", book, "--rotate", "4"},
        {"info", book, "--pages", "5-2"},
        {"info", book, "--two-pages=yes"},
        {"info", book, "--colour", "red"},
        {"export-wol", book},
        {"export-wol", book, "out.wol", "--bits", "3"},
        {"export-wol", book, "out.wol", "--levels", "0"},
        {"export-wol", book, "out.wol", "--levels=4"},
        // options that do not apply to the command
        {"info", book, "--pages", "2-5"},
        {"dump", book, "--width", "300"},
        {"toc", book, "--bits", "1"},
        {"export-wol", book, "out.wol", "--two-pages"},
        {"render", book, "out", "--json"},
        {"info", book, "--verbose"},
        // A range would be dropped without a word: the whole book is written.
        {"export-wol", book, "out.wol", "--pages", "1-10"},
    };
    // The empty row is special: with no arguments there is no particular mistake to report, so the
    // line starting with the program name is expected only when arguments were given.
    for (const auto& args : cases) {
        CliRun run = runCli(args);
        // The arguments are joined for the failure message, as the loop would otherwise not show
        // which row failed.
        std::string call;
        for (const std::string& arg : args)
            call += arg + " ";
        EXPECT_EQ(run.status, 2) << call;
        // The reason, then the short usage line and where the help is: not
        // the whole help.
        EXPECT_EQ(run.err.rfind("ombrel-cli: ", 0) == 0, !args.empty()) << call << run.err;
        EXPECT_NE(run.err.find("usage: ombrel-cli"), std::string::npos) << call;
        EXPECT_NE(run.err.find("ombrel-cli --help"), std::string::npos) << call;
        // The heading "options:" stands for the full help text, which would push the reason for
        // the refusal off the screen.
        EXPECT_EQ(run.err.find("options:"), std::string::npos) << call;
        // Usage errors go to standard error alone, so a script that captures the output gets
        // nothing it could mistake for a result.
        EXPECT_EQ(run.out, "") << call;
    }
    // One refusal is checked word for word: its first line must name both the option and the
    // command.
    CliRun refused = runCli({"dump", book, "--width", "300"});
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "ombrel-cli: --width does not apply to dump");
    // Help that was asked for is a success and goes to standard output, unlike the short usage
    // text after a mistake.
    CliRun help = runCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("info BOOK"), std::string::npos);
    EXPECT_NE(help.out.find("dump BOOK"), std::string::npos);
    CliRun version = runCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ombrel-cli ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

// Each case expects the same status, output and message from info and dump, so both commands have
// to report a failed opening in the same way.
TEST(Cli, UnopenableBooksGiveStatusOneAndOneLine) {
    TempDir dir;
    writeFile(dir.path + "/empty.fb2", "");
    // The length 4 is needed because the literal starts with a NUL byte: without it the string
    // would end there and be empty, and the case would only repeat the empty file.
    writeFile(dir.path + "/noise.fb2", std::string("\x00\x01\xFE\xFF", 4) + std::string(500, '\0'));
    ZipBuilder pictures;
    pictures.add("cover.jpg", std::string(300, 'j'));
    writeFile(dir.path + "/pictures.zip", pictures.finish());
    // The reason is the part of the message after the path. The last row has an empty name, so its
    // path is the temporary directory itself with a slash, which exists but is no regular file.
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.fb2", "file not found"},
        {"empty.fb2", "the file is empty"},
        {"noise.fb2", "not a book format the reader can open"},
        {"pictures.zip", "the archive holds no book the reader can open"},
        {"", "not a regular file"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"info", "dump"}) {
            std::string book = dir.path + "/" + c.name;
            CliRun run = runCli({command, book});
            EXPECT_EQ(run.status, 1) << command << " " << c.name;
            // Comparing standard error whole rules out a second line, such as a warning from a
            // parser, beside the reason.
            EXPECT_EQ(run.err, "ombrel-cli: " + book + ": " + c.reason + "\n") << command;
            EXPECT_EQ(run.out, "") << command << " " << c.name;
        }
    }
    // An unreadable style sheet stops the command even though the book is fine, and the message
    // names the style sheet, not the book.
    CliRun css = runCli({"info", kData + "/book.fb2", "--css", dir.path + "/missing.css"});
    EXPECT_EQ(css.status, 1);
    EXPECT_EQ(css.err, "ombrel-cli: " + dir.path + "/missing.css: cannot read style sheet\n");
}

// The exported file is read back by the reader from the test support, and the checks are made on
// the pages, contents and records it finds there.
TEST(Cli, ExportWolWritesABookTheReaderAccepts) {
    TempDir dir;
    const std::string sample = OMBREL_TEST_DATA "/../../data/sample/ombrel-guide.fb2";
    // The options, with the bits per pixel and the deepest contents level they should lead to. The
    // first row gives the defaults, 2 bits and 3 levels; the others cover both ways of writing a
    // value, and --quiet, which must not change the result.
    struct Case {
        std::vector<std::string> options;
        int bits;
        int deepestLevel;
    } cases[] = {
        {{}, 2, 3},
        {{"--bits", "1", "--levels", "1"}, 1, 1},
        {{"--bits=2", "--levels=2"}, 2, 2},
        {{"--quiet"}, 2, 3},
    };
    for (const Case& c : cases) {
        // The path is the same for all cases, so from the second one on the export also has to
        // replace a file that is already there.
        std::string out = dir.path + "/book.wol";
        std::vector<std::string> args = {"export-wol", sample, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliRun run = runCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "a progress bar goes to terminals only";
        std::string bytes = readFile(out);
        WolBook book;
        std::string error;
        // The reader takes bytes, hence the copy from the string. Reading must succeed before
        // anything else is checked, as the loops below would pass on an empty book without testing
        // anything.
        ASSERT_TRUE(readWolBook(std::vector<uint8_t>(bytes.begin(), bytes.end()), book, error))
            << error;
        ASSERT_FALSE(book.pages.empty());
        for (const WolPicture& page : book.pages)
            EXPECT_EQ(page.bits, c.bits);
        int deepest = 0;
        // A record's depth is that of the lowest level it has: 3 with a level3, else 2 with a
        // level2, else 1. The greatest depth over all records is kept.
        for (const WolRecord& record : book.records)
            deepest = std::max(deepest, record.level3 ? 3 : record.level2 ? 2 : 1);
        // The level option is an upper limit, so a book with shallower headings may stay below it.
        // Equality would tie the test to the present structure of the sample.
        EXPECT_LE(deepest, c.deepestLevel);
        EXPECT_GT(book.items.size(), 1u);
    }
    // The target directory does not exist, so the file cannot be created. The check after the
    // message makes sure that the exporter has not made the directory itself.
    CliRun unwritable = runCli({"export-wol", sample, dir.path + "/missing/book.wol"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "ombrel-cli: cannot write " + dir.path + "/missing/book.wol\n");
    EXPECT_FALSE(exists(dir.path + "/missing"));

    // A book without text pages: the message says so, not that the disk failed.
    std::string emptyBook = dir.path + "/empty.fb2";
    std::ofstream(emptyBook)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><description>"
           "<title-info><book-title>E</book-title></title-info></description>"
           "<body></body></FictionBook>\n";
    CliRun nothing = runCli({"export-wol", emptyBook, dir.path + "/empty.wol"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "nothing to export: the book has no pages\n");
    // A refused export must not leave an empty or half-written file behind.
    EXPECT_FALSE(exists(dir.path + "/empty.wol"));
}

// ------------------------------------------------------------ the corpus

struct CorpusBook {
    // The path below the corpus directory, also used to name the book when a check fails.
    const char* file;
    // The format of the book itself: books inside an archive are listed with fb2 or txt, not with
    // zip.
    const char* format;
    // Spelled as the info command prints it, which differs between formats: UTF-8 for FB2 but
    // utf-8 for plain text. The comparison is exact, so the spelling matters.
    const char* encoding;
    const char* language;  // null: not checked (a guess of the detector)
    const char* title;
    // Several authors are joined with a comma and a space. An empty string expects the line to be
    // present with an empty value, as fact would return "<missing>" if it were not printed.
    const char* authors;
};

// Titles such as pandoc_tables are the file name without its extension, the last resort for a book
// that gives no title. Several rows hold the same work in different encodings or containers and
// must agree on title and authors where the source gives them.
const CorpusBook kCorpusBooks[] = {
    {"fb2/war-and-peace_en.pandoc.fb2", "fb2", "UTF-8", "en", "War and Peace, by Leo Tolstoy", ""},
    {"fb2/anna-karenina_ru.pandoc.utf8.fb2", "fb2", "UTF-8", "ru", "Анна Каренина", "Лев Толстой"},
    {"fb2/anna-karenina_ru.xmllint.cp1251.fb2", "fb2", "windows-1251", "ru", "Анна Каренина",
     "Лев Толстой"},
    {"fb2/evgeniy-onegin_ru.pandoc.utf8.fb2", "fb2", "UTF-8", "ru", "Евгений Онегин",
     "Александр Пушкин"},
    {"fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2", "fb2", "windows-1251", "ru", "Евгений Онегин",
     "Александр Пушкин"},
    {"fb2/fictionup_example-en.fb2", "fb2", "UTF-8", "en", "FICTIONUP MARKDOWN EXAMPLE",
     "Vadim Druzhin"},
    {"fb2/clach04_sample-book.fb2", "fb2", "UTF-8", "", "Sample FB2 book", "Chris Clark"},
    {"fb2/pandoc_writer-test.fb2", "fb2", "UTF-8", "", "Pandoc Test Suite",
     "John MacFarlane, Anonymous"},
    {"fb2/pandoc_tables.fb2", "fb2", "UTF-8", "", "pandoc_tables", ""},
    {"fb2/pandoc_images-embedded.fb2", "fb2", "UTF-8", "", "pandoc_images-embedded", ""},
    // no description at all
    {"fb2/pandoc_reader-notes.fb2", "fb2", "UTF-8", "", "pandoc_reader-notes", ""},
    {"fb2/pandoc_reader-poem.fb2", "fb2", "UTF-8", "", "pandoc_reader-poem", ""},
    {"fb2/pandoc_reader-epigraph.fb2", "fb2", "UTF-8", "", "pandoc_reader-epigraph", ""},
    {"zip/anna-karenina_ru.fb2.zip", "fb2", "UTF-8", "ru", "Анна Каренина", "Лев Толстой"},
    {"zip/upper-case-extension.FB2.zip", "fb2", "windows-1251", "ru", "Евгений Онегин",
     "Александр Пушкин"},
    {"zip/book-fb2-plus-cover-jpg.zip", "fb2", "UTF-8", "en", "War and Peace, by Leo Tolstoy", ""},
    // Plain text: title and authors from a Project Gutenberg header or an
    // "Author. Title" first line, else the first heading; Unicode text has no
    // detected language.
    {"txt/war-and-peace_en_gutenberg-2600_utf8-bom-crlf.txt", "txt", "utf-8", "", "War and Peace",
     "Leo Tolstoy"},
    {"txt/war-and-peace_en_cp1252-crlf.txt", "txt", "cp1252", nullptr, "War and Peace",
     "Leo Tolstoy"},
    {"txt/palata-6_ru_utf8-nobom.txt", "txt", "utf-8", "", "Палата No 6", "Антон П. Чехов"},
    {"txt/anna-karenina_ru_utf8-nobom.txt", "txt", "utf-8", "", "Лев Толстой", ""},
    {"txt/anna-karenina_ru_utf16le-bom.txt", "txt", "utf-16le", "", "Лев Толстой", ""},
    {"txt/anna-karenina_ru_cp1251.txt", "txt", "cp1251", "ru", "Лев Толстой", ""},
    {"txt/anna-karenina_ru_koi8-r.txt", "txt", "koi8r", "ru", "Лев Толстой", ""},
    {"txt/anna-karenina_ru_cp866.txt", "txt", "cp866", "ru", "Лев Толстой", ""},
    {"zip/anna-karenina_ru_cp1251.txt.zip", "txt", "cp1251", "ru", "Лев Толстой", ""},
    // RTF: title and author from the document information, else the first
    // heading, else the file name; the importer names no charset.
    {"rtf/war-and-peace_en.pandoc.rtf", "rtf", "", nullptr, "War and Peace, by Leo Tolstoy", ""},
    {"rtf/war-and-peace-books1-2_en.libreoffice.rtf", "rtf", "", nullptr,
     "War and Peace (Books One and Two)", "Leo Tolstoy"},
    {"rtf/palata-6_ru.pandoc.rtf", "rtf", "", nullptr, "Палата № 6", ""},
    {"rtf/palata-6_ru.libreoffice.rtf", "rtf", "", nullptr, "Палата № 6", "Антон Чехов"},
    {"rtf/pandoc-test_heading.word.rtf", "rtf", "", nullptr, "pandoc-test_heading.word", ""},
    {"rtf/pandoc-test_list_complex.word.rtf", "rtf", "", nullptr, "Text before list",
     "Cynthia Johnson"},
    {"rtf/pandoc-test_formatting.rtf", "rtf", "", nullptr, "pandoc-test_formatting", ""},
    {"rtf/pandoc-test_image.rtf", "rtf", "", nullptr, "pandoc-test_image", ""},
    {"rtf/pandoc-test_footnote.rtf", "rtf", "", nullptr, "pandoc-test_footnote", ""},
    {"rtf/pandoc-test_writer.rtf", "rtf", "", nullptr, "Pandoc Test Suite", ""},
};

// This must be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would go on. The do and while wrapper makes
// it a single statement that takes a semicolon. The manifest file serves as the sign that the
// corpus is installed.
#define SKIP_WITHOUT_CORPUS()                                               \
    do {                                                                    \
        if (!exists(kCorpus + "/MANIFEST.md")) GTEST_SKIP() << "no corpus"; \
    } while (0)

TEST(CliCorpus, EveryBookReportsItsFormatTitleAndAuthors) {
    SKIP_WITHOUT_CORPUS();
    for (const CorpusBook& book : kCorpusBooks) {
        CliRun run = runCli({"info", kCorpus + "/" + book.file});
        // A book that does not open ends the test, since its facts would all be missing and bury
        // the real message.
        ASSERT_EQ(run.status, 0) << book.file << ": " << run.err;
        EXPECT_EQ(fact(run.out, "format"), book.format) << book.file;
        EXPECT_EQ(fact(run.out, "encoding"), book.encoding) << book.file;
        // A null language must not reach the comparison, as building a string from a null pointer
        // is undefined. An empty string is different: it requires the language to be printed as
        // blank.
        if (book.language) {
            EXPECT_EQ(fact(run.out, "language"), book.language) << book.file;
        }
        EXPECT_EQ(fact(run.out, "title"), book.title) << book.file;
        EXPECT_EQ(fact(run.out, "authors"), book.authors) << book.file;
        EXPECT_NE(fact(run.out, "elements"), "0") << book.file;
    }
}

// Exact counts catch both lost and doubled elements, which a look at the first lines of a dump
// would not show.
TEST(CliCorpus, DumpShowsTheStructureOfRealBooks) {
    SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* file;
        const char* pattern;
        size_t count;  // as the corpus manifest describes the book
    } cases[] = {
        {"fb2/war-and-peace_en.pandoc.fb2", "<section", 385},
        {"fb2/war-and-peace_en.pandoc.fb2", "<binary id=", 1},
        {"fb2/war-and-peace_en.pandoc.fb2", "<coverpage>", 1},
        {"fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2", "<poem>", 382},
        {"fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2", "<v>", 5574},
        {"fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2", "<body name=\"notes\">", 1},
        {"fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2", "type=\"note\"", 80},
        {"fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2", "<binary id=", 1},
        {"fb2/anna-karenina_ru.xmllint.cp1251.fb2", "<section id=", 247},
        {"fb2/fictionup_example-en.fb2", "<table>", 1},
        {"fb2/pandoc_writer-test.fb2", "<cite>", 7},
        {"fb2/pandoc_tables.fb2", "<table>", 7},
        // the last of the story's nineteen chapters has its title
        {"txt/palata-6_ru_utf8-nobom.txt", "<p>XIX</p>", 1},
        {"txt/anna-karenina_ru_koi8-r.txt", "<p>Часть первая</p>", 1},
        {"rtf/palata-6_ru.pandoc.rtf", "<strong>XIX</strong>", 1},
        {"rtf/palata-6_ru.pandoc.rtf", "<strong>Палата № 6</strong>", 1},
    };
    // Dumps of whole novels are costly, so the last one is kept and used again while the file name
    // stays the same. Rows of one file therefore stand together; a row out of order would still
    // give the right result, only with an extra run.
    std::string lastFile;
    std::string dump;
    for (const Case& c : cases) {
        // The right side is a std::string, so this compares the text of the names and not two
        // pointers.
        if (c.file != lastFile) {
            CliRun run = runCli({"dump", kCorpus + "/" + c.file});
            ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
            dump = run.out;
            lastFile = c.file;
        }
        EXPECT_EQ(occurrences(dump, c.pattern), c.count) << c.file << " " << c.pattern;
    }
}

// The good files are read once and the damage is done to copies in memory, so the corpus itself is
// never changed.
TEST(CliCorpus, DamagedFilesAreRefusedOrOpenedInPart) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    std::string fb2 = readFile(kCorpus + "/fb2/war-and-peace_en.pandoc.fb2");
    std::string zip = readFile(kCorpus + "/zip/anna-karenina_ru.fb2.zip");
    std::string cp1251 = readFile(kCorpus + "/fb2/evgeniy-onegin_ru.xmllint.cp1251.fb2");
    // Without real data the cuts and changes below would have nothing to work on, so one empty
    // file is enough to stop the test.
    ASSERT_FALSE(fb2.empty() || zip.empty() || cp1251.empty());
    std::string spoiled = zip;
    // Flipping bits with a value other than zero changes each of the 4096 bytes for certain, while
    // overwriting them with a constant might leave some as they were. The start and the end of the
    // archive stay whole, so the damage lies in the middle only.
    for (size_t i = spoiled.size() / 3; i < spoiled.size() / 3 + 4096; ++i)
        spoiled[i] ^= 0x5A;
    std::string binaryMess = cp1251;
    // The first 4096 bytes are spared, so the declaration and the description stay readable and
    // the title can still be expected. After that one byte in 97 is set to NUL, hitting tags and
    // text alike.
    for (size_t i = 4096; i < binaryMess.size(); i += 97)
        binaryMess[i] = '\0';
    // Cut or spoiled markup is opened as far as it goes, while damaged archives, pictures and
    // empty files are refused. The title is compared only for opened books, so refused rows leave
    // it null.
    struct Case {
        const char* name;
        std::string data;
        int status;         // 0: opened (in part), 1: refused
        const char* title;  // for opened ones
    } cases[] = {
        {"a book cut in half", fb2.substr(0, fb2.size() / 2), 0, "War and Peace, by Leo Tolstoy"},
        // no title of its own: named after its file
        {"a book cut inside its description", fb2.substr(0, fb2.find("<book-title>")), 0,
         "damaged"},
        {"a windows-1251 book cut early", cp1251.substr(0, 2001), 0, "Евгений Онегин"},
        {"markup sprinkled with NUL bytes", binaryMess, 0, "Евгений Онегин"},
        {"an archive cut in half", zip.substr(0, zip.size() / 2), 1, nullptr},
        {"an archive with damaged data", spoiled, 1, nullptr},
        {"an archive of only its first bytes", zip.substr(0, 30), 1, nullptr},
        {"a picture", readFile(OMBREL_TEST_DATA "/img/photo.jpg"), 1, nullptr},
        {"an empty file", "", 1, nullptr},
    };
    for (const Case& c : cases) {
        // All the data is written under one name ending in .fb2, even the archives and the
        // picture, so the extension says nothing about the content. This name is also where the
        // expected title "damaged" comes from.
        std::string path = dir.path + "/damaged.fb2";
        writeFile(path, c.data);
        for (const char* command : {"info", "dump"}) {
            CliRun run = runCli({command, path});
            // The exact status is what catches a crash or a hang: neither of them ends in the 0 or
            // 1 of the table.
            EXPECT_EQ(run.status, c.status) << c.name << " " << command << ": " << run.err;
            if (c.status == 1) {
                // Only the start of the message is compared, because the reason differs with the
                // kind of damage.
                EXPECT_EQ(run.err.rfind("ombrel-cli: " + path + ": ", 0), 0u) << c.name;
            } else if (std::string(command) == "info") {
                EXPECT_EQ(fact(run.out, "title"), c.title) << c.name;
            }
        }
    }
}

// ------------------------------------------------------------ laid-out pages

const std::string kSampleBook = OMBREL_TEST_DATA "/../../data/sample/ombrel-guide.fb2";

// Width and height from a PNG file's header, 0 x 0 when it is none.
std::pair<int, int> pngSize(const std::string& path) {
    // A PNG file starts with an 8-byte signature. The IHDR chunk follows with 4 bytes of length
    // and 4 of type, so the width is at offset 16, the height at 20, and 24 bytes are enough for
    // both. The comparison starts at the second byte, as the first is not a letter.
    std::string data = readFile(path);
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
    // PNG numbers are big-endian. The cast to an unsigned byte keeps values above 127 from turning
    // negative and spoiling the sum: the bytes 0, 0, 2 and 88 give 2 * 256 + 88 = 600.
    auto number = [&](size_t at) {
        return int(uint8_t(data[at])) << 24 | int(uint8_t(data[at + 1])) << 16 |
               int(uint8_t(data[at + 2])) << 8 | int(uint8_t(data[at + 3]));
    };
    return {number(16), number(20)};
}

// Probes the names from page-0001.png to page-0099.png in turn instead of listing the directory,
// so the result is in page order whatever the file system does. A directory that does not exist
// gives an empty list; pages from 100 on are not looked for.
std::vector<std::string> pngFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (int i = 1; i < 100; ++i) {
        char name[32];
        snprintf(name, sizeof name, "page-%04d.png", i);
        if (exists(dir + "/" + name)) names.push_back(name);
    }
    return names;
}

TEST(Cli, RenderWritesTheScreensAsTheReaderShowsThem) {
    // With two pages side by side a file is named after the left page, which is odd. Pages 1-4
    // thus give the files 1 and 3, and so do pages 2-4, because page 2 is on the screen that
    // starts with page 1. Turned a quarter, a window of 500 by 400 gives a picture of 400 by 500.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files;
        int width, height;
    } cases[] = {
        {{"--pages", "2-3"}, {"page-0002.png", "page-0003.png"}, 600, 800},
        {{"--pages", "1-4", "--two-pages", "--width", "1200"},
         {"page-0001.png", "page-0003.png"},
         1200,
         800},
        {{"--pages", "2-4", "--two-pages", "--width", "1200"},
         {"page-0001.png", "page-0003.png"},
         1200,
         800},
        {{"--pages", "3-3", "--rotate", "1", "--width", "500", "--height", "400"},
         {"page-0003.png"},
         400,
         500},
        {{"--pages", "1-2", "--scroll", "--no-header", "--font-size", "20"},
         {"page-0001.png", "page-0002.png"},
         600,
         800},
    };
    int n = 0;
    for (const Case& c : cases) {
        TempDir dir;
        // The directory does not exist yet, so render has to create it. It is new for each case,
        // so files of an earlier case cannot be counted.
        std::string out = dir.path + "/pages" + std::to_string(n++);
        std::vector<std::string> args = {"render", kSampleBook, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliRun run = runCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Each row begins with --pages, so the second option is the page range and names the row
        // in a failure message. A row without options would break this.
        EXPECT_EQ(pngFiles(out), c.files) << c.options[1];
        for (const std::string& file : c.files)
            EXPECT_EQ(pngSize(out + "/" + file), std::make_pair(c.width, c.height)) << file;
        EXPECT_EQ(run.out, "") << "quiet without --verbose";
    }
    // This run writes into a directory that already exists, which must be accepted as well. With
    // --verbose the path of each file is printed on its own line, in page order.
    TempDir dir;
    CliRun verbose = runCli({"render", kSampleBook, dir.path, "--pages", "2-3", "--verbose"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out, dir.path + "/page-0002.png\n" + dir.path + "/page-0003.png\n");
}

TEST(Cli, RenderRefusesWhatItCannotDo) {
    TempDir dir;
    writeFile(dir.path + "/file", "x");
    // A path that leads through a regular file cannot be created as a directory, whatever rights
    // the user has.
    CliRun intoFile = runCli({"render", kSampleBook, dir.path + "/file/pages"});
    EXPECT_EQ(intoFile.status, 1);
    EXPECT_NE(intoFile.err.find("cannot create"), std::string::npos) << intoFile.err;
    CliRun noBook = runCli({"render", dir.path + "/missing.fb2", dir.path + "/out"});
    EXPECT_EQ(noBook.status, 1);
    EXPECT_EQ(noBook.err, "ombrel-cli: " + dir.path + "/missing.fb2: file not found\n");
    // A range past the end writes nothing and gives the page count.
    CliRun beyond = runCli({"render", kSampleBook, dir.path + "/beyond", "--pages", "900-901"});
    // The range can be judged only once the book is laid out, yet it counts as bad usage, as the
    // mistake is on the command line.
    EXPECT_EQ(beyond.status, 2);
    EXPECT_NE(beyond.err.find(": --pages starts beyond the book's "), std::string::npos)
        << beyond.err;
    EXPECT_EQ(pngFiles(dir.path + "/beyond").size(), 0u);
    // Info manages without fonts by leaving out the page count, but drawing has nothing to fall
    // back on, so here the same option makes the run fail.
    CliRun noFonts = runCli({"render", kSampleBook, dir.path + "/out", "--fonts", "/nowhere"});
    EXPECT_EQ(noFonts.status, 1);
    EXPECT_EQ(runCli({"render", kSampleBook}).status, 2);
}

TEST(Cli, TocListsTheSectionsIndentedWithTheirPages) {
    CliRun run = runCli({"toc", kSampleBook});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> names;
    int previous = 0;
    // Each line is a title, a tab and a page number. The leading spaces stay part of the name,
    // since the indentation is what is checked further down.
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        int page = std::stoi(line.substr(tab + 1));
        // The contents follow the order of the book, so page numbers may repeat when sections
        // share a page but must not go back.
        EXPECT_GE(page, previous) << line;
        previous = page;
        names.push_back(line.substr(0, tab));
    }
    ASSERT_GE(names.size(), 5u);
    // A section at the top level has no indentation, while 3.1 below is expected with two spaces
    // for its one level of depth.
    EXPECT_EQ(names[0], "1. Welcome");
    EXPECT_NE(std::find(names.begin(), names.end(), "  3.1. Paging and scrolling"), names.end());
    // A larger type needs more pages before the last section.
    CliRun larger = runCli({"toc", kSampleBook, "--font-size", "36"});
    // The last tab of the output stands before the page of the last section, so the number after
    // it is compared between the two type sizes.
    int lastPage = std::stoi(run.out.substr(run.out.rfind('\t') + 1));
    int largerLastPage = std::stoi(larger.out.substr(larger.out.rfind('\t') + 1));
    EXPECT_GT(largerLastPage, lastPage);
}

TEST(Cli, BenchReportsThePhasesAsKeyValueLines) {
    CliRun run = runCli({"bench", kSampleBook});
    ASSERT_EQ(run.status, 0) << run.err;
    // Times and memory differ from one machine to the next, so only the presence of these keys is
    // checked. Values are compared just for the page count and the number of runs.
    for (const char* key :
         {"load", "layout", "pages", "pages-per-second", "draw-page", "peak-memory", "style",
          "clear-page", "draw-page-per-clear", "font-size-change", "zoom-to-page", "measure-floor",
          "layout-per-measure-floor"})
        EXPECT_NE(fact(run.out, key), "<missing>") << key;
    // Bench and info must lay the book out with the same defaults; otherwise the times would be
    // measured on a different set of pages.
    EXPECT_EQ(fact(run.out, "pages"), fact(runCli({"info", kSampleBook}).out, "pages"));
    EXPECT_EQ(fact(run.out, "runs"), "5");
}

// The page count is compared again with a single run, so the number of runs cannot affect the
// layout that is measured.
TEST(Cli, BenchTakesTheNumberOfRuns) {
    CliRun one = runCli({"bench", kSampleBook, "--runs", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(fact(one.out, "runs"), "1");
    EXPECT_EQ(fact(one.out, "pages"), fact(runCli({"info", kSampleBook}).out, "pages"));
    // Zero, a negative number and a word are all refused as bad usage, so at least one run is
    // always measured.
    for (const char* bad : {"0", "-3", "many"})
        EXPECT_EQ(runCli({"bench", kSampleBook, "--runs", bad}).status, 2) << bad;
}

// ------------------------------------------------------------ links

// One "page\tx,y,w,h\tkind\ttarget" line per link.
std::vector<std::vector<std::string>> linkLines(const std::string& out) {
    // Splitting at tabs keeps empty fields in the middle of a line but drops one at the end, so a
    // line without a target has three fields. Callers check for four before they use the index 3.
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

// A book of one page holding the clip `data` as an <audio> element of type
// `mediaType`, written to `path`.
void writeClipBook(const std::string& path, const std::string& data, const char* mediaType) {
    // The clip has to be entered twice: in the manifest, with a path relative to the package, and
    // in the archive, with the full path under OEBPS. The name has no extension, so the type comes
    // from the manifest. It is put between single quotes there and must not contain one.
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml", xhtml("<p>Hear it.</p><audio src='clip'>No sound.</audio>"));
    epub.extraManifest = std::string("<item id='a' href='clip' media-type='") + mediaType + "'/>";
    epub.extraEntries.push_back({"OEBPS/clip", data});
    writeFile(path, epub.finish());
}

TEST(Cli, MediaListsTheClipsAndDecodesEachWhole) {
    TempDir dir;
    // A second of a 440 Hz tone at 48 kHz, mono, Ogg/Opus.
    std::string tone = readFile(OMBREL_TEST_DATA "/media/tone.opus");
    // An empty file would still give a book with a clip, and the failure would then look like one
    // of the decoder.
    ASSERT_FALSE(tone.empty());
    writeClipBook(dir.path + "/tone.epub", tone, "audio/ogg; codecs=opus");
    CliRun listed = runCli({"media", dir.path + "/tone.epub"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The fields are the page, the kind, the path inside the archive and the media type as the
    // manifest has it, with its parameters. The page is 2 because the cover takes the first one.
    EXPECT_EQ(listed.out, "2\taudio\tOEBPS/clip\taudio/ogg; codecs=opus\n");

    CliRun decoded = runCli({"media", dir.path + "/tone.epub", "--decode"});
    ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    // The facts about decoding are indented under the line of their clip, so the keys are given
    // with their two leading spaces.
    EXPECT_EQ(fact(decoded.out, "  codec"), "Opus");
    EXPECT_NE(fact(decoded.out, "  format").find("48000 Hz 1 ch"), std::string::npos)
        << decoded.out;
    // A missing line makes stoll throw, which ends the test as a failure. At 48000 samples a
    // second and one channel, a full second is 48000 samples, and a decoder that stopped early
    // would fall below the lower bound.
    long long samples = std::stoll(fact(decoded.out, "  samples"));
    EXPECT_GT(samples, 46000) << decoded.out;  // the whole second, less the codec's delay
    EXPECT_LE(samples, 48000) << decoded.out;
    EXPECT_NEAR(std::stoll(fact(decoded.out, "  decoded_ms")), 1000, 50);
}

TEST(Cli, MediaDecodeFailsOnAClipThatDoesNotDecode) {
    TempDir dir;
    // The three clips fail at different depths: no valid data at all, a start that looks right
    // with nothing behind it, and real data that breaks off. The data is short on purpose, as the
    // table is built in memory.
    struct Case {
        const char* what;
        std::string data;
        const char* type;
    } cases[] = {
        {"noise named MP3", std::string(3000, '\x5a'), "audio/mpeg"},
        {"an Ogg page header and no more", "OggS" + std::string(40, '\0'), "audio/ogg"},
        {"the fixture cut in half", readFile(OMBREL_TEST_DATA "/media/tone.opus").substr(0, 90),
         "audio/ogg"},
    };
    for (const Case& c : cases) {
        writeClipBook(dir.path + "/bad.epub", c.data, c.type);
        CliRun run = runCli({"media", dir.path + "/bad.epub", "--decode"});
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
        // The error is part of the listing on standard output, under the clip it belongs to, and
        // the exit status repeats it for scripts.
        EXPECT_NE(run.out.find("  error: "), std::string::npos) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.substr(0, 2), "2\t") << c.what;  // still listed
    }
}

TEST(Cli, LinksListsEveryLinkWithItsKindAndTarget) {
    TempDir dir;
    // Five links in one paragraph, one for each outcome: a target in the book, a note, a web
    // address, a scheme that is refused, and a target that does not exist. Their order in the text
    // is the order of the expected rows.
    std::string book =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info>"
        "<book-title>Links</book-title></title-info></description><body><section><p>"
        "See <a l:href=\"#far\">far away</a>, a note<a l:href=\"#n1\" type=\"note\">1</a>, "
        "<a l:href=\"https://example.org/\">the site</a>, <a l:href=\"file:///etc\">a file</a> "
        "and <a l:href=\"#gone\">nothing</a>.</p></section>"
        "<section id=\"far\"><title><p>Far</p></title><p>Here.</p></section></body>"
        "<body name=\"notes\"><section id=\"n1\"><p>The note.</p></section></body></FictionBook>";
    writeFile(dir.path + "/links.fb2", book);
    // Only page 2 is listed, the page after the cover, where all five links lie.
    CliRun run = runCli({"links", dir.path + "/links.fb2", "--pages", "2-2"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = linkLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    // Links within the book give the page of their target, here 3 for both the section and the
    // note, and a dash when the target does not exist. Links that lead outside give the address
    // itself, even when it is refused.
    const char* expected[][2] = {{"internal", "3"},
                                 {"note", "3"},
                                 {"external", "https://example.org/"},
                                 {"refused", "file:///etc"},
                                 {"internal", "-"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 4u) << run.out;
        EXPECT_EQ(lines[i][0], "2");
        // The values start at -1, so numbers that could not be read fail the checks below instead
        // of passing by chance.
        int x = -1, y = -1, w = -1, h = -1;
        EXPECT_EQ(sscanf(lines[i][1].c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        // The rectangle is in window pixels and must lie within the default window of 600 by 800.
        EXPECT_TRUE(x >= 0 && x + w <= 600 && y >= 0 && y + h <= 800) << lines[i][1];
        EXPECT_EQ(lines[i][2], expected[i][0]) << i;
        EXPECT_EQ(lines[i][3], expected[i][1]) << i;
    }
    // Turned a quarter, the pieces turn with the window.
    CliRun turned = runCli({"links", dir.path + "/links.fb2", "--pages", "2-2", "--rotate", "1"});
    ASSERT_EQ(turned.status, 0) << turned.err;
    auto turnedLines = linkLines(turned.out);
    ASSERT_EQ(turnedLines.size(), 5u);
    int w = 0, h = 0;
    // The stars skip the position, since only the size matters here. The first link is two words
    // on a line, wider than high when upright, so the turned rectangle must be higher than wide.
    sscanf(turnedLines[0][1].c_str(), "%*d,%*d,%d,%d", &w, &h);
    EXPECT_GT(h, w) << "a word turned a quarter is higher than wide";
}

TEST(CliCorpus, OneginsNotesAreListedInOrder) {
    SKIP_WITHOUT_CORPUS();
    CliRun run = runCli({"links", kCorpus + "/fb2/evgeniy-onegin_ru.pandoc.utf8.fb2"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = linkLines(run.out);
    // The notes are numbered through the poem, so the number of lines and their order can both be
    // checked without a stored list.
    ASSERT_EQ(lines.size(), 80u);
    int previous = 0;
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 4u);
        EXPECT_EQ(line[2], "note");
        int target = std::stoi(line[3]);
        // The comparison is strict, so each note must start on a later page than the one before;
        // two notes on one page would fail.
        EXPECT_GT(target, previous) << "each note lies after the one before";
        // The notes stand after the poem, so a target at or before the page of its link would mean
        // that the link was resolved to the wrong place.
        EXPECT_GT(target, std::stoi(line[0]));
        previous = target;
    }
}

}  // namespace
