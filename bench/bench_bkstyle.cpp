// Styling a whole book: every element's computed style and font from the
// reader's default sheet, and from that sheet followed by a publication
// sheet of 300 rules in the shapes EPUB books carry. Uses War and Peace from
// the corpus, or a synthetic book of the same shape when the corpus is
// absent. Figures only.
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

// 300 rules in the mix EPUB sheets carry: element classes, bare classes,
// rules on HTML elements (children, descendants, siblings), attributes and a
// media block, with shorthands and !important, plus a dozen rules on the
// elements an FB2 book has. The book's elements carry no classes, so the
// class rules are passed over, as for an FB2 book with a user's sheet.
std::string publicationSheet() {
    static const char* const kHtml[] = {"h1", "h2",  "h3", "div", "span", "blockquote",
                                        "li", "ul",  "ol", "img", "td",   "table",
                                        "em", "sup", "dd", "dt",  "pre",  "hr"};
    // Rules on elements an FB2 book has, each once, as a sheet holds them.
    std::string css =
        "p + p { text-indent: 1.5em } section > p:first-child { text-indent: 0 }\n"
        "title ~ p:nth-child(2n+1) { text-align: justify } body section p { margin: 0 }\n"
        "emphasis { font-style: italic } strong { font-weight: bold } a:link { color: navy }\n"
        "title p { margin: 0 } * { margin-left: 0 } body > * { padding: 0 }\n"
        "@media screen and (min-width: 300px) {\n";
    for (int i = 0; css.size() < 40000 && i < 290; ++i) {
        std::string n = std::to_string(i);
        const char* html = kHtml[i % 18];
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
                css += std::string(html) + ".calibre" + n +
                       " { margin: 0 0 0.5em; text-indent: 1.2em }\n";
                break;
            case 3:
                css += "p.calibre" + n + " { margin: 0 0 0.5em; text-indent: 1.2em }\n";
                break;
            case 4:
            case 5:
                css += ".c" + n + " { font-weight: bold; color: rgb(20, 30, 40) !important }\n";
                break;
            case 6:
                css += "div.chapter" + n + " " + html +
                       " { padding: 1px 2px; border: 1px solid #ccc }\n";
                break;
            case 7:
                css += std::string(html) + " > " + kHtml[(i + 5) % 18] + " { font-size: 0." + n +
                       "em }\n";
                break;
            case 8:
                css += "a[href^=\"#note" + n + "\"] { vertical-align: super; font-size: 75% }\n";
                break;
            default:
                css += std::string(html) + ":first-child + " + kHtml[(i + 3) % 18] + ".g" + n +
                       " { font: italic 1em/1.4 Georgia, serif }\n";
        }
        if (i == 150) css += "}\n";
    }
    return css;
}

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
                        uint32_t, int32_t) override {}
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
    if (state.range(0) == 1) parseStyleSheet(sheet, lString8(publicationSheet().c_str()));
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
// Arg 0: the default sheet alone; 1: with the 300-rule publication sheet.
BENCHMARK(BM_StyleWholeBook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
