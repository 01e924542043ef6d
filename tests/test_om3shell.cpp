// The reader window's rules that need no display: where its files are, the
// settings defaults, the header flags, the pixels handed to the screen, the
// recent books cells, the built-in icons and the document adapter's paging
// and remembered places.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "bkcontainer.h"
#include "bkdrawbuf.h"
#include "bkfont.h"
#include "bkstream.h"
#include "isolate_marks.h"
#include "ldompointer.h"
#include "om3reader.h"
#include "om3resources.h"
#include "om3shell.h"
#include "stream_test_support.h"

namespace {

// Calls the reader shell's functions on literal values, temporary folders and real books, and
// compares the results as UTF-8 text, which the helper below produces from the program's own
// strings. The ReaderTest tests share the fonts of the default engine, and most of them start from
// open(), which loads the sample book and lays it out. The history tests save a place, read the
// file back in a second reader and restore the place before the first layout. The umask, the
// signal handlers and the stall flag belong to the whole process, so the tests that change them
// put them back or release them.
std::string utf8(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    return std::string(bytes.c_str(), bytes.length());
}

// The history test compares this path with lastBookPath() character for character, so the
// "/../../" in it has to survive both loading and the history file.
const std::string kSampleBook =
    std::string(OMBREL_TEST_DATA) + "/../../data/sample/ombrel-guide.fb2";

// A command that contains a separator decides the folder by itself, up to its last slash or
// backslash: "./reader" gives "./" although the program file is in /opt/x. The resolved program
// file counts only when the command is a bare name.
TEST(ProgramDirectory, ComesFromTheCommandOrTheRunningProgram) {
    struct Case {
        const char* argv0;
        const char* executable;
        const char* directory;
        char separator;
    } cases[] = {
        {"./reader", "/opt/x/reader", "./", '/'},
        {"/usr/lib/ombrel/ombrel", "", "/usr/lib/ombrel/", '/'},
        {"c:\\books\\reader.exe", "", "c:\\books\\", '\\'},
        {"a/b\\reader", "", "a/b\\", '\\'},
        // Started through PATH: the folder of the resolved program file.
        {"reader", "/opt/ombrel/reader", "/opt/ombrel/", '/'},
        {"reader", "", "", '/'},
    };
    for (const Case& c : cases) {
        // Starting from 0 shows a call that leaves the separator unset; even the case with no
        // folder at all has to report '/'.
        lChar16 separator = 0;
        lString16 directory = programDirectory(c.argv0, c.executable, &separator);
        EXPECT_EQ(utf8(directory), c.directory) << c.argv0;
        EXPECT_EQ(separator, lChar16(c.separator)) << c.argv0;
    }
}

TEST(StartUp, QuotesFontNamesAndDataFilePaths) {
    EXPECT_EQ(utf8(stripQuotes(lString16("\"/books/a b.fb2\""))), "/books/a b.fb2");
    // An opening quote goes even without a closing one, and a lone quote gives an empty string, so
    // the same character must not be cut twice.
    EXPECT_EQ(utf8(stripQuotes(lString16("\"x"))), "x");
    EXPECT_EQ(utf8(stripQuotes(lString16("\""))), "");
    EXPECT_EQ(utf8(stripQuotes(lString16("plain"))), "plain");

    // The ending is compared without regard to case, must come last ("a.ttf.bak" fails) and needs
    // a name in front of it (".ttf" fails).
    struct {
        const char* name;
        bool registered;
    } fonts[] = {{"X.TTF", true},     {"DejaVuSans.ttf", true}, {".ttf", false},
                 {"font.otf", false}, {"a.ttf.bak", false},     {"b.Ttf", true}};
    for (const auto& f : fonts)
        EXPECT_EQ(isTrueTypeFileName(lString16(f.name)), f.registered) << f.name;

    EXPECT_EQ(utf8(userDataFilePath(lString16("/home/u/.ombrel"), "om3.ini")),
              "/home/u/.ombrel/om3.ini");
    // The joining separator follows the folder's own style: a path with a backslash in it gets a
    // backslash, even where its last separator is a slash, and a path with neither gets a slash.
    EXPECT_EQ(utf8(userDataFilePath(lString16("C:\\Users\\u/x"), "om3.ini")),
              "C:\\Users\\u/x\\om3.ini");
    EXPECT_EQ(utf8(userDataFilePath(lString16("data"), "om3hist.bmk")), "data/om3hist.bmk");
}

TEST(StartUp, UserDataFolderIsPrivate) {
    char pattern[] = "/tmp/om3shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = std::string(pattern) + "/.ombrel";
    // With the umask at 0 the system removes no permission bits, so the 0700 checked below has to
    // come from the function itself and not from the user's settings.
    mode_t oldMask = umask(0);
    EXPECT_TRUE(ensurePrivateDirectory(decodeUtf8(lString8(folder.c_str()))));
    // The umask belongs to the whole process, so it is put back before anything else creates
    // files.
    umask(oldMask);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // An existing folder is accepted as it is; a file in its place is not.
    EXPECT_TRUE(ensurePrivateDirectory(decodeUtf8(lString8(folder.c_str()))));
    std::string file = std::string(pattern) + "/file";
    fclose(fopen(file.c_str(), "w"));
    EXPECT_FALSE(ensurePrivateDirectory(decodeUtf8(lString8(file.c_str()))));
    // rmdir() removes only empty folders, so what lies inside the temporary folder goes first.
    remove(file.c_str());
    rmdir(folder.c_str());
    rmdir(pattern);
}

TEST(StartUp, WindowKeepsPageProportionsOnTheScreen) {
    // The top offset of 40 comes off the height before scaling: 768 - 40 = 728. The factor is in
    // 256ths, the smaller of 422 for the width and 224 for the height, which gives a window of 533
    // x 726 after integer division.
    WindowGeometry g = initialWindowGeometry(1024, 768);
    EXPECT_EQ(g.x, 20);
    EXPECT_EQ(g.y, 40);
    // min(1024*256/620, 728*256/830) = 224.
    EXPECT_EQ(g.width, 224 * 610 / 256);
    EXPECT_EQ(g.height, 224 * 830 / 256);
    // Here the height is the limit: 1040*256/830 gives 320, and 320*830/256 is 1037, within the
    // 1040 left below the offset.
    WindowGeometry wide = initialWindowGeometry(3840, 1080);
    EXPECT_LE(wide.height, 1080 - 40);
    // Here the width is the limit: 600*256/620 gives 247, and 247*610/256 is 588, within the bound
    // of 590.
    WindowGeometry narrow = initialWindowGeometry(600, 2000);
    EXPECT_LE(narrow.width, 600 * 610 / 620);
}

TEST(Settings, EveryKeyGetsItsDefaultAndStoredValuesStay) {
    OMPropRef settings = newPropContainer();
    // Stored before the defaults are filled in, to show that filling touches missing keys only.
    settings->setInt(om3key::fontSize, 20);
    fillDefaultSettings(*settings);
    EXPECT_EQ(settings->getIntOr(om3key::fontSize, 0), 20);
    // The fallback passed to each getter differs from the expected default, so a key that was
    // never filled in fails instead of passing by chance.
    EXPECT_EQ(settings->getIntOr(om3key::toolbarSize, -1), 2);
    EXPECT_EQ(settings->getIntOr(om3key::backgroundColor, 0), 16777184);
    EXPECT_EQ(settings->getIntOr(om3key::fontColor, 0), 96);
    EXPECT_EQ(settings->getIntOr(om3key::viewMode, -1), 2);
    EXPECT_TRUE(settings->getBoolOr(om3key::openRecent, false));
    EXPECT_EQ(settings->getIntOr(om3key::linkColor, 0), 0x1A5FB4);
    EXPECT_TRUE(settings->getBoolOr(om3key::notesInPopup, false));
    EXPECT_FALSE(settings->getBoolOr(om3key::windowFullscreen, true));
    // The window rectangle gets no default, so its absence tells that no window place has been
    // saved yet.
    EXPECT_FALSE(settings->contains(om3key::windowRect));
    // The count includes the font size stored above. A new default setting changes this number, so
    // the two have to be updated together.
    EXPECT_EQ(settings->getCount(), 23);  // the table's keys but the rectangle

    // Stored sizes are forced into the range 0 to 3: 7 becomes 3 and -1 becomes 0.
    struct {
        int stored;
        int size;
    } sizes[] = {{7, 3}, {-1, 0}, {0, 0}, {2, 2}};
    for (const auto& s : sizes)
        EXPECT_EQ(clampToolbarSize(s.stored), s.size) << s.stored;
}

TEST(Settings, HeaderFlagsFollowTheKeys) {
    OMPropRef settings = newPropContainer();
    // An empty container counts as everything switched on: 63 is the six lowest bits set.
    EXPECT_EQ(headerFlagsFromSettings(*settings), 63);
    settings->setBool(om3key::headerClock, false);
    settings->setBool(om3key::headerAuthor, false);
    // Each switched-off item clears its own bit, which leaves 63 - 16 - 4 = 43.
    EXPECT_EQ(headerFlagsFromSettings(*settings), 63 - 16 - 4);
    // The main switch hides the header without erasing the single choices, so switching it on
    // again brings back 43 and not 63.
    settings->setBool(om3key::headerEnabled, false);
    EXPECT_EQ(headerFlagsFromSettings(*settings), 0);
    settings->setBool(om3key::headerEnabled, true);
    EXPECT_EQ(headerFlagsFromSettings(*settings), 63 - 16 - 4);
}

TEST(Painting, BufferPixelsBecomeScreenColours) {
    BkGrayDrawBuf gray(4, 1, 2);
    // 0x1B is 00 01 10 11 in binary, so the four pixels hold 0, 1, 2 and 3 from left to right,
    // highest bits first. Level 0 is white and each step takes off 85: 255, 170, 85, 0.
    gray.getScanLine(0)[0] = 0x1B;
    // Sized for the eight pixels of the one-bit row below; the four grey ones fill only the first
    // 12 bytes.
    unsigned char rgb[3 * 8];
    drawBufToRgb(gray, rgb);
    const unsigned char grayLevels[4] = {255, 170, 85, 0};
    for (int x = 0; x < 4; ++x) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgb[x * 3 + c], grayLevels[x]) << x;
    }

    BkGrayDrawBuf mono(8, 1, 1);
    // The highest bit is the leftmost pixel, and a set bit is black.
    mono.getScanLine(0)[0] = 0x80;
    drawBufToRgb(mono, rgb);
    EXPECT_EQ(rgb[0], 0);
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(rgb[x * 3], 255) << x;

    BkColorDrawBuf color(2, 2);
    color.clear(0x123456);
    // The right and bottom edges are not included, so this paints the single pixel at (1, 1).
    color.fillRect(1, 1, 2, 2, 0xFF8001);
    unsigned char rgb4[3 * 4];
    drawBufToRgb(color, rgb4);
    // The rows follow each other without padding, 6 bytes for two pixels. Rows padded to 8 bytes
    // would shift the second one and overrun the buffer.
    const unsigned char expected[12] = {0x12, 0x34, 0x56, 0x12, 0x34, 0x56,
                                        0x12, 0x34, 0x56, 0xFF, 0x80, 0x01};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rgb4[i], expected[i]) << i;
}

const BkTextDirection kLtr = BkTextDirection::Ltr;
const BkTextDirection kRtl = BkTextDirection::Rtl;

// In the expected texts '<' and '>' stand for the mark that opens a left-to-right or right-to-left
// isolate, and '|' for the one that closes it. Author and title are joined by ". ", a series
// follows a title after a space but an author alone after ". ", and the file name appears only
// when the other three are empty.
TEST(RecentBooks, CellsNameTheBookAndItsPlace) {
    struct {
        const char* title;
        BkTextDirection titleDirection;
        const char* authors;
        const char* series;
        const char* text;
    } books[] = {
        {"T", kLtr, "A", "S", "<A|. <T| <S|"},
        {"", kLtr, "A", "", "<A|"},
        {"", kLtr, "", "S", "<S|"},
        {"", kLtr, "", "", "<file.fb2|"},
        {"T", kLtr, "", "S", "<T| <S|"},
        {"", kLtr, "A", "S", "<A|. <S|"},
        // a title set right to left beside a left-to-right author
        {"CSS: \xD7\x90", kRtl, "Dave", "", "<Dave|. >CSS: \xD7\x90|"},
        // the series by its first strong character
        {"T", kLtr, "", "(\xD7\x90 #2)", "<T| >(\xD7\x90 #2)|"},
    };
    for (const auto& b : books) {
        EXPECT_EQ(isolateMarks(recentBookText(
                      decodeUtf8(lString8(b.title)), b.titleDirection, lString16(b.authors), kLtr,
                      decodeUtf8(lString8(b.series)), lString16("file.fb2"))),
                  b.text);
    }
    // The position is in hundredths of a percent and is cut, not rounded: 2537 gives 25% and 99
    // gives 0%.
    EXPECT_EQ(utf8(recentPositionText(10000)), "100%");
    EXPECT_EQ(utf8(recentPositionText(99)), "0%");
    EXPECT_EQ(utf8(recentPositionText(2537)), "25%");
}

TEST(IconArchive, HoldsEveryToolbarIconInEverySizeStored) {
    SharedRef<BkContainer> archive =
        openArchive(createMemoryStream(om3IconArchive, om3IconArchiveSize));
    ASSERT_FALSE(archive.isNull());
    const char* names[] = {"configure",
                           "editcopy",
                           "fileopen",
                           "filesaveas",
                           "help",
                           "nav_back",
                           "next",
                           "player_playlist",
                           "previous",
                           "project_open",
                           "rotate_ccw",
                           "rotate_cw",
                           "view_left_right",
                           "viewmag-",
                           "viewmag+",
                           "window_fullscreen",
                           "window_nofullscreen",
                           "find",
                           "bookmark_add"};
    for (const char* size : {"16x16", "22x22", "32x32"}) {
        for (const char* name : names) {
            lString16 entry = lString16("icons/") + size + "/" + name + ".png";
            SharedRef<BkStream> icon = archive->openStream(entry.c_str(), BK_OM_READ);
            ASSERT_FALSE(icon.isNull()) << utf8(entry);
            // A PNG file starts with a byte outside ASCII followed by the letters PNG, so the
            // letters are looked for from index 1. The zero filling keeps a short read from
            // matching leftover bytes.
            unsigned char signature[8] = {};
            uint32_t got = 0;
            icon->read(signature, 8, &got);
            EXPECT_EQ(got, 8u);
            EXPECT_EQ(signature[1], 'P');
            EXPECT_EQ(signature[2], 'N');
        }
    }
    // The count makes the check work both ways: 3 sizes of 19 names are 57 entries, so a picture
    // added to the archive but not to the list above fails too.
    EXPECT_EQ(archive->getObjectCount(), 3 * static_cast<int>(std::size(names)));
}

class ReaderTest : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the class, so the fonts are not
    // registered again for each test.
    static void SetUpTestSuite() {
        // The reader's views use the default context, as in the program.
        BkEngine& engine = BkEngine::defaultInstance();
        // The default engine lives as long as the process and may already have fonts; registering
        // is then skipped.
        if (engine.fonts().GetFontCount() == 0) {
            engine.initFonts(lString8((std::string(OMBREL_BUILD_DIR) + "/fonts/").c_str()));
            for (const char* font :
                 {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
                  "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
                engine.fonts().RegisterFont(lString8(font));
            }
        }
    }

    // The sample book laid out in a 500 x 600 window with the shell's zoom
    // steps, past its cover page.
    void open(om3reader& reader) {
        // A failed assertion here leaves only this helper, and the calling test carries on after
        // it.
        ASSERT_TRUE(reader.loadDocument(decodeUtf8(lString8(kSampleBook.c_str()))));
        reader.docView().setFontSizes({14, 16, 18, 20, 24, 28, 32, 36}, false);
        reader.docView().resize(500, 600);
        reader.docView().doCommand(BkDocViewCommand::PageDown, 1);
    }
};

TEST_F(ReaderTest, EachBookKeepsItsWayBackForTheSession) {
    om3reader reader;
    open(reader);
    BkDocView& doc = reader.docView();
    // A reference into the open document, used only before reader.close().
    const TocItem& contents = doc.getToc();
    ASSERT_GE(contents.children.size(), 3u);
    // The last entry of the contents lies far from the page just after the cover, so the jump
    // leaves a place to go back to.
    ASSERT_TRUE(doc.jumpTo(contents.children.back()->position));
    ASSERT_TRUE(doc.canGoBack());
    reader.close();
    // A second book in the same reader must neither inherit the first one's way back nor wipe it:
    // once the first is open again, its way back is there.
    ASSERT_TRUE(reader.loadDocument(lString16(OMBREL_TEST_DATA "/cli/book.fb2")));
    doc.resize(500, 600);
    EXPECT_FALSE(doc.canGoBack()) << "another book has a way back of its own";
    open(reader);
    EXPECT_TRUE(doc.canGoBack());
    EXPECT_TRUE(doc.goBack());
}

TEST_F(ReaderTest, MissingOrEmptyBooksDoNotOpen) {
    om3reader reader;
    EXPECT_FALSE(reader.loadDocument(lString16("/nonexistent/book.fb2")));
    EXPECT_FALSE(reader.isDocumentOpen());
    char path[] = "/tmp/om3empty-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Nothing is written before closing, so the file exists but has no bytes, which must be
    // refused just like a missing one.
    close(fd);
    EXPECT_FALSE(reader.loadDocument(decodeUtf8(lString8(path))));
    EXPECT_FALSE(reader.isDocumentOpen());
    remove(path);
    // Leaving no book saves nothing.
    reader.savePosition();
    EXPECT_TRUE(reader.recentBooks().empty());
    EXPECT_EQ(utf8(reader.lastBookPath()), "");
}

TEST_F(ReaderTest, ZoomStepsThroughTheShellsSizes) {
    om3reader reader;
    open(reader);
    // 28 is one of the steps given in open(), so one zoom in leads to its neighbour 32 and one
    // zoom out returns to 28.
    reader.docView().setFontSize(28);
    reader.docView().doCommand(BkDocViewCommand::ZoomIn, 0);
    EXPECT_EQ(reader.docView().getFontSize(), 32);
    reader.docView().doCommand(BkDocViewCommand::ZoomOut, 0);
    EXPECT_EQ(reader.docView().getFontSize(), 28);
    // Only 32 and 36 lie above 28, so the remaining ten zooms must leave the size as it is.
    for (int i = 0; i < 12; ++i)
        reader.docView().doCommand(BkDocViewCommand::ZoomIn, 0);
    EXPECT_EQ(reader.docView().getFontSize(), 36);  // no cycling past the last step
}

TEST_F(ReaderTest, ClickMarksTheWordUnderThePoint) {
    om3reader reader;
    open(reader);
    // Find a point on text by walking down the middle of the page.
    om3PointInfo info;
    // The step of 7 pixels is half the smallest font size in use, so the walk does not jump over a
    // line of text. It stops at the first hit.
    for (int y = 60; y < 580 && !info.text; y += 7)
        info = reader.markWordAt(150, y);
    ASSERT_TRUE(info.text);
    EXPECT_NE(utf8(info.path).find("text()"), std::string::npos) << utf8(info.path);
    // Each probe replaces the mark of the one before, so however many points were tried, one
    // selection is left.
    ASSERT_EQ(reader.docView().getSelections().size(), 1u);
    EXPECT_EQ(reader.docView().getSelections()[0].flags, kClickMarkFlag);
    EXPECT_EQ(reader.docView().getMarks().size(), 1u);
    // Outside the page's text area nothing is found and the mark goes.
    om3PointInfo outside = reader.markWordAt(2, 590);
    EXPECT_FALSE(outside.text);
    EXPECT_TRUE(reader.docView().getSelections().empty());
}

TEST_F(ReaderTest, HistoryBringsTheBookBackAtItsPage) {
    char folder[] = "/tmp/om3hist-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    lString16 historyPath = decodeUtf8(lString8((std::string(folder) + "/om3hist.bmk").c_str()));
    // Declared outside the block so that the text outlives the first reader and can be compared
    // with what the second one shows.
    lString16 page;
    {
        om3reader reader;
        open(reader);
        for (int i = 0; i < 4; ++i)
            reader.docView().doCommand(BkDocViewCommand::PageDown, 1);
        page = reader.pageInfo().text;
        // savePosition() notes the place in the reader's memory and saveHistory() writes it to the
        // file, so they have to run in this order.
        reader.savePosition();
        ASSERT_EQ(HistorySaveResult::Saved, reader.saveHistory(historyPath));
    }
    om3reader reader;
    ASSERT_TRUE(reader.loadHistory(historyPath));
    EXPECT_EQ(utf8(reader.lastBookPath()), kSampleBook);
    std::vector<om3RecentBook> books = reader.recentBooks();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_GT(books[0].percent, 0);
    EXPECT_EQ(utf8(books[0].title), "Ombrel: The Reader's Guide");
    EXPECT_EQ(utf8(books[0].lastRead).size(), 10u);  // dd.mm.yyyy
    // As the panel does it: the place first, then the first layout.
    ASSERT_TRUE(reader.loadDocument(reader.lastBookPath()));
    reader.restorePosition();
    // The same sizes and window as in open(); with others the pages would break elsewhere and
    // their texts could not be compared.
    reader.docView().setFontSizes({14, 16, 18, 20, 24, 28, 32, 36}, false);
    reader.docView().resize(500, 600);
    EXPECT_EQ(utf8(reader.pageInfo().text), utf8(page));

    // Back to the cover page and closed there: the cover is the place now.
    reader.docView().doCommand(BkDocViewCommand::Begin, 0);
    lString16 cover = reader.pageInfo().text;
    // If both pages had the same text, the comparison at the end could not tell the new place from
    // the old one.
    ASSERT_NE(utf8(cover), utf8(page));
    reader.savePosition();
    ASSERT_EQ(HistorySaveResult::Saved, reader.saveHistory(historyPath));
    // A third reader, so the place can only come from the file and not from what the second one
    // still remembers.
    om3reader again;
    ASSERT_TRUE(again.loadHistory(historyPath));
    ASSERT_TRUE(again.loadDocument(again.lastBookPath()));
    again.restorePosition();
    again.docView().setFontSizes({14, 16, 18, 20, 24, 28, 32, 36}, false);
    again.docView().resize(500, 600);
    EXPECT_EQ(utf8(again.pageInfo().text), utf8(cover));
    EXPECT_EQ(0, again.recentBooks()[0].percent);
    remove((std::string(folder) + "/om3hist.bmk").c_str());
    // Saving leaves a lock file beside the history, and the folder can be removed only once both
    // are gone.
    remove((std::string(folder) + "/om3hist.bmk.lock").c_str());
    rmdir(folder);
}

// Closing a long book while its layout still runs in the background: the
// place is saved at once (the rest of the book is not laid out first), its
// percent is close to what the whole layout gives, and the book reopens at
// the same page.
TEST_F(ReaderTest, ClosingMidLayoutSavesThePlaceAtOnce) {
    const std::string book = std::string(OMBREL_CORPUS) + "/fb2/war-and-peace_en.pandoc.fb2";
    // The book is not part of the sample data, so the test is skipped where it cannot be read.
    if (access(book.c_str(), R_OK) != 0) GTEST_SKIP() << "corpus not found";
    char folder[] = "/tmp/om3hist-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string historyFile = std::string(folder) + "/om3hist.bmk";
    lString16 historyPath = decodeUtf8(lString8(historyFile.c_str()));
    auto openBook = [&](om3reader& reader, bool restore) {
        reader.docView().setBackgroundLayout(true);  // as the panel does
        ASSERT_TRUE(reader.loadDocument(decodeUtf8(lString8(book.c_str()))));
        // The place is restored before resize() makes the first layout, the same order as in the
        // test above.
        if (restore) reader.restorePosition();
        reader.docView().resize(600, 800);
    };
    int page = 0, estimated = 0;
    std::string place;
    {
        om3reader reader;
        openBook(reader, false);
        BkDocView& doc = reader.docView();
        for (int i = 0; i < 40; ++i)
            doc.doCommand(BkDocViewCommand::PageDown, 1);
        // The rest of the test means something only while the layout is unfinished, so a book that
        // is already complete stops it here.
        ASSERT_FALSE(doc.isLayoutComplete()) << "the book is too short to close mid-layout";
        page = doc.getCurPage();
        place = utf8(toString(doc.getBookmark()));
        reader.savePosition();
        EXPECT_FALSE(doc.isLayoutComplete()) << "saving the place laid out the whole book";
        ASSERT_EQ(HistorySaveResult::Saved, reader.saveHistory(historyPath));
        estimated = reader.recentBooks()[0].percent;
        // Finishes the layout on purpose, after the estimate was taken, to get the exact position
        // to compare it with.
        doc.completeLayout();
        EXPECT_GT(estimated, 0);
        // Both values are in hundredths of a percent, so the estimate may be off by one percentage
        // point.
        EXPECT_NEAR(estimated, doc.getPosPercent(), 100) << "hundredths of a percent";
        reader.close();
    }
    om3reader reader;
    ASSERT_TRUE(reader.loadHistory(historyPath));
    ASSERT_EQ(utf8(reader.lastBookPath()), book);
    // The estimate goes through the file unchanged; reading the history does not work it out
    // again.
    EXPECT_EQ(reader.recentBooks()[0].percent, estimated);
    openBook(reader, true);
    EXPECT_EQ(utf8(toString(reader.docView().getBookmark())), place);
    EXPECT_EQ(reader.docView().getCurPage(), page);
    remove(historyFile.c_str());
    remove((historyFile + ".lock").c_str());
    rmdir(folder);
}

// The old folder wins whenever it exists, even with XDG_CONFIG_HOME set. Otherwise an absolute
// XDG_CONFIG_HOME is used, and after that ".config" in the home folder. Whether the old folder
// exists is passed in, so nothing on the disk is looked at.
TEST(UserDataFolder, AnExistingDotOmbrelStaysElseTheConfigFolder) {
    struct Case {
        const char* name;
        const char* xdg;
        bool legacy;
        const char* expected;
    } cases[] = {
        {"earlier installation", "/x/conf", true, "/home/u/.ombrel"},
        {"new, XDG_CONFIG_HOME set", "/x/conf", false, "/x/conf/ombrel"},
        {"new, no XDG_CONFIG_HOME", "", false, "/home/u/.config/ombrel"},
        {"a relative XDG_CONFIG_HOME is ignored", "conf", false, "/home/u/.config/ombrel"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(userDataDirectory(lString16("/home/u"), lString16(c.xdg), c.legacy)),
                  c.expected)
            << c.name;
    }
}

TEST(UserDataFolder, FolderAndFilesAreCreatedPrivate) {
    char pattern[] = "/tmp/om3shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string base = pattern;
    lString16 folder = decodeUtf8(lString8((base + "/a/b/ombrel").c_str()));
    // Neither "a" nor "b" exists yet, so the parent folders have to be created as well.
    ASSERT_TRUE(ensurePrivateDirectory(folder));
    lString16 file = userDataFilePath(folder, kOm3SettingsFile);
    ASSERT_TRUE(ensurePrivateFile(file));
    struct stat info;
    ASSERT_EQ(stat((base + "/a/b/ombrel").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(encodeUtf8(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // An existing file keeps what it holds.
    ASSERT_TRUE(replaceFileWhole(file, "k=v\n", 4));
    ASSERT_TRUE(ensurePrivateFile(file));
    ASSERT_EQ(stat(encodeUtf8(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 4);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(system(("rm -rf " + base).c_str()), 0);
}

// The size is cut to the screen first and the place moved afterwards. A height of 1100 becomes
// 900, which leaves room only at y = 0; a window at x = 1200 with a width of 600 would end at
// 1800, so it moves to 1440 - 600 = 840.
TEST(WindowPlace, ASavedWindowIsClampedToTheScreen) {
    const WindowGeometry screen{0, 0, 1440, 900};
    struct Case {
        const char* name;
        WindowGeometry saved, expected;
    } cases[] = {
        {"fits: unchanged", {20, 40, 600, 800}, {20, 40, 600, 800}},
        {"taller than the screen", {20, 40, 700, 1100}, {20, 0, 700, 900}},
        {"off the right edge", {1200, 40, 600, 800}, {840, 40, 600, 800}},
        {"above and left of it", {-300, -50, 600, 800}, {0, 0, 600, 800}},
        {"larger both ways", {0, 0, 3000, 2000}, {0, 0, 1440, 900}},
    };
    for (const Case& c : cases) {
        WindowGeometry shown = clampWindowToScreen(c.saved, screen);
        EXPECT_EQ(shown.x, c.expected.x) << c.name;
        EXPECT_EQ(shown.y, c.expected.y) << c.name;
        EXPECT_EQ(shown.width, c.expected.width) << c.name;
        EXPECT_EQ(shown.height, c.expected.height) << c.name;
    }
}

TEST(BookNames, WindowTitleLeavesOutWhatIsEmptyAndIsolatesEachName) {
    // In the last row the literal is split in two because a hex escape takes in as many hex digits
    // as follow, and the "b" would become part of it.
    struct Case {
        const char* title;
        BkTextDirection titleDirection;
        const char* authors;
        BkTextDirection authorsDirection;
        const char* expected;
    } cases[] = {
        {"War and Peace", kLtr, "Leo Tolstoy", kLtr, "<Leo Tolstoy|. <War and Peace|"},
        {"notes", kLtr, "", kLtr, "<notes|"},
        {"", kLtr, "Anonymous", kLtr, "<Anonymous|"},
        {"", kLtr, "", kLtr, kOm3Title},
        // each name in its own direction, whatever its letters
        {"CSS: \xD7\x90", kRtl, "Dave Cramer", kRtl, ">Dave Cramer|. >CSS: \xD7\x90|"},
        // a stray closing mark in the title cannot end its isolate early
        {"a\xE2\x81\xA9"
         "b",
         kRtl, "", kLtr, ">ab|"},
    };
    for (const Case& c : cases) {
        // With both names empty the program's title comes back without any isolate marks around
        // it.
        EXPECT_EQ(isolateMarks(bookWindowTitle(decodeUtf8(lString8(c.title)), c.titleDirection,
                                               lString16(c.authors), c.authorsDirection)),
                  c.expected);
    }
    EXPECT_EQ(utf8(openFailureText(lString16("/b/x.fb2"), "file not found")),
              "Cannot open /b/x.fb2: file not found");
}

}  // namespace

namespace {

// A read that stalls until the test lets it go, as one on a dead network
// mount does (for ever, there).
std::mutex stallLock;
// These objects are global because the probe's thread may still be using them after the test that
// started it has returned.
std::condition_variable stallReleased;
// Read and written only while stallLock is held.
bool stallOver = false;

bool stallingRead(const std::string&) {
    std::unique_lock<std::mutex> guard(stallLock);
    // The condition is checked before waiting and after each wake-up, so a release that comes
    // before the wait is not lost and a stray wake-up does not end the stall.
    stallReleased.wait(guard, [] { return stallOver; });
    // The read succeeds in the end, so a result of Stalled can come only from the time limit and
    // not from a failed read.
    return true;
}

}  // namespace

TEST(StartUp, ALastBookThatDoesNotAnswerIsNotWaitedFor) {
    TempDir folder;
    folder.write("book.fb2", "<?xml version=\"1.0\"?><FictionBook/>");
    std::string fifo = folder.file("pipe.fb2");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here, so the probe has to turn it down without waiting.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    struct Case {
        const char* what;
        std::string path;
        BookProbe expected;
    } cases[] = {
        {"a readable book", folder.file("book.fb2"), BookProbe::Ready},
        {"a missing book", folder.file("missing.fb2"), BookProbe::Unreadable},
        {"a FIFO", fifo, BookProbe::Unreadable},
        {"a folder", folder.file(""), BookProbe::Unreadable},
        {"a device that always has bytes", "/dev/zero", BookProbe::Unreadable},
        {"an empty name", "", BookProbe::Unreadable},
    };
    // The limit is generous so that a slow machine does not turn one of these answers into
    // Stalled.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, probeBookFile(decodeUtf8(lString8(c.path.c_str())), 5000)) << c.what;

    // The replacement read ignores its path, so no such mount has to exist, and the short limit
    // keeps the test quick.
    EXPECT_EQ(BookProbe::Stalled, probeBookFile(lString16("/net/dead/book.fb2"), 50, stallingRead));
    {
        // The flag is set under the lock, and the lock is released at the end of the block, before
        // the waiting thread is woken and needs it.
        std::lock_guard<std::mutex> guard(stallLock);
        stallOver = true;
    }
    stallReleased.notify_all();  // the probe's thread ends on its own
}

TEST(StartUp, TerminationSignalsAreOnlyNoted) {
    installTerminationHandlers();
    EXPECT_FALSE(terminationRequested());
    // SIGHUP ends a process by default, so reaching the next line already shows that the handler
    // is in place. raise() returns only after the handler has run.
    raise(SIGHUP);
    EXPECT_TRUE(terminationRequested());
    // Signal handling belongs to the whole process; with the defaults back, a later hang-up or
    // termination request ends the test program again.
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
