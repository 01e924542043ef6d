// Hyphenation speed: the marks of real words with the built dictionary (a
// few words asked again and again, and a novel's vocabulary once each), the
// measuring hook with and without it, and loading the dictionary.
#include <benchmark/benchmark.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bkhyph.h"
#include "bkstream.h"

namespace {

const char kDictionaryPath[] = OMBREL_BUILD_DIR "/Russian_EnUS_hyphen_(Ulda).pdb";

// Blank lines and lines starting with '#' are left out. If the file can't be opened the list is
// empty, and the loops over it do nothing.
std::vector<lString16> words() {
    std::vector<lString16> list;
    std::ifstream in(OMBREL_TEST_DATA "/hyph/words.txt");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') list.push_back(decodeUtf8(lString8(line.c_str())));
    return list;
}

// On failure the run is marked as skipped, which does not by itself leave the benchmark function.
// The caller therefore has to return or break when this gives false.
bool loadDictionary(benchmark::State& state, BkHyphenation& hyphenation) {
    if (hyphenation.loadDictionary(openFileStream(kDictionaryPath, BK_OM_READ))) return true;
    state.SkipWithError("no dictionary in the build folder");
    return false;
}

void BM_LoadDictionary(benchmark::State& state) {
    // One object is loaded into again and again, so whatever a reload does with the former
    // dictionary is part of the figure.
    BkHyphenation hyphenation;
    for (auto _ : state)
        if (!loadDictionary(state, hyphenation)) break;
}
BENCHMARK(BM_LoadDictionary);

void BM_WordMarks(benchmark::State& state) {
    BkHyphenation hyphenation;
    if (!loadDictionary(state, hyphenation)) return;
    // The list and the dictionary are ready before the loop, and the same words come round in each
    // turn, so marks remembered from an earlier turn may serve.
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

// Every distinct word of a novel once, from a freshly loaded dictionary:
// the patterns walked for each word, no remembered marks.
void BM_VocabularyCold(benchmark::State& state) {
    std::vector<lString16> vocabulary;
    std::ifstream in(OMBREL_CORPUS "/txt/anna-karenina_ru_utf8-nobom.txt");
    std::string line, text;
    while (std::getline(in, line))
        text += line + " ";
    lString16 all = decodeUtf8(lString8(text.c_str()));
    std::set<lString16> seen;
    // The index runs one past the last character so that the end of the text closes a word as a
    // space does: "ab cd" gives pieces at i = 2 and i = 5, each of length 2.
    for (int start = 0, i = 0; i <= all.length(); ++i) {
        if (i < all.length() && all[i] != ' ') continue;
        int length = i - start;
        // Only spaces divide words, so punctuation stays attached and "word," counts apart from
        // "word".
        if (length >= kHyphMinWordLength && length <= kHyphMaxPatternLetters) {
            lString16 word = all.substr(start, length);
            // insert() reports true only for a word not met before, so the vocabulary keeps the
            // order of first appearance.
            if (seen.insert(word).second) vocabulary.push_back(word);
        }
        start = i + 1;
    }
    if (vocabulary.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    char marks[kHyphMaxWordLength];
    for (auto _ : state) {
        state.PauseTiming();
        // A new object in each turn keeps marks remembered in one turn from serving the next; its
        // loading is kept out of the time.
        BkHyphenation hyphenation;
        bool loaded = loadDictionary(state, hyphenation);
        // The timer is restarted before the check, so it is running on both ways out.
        state.ResumeTiming();
        if (!loaded) break;
        for (const lString16& word : vocabulary) {
            hyphenation.getDictionary()->computeMarks(word.c_str(), word.length(), marks);
            benchmark::DoNotOptimize(marks);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vocabulary.size()));
}
BENCHMARK(BM_VocabularyCold);

// The hyphenator for every word, the line limit halfway into it.
void hookOverWords(benchmark::State& state, const BkHyphenation& hyphenation) {
    std::vector<lString16> list = words();
    // One entry per letter is written below, so no word in the list may be longer than
    // kHyphMaxWordLength.
    uint16_t widths[kHyphMaxWordLength];
    uint8_t flags[kHyphMaxWordLength];
    for (auto _ : state) {
        for (const lString16& word : list) {
            // Widths add up at 10 a letter and the limit is 5 a letter: 8 letters run from 10 to
            // 80 against a limit of 40, reached at the fourth. The flags are cleared so that
            // nothing set for the last word carries over. This filling is timed in both hook
            // benchmarks alike, so their difference says more than either figure.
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
