// bench BOOK: how long the phases of opening and showing a book take and how
// much memory the process needed, as "key: value" lines. Every time is the
// median of --runs runs (the machines are noisy); drawing is the median of
// several pages spread over the book.
//
// Two floors put the figures in proportion: measuring every character of the
// book's text once with the base font (its advances already cached) is the
// least any layout has to do, and clearing the page buffer is the least any
// page draw has to do.
//
// With --beside-first-fit each run is followed by a layout of the same book
// whose justified paragraphs are broken first-fit, so that the two ways are
// timed side by side on the same machine state.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "bkstyle.h"
#include "cli.h"

namespace {

const int kDrawSamples = 9;

typedef std::chrono::steady_clock Clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeFigure(const char* key, double value, const char* unit) {
    char line[96];
    snprintf(line, sizeof line, "%s: %.2f %s\n", key, value, unit);
    writeOut(std::string(line));
}

void writeRatio(const char* key, double value, double floor) {
    char line[96];
    snprintf(line, sizeof line, "%s: %.1f\n", key, floor > 0 ? value / floor : 0);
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

double medianClearTime(BkDocView& view) {
    BkColorDrawBuf& buffer = view.getDrawBuffer();
    std::vector<double> times;
    for (int i = 0; i < kDrawSamples; ++i) {
        Clock::time_point start = Clock::now();
        buffer.clear(view.getBackgroundColor());
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

// The texts of the book's text nodes, decoded, in document order.
std::vector<lString16> bookTexts(ldomDocument* document) {
    std::vector<lString16> texts;
    document->getRootNode()->forEachNode([&](ldomNode* node) {
        if (node->isText()) texts.push_back(decodeUtf8(static_cast<ldomText*>(node)->getUtf8()));
    });
    return texts;
}

// Measures every text once with the font, with room for all of it; returns
// the milliseconds taken.
double measureAll(BkFont& font, const std::vector<lString16>& texts) {
    size_t longest = 0;
    for (const lString16& text : texts)
        longest = std::max(longest, static_cast<size_t>(text.length()));
    std::vector<uint16_t> widths(longest + 1);
    std::vector<uint8_t> flags(longest + 1);
    Clock::time_point start = Clock::now();
    for (const lString16& text : texts)
        font.measureText(text.c_str(), text.length(), widths.data(), flags.data(), INT_MAX, '?');
    return millisecondsSince(start);
}

// Times a change of the base font size away and back; each change lays the
// book out again and returns to the bookmark. Empty when the size list offers
// no other size.
void timeFontSizeChanges(BkDocView& view, std::vector<double>& times) {
    int size = view.getFontSize();
    view.goToPage(view.getPageCount() / 2);
    Clock::time_point start = Clock::now();
    view.zoomFont(1);
    if (view.getFontSize() == size) return;
    times.push_back(millisecondsSince(start));
    start = Clock::now();
    view.setFontSize(size);
    times.push_back(millisecondsSince(start));
}

// Times a zoom at the first page as the reader does it, laying out in the
// background: the new page is laid out and drawn, the rest of the book left
// for later. The size and the whole layout are restored afterwards.
void timeZoomToPage(BkDocView& view, std::vector<double>& times) {
    int size = view.getFontSize();
    view.goToPage(0);
    view.setBackgroundLayout(true);
    Clock::time_point start = Clock::now();
    view.zoomFont(1);
    double elapsed = millisecondsSince(start);
    view.setBackgroundLayout(false);
    if (view.getFontSize() == size) return;
    times.push_back(elapsed);
    view.setFontSize(size);
}

struct BenchTimes {
    std::vector<double> load;
    std::vector<double> style;
    std::vector<double> layout;
    std::vector<double> fontSizeChange;
    std::vector<double> zoomToPage;
    std::vector<double> measure;
    std::vector<double> firstFitLayout;
};

// Lays the book out once more in a fresh view, justified text broken
// first-fit, and keeps the layout time.
bool timeFirstFitLayout(const CliOptions& options, std::vector<double>& times) {
    BkDocView view;
    applyLayoutOptions(view, options);
    FormatBreaking breaking = getFormatBreaking();
    setFormatBreaking(FMT_BREAK_FIRST_FIT);
    bool opened = openBook(view, options);
    Clock::time_point start = Clock::now();
    if (opened) layOutBook(view, options);
    if (opened) times.push_back(millisecondsSince(start));
    setFormatBreaking(breaking);
    return opened && view.isRendered();
}

// One run over a fresh view; false (with a message) when the book does not
// open or lay out.
bool benchRun(const CliOptions& options, BenchTimes& times, BkDocView& view) {
    applyLayoutOptions(view, options);
    Clock::time_point start = Clock::now();
    if (!openBook(view, options)) return false;
    times.load.push_back(millisecondsSince(start));
    start = Clock::now();
    layOutBook(view, options);
    times.layout.push_back(millisecondsSince(start));
    if (!view.isRendered()) {
        fprintf(stderr, "cannot lay out document\n");
        return false;
    }
    // The layout has set the document's default style and font: styling
    // again computes every element's style as the layout did.
    start = Clock::now();
    view.getEngine().styleDocument(view.getDocument(), *view.getDocStyleSheet());
    times.style.push_back(millisecondsSince(start));

    std::vector<lString16> texts = bookTexts(view.getDocument());
    BkFont& font = *view.getBaseFont();
    measureAll(font, texts);  // fills the advance cache
    times.measure.push_back(measureAll(font, texts));
    timeFontSizeChanges(view, times.fontSizeChange);
    timeZoomToPage(view, times.zoomToPage);
    return true;
}

int runBench(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitOk;
    BenchTimes times;
    for (int run = 0; run < options.benchRuns && status == kExitOk; ++run) {
        BkDocView view;
        if (!benchRun(options, times, view) ||
            (options.besideFirstFit && !timeFirstFitLayout(options, times.firstFitLayout))) {
            status = kExitFailed;
            break;
        }
        if (run + 1 < options.benchRuns) continue;
        double layoutTime = median(times.layout);
        double drawTime = medianDrawTime(view);
        double clearTime = medianClearTime(view);
        double measureTime = median(times.measure);
        writeOut("runs: " + std::to_string(options.benchRuns) + "\n");
        writeFigure("load", median(times.load), "ms");
        writeFigure("style", median(times.style), "ms");
        writeFigure("layout", layoutTime, "ms");
        if (options.besideFirstFit) {
            double firstFitTime = median(times.firstFitLayout);
            writeFigure("layout-first-fit", firstFitTime, "ms");
            char ratio[64];
            snprintf(ratio, sizeof ratio, "layout-per-first-fit: %.2f\n",
                     firstFitTime > 0 ? layoutTime / firstFitTime : 0);
            writeOut(std::string(ratio));
        }
        writeOut("pages: " + std::to_string(view.getPageCount()) + "\n");
        writeFigure("pages-per-second",
                    layoutTime > 0 ? view.getPageCount() * 1000.0 / layoutTime : 0, "pages/s");
        writeFigure("draw-page", drawTime, "ms");
        writeFigure("clear-page", clearTime, "ms");
        writeRatio("draw-page-per-clear", drawTime, clearTime);
        writeFigure("font-size-change", median(times.fontSizeChange), "ms");
        writeFigure("zoom-to-page", median(times.zoomToPage), "ms");
        writeFigure("measure-floor", measureTime, "ms");
        writeRatio("layout-per-measure-floor", layoutTime, measureTime);
        writeOut("peak-memory: " + std::to_string(peakMemoryKiB()) + " KiB\n");
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand benchCommand = {"bench", "BOOK",   "phase timings and peak memory",
                                 1,       runBench, kOptType | kOptPage | kOptEngine | kOptRuns};
