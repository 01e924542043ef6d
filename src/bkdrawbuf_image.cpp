// Pictures into draw buffers: nearest-lower scaling, transparency blending on
// colour buffers and ordered dithering on gray buffers.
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

// Nearest-lower sample among `src` of the destination positions first..last-1
// of `dst`: i * src / dst.
int32_t* buildSampleMap(int src, int dst, int first, int last) {
    int32_t* map = new int32_t[size_t(last - first)];
    for (int i = first; i < last; ++i)
        map[i - first] = int32_t(int64_t(i) * src / dst);
    return map;
}

// Destination positions first..last-1 of a span of `size` starting at `origin`
// that fall inside low..high-1 of the buffer.
void visibleRange(int origin, int size, int low, int high, int& first, int& last) {
    first = int(std::max<int64_t>(0, int64_t(low) - origin));
    last = int(std::min<int64_t>(size, int64_t(high) - origin));
}

}  // namespace

BkImageScaledDrawCallback::BkImageScaledDrawCallback(BkDrawBuf* target, BkImageSourceRef image,
                                                     int x, int y, int width, int height)
    : target(target),
      image(image),
      dstX(x),
      dstY(y),
      dstWidth(std::max(width, 0)),
      dstHeight(std::max(height, 0)),
      srcWidth(image.isNull() ? 0 : image->getWidth()),
      srcHeight(image.isNull() ? 0 : image->getHeight()) {
    if (srcWidth > 0 && dstWidth > 0 && srcWidth != dstWidth) {
        // Only the columns inside the clip are ever drawn: the map never
        // grows beyond the buffer, however wide the destination.
        bkRect clip;
        target->getClipRect(&clip);
        visibleRange(dstX, dstWidth, clip.left, clip.right, mapFirst, mapLast);
        if (mapFirst < mapLast) columnMap = buildSampleMap(srcWidth, dstWidth, mapFirst, mapLast);
    }
}

BkImageScaledDrawCallback::~BkImageScaledDrawCallback() {
    delete[] columnMap;
}

bool BkImageScaledDrawCallback::OnLineDecoded(BkImageSource*, int y, const uint32_t* row) {
    const int bpp = target->getBitsPerPixel();
    if (bpp != 1 && bpp != 2 && bpp < 24) return false;
    if (!row || y < 0 || srcWidth <= 0 || srcHeight <= 0) return true;
    // Destination rows fed by source row y: those whose nearest-lower source
    // row is y, none when scaling down skips it.
    int first = y, last = y + 1;
    if (srcHeight != dstHeight) {
        first = int(int64_t(y) * dstHeight / srcHeight);
        last = int(int64_t(y + 1) * dstHeight / srcHeight);
    }
    bkRect clip;
    target->getClipRect(&clip);
    int top, bottom;
    visibleRange(dstY, dstHeight, clip.top, clip.bottom, top, bottom);
    first = std::max(first, top);
    last = std::min(last, bottom);
    for (int r = first; r < last; ++r) {
        const int bufferRow = dstY + r;
        if (bpp >= 24)
            drawColorRow(bufferRow, row, clip);
        else
            drawGrayRow(bufferRow, r, row, bpp, clip);
    }
    return true;
}

void BkImageScaledDrawCallback::columnRange(const bkRect& clip, int& first, int& last) const {
    visibleRange(dstX, dstWidth, clip.left, clip.right, first, last);
    if (srcWidth != dstWidth) {
        first = std::max(first, mapFirst);
        last = std::min(last, mapLast);
    }
}

void BkImageScaledDrawCallback::drawColorRow(int bufferRow, const uint32_t* row,
                                             const bkRect& clip) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->getScanLine(bufferRow));
    if (!dst) return;
    int first, last;
    columnRange(clip, first, last);
    dst += dstX;
    for (int k = first; k < last; ++k) {
        const uint32_t pixel = row[columnMap ? columnMap[k - mapFirst] : k];
        const uint32_t a = pixel >> 24;  // transparency
        if (a == 0xFF) continue;
        if (a == 0) {
            dst[k] = pixel & 0xFFFFFF;
            continue;
        }
        const uint32_t old = dst[k];
        uint32_t rb = (((pixel & 0xFF00FF) * (256 - a) + (old & 0xFF00FF) * a) >> 8) & 0xFF00FF;
        uint32_t g = (((pixel & 0xFF00) * (256 - a) + (old & 0xFF00) * a) >> 8) & 0xFF00;
        dst[k] = rb | g;
    }
}

void BkImageScaledDrawCallback::drawGrayRow(int bufferRow, int dstRow, const uint32_t* row, int bpp,
                                            const bkRect& clip) {
    uint8_t* dst = target->getScanLine(bufferRow);
    if (!dst) return;
    int first, last;
    columnRange(clip, first, last);
    for (int k = first; k < last; ++k) {
        const uint32_t pixel = row[columnMap ? columnMap[k - mapFirst] : k];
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
