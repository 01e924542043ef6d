// Style sheet parsing throughput on a large synthetic sheet, and the cost of
// one `style` attribute. Figures only; nothing is asserted.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bkcss.h"
#include "bkstyle.h"

namespace {

// Hands out ids for names in the order they are first seen. Elements and attributes have separate
// maps and start at 128 and 512, so the same text may hold one id of each kind.
class BenchNames : public BkCssNameMap {
public:
    uint16_t getElementId(const lString16& name) override { return intern(elements, name, 128); }
    uint16_t getAttrId(const lString16& name) override { return intern(attributes, name, 512); }

private:
    // A new name gets `first` plus the count of names already stored: the first element gets 128,
    // the second 129, and a repeat gets its stored id back. Nothing is removed from the map, which
    // keeps the ids unique within it.
    static uint16_t intern(std::map<std::string, uint16_t>& map, const lString16& name,
                           uint16_t first) {
        std::string key(encodeUtf8(name).c_str());
        auto found = map.find(key);
        if (found != map.end()) return found->second;
        // The size is read before the insertion below, which would make it one larger.
        uint16_t id = static_cast<uint16_t>(first + map.size());
        map[key] = id;
        return id;
    }
    std::map<std::string, uint16_t> elements;
    std::map<std::string, uint16_t> attributes;
};

// Rules in the shapes real books carry: classes, descendants, comments, font
// lists, several declarations per block.
std::string largeSheet(int rules) {
    std::string css;
    for (int i = 0; i < rules; ++i) {
        // Only 97 suffixes exist, so rule 97 has the same selectors as rule 0 and a long sheet
        // repeats its names.
        std::string n = std::to_string(i % 97);
        css += "/* rule " + std::to_string(i) + " */\n";
        css += "section > p.c" + n + ", div#d" + n + " span[lang|=\"en\"] {\n";
        // The suffix is glued onto the number: 5 gives 1.25em and 12 gives 1.212em, so the sizes
        // vary but stay valid.
        css += "  font-family: \"Times New Roman\", Georgia, serif; font-size: 1.2" + n +
               "em;\n  margin: 0.5em 0; text-indent: 1.5em; color: #336699;\n"
               "  text-align: justify; unknown-prop: value; }\n";
    }
    return css;
}

void BM_ParseLargeSheet(benchmark::State& state) {
    std::string css = largeSheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The names come before the sheet because the sheet is given a pointer to them, and they
        // must outlive it. Both are new in each turn, so a parse never finds ids or rules left by
        // the one before.
        BenchNames names;
        BkStyleSheet sheet(&names);
        benchmark::DoNotOptimize(parseStyleSheet(sheet, css.data(), static_cast<int>(css.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_ParseLargeSheet)->Arg(100)->Arg(5000);

// A publication sheet of about 200 KB: shorthands, colours in every form,
// selectors with classes, attributes and pseudo-classes, media blocks,
// @font-face and !important, as EPUB books carry them.
std::string publicationSheet() {
    std::string css =
        "@charset \"utf-8\";\n@font-face { font-family: \"Body\"; "
        "src: url(../fonts/body.otf) format(\"opentype\") }\n";
    // The size is tested before each rule, so the sheet passes 200 KB by less than one rule's
    // text.
    for (int i = 0; css.size() < 200 * 1024; ++i) {
        std::string n = std::to_string(i);
        // Rule 0 opens a media block and rule 39 closes it, rule 40 opens the next, and so on, so
        // the rules all sit inside one.
        if (i % 40 == 0) css += "@media screen and (max-width: 600px) {\n";
        css += "div.chapter > p.calibre" + n + ":first-child, .s" + n +
               " ~ span[class~=\"x\"], h2 + p:not(.n" + n +
               ") {\n  margin: 0 0 .5em 1.2em; padding: 2px 4px;"
               " border-bottom: 1px dotted rgba(0, 0, 0, .5);\n"
               "  font: italic small-caps 600 1.1rem/1.3 \"Body\", Georgia, serif;"
               " color: SteelBlue !important;\n  text-transform: none; -epub-hyphens: auto;"
               " page-break-inside: avoid; width: calc(100% - 1em) }\n";
        if (i % 40 == 39) css += "}\n";
    }
    return css;
}

void BM_ParsePublicationSheet(benchmark::State& state) {
    std::string css = publicationSheet();
    for (auto _ : state) {
        BenchNames names;
        BkStyleSheet sheet(&names);
        benchmark::DoNotOptimize(parseStyleSheet(sheet, css.data(), static_cast<int>(css.size())));
    }
    // The length depends on where the loop in publicationSheet() stopped, so it is reported beside
    // the time.
    state.counters["bytes"] = static_cast<double>(css.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_ParsePublicationSheet)->Unit(benchmark::kMillisecond);

// Parsing and applying are timed together, on a fresh style each turn; the attribute text is
// converted once, before the loop.
void BM_InlineStyle(benchmark::State& state) {
    lString16 attribute("font-weight: bold; color: red; margin-left: 2em; font-style: italic");
    for (auto _ : state) {
        BkCssStyle style;
        SharedRef<BkCssDeclaration> declaration = parseInlineStyle(attribute);
        applyDeclaration(*declaration, style);
        benchmark::DoNotOptimize(style.fontWeight);
    }
}
BENCHMARK(BM_InlineStyle);

}  // namespace
