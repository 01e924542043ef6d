// Throughput of the font hot paths: measuring paragraphs (characters per
// second, warm width tables) and drawing lines (warm glyph cache).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bkdrawbuf.h"
#include "bkfont.h"

namespace {

const wchar_t kParagraph[] =
    L"It was late in the evening when the reader finally closed the book, "
    L"and the lamp had burnt low. \x0412\x0435\x0447\x0435\x0440 \x0431\x044B\x043B "
    L"\x0442\x0438\x0445\x0438\x043C, \x0438 \x0441\x0442\x0440\x0430\x043D\x0438\x0446\x044B "
    L"\x0448\x0435\x043B\x0435\x0441\x0442\x0435\x043B\x0438 \x0432 "
    L"\x0442\x0438\x0448\x0438\x043D\x0435. Long words like extra\x00ADordinary and "
    L"in\x00ADcomprehensible break at their soft hyphens; numbers such as 1,234.56 do not.";

// Holds the manager with both faces registered. Init() gets the folder first, and the faces are
// then named by bare file name.
struct Fonts {
    Fonts() {
        manager.Init((std::string(OMBREL_BUILD_DIR) + "/fonts").c_str());
        for (const char* name : {"DejaVuSerif.ttf", "LiberationSans-Regular.ttf"})
            manager.RegisterFont(name);
    }
    BkFreeTypeFontManager manager;
};

BkFontRef benchFont(int size) {
    // Created on the first call and kept until the program ends, so the benchmarks share one
    // manager and the files are registered once.
    static Fonts fonts;
    return fonts.manager.GetFont(size, 400, false, css_ff_serif, "DejaVu Serif");
}

void BM_MeasureParagraph(benchmark::State& state) {
    BkFontRef font = benchFont(static_cast<int>(state.range(0)));
    // The array size counts the closing zero, hence the minus one. kParagraph must stay an array:
    // on a pointer, sizeof would give the pointer's size.
    const int len = static_cast<int>(sizeof kParagraph / sizeof kParagraph[0]) - 1;
    std::vector<uint16_t> widths(len);
    std::vector<uint8_t> flags(len);
    for (auto _ : state) {
        // The limit is the largest value a uint16_t width can hold. The item count below takes the
        // whole paragraph as measured, whatever `fits` says.
        int fits = font->measureText(kParagraph, len, widths.data(), flags.data(), 0xFFFF, '?');
        benchmark::DoNotOptimize(fits);
    }
    state.SetItemsProcessed(state.iterations() * len);
    state.SetLabel("chars");
}
BENCHMARK(BM_MeasureParagraph)->Arg(16)->Arg(24);

// Measuring as the formatter does it: line after line against a width;
// counts the characters laid out.
void BM_MeasureLines(benchmark::State& state) {
    BkFontRef font = benchFont(20);
    const int len = static_cast<int>(sizeof kParagraph / sizeof kParagraph[0]) - 1;
    std::vector<uint16_t> widths(len);
    std::vector<uint8_t> flags(len);
    int64_t measured = 0;
    for (auto _ : state) {
        for (int pos = 0; pos < len;) {
            // Each call gets the rest of the paragraph from `pos` on, and its results overwrite
            // the arrays from index 0.
            int fits = font->measureText(kParagraph + pos, len - pos, widths.data(), flags.data(),
                                         500, '?');
            // A result of 0 would leave `pos` where it is and the loop would never end, so at
            // least one character is passed.
            fits = fits > 0 ? fits : 1;
            measured += fits;
            pos += fits;
        }
    }
    state.SetItemsProcessed(measured);
}
BENCHMARK(BM_MeasureLines);

void drawLines(benchmark::State& state, BkDrawBuf& buf) {
    BkFontRef font = benchFont(static_cast<int>(state.range(0)));
    // The first 60 characters lie within the opening Latin sentence, so no Cyrillic is drawn.
    const int lineLength = 60;
    // Cleared once, before timing: the turns draw the same line over itself, and only the text is
    // measured.
    buf.clear(buf.getWhiteColor());
    for (auto _ : state) {
        font->DrawTextString(&buf, 4, 4, kParagraph, lineLength, '?', nullptr, false, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * lineLength);
}

// Differs from the gray benchmark only in the buffer type; drawLines() works through the common
// base class.
void BM_DrawLineColor(benchmark::State& state) {
    BkColorDrawBuf buf(1000, 80);
    drawLines(state, buf);
}
BENCHMARK(BM_DrawLineColor)->Arg(16)->Arg(24);

void BM_DrawLineGray2(benchmark::State& state) {
    BkGrayDrawBuf buf(1000, 80, 2);
    drawLines(state, buf);
}
BENCHMARK(BM_DrawLineGray2)->Arg(16)->Arg(24);

}  // namespace
