// Opening books in the view: FictionBook files and streams, the book entry
// of a ZIP archive, refusals that leave no book open, the built-in and the
// book's own style sheet, and the document information.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "bkdocview.h"
#include "doc_test_support.h"
#include "stream_test_support.h"
#include "zip_fixture.h"

namespace {

std::string book(const std::string& title, const std::string& extra = "") {
    return fictionBook("<title-info><book-title>" + title +
                           "</book-title><author><first-name>Anna</first-name>"
                           "<last-name>Karenina</last-name></author>"
                           "<sequence name=\"Saga\" number=\"2\"/><lang>en</lang></title-info>",
                       extra +
                           "<body><section><title><p>One</p></title><p>Text of the book, "
                           "long enough to be a book.</p></section></body>");
}

// Keeps the bytes alive as long as the stream that views them.
struct Bytes {
    std::string data;
    SharedRef<BkStream> stream() const {
        return createMemoryStream(data.data(), static_cast<uint32_t>(data.size()));
    }
};

TEST(DocView, LoadsABookStreamWithItsDescription) {
    BkEngine engine;
    BkDocView view(engine);
    EXPECT_EQ(view.getPos(), 50);
    EXPECT_FALSE(view.isDocumentOpen());
    Bytes fb2{book("The Title")};
    ASSERT_TRUE(view.loadDocument(fb2.stream()));
    EXPECT_TRUE(view.isDocumentOpen());
    EXPECT_EQ(view.getPos(), 0);
    EXPECT_EQ(utf8(view.getTitle()), "The Title");
    EXPECT_EQ(utf8(view.getAuthors()), "Anna Karenina");
    EXPECT_EQ(utf8(view.getSeries()), "(Saga #2)");
    EXPECT_EQ(utf8(view.getLanguage()), "en");
    EXPECT_EQ(utf8(view.getEncodingName()), "utf-8");
    EXPECT_EQ(view.getDocFormat(), BK_DOC_FORMAT_FB2);
    EXPECT_EQ(view.getFileSize(), fb2.data.size());
    EXPECT_EQ(utf8(view.getFileName()), "");

    view.close();
    EXPECT_FALSE(view.isDocumentOpen());
    EXPECT_EQ(view.getDocument(), nullptr);
    EXPECT_EQ(utf8(view.getTitle()), "");
    EXPECT_EQ(view.getPos(), 0);
}

TEST(DocView, LoadsAFileByNameAndKeepsTheName) {
    TempDir dir;
    std::string path = dir.path + "/книга.fb2";
    std::string data = book("Named");
    std::ofstream(path, std::ios::binary) << data;
    BkEngine engine;
    BkDocView view(engine);
    ASSERT_TRUE(view.loadDocument(path.c_str()));
    EXPECT_EQ(utf8(view.getFileName()), path);
    EXPECT_EQ(view.getFileSize(), data.size());
    EXPECT_EQ(utf8(view.getTitle()), "Named");
    // a missing file fails and leaves nothing open
    EXPECT_FALSE(view.loadDocument((dir.path + "/missing.fb2").c_str()));
    EXPECT_FALSE(view.isDocumentOpen());
    EXPECT_EQ(utf8(view.getFileName()), "");
    EXPECT_FALSE(view.loadDocument(static_cast<const char*>(nullptr)));
}

TEST(DocView, ArchiveGivesItsBookEntry) {
    std::string picture("\xFF\xD8\xFF\xE0 not really a picture", 24);
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* title;  // null: loading fails
    } cases[] = {
        {"names compare lower-cased", {{"BOOK.FB2", book("Upper")}}, "Upper"},
        {"a cover picture beside the book",
         {{"book.fb2", book("With cover")}, {"cover.jpg", picture}},
         "With cover"},
        {"the picture first", {{"cover.jpg", picture}, {"book.fb2", book("After")}}, "After"},
        {"the last of several books",
         {{"a.fb2", book("First")}, {"b.fb2", book("Second")}},
         "Second"},
        {"a book in a folder",
         {{"dir/", "", 0, 0x10}, {"dir/x.fb2", book("Foldered")}},
         "Foldered"},
        {"a book that does not open gives way to the one before",
         {{"a.fb2", book("Readable")}, {"b.fb2", book("Unreadable"), 99}},
         "Readable"},
        {"only a picture", {{"cover.jpg", picture}}, nullptr},
        {"an ending without a name", {{".fb2", book("Nameless")}}, nullptr},
        {"an ending that is not a book", {{"book.fb2.bak", book("Backup")}}, nullptr},
        {"an empty archive entry list", {}, nullptr},
    };
    for (const Case& c : cases) {
        ZipBuilder zip;
        for (const ZipEntry& e : c.entries)
            zip.add(e);
        Bytes archive{zip.finish()};
        BkEngine engine;
        BkDocView view(engine);
        bool loaded = view.loadDocument(archive.stream());
        EXPECT_EQ(loaded, c.title != nullptr) << c.name;
        EXPECT_EQ(view.isDocumentOpen(), loaded) << c.name;
        if (loaded) {
            EXPECT_EQ(utf8(view.getTitle()), c.title) << c.name;
            EXPECT_EQ(view.getFileSize(), archive.data.size()) << c.name;
        }
    }
}

TEST(DocView, RtfAndThenPlainTextAreReadWhenTheMarkupImporterDeclines) {
    std::string text = "Plain words of a story told without any markup at all.\n\n";
    for (int i = 0; i < 5; ++i)
        text += "Another line of the story, and then some more of it.\n";
    Bytes plain{text};
    BkEngine engine;
    BkDocView view(engine);
    ASSERT_TRUE(view.loadDocument(plain.stream()));
    EXPECT_EQ(view.getDocFormat(), BK_DOC_FORMAT_TXT);
    EXPECT_EQ(utf8(view.getEncodingName()), "utf-8");
    EXPECT_EQ(utf8(view.getLanguage()), "");  // not told by Unicode text
    EXPECT_TRUE(view.isDocumentOpen());

    ZipBuilder zip;
    zip.add("story.TXT", text);
    Bytes archive{zip.finish()};
    ASSERT_TRUE(view.loadDocument(archive.stream()));
    EXPECT_EQ(view.getDocFormat(), BK_DOC_FORMAT_TXT);

    // RTF is asked before plain text, which would take its markup as words.
    Bytes rtf{"{\\rtf1\\ansi {\\b Title}\\par Words of the story, " + text + "\\par}"};
    ASSERT_TRUE(view.loadDocument(rtf.stream()));
    EXPECT_EQ(view.getDocFormat(), BK_DOC_FORMAT_RTF);
}

TEST(DocView, EntryNamesOfBooks) {
    struct Case {
        const char* name;
        bool isBook;
    } cases[] = {
        {"book.fb2", true},      {"Book.TXT", true}, {"x.rtf", true},
        {"dir/Роман.FB2", true}, {".fb2", false},    {"dir/.txt", false},
        {"cover.jpg", false},    {"fb2", false},     {"book.fb2.zip", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isBookEntryName(wide(c.name)), c.isBook) << c.name;
}

TEST(DocView, RefusedDataLeavesNoBookAndTheViewUsable) {
    std::string cut = book("Cut");
    struct Case {
        const char* name;
        std::string data;
        BkOpenError reason;
    } cases[] = {
        {"empty", "", BkOpenError::Empty},
        {"binary bytes",
         std::string("\x00\x01\x02\xFF\xFE\x00\x10\x20", 8) + std::string(300, '\0'),
         BkOpenError::UnknownFormat},
        {"markup that is neither FictionBook nor HTML",
         "<?xml version=\"1.0\"?><catalog>" + std::string(200, 'x') + "</catalog>",
         BkOpenError::UnknownFormat},
        {"a ZIP of pictures only",
         [] {
             ZipBuilder zip;
             zip.add("cover.png", std::string(100, 'p'));
             return zip.finish();
         }(),
         BkOpenError::NoBookInArchive},
        {"a ZIP whose book is damaged",
         [] {
             ZipBuilder zip;
             zip.add("book.fb2", book("Damaged") + std::string(5000, 'p'));
             std::string bytes = zip.finish();
             // spoil the deflated data right after the local header
             for (size_t i = 60; i < 120 && i < bytes.size(); ++i)
                 bytes[i] = char(0xFF);
             return bytes;
         }(),
         BkOpenError::Damaged},
    };
    for (const Case& c : cases) {
        BkEngine engine;
        BkDocView view(engine);
        Bytes good{book("Good")};
        ASSERT_TRUE(view.loadDocument(good.stream()));
        Bytes bad{c.data};
        EXPECT_FALSE(view.loadDocument(bad.stream())) << c.name;
        EXPECT_EQ(view.getOpenError(), c.reason) << c.name;
        EXPECT_FALSE(view.isDocumentOpen()) << c.name;
        EXPECT_EQ(utf8(view.getTitle()), "") << c.name;
        EXPECT_EQ(utf8(view.getAuthors()), "") << c.name;
        EXPECT_EQ(view.getDocFormat(), BK_DOC_FORMAT_NONE) << c.name;
        EXPECT_EQ(view.getFileSize(), 0u) << c.name;
        // everything stays callable, and the next book opens
        EXPECT_TRUE(view.getBookmark().isNull());
        ASSERT_TRUE(view.loadDocument(good.stream())) << c.name;
        EXPECT_EQ(view.getOpenError(), BkOpenError::None) << c.name;
        EXPECT_EQ(utf8(view.getTitle()), "Good") << c.name;
        EXPECT_FALSE(view.loadDocument(bad.stream())) << c.name;
        view.close();
        view.close();
    }
    BkEngine engine;
    BkDocView view(engine);
    EXPECT_FALSE(view.loadDocument(SharedRef<BkStream>()));
}

TEST(DocView, FileThatCannotBeReadSaysWhy) {
    TempDir dir;
    std::string fifo = dir.path + "/pipe.fb2";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string empty = dir.path + "/empty.fb2";
    std::ofstream(empty, std::ios::binary).flush();
    struct Case {
        const char* name;
        std::string path;
        BkOpenError reason;
    } cases[] = {
        {"missing", dir.path + "/missing.fb2", BkOpenError::NotFound},
        {"missing folder", dir.path + "/no/such/book.fb2", BkOpenError::NotFound},
        {"a directory", dir.path, BkOpenError::NotRegularFile},
        // a FIFO would block the open until a writer comes
        {"a FIFO", fifo, BkOpenError::NotRegularFile},
        {"zero bytes", empty, BkOpenError::Empty},
    };
    for (const Case& c : cases) {
        BkEngine engine;
        BkDocView view(engine);
        EXPECT_FALSE(view.loadDocument(c.path.c_str())) << c.name;
        EXPECT_EQ(view.getOpenError(), c.reason) << c.name;
        EXPECT_STRNE(describeOpenError(c.reason), "") << c.name;
    }
    EXPECT_STREQ(describeOpenError(BkOpenError::Protected),
                 "this book is protected (DRM) and cannot be opened");
}

TEST(DocView, BookCutShortOpensWithWhatItHolds) {
    std::string whole = book("Half");
    Bytes half{whole.substr(0, whole.find("long enough"))};
    BkEngine engine;
    BkDocView view(engine);
    ASSERT_TRUE(view.loadDocument(half.stream()));
    EXPECT_EQ(utf8(view.getTitle()), "Half");
    DocPointer p = createPointer(view.getDocument(), lString16(L"/FictionBook/body/section/p"));
    EXPECT_EQ(utf8(getText(p)), "Text of the book, ");
}

TEST(DocView, DefaultStyleSheetIsTheReadersOwn) {
    std::ifstream in(OMBREL_TEST_DATA "/default_style.css", std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    BkEngine engine;
    BkDocView view(engine);
    EXPECT_EQ(std::string(view.getStyleSheet().c_str()), expected);
    EXPECT_EQ(std::string(kDefaultStyleSheet), expected);
}

// The style an element gets from the view's document sheet alone.
BkCssStyle sheetStyle(const BkDocView& view, const char* path) {
    DocPointer p = createPointer(view.getDocument(), lString16(path));
    EXPECT_FALSE(p.isNull()) << path;
    BkCssStyle style;
    if (!p.isNull())
        applyStyleSheet(*view.getDocStyleSheet(), static_cast<const ldomNode*>(p.node), style);
    return style;
}

TEST(DocView, BookStyleSheetComesAfterTheBuiltInOne) {
    Bytes fb2{book("Styled",
                   "<stylesheet type=\"text/css\">p { font-weight: bold }"
                   " title { text-align: right }</stylesheet>")};
    BkEngine engine;
    BkDocView view(engine);
    ASSERT_TRUE(view.loadDocument(fb2.stream()));
    EXPECT_EQ(sheetStyle(view, "/FictionBook/body/section/p").fontWeight, css_fw_bold);
    // the book's rule wins over the built-in "title { text-align: center }"
    EXPECT_EQ(sheetStyle(view, "/FictionBook/body/section/title").textAlign, css_ta_right);

    Bytes plain{book("Plain")};
    ASSERT_TRUE(view.loadDocument(plain.stream()));
    EXPECT_EQ(sheetStyle(view, "/FictionBook/body/section/title").textAlign, css_ta_center);
    EXPECT_EQ(sheetStyle(view, "/FictionBook/body/section/p").fontWeight, css_fw_inherit);

    // a replaced sheet counts from the next load on
    view.setStyleSheet(lString8("title { text-align: left }"));
    EXPECT_EQ(sheetStyle(view, "/FictionBook/body/section/title").textAlign, css_ta_center);
    ASSERT_TRUE(view.loadDocument(plain.stream()));
    EXPECT_EQ(sheetStyle(view, "/FictionBook/body/section/title").textAlign, css_ta_left);
}

}  // namespace
