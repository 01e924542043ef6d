// Engine contexts: views on two contexts with different fonts and
// dictionaries side by side, each laying out exactly as it does alone; fonts
// that outlive their context; the default context of the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bkdocview.h"
#include "bkengine.h"
#include "doc_test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kFontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
const std::string kDictionary = std::string(OMBREL_BUILD_DIR) + "/Russian_EnUS_hyphen_(Ulda).pdb";

// How a context is set up: the font files it registers and whether it
// hyphenates with the built dictionary (else not at all).
struct EngineSetup {
    std::vector<const char*> fontFiles;
    bool dictionary;
};

const EngineSetup kDejaVuWithDictionary{{"DejaVuSans.ttf", "DejaVuSerif.ttf"}, true};
const EngineSetup kLiberationWithout{{"LiberationSans-Regular.ttf", "LiberationSerif-Regular.ttf"},
                                     false};

// Long words in narrow columns, so that the dictionary decides line ends.
std::string narrowBook() {
    std::string body = "<body><section><title><p>Contexts</p></title>";
    for (int i = 0; i < 12; ++i)
        body +=
            "<p>Notwithstanding the extraordinary circumstances, the representatives "
            "acknowledged their responsibilities with considerable understanding.</p>";
    body += "</section></body>";
    return fictionBook("<title-info><book-title>Contexts</book-title></title-info>", body);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kFontDir) || !fs::exists(kDictionary))
            GTEST_SKIP() << "no fonts or dictionary in the build folder";
        book = narrowBook();
    }

    static void setUp(BkEngine& engine, const EngineSetup& setup) {
        ASSERT_TRUE(engine.initFonts(lString8(kFontDir.c_str())));
        for (const char* file : setup.fontFiles)
            ASSERT_TRUE(engine.fonts().RegisterFont(lString8(file))) << file;
        if (setup.dictionary) {
            ASSERT_TRUE(engine.loadHyphenation(openFileStream(kDictionary.c_str(), BK_OM_READ)));
        }
    }

    void open(BkDocView& view) {
        view.setHeaderFlags(0);
        ASSERT_TRUE(view.loadDocument(createMemoryStream(book.data(), uint32_t(book.size()))));
        view.resize(260, 400);
        ASSERT_TRUE(view.isRendered());
    }

    // Every page of the view drawn, one pixel vector a page.
    static std::vector<std::vector<uint32_t>> pagePixels(BkDocView& view) {
        std::vector<std::vector<uint32_t>> pages;
        for (int page = 0; page < view.getPageCount(); ++page) {
            view.goToPage(page);
            view.draw();
            BkColorDrawBuf& buf = view.getDrawBuffer();
            std::vector<uint32_t> pixels;
            for (int y = 0; y < buf.getHeight(); ++y)
                for (int x = 0; x < buf.getWidth(); ++x)
                    pixels.push_back(buf.getPixel(x, y));
            pages.push_back(pixels);
        }
        return pages;
    }

    // The pages a view on a fresh context of this setup draws, alone.
    std::vector<std::vector<uint32_t>> pagesAlone(const EngineSetup& setup) {
        BkEngine engine;
        setUp(engine, setup);
        BkDocView view(engine);
        open(view);
        return pagePixels(view);
    }

    std::string book;
};

TEST_F(EngineTest, TwoContextsLayOutSideBySideAsEachDoesAlone) {
    std::vector<std::vector<uint32_t>> dejaVuAlone = pagesAlone(kDejaVuWithDictionary);
    std::vector<std::vector<uint32_t>> liberationAlone = pagesAlone(kLiberationWithout);

    BkEngine dejaVu;
    BkEngine liberation;
    setUp(dejaVu, kDejaVuWithDictionary);
    setUp(liberation, kLiberationWithout);
    BkDocView first(dejaVu);
    BkDocView second(liberation);
    open(first);
    open(second);
    EXPECT_EQ("DejaVu Sans", std::string(first.getBaseFont()->getTypeFace().c_str()));
    EXPECT_EQ("Liberation Sans", std::string(second.getBaseFont()->getTypeFace().c_str()));

    // Laid out and drawn in turns, each view still shows its own pages.
    std::vector<std::vector<uint32_t>> firstPages = pagePixels(first);
    std::vector<std::vector<uint32_t>> secondPages = pagePixels(second);
    first.setFontSize(30);
    second.setFontSize(30);
    first.setFontSize(26);
    second.setFontSize(26);
    EXPECT_TRUE(firstPages == dejaVuAlone) << "the DejaVu view changed beside the other";
    EXPECT_TRUE(secondPages == liberationAlone) << "the Liberation view changed beside the other";
    EXPECT_TRUE(pagePixels(first) == dejaVuAlone);
    EXPECT_TRUE(pagePixels(second) == liberationAlone);
    EXPECT_FALSE(firstPages == secondPages);
}

TEST_F(EngineTest, EachContextMeasuresWithItsOwnHyphenation) {
    BkEngine withDictionary;
    BkEngine byRule;
    BkEngine without;
    setUp(withDictionary, kDejaVuWithDictionary);
    setUp(byRule, {{"DejaVuSans.ttf"}, false});
    setUp(without, {{"DejaVuSans.ttf"}, false});
    EXPECT_FALSE(byRule.loadHyphenation(SharedRef<BkStream>()));  // no dictionary: the rule
    EXPECT_EQ(nullptr, byRule.getHyphDictionary());
    EXPECT_NE(nullptr, withDictionary.getHyphDictionary());

    // "representation" crossing the line limit after its tenth letter: the
    // dictionary marks its one point furthest right that fits, the rule
    // every fitting point after a vowel.
    const std::wstring text = L"representation";
    auto points = [&](BkEngine& engine) {
        BkFontRef font = engine.fonts().GetFont(20, 400, false, css_ff_sans_serif, "DejaVu Sans");
        std::vector<uint16_t> widths(text.size());
        std::vector<uint8_t> flags(text.size());
        font->measureText(text.c_str(), int(text.size()), widths.data(), flags.data(), 10000, '?');
        int limit = widths[9];
        font->measureText(text.c_str(), int(text.size()), widths.data(), flags.data(), limit, '?');
        std::vector<int> marked;
        for (size_t i = 0; i < flags.size(); ++i)
            if (flags[i] & BK_MEASURE_HYPHEN_POINT) marked.push_back(int(i));
        return marked;
    };
    std::vector<int> dictionaryPoints = points(withDictionary);
    std::vector<int> rulePoints = points(byRule);
    EXPECT_EQ(1u, dictionaryPoints.size());
    EXPECT_FALSE(rulePoints.empty());
    EXPECT_NE(dictionaryPoints, rulePoints);
    EXPECT_TRUE(points(without).empty()) << "a context that never loaded hyphenation hyphenated";
    // Turned off, the dictionary stays for when it is turned on again.
    withDictionary.setHyphenating(false);
    EXPECT_TRUE(points(withDictionary).empty());
    EXPECT_NE(nullptr, withDictionary.getHyphDictionary());
    withDictionary.setHyphenating(true);
    EXPECT_EQ(dictionaryPoints, points(withDictionary));
    // Unloading one context's dictionary leaves the other's in place.
    withDictionary.unloadHyphenation();
    EXPECT_EQ(rulePoints, points(withDictionary));
    EXPECT_TRUE(points(without).empty());
}

TEST_F(EngineTest, FontsOutlivingTheirContextMeasureWithoutHyphenation) {
    BkFontRef font;
    {
        BkEngine engine;
        setUp(engine, kDejaVuWithDictionary);
        font = engine.fonts().GetFont(20, 400, false, css_ff_sans_serif, "DejaVu Sans");
        ASSERT_FALSE(font.isNull());
    }
    const std::wstring text = L"a representation";
    std::vector<uint16_t> widths(text.size());
    std::vector<uint8_t> flags(text.size());
    int fits = font->measureText(text.c_str(), int(text.size()), widths.data(), flags.data(),
                                 font->getTextWidth(text.c_str(), 8), '?');
    EXPECT_GT(fits, 0);
    for (uint8_t flag : flags)
        EXPECT_EQ(0, flag & BK_MEASURE_HYPHEN_POINT);
}

// Styling keeps the fonts it asked for during one pass: every element must
// still get the font its own style asks for, whatever element asked first
// with a request differing only in size, weight, slant or family.
TEST_F(EngineTest, EachElementGetsTheFontItsStyleAsksFor) {
    book =
        fictionBook("<title-info><book-title>Fonts</book-title></title-info>",
                    "<body><section><title><p>Big <emphasis>big slanted</emphasis></p></title>"
                    "<p>Plain <emphasis>slanted</emphasis> <strong>heavy</strong> "
                    "<strong><emphasis>both</emphasis></strong> <code>fixed</code></p>"
                    "<subtitle>Sub <strong>heavy</strong></subtitle>"
                    "<p><emphasis>slanted</emphasis> <code>fixed <strong>heavy</strong></code></p>"
                    "</section></body>");
    BkEngine engine;
    setUp(engine, {{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf",
                    "DejaVuSerif-Italic.ttf", "DejaVuSansMono.ttf"},
                   false});
    BkDocView view(engine);
    open(view);
    int ownFonts = 0;
    view.getDocument()->getRootNode()->forEachElement([&](ldomNode* node) {
        ldomElement* element = static_cast<ldomElement*>(node);
        ldomElement* parent = element->parent();
        if (element->getStyle().isNull() || parent->isRoot() || parent->getStyle().isNull()) return;
        if (sameFont(*element->getStyle(), *parent->getStyle())) return;
        ++ownFonts;
        BkFontRef asked = engine.requestFont(fontRequestOf(*element->getStyle()),
                                             view.getDocument()->getEmbeddedFonts());
        EXPECT_EQ(element->getFont().get(), asked.get())
            << encodeUtf8(element->elementName()).c_str();
    });
    EXPECT_GE(ownFonts, 6);
}

TEST(DefaultEngine, ViewsWithoutAContextShareTheDefaultOne) {
    BkEngine& engine = BkEngine::defaultInstance();
    EXPECT_EQ(&engine, &BkEngine::defaultInstance());
    {
        BkDocView view;
        EXPECT_EQ(&engine, &view.getEngine());
        BkEngine own;
        BkDocView viewOnOwn(own);
        EXPECT_EQ(&own, &viewOnOwn.getEngine());
    }
    BkEngine::releaseDefaultInstance();
}

}  // namespace
