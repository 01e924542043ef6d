// Loading a large FictionBook: our decode + parse + tree building, and in
// the same run libxml2's bare SAX parse of the same bytes (no tree), both in
// bytes per second of the file. Figures only; compare the medians. On a
// busy machine run with --benchmark_enable_random_interleaving=true so that
// both see the same load.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ldomwriter.h"

namespace {

const char* const BOOKS[] = {
    "war-and-peace_en.pandoc.fb2",
    "anna-karenina_ru.xmllint.cp1251.fb2",
};

const std::string& bookBytes(int index) {
    static std::string cache[2];
    if (cache[index].empty()) {
        std::ifstream in(std::string(OMBREL_CORPUS) + "/fb2/" + BOOKS[index], std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        cache[index] = content.str();
    }
    return cache[index];
}

// The book of the benchmark's argument, labelled; null (and the benchmark
// skipped) when the corpus is absent.
const std::string* bookOf(benchmark::State& state) {
    const std::string& bytes = bookBytes(static_cast<int>(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("corpus book not found");
        return nullptr;
    }
    state.SetLabel(BOOKS[state.range(0)]);
    return &bytes;
}

void loadTree(benchmark::State& state) {
    const std::string* book = bookOf(state);
    if (!book) return;
    const std::string& bytes = *book;
    for (auto _ : state) {
        ldomDocument* doc = new ldomDocument();
        ldomDocumentWriter writer(doc);
        BkXMLParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                           &writer);
        benchmark::DoNotOptimize(parser.Parse());
        benchmark::DoNotOptimize(doc->getRootNode()->childCount());
        state.PauseTiming();  // freeing the tree is not part of the load
        delete doc;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

struct SaxCounts {
    long elements = 0;
    long characters = 0;
};

void onStartElement(void* context, const xmlChar*, const xmlChar**) {
    ++static_cast<SaxCounts*>(context)->elements;
}

void onCharacters(void* context, const xmlChar*, int length) {
    static_cast<SaxCounts*>(context)->characters += length;
}

void libxml2Sax(benchmark::State& state) {
    const std::string* book = bookOf(state);
    if (!book) return;
    const std::string& bytes = *book;
    xmlSAXHandler handler = {};
    handler.startElement = onStartElement;
    handler.characters = onCharacters;
    for (auto _ : state) {
        SaxCounts counts;
        benchmark::DoNotOptimize(
            xmlSAXUserParseMemory(&handler, &counts, bytes.data(), static_cast<int>(bytes.size())));
        benchmark::DoNotOptimize(counts.elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(loadTree)
    ->Name("ombrel_load_tree")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(libxml2Sax)
    ->Name("libxml2_sax_parse")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
