// Draw buffers: packing, clipping, fills, patterns, glyph blending, copying,
// turning, scaled pictures, transcripts and page images.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bkdrawbuf.h"

namespace {

// A picture held in memory, one 0xAARRGGBB value per pixel.
class MemoryPicture : public BkImageSource {
public:
    MemoryPicture(int width, int height, std::function<uint32_t(int, int)> pixel)
        : width(width), height(height), pixels(size_t(width) * height) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * width + x] = pixel(x, y);
    }
    ldomNode* getSourceNode() override { return nullptr; }
    SharedRef<BkStream> getSourceStream() override { return SharedRef<BkStream>(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    bool decode(BkImageDecoderCallback* callback) override {
        if (!callback) return true;
        callback->OnStartDecode(this);
        for (int y = 0; y < height; ++y)
            if (!callback->OnLineDecoded(this, y, &pixels[size_t(y) * width])) break;
        callback->OnEndDecode(this, false);
        return true;
    }

private:
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

BkImageSourceRef picture(int width, int height, std::function<uint32_t(int, int)> pixel) {
    return BkImageSourceRef(new MemoryPicture(width, height, pixel));
}

// Source column and row coded into a pixel, so scaled copies show which
// source pixel they came from.
uint32_t codedPixel(int x, int y) {
    return uint32_t(x << 8 | y);
}

std::unique_ptr<BkDrawBuf> makeBuffer(int bpp, int width, int height) {
    if (bpp == 32) return std::make_unique<BkColorDrawBuf>(width, height);
    return std::make_unique<BkGrayDrawBuf>(width, height, bpp);
}

bool inside(const bkRect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

TEST(BkDrawBufTest, GrayRowsArePackedMostSignificantBitsFirst) {
    struct Case {
        int width, bpp, rowSize;
    } cases[] = {{5, 2, 2}, {4, 2, 1}, {8, 1, 1}, {9, 1, 2}, {600, 2, 150}, {1, 1, 1}};
    for (const Case& c : cases) {
        BkGrayDrawBuf buf(c.width, 3, c.bpp);
        EXPECT_EQ(buf.getRowSize(), c.rowSize) << c.width << "x" << c.bpp;
    }
    // Pixel 4 of a 2-bit row is the first pixel of the second byte.
    BkGrayDrawBuf buf(5, 1, 2);
    buf.fillRect(4, 0, 5, 1, 2);
    EXPECT_EQ(buf.getScanLine(0)[0], 0x00);
    EXPECT_EQ(buf.getScanLine(0)[1], 0x80);
    buf.fillRect(1, 0, 2, 1, 3);
    EXPECT_EQ(buf.getScanLine(0)[0], 0x30);
    // 1 bpp: pixel 9 is bit 6 of the second byte; colours keep their low bits.
    BkGrayDrawBuf mono(10, 1, 1);
    mono.fillRect(9, 0, 10, 1, 3);
    EXPECT_EQ(mono.getScanLine(0)[1], 0x40);
    EXPECT_EQ(mono.getPixel(9, 0), 1u);
}

TEST(BkDrawBufTest, ClipRectIsCutToTheBuffer) {
    for (int bpp : {1, 2, 32}) {
        auto buf = makeBuffer(bpp, 20, 10);
        bkRect wide(-10, -10, 30, 20), clip;
        buf->setClipRect(&wide);
        buf->getClipRect(&clip);
        EXPECT_EQ(clip, bkRect(0, 0, 20, 10)) << bpp;
        bkRect small(2, 3, 5, 6);
        buf->setClipRect(&small);
        buf->getClipRect(&clip);
        EXPECT_EQ(clip, small);
        // Clearing a gray buffer opens the clip again; a colour buffer keeps it.
        buf->clear(buf->getWhiteColor());
        buf->getClipRect(&clip);
        EXPECT_EQ(clip, bpp == 32 ? small : bkRect(0, 0, 20, 10)) << bpp;
        buf->setClipRect(nullptr);
        buf->getClipRect(&clip);
        EXPECT_EQ(clip, bkRect(0, 0, 20, 10));
    }
}

TEST(BkDrawBufTest, ClearFillsWholeBytesWithTheLevel) {
    struct Case {
        int bpp;
        uint32_t level;
        uint8_t byte;
    } cases[] = {{2, 0, 0x00}, {2, 1, 0x55}, {2, 2, 0xAA}, {2, 3, 0xFF},
                 {2, 7, 0xFF}, {1, 0, 0x00}, {1, 1, 0xFF}, {1, 2, 0x00}};
    for (const Case& c : cases) {
        BkGrayDrawBuf buf(7, 2, c.bpp);
        buf.clear(c.level);
        EXPECT_EQ(buf.getScanLine(1)[0], c.byte) << c.bpp << "/" << c.level;
    }
    BkColorDrawBuf colour(3, 2);
    EXPECT_EQ(colour.getPixel(2, 1), 0u);  // starts black
    colour.clear(0x123456);
    EXPECT_EQ(colour.getPixel(2, 1), 0x123456u);
}

TEST(BkDrawBufTest, FillRectCoversTheClippedAreaOnly) {
    const bkRect clip(2, 1, 17, 9);
    const bkRect fills[] = {
        {0, 0, 20, 10},    // whole buffer, cut by the clip
        {-5, -5, 4, 3},    // off the top-left corner
        {3, 2, 4, 3},      // one pixel
        {15, 7, 40, 40},   // off the bottom-right corner
        {6, 3, 6, 8},      // empty
        {30, 30, 40, 40},  // outside
    };
    for (int bpp : {1, 2, 32}) {
        for (const bkRect& fill : fills) {
            auto buf = makeBuffer(bpp, 19, 10);
            buf->setClipRect(&clip);
            const uint32_t ink = buf->getBlackColor() == 0 ? 0x808080 : buf->getBlackColor();
            buf->fillRect(fill, ink);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 19; ++x) {
                    bool painted = inside(fill, x, y) && inside(clip, x, y);
                    ASSERT_EQ(buf->getPixel(x, y), painted ? ink : 0u)
                        << "bpp " << bpp << " at " << x << "," << y << " fill " << fill.left;
                }
        }
    }
}

TEST(BkDrawBufTest, PatternIsAnchoredAtTheBufferOrigin) {
    const uint8_t pattern[4] = {0x81, 0x42, 0x24, 0x18};
    for (int bpp : {1, 2, 32}) {
        auto buf = makeBuffer(bpp, 21, 11);
        const uint32_t c0 = bpp == 32 ? 0xFFFFFF : 0, c1 = bpp == 32 ? 0x0000FF : 1;
        buf->fillRectPattern(3, 2, 21, 11, c0, c1, pattern);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 21; ++x) {
                uint32_t expected = 0;
                if (x >= 3 && y >= 2) expected = (pattern[y & 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
                ASSERT_EQ(buf->getPixel(x, y), expected) << bpp << " at " << x << "," << y;
            }
    }
}

TEST(BkDrawBufTest, GrayBlendingAccumulatesTheTopBitsOfCoverage) {
    const uint8_t coverage[8] = {0, 63, 64, 127, 128, 191, 192, 255};
    BkGrayDrawBuf gray(8, 1, 2);
    gray.blendBitmap(0, 0, coverage, 8, 1, nullptr);
    BkGrayDrawBuf mono(8, 1, 1);
    mono.blendBitmap(0, 0, coverage, 8, 1, nullptr);
    const uint32_t levels2[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    const uint32_t levels1[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(gray.getPixel(x, 0), levels2[x]) << x;
        EXPECT_EQ(mono.getPixel(x, 0), levels1[x]) << x;
    }
    // Ink only accumulates: level 1 over level 2 gives 3, nothing lightens.
    const uint8_t light[8] = {64, 64, 0, 0, 0, 0, 0, 0};
    gray.blendBitmap(4, 0, light, 2, 1, nullptr);
    EXPECT_EQ(gray.getPixel(4, 0), 3u);
    EXPECT_EQ(gray.getPixel(5, 0), 3u);
}

TEST(BkDrawBufTest, BlendingCutsTheBitmapAtTheClip) {
    // 6 x 2 coverage bitmap whose column c is full ink when c is odd.
    const uint8_t glyph[12] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    for (int bpp : {1, 2, 32}) {
        auto buf = makeBuffer(bpp, 8, 4);
        buf->clear(buf->getWhiteColor());
        const uint32_t ink = buf->getBlackColor(), white = buf->getWhiteColor();
        bkRect clip(0, 0, 8, 3);
        buf->setClipRect(&clip);
        buf->blendBitmap(-3, -1, glyph, 6, 2, nullptr);  // source columns 3.. at column 0
        buf->blendBitmap(5, 2, glyph, 6, 2, nullptr);    // cut at the right and bottom
        const char* rows[4] = {"#.#.....", "........", "......#.", "........"};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(buf->getPixel(x, y), rows[y][x] == '#' ? ink : white)
                    << bpp << " at " << x << "," << y;
    }
}

TEST(BkDrawBufTest, ColourBlendingWeighsCoverageInSixteenths) {
    struct Case {
        uint8_t coverage;
        uint32_t expected;  // ink 0x0000FF (blue) over 0xFFFFFF
    } cases[] = {
        {0, 0xFFFFFF},                                                  // no ink
        {15, 0xFFFFFF},                                                 // still below one sixteenth
        {16, ((14 * 255) >> 4) * 0x010100u + ((255 + 14 * 255) >> 4)},  // weight 1/16
        {239, ((1 * 255) >> 4) * 0x010100u + ((14 * 255 + 255) >> 4)},  // weight 14/16
        {240, 0x0000FF},                                                // solid ink
        {255, 0x0000FF},
    };
    for (const Case& c : cases) {
        BkColorDrawBuf buf(1, 1);
        buf.clear(0xFFFFFF);
        buf.setTextColor(0x0000FF);
        buf.blendBitmap(0, 0, &c.coverage, 1, 1, nullptr);
        EXPECT_EQ(buf.getPixel(0, 0), c.expected) << int(c.coverage);
    }
    // A palette entry overrides the text colour.
    BkColorDrawBuf buf(1, 1);
    const uint8_t full = 255;
    const uint32_t red = 0xFF0000;
    buf.blendBitmap(0, 0, &full, 1, 1, &red);
    EXPECT_EQ(buf.getPixel(0, 0), red);
}

TEST(BkDrawBufTest, ColourBufferCopiesOntoTheTargetWithinItsClip) {
    BkColorDrawBuf source(4, 1);
    const uint32_t blues[4] = {0x000000, 0x00003F, 0x000080, 0xFFFFC0};
    for (int x = 0; x < 4; ++x)
        source.fillRect(x, 0, x + 1, 1, blues[x]);

    BkColorDrawBuf colour(6, 2);
    bkRect clip(0, 0, 5, 2);
    colour.setClipRect(&clip);
    source.drawTo(&colour, 2, 1);
    const uint32_t copied[6] = {0, 0, 0x000000, 0x00003F, 0x000080, 0};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(colour.getPixel(x, 1), copied[x]) << x;
    EXPECT_EQ(colour.getPixel(3, 0), 0u);

    // Gray targets take the blue byte as brightness and OR the ink in.
    BkGrayDrawBuf gray(4, 1, 2);
    source.drawTo(&gray, 0, 0);
    const uint32_t levels[4] = {3, 3, 1, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(gray.getPixel(x, 0), levels[x]) << x;
    BkGrayDrawBuf mono(4, 1, 1);
    source.drawTo(&mono, -1, 0);  // starts left of the target
    const uint32_t inks[4] = {1, 0, 0, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(mono.getPixel(x, 0), inks[x]) << x;
}

TEST(BkDrawBufTest, RotationTurnsEveryPixel) {
    // Source pixel (j, i) of a W x H buffer and where each turn puts it.
    struct Turn {
        int angle;
        std::function<std::pair<int, int>(int j, int i, int w, int h)> to;
    } turns[] = {
        {1, [](int j, int i, int, int h) { return std::make_pair(h - 1 - i, j); }},
        {2, [](int j, int i, int w, int h) { return std::make_pair(w - 1 - j, h - 1 - i); }},
        {3, [](int j, int i, int w, int) { return std::make_pair(i, w - 1 - j); }},
    };
    // Widths that fill whole bytes and widths with padding bits at the row end.
    const std::pair<int, int> sizes[] = {{3, 2}, {8, 3}, {5, 7}, {16, 4}, {13, 3}};
    for (int bpp : {1, 2, 32}) {
        for (const Turn& turn : turns) {
            for (auto [w, h] : sizes) {
                auto buf = makeBuffer(bpp, w, h);
                const uint32_t levels = bpp == 32 ? 0x1000000 : 1u << bpp;
                auto value = [&](int j, int i) { return uint32_t(j * 7 + i * 3 + 1) % levels; };
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j)
                        buf->fillRect(j, i, j + 1, i + 1, value(j, i));
                buf->rotate(turn.angle);
                const bool quarter = turn.angle != 2;
                ASSERT_EQ(buf->getWidth(), quarter ? h : w);
                ASSERT_EQ(buf->getHeight(), quarter ? w : h);
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j) {
                        auto [x, y] = turn.to(j, i, w, h);
                        ASSERT_EQ(buf->getPixel(x, y), value(j, i))
                            << "bpp " << bpp << " turn " << turn.angle << " size " << w << "x" << h
                            << " pixel " << j << "," << i;
                    }
            }
        }
    }
    // 3 x 2 turned clockwise: the old top-left pixel is the new top-right one.
    BkColorDrawBuf buf(3, 2);
    buf.fillRect(0, 0, 1, 1, 0xABCDEF);
    buf.rotate(1);
    EXPECT_EQ(buf.getWidth(), 2);
    EXPECT_EQ(buf.getRowSize(), 8);
    EXPECT_EQ(buf.getPixel(1, 0), 0xABCDEFu);
}

TEST(BkDrawBufTest, QuarterTurnKeepsTheClipInsideTheBuffer) {
    for (int bpp : {2, 32}) {
        auto buf = makeBuffer(bpp, 60, 80);
        bkRect clip(10, 20, 50, 70), kept;
        buf->setClipRect(&clip);
        buf->rotate(1);  // now 80 x 60
        buf->getClipRect(&kept);
        EXPECT_EQ(kept, bkRect(10, 20, 50, 60)) << bpp;
        buf->setClipRect(nullptr);  // 0 0 80 60
        buf->rotate(3);             // back to 60 x 80
        buf->getClipRect(&kept);
        EXPECT_EQ(kept, bkRect(0, 0, 60, 60)) << bpp;
        buf->fillRect(0, 0, 1000, 1000, 1);  // stays inside the memory and the clip
        EXPECT_EQ(buf->getPixel(59, 59), 1u);
        EXPECT_EQ(buf->getPixel(59, 60), 0u);
    }
}

TEST(BkDrawBufTest, EmptyBuffersDrawNothing) {
    for (int bpp : {1, 2, 32}) {
        auto buf = makeBuffer(bpp, 10, 10);
        buf->resize(0, 5);
        EXPECT_EQ(buf->getWidth(), 0);
        EXPECT_EQ(buf->getHeight(), 0);
        const uint8_t glyph[4] = {255, 255, 255, 255};
        buf->fillRect(0, 0, 10, 10, 1);
        buf->blendBitmap(0, 0, glyph, 2, 2, nullptr);
        buf->clear(1);
        buf->rotate(1);
        buf->invert();
        buf->drawImage(picture(2, 2, codedPixel), 0, 0, 2, 2);
        EXPECT_EQ(buf->getPixel(0, 0), 0u);
        buf->resize(3, 2);
        EXPECT_EQ(buf->getPixel(2, 1), 0u);
        EXPECT_EQ(buf->getWidth(), 3);
    }
    BkColorDrawBuf colour(0, 0);
    EXPECT_EQ(colour.getScanLine(0), nullptr);
    BkColorDrawBuf one(1, 1);
    EXPECT_EQ(one.getScanLine(1), nullptr);
    EXPECT_EQ(one.getScanLine(-1), nullptr);
}

TEST(BkDrawBufTest, InvertFlipsGrayInkOnly) {
    BkGrayDrawBuf gray(4, 1, 2);
    gray.fillRect(0, 0, 1, 1, 1);
    gray.invert();
    const uint32_t levels[4] = {2, 3, 3, 3};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(gray.getPixel(x, 0), levels[x]);
    BkColorDrawBuf colour(1, 1);
    colour.invert();
    EXPECT_EQ(colour.getPixel(0, 0), 0u);
}

// Sizes around the word the pixel memory is inverted by, with a tail.
TEST(BkDrawBufTest, InvertFlipsEveryByteOfAnyLength) {
    for (int width : {3, 32, 37, 600}) {
        SCOPED_TRACE(width);
        BkGrayDrawBuf gray(width, 3, 2);
        const size_t rowBytes = size_t(gray.getRowSize());
        for (int y = 0; y < 3; ++y)
            for (size_t x = 0; x < rowBytes; ++x)
                gray.getScanLine(y)[x] = uint8_t(x * 7 + size_t(y) * 31);
        gray.invert();
        for (int y = 0; y < 3; ++y)
            for (size_t x = 0; x < rowBytes; ++x)
                ASSERT_EQ(uint8_t(~(x * 7 + size_t(y) * 31)), gray.getScanLine(y)[x]) << x;
    }
}

// The pixels of a colour buffer's row, left to right.
std::vector<uint32_t> rowOf(BkColorDrawBuf& buf, int y) {
    std::vector<uint32_t> row;
    for (int x = 0; x < buf.getWidth(); ++x)
        row.push_back(buf.getPixel(x, y));
    return row;
}

uint32_t checker(int x, int y) {
    return (x + y) % 2 ? 0xFFFFFFu : 0u;
}

TEST(BkDrawBufTest, PictureScalesSmoothlyInLinearLight) {
    struct Case {
        const char* name;
        int srcWidth;
        std::function<uint32_t(int, int)> pixel;
        int dstWidth;
        std::vector<uint32_t> row;  // the first drawn row
    } cases[] = {
        // Black and white average to half the light: 0xBC, not 0x80.
        {"checkerboard halved: area mean", 4, checker, 2, {0xBCBCBC, 0xBCBCBC}},
        {"three columns into two: overlap weights",
         3,
         [](int x, int) { return x == 1 ? 0xFFFFFFu : 0u; },
         2,
         {0x9C9C9C, 0x9C9C9C}},
        // Centres at -0.25, 0.25, 0.75, 1.25 source pixels: ends held, the
        // middle a quarter and three quarters of the light.
        {"black and white doubled: bilinear",
         2,
         [](int x, int) { return x ? 0xFFFFFFu : 0u; },
         4,
         {0x000000, 0x898989, 0xE1E1E1, 0xFFFFFF}},
        {"one size: pixels kept",
         3,
         [](int x, int) { return uint32_t(0x010203 * (x + 1)); },
         3,
         {0x010203, 0x020406, 0x030609}},
    };
    for (const Case& c : cases) {
        BkColorDrawBuf buf(c.dstWidth, 2);
        buf.drawImage(picture(c.srcWidth, 2, c.pixel), 0, 0, c.dstWidth, 1);
        EXPECT_EQ(rowOf(buf, 0), c.row) << c.name;
        EXPECT_EQ(rowOf(buf, 1), std::vector<uint32_t>(size_t(c.dstWidth), 0u)) << c.name;
    }
    // A flat colour stays exactly that colour at any scale, either way, and
    // nothing beyond the destination changes.
    for (int size : {13, 37, 100, 250}) {
        BkColorDrawBuf buf(260, 260);
        buf.drawImage(picture(100, 100, [](int, int) { return 0x336699u; }), 0, 0, size, size);
        for (int y = 0; y <= size; y += 3)
            for (int x = 0; x <= size; x += 3)
                ASSERT_EQ(buf.getPixel(x, y), x < size && y < size ? 0x336699u : 0u)
                    << size << ": " << x << "," << y;
    }
}

TEST(BkDrawBufTest, EverySrgbLevelSurvivesLinearLight) {
    // Scaling and blending work in linear light: a level that came back as
    // another would shift every flat colour that is scaled.
    const float* linear = srgbToLinearTable();
    for (uint32_t level = 0; level < 256; ++level)
        ASSERT_EQ(linearToSrgb(linear[level]), level);
    EXPECT_EQ(linearToSrgb(-1.0f), 0u);
    EXPECT_EQ(linearToSrgb(2.0f), 255u);
}

TEST(BkDrawBufTest, GrownRampStaysMonotoneAndKeepsItsEnds) {
    // A gray ramp grown across and down: every row and column rises or
    // stays, never overshoots, and the end pixels keep the end levels.
    auto ramp = [](int x, int y) { return uint32_t(0x010101 * (30 * x + 10 * y)); };
    const int srcWidth = 8, srcHeight = 5, width = 61, height = 23;
    BkColorDrawBuf buf(width, height);
    buf.drawImage(picture(srcWidth, srcHeight, ramp), 0, 0, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 1; x < width; ++x)
            ASSERT_LE(buf.getPixel(x - 1, y), buf.getPixel(x, y)) << x << "," << y;
    for (int x = 0; x < width; ++x)
        for (int y = 1; y < height; ++y)
            ASSERT_LE(buf.getPixel(x, y - 1), buf.getPixel(x, y)) << x << "," << y;
    EXPECT_EQ(buf.getPixel(0, 0), ramp(0, 0));
    EXPECT_EQ(buf.getPixel(width - 1, height - 1), ramp(srcWidth - 1, srcHeight - 1));
}

TEST(BkDrawBufTest, ScaledPictureDrawsOnlyItsVisiblePart) {
    // Scaled and clipped: the pixels inside the clip are those of the
    // unclipped picture, none outside it changes.
    BkColorDrawBuf whole(40, 40);
    whole.drawImage(picture(100, 100, codedPixel), 5, 5, 50, 50);
    BkColorDrawBuf page(40, 40);
    bkRect clip(10, 10, 30, 30);
    page.setClipRect(&clip);
    page.drawImage(picture(100, 100, codedPixel), 5, 5, 50, 50);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(page.getPixel(x, y), inside(clip, x, y) ? whole.getPixel(x, y) : 0u)
                << x << "," << y;
    // A destination far larger than any buffer (a picture blown up by a
    // style) costs what the buffer shows, not what the destination spans.
    const int huge = 1 << 30;
    BkColorDrawBuf colour(16, 16);
    colour.drawImage(picture(4, 4, [](int, int) { return 0x336699u; }), -huge / 2, -huge / 2, huge,
                     huge);
    EXPECT_EQ(colour.getPixel(15, 15), 0x336699u);
    BkGrayDrawBuf gray(16, 16, 2);
    gray.drawImage(picture(4, 4, [](int, int) { return 0u; }), -huge / 2, -huge / 2, huge, huge);
    EXPECT_EQ(gray.getPixel(15, 15), 3u);
}

TEST(BkDrawBufTest, GrayBuffersDitherTheSmoothlyScaledPicture) {
    // A fine checkerboard shrunk by four is an even light gray (half the
    // light), which the ordered dither spreads over the two lightest levels;
    // sampling would have picked black source pixels only.
    BkGrayDrawBuf gray(16, 16, 2);
    gray.drawImage(picture(64, 64, checker), 0, 0, 16, 16);
    int levels[4] = {0, 0, 0, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ++levels[gray.getPixel(x, y) & 3];
    EXPECT_EQ(levels[3] + levels[2], 0);  // no black, no dark gray
    EXPECT_GT(levels[1], 0);
    EXPECT_GT(levels[0], 0);
}

TEST(BkDrawBufTest, PictureTransparencyBlendsOrSkips) {
    struct Case {
        uint32_t pixel;      // 0xAARRGGBB, AA transparency
        uint32_t onColour;   // over 0x0000FF, blended in linear light
        uint32_t onGrayInk;  // over ink level 1 (2 bpp)
    } cases[] = {
        {0x00FFFFFF, 0xFFFFFF, 0},  // opaque white
        {0xFF000000, 0x0000FF, 1},  // fully transparent: nothing changes
        {0x80FF0000, 0xBB00BC, 1},  // half transparent: blended; skipped on gray
        {0x7F000000, 0x0000BB, 3},  // just under half: drawn on gray
    };
    for (const Case& c : cases) {
        BkColorDrawBuf colour(1, 1);
        colour.clear(0x0000FF);
        colour.drawImage(picture(1, 1, [&](int, int) { return c.pixel; }), 0, 0, 1, 1);
        EXPECT_EQ(colour.getPixel(0, 0), c.onColour) << std::hex << c.pixel;
        BkGrayDrawBuf gray(1, 1, 2);
        gray.clear(1);
        gray.drawImage(picture(1, 1, [&](int, int) { return c.pixel; }), 0, 0, 1, 1);
        EXPECT_EQ(gray.getPixel(0, 0), c.onGrayInk) << std::hex << c.pixel;
    }
}

TEST(BkDrawBufTest, ShrunkPictureWeighsColoursByOpacity) {
    // An invisible white pixel beside an opaque red one, shrunk into one pixel:
    // half as opaque, and still pure red (its colour counts for nothing),
    // like a red pixel of that opacity drawn as it is. Summing colours
    // without their opacity would pale it with the white.
    const uint32_t halfRed = (255u - 128u) << 24 | 0xFF0000u;
    for (int height : {1, 2}) {
        BkColorDrawBuf shrunk(1, 1);
        shrunk.clear(0x0000FF);
        shrunk.drawImage(picture(2, height, [](int x, int) { return x ? 0xFF0000u : 0xFFFFFFFFu; }),
                         0, 0, 1, 1);
        BkColorDrawBuf drawn(1, 1);
        drawn.clear(0x0000FF);
        drawn.drawImage(picture(1, 1, [&](int, int) { return halfRed; }), 0, 0, 1, 1);
        EXPECT_EQ(shrunk.getPixel(0, 0), drawn.getPixel(0, 0)) << height;
    }
}

// The rows a scaler hands on for a srcWidth x srcHeight picture of
// `pixel` scaled to dstWidth x dstHeight inside the given windows, by row.
std::map<int, std::vector<uint32_t>> scaledRows(int srcWidth, int srcHeight,
                                                const std::function<uint32_t(int, int)>& pixel,
                                                int dstWidth, int dstHeight,
                                                BkPictureScaler::Window columns,
                                                BkPictureScaler::Window rows) {
    std::map<int, std::vector<uint32_t>> handed;
    const size_t width = size_t(columns.last - columns.first);
    BkPictureScaler scaler(
        srcWidth, srcHeight, dstWidth, dstHeight, columns, rows,
        [&](int row, const uint32_t* pixels) { handed[row].assign(pixels, pixels + width); });
    std::vector<uint32_t> line(static_cast<size_t>(srcWidth));
    for (int y = 0; y < srcHeight; ++y) {
        for (int x = 0; x < srcWidth; ++x)
            line[size_t(x)] = pixel(x, y);
        scaler.addSourceRow(y, line.data());
    }
    return handed;
}

TEST(BkDrawBufTest, ScalerWindowGivesTheWholePicturesPixels) {
    // Every window, of any width and at any place, hands on exactly the
    // pixels the whole picture has there, shrunk or grown, in rows that are
    // opaque and in rows that are not.
    auto mixed = [](int x, int y) {
        const uint32_t transparency = y % 3 ? 0u : uint32_t(x * 37 % 256);
        return transparency << 24 | codedPixel(x, y) * 2654435761u >> 8;
    };
    struct Case {
        const char* name;
        int srcWidth, srcHeight, dstWidth, dstHeight;
    } cases[] = {
        {"shrunk about twofold", 41, 23, 20, 11},
        {"shrunk more than fourfold", 53, 30, 11, 6},
        {"grown", 7, 5, 30, 19},
    };
    for (const Case& c : cases) {
        const auto whole = scaledRows(c.srcWidth, c.srcHeight, mixed, c.dstWidth, c.dstHeight,
                                      {0, c.dstWidth}, {0, c.dstHeight});
        ASSERT_EQ(whole.size(), size_t(c.dstHeight)) << c.name;
        for (int first = 0; first < c.dstWidth; first += 3)
            for (int width = 1; width <= 9 && first + width <= c.dstWidth; ++width) {
                const auto part = scaledRows(c.srcWidth, c.srcHeight, mixed, c.dstWidth,
                                             c.dstHeight, {first, first + width}, {2, 5});
                ASSERT_EQ(part.size(), 3u) << c.name;
                for (const auto& [row, pixels] : part)
                    ASSERT_EQ(pixels, std::vector<uint32_t>(whole.at(row).begin() + first,
                                                            whole.at(row).begin() + first + width))
                        << c.name << ": columns " << first << "+" << width << ", row " << row;
            }
    }
}

TEST(BkDrawBufTest, FlatColourKeepsItsColourAtAnyTransparency) {
    // Colours are weighed by opacity and divided by it again: a flat colour
    // whose transparency changes from pixel to pixel (and row to row, some
    // rows wholly opaque) comes out the same colour, its transparency a mean
    // of the source's (0..199).
    auto colour = [](int x, int y) {
        const uint32_t transparency = y % 4 == 1 ? 0u : uint32_t((x * 13 + y * 7) % 200);
        return transparency << 24 | 0x336699u;
    };
    for (int size : {5, 17, 29, 60}) {
        uint32_t mostTransparent = 0;
        for (const auto& [row, pixels] :
             scaledRows(29, 31, colour, size, size, {0, size}, {0, size}))
            for (uint32_t pixel : pixels) {
                ASSERT_EQ(pixel & 0xFFFFFFu, 0x336699u) << size << ": row " << row;
                mostTransparent = std::max(mostTransparent, pixel >> 24);
            }
        EXPECT_GT(mostTransparent, 0u) << size;
        EXPECT_LE(mostTransparent, 199u) << size;
    }
}

TEST(BkDrawBufTest, DitherMapsGrayToLevels) {
    // g = (R + G + B) * 85 >> 8; between the fixed ends g + threshold - 33
    // decides, the threshold taken from the 8 x 8 matrix at [r & 7][k & 7].
    struct Case {
        uint32_t rgb;
        int k, r;
        int twoBits, oneBit;
    } cases[] = {
        {0x000000, 0, 0, 0, 0},    // black
        {0x050505, 6, 3, 0, 0},    // g 4: black whatever the threshold
        {0x0A0A0A, 0, 0, 0, 0},    // g 9, threshold 0: pulled down to black
        {0x808080, 0, 0, 1, 0},    // g 127, threshold 0: 94
        {0x808080, 3, 0, 2, 1},    // threshold 44: 138
        {0x808080, 2, 5, 2, 1},    // threshold 63: 157
        {0x808080, 10, 13, 2, 1},  // the matrix repeats every 8 pixels
        {0x202020, 2, 1, 0, 0},    // g 31, threshold 60: 58
        {0xFF0000, 2, 5, 1, 0},    // g 84 from red alone, threshold 63: 114
        {0xF0F0F0, 0, 0, 3, 1},    // g 239: 206
        {0xFCFCFC, 7, 7, 3, 1},    // g 250: white whatever the threshold
        {0xFFFFFF, 3, 5, 3, 1},    // white
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ditherTo2Bits(c.rgb, c.k, c.r), c.twoBits) << std::hex << c.rgb << " " << c.k;
        EXPECT_EQ(ditherTo1Bit(c.rgb, c.k, c.r), c.oneBit) << std::hex << c.rgb << " " << c.k;
    }
    EXPECT_EQ(ditherTo1Bit(0x121212, 7, 5), 0);  // g 15: 1 bit black
    EXPECT_EQ(ditherTo1Bit(0xF1F1F1, 0, 0), 1);  // g 240: 1 bit white
    // A flat mid gray dithers to a mix that averages near the gray.
    int sum = 0;
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            sum += ditherTo1Bit(0x808080, k, r);
    EXPECT_GT(sum, 16);
    EXPECT_LT(sum, 48);
}

TEST(BkDrawBufTest, GrayBuffersStoreDitheredInk) {
    BkGrayDrawBuf gray(4, 1, 2);
    gray.fillRect(0, 0, 4, 1, 2);
    const uint32_t row[4] = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF};
    gray.drawImage(picture(4, 1, [&](int x, int) { return row[x]; }), 0, 0, 4, 1);
    const uint32_t ink[4] = {3, 0, 3, 0};  // replaced, not OR-ed
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(gray.getPixel(x, 0), ink[x]) << x;
    BkGrayDrawBuf mono(3, 1, 1);
    mono.drawImage(picture(3, 1, [&](int x, int) { return row[x]; }), 0, 0, 3, 1);
    EXPECT_EQ(mono.getPixel(0, 0), 1u);
    EXPECT_EQ(mono.getPixel(1, 0), 0u);
}

TEST(BkDrawBufTest, RecordingBufferWritesATranscript) {
    BkRecordingDrawBuf rec(100, 50);
    const uint8_t pattern[4] = {0xAA, 0x55, 0xAA, 0x55};
    const uint8_t glyph[6] = {};
    const uint32_t grey = 0x808080;
    rec.clear(0xFFFFFF);
    bkRect clip(-5, 10, 200, 40);
    rec.setClipRect(&clip);
    rec.fillRect(1, 2, 3, 4, 0x123456);
    rec.fillRectPattern(0, 0, 8, 4, 0xFFFFFF, 0, pattern);
    rec.setTextColor(0x00FF00);
    rec.blendBitmap(-3, 7, glyph, 3, 2, nullptr);
    rec.blendBitmap(5, 7, glyph, 3, 2, &grey);
    rec.drawImage(picture(20, 10, codedPixel), 4, 5, 40, 20);
    rec.rotate(1);
    EXPECT_EQ(rec.transcript(),
              "clear #ffffff\n"
              "clip 0 10 100 40\n"
              "fill 1 2 3 4 #123456\n"
              "pattern 0 0 8 4 #ffffff #000000 aa55aa55\n"
              "glyph -3 7 3 2 #00ff00\n"
              "glyph 5 7 3 2 #808080\n"
              "image 4 5 40 20 20 10\n"
              "rotate 1\n");
    EXPECT_EQ(rec.getWidth(), 50);
    rec.clearTranscript();
    EXPECT_EQ(rec.transcript(), "");
}

namespace {

// Reads a PNG file written by writeDrawBufPng: 8-bit gray or RGB samples.
bool readPng(const std::string& path, int& width, int& height, int& channels,
             std::vector<uint8_t>& samples) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    width = int(image.width);
    height = int(image.height);
    samples.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr) != 0;
}

std::string outputPath(const char* name) {
    return std::string(OMBREL_BUILD_DIR) + "/" + name;
}

// Fills, a pattern, a glyph, a scaled picture with a transparent hole and a
// frame: the page a reader of this suite looks at.
void drawSampleScene(BkDrawBuf& buf) {
    const uint8_t pattern[4] = {0x88, 0x22, 0x88, 0x22};
    const bool colour = buf.getBitsPerPixel() == 32;
    buf.clear(buf.getWhiteColor());
    buf.fillRect(4, 4, 60, 30, colour ? 0xCC3333 : 2);
    buf.fillRectPattern(64, 4, 124, 30, buf.getWhiteColor(), colour ? 0x3333CC : 3, pattern);
    std::vector<uint8_t> glyph(24 * 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            int dx = x - 12, dy = y - 12, d2 = dx * dx + dy * dy;
            glyph[size_t(y) * 24 + x] = uint8_t(d2 < 100 ? 255 : d2 < 144 ? (144 - d2) * 5 : 0);
        }
    buf.blendBitmap(128, 5, glyph.data(), 24, 24, nullptr);
    auto gradient = [](int x, int y) {
        uint32_t hole = (x - 20) * (x - 20) + (y - 15) * (y - 15) < 36 ? 0xFF000000u : 0;
        return hole | uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | uint32_t(255 - x * 6);
    };
    buf.drawImage(picture(40, 30, gradient), 4, 34, 120, 60);
    buf.fillRect(128, 34, 156, 94, colour ? 0x808080 : 1);
}

}  // namespace

TEST(BkDrawBufTest, PngPageImagesHoldThePixels) {
    struct Case {
        int bpp;
        const char* name;
    } cases[] = {{32, "drawbuf-colour.png"}, {2, "drawbuf-gray2.png"}, {1, "drawbuf-gray1.png"}};
    for (const Case& c : cases) {
        auto buf = makeBuffer(c.bpp, 160, 100);
        drawSampleScene(*buf);
        const std::string path = outputPath(c.name);
        ASSERT_TRUE(writeDrawBufPng(*buf, path.c_str())) << path;
        int width = 0, height = 0, channels = 0;
        std::vector<uint8_t> samples;
        ASSERT_TRUE(readPng(path, width, height, channels, samples));
        ASSERT_EQ(width, 160);
        ASSERT_EQ(height, 100);
        ASSERT_EQ(channels, c.bpp == 32 ? 3 : 1);
        const uint32_t black = buf->getBlackColor();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* s = &samples[(size_t(y) * width + x) * channels];
                const uint32_t pixel = buf->getPixel(x, y);
                if (c.bpp == 32)
                    ASSERT_EQ(uint32_t(s[0] << 16 | s[1] << 8 | s[2]), pixel);
                else
                    ASSERT_EQ(s[0], 255 - pixel * 255 / black);
            }
        std::remove(path.c_str());
    }
}

TEST(BkDrawBufTest, PngWriterRefusesWhatItCannotWrite) {
    BkColorDrawBuf buf(4, 4);
    EXPECT_FALSE(writeDrawBufPng(buf, (outputPath("no-such-dir") + "/page.png").c_str()));
    BkColorDrawBuf empty(0, 0);
    const std::string path = outputPath("drawbuf-empty.png");
    EXPECT_FALSE(writeDrawBufPng(empty, path.c_str()));
    EXPECT_EQ(fopen(path.c_str(), "rb"), nullptr);
    BkRecordingDrawBuf rec(4, 4);  // no pixel memory
    EXPECT_FALSE(writeDrawBufPng(rec, path.c_str()));
}
