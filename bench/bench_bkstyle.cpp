// Styling a whole book: every element's computed style and font from the
// reader's default sheet. Uses War and Peace from the corpus, or a synthetic
// book of the same shape when the corpus is absent. Figures only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bkengine.h"
#include "bkstream.h"
#include "bkstyle.h"
#include "bkxmlparser.h"
#include "ldomdocument.h"
#include "ldomwriter.h"

namespace {

const char kDefaultSheet[] =
    "title { text-align: center; text-indent: 0px; font-size: 130%; font-weight: bold; "
    "margin-top: 10px; margin-bottom: 10px; font-family: Times New Roman, serif }\n"
    "p { margin-top:0em; margin-bottom: 0em }\n"
    "strong { font-weight: bold }\nemphasis { font-style: italic }\n"
    "body { text-align: justify; text-indent: 2em; line-height: 140% }\n"
    "title + p, section > p.first, a[href|=\"#n\"] { text-indent: 0px }\n";

std::string bookBytes() {
    std::string text;
    std::string path = std::string(OMBREL_CORPUS) + "/fb2/war-and-peace_en.pandoc.fb2";
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        fclose(file);
    }
    if (!text.empty()) return text;
    text = "<?xml version=\"1.0\"?><FictionBook><body>";
    for (int s = 0; s < 300; ++s) {
        text += "<section><title><p>Chapter</p></title>";
        for (int p = 0; p < 60; ++p)
            text += "<p>Some <emphasis>text</emphasis> here.</p>";
        text += "</section>";
    }
    return text + "</body></FictionBook>";
}

// Answers every request with one shared font of the asked size.
class BenchFont : public BkFont {
public:
    bool getGlyphInfo(lChar16, glyphInfo*) override { return false; }
    int measureText(const lChar16*, int, uint16_t*, uint8_t*, int, lChar16) override { return 0; }
    int getTextWidth(const lChar16*, int) override { return 0; }
    bool getGlyphImage(lChar16, uint8_t*) override { return false; }
    int getBaseline() override { return 16; }
    int getHeight() override { return 20; }
    int getCharWidth(lChar16) override { return 0; }
    lString8 getTypeFace() const override { return lString8("Bench"); }
    int getFontFamily() const override { return css_ff_serif; }
    void DrawTextString(BkDrawBuf*, int, int, const lChar16*, int, lChar16, const uint32_t*, bool,
                        uint32_t) override {}
    bool isNull() const override { return false; }
    void clear() override {}
};

class BenchFontManager : public BkFontManager {
public:
    BenchFontManager() : font(new BenchFont) {}
    void gc() override {}
    BkFontRef GetFont(int, int, bool, int, const lString8&) override { return font; }
    bool RegisterFont(const lString8&) override { return true; }
    bool Init(const lString8&) override { return true; }
    int GetFontCount() override { return 1; }
    void clearGlyphCache() override {}

private:
    BkFontRef font;
};

void BM_StyleWholeBook(benchmark::State& state) {
    std::string bytes = bookBytes();
    ldomDocument document;
    ldomDocumentWriter writer(&document);
    BkXMLParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                       &writer);
    if (!parser.Parse()) {
        state.SkipWithError("book does not load");
        return;
    }
    BkDocumentStyleSheet sheet(&document);
    parseStyleSheet(sheet, kDefaultSheet, sizeof(kDefaultSheet) - 1);
    BkEngine engine(std::unique_ptr<BkFontManager>(new BenchFontManager));
    BkFontRef base = engine.fonts().GetFont(20, 400, false, css_ff_serif, lString8());
    document.setDefaultFont(base);
    document.setDefaultStyle(
        SharedRef<BkCssStyle>(new BkCssStyle(documentDefaultStyle(*base, 120))));
    int elements = 0;
    document.getRootNode()->forEachElement([&elements](ldomNode*) { ++elements; });
    for (auto _ : state)
        engine.styleDocument(&document, sheet);
    state.counters["elements"] = elements;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * elements);
}
BENCHMARK(BM_StyleWholeBook)->Unit(benchmark::kMillisecond);

}  // namespace
