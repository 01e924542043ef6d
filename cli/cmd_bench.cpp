// bench BOOK: how long the phases of opening and showing a book take and how
// much memory the process needed, as "key: value" lines. Loading and layout
// are the medians of a few runs (the machines are noisy); drawing is the
// median of several pages spread over the book.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace {

const int kDrawSamples = 9;
const int kRuns = 3;

typedef std::chrono::steady_clock Clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeFigure(const char* key, double value, const char* unit) {
    char line[96];
    snprintf(line, sizeof line, "%s: %.2f %s\n", key, value, unit);
    writeOut(std::string(line));
}

long peakMemoryKiB() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return usage.ru_maxrss;  // KiB on Linux
}

double median(std::vector<double> times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double medianDrawTime(BkDocView& view) {
    int count = view.getPageCount();
    std::vector<double> times;
    for (int i = 0; i < kDrawSamples && count > 0; ++i) {
        view.goToPage(static_cast<int>(static_cast<int64_t>(count) * i / kDrawSamples));
        Clock::time_point start = Clock::now();
        view.draw();
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

int runBench(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    std::vector<double> loadTimes;
    std::vector<double> layoutTimes;
    for (int run = 0; run < kRuns; ++run) {
        BkDocView view;
        applyLayoutOptions(view, options);
        Clock::time_point start = Clock::now();
        if (!openBook(view, options)) break;
        loadTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        layOutBook(view, options);
        layoutTimes.push_back(millisecondsSince(start));
        if (!view.isRendered()) {
            fprintf(stderr, "cannot lay out document\n");
            break;
        }
        if (run + 1 < kRuns) continue;
        double layoutTime = median(layoutTimes);
        writeFigure("load", median(loadTimes), "ms");
        writeFigure("layout", layoutTime, "ms");
        writeOut("pages: " + std::to_string(view.getPageCount()) + "\n");
        writeFigure("pages-per-second",
                    layoutTime > 0 ? view.getPageCount() * 1000.0 / layoutTime : 0, "pages/s");
        writeFigure("draw-page", medianDrawTime(view), "ms");
        writeOut("peak-memory: " + std::to_string(peakMemoryKiB()) + " KiB\n");
        status = kExitOk;
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand benchCommand = {"bench", "BOOK", "phase timings and peak memory", 1, runBench};
