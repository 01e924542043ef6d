// Real prose set with the build's fonts and dictionary: no line ends past
// its column and no paragraph leaves a lone line at a page edge, at four
// type sizes. The paragraphs are a sample of the corpus books (a few hundred
// long ones from each), so the suite stays fast; it skips without the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bkdocview.h"
#include "bkrender.h"

namespace fs = std::filesystem;

namespace {

const std::string kCorpus = OMBREL_CORPUS;
const std::string kFontDir = std::string(OMBREL_BUILD_DIR) + "/fonts/";
const std::string kDictionary = std::string(OMBREL_BUILD_DIR) + "/Russian_EnUS_hyphen_(Ulda).pdb";
// The sample size aimed at, not a cap: the step in sampleBook is a whole-number quotient, so 499
// long paragraphs give a step of 1 and are all kept, while 500 give a step of 2 and 250
// paragraphs.
const int kSampleParagraphs = 250;
const size_t kLongParagraph = 250;  // bytes of markup: real prose, not headings

// Every `step`-th long paragraph of the book's body, markup kept, as one
// FictionBook section.
std::string sampleBook(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    std::vector<std::string> paragraphs;
    // The search starts at the first body tag, so paragraphs in the description before it are left
    // out. Without a body the loop does not run and the sample is an empty section.
    for (size_t at = text.find("<body"); at != std::string::npos;) {
        size_t open = text.find("<p>", at);
        size_t close = open == std::string::npos ? open : text.find("</p>", open);
        if (close == std::string::npos) break;
        std::string inner = text.substr(open + 3, close - open - 3);
        // A further "<p" inside means the closing tag found may belong to another paragraph, and
        // copying the piece could unbalance the sample's markup.
        if (inner.size() >= kLongParagraph && inner.find("<p") == std::string::npos)
            paragraphs.push_back(inner);
        at = close + 4;
    }
    // Fewer than 250 paragraphs divide to 0, and a step of 0 would hold the loop below on the
    // first paragraph.
    size_t step = std::max<size_t>(1, paragraphs.size() / kSampleParagraphs);
    std::string book =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
        "xmlns:l=\"http://www.w3.org/1999/xlink\"><body><section>";
    for (size_t i = 0; i < paragraphs.size(); i += step)
        book += "<p>" + paragraphs[i] + "</p>\n";
    return book + "</section></body></FictionBook>";
}

// Finds the first page whose end lies past y, by binary search, so the pages must be in order down
// the document. With pages 0 to 800 and 800 to 1600, y 800 is on page 1; a y past the last page
// gives pages.size().
int pageOf(const BkPageList& pages, int y) {
    auto found = std::upper_bound(
        pages.begin(), pages.end(), y,
        [](int row, const BkPageRecord& page) { return row < page.start + page.height; });
    return int(found - pages.begin());
}

class Typesetting : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
        ASSERT_TRUE(engine.initFonts(lString8(kFontDir.c_str())));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(kFontDir))
            if (entry.path().extension() == ".ttf") names.push_back(entry.path().filename());
        // Directory order is unspecified; sorting registers the fonts in the same order on
        // different machines.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            engine.fonts().RegisterFont(lString8(name.c_str()));
        SharedRef<BkStream> dictionary = openFileStream(kDictionary.c_str(), BK_OM_READ);
        ASSERT_TRUE(engine.loadHyphenation(dictionary));
    }
    void TearDown() override { engine.unloadHyphenation(); }

    BkEngine engine;
};

TEST_P(Typesetting, NoLineLeavesItsColumnAndNoLineStandsAlone) {
    std::string book = kCorpus + "/fb2/" + GetParam();
    ASSERT_TRUE(fs::exists(book)) << book;
    fs::path sample = fs::temp_directory_path() / ("ombrel-typesetting-" + std::string(GetParam()));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the view opens it.
    std::ofstream(sample, std::ios::binary) << sampleBook(book);
    BkDocView view(engine);
    ASSERT_TRUE(view.loadDocument(sample.c_str()));
    for (int size : {20, 26, 28, 34}) {
        view.setFontSize(size);
        view.resize(600, 800);
        ASSERT_TRUE(view.isRendered());
        int overfull = 0, lone = 0, lines = 0;
        const BkPageList& pages = view.getPages();
        view.getDocument()->getRootNode()->forEachNode([&](ldomNode* node) {
            if (node->isText() || node->isRoot()) return;
            ldomElement* element = static_cast<ldomElement*>(node);
            if (element->getRenderingMethod() != ldomElement::RENDER_FINAL) return;
            bkdomElementFormatRec box = element->absoluteRect();
            if (box.width <= 0) return;  // not laid out
            FormattedText text;
            // The block is formatted afresh at its laid-out width to reach its lines. Their y
            // counts from the block's top, so box.y is added before the page is looked up.
            formatFinalBlock(element, text, box.width);
            uint32_t count = text.lineCount();
            lines += int(count);
            for (uint32_t i = 0; i < count; ++i)
                overfull += text.lineInkRight(i) > box.width;
            if (count < 2) return;
            auto page = [&](uint32_t i) { return pageOf(pages, box.y + text.line(i).y); };
            // The first line is alone when the second is on another page, and the last when the
            // one before it is. A two-line paragraph cut in half counts twice.
            lone += page(0) != page(1);
            lone += page(count - 1) != page(count - 2);
        });
        // Without this a layout that yields no lines would pass the two zero checks below.
        EXPECT_GT(lines, 1000) << size;
        EXPECT_EQ(0, overfull) << GetParam() << " at " << size << " px";
        EXPECT_EQ(0, lone) << GetParam() << " at " << size << " px";
    }
    fs::remove(sample);
}

INSTANTIATE_TEST_SUITE_P(CorpusBooks, Typesetting,
                         ::testing::Values("war-and-peace_en.pandoc.fb2",
                                           "anna-karenina_ru.pandoc.utf8.fb2"));

}  // namespace
