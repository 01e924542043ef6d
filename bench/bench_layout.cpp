// Layout speed: the whole largest corpus book (styles, rendering methods,
// every paragraph formatted with hyphenation, the page cuts) in a 600 x 800
// view, and drawing one page of it. Without the corpus a synthetic book of
// similar size stands in.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../tests/render_fixture.h"
#include "bkhyph.h"
#include "largest_book.h"

namespace {

// The view: 600 x 800 minus page margins of 18 on every side.
const int kColumnWidth = 564;
const int kPageHeight = 764;

// Fonts, dictionary and the loaded book, shared by the benchmarks.
struct LayoutSetup {
    BkEngine engine;
    RenderedBook book;
    BkFontRef base;
    bool ready = false;

    LayoutSetup() {
        if (!setUpBenchEngine(engine)) return;
        base = engine.fonts().GetFont(22, 400, false, css_ff_serif, "DejaVu Serif");
        std::string css = readWholeFile(std::string(OMBREL_TEST_DATA) + "/default_style.css");
        book.engine = &engine;
        ready = !base.isNull() && book.load(largestBook(), css);
    }
};

LayoutSetup& setup() {
    static LayoutSetup* shared = new LayoutSetup();  // lives to the end of the process
    return *shared;
}

void BM_LayoutLargestBook(benchmark::State& state) {
    LayoutSetup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no fonts or no book");
        return;
    }
    size_t pages = 0;
    for (auto _ : state) {
        s.book.pages.clear();
        s.book.render(s.base, kColumnWidth, kPageHeight, 100);
        pages = s.book.pages.size();
    }
    state.counters["pages"] = double(pages);
    state.counters["pages/s"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LayoutLargestBook)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One text page from the middle of the book drawn into a colour buffer.
void BM_DrawPage(benchmark::State& state) {
    LayoutSetup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no fonts or no book");
        return;
    }
    if (s.book.pages.empty()) s.book.render(s.base, kColumnWidth, kPageHeight, 100);
    const BkPageRecord& page = s.book.pages[s.book.pages.size() / 2];
    BkColorDrawBuf buf(600, 800);
    for (auto _ : state) {
        buf.clear(0xFFFFFF);
        bkRect clip(18, 18, 18 + kColumnWidth, 18 + page.height);
        buf.setClipRect(&clip);
        drawDocument(&buf, s.book.document->getRootNode(), 18, 18, kColumnWidth, page.height, 0,
                     -page.start, nullptr);
    }
    state.counters["pages/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMillisecond);

}  // namespace
