// Smooth picture scaling in linear light.
#include "bkdrawbuf_scale.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

typedef BkPictureScaler::Taps Taps;
typedef BkPictureScaler::Window Window;

// Taps of destination positions first..last-1 of `dst` samples over `src`:
// where the picture shrinks (or keeps its size) each destination sample is
// the mean of the source span it covers, weighted by overlap; where it grows,
// the two source samples around its centre, weighted by distance.
void buildTaps(int src, int dst, Window window, std::vector<Taps>& taps,
               std::vector<float>& weights) {
    for (int d = window.first; d < window.last; ++d) {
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

// Steps of linear light in the table back to sRGB: the table stays in the
// first-level cache, and a step is under half an sRGB level where levels lie
// closest (the dark, linear end: 12.92 * 255 / kEncodeSteps = 0.4), so every
// level survives the round trip.
const int kEncodeSteps = 8191;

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

inline uint32_t encode(const uint8_t* table, float linear) {
    return table[int(std::clamp(linear, 0.0f, 1.0f) * kEncodeSteps + 0.5f)];
}

// sums += add * weight over `pixels` four-float pixels; written four lanes
// a pixel over unaliased rows so that the compiler does each pixel in one
// vector step, with the same products and sums as one lane at a time.
void addWeighted(float* __restrict sums, const float* __restrict add, size_t pixels, float weight) {
    for (size_t p = 0; p < pixels; ++p, sums += 4, add += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += add[k] * weight;
}

// sum = the `count` four-lane pixels from `lanes`, each times its opacity
// times its weight.
void weighLanes(float* __restrict sum, const float* __restrict lanes,
                const float* __restrict opacity, const float* __restrict weights, int count) {
    float total[4] = {0, 0, 0, 0};
    for (int t = 0; t < count; ++t, lanes += 4) {
        const float weight = opacity[t] * weights[t];
        for (int k = 0; k < 4; ++k)
            total[k] += lanes[k] * weight;
    }
    std::copy(total, total + 4, sum);
}

// Opacity 0..1 of each transparency level 0..255.
const float* opacityTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> made{};
        for (int i = 0; i < 256; ++i)
            made[size_t(i)] = float(255 - i) / 255.0f;
        return made;
    }();
    return table.data();
}

Window cutTo(Window window, int size) {
    window.first = std::max(window.first, 0);
    window.last = std::min(window.last, size);
    if (window.last < window.first) window.last = window.first;
    return window;
}

}  // namespace

const float* srgbToLinearTable() {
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

uint32_t linearToSrgb(float linear) {
    return encode(encodeTable(), linear);
}

BkPictureScaler::BkPictureScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                 Window columns, Window rows, RowSink sink)
    : srcWidth(std::max(srcWidth, 0)),
      srcHeight(std::max(srcHeight, 0)),
      unscaled(srcWidth == dstWidth && srcHeight == dstHeight),
      columns(cutTo(columns, std::max(dstWidth, 0))),
      rows(cutTo(rows, std::max(dstHeight, 0))),
      sink(std::move(sink)) {
    if (this->srcWidth == 0 || this->srcHeight == 0) this->rows.last = this->rows.first;
    if (this->columns.first == this->columns.last) this->rows.last = this->rows.first;
    if (unscaled || this->rows.first == this->rows.last) return;
    buildTaps(srcWidth, dstWidth, this->columns, columnTaps, columnWeights);
    buildTaps(srcHeight, dstHeight, this->rows, rowTaps, rowWeights);
    ringRows = rowsFedAtOnce(rowTaps, srcHeight);
    sourceFirst = columnTaps.front().first;
    sourceLast = columnTaps.back().first + columnTaps.back().count;
    sourceLinear.assign(size_t(sourceLast - sourceFirst) * 4, 0.0f);
    sourceOpacity.assign(size_t(sourceLast - sourceFirst), 0.0f);
    const size_t width = size_t(this->columns.last - this->columns.first);
    across.assign(width * 4, 0.0f);
    pending.assign(across.size() * size_t(ringRows), 0.0f);
    slotRow.assign(size_t(ringRows), -1);
    out.assign(width, 0);
}

void BkPictureScaler::addSourceRow(int y, const uint32_t* row) {
    if (!row || y <= lastSourceRow || y >= srcHeight || rows.first == rows.last) return;
    lastSourceRow = y;
    if (unscaled) {
        if (y >= rows.first && y < rows.last) sink(y, row + columns.first);
        return;
    }
    if (size_t(nextRow) >= rowTaps.size() || rowTaps[size_t(nextRow)].first > y) return;
    scaleAcross(row);
    scaleDown(y);
}

// Each source pixel in reach of the columns is looked up once, into linear
// red, green, blue and 1 (the lane that sums the opacity) beside its
// opacity; the taps then weigh those four lanes at once. The products and
// sums are the ones made pixel by pixel, to the bit.
void BkPictureScaler::scaleAcross(const uint32_t* row) {
    const float* linear = srgbToLinearTable();
    const float* opacities = opacityTable();
    float* lit = sourceLinear.data();
    float* opacity = sourceOpacity.data();
    for (int s = sourceFirst; s < sourceLast; ++s, lit += 4) {
        const uint32_t pixel = row[s];
        lit[0] = linear[(pixel >> 16) & 0xFF];
        lit[1] = linear[(pixel >> 8) & 0xFF];
        lit[2] = linear[pixel & 0xFF];
        lit[3] = 1.0f;
        opacity[s - sourceFirst] = opacities[pixel >> 24];
    }
    float* into = across.data();
    for (const Taps& tap : columnTaps) {
        const float* weights = &columnWeights[size_t(tap.weightAt)];
        const size_t at = size_t(tap.first - sourceFirst);
        weighLanes(into, &sourceLinear[at * 4], &sourceOpacity[at], weights, tap.count);
        into += 4;
    }
}

void BkPictureScaler::scaleDown(int y) {
    const size_t rowSize = across.size();
    for (size_t r = size_t(nextRow); r < rowTaps.size() && rowTaps[r].first <= y; ++r) {
        const Taps& tap = rowTaps[r];
        if (y >= tap.first + tap.count) continue;
        const size_t slot = r % size_t(ringRows);
        float* sum = &pending[slot * rowSize];
        if (slotRow[slot] != int(r)) {
            std::fill(sum, sum + rowSize, 0.0f);
            slotRow[slot] = int(r);
        }
        addWeighted(sum, across.data(), rowSize / 4,
                    rowWeights[size_t(tap.weightAt + y - tap.first)]);
        if (y == tap.first + tap.count - 1) {
            emit(rows.first + int(r), sum);
            nextRow = int(r) + 1;
        }
    }
}

// Back to 0xTTRRGGBB, colours divided by their opacity again.
void BkPictureScaler::emit(int row, const float* sums) {
    const uint8_t* table = encodeTable();
    for (uint32_t& pixel : out) {
        const float opacity = std::clamp(sums[3], 0.0f, 1.0f);
        const uint32_t transparency = 255 - uint32_t(opacity * 255 + 0.5f);
        if (transparency == 255) {
            pixel = 0xFF000000u;
        } else {
            const float undo = 1 / sums[3];
            pixel = transparency << 24 | encode(table, sums[0] * undo) << 16 |
                    encode(table, sums[1] * undo) << 8 | encode(table, sums[2] * undo);
        }
        sums += 4;
    }
    sink(row, out.data());
}
