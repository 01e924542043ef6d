// The one picture scaler: area averaging where a picture shrinks, bilinear
// filtering where it grows, both in linear light with colours weighted by
// their opacity. Drawing a picture straight into a buffer and filling the
// picture cache both scale through it, so a cached picture drawn 1:1 gives
// the pixels of the picture drawn directly.
//
// Pixels are 0xTTRRGGBB as decoders give them: TT transparency (0 opaque,
// 255 invisible), RRGGBB sRGB.
#ifndef OMBREL_BKDRAWBUF_SCALE_H
#define OMBREL_BKDRAWBUF_SCALE_H

#include <cstdint>
#include <functional>
#include <vector>

// Linear light 0..1 of each sRGB level 0..255.
const float* srgbToLinearTable();
// The sRGB level 0..255 nearest to linear light `linear` (cut to 0..1);
// every level survives the round trip through srgbToLinearTable().
uint32_t linearToSrgb(float linear);

// Scales a srcWidth x srcHeight picture, fed row by row, to dstWidth x
// dstHeight, computing only the destination columns and rows inside the
// given windows: the work and memory follow what is shown, not how large the
// destination is.
class BkPictureScaler {
public:
    // Destination positions first..last-1 along one side.
    struct Window {
        int first = 0;
        int last = 0;
    };
    // Receives destination row `row` (0..dstHeight-1) once it is complete:
    // the pixels of the window's columns, valid during the call only.
    typedef std::function<void(int row, const uint32_t* pixels)> RowSink;

    // Sizes <= 0 or empty windows scale nothing. Windows are cut to the
    // destination.
    BkPictureScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, Window columns,
                    Window rows, RowSink sink);

    // Source row y, srcWidth pixels. Rows must come top to bottom; a row at
    // or above one already taken is ignored. A row never given (a damaged
    // picture) weighs nothing: the rows it fed come out more transparent,
    // those fed by it alone never come out.
    void addSourceRow(int y, const uint32_t* row);

    // The source samples one destination sample is made of: `count` of them
    // from `first`, their weights (summing to 1) from `weightAt` on.
    struct Taps {
        int first;
        int count;
        int weightAt;
    };
    // Four floats of one pixel (linear red, green, blue and opacity, or a
    // weight four times over), aligned so that they load as one vector.
    struct alignas(16) LanePixel {
        float lane[4];
    };

private:
    // Pads every window column to the same number of taps (acrossTaps).
    void planAcross(const std::vector<Taps>& taps, const std::vector<float>& weights);
    void scaleAcross(const uint32_t* row);
    // Adds the scaled-across row `y` into every pending destination row it
    // feeds and hands on the rows it completes.
    void scaleDown(int y);
    void emit(int row, const LanePixel* sums);

    int srcWidth;
    int srcHeight;
    bool unscaled;  // same size both ways: rows pass through untouched
    Window columns;
    Window rows;
    RowSink sink;
    // The across pass, the same for every row: window column c weighs the
    // source pixels from acrossFirst[c] (counted from sourceFirst) on, each
    // of its acrossTaps weights held four times over (one for each lane).
    int acrossTaps = 0;
    std::vector<int> acrossFirst;
    std::vector<LanePixel> acrossWeights;
    std::vector<Taps> rowTaps;  // by window row
    std::vector<float> rowWeights;
    // Linear-light red, green, blue premultiplied by opacity, and opacity,
    // 0..1: one source row scaled across, and a ring of the destination rows
    // being summed (window row r in slot r % ringRows, `slotRow` telling
    // which row a slot holds).
    std::vector<LanePixel> across;
    // The source row's pixels sourceFirst..sourceLast-1, the ones the
    // columns reach, then acrossTaps pixels of padding: linear red, green,
    // blue and 1, and their opacities (filled for rows that are not wholly
    // opaque only).
    int sourceFirst = 0;
    int sourceLast = 0;
    std::vector<LanePixel> sourceLinear;
    std::vector<float> sourceOpacity;
    std::vector<LanePixel> pending;
    std::vector<int> slotRow;
    std::vector<uint32_t> out;  // the row handed to the sink
    int ringRows = 0;
    int nextRow = 0;  // first window row not handed on yet
    int lastSourceRow = -1;
};

#endif
