// The sample book through the whole engine with the fonts and the
// hyphenation dictionary the build ships: every page drawn, the contents on
// their pages, and a few screens compared with golden images (a small
// tolerance absorbs antialiasing differences; a mismatch writes
// NAME-FAILED.png into the build folder to look at).
//
// The golden images in tests/data/golden/ were made with FreeType 2.12.1;
// golden/freetype-version.txt holds the version of the last update, and a
// mismatch says when the FreeType in use differs from it. When a change is
// meant to alter the pages (layout, drawing, the bundled fonts) or FreeType
// changed, look at the NAME-FAILED.png files first, then make the goldens
// anew and commit them with the change that explains them:
//
//   OMBREL_UPDATE_GOLDEN=1 build/tests/test_bkdocview_render --gtest_filter='*Golden*'
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bkcontainer.h"
#include "bkdocview.h"
#include "bkhyph.h"
#include "bkimage.h"
#include "build_resources.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleBook =
    std::string(OMBREL_TEST_DATA) + "/../../data/sample/ombrel-guide.fb2";
const std::string kGoldenDir = std::string(OMBREL_TEST_DATA) + "/golden/";
const std::string kGoldenFreeTypeFile = kGoldenDir + "freetype-version.txt";
const std::string kCorpus = OMBREL_CORPUS;

// "MAJOR.MINOR.PATCH" of the FreeType library linked in.
std::string freeTypeVersion() {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return "unknown";
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    FT_Done_FreeType(library);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The FreeType version the golden images were made with, "" when unknown.
std::string goldenFreeTypeVersion() {
    std::ifstream in(kGoldenFreeTypeFile);
    std::string version;
    std::getline(in, version);
    return version;
}

bool updatingGoldens() {
    const char* update = std::getenv("OMBREL_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

// A pixel counts as different when a channel is off by more than this; the
// image matches while at most kMaxDifferentPixels per 10,000 differ.
const int kChannelTolerance = 40;
const int kMaxDifferentPixels = 20;

class SampleBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loadBuildResources(engine));
        view.reset(new BkDocView(engine));
        // The clock changes from minute to minute: golden headers go without it.
        view->setHeaderFlags(PGHDR_ALL & ~PGHDR_CLOCK);
        ASSERT_TRUE(view->loadDocument(kSampleBook.c_str()));
    }

    // The page holding the bookmark's line is on the screen.
    void expectBookmarkShown(const std::string& what) {
        int page = view->getPageOfPointer(view->getBookmark());
        EXPECT_GE(page, view->getCurPage()) << what;
        EXPECT_LT(page, view->getCurPage() + view->getVisiblePageCount()) << what;
    }
    void TearDown() override {
        view.reset();
        engine.unloadHyphenation();
    }

    // Compares the view's buffer with the golden image of that name, or
    // makes that image anew when OMBREL_UPDATE_GOLDEN=1.
    void expectGolden(const std::string& name) {
        BkColorDrawBuf& screen = view->getDrawBuffer();
        if (updatingGoldens()) {
            updateGolden(name, screen);
            return;
        }
        std::string failed = std::string(OMBREL_BUILD_DIR) + "/" + name + "-FAILED.png";
        SharedRef<BkStream> file = openFileStream((kGoldenDir + name + ".png").c_str(), BK_OM_READ);
        BkImageSourceRef golden =
            file.isNull() ? BkImageSourceRef() : createStreamImageSource(nullptr, file);
        bool sameSize = !golden.isNull() && golden->getWidth() == screen.getWidth() &&
                        golden->getHeight() == screen.getHeight();
        int different = 0;
        if (sameSize) {
            BkColorDrawBuf expected(screen.getWidth(), screen.getHeight());
            expected.clear(0xFFFFFF);
            expected.drawImage(golden, 0, 0, screen.getWidth(), screen.getHeight());
            for (int y = 0; y < screen.getHeight(); ++y)
                for (int x = 0; x < screen.getWidth(); ++x)
                    if (differs(screen.getPixel(x, y), expected.getPixel(x, y))) ++different;
        }
        int64_t allowed =
            int64_t(screen.getWidth()) * screen.getHeight() * kMaxDifferentPixels / 10000;
        bool matches = sameSize && different <= allowed;
        // A picture from an earlier failure would mislead once the screen matches.
        if (matches)
            std::remove(failed.c_str());
        else
            writeDrawBufPng(screen, failed.c_str());
        EXPECT_TRUE(matches) << name << ": "
                             << (sameSize
                                     ? std::to_string(different) + " pixels differ, see " + failed
                                     : "no golden image of this size, see " + failed)
                             << freeTypeNote();
    }

    static void updateGolden(const std::string& name, BkColorDrawBuf& screen) {
        std::string golden = kGoldenDir + name + ".png";
        ASSERT_TRUE(writeDrawBufPng(screen, golden.c_str())) << golden;
        std::ofstream(kGoldenFreeTypeFile) << freeTypeVersion() << "\n";
        std::cout << "made " << golden << " anew\n";
    }

    // Why pixels may differ beyond the tolerance without a fault in the code.
    static std::string freeTypeNote() {
        std::string made = goldenFreeTypeVersion(), used = freeTypeVersion();
        if (made == used) return "";
        return "; the goldens were made with FreeType " + made + ", this is " + used +
               ": glyphs may differ (see this file's head to make them anew)";
    }

    static bool differs(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            int delta = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (std::abs(delta) > kChannelTolerance) return true;
        }
        return false;
    }

    BkEngine engine;
    std::unique_ptr<BkDocView> view;
};

TEST_F(SampleBookTest, EveryPageOfTheGuideIsLaidOutAndDrawn) {
    view->resize(600, 800);
    ASSERT_TRUE(view->isRendered());
    int count = view->getPageCount();
    ASSERT_GT(count, 5);
    EXPECT_EQ(view->getPages()[0].type, BK_PAGE_COVER);
    for (int page = 0; page < count; ++page) {
        view->goToPage(page);
        EXPECT_EQ(view->getCurPage(), page);
        // Something besides the background is drawn on every page.
        BkColorDrawBuf& screen = view->getDrawBuffer();
        int ink = 0;
        for (int y = 0; y < screen.getHeight(); y += 3)
            for (int x = 0; x < screen.getWidth(); x += 3)
                if (screen.getPixel(x, y) != view->getBackgroundColor()) ++ink;
        EXPECT_GT(ink, 50) << "page " << page;
    }
    // The contents lead to their sections, in order.
    const TocItem& toc = view->getToc();
    ASSERT_GE(toc.children.size(), 5u);
    int previous = 0;
    for (const auto& item : toc.children) {
        int page = view->getPageOfPointer(item->position);
        EXPECT_GE(page, previous) << encodeUtf8(item->name).c_str();
        previous = page;
        view->goToBookmark(item->position);
        EXPECT_EQ(view->getCurPage(), page);
    }
}

TEST_F(SampleBookTest, ScreensLookAsTheGoldenImages) {
    view->setBatteryLevel(70);
    view->resize(480, 640);
    view->goToPage(0);
    expectGolden("guide-cover");
    view->goToPage(2);
    expectGolden("guide-page3");
    view->resize(960, 640);
    view->setPagesVisible(2);
    view->goToPage(4);
    expectGolden("guide-spread5");
    view->setPagesVisible(1);
    view->setRotateAngle(1);
    view->resize(640, 480);
    view->goToPage(3);
    expectGolden("guide-page4-turned");
    view->setRotateAngle(0);
    view->setViewMode(0, 1);
    view->resize(480, 640);
    view->doCommand(BkDocViewCommand::GoToPos, 900);
    expectGolden("guide-scrolled");
}

TEST_F(SampleBookTest, RealBooksKeepTheirPlaceWhileTheReaderChangesTheLayout) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    // The plain texts repeat one book in several encodings: the UTF-8 ones
    // stand for them.
    std::vector<std::string> books;
    for (const char* folder : {"fb2", "txt", "zip"})
        for (const auto& entry : fs::directory_iterator(kCorpus + "/" + folder)) {
            std::string path = entry.path().string();
            if (std::string(folder) != "txt" || path.find("utf8") != std::string::npos)
                books.push_back(path);
        }
    std::sort(books.begin(), books.end());
    for (const std::string& book : books) {
        if (!view->loadDocument(book.c_str())) continue;  // refusals are the loader's tests
        view->setFontSize(26);
        view->setRotateAngle(0);
        view->resize(600, 800);
        ASSERT_TRUE(view->isRendered()) << book;
        int count = view->getPageCount();
        ASSERT_GT(count, 0) << book;
        view->goToPage(count * 2 / 3);
        DocPointer place = view->getBookmark();
        view->zoomFont(1);
        expectBookmarkShown(book + " zoomed");
        view->setRotateAngle(1);
        expectBookmarkShown(book + " turned");
        view->resize(1200, 900);
        expectBookmarkShown(book + " resized");
        EXPECT_EQ(view->getBookmark(), place) << book;
        view->doCommand(BkDocViewCommand::End, 0);
        EXPECT_EQ(view->getCurPage(), view->getPageCount() - 1) << book;
    }
}

}  // namespace
