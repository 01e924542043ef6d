// Hot paths of the draw buffers: rectangle fills, glyph blending and scaled
// picture rows, on a 600 x 800 page in 2-bit gray and in colour.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "bkdrawbuf.h"
#include "bkimage.h"
#include "ldomdocument.h"

namespace {

const int kPageWidth = 600;
const int kPageHeight = 800;

std::unique_ptr<BkDrawBuf> makePage(int bpp) {
    if (bpp == 32) return std::make_unique<BkColorDrawBuf>(kPageWidth, kPageHeight);
    return std::make_unique<BkGrayDrawBuf>(kPageWidth, kPageHeight, bpp);
}

// A picture whose rows are made once; decoding hands them out as they are.
class FlatPicture : public BkImageSource {
public:
    FlatPicture(int width, int height) : width(width), height(height), row(size_t(width)) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = uint32_t(x * 0x010203) & 0xFFFFFF;
    }
    ldomNode* getSourceNode() override { return nullptr; }
    SharedRef<BkStream> getSourceStream() override { return SharedRef<BkStream>(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    bool decode(BkImageDecoderCallback* callback) override {
        if (!callback) return true;
        for (int y = 0; y < height; ++y)
            if (!callback->OnLineDecoded(this, y, row.data())) break;
        return true;
    }

private:
    int width;
    int height;
    std::vector<uint32_t> row;
};

void BM_FillRect(benchmark::State& state) {
    auto page = makePage(int(state.range(0)));
    for (auto _ : state) {
        page->fillRect(3, 5, kPageWidth - 7, kPageHeight - 2, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kPageWidth - 10) * (kPageHeight - 7));
}
BENCHMARK(BM_FillRect)->Arg(2)->Arg(32);

void BM_FillRectPattern(benchmark::State& state) {
    auto page = makePage(int(state.range(0)));
    const uint8_t pattern[4] = {0xAA, 0x55, 0xAA, 0x55};
    for (auto _ : state) {
        page->fillRectPattern(0, 0, kPageWidth, 100, 0, 1, pattern);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPageWidth * 100);
}
BENCHMARK(BM_FillRectPattern)->Arg(2)->Arg(32);

// One line of 16 x 20 glyphs across the page, 36 glyphs, half-covered edges.
void BM_BlendGlyphLine(benchmark::State& state) {
    auto page = makePage(int(state.range(0)));
    std::vector<uint8_t> glyph(16 * 20);
    for (size_t i = 0; i < glyph.size(); ++i)
        glyph[i] = uint8_t(i * 37);
    for (auto _ : state) {
        for (int x = -4; x < kPageWidth; x += 16)
            page->blendBitmap(x, 100, glyph.data(), 16, 20, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 38 * 16 * 20);
}
BENCHMARK(BM_BlendGlyphLine)->Arg(1)->Arg(2)->Arg(32);

// A 300 x 400 picture scaled to the whole page (each row and column doubled).
void BM_DrawScaledPicture(benchmark::State& state) {
    auto page = makePage(int(state.range(0)));
    BkImageSourceRef picture(new FlatPicture(300, 400));
    for (auto _ : state) {
        page->drawImage(picture, 0, 0, kPageWidth, kPageHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPageWidth * kPageHeight);
}
BENCHMARK(BM_DrawScaledPicture)->Arg(1)->Arg(2)->Arg(32);

// A book cover's size (975 x 1349) shrunk just under twofold, as War and
// Peace's first page shows it: every source pixel weighed across and down.
void BM_DrawShrunkPicture(benchmark::State& state) {
    auto page = makePage(int(state.range(0)));
    BkImageSourceRef picture(new FlatPicture(975, 1349));
    for (auto _ : state) {
        page->drawImage(picture, 49, 53, 502, 694);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 975 * 1349);
}
BENCHMARK(BM_DrawShrunkPicture)->Arg(2)->Arg(32);

// A quarter turn there and back of the whole page.
void BM_RotatePage(benchmark::State& state) {
    auto page = makePage(int(state.range(0)));
    page->fillRect(10, 10, 300, 400, 1);
    for (auto _ : state) {
        page->rotate(1);
        page->rotate(3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kPageWidth * kPageHeight);
}
BENCHMARK(BM_RotatePage)->Arg(2)->Arg(32);

}  // namespace

// A 16-megapixel JPEG (4096 x 4096, smooth colours), as cameras make them.
std::vector<unsigned char> largeJpeg() {
    const int side = 4096;
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&compressor, &out, &outSize);
    compressor.image_width = side;
    compressor.image_height = side;
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 85, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    std::vector<unsigned char> row(size_t(side) * 3);
    while (compressor.next_scanline < compressor.image_height) {
        int y = int(compressor.next_scanline);
        for (int x = 0; x < side; ++x) {
            row[size_t(x) * 3] = (unsigned char)(x / 16);
            row[size_t(x) * 3 + 1] = (unsigned char)(y / 16);
            row[size_t(x) * 3 + 2] = (unsigned char)((x + y) / 32);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compressor, rows, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::vector<unsigned char> bytes(out, out + outSize);
    free(out);
    return bytes;
}

// A book's large JPEG drawn on a page again and again (page turns, the
// clock's redraws): decoded each time (no node: never cached) against
// decoded once into the picture cache (a node of a document).
void BM_RedrawBookPicture(benchmark::State& state) {
    static const std::vector<unsigned char> bytes = largeJpeg();
    const bool cached = state.range(0) != 0;
    auto page = makePage(32);
    ldomDocument document;
    ldomNode* node = cached ? document.getRootNode() : nullptr;
    for (auto _ : state) {
        BkImageSourceRef picture =
            createStreamImageSource(node, createMemoryStream(bytes.data(), uint32_t(bytes.size())));
        page->drawImage(picture, 0, 0, kPageWidth, kPageHeight / 2);
        benchmark::ClobberMemory();
    }
    clearPictureCache();
}
BENCHMARK(BM_RedrawBookPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
