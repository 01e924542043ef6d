// Smooth picture scaling in linear light.
#include "bkdrawbuf_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

typedef BkPictureScaler::Taps Taps;
typedef BkPictureScaler::Window Window;
typedef BkPictureScaler::LanePixel LanePixel;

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

// Four floats worked on at once: a pixel's linear red, green, blue and
// opacity. Each operation on them is the IEEE operation on every lane alone,
// so the sums come out as those made one float at a time, to the bit.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneInts __attribute__((vector_size(16)));
// Non-negative LaneInts seen as unsigned: they index tables without being
// widened with their sign first.
typedef uint32_t LaneSteps __attribute__((vector_size(16)));
const int kLanes = 4;

// A LanePixel's floats seen as one vector (may_alias: the floats are also
// written one by one); the LanePixel is aligned as a vector is, so compilers
// load it straight into the arithmetic.
typedef float PixelLanes __attribute__((vector_size(16), may_alias));

inline Lanes loadLanes(const LanePixel& from) {
    return *reinterpret_cast<const PixelLanes*>(from.lane);
}

inline void storeLanes(LanePixel& to, Lanes lanes) {
    *reinterpret_cast<PixelLanes*>(to.lane) = lanes;
}

// Each lane the lower of the two (the second where they are equal or one is
// NaN): one instruction where the machine has it, which compilers do not
// make of the comparison themselves.
inline Lanes lowerLanes(Lanes a, Lanes b) {
#if defined(__SSE__)
    return _mm_min_ps(a, b);
#else
    return a < b ? a : b;
#endif
}

// into[c] = the sum over taps t of lit[first[c] + t] * weights[c][t], for
// `columns` window columns of kTaps taps (`taps` when kTaps is 0). Unless the
// row is opaque, each weight is first multiplied by its pixel's opacity; in
// an opaque row that factor is 1 and changes nothing. The first product
// starts the sum: 0 plus it is itself.
template <int kTaps, bool kOpaque>
void weighColumns(const LanePixel* __restrict lit, const float* __restrict opacity,
                  const int* __restrict first, const LanePixel* __restrict weights, size_t columns,
                  int taps, LanePixel* __restrict into) {
    const int count = kTaps ? kTaps : taps;
    auto termOf = [&](const LanePixel* pixel, const float* pixelOpacity, int t) {
        Lanes weight = loadLanes(weights[t]);
        if (!kOpaque) weight *= pixelOpacity[t];
        return loadLanes(pixel[t]) * weight;
    };
    for (size_t c = 0; c < columns; ++c, weights += count) {
        const LanePixel* pixel = lit + first[c];
        const float* pixelOpacity = opacity + first[c];
        Lanes total = termOf(pixel, pixelOpacity, 0);
        for (int t = 1; t < count; ++t)
            total += termOf(pixel, pixelOpacity, t);
        storeLanes(into[c], total);
    }
}

// The kernel above with the tap count fixed for the common counts (pictures
// shrunk less than about threefold, or grown), so that its inner loop
// unrolls.
template <bool kOpaque>
void weighColumnsOf(int taps, const LanePixel* lit, const float* opacity, const int* first,
                    const LanePixel* weights, size_t columns, LanePixel* into) {
    switch (taps) {
        case 1:
            return weighColumns<1, kOpaque>(lit, opacity, first, weights, columns, taps, into);
        case 2:
            return weighColumns<2, kOpaque>(lit, opacity, first, weights, columns, taps, into);
        case 3:
            return weighColumns<3, kOpaque>(lit, opacity, first, weights, columns, taps, into);
        case 4:
            return weighColumns<4, kOpaque>(lit, opacity, first, weights, columns, taps, into);
        default:
            return weighColumns<0, kOpaque>(lit, opacity, first, weights, columns, taps, into);
    }
}

// sums = add * weight (`first`) or sums += add * weight, over `pixels`
// four-lane pixels.
void addWeighted(LanePixel* __restrict sums, const LanePixel* __restrict add, size_t pixels,
                 float weight, bool first) {
    if (first)
#pragma GCC unroll 4
        for (size_t p = 0; p < pixels; ++p)
            storeLanes(sums[p], loadLanes(add[p]) * weight);
    else
#pragma GCC unroll 4
        for (size_t p = 0; p < pixels; ++p)
            storeLanes(sums[p], loadLanes(sums[p]) + loadLanes(add[p]) * weight);
}

// Where red, green and blue lie in the bytes of a 0xTTRRGGBB word: read as
// bytes they need no shifting out.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const int kRedByte = 1, kGreenByte = 2, kBlueByte = 3;
#else
const int kRedByte = 2, kGreenByte = 1, kBlueByte = 0;
#endif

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
    std::vector<Taps> columnTaps;
    std::vector<float> columnWeights;
    buildTaps(srcWidth, dstWidth, this->columns, columnTaps, columnWeights);
    buildTaps(srcHeight, dstHeight, this->rows, rowTaps, rowWeights);
    ringRows = rowsFedAtOnce(rowTaps, srcHeight);
    sourceFirst = columnTaps.front().first;
    sourceLast = columnTaps.back().first + columnTaps.back().count;
    planAcross(columnTaps, columnWeights);
    // The lane beside red, green and blue that sums the opacity holds 1 for
    // every source pixel, once and for all; the padding stays 0.
    const size_t reached = size_t(sourceLast - sourceFirst);
    sourceLinear.assign(reached + size_t(acrossTaps), LanePixel{});
    for (size_t s = 0; s < reached; ++s)
        sourceLinear[s].lane[3] = 1.0f;
    sourceOpacity.assign(reached + size_t(acrossTaps), 0.0f);
    // Rows of whole groups of four pixels for emit(); the pixels past the
    // window's columns stay 0 (of opacity 0) and are never handed on.
    const size_t width = size_t(this->columns.last - this->columns.first);
    const size_t paddedWidth = (width + kLanes - 1) / kLanes * kLanes;
    across.assign(paddedWidth, LanePixel{});
    pending.assign(paddedWidth * size_t(ringRows), LanePixel{});
    slotRow.assign(size_t(ringRows), -1);
    out.assign(paddedWidth, 0);
}

// Every column gets the most taps any column has, the ones it lacks weighing
// 0 (their pixels lie in reach or in the padding). The sums are of
// non-negative finite products, and adding 0 times a finite value leaves
// such a sum as it was: the padded sums are the unpadded ones to the bit,
// while the loop over taps gets one length for the whole picture.
void BkPictureScaler::planAcross(const std::vector<Taps>& taps, const std::vector<float>& weights) {
    for (const Taps& tap : taps)
        acrossTaps = std::max(acrossTaps, tap.count);
    acrossFirst.reserve(taps.size());
    acrossWeights.assign(taps.size() * size_t(acrossTaps), LanePixel{});
    LanePixel* into = acrossWeights.data();
    for (const Taps& tap : taps) {
        acrossFirst.push_back(tap.first - sourceFirst);
        for (int t = 0; t < tap.count; ++t)
            std::fill_n(into[t].lane, kLanes, weights[size_t(tap.weightAt + t)]);
        into += acrossTaps;
    }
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
// red, green and blue beside the lane of 1s; its opacity only when the row
// is not wholly opaque (most pictures are). The taps then weigh the four
// lanes at once.
void BkPictureScaler::scaleAcross(const uint32_t* row) {
    const float* linear = srgbToLinearTable();
    LanePixel* lit = sourceLinear.data();
    uint32_t transparencies = 0;
    // Two pixels a round: the loop bookkeeping weighs as much as a lookup.
#pragma GCC unroll 2
    for (int s = sourceFirst; s < sourceLast; ++s, ++lit) {
        const uint8_t* levels = reinterpret_cast<const uint8_t*>(row + s);
        lit->lane[0] = linear[levels[kRedByte]];
        lit->lane[1] = linear[levels[kGreenByte]];
        lit->lane[2] = linear[levels[kBlueByte]];
        transparencies |= row[s];
    }
    const bool opaque = (transparencies >> 24) == 0;
    if (!opaque) {
        const float* opacities = opacityTable();
        for (int s = sourceFirst; s < sourceLast; ++s)
            sourceOpacity[size_t(s - sourceFirst)] = opacities[row[s] >> 24];
    }
    const size_t width = acrossFirst.size();
    if (opaque)
        weighColumnsOf<true>(acrossTaps, sourceLinear.data(), sourceOpacity.data(),
                             acrossFirst.data(), acrossWeights.data(), width, across.data());
    else
        weighColumnsOf<false>(acrossTaps, sourceLinear.data(), sourceOpacity.data(),
                              acrossFirst.data(), acrossWeights.data(), width, across.data());
}

void BkPictureScaler::scaleDown(int y) {
    const size_t rowSize = across.size();  // pixels
    for (size_t r = size_t(nextRow); r < rowTaps.size() && rowTaps[r].first <= y; ++r) {
        const Taps& tap = rowTaps[r];
        if (y >= tap.first + tap.count) continue;
        const size_t slot = r % size_t(ringRows);
        LanePixel* sum = &pending[slot * rowSize];
        const bool firstFed = slotRow[slot] != int(r);
        slotRow[slot] = int(r);
        addWeighted(sum, across.data(), rowSize, rowWeights[size_t(tap.weightAt + y - tap.first)],
                    firstFed);
        if (y == tap.first + tap.count - 1) {
            emit(rows.first + int(r), sum);
            nextRow = int(r) + 1;
        }
    }
}

// Four pixels from `from` on, as four lanes of each of their red, green,
// blue and opacity.
inline void transposeLanes(const LanePixel* from, Lanes& red, Lanes& green, Lanes& blue,
                           Lanes& opacity) {
    const Lanes a = loadLanes(from[0]), b = loadLanes(from[1]), c = loadLanes(from[2]),
                d = loadLanes(from[3]);
    const Lanes lowAB = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Lanes highAB = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes lowCD = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Lanes highCD = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    red = __builtin_shufflevector(lowAB, lowCD, 0, 1, 4, 5);
    green = __builtin_shufflevector(lowAB, lowCD, 2, 3, 6, 7);
    blue = __builtin_shufflevector(highAB, highCD, 0, 1, 4, 5);
    opacity = __builtin_shufflevector(highAB, highCD, 2, 3, 6, 7);
}

// Steps of the encoding table of linear levels: cut to at most 1 (as
// std::clamp cuts them; NaN, which only pixels of opacity 0 give, to 1 as
// well) and truncated as a conversion to int truncates.
inline LaneSteps encodingSteps(Lanes level) {
    const Lanes whole = {1, 1, 1, 1};
    return LaneSteps(
        __builtin_convertvector(lowerLanes(level, whole) * float(kEncodeSteps) + 0.5f, LaneInts));
}

// Back to 0xTTRRGGBB, colours divided by their opacity again, four pixels
// at a time: their red, green, blue and opacity lanes gathered into one
// Lanes each. Sums are never negative (products of non-negative weights,
// levels and opacities), so of std::clamp's cut to 0..1 only the top is
// ever needed. Each lane takes the steps the pixel taken alone would.
void BkPictureScaler::emit(int row, const LanePixel* sums) {
    const uint8_t* table = encodeTable();
    const Lanes whole = {1, 1, 1, 1};
    for (size_t p = 0; p < out.size(); p += kLanes, sums += kLanes) {
        Lanes red, green, blue, opacity;
        transposeLanes(sums, red, green, blue, opacity);
        const LaneSteps transparency =
            255 - LaneSteps(__builtin_convertvector(lowerLanes(opacity, whole) * 255.0f + 0.5f,
                                                    LaneInts));
        const Lanes undo = whole / opacity;
        const LaneSteps r = encodingSteps(red * undo), g = encodingSteps(green * undo),
                        b = encodingSteps(blue * undo);
#pragma GCC unroll 4
        for (int k = 0; k < kLanes; ++k)
            out[p + size_t(k)] = transparency[k] == 255
                                     ? 0xFF000000u
                                     : transparency[k] << 24 | uint32_t(table[r[k]]) << 16 |
                                           uint32_t(table[g[k]]) << 8 | table[b[k]];
    }
    sink(row, out.data());
}
