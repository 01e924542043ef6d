// Importing the large plain-text and RTF books of the corpus into a
// document: encoding detection (text), tokenizing, the paragraph rules and
// tree building, in bytes per second of the file. Figures only.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bkrtfparser.h"
#include "bktxtparser.h"
#include "ldomwriter.h"

namespace {

// The benchmark argument is an index into this list, and the directory prefix of an entry decides
// which parser reads it.
const char* const BOOKS[] = {
    "txt/war-and-peace_en_gutenberg-2600_utf8-bom-crlf.txt",
    "txt/war-and-peace_en_cp1252-crlf.txt",
    "txt/anna-karenina_ru_utf8-nobom.txt",
    "txt/anna-karenina_ru_cp1251.txt",
    "txt/anna-karenina_ru_utf16le-bom.txt",
    "rtf/war-and-peace_en.pandoc.rtf",
    "rtf/war-and-peace-books1-2_en.libreoffice.rtf",
    "rtf/palata-6_ru.libreoffice.rtf",
};
const int BOOK_COUNT = sizeof(BOOKS) / sizeof(BOOKS[0]);

// Reads a book on its first request and keeps it in a static array, so repetitions share one copy
// and the returned reference stays valid. A file that cannot be opened leaves the string empty,
// which importBook takes as a missing book; an empty slot is tried again on the next call.
const std::string& bookBytes(int index) {
    static std::string cache[BOOK_COUNT];
    if (cache[index].empty()) {
        std::ifstream in(std::string(OMBREL_CORPUS) + "/" + BOOKS[index], std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        cache[index] = content.str();
    }
    return cache[index];
}

void importBook(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const std::string& bytes = bookBytes(index);
    if (bytes.empty()) {
        state.SkipWithError("corpus book not found");
        return;
    }
    // Chosen once, before timing starts: "rtf/palata-6_ru.libreoffice.rtf" matches the four
    // characters and goes to the RTF parser, "txt/..." entries go to the text parser.
    const bool rtf = std::string(BOOKS[index]).compare(0, 4, "rtf/") == 0;
    state.SetLabel(BOOKS[index]);
    for (auto _ : state) {
        // Each iteration fills a new document, so no tree carries over from the last one. The
        // delete below is inside the timed loop too, so the figure includes tearing the tree down.
        ldomDocument* doc = new ldomDocument();
        ldomDocumentWriter writer(doc);
        SharedRef<BkStream> stream =
            createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (rtf) {
            BkRtfParser parser(stream, &writer);
            // Parse runs only if CheckFormat accepts the stream, so format detection is part of
            // the measured time.
            benchmark::DoNotOptimize(parser.CheckFormat() && parser.Parse());
        } else {
            BkTextParser parser(stream, &writer);
            benchmark::DoNotOptimize(parser.CheckFormat() && parser.Parse());
        }
        benchmark::DoNotOptimize(doc->getRootNode()->childCount());
        delete doc;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// DenseRange includes both ends, hence the minus one: eight books give arguments 0 to 7.
BENCHMARK(importBook)
    ->Name("import_book")
    ->DenseRange(0, BOOK_COUNT - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
