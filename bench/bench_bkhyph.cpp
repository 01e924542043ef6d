// Hyphenation speed: the marks of real words with the built dictionary, the
// measuring hook with and without it, and loading the dictionary.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bkhyph.h"
#include "bkstream.h"

namespace {

const char kDictionaryPath[] = OMBREL_BUILD_DIR "/Russian_EnUS_hyphen_(Ulda).pdb";

std::vector<lString16> words() {
    std::vector<lString16> list;
    std::ifstream in(OMBREL_TEST_DATA "/hyph/words.txt");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') list.push_back(decodeUtf8(lString8(line.c_str())));
    return list;
}

bool loadDictionary(benchmark::State& state, BkHyphenation& hyphenation) {
    if (hyphenation.loadDictionary(openFileStream(kDictionaryPath, BK_OM_READ))) return true;
    state.SkipWithError("no dictionary in the build folder");
    return false;
}

void BM_LoadDictionary(benchmark::State& state) {
    BkHyphenation hyphenation;
    for (auto _ : state)
        if (!loadDictionary(state, hyphenation)) break;
}
BENCHMARK(BM_LoadDictionary);

void BM_WordMarks(benchmark::State& state) {
    BkHyphenation hyphenation;
    if (!loadDictionary(state, hyphenation)) return;
    std::vector<lString16> list = words();
    char marks[kHyphMaxWordLength];
    for (auto _ : state) {
        for (const lString16& word : list) {
            hyphenation.getDictionary()->computeMarks(word.c_str(), word.length(), marks);
            benchmark::DoNotOptimize(marks);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_WordMarks);

// The hyphenator for every word, the line limit halfway into it.
void hookOverWords(benchmark::State& state, const BkHyphenation& hyphenation) {
    std::vector<lString16> list = words();
    uint16_t widths[kHyphMaxWordLength];
    uint8_t flags[kHyphMaxWordLength];
    for (auto _ : state) {
        for (const lString16& word : list) {
            for (int i = 0; i < word.length(); ++i) {
                widths[i] = uint16_t(10 * (i + 1));
                flags[i] = 0;
            }
            hyphenation.hyphenate(word.c_str(), word.length(), widths, flags, 6, 5 * word.length());
            benchmark::DoNotOptimize(flags);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}

void BM_HookWithDictionary(benchmark::State& state) {
    BkHyphenation hyphenation;
    if (!loadDictionary(state, hyphenation)) return;
    hookOverWords(state, hyphenation);
}
BENCHMARK(BM_HookWithDictionary);

void BM_HookByRule(benchmark::State& state) {
    BkHyphenation hyphenation;  // no dictionary: the rule
    hookOverWords(state, hyphenation);
}
BENCHMARK(BM_HookByRule);

}  // namespace
