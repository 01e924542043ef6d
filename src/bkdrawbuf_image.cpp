// Pictures into draw buffers: smooth scaling in linear light, transparency
// blending on colour buffers and ordered dithering on gray buffers.
#include <algorithm>
#include <array>
#include <cmath>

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

typedef BkImageScaledDrawCallback::Taps Taps;

// Taps of destination positions first..last-1 of `dst` samples over `src`:
// where the picture shrinks (or keeps its size) each destination sample is
// the mean of the source span it covers, weighted by overlap; where it grows,
// the two source samples around its centre, weighted by distance.
void buildTaps(int src, int dst, int first, int last, std::vector<Taps>& taps,
               std::vector<float>& weights) {
    taps.clear();
    weights.clear();
    for (int d = first; d < last; ++d) {
        Taps tap{0, 0, int(weights.size())};
        if (dst <= src) {
            double low = double(d) * src / dst;
            double high = double(d + 1) * src / dst;
            tap.first = int(low);
            int end = std::min(src, int(std::ceil(high)));
            for (int s = tap.first; s < end; ++s) {
                double overlap = std::min(high, s + 1.0) - std::max(low, double(s));
                weights.push_back(float(overlap / (high - low)));
            }
            tap.count = end - tap.first;
        } else {
            double centre = std::clamp((d + 0.5) * src / dst - 0.5, 0.0, double(src - 1));
            tap.first = int(centre);
            float fraction = float(centre - tap.first);
            weights.push_back(1.0f - fraction);
            tap.count = 1;
            if (fraction > 0 && tap.first + 1 < src) {
                weights.push_back(fraction);
                tap.count = 2;
            }
        }
        taps.push_back(tap);
    }
}

// The most destination rows any one source row feeds: the ring of rows
// being summed needs that many slots.
int rowsFedAtOnce(const std::vector<Taps>& taps, int srcHeight) {
    std::vector<int> fed(size_t(srcHeight) + 1, 0);
    for (const Taps& tap : taps) {
        ++fed[size_t(tap.first)];
        --fed[size_t(tap.first + tap.count)];
    }
    int most = 0, running = 0;
    for (int count : fed)
        most = std::max(most, running += count);
    return most;
}

// sRGB to linear light and back, through tables made once.
const float* linearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> made{};
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
            made[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return made;
    }();
    return table.data();
}

// Steps of linear light in the table back to sRGB: fine enough that every
// sRGB value survives the round trip.
const int kEncodeSteps = 65535;

const uint8_t* encodeTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> made(kEncodeSteps + 1);
        for (int i = 0; i <= kEncodeSteps; ++i) {
            double l = double(i) / kEncodeSteps;
            double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            made[size_t(i)] = uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
        }
        return made;
    }();
    return table.data();
}

inline uint32_t encoded(float linear) {
    int step = int(std::clamp(linear, 0.0f, 1.0f) * kEncodeSteps + 0.5f);
    return encodeTable()[step];
}

// A pixel of the 4-float form from 0..1 linear, unpremultiplied by opacity.
inline uint32_t rgbOf(const float* pixel) {
    float opacity = pixel[3];
    if (opacity <= 0) return 0;
    return encoded(pixel[0] / opacity) << 16 | encoded(pixel[1] / opacity) << 8 |
           encoded(pixel[2] / opacity);
}

// Destination positions first..last-1 of a span of `size` starting at `origin`
// that fall inside low..high-1 of the buffer.
void visibleRange(int origin, int size, int low, int high, int& first, int& last) {
    first = int(std::max<int64_t>(0, int64_t(low) - origin));
    last = int(std::min<int64_t>(size, int64_t(high) - origin));
    if (last < first) last = first;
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
    if (srcWidth <= 0 || srcHeight <= 0) return;
    // Only what lies inside the clip is ever computed: the tables never grow
    // beyond the buffer, however large the destination.
    bkRect clip;
    target->getClipRect(&clip);
    visibleRange(dstX, dstWidth, clip.left, clip.right, colFirst, colLast);
    visibleRange(dstY, dstHeight, clip.top, clip.bottom, rowFirst, rowLast);
    if (colFirst == colLast || rowFirst == rowLast) return;
    buildTaps(srcWidth, dstWidth, colFirst, colLast, columnTaps, columnWeights);
    buildTaps(srcHeight, dstHeight, rowFirst, rowLast, rowTaps, rowWeights);
    ringRows = rowsFedAtOnce(rowTaps, srcHeight);
    across.assign(size_t(colLast - colFirst) * 4, 0.0f);
    pending.assign(across.size() * size_t(ringRows), 0.0f);
}

BkImageScaledDrawCallback::~BkImageScaledDrawCallback() = default;

bool BkImageScaledDrawCallback::OnLineDecoded(BkImageSource*, int y, const uint32_t* row) {
    const int bpp = target->getBitsPerPixel();
    if (bpp != 1 && bpp != 2 && bpp < 24) return false;
    if (!row || y <= lastSourceRow || y >= srcHeight || rowTaps.empty()) return true;
    lastSourceRow = y;
    size_t visibleRows = rowTaps.size();
    if (size_t(nextRow) >= visibleRows || rowTaps[size_t(nextRow)].first > y) return true;
    scaleAcross(row);
    scaleDown(y);
    return true;
}

void BkImageScaledDrawCallback::scaleAcross(const uint32_t* row) {
    const float* linear = linearTable();
    for (size_t c = 0; c < columnTaps.size(); ++c) {
        const Taps& tap = columnTaps[c];
        float sum[4] = {0, 0, 0, 0};
        for (int t = 0; t < tap.count; ++t) {
            uint32_t pixel = row[tap.first + t];
            // The top byte holds transparency: 0 opaque, 255 invisible.
            float weight = columnWeights[size_t(tap.weightAt + t)];
            float opacity = float(255 - (pixel >> 24)) / 255.0f * weight;
            sum[0] += linear[(pixel >> 16) & 0xFF] * opacity;
            sum[1] += linear[(pixel >> 8) & 0xFF] * opacity;
            sum[2] += linear[pixel & 0xFF] * opacity;
            sum[3] += opacity;
        }
        std::copy(sum, sum + 4, &across[c * 4]);
    }
}

void BkImageScaledDrawCallback::scaleDown(int y) {
    const size_t rowSize = across.size();
    for (size_t r = size_t(nextRow); r < rowTaps.size() && rowTaps[r].first <= y; ++r) {
        const Taps& tap = rowTaps[r];
        if (y >= tap.first + tap.count) continue;
        float* sum = &pending[(r % size_t(ringRows)) * rowSize];
        if (y == tap.first) std::fill(sum, sum + rowSize, 0.0f);
        float weight = rowWeights[size_t(tap.weightAt + y - tap.first)];
        for (size_t i = 0; i < rowSize; ++i)
            sum[i] += across[i] * weight;
        if (y == tap.first + tap.count - 1) {
            drawRow(rowFirst + int(r), sum);
            nextRow = int(r) + 1;
        }
    }
}

void BkImageScaledDrawCallback::drawRow(int dstRow, const float* pixels) {
    const int bpp = target->getBitsPerPixel();
    if (bpp >= 24)
        drawColorRow(dstY + dstRow, pixels);
    else
        drawGrayRow(dstY + dstRow, dstRow, pixels, bpp);
}

// Blended over what the buffer holds, in linear light.
void BkImageScaledDrawCallback::drawColorRow(int bufferRow, const float* pixels) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->getScanLine(bufferRow));
    if (!dst) return;
    const float* linear = linearTable();
    dst += dstX;
    for (int k = colFirst; k < colLast; ++k, pixels += 4) {
        float opacity = pixels[3];
        if (opacity < 0.5f / 255) continue;
        if (opacity > 1 - 0.5f / 255) {
            dst[k] = rgbOf(pixels);
            continue;
        }
        uint32_t old = dst[k];
        float keep = 1 - opacity;
        uint32_t red = encoded(pixels[0] + linear[(old >> 16) & 0xFF] * keep);
        uint32_t green = encoded(pixels[1] + linear[(old >> 8) & 0xFF] * keep);
        uint32_t blue = encoded(pixels[2] + linear[old & 0xFF] * keep);
        dst[k] = red << 16 | green << 8 | blue;
    }
}

void BkImageScaledDrawCallback::drawGrayRow(int bufferRow, int dstRow, const float* pixels,
                                            int bpp) {
    uint8_t* dst = target->getScanLine(bufferRow);
    if (!dst) return;
    for (int k = colFirst; k < colLast; ++k, pixels += 4) {
        if (pixels[3] < 0.5f) continue;  // mostly transparent
        const uint32_t pixel = rgbOf(pixels);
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
