// Settings text speed: loading a large settings text written in name order
// and in reverse order, and saving it back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bkstream.h"
#include "omprops.h"

namespace {

// `count` lines "section.NNNNNNN.key=value NNNNNNN\r\n", ascending or descending.
std::string settingsText(int count, bool reversed) {
    // The text starts with the UTF-8 byte order mark, whose three bytes count in the throughput:
    // 100 lines of 35 bytes make 3503 bytes.
    std::string text = "\xEF\xBB\xBF";
    char line[96];
    for (int i = 0; i < count; ++i) {
        // With a count of 100, reversed order runs from 99 down to 0. Padding to seven digits
        // makes the order of the names as text agree with the order of the numbers.
        int n = reversed ? count - 1 - i : i;
        snprintf(line, sizeof line, "section.%07d.key=value %07d\r\n", n, n);
        text += line;
    }
    return text;
}

void loadText(benchmark::State& state, bool reversed) {
    std::string text = settingsText(int(state.range(0)), reversed);
    for (auto _ : state) {
        // A new container for each pass makes every load start from empty; reusing one would
        // measure overwriting existing keys instead.
        OMPropRef props = newPropContainer();
        props->load(createMemoryStream(text.data(), uint32_t(text.size())));
        benchmark::DoNotOptimize(props->getCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LoadInNameOrder(benchmark::State& state) {
    loadText(state, false);
}
void BM_LoadInReverseOrder(benchmark::State& state) {
    loadText(state, true);
}
BENCHMARK(BM_LoadInNameOrder)->Arg(100)->Arg(100000);
BENCHMARK(BM_LoadInReverseOrder)->Arg(100)->Arg(100000);

void BM_Save(benchmark::State& state) {
    std::string text = settingsText(int(state.range(0)), false);
    OMPropRef props = newPropContainer();
    // Loaded once outside the loop, so only saving is timed.
    props->load(createMemoryStream(text.data(), uint32_t(text.size())));
    for (auto _ : state) {
        // Each pass writes to its own new stream, so output does not pile up across iterations.
        SharedRef<BkStream> out = createMemoryStream();
        props->save(out);
        benchmark::DoNotOptimize(out->getSize());
    }
    // Throughput is based on the size of the text loaded, not on the size of the saved output.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Save)->Arg(100)->Arg(100000);

}  // namespace
