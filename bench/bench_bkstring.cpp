// Throughput of the UTF-8 converters on a large mixed Cyrillic/Latin text:
// a Russian novel from the corpus when present, else a synthesised text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bkstring.h"

namespace {

const char* const CORPUS_BOOK = OMBREL_CORPUS "/fb2/anna-karenina_ru.pandoc.utf8.fb2";
const size_t SYNTHETIC_BYTES = 4 << 20;

std::string readWholeFile(const char* path) {
    std::string content;
    FILE* file = fopen(path, "rb");
    if (!file) return content;
    char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof(block), file)) > 0)
        content.append(block, got);
    fclose(file);
    return content;
}

// Markup and Latin words mixed with Russian prose, as in an FB2 book.
std::string synthesiseText() {
    const char* piece =
        "<p>\xD0\x92\xD1\x81\xD0\xB5 \xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8"
        "\xD0\xB2\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD0\xBC\xD1\x8C\xD0\xB8 \xD0\xBF\xD0\xBE"
        "\xD1\x85\xD0\xBE\xD0\xB6\xD0\xB8 \xD0\xB4\xD1\x80\xD1\x83\xD0\xB3 \xD0\xBD\xD0\xB0 "
        "\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3\xD0\xB0 \xE2\x80\x94 Happy families are all alike; "
        "\xC2\xAB\xD1\x8D\xD1\x82\xD0\xBE\xC2\xBB, said she.</p>\n";
    std::string text;
    text.reserve(SYNTHETIC_BYTES + 256);
    while (text.size() < SYNTHETIC_BYTES)
        text += piece;
    return text;
}

const lString8& sourceText() {
    static const lString8 text = [] {
        std::string content = readWholeFile(CORPUS_BOOK);
        if (content.empty()) content = synthesiseText();
        return lString8(content.c_str(), static_cast<int>(content.size()));
    }();
    return text;
}

void BM_DecodeUtf8(benchmark::State& state) {
    const lString8& utf8 = sourceText();
    for (auto _ : state) {
        lString16 wide = decodeUtf8(utf8);
        benchmark::DoNotOptimize(wide.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8.length());
    state.counters["chars"] = decodeUtf8(utf8).length();
}
BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);

void BM_EncodeUtf8(benchmark::State& state) {
    const lString16 wide = decodeUtf8(sourceText());
    int64_t bytes = encodeUtf8(wide).length();
    for (auto _ : state) {
        lString8 utf8 = encodeUtf8(wide);
        benchmark::DoNotOptimize(utf8.c_str());
    }
    // Counted in UTF-8 bytes produced, comparable with the decoder's figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_EncodeUtf8)->Unit(benchmark::kMillisecond);

}  // namespace
