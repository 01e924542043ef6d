// Pictures into draw buffers: smooth scaling in linear light, transparency
// blending on colour buffers and ordered dithering on gray buffers.
#include <algorithm>

#include "bkdrawbuf.h"

namespace {

// 8 x 8 ordered-dither thresholds 0..63, indexed [row & 7][column & 7].
const int kDitherMatrix[8][8] = {
    {0, 32, 12, 44, 2, 34, 14, 46}, {48, 16, 60, 28, 50, 18, 62, 30},
    {8, 40, 4, 36, 10, 42, 6, 38},  {56, 24, 52, 20, 58, 26, 54, 22},
    {3, 35, 15, 47, 1, 33, 13, 45}, {51, 19, 63, 31, 49, 17, 61, 29},
    {11, 43, 7, 39, 9, 41, 5, 37},  {59, 27, 55, 23, 57, 25, 53, 21},
};

// Gray value of an RGB pixel, 0 (black) .. 254.
inline int grayOf(uint32_t rgb) {
    return int((((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) * 85) >> 8;
}

}  // namespace

namespace {

// Ordered dither of the gray of `rgb` to 0..top: at or below `darkAt` always
// 0, at or above `lightAt` always top; in between the gray plus the matrix
// threshold (less its middle) decides, `shift` selecting the level's bits.
int ditherGray(uint32_t rgb, int k, int r, int darkAt, int lightAt, int shift, int top) {
    int g = grayOf(rgb);
    if (g <= darkAt) return 0;
    if (g >= lightAt) return top;
    g += kDitherMatrix[r & 7][k & 7] - 33;
    if (g <= 4) return 0;
    if (g <= 249) return (g >> shift) & top;
    return top;
}

}  // namespace

int ditherTo2Bits(uint32_t rgb, int k, int r) {
    return ditherGray(rgb, k, r, 4, 250, 6, 3);
}

int ditherTo1Bit(uint32_t rgb, int k, int r) {
    return ditherGray(rgb, k, r, 15, 240, 7, 1);
}

namespace {

// Destination positions first..last-1 of a span of `size` starting at `origin`
// that fall inside low..high-1 of the buffer.
BkPictureScaler::Window visibleRange(int origin, int size, int low, int high) {
    BkPictureScaler::Window window;
    window.first = int(std::max<int64_t>(0, int64_t(low) - origin));
    window.last = int(std::min<int64_t>(size, int64_t(high) - origin));
    if (window.last < window.first) window.last = window.first;
    return window;
}

}  // namespace

BkImageScaledDrawCallback::BkImageScaledDrawCallback(BkDrawBuf* target, BkImageSourceRef image,
                                                     int x, int y, int width, int height)
    : target(target), image(image), dstX(x), dstY(y) {
    const int srcWidth = image.isNull() ? 0 : image->getWidth();
    const int srcHeight = image.isNull() ? 0 : image->getHeight();
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Only what lies inside the clip is ever computed: the scaler never
    // grows beyond the buffer, however large the destination.
    bkRect clip;
    target->getClipRect(&clip);
    BkPictureScaler::Window columns = visibleRange(dstX, width, clip.left, clip.right);
    BkPictureScaler::Window rows = visibleRange(dstY, height, clip.top, clip.bottom);
    colFirst = columns.first;
    colLast = columns.last;
    scaler.reset(
        new BkPictureScaler(srcWidth, srcHeight, width, height, columns, rows,
                            [this](int row, const uint32_t* pixels) { drawRow(row, pixels); }));
}

BkImageScaledDrawCallback::~BkImageScaledDrawCallback() = default;

bool BkImageScaledDrawCallback::OnLineDecoded(BkImageSource*, int y, const uint32_t* row) {
    const int bpp = target->getBitsPerPixel();
    if (bpp != 1 && bpp != 2 && bpp < 24) return false;
    scaler->addSourceRow(y, row);
    return true;
}

void BkImageScaledDrawCallback::drawRow(int dstRow, const uint32_t* pixels) {
    const int bpp = target->getBitsPerPixel();
    if (bpp >= 24)
        drawColorRow(dstY + dstRow, pixels);
    else
        drawGrayRow(dstY + dstRow, dstRow, pixels, bpp);
}

// Blended over what the buffer holds, in linear light; runs of opaque pixels
// (most pictures are all opaque) are copied as they are.
void BkImageScaledDrawCallback::drawColorRow(int bufferRow, const uint32_t* pixels) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->getScanLine(bufferRow));
    if (!dst) return;
    const float* linear = srgbToLinearTable();
    dst += dstX;
    pixels -= colFirst;  // indexed by destination column from here on
    for (int k = colFirst; k < colLast;) {
        int opaqueEnd = k;
        while (opaqueEnd < colLast && (pixels[opaqueEnd] >> 24) == 0)
            ++opaqueEnd;
        if (opaqueEnd > k) {
            std::copy(pixels + k, pixels + opaqueEnd, dst + k);
            k = opaqueEnd;
            continue;
        }
        const uint32_t pixel = pixels[k];
        const uint32_t transparency = pixel >> 24;
        if (transparency != 0xFF) {
            const uint32_t old = dst[k];
            const float opacity = float(255 - transparency) / 255.0f, keep = 1 - opacity;
            auto mix = [&](int shift) {
                return linearToSrgb(linear[(pixel >> shift) & 0xFF] * opacity +
                                    linear[(old >> shift) & 0xFF] * keep)
                       << shift;
            };
            dst[k] = mix(16) | mix(8) | mix(0);
        }
        ++k;
    }
}

void BkImageScaledDrawCallback::drawGrayRow(int bufferRow, int dstRow, const uint32_t* pixels,
                                            int bpp) {
    uint8_t* dst = target->getScanLine(bufferRow);
    if (!dst) return;
    for (int k = colFirst; k < colLast; ++k, ++pixels) {
        const uint32_t pixel = *pixels;
        if ((pixel >> 24) >= 0x80) continue;  // mostly transparent
        const int x = dstX + k;
        if (bpp == 2) {
            const int ink = 3 - ditherTo2Bits(pixel, k, dstRow);
            const int shift = 6 - 2 * (x & 3);
            uint8_t& b = dst[x >> 2];
            b = uint8_t((b & ~(3 << shift)) | (ink << shift));
        } else {
            const int ink = 1 - ditherTo1Bit(pixel, k, dstRow);
            const int shift = 7 - (x & 7);
            uint8_t& b = dst[x >> 3];
            b = uint8_t((b & ~(1 << shift)) | (ink << shift));
        }
    }
}
