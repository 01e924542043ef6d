// The reading history: records by name and size, saved and restored
// positions, the history file's exact form, damaged files and dates.
#include <dirent.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkstream.h"
#include "doc_test_support.h"
#include "ldompointer.h"
#include "omhistory.h"
#include "stream_test_support.h"

namespace {

// A file that cannot be opened gives a text of its own, so a test can tell it from an empty file
// and can check that a copy was not made.
std::string fileBytes(const std::string& path) {
    SharedRef<BkStream> stream = openFileStream(path.c_str(), BK_OM_READ);
    return stream.isNull() ? std::string("<missing>") : readAll(*stream);
}

// OMBREL_TEST_DATA comes from the build as a string. Callers load the result with an assertion
// first, so an absent file fails there.
std::string fixture(const char* name) {
    return fileBytes(std::string(OMBREL_TEST_DATA) + "/history/" + name);
}

// A read-only stream over `bytes`, which must outlive it.
SharedRef<BkStream> streamOver(const std::string& bytes) {
    // A temporary may be passed within one call, as in load(streamOver(fixture(...))), because it
    // lives until that whole expression ends. For a stream kept in a variable, the bytes need a
    // variable too.
    return createMemoryStream(bytes.data(), uint32_t(bytes.size()));
}

// The write leaves the position at the end, so the stream is rewound before it is read.
std::string savedBytes(const FileHistory& history) {
    SharedRef<BkStream> stream = createMemoryStream();
    EXPECT_TRUE(history.save(stream));
    stream->setPos(0);
    return readAll(*stream);
}

// The file names of all records, most recent first, joined by '|'.
std::string names(const FileHistory& history) {
    std::string out;
    for (int i = 0; i < history.getRecordCount(); ++i) {
        // The separator goes before each name but the first, so one record gives a bare name and
        // an empty history gives an empty string.
        if (i) out += '|';
        out += utf8(history.getRecord(i)->fileName);
    }
    return out;
}

// The text begins with the three bytes of the UTF-8 byte order mark. Lines end in CR LF, which
// counts wherever saved bytes are compared exactly.
const char kHead[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FictionBookMarks>\r\n";

// A small record: a file name and a lastpos start point.
std::string recordText(const std::string& name, const std::string& start = "/p.1") {
    // Neither argument is escaped, so callers pass text without markup. The fixed size of 10 is
    // half of a book's identity: a test that saves a position for such a record must give the same
    // size.
    return "<file><file-info><doc-filename>" + name +
           "</doc-filename><doc-filesize>10</doc-filesize></file-info><bookmark-list>"
           "<bookmark type=\"lastpos\" percent=\"1.00%\" timestamp=\"5\"><start-point>" +
           start + "</start-point></bookmark></bookmark-list></file>\r\n";
}

// Sets the time zone for the test and puts the old one back afterwards.
class TimeZone {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. The tzset call makes the C library take up the new zone.
    explicit TimeZone(const char* zone) {
        const char* old = getenv("TZ");
        hadOld = old != nullptr;
        if (old) oldZone = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        // A variable that was not set is removed again instead of being set to an empty value,
        // which would be a different state.
        if (hadOld)
            setenv("TZ", oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld = false;
    std::string oldZone;
};

// The names come in whatever order readdir gives, so comparing the result with a fixed list suits
// folders holding a single file. A folder that cannot be opened gives an empty list.
std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> found;
    DIR* dir = opendir(path.c_str());
    // With no folder the condition is null at once, so readdir is never called on a null pointer.
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") found.push_back(name);
    }
    if (dir) closedir(dir);
    return found;
}

}  // namespace

// ------------------------------------------------------------ paths, percent

TEST(HistoryPaths, SplitAtTheLastSeparatorOfEitherKind) {
    // The separator stays with the folder, so folder and name put together give the path again. A
    // path ending in a separator therefore has an empty name.
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/home/reader/book.fb2", "/home/reader/", "book.fb2"},
        {"book.fb2", "", "book.fb2"},  // no separator: the whole path is the name
        {"C:\\books\\war.txt", "C:\\books\\", "war.txt"},
        {"/mixed\\dir/sub\\file.rtf", "/mixed\\dir/sub\\", "file.rtf"},
        {"/books/", "/books/", ""},
        {"", "", ""},
        {"/книги/роман.fb2", "/книги/", "роман.fb2"},
    };
    for (const Case& c : cases) {
        // Both outputs start with other text, so a half that should be empty passes only if
        // splitPath clears it.
        lString16 folder = wide("junk");
        lString16 name = wide("junk");
        splitPath(wide(c.path), folder, name);
        EXPECT_EQ(c.folder, utf8(folder)) << c.path;
        EXPECT_EQ(c.name, utf8(name)) << c.path;
    }
}

// The result is y * 10000 / height, held between 0 and 10000. In the last row the product is
// 20,000,000,000,000, too large for 32 bits, and the quotient of 9523.8 is cut to 9523. A height
// of 0 gives 0 and no division.
TEST(HistoryPositions, PercentIsHundredthsOfTheWayDown) {
    struct Case {
        int y;
        int height;
        int32_t percent;
    } cases[] = {
        {0, 1000, 0},                    // the top
        {500, 1000, 5000},               //
        {4567, 10000, 4567},             //
        {999, 1000, 9990},               // rounds down
        {1000, 1000, 10000},             // at the end
        {5000, 1000, 10000},             // past the end
        {-20, 1000, 0},                  // above the top
        {20, 0, 0},                      // nothing laid out
        {2000000000, 2100000000, 9523},  // no 32-bit overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.percent, positionPercent(c.y, c.height)) << c.y << " of " << c.height;
}

TEST(HistoryPositions, LastPositionOfAnEmptyPointerIsEmpty) {
    // The place 500 of 1000 would be 5000, but without a start point the percent and the time stay
    // 0 as well. An empty start is the sign for "no position" that savePosition acts on.
    Bookmark empty = makeLastPosition(lString16(), 500, 1000, 1234);
    EXPECT_TRUE(empty.startPoint.empty());
    EXPECT_EQ(0, empty.percent);
    EXPECT_EQ(0, empty.timestamp);
    EXPECT_EQ(BOOKMARK_LASTPOS, empty.type);

    // With a start point the numbers are used: 250 of 1000 is 2500, and the given time is kept.
    Bookmark mark = makeLastPosition(wide("/FictionBook/body/p[2]/text().4"), 250, 1000, 1234);
    EXPECT_EQ("/FictionBook/body/p[2]/text().4", utf8(mark.startPoint));
    EXPECT_EQ(2500, mark.percent);
    EXPECT_EQ(1234, mark.timestamp);
    EXPECT_EQ(BOOKMARK_LASTPOS, mark.type);
    EXPECT_TRUE(mark.endPoint.empty() && mark.commentText.empty());
}

// --------------------------------------------------------- records in memory

TEST(HistoryRecords, SavePositionPutsTheBookFirstAndStampsTheTime) {
    FileHistory history;
    // The bookmarks are passed with time 0 and savePosition puts in the current time. The clock is
    // read before and after, so the check holds even if a second passes in between.
    time_t before = time(nullptr);
    history.savePosition(wide("/books/a.fb2"), 100, wide("A"), wide("Ann"), wide("(S #1)"),
                         makeLastPosition(wide("/p.1"), 10, 100, 0));
    history.savePosition(wide("b.txt"), 200, wide("B"), lString16(), lString16(),
                         makeLastPosition(wide("/p.2"), 100, 100, 0));
    time_t after = time(nullptr);
    // The book saved last comes first, so b.txt is record 0 and a.fb2 record 1.
    ASSERT_EQ("b.txt|a.fb2", names(history));

    const FileHistoryRecord* b = history.getRecord(0);
    EXPECT_EQ("", utf8(b->filePath));  // a path with no separator
    EXPECT_EQ(10000, b->lastPos.percent);
    EXPECT_GE(b->lastPos.timestamp, int32_t(before));
    EXPECT_LE(b->lastPos.timestamp, int32_t(after));

    const FileHistoryRecord* a = history.getRecord(1);
    EXPECT_EQ("/books/", utf8(a->filePath));
    // Four fields are joined into one string, so a failure shows them together.
    EXPECT_EQ("A|Ann|(S #1)|100", utf8(a->title) + "|" + utf8(a->authors) + "|" + utf8(a->series) +
                                      "|" + std::to_string(a->fileSize));
    EXPECT_EQ("/p.1", utf8(a->lastPos.startPoint));
    EXPECT_EQ(1000, a->lastPos.percent);
    // An index past either end gives null, so callers must test the pointer.
    EXPECT_EQ(nullptr, history.getRecord(2));
    EXPECT_EQ(nullptr, history.getRecord(-1));
}

TEST(HistoryRecords, BooksAreKnownByNameAndSize) {
    FileHistory history;
    history.savePosition(wide("/x/Book.fb2"), 100, wide("first"), lString16(), lString16(),
                         makeLastPosition(wide("/p.1"), 0, 0, 0));
    history.savePosition(wide("/y/Book.fb2"), 200, wide("other size"), lString16(), lString16(),
                         makeLastPosition(wide("/p.2"), 0, 0, 0));
    EXPECT_EQ(2, history.getRecordCount());  // same name, different size: two books
    // The newer book is at index 0, so the older one with size 100 has moved to 1.
    EXPECT_EQ(1, history.findRecord(wide("Book.fb2"), 100));
    EXPECT_EQ(0, history.findRecord(wide("Book.fb2"), 200));
    EXPECT_EQ(-1, history.findRecord(wide("book.fb2"), 100));  // names are case-sensitive
    EXPECT_EQ(-1, history.findRecord(wide("Book.fb2"), 300));

    // The first book again, from another folder and with another title.
    history.savePosition(wide("/moved/Book.fb2"), 100, wide("renamed"), wide("someone"),
                         lString16(), makeLastPosition(wide("/p.9"), 0, 0, 0));
    // The folder is no part of a book's identity, so this save finds the record of size 100 and
    // moves it to the front instead of adding a third. The path and the position are replaced,
    // while the title and authors keep their first values.
    ASSERT_EQ(2, history.getRecordCount());
    const FileHistoryRecord* record = history.getRecord(0);
    EXPECT_EQ(100, record->fileSize);
    EXPECT_EQ("first", utf8(record->title));  // stays as first stored
    EXPECT_EQ("", utf8(record->authors));
    EXPECT_EQ("/moved/", utf8(record->filePath));  // reopened from where it is now
    EXPECT_EQ("/p.9", utf8(record->lastPos.startPoint));
}

TEST(HistoryRecords, AnEmptyPositionKeepsTheStoredPlace) {
    FileHistory history;
    history.savePosition(wide("/b/x.fb2"), 5, lString16(), lString16(), lString16(),
                         makeLastPosition(wide("/p[3].2"), 40, 100, 0));
    // An empty bookmark carries no place, so the start point and the 4000 from 40 of 100 must
    // survive this save.
    history.savePosition(wide("/b/x.fb2"), 5, lString16(), lString16(), lString16(), Bookmark());
    const FileHistoryRecord* record = history.getRecord(0);
    EXPECT_EQ("/p[3].2", utf8(record->lastPos.startPoint));
    EXPECT_EQ(4000, record->lastPos.percent);
    EXPECT_GT(record->lastPos.timestamp, 0);
}

TEST(HistoryRecords, RestorePositionBringsTheBookToTheFront) {
    FileHistory history;
    history.savePosition(wide("/b/one.fb2"), 1, lString16(), lString16(), lString16(),
                         makeLastPosition(wide("/one.1"), 0, 0, 0));
    history.savePosition(wide("/b/two.fb2"), 2, lString16(), lString16(), lString16(),
                         makeLastPosition(wide("/two.2"), 0, 0, 0));
    // Restoring also changes the history: the order was two, one, and the book found moves to the
    // front. The folder given here is not the stored one and does not matter.
    EXPECT_EQ("/one.1", utf8(history.restorePosition(wide("/elsewhere/one.fb2"), 1)));
    EXPECT_EQ("one.fb2|two.fb2", names(history));
    EXPECT_EQ("", utf8(history.restorePosition(wide("/b/two.fb2"), 3)));  // other size
    EXPECT_EQ("", utf8(history.restorePosition(wide("/b/three.fb2"), 2)));
    // The two failed lookups above must leave the order alone.
    EXPECT_EQ("one.fb2|two.fb2", names(history));
}

// ---------------------------------------------------------------- the file

TEST(HistoryFile, WritesTheExactFileForm) {
    FileHistory history;
    // Loading the fixture first shows that it is there and holds two records, before its bytes are
    // compared at the end.
    ASSERT_TRUE(history.load(streamOver(fixture("two-books.bmk"))));
    ASSERT_EQ(2, history.getRecordCount());

    // Built again from nothing, the same history gives the same bytes.
    FileHistory built;
    // The notes are saved first because each save puts its book at the front, and the file lists
    // them second. 9 of 9 is the end, 10000.
    built.savePosition(wide("notes.txt"), 0, lString16(), lString16(), lString16(),
                       makeLastPosition(wide("/FictionBook/body/text().0"), 9, 9, 0));
    built.savePosition(
        wide("/home/reader/books/отцы и дети.fb2"), 123456, wide("Fathers & Sons"),
        wide("Ivan S. Turgenev"), wide("(Classics #2)"),
        makeLastPosition(wide("/FictionBook/body/section[3]/p[12]/text().57"), 4567, 10000, 0));
    // savePosition stamped both records with the current time. The fixed times of the fixture are
    // put back, or the bytes would differ from run to run.
    built.getRecord(0)->lastPos.timestamp = 1700000000;
    built.getRecord(1)->lastPos.timestamp = 0;
    Bookmark comment;
    comment.type = BOOKMARK_COMMENT;
    comment.startPoint = wide("/FictionBook/body/section[2]/p/text().3");
    comment.endPoint = wide("/FictionBook/body/section[2]/p/text().11");
    // Percent is in hundredths, so 1205 stands for 12.05%.
    comment.percent = 1205;
    comment.timestamp = 1600000000;
    comment.headerText = wide("Chapter II");
    comment.selectionText = wide("nihilist");
    // The angle brackets are plain text here and must be escaped in the file, or a reader would
    // take them for an element.
    comment.commentText = wide("see <note> 7");
    built.getRecord(0)->bookmarks.push_back(comment);
    EXPECT_EQ(fixture("two-books.bmk"), savedBytes(built));
}

TEST(HistoryFile, LoadKeepsEveryFieldAndSaveGivesTheSameBytes) {
    std::string original = fixture("two-books.bmk");
    FileHistory history;
    ASSERT_TRUE(history.load(streamOver(original)));
    ASSERT_EQ(2, history.getRecordCount());

    // The file keeps the last position and the other marks in one list. Loading sorts them by
    // type: lastpos goes to the record's own field, the comment to its bookmarks.
    const FileHistoryRecord* book = history.getRecord(0);
    EXPECT_EQ("Fathers & Sons", utf8(book->title));
    EXPECT_EQ("Ivan S. Turgenev", utf8(book->authors));
    EXPECT_EQ("(Classics #2)", utf8(book->series));
    EXPECT_EQ("/home/reader/books/отцы и дети.fb2", utf8(book->getFullPath()));
    EXPECT_EQ(123456, book->fileSize);
    EXPECT_EQ(BOOKMARK_LASTPOS, book->lastPos.type);
    EXPECT_EQ(4567, book->lastPos.percent);
    EXPECT_EQ(1700000000, book->lastPos.timestamp);
    EXPECT_EQ("/FictionBook/body/section[3]/p[12]/text().57", utf8(book->lastPos.startPoint));
    ASSERT_EQ(1u, book->bookmarks.size());  // the comment stays in the bookmark list
    const Bookmark& comment = book->bookmarks[0];
    EXPECT_EQ(BOOKMARK_COMMENT, comment.type);
    EXPECT_EQ(1205, comment.percent);
    EXPECT_EQ("/FictionBook/body/section[2]/p/text().11", utf8(comment.endPoint));
    EXPECT_EQ("Chapter II|nihilist|see <note> 7", utf8(comment.headerText) + "|" +
                                                      utf8(comment.selectionText) + "|" +
                                                      utf8(comment.commentText));
    EXPECT_EQ(10000, history.getRecord(1)->lastPos.percent);
    EXPECT_EQ("", utf8(history.getRecord(1)->filePath));

    // Saving what was loaded must not alter a byte, including the order of the records and the
    // line ends.
    EXPECT_EQ(original, savedBytes(history));
}

TEST(HistoryFile, TextsThatNeedEscapingSurviveExactly) {
    // The surrogate is built from 16-bit units because valid UTF-8 has no form for half a pair.
    // 0xFFFD is the Unicode replacement character.
    const lChar16 loneSurrogate[] = {'x', 0xD800, 'y', 0};
    const lChar16 replaced[] = {'x', 0xFFFD, 'y', 0};
    struct Case {
        lString16 text;
        lString16 back;  // empty: the text itself
    } cases[] = {
        {wide("Fathers & Sons"), {}},
        {wide("<b>bold</b> \"quoted\" 'single'"), {}},
        {wide("&amp; &#32; &lt; written literally"), {}},
        {wide("Война и мир — 戦争と平和 €"), {}},
        {wide("two  spaces,   three, trailing  "), {}},
        {wide(" leading space"), {}},
        {wide("  two leading"), {}},
        {wide("tab\there, line\r\nbreak, lone\rcr, lf\n"), {}},
        {wide("controls \x01\x02\x1f\x7f end"), {}},
        {wide("]]> and ?> and -->"), {}},
        // Half a surrogate pair is no character: it comes back replaced.
        {lString16(loneSurrogate), lString16(replaced)},
    };
    FileHistory history;
    int size = 0;
    for (const Case& c : cases) {
        Bookmark mark = makeLastPosition(c.text, 1, 2, 3);
        mark.selectionText = c.text;
        // The size grows with each case, so each text gets a record of its own. The same text goes
        // into the title, authors and series to try each field.
        history.savePosition(wide("/folder/") + c.text, ++size, c.text, c.text, c.text, mark);
        // Some texts contain a slash, as in "</b>", and savePosition would split them there.
        // Setting both fields directly puts the whole text in each.
        history.getRecord(0)->fileName = c.text;
        history.getRecord(0)->filePath = c.text;
        history.getRecord(0)->bookmarks.push_back(mark);
        // The copy in the list gets another type, because a second lastpos mark would be loaded as
        // the last position and not as a bookmark.
        history.getRecord(0)->bookmarks.back().type = BOOKMARK_CORRECTION;
    }
    std::string saved = savedBytes(history);
    FileHistory back;
    ASSERT_TRUE(back.load(streamOver(saved)));
    ASSERT_EQ(history.getRecordCount(), back.getRecordCount());
    for (int i = 0; i < back.getRecordCount(); ++i) {
        // Records come back newest first, so the index is mirrored: with eleven cases, record 0
        // belongs to case 10 and record 10 to case 0.
        const Case& c = cases[back.getRecordCount() - 1 - i];  // most recent first
        // An empty second text means that the first must come back unchanged.
        const lString16& want = c.back.empty() ? c.text : c.back;
        const FileHistoryRecord* got = back.getRecord(i);
        std::string shown = utf8(c.text);
        EXPECT_TRUE(want == got->title) << shown << " came back as " << utf8(got->title);
        EXPECT_TRUE(want == got->authors) << shown;
        EXPECT_TRUE(want == got->series) << shown;
        EXPECT_TRUE(want == got->fileName) << shown;
        EXPECT_TRUE(want == got->filePath) << shown;
        EXPECT_TRUE(want == got->lastPos.startPoint) << shown;
        // The assertion stops the test before the first bookmark of an empty list is read.
        ASSERT_EQ(1u, got->bookmarks.size()) << shown;
        EXPECT_TRUE(want == got->bookmarks[0].selectionText) << shown;
    }
    // What was read back is written and read again unchanged.
    std::string again = savedBytes(back);
    FileHistory third;
    ASSERT_TRUE(third.load(streamOver(again)));
    EXPECT_TRUE(again == savedBytes(third));
}

TEST(HistoryFile, BookmarkNumbersAndTypesAreReadAsWritten) {
    // Percent is read into hundredths: "45.6%" gives 4560 and "7" gives 700. A value past 100% is
    // held to 10000, but one with too many digits to fit gives 0, as do letters and an absent
    // attribute. A timestamp may be negative, and one too large for 32 bits becomes 0.
    struct Case {
        const char* attributes;
        int32_t type;
        int32_t percent;
        int32_t timestamp;
    } cases[] = {
        {"type=\"position\" percent=\"45.67%\" timestamp=\"17\"", BOOKMARK_POSITION, 4567, 17},
        {"type=\"correction\" percent=\"45.6%\"", BOOKMARK_CORRECTION, 4560, 0},  // tenths
        {"type=\"comment\" percent=\"7\"", BOOKMARK_COMMENT, 700, 0},
        {"type=\"comment\" percent=\"100.00%\"", BOOKMARK_COMMENT, 10000, 0},
        {"type=\"comment\" percent=\"250.00%\"", BOOKMARK_COMMENT, 10000, 0},  // kept in range
        {"type=\"comment\" percent=\"99999999999999.99%\"", BOOKMARK_COMMENT, 0, 0},
        {"type=\"comment\" percent=\"x\" timestamp=\"-86400\"", BOOKMARK_COMMENT, 0, -86400},
        {"type=\"comment\" timestamp=\"99999999999\"", BOOKMARK_COMMENT, 0, 0},  // too large
        // A newer program's type, or none, must not take the last position's place.
        {"type=\"highlight\" percent=\"1.00%\"", BOOKMARK_UNKNOWN, 100, 0},
        {"percent=\"2.00%\"", BOOKMARK_UNKNOWN, 200, 0},
        {"type=\"unknown\"", BOOKMARK_UNKNOWN, 0, 0},
    };
    for (const Case& c : cases) {
        // The mark under test follows a valid lastpos mark. If its type were mistaken for lastpos,
        // the start point would change from /keep.1 to /other and the bookmark list would be
        // empty.
        std::string text = std::string(kHead) +
                           "<file><file-info><doc-filename>f</doc-filename></file-info>"
                           "<bookmark-list><bookmark type=\"lastpos\"><start-point>/keep.1"
                           "</start-point></bookmark><bookmark " +
                           c.attributes +
                           "><start-point>/other</start-point></bookmark>"
                           "</bookmark-list></file></FictionBookMarks>\r\n";
        FileHistory history;
        ASSERT_TRUE(history.load(streamOver(text))) << c.attributes;
        ASSERT_EQ(1, history.getRecordCount()) << c.attributes;
        const FileHistoryRecord* record = history.getRecord(0);
        EXPECT_EQ("/keep.1", utf8(record->lastPos.startPoint)) << c.attributes;
        // A mark of unknown type is kept in the list and not dropped.
        ASSERT_EQ(1u, record->bookmarks.size()) << c.attributes;
        EXPECT_EQ(c.type, record->bookmarks[0].type) << c.attributes;
        EXPECT_EQ(c.percent, record->bookmarks[0].percent) << c.attributes;
        EXPECT_EQ(c.timestamp, record->bookmarks[0].timestamp) << c.attributes;
    }
}

TEST(HistoryFile, DamagedFilesLoadWhatCanBeRead) {
    // The result of load tells whether the history's root element was found, not whether the file
    // was whole: cut files still count as loaded. A record is kept once its file information has
    // closed, so "b" cut inside a bookmark stays and "half-a-na" goes.
    struct Case {
        const char* what;
        std::string text;
        bool loaded;
        const char* names;
    } cases[] = {
        {"empty", "", false, ""},
        {"not a history", "plain text, no markup at all", false, ""},
        {"another XML document", "<?xml version=\"1.0\"?><FictionBook><file/></FictionBook>", false,
         ""},
        {"files in file order",
         std::string(kHead) + recordText("a") + recordText("b") + "</FictionBookMarks>\r\n", true,
         "a|b"},
        {"cut inside a bookmark: the record is kept",
         std::string(kHead) + recordText("a") +
             "<file><file-info><doc-filename>b</doc-filename></file-info><bookmark-list>"
             "<bookmark type=\"comment\"><start-po",
         true, "a|b"},
        {"cut inside the file information: the record is dropped",
         std::string(kHead) + recordText("a") + "<file><file-info><doc-filename>half-a-na", true,
         "a"},
        {"lost closing tags end with their enclosing element",
         std::string(kHead) +
             "<file><file-info><doc-filename>a</doc-filename><doc-title>T</file-info>"
             "<bookmark-list><bookmark type=\"lastpos\"><start-point>/x.1</bookmark-list>"
             "</file>" +
             recordText("b") + "</FictionBookMarks>",
         true, "a|b"},
        {"unknown and foreign elements are skipped with their content",
         std::string(kHead) + "<settings><file><doc-filename>no</doc-filename></file></settings>" +
             "<x:file><file-info><doc-filename>no</doc-filename></file-info></x:file>" +
             recordText("a") + "<future><deep><file/></deep></future>" + recordText("b") +
             "</FictionBookMarks>",
         true, "a|b"},
        {"stray closing tags",
         std::string(kHead) + "</file></bookmark></nothing>" + recordText("a") +
             "</file-info></FictionBookMarks>",
         true, "a"},
        {"a record outside the root is not a record",
         recordText("outside") + std::string(kHead) + recordText("a") + "</FictionBookMarks>" +
             recordText("after"),
         true, "a"},
        {"a file size that does not fit",
         std::string(kHead) +
             "<file><file-info><doc-filename>a</doc-filename><doc-filesize>99999999999"
             "</doc-filesize></file-info></file>",
         true, "a"},
    };
    for (const Case& c : cases) {
        FileHistory history;
        EXPECT_EQ(c.loaded, history.load(streamOver(c.text))) << c.what;
        // The names are compared even where loading fails, since a failed load must leave the
        // history empty.
        EXPECT_EQ(c.names, names(history)) << c.what;
    }
}

TEST(HistoryFile, LostClosingTagsKeepTheFieldsReadBeforeThem) {
    // The size element is never closed, so the title opens inside it and is skipped as an
    // unexpected child. The closing file-info tag then ends both, and the 42 read before the title
    // is still stored. The start point is ended in the same way by the closing bookmark-list tag.
    std::string text = std::string(kHead) +
                       "<file><file-info><doc-filename>a</doc-filename><doc-filesize>42"
                       "<doc-title>T</file-info><bookmark-list><bookmark type=\"lastpos\" "
                       "percent=\"3.50%\"><start-point>/x.1</bookmark-list></file>";
    FileHistory history;
    ASSERT_TRUE(history.load(streamOver(text)));
    ASSERT_EQ(1, history.getRecordCount());
    const FileHistoryRecord* record = history.getRecord(0);
    EXPECT_EQ(42, record->fileSize);
    EXPECT_EQ("", utf8(record->title));  // opened inside the size: skipped
    EXPECT_EQ("/x.1", utf8(record->lastPos.startPoint));
    // "3.50%" is 350 hundredths, so the attributes survive although the bookmark was never closed.
    EXPECT_EQ(350, record->lastPos.percent);
}

TEST(HistoryFile, EveryTruncationLoadsTheCompleteRecordsBeforeIt) {
    std::string whole = fixture("two-books.bmk");
    FileHistory complete;
    ASSERT_TRUE(complete.load(streamOver(whole)));
    std::string allNames = names(complete);
    // The range includes both ends: cut 0 is an empty file and the last cut is the whole one.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        std::string part = whole.substr(0, cut);
        FileHistory history;
        // The result is ignored because short cuts end before the root element and longer ones do
        // not. What matters is which records come out.
        history.load(streamOver(part));
        std::string got = names(history);
        // The names must be found at position 0, so records go missing from the end and never from
        // the middle. An empty list is found at 0 as well.
        EXPECT_EQ(0u, allNames.find(got)) << "cut at " << cut << " gave " << got;
        for (int i = 0; i < history.getRecordCount(); ++i) {
            const FileHistoryRecord* record = history.getRecord(i);
            // Records keep the order of the file, so index i names the same book in both
            // histories.
            const FileHistoryRecord* full = complete.getRecord(i);
            // A kept record has the whole file information.
            EXPECT_EQ(full->fileSize, record->fileSize) << "cut at " << cut;
            EXPECT_TRUE(full->title == record->title) << "cut at " << cut;
        }
    }
}

TEST(HistoryFile, CorruptedBytesNeverBreakTheReader) {
    std::string whole = fixture("two-books.bmk");
    // A declared encoding the file is not in gives nonsense, not a failure.
    std::string misdeclared = whole;
    // The first "utf-8" in the fixture is the one in its XML declaration. The bytes stay as they
    // are while the declaration claims a different encoding.
    misdeclared.replace(misdeclared.find("utf-8"), 5, "utf-16");
    FileHistory decodedWrongly;
    decodedWrongly.load(streamOver(misdeclared));
    // The number of records read from nonsense is not fixed, but it cannot exceed the two in the
    // file.
    EXPECT_LE(decodedWrongly.getRecordCount(), 2);

    // The set holds the characters that shape markup, a zero byte, and 0xFF, which never occurs in
    // valid UTF-8.
    const char replacements[] = {'\0', '<', '>', '/', '&', '"', '\xFF'};
    for (size_t at = 0; at < whole.size(); ++at) {
        for (char replacement : replacements) {
            std::string damaged = whole;
            damaged[at] = replacement;
            FileHistory history;
            // Whether it loads depends on the byte that was hit, so the result is ignored. The
            // test asks that the reader returns and that one changed byte does not make a third
            // record appear.
            history.load(streamOver(damaged));
            EXPECT_LE(history.getRecordCount(), 2) << "byte " << at;
        }
    }
}

TEST(HistoryFile, DeepNestingOfUnknownElementsIsBounded) {
    // The reader has to go through 20,000 open levels and come back out of them. If it lost count
    // of the closing tags, the record after them would not be seen as a child of the root and
    // "after" would be lost.
    std::string text = kHead;
    for (int i = 0; i < 20000; ++i)
        text += "<deep>";
    text += recordText("inside");  // skipped with the unknown element around it
    for (int i = 0; i < 20000; ++i)
        text += "</deep>";
    text += recordText("after") + "</FictionBookMarks>";
    FileHistory history;
    ASSERT_TRUE(history.load(streamOver(text)));
    EXPECT_EQ("after", names(history));
}

TEST(HistoryFile, NoCountOfRecordsOrBookmarksIsDropped) {
    // Past what the earlier count limits (65 536 of each) let through.
    const int count = 65537;
    std::string text = kHead;
    // The records are alike in name and size, yet each one counts: loading does not merge equal
    // books in the way that savePosition does.
    for (int i = 0; i < count; ++i)
        text += "<file><file-info><doc-filename>r</doc-filename></file-info></file>";
    text += "</FictionBookMarks>";
    FileHistory records;
    ASSERT_TRUE(records.load(streamOver(text)));
    EXPECT_EQ(count, records.getRecordCount());

    text = std::string(kHead) +
           "<file><file-info><doc-filename>b</doc-filename></file-info>"
           "<bookmark-list>";
    // These marks have no content and close themselves, but they are still bookmarks. The lastpos
    // mark comes after them, so a reader that stopped at a limit would miss it.
    for (int i = 0; i < count; ++i)
        text += "<bookmark type=\"comment\"/>";
    text +=
        "<bookmark type=\"lastpos\"><start-point>/last.1</start-point></bookmark>"
        "</bookmark-list></file></FictionBookMarks>";
    FileHistory bookmarks;
    ASSERT_TRUE(bookmarks.load(streamOver(text)));
    ASSERT_EQ(1, bookmarks.getRecordCount());
    // The lastpos mark is not part of this count, as it goes to its own field.
    EXPECT_EQ(size_t(count), bookmarks.getRecord(0)->bookmarks.size());
    EXPECT_EQ("/last.1", utf8(bookmarks.getRecord(0)->lastPos.startPoint));
}

TEST(HistoryFile, OnlyTheFirstBytesUpToTheLimitAreRead) {
    // The second record's file information ends exactly at the limit; one
    // more byte of padding before it pushes its last '>' past the limit. The
    // limit is a parameter so that this runs on kilobytes, not a gibibyte.
    const uint32_t limit = 4096;
    // The second record is left open after its file information, which is the point from which a
    // record is kept.
    std::string second = "<file><file-info><doc-filename>b</doc-filename></file-info>";
    for (int extra = 0; extra <= 1; ++extra) {
        std::string text = std::string(kHead) + recordText("a") + "<padding>";
        std::string tail = "</padding>" + second;
        // The padding fills what the beginning and the tail leave free, so the text ends at byte
        // 4096 for extra 0 and at 4097 for extra 1. The closing padding tag is in the tail, so the
        // second record is a child of the root.
        text.append(limit - text.size() - tail.size() + extra, 'p');
        text += tail;
        ASSERT_EQ(limit + extra, text.size());
        // These closing tags lie past the limit in both rounds, so the reader never sees them.
        text += "</file></FictionBookMarks>";
        FileHistory history;
        history.load(streamOver(text), limit);
        // With extra 0 the last '>' is byte 4096 and "b" is kept. With extra 1 it is byte 4097,
        // the file information stays open and "b" is dropped.
        EXPECT_EQ(extra ? "a" : "a|b", names(history)) << "extra " << extra;
    }
    // The default limit is one gibibyte, 1,073,741,824 bytes, which still fits in 32 bits.
    EXPECT_EQ(1024u * 1024u * 1024u, kMaxHistoryFileBytes);
}

TEST(HistoryFile, SaveRefusesStreamsItCannotWrite) {
    FileHistory history;
    history.savePosition(wide("a.fb2"), 1, lString16(), lString16(), lString16(), Bookmark());
    // The text has a name because the read-only stream refers to it.
    std::string bytes = "read only";
    // A read-only stream and a null one are both reported through the result, so callers have to
    // look at it.
    EXPECT_FALSE(history.save(streamOver(bytes)));
    EXPECT_FALSE(history.save(SharedRef<BkStream>()));
    EXPECT_FALSE(history.load(SharedRef<BkStream>()));
}

// ---------------------------------------------------------- the file on disk

TEST(HistoryDiskFile, SavesWholeAndLoadsBack) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    FileHistory history;
    ASSERT_TRUE(history.load(streamOver(fixture("two-books.bmk"))));
    ASSERT_TRUE(history.saveToFile(wide(path.c_str())));
    EXPECT_EQ(fixture("two-books.bmk"), fileBytes(path));
    // The folder must hold this one name, so a save leaves no helper file beside it.
    EXPECT_EQ(std::vector<std::string>{"om3hist.bmk"}, folderEntries(folder.path));

    FileHistory back;
    ASSERT_TRUE(back.loadFromFile(wide(path.c_str())));
    EXPECT_EQ(names(history), names(back));
    // A file that does not exist and an empty path both give false instead of an error of another
    // kind.
    EXPECT_FALSE(back.loadFromFile(wide(folder.file("missing.bmk").c_str())));
    EXPECT_FALSE(back.loadFromFile(lString16()));
}

TEST(HistoryDiskFile, AFailedWriteLeavesTheOldFileAndReportsIt) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    folder.write("om3hist.bmk", fixture("two-books.bmk"));
    FileHistory history;
    ASSERT_TRUE(history.loadFromFile(wide(path.c_str())));
    // The history now differs from the file, so a write that got through would show in the bytes
    // compared below.
    history.savePosition(wide("/new/book.fb2"), 7, wide("New"), lString16(), lString16(),
                         makeLastPosition(wide("/p.1"), 1, 2, 0));

    // The disk takes no more than 100 bytes of any file: the write fails.
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    // The soft limit alone is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 100;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error instead, so this has to come before the limit is set.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // The result is kept and checked later, so that nothing GoogleTest writes falls under the
    // limit of 100 bytes.
    bool saved = history.saveToFile(wide(path.c_str()));
    // The limit goes back before the signal handler does, so there is no moment with the low limit
    // and a deadly signal.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(fixture("two-books.bmk"), fileBytes(path));
    // The failed attempt must not leave a partly written file in the folder either.
    EXPECT_EQ(std::vector<std::string>{"om3hist.bmk"}, folderEntries(folder.path));
    EXPECT_FALSE(history.saveToFile(wide(folder.file("no/such/folder/om3hist.bmk").c_str())));
    // The same history saves once the limit is lifted, so a failed write costs none of the records
    // in memory.
    EXPECT_TRUE(history.saveToFile(wide(path.c_str())));
}

TEST(HistoryDiskFile, AnUnreadableFileIsKeptAsACopyBeforeItIsWrittenOver) {
    // Damaged in different ways: not XML of the history, cut short before the
    // root element, bytes that are no text at all.
    const std::string damaged[] = {
        "<html><body>not a history</body></html>",
        std::string(kHead).substr(0, 20),
        std::string("\x00\xFF\xFE<FictionBook", 14),
    };
    // The last text starts with a zero byte, so its length is passed along with it. Without the
    // length the string would end before its first character.
    for (const std::string& bytes : damaged) {
        // Each round has its own folder, so the copy found below comes from this damage and not
        // from the round before.
        TempDir folder;
        std::string path = folder.file("om3hist.bmk");
        folder.write("om3hist.bmk", bytes);
        FileHistory history;
        EXPECT_FALSE(history.loadFromFile(wide(path.c_str())));
        // The copy is there right after loading, before any save could replace the damaged bytes.
        EXPECT_EQ(bytes, fileBytes(path + ".bak"));

        history.savePosition(wide("/new/book.fb2"), 7, wide("New"), lString16(), lString16(),
                             makeLastPosition(wide("/p.1"), 1, 2, 0));
        // With a copy made, the save may write over the damaged file and reports Saved. The file
        // then loads normally with the one new book.
        ASSERT_EQ(HistorySaveResult::Saved, history.saveMergedToFile(wide(path.c_str())));
        EXPECT_EQ(bytes, fileBytes(path + ".bak"));
        FileHistory again;
        EXPECT_TRUE(again.loadFromFile(wide(path.c_str())));
        EXPECT_EQ("book.fb2", names(again));
    }
}

TEST(HistoryDiskFile, AnEarlierCopyIsNeverWrittenOver) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    folder.write("om3hist.bmk.bak", "the copy of an earlier damage");
    folder.write("om3hist.bmk", "damaged once more");
    FileHistory history;
    // The name .bak is taken by different bytes, so the new damage goes to the next name, .bak.1.
    EXPECT_FALSE(history.loadFromFile(wide(path.c_str())));
    EXPECT_EQ("the copy of an earlier damage", fileBytes(path + ".bak"));
    EXPECT_EQ("damaged once more", fileBytes(path + ".bak.1"));

    // The same damage read again makes no second copy.
    FileHistory rereading;
    // The file still has the bytes held in .bak.1, so no further name is used up.
    rereading.loadFromFile(wide(path.c_str()));
    EXPECT_EQ("<missing>", fileBytes(path + ".bak.2"));

    // With every copy name taken, nothing is written over the file.
    for (int i = 2; i <= 9; ++i)
        folder.write("om3hist.bmk.bak." + std::to_string(i), "taken");
    // The bytes are new again, so they need a copy of their own. The damage from before already
    // has one and would not show the shortage.
    folder.write("om3hist.bmk", "a third damage");
    FileHistory noRoom;
    noRoom.loadFromFile(wide(path.c_str()));
    noRoom.savePosition(wide("/b.fb2"), 7, lString16(), lString16(), lString16(),
                        makeLastPosition(wide("/p.1"), 1, 2, 0));
    // Untouched is a result apart from Saved, so a caller can tell that the new position is in
    // memory and not on disk.
    EXPECT_EQ(HistorySaveResult::Untouched, noRoom.saveMergedToFile(wide(path.c_str())));
    EXPECT_EQ("a third damage", fileBytes(path));
}

TEST(HistoryDiskFile, AFileLongerThanTheReadLimitIsLeftUntouchedForTheRun) {
    // What lies past the limit is never read, so a save would drop it.
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    // The 4096 blanks alone are as long as the limit used below, so the second record begins past
    // it wherever the first one ends.
    std::string bytes = std::string(kHead) + recordText("first.fb2") + std::string(4096, ' ') +
                        recordText("beyond.fb2") + "</FictionBookMarks>\r\n";
    folder.write("om3hist.bmk", bytes);
    FileHistory history;
    history.loadFromFile(wide(path.c_str()), 4096);
    EXPECT_EQ("first.fb2", names(history));
    // The name and the size of 10 match the record in the file, so this changes a known book and
    // adds none.
    history.savePosition(wide("/first.fb2"), 10, lString16(), lString16(), lString16(),
                         makeLastPosition(wide("/p.9"), 1, 2, 0));
    // The limit is passed again because the merging save also takes one; its default is far larger
    // than this file.
    EXPECT_EQ(HistorySaveResult::Untouched, history.saveMergedToFile(wide(path.c_str()), 4096));
    EXPECT_EQ(bytes, fileBytes(path));
    // No copy is made here, unlike for a damaged file, because the file itself stays as it is.
    EXPECT_EQ(std::vector<std::string>{"om3hist.bmk"}, folderEntries(folder.path));
}

TEST(HistoryDiskFile, AReadableOrEmptyFileMakesNoCopy) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    folder.write("om3hist.bmk", fixture("two-books.bmk"));
    FileHistory history;
    EXPECT_TRUE(history.loadFromFile(wide(path.c_str())));
    EXPECT_EQ(std::vector<std::string>{"om3hist.bmk"}, folderEntries(folder.path));

    // An empty file holds no history: an older copy stays as it was.
    folder.write("om3hist.bmk", "");
    folder.write("om3hist.bmk.bak", "an older copy");
    FileHistory empty;
    // An empty file also fails to load, so the result alone does not tell whether a copy was made.
    EXPECT_FALSE(empty.loadFromFile(wide(path.c_str())));
    EXPECT_EQ("an older copy", fileBytes(path + ".bak"));
}

TEST(HistoryRecords, APositionInABookComesBackAsTheSamePointer) {
    std::unique_ptr<ldomDocument> book = parseXmlDocument(
        fictionBook("<title-info><book-title>T</book-title></title-info>",
                    "<body><section><p>one</p></section><section><p>a</p><p>two words</p>"
                    "</section></body>"));
    // Offset 4 of "two words" is just before the second word. The pointer leads into the book,
    // which is declared first and so outlives it.
    DocPointer place =
        createPointer(book.get(), wide("/FictionBook/body/section[2]/p[2]/text().4"));
    ASSERT_FALSE(place.isNull());

    FileHistory history;
    history.savePosition(wide("/b/book.fb2"), 77, lString16(), lString16(), lString16(),
                         makeLastPosition(place, 300, 400, 0));
    // The pointer is turned back into the same path it was made from, and 300 of 400 gives 7500.
    EXPECT_EQ("/FictionBook/body/section[2]/p[2]/text().4",
              utf8(history.getRecord(0)->lastPos.startPoint));
    EXPECT_EQ(7500, history.getRecord(0)->lastPos.percent);

    FileHistory reloaded;
    ASSERT_TRUE(reloaded.load(streamOver(savedBytes(history))));
    // The position goes from pointer to text, through the file's bytes, and back to a pointer in
    // the same document, where it must compare equal.
    EXPECT_TRUE(place == reloaded.restorePosition(book.get(), wide("/b/book.fb2"), 77));
    EXPECT_TRUE(reloaded.restorePosition(book.get(), wide("/b/book.fb2"), 78).isNull());

    // A stored text that names nothing in this document gives no position.
    reloaded.getRecord(0)->lastPos.startPoint = wide("/FictionBook/body/section[9]/p.0");
    EXPECT_TRUE(reloaded.restorePosition(book.get(), wide("/b/book.fb2"), 77).isNull());
    // A null pointer becomes an empty start point, the same "no position" as an empty text.
    EXPECT_TRUE(makeLastPosition(DocPointer(), 1, 2, 3).startPoint.empty());
}

// -------------------------------------------------------------------- dates

TEST(HistoryDates, LastAccessIsShownInLocalTime) {
    // In these zone strings the number is what must be added to local time to get UTC, so EST5 is
    // five hours behind and JST-9 nine ahead. 22:13 UTC becomes 17:13 in the first and 07:13 on
    // the next day in the second. The last row is a leap day in a year divisible by 400.
    struct Case {
        const char* zone;
        int32_t timestamp;
        const char* date;
        const char* dateAndTime;
    } cases[] = {
        {"UTC0", 0, "01.01.1970", "01.01.1970 00:00"},
        {"UTC0", 1700000000, "14.11.2023", "14.11.2023 22:13"},
        {"EST5", 1700000000, "14.11.2023", "14.11.2023 17:13"},
        {"JST-9", 1700000000, "15.11.2023", "15.11.2023 07:13"},  // the next day there
        {"UTC0", 951782400, "29.02.2000", "29.02.2000 00:00"},
    };
    for (const Case& c : cases) {
        // The zone lasts for one round: the destructor restores the old one before the next case
        // sets its own.
        TimeZone zone(c.zone);
        FileHistoryRecord record;
        record.lastPos.timestamp = c.timestamp;
        EXPECT_EQ(c.date, utf8(formatDate(record, false))) << c.zone << " " << c.timestamp;
        EXPECT_EQ(c.dateAndTime, utf8(formatDate(record, true))) << c.zone << " " << c.timestamp;
    }
}
