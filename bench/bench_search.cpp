// Search speed on War and Peace laid out in a 600 x 800 view: building the
// index, a whole-book search counting every hit, the searches of typing a
// name one key at a time (each key searches the whole book again and finds
// the page of the first hit), and a page drawn with and without the hits on
// it highlighted. Without the corpus a synthetic book of similar size
// stands in.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../tests/render_fixture.h"
#include "bkdocview.h"
#include "bkengine.h"
#include "bkfind.h"
#include "bksearch.h"
#include "largest_book.h"

namespace {

const char* const kName = "Natásha";

lString16 wideText(const char* utf8) {
    return decodeUtf8(utf8, -1);
}

struct SearchSetup {
    std::string bytes = largestBook();
    BkEngine engine;
    BkDocView view{engine};
    BkSearchIndex index;
    bool ready = false;

    SearchSetup() {
        if (!setUpBenchEngine(engine)) return;
        if (!view.loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size())))) return;
        view.resize(600, 800);
        index = BkSearchIndex(view.getDocument());
        ready = view.isRendered() && !index.empty();
    }
};

SearchSetup& setup() {
    static SearchSetup* shared = new SearchSetup();  // lives to the end of the process
    return *shared;
}

#define REQUIRE_SETUP(s)                            \
    SearchSetup& s = setup();                       \
    if (!s.ready) {                                 \
        state.SkipWithError("no fonts or no book"); \
        return;                                     \
    }

void BM_BuildIndex(benchmark::State& state) {
    REQUIRE_SETUP(s);
    for (auto _ : state) {
        BkSearchIndex index(s.view.getDocument());
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["chars"] = double(s.index.size());
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SearchWholeBook(benchmark::State& state) {
    REQUIRE_SETUP(s);
    lString16 pattern = wideText(kName);
    size_t hits = 0;
    for (auto _ : state) {
        hits = s.index.findAll(pattern, {}).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SearchWholeBook)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One iteration is one key press: the typed prefix grows by a letter.
void BM_IncrementalKeyPress(benchmark::State& state) {
    REQUIRE_SETUP(s);
    lString16 name = wideText(kName);
    int typed = 0;
    for (auto _ : state) {
        typed = typed % name.length() + 1;
        BkSearchHitList hits = s.index.findAll(name.substr(0, typed), {});
        if (!hits.empty())
            benchmark::DoNotOptimize(
                s.view.getPageOfPointer(s.index.rangeOf(hits.front()).start.getPointer()));
    }
}
BENCHMARK(BM_IncrementalKeyPress)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The page of a hit in the middle of the book, drawn with the hits of "the"
// on it marked (arg 1) or without marks (arg 0).
void BM_DrawPageWithHits(benchmark::State& state) {
    REQUIRE_SETUP(s);
    BkFindSession find;
    find.search(s.view, wideText("the"), {});
    find.goToHit(s.view, find.hits().size() / 2);
    if (state.range(0))
        find.markShownHits(s.view);
    else
        find.clear(s.view);
    for (auto _ : state)
        s.view.draw();
    state.counters["marks"] = double(s.view.getMarks().size());
    find.clear(s.view);
}
BENCHMARK(BM_DrawPageWithHits)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
