// The WOL export of the document view, read back with the independent WOL
// reader of the tests: pages, bit depth, contents levels, the header seen on
// the device, the screen left as it was, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bkdocview.h"
#include "bkfont.h"
#include "doc_test_support.h"
#include "wol_reader.h"

namespace fs = std::filesystem;

namespace {

// Gives the engine the shipped fonts; false when the build has none.
bool startFonts(BkEngine& engine) {
    std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
    // The order matters: without the folder, initFonts is not called at all, and a failure of
    // either ends here before a font is registered.
    if (!fs::exists(fontDir) || !engine.initFonts(lString8(fontDir.c_str()))) return false;
    // The results of the two registrations are not looked at; the font count below decides, so one
    // font that loads is enough.
    engine.fonts().RegisterFont(lString8("DejaVuSerif.ttf"));
    engine.fonts().RegisterFont(lString8("DejaVuSans.ttf"));
    return engine.fonts().GetFontCount() > 0;
}

std::string paragraphs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<p>A line of the chapter that fills the page with words, one after another.</p>";
    return text;
}

// An empty title leaves the whole title element out, so section("", ...) gives a section without a
// title, not one whose title is blank.
std::string section(const std::string& title, const std::string& inner) {
    std::string head = title.empty() ? "" : "<title><p>" + title + "</p></title>";
    return "<section>" + head + inner + "</section>";
}

// Three chapters; the second has two parts, the first of them a scene. An
// untitled section and the titled one inside it stay out of the contents.
std::string nestedBook() {
    // Numbered by level, the titles are One 1, Two 2, Part A 2.1, Scene 2.1.1, Part B 2.2 and
    // Three 3. Three is 3 and not 4 because the untitled section before it must not use up a
    // number.
    std::string body =
        section("One", paragraphs(30)) +
        section("Two", section("Part A", section("Scene", paragraphs(20)) + paragraphs(10)) +
                           section("Part B", paragraphs(20))) +
        section("", section("Hidden", paragraphs(5))) + section("Three", paragraphs(30));
    return fictionBook(
        "<title-info><book-title>Nested</book-title>"
        "<author><first-name>Ann</first-name><last-name>Writer</last-name></author>"
        "</title-info>",
        "<body>" + body + "</body>");
}

// The book and the error are filled only when written is true; after a refused export both keep
// their defaults.
struct ExportedBook {
    bool written = false;
    WolBook book;
    std::string error;
};

// A file that cannot be opened gives an empty vector, not an error, since the iterator of an
// unopened stream is already at the end.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Each test gets its own engine and its own folder. The views are locals of the test bodies, so
// they are gone before the engine they were made with.
class WolExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from here, so the test body does not run, but gtest still calls
        // TearDown, with dir left empty.
        if (!startFonts(engine)) GTEST_SKIP() << "no fonts in the build folder";
        // The process id keeps test runs going on side by side apart, and the test name keeps the
        // tests of one process apart.
        dir = fs::temp_directory_path() /
              ("ombrel-wol-export-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // An empty dir means that SetUp skipped before it made a folder, so there is nothing to
        // remove.
        if (!dir.empty()) fs::remove_all(dir);
    }

    bool load(BkDocView& view, const std::string& xml) {
        // The stream is made from a bare pointer and a size, so the text is kept in the fixture,
        // where it outlives this call. The next load overwrites it: work with one loaded view at a
        // time.
        source = xml;
        return view.loadDocument(
            createMemoryStream(source.data(), static_cast<uint32_t>(source.size())));
    }

    BkEngine engine;

    // Writes to the same book.wol at each call, so a second export in one test replaces the first.
    ExportedBook exportBook(BkDocView& view, bool gray, int levels) {
        ExportedBook result;
        std::string path = (dir / "book.wol").string();
        result.written = view.exportWolFile(path.c_str(), gray, levels);
        if (result.written && !readWolBook(readBytes(path), result.book, result.error)) {
            // ADD_FAILURE fails the test without leaving the function, which an ASSERT could not
            // do here because the function returns a value. The flag written stays true, so the
            // caller goes on with whatever the reader managed to fill in.
            ADD_FAILURE() << "the reader refused the file: " << result.error;
        }
        return result;
    }

    fs::path dir;
    std::string source;
};

// Three level numbers and the title; a level below the entry's own is 0, so Part A is (2, 1, 0)
// and its scene (2, 1, 1).
typedef std::tuple<int, int, int, std::string> Entry;

std::set<Entry> entriesOf(const WolBook& book) {
    // A set makes the comparison independent of the order in which the file holds its records.
    std::set<Entry> entries;
    for (const WolRecord& record : book.records)
        entries.insert(Entry(record.level1, record.level2, record.level3, record.title));
    return entries;
}

TEST_F(WolExportTest, ContentsGoAsDeepAsTheLevelsAsked) {
    // Each deeper set adds to the one before. Whole sets are compared, so an entry too many, such
    // as Hidden, fails the test just as a missing one does.
    const std::set<Entry> topLevel = {Entry(1, 0, 0, "One"), Entry(2, 0, 0, "Two"),
                                      Entry(3, 0, 0, "Three")};
    std::set<Entry> twoLevels = topLevel;
    twoLevels.insert({Entry(2, 1, 0, "Part A"), Entry(2, 2, 0, "Part B")});
    std::set<Entry> threeLevels = twoLevels;
    threeLevels.insert(Entry(2, 1, 1, "Scene"));
    struct Case {
        int levels;
        std::set<Entry> expected;
    } cases[] = {
        {1, topLevel},    {2, twoLevels},
        {3, threeLevels}, {0, topLevel},  // below the range: one level
        {7, threeLevels},                 // above: three
    };
    for (const Case& c : cases) {
        BkDocView view(engine);
        ASSERT_TRUE(load(view, nestedBook()));
        ExportedBook exported = exportBook(view, true, c.levels);
        ASSERT_TRUE(exported.written) << c.levels;
        EXPECT_EQ(c.expected, entriesOf(exported.book)) << "levels " << c.levels;
    }
}

TEST_F(WolExportTest, GrayAndBitmapPagesAtTheDeviceSize) {
    for (bool gray : {true, false}) {
        BkDocView view(engine);
        ASSERT_TRUE(load(view, nestedBook()));
        ExportedBook exported = exportBook(view, gray, 3);
        ASSERT_TRUE(exported.written);
        const WolBook& book = exported.book;
        // The cover page of the layout becomes the cover picture, not a page.
        BkPageList layout;
        // Lays the book out again at the device's size less the view's margins, to have a page
        // count to hold against the exported file.
        ASSERT_TRUE(view.render(
            kWolScreenWidth - view.getPageMargins().left - view.getPageMargins().right,
            kWolScreenHeight - view.getPageMargins().top - view.getPageMargins().bottom, &layout));
        // Besides asking for a book of some length, this keeps the unsigned subtraction below from
        // wrapping round on an empty layout.
        ASSERT_GT(layout.size(), 3u);
        EXPECT_EQ(layout.size() - 1, book.pages.size());
        // The cover has 2 bits in both rounds; only the pages follow the gray flag.
        EXPECT_EQ(2, book.cover.bits);
        EXPECT_EQ(kWolScreenWidth, book.cover.width);
        for (const WolPicture& page : book.pages) {
            EXPECT_EQ(gray ? 2 : 1, page.bits);
            EXPECT_EQ(kWolScreenWidth, page.width);
            EXPECT_EQ(kWolScreenHeight, page.height);
        }
        // Three levels were asked for, yet the items hold just the chapters; the parts and the
        // scene are looked for among the records, in the test above.
        ASSERT_EQ(3u, book.items.size());
        EXPECT_EQ("One", book.items[0].first);
        // The first chapter opens the first page; the others follow in order.
        EXPECT_EQ(0, book.items[0].second);
        EXPECT_LT(book.items[0].second, book.items[1].second);
        EXPECT_LT(book.items[1].second, book.items[2].second);
        // The second member of an item is a page index counted from 0, so even the last chapter's
        // must stay below the page count.
        EXPECT_LT(book.items[2].second, int(book.pages.size()));
        ASSERT_GE(book.info.size(), 3u);
        EXPECT_EQ("Nested", book.info[0].second);
        EXPECT_EQ("Ann Writer", book.info[2].second);
    }
}

// The device keeps its own time: pages come out the same whether the screen
// header shows the clock and battery or not.
TEST_F(WolExportTest, PagesNeverShowClockOrBattery) {
    std::vector<std::vector<uint8_t>> firstPages;
    // The cast makes both values of the braced list an int, as the loop needs them to be of one
    // type.
    for (int flags : {int(PGHDR_ALL), PGHDR_ALL & ~(PGHDR_CLOCK | PGHDR_BATTERY)}) {
        BkDocView view(engine);
        view.setHeaderFlags(flags);
        ASSERT_TRUE(load(view, nestedBook()));
        ExportedBook exported = exportBook(view, true, 1);
        ASSERT_TRUE(exported.written);
        ASSERT_FALSE(exported.book.pages.empty());
        firstPages.push_back(exported.book.pages[0].pixels);
        // The export may leave the clock and battery out of its pages, but the flags set on the
        // view must read the same afterwards.
        EXPECT_EQ(flags, view.getHeaderFlags()) << "the screen header changed";
    }
    EXPECT_EQ(firstPages[0], firstPages[1]);
}

TEST_F(WolExportTest, ScreenPagesAndPlaceStayAsTheyWere) {
    BkDocView view(engine);
    ASSERT_TRUE(load(view, nestedBook()));
    view.resize(400, 500);
    view.goToPage(4);
    int pos = view.getPos();
    int pageCount = view.getPageCount();
    // Pages count from 0, so more than 5 of them puts page 4 before the last one, and the position
    // compared below is one inside the book.
    ASSERT_GT(pageCount, 5);
    ASSERT_TRUE(exportBook(view, false, 2).written);
    // A layout for the device left behind in the view would show here as another page count or
    // position.
    EXPECT_EQ(pageCount, view.getPageCount());
    EXPECT_EQ(pos, view.getPos());
    EXPECT_EQ(400, view.getWindowWidth());
    EXPECT_EQ(500, view.getWindowHeight());
    EXPECT_TRUE(view.isRendered());
}

TEST_F(WolExportTest, RefusalsLeaveNoFile) {
    BkDocView empty(engine);
    std::string path = (dir / "none.wol").string();
    EXPECT_FALSE(empty.exportWolFile(path.c_str(), true, 3));
    EXPECT_FALSE(fs::exists(path)) << "an export without a book wrote a file";
    EXPECT_EQ(BkExportError::NoBook, empty.getExportError());

    BkDocView view(engine);
    ASSERT_TRUE(load(view, nestedBook()));
    // The folder "missing" is never made, so the file cannot be created there.
    std::string unreachable = (dir / "missing" / "book.wol").string();
    EXPECT_FALSE(view.exportWolFile(unreachable.c_str(), true, 3));
    EXPECT_FALSE(fs::exists(unreachable));
    EXPECT_EQ(BkExportError::WriteFailed, view.getExportError());
    // The same view exports after its failure, and the error goes back to None: a failure must not
    // stick.
    ASSERT_TRUE(view.exportWolFile(path.c_str(), true, 3));
    EXPECT_EQ(BkExportError::None, view.getExportError());
}

TEST_F(WolExportTest, ABookWithoutPagesSaysSoAndLeavesNoFile) {
    // The message names the book, not the disk, which the user would suspect.
    BkDocView view(engine);
    ASSERT_TRUE(load(view, fictionBook("<title-info><book-title>Empty</book-title></title-info>",
                                       "<body></body>")));
    std::string path = (dir / "empty.wol").string();
    EXPECT_FALSE(view.exportWolFile(path.c_str(), true, 3));
    EXPECT_EQ(BkExportError::NoPages, view.getExportError());
    EXPECT_STREQ("nothing to export: the book has no pages",
                 describeExportError(view.getExportError()));
    // Looking at the whole folder also finds a temporary file, whatever its name.
    EXPECT_TRUE(fs::is_empty(dir)) << "a file or a temporary one was left";
}

TEST_F(WolExportTest, SectionsPerLevelStopAtTheLimit) {
    std::string body;
    // The loop runs one past the limit: with a limit of 1000 it makes S1 to S1001. The last item
    // must then be S1000, which shows that the first sections are kept and the surplus is dropped
    // from the end.
    for (int i = 0; i <= kMaxWolTocSectionsPerLevel; ++i)
        body += section("S" + std::to_string(i + 1), "<p>text</p>");
    BkDocView view(engine);
    ASSERT_TRUE(load(view, fictionBook("", "<body>" + body + "</body>")));
    ExportedBook exported = exportBook(view, false, 1);
    ASSERT_TRUE(exported.written);
    ASSERT_EQ(size_t(kMaxWolTocSectionsPerLevel), exported.book.items.size());
    EXPECT_EQ("S1000", exported.book.items.back().first);
}

}  // namespace

namespace {

// Progress is told each page in order, up to the book's page count; a
// progress that says stop leaves no file where there was none and the old
// file where there was one.
TEST_F(WolExportTest, ProgressCountsThePagesAndCancelWritesNothing) {
    BkDocView view(engine);
    ASSERT_TRUE(load(view, nestedBook()));
    std::string path = (dir / "book.wol").string();
    std::vector<int> told;
    // Starts at a value no page count can have, so a progress that is never called cannot pass for
    // a match.
    int total = -1;
    ASSERT_TRUE(view.exportWolFile(path.c_str(), true, 3, [&](int done, int all) {
        told.push_back(done);
        total = all;
        return true;
    }));
    WolBook book;
    std::string error;
    ASSERT_TRUE(readWolBook(readBytes(path), book, error)) << error;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(total, static_cast<int>(book.pages.size()));
    EXPECT_EQ(told.back(), total);
    // Together with the check of the last value, this pins the calls to 1, 2, 3 and so on up to
    // the total, with no page skipped or told twice.
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], static_cast<int>(i) + 1);

    // Answers true for pages 1 and 2 and false at page 3, so the export is stopped after it has
    // begun.
    auto stopAtThree = [](int done, int) { return done < 3; };
    std::vector<uint8_t> old = readBytes(path);
    // Asks for bitmap pages and one level where the old file has gray pages and three, so a file
    // written over the old one would not have the same bytes.
    EXPECT_FALSE(view.exportWolFile(path.c_str(), false, 1, stopAtThree));
    EXPECT_EQ(readBytes(path), old);
    std::string fresh = (dir / "new.wol").string();
    EXPECT_FALSE(view.exportWolFile(fresh.c_str(), true, 3, stopAtThree));
    EXPECT_FALSE(fs::exists(fresh));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "book.wol") << "left behind";
}

}  // namespace
