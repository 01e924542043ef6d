// The WOL writer on realistic pages: prose drawn with the shipped fonts at
// the device's 600 x 800, in 1 and 2 bits per pixel (2-bit pages inverted, as
// the export hands them over). Reports the picture coder's throughput and
// compression ratio beside zlib's deflate at level 6 on the same bytes, and
// the pages per second of writing a 300-page book.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bkdrawbuf.h"
#include "bkfont.h"
#include "bkstream.h"
#include "bkwolwriter.h"

namespace {

const wchar_t kProse[] =
    L"It was late in the evening when the reader finally closed the book, and the lamp had "
    L"burnt low. \x0412\x0435\x0447\x0435\x0440 \x0431\x044B\x043B \x0442\x0438\x0445\x0438\x043C, "
    L"\x0438 \x0441\x0442\x0440\x0430\x043D\x0438\x0446\x044B "
    L"\x0448\x0435\x043B\x0435\x0441\x0442\x0435\x043B\x0438 \x0432 "
    L"\x0442\x0438\x0448\x0438\x043D\x0435. The rain went on against the window, and somewhere "
    L"below a door closed softly; nobody came up the stairs that night.";

const int kPageWidth = 600;
const int kPageHeight = 800;
const int kDistinctPages = 8;

struct Fonts {
    Fonts() {
        manager.Init((std::string(OMBREL_BUILD_DIR) + "/fonts").c_str());
        manager.RegisterFont("DejaVuSerif.ttf");
    }
    BkFreeTypeFontManager manager;
};

// Page `index` of running prose: 32 lines of 20-pixel text in the margins
// the reader uses, each line a different stretch of the text.
std::unique_ptr<BkGrayDrawBuf> proseBuffer(int bits, int index) {
    static Fonts fonts;
    BkFontRef font = fonts.manager.GetFont(20, 400, false, css_ff_serif, "DejaVu Serif");
    std::unique_ptr<BkGrayDrawBuf> page(new BkGrayDrawBuf(kPageWidth, kPageHeight, bits));
    const int length = int(sizeof kProse / sizeof kProse[0]) - 1;
    const int lineChars = 62;
    for (int line = 0; line < 32; ++line) {
        int start = ((index * 32 + line) * 37) % (length - lineChars);
        font->DrawTextString(page.get(), 24, 30 + line * 23, kProse + start, lineChars, '?',
                             nullptr, false, 0);
    }
    if (bits == 2) page->invert();
    return page;
}

const std::vector<std::unique_ptr<BkGrayDrawBuf>>& proseBuffers(int bits) {
    static std::vector<std::unique_ptr<BkGrayDrawBuf>> pages[3];
    if (pages[bits].empty())
        for (int i = 0; i < kDistinctPages; ++i)
            pages[bits].push_back(proseBuffer(bits, i));
    return pages[bits];
}

const std::vector<std::vector<uint8_t>>& proseBytes(int bits) {
    static std::vector<std::vector<uint8_t>> bytes[3];
    if (bytes[bits].empty())
        for (const auto& page : proseBuffers(bits))
            bytes[bits].emplace_back(page->getScanLine(0),
                                     page->getScanLine(0) + page->getRowSize() * kPageHeight);
    return bytes[bits];
}

// One iteration compresses every distinct page once, so the ratio (input /
// output bytes) is the same whatever the iteration count.
template <class Compress>
void comparePages(benchmark::State& state, Compress compress) {
    const auto& pages = proseBytes(int(state.range(0)));
    int64_t pageBytes = 0, packedBytes = 0;
    for (auto _ : state) {
        pageBytes = packedBytes = 0;
        for (const std::vector<uint8_t>& page : pages) {
            size_t packed = compress(page);
            if (packed == 0) {
                state.SkipWithError("compression failed");
                return;
            }
            pageBytes += int64_t(page.size());
            packedBytes += int64_t(packed);
        }
    }
    state.SetBytesProcessed(state.iterations() * pageBytes);
    state.SetItemsProcessed(state.iterations() * int64_t(pages.size()));
    state.counters["ratio"] = double(pageBytes) / double(packedBytes);
}

void BM_LzssPage(benchmark::State& state) {
    std::vector<uint8_t> out;
    comparePages(state, [&](const std::vector<uint8_t>& page) {
        out.clear();
        compressWolLzss(page.data(), page.size(), out);
        return out.size();
    });
}
BENCHMARK(BM_LzssPage)->ArgName("bits")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DeflatePage(benchmark::State& state) {
    std::vector<uint8_t> out(compressBound(kPageWidth * kPageHeight / 4));
    comparePages(state, [&](const std::vector<uint8_t>& page) -> size_t {
        uLongf outSize = uLongf(out.size());
        if (compress2(out.data(), &outSize, page.data(), uLong(page.size()), 6) != Z_OK) return 0;
        return outSize;
    });
}
BENCHMARK(BM_DeflatePage)->ArgName("bits")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A whole book into memory: header, cover, 300 pages, a contents entry per
// ten pages and the page table. Items are pages.
void BM_WriteBook(benchmark::State& state) {
    const int bits = int(state.range(0));
    const int pageCount = 300;
    const auto& pages = proseBuffers(bits);
    std::unique_ptr<BkGrayDrawBuf> cover = proseBuffer(2, 99);
    int64_t bookBytes = 0;
    for (auto _ : state) {
        SharedRef<BkStream> stream = createMemoryStream();
        BkWolWriter writer;
        writer.open(stream);
        writer.addBookInfo(L"A Long Evening", L"-", L"A. Writer", L"-", L"-", L"-", L"-", L"-",
                           L"");
        writer.addCoverImage(*cover);
        for (int i = 0; i < pageCount; ++i)
            writer.addImage(*pages[size_t(i) % pages.size()]);
        for (int i = 0; i < pageCount / 10; ++i)
            writer.addTocItem(i + 1, 0, 0, i * 10, L"Chapter");
        if (!writer.close()) {
            state.SkipWithError("book not written");
            break;
        }
        bookBytes = stream->getSize();
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
    state.counters["book_MB"] = double(bookBytes) / 1e6;
}
// Wall time: the pages are compressed on worker threads, which the
// calling thread's processor time leaves out.
BENCHMARK(BM_WriteBook)
    ->ArgName("bits")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
