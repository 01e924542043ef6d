// Picture sources: format recognition, PNG and JPEG decoding of every kind of
// picture into 0xAARRGGBB rows, damaged and hostile pictures, the dummy, and
// the pictures real books carry.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bkimage.h"
#include "doc_test_support.h"
#include "picture_output.h"

namespace {

// Tests the picture sources through the same calls a reader makes: pictures are built in memory or
// loaded from test data, wrapped in a stream, given to createStreamImageSource, then decoded into
// a collector or drawn on a page buffer. The makers produce both the file bytes and, for PNG, the
// pixels expected back, so the checks rest on computed values. Expected pixels carry transparency,
// not opacity, in the top byte: 0 is opaque and 0xFF is fully transparent. A decode that fails
// leaves its source with a size of 0 x 0, so the tests create a new source when they need the
// picture again. The cache tests at the end share one cache with the rest of the program and
// measure it by differences in its decode counter.
typedef std::vector<uint8_t> Bytes;

// A read-only stream over its own copy of some bytes. Streams differ in how
// they answer a read at the end: `failAtEnd` answers FAIL, as file and
// embedded-binary streams do, else OK with 0 bytes, as memory streams do.
class ByteStream : public BkStream {
public:
    // The bytes are taken by value and moved in, so each stream owns its data and a test may reuse
    // or change its own copy afterwards.
    explicit ByteStream(Bytes bytes, bool failAtEnd = false)
        : bytes(std::move(bytes)), failAtEnd(failAtEnd) {}
    using BkStream::getSize;
    // Seeks in signed 64-bit arithmetic so that a target before the start shows up as negative.
    // The end itself is a valid position, and a refused seek leaves the position as it was.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        int64_t target = origin == BK_SEEK_SET   ? offset
                         : origin == BK_SEEK_CUR ? int64_t(pos) + offset
                                                 : int64_t(bytes.size()) + offset;
        if (target < 0 || target > int64_t(bytes.size())) return BK_RES_FAIL;
        pos = size_t(target);
        if (newPos) *newPos = uint32_t(pos);
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
        // This subtraction can't wrap because seek keeps pos at or below the size. With 10 bytes,
        // pos 8 and a count of 4, n is 2: a short read that still answers OK.
        size_t n = std::min(size_t(count), bytes.size() - pos);
        // At the end of the data nothing is copied, which also keeps the data pointer of an empty
        // vector away from memcpy.
        if (n) memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        if (bytesRead) *bytesRead = uint32_t(n);
        // Only a read that yields no bytes can answer FAIL. A partial read answers OK in both
        // modes, and the difference appears on the next call.
        return n == 0 && failAtEnd ? BK_RES_FAIL : BK_RES_OK;
    }
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return pos >= bytes.size(); }

private:
    Bytes bytes;
    bool failAtEnd;
    size_t pos = 0;
};

// The new stream is handed straight to the SharedRef, so callers don't delete it.
SharedRef<BkStream> streamOf(const Bytes& bytes, bool failAtEnd = false) {
    return SharedRef<BkStream>(new ByteStream(bytes, failAtEnd));
}

// Collects what a decoder delivers.
class RowCollector : public BkImageDecoderCallback {
public:
    // Starts and ends are counted rather than flagged, so that a decoder which reports either of
    // them twice is caught.
    int starts = 0;
    int ends = 0;
    bool errors = false;
    int stopAfter = -1;                         // rows to accept before asking to stop; -1 all
    std::vector<int> order;                     // y of every delivered row
    std::map<int, std::vector<uint32_t>> rows;  // last delivery of each row

    void OnStartDecode(BkImageSource*) override { ++starts; }
    // The row is copied as it arrives, so the checks after decoding don't depend on the decoder's
    // own row memory. The width is asked for here, during decoding, because after a failed decode
    // it is 0.
    bool OnLineDecoded(BkImageSource* image, int y, const uint32_t* row) override {
        order.push_back(y);
        rows[y].assign(row, row + image->getWidth());
        // The row that reaches the limit is still recorded. With stopAfter 3 the first two calls
        // return true and the third returns false, leaving three entries in order.
        return stopAfter < 0 || int(order.size()) < stopAfter;
    }
    void OnEndDecode(BkImageSource*, bool damaged) override {
        ++ends;
        errors = damaged;
    }
    // Works on the order of arrival, not on the map, since the map would hide a row delivered
    // twice or late. The size is compared first, which keeps the indexing below within bounds.
    bool deliveredEachRowOnceInOrder(int height) const {
        if (int(order.size()) != height) return false;
        for (int y = 0; y < height; ++y)
            if (order[size_t(y)] != y) return false;
        return true;
    }
};

// ---------------------------------------------------------------- PNG making

struct PngKind {
    // Used only in failure messages, to tell which kind of picture went wrong.
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    // For palette pictures this gives entries 0 and 1 their own alpha; for gray ones it makes the
    // level of the top left pixel the transparent one.
    bool transparencyChunk;
};

// The size, rows and pixels describe one picture in three ways, and nothing keeps them in step. A
// test that changes the size must replace the rows to match, because encodePng writes the header
// from one and the data from the other.
struct Picture {
    int width = 9;
    int height = 7;
    std::vector<Bytes> rows;       // samples as written to the file
    std::vector<uint32_t> pixels;  // what decoding must give, 0xAARRGGBB
    std::vector<png_color> palette;
    Bytes paletteAlpha;         // tRNS of palette pictures
    png_color_16 grayKey = {};  // tRNS of gray pictures
};

// Here x counts samples, not pixels, so callers multiply by the channel count first. The row must
// start zeroed, because samples narrower than a byte are merged into it with OR.
void putSample(Bytes& row, int x, int bitDepth, unsigned value) {
    if (bitDepth == 16) {
        // PNG stores 16-bit samples with the high byte first.
        row[size_t(x) * 2] = uint8_t(value >> 8);
        row[size_t(x) * 2 + 1] = uint8_t(value);
    } else if (bitDepth == 8) {
        row[size_t(x)] = uint8_t(value);
    } else {
        // Narrow samples fill each byte from its high bits down. At depth 2, sample 5 goes to byte
        // 1 with shift 8 - 2 * 2 = 4, so the value 3 becomes 0x30 there.
        int perByte = 8 / bitDepth, shift = 8 - bitDepth * (x % perByte + 1);
        row[size_t(x / perByte)] |= uint8_t(value << shift);
    }
}

// A 9 x 7 picture of the given kind with pixels that differ everywhere, the
// samples that encode it and the pixels a decoder must give.
Picture makePicture(const PngKind& kind) {
    Picture p;
    const int bd = kind.bitDepth;
    // A palette type has the colour bit set as well, so it doesn't count as gray and needs its own
    // flag.
    const bool gray = !(kind.colorType & PNG_COLOR_MASK_COLOR);
    const bool palette = kind.colorType == PNG_COLOR_TYPE_PALETTE;
    const bool alpha = kind.colorType & PNG_COLOR_MASK_ALPHA;
    // A bool adds 0 or 1 here: gray with alpha has 2 channels and RGB with alpha has 4. A palette
    // pixel is a single index.
    const int channels = palette || gray ? 1 + alpha : 3 + alpha;
    if (palette) {
        // At most 16 entries are made, even at depth 8, so the indices below must be reduced by
        // the size of the palette and not by the range of the depth.
        for (int i = 0; i < (1 << bd) && i < 16; ++i)
            p.palette.push_back({uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 40 % 256)});
        if (kind.transparencyChunk) p.paletteAlpha = {0, 128};  // the rest opaque
    }
    for (int y = 0; y < p.height; ++y) {
        // Rounds the bits of a row up to whole bytes: 9 pixels at 2 bits are 18 bits, which take 3
        // bytes. The zero fill is what putSample relies on.
        Bytes row(size_t((p.width * channels * bd + 7) / 8), 0);
        for (int x = 0; x < p.width; ++x) {
            uint32_t r, g, b, a = 255;
            int s = x * channels;
            if (palette) {
                // Stepping by 2 for each row makes neighbouring rows differ, so a decoder that
                // repeats or shifts rows is noticed.
                unsigned index = unsigned(x + 2 * y) % p.palette.size();
                putSample(row, s, bd, index);
                r = p.palette[index].red, g = p.palette[index].green, b = p.palette[index].blue;
                // A transparency chunk may list fewer entries than the palette. Those past its end
                // keep the opaque 255 set above.
                if (index < p.paletteAlpha.size()) a = p.paletteAlpha[index];
            } else if (gray) {
                unsigned level =
                    bd < 8 ? unsigned(x + 2 * y) % (1u << bd) : (x * 29 + y * 37) & 255;
                // Spreads a narrow level over the full range, with the highest level giving 255:
                // at depth 2, level 2 becomes 2 * 255 / 3 = 170.
                unsigned v8 = bd < 8 ? level * 255 / ((1u << bd) - 1) : level;
                // 16-bit samples keep junk in the low byte: decoding drops it.
                putSample(row, s, bd, bd == 16 ? v8 << 8 | unsigned(x) : level);
                r = g = b = v8;
                // The key is taken from the first pixel visited, before any comparison with it,
                // and its level is 0. At depth 8 that makes two pixels transparent: (0,0), and
                // (5,3), where 5 * 29 + 3 * 37 = 256 wraps to 0.
                if (kind.transparencyChunk && x == 0 && y == 0) p.grayKey.gray = uint16_t(level);
                if (kind.transparencyChunk && level == p.grayKey.gray && bd == 8) a = 0;
            } else {
                // Each channel follows its own formula, so channels swapped by a decoder give
                // wrong values instead of passing by chance.
                r = (x * 29 + y * 37) & 255, g = (x * 53) & 255, b = (y * 71 + 5) & 255;
                // At depth 16 the low byte is filled with 0x7F, which must not reach the result:
                // 0x12 is written as 0x127F and has to come back as 0x12.
                const uint32_t c[3] = {r, g, b};
                for (int i = 0; i < 3; ++i)
                    putSample(row, s + i, bd, bd == 16 ? c[i] << 8 | 0x7F : c[i]);
            }
            // Alpha is the last channel of a pixel and replaces the opaque default. It is 40 along
            // the top row and left column and varies elsewhere, so partial transparency is tested
            // too.
            if (alpha) {
                a = (x * y * 13 + 40) & 255;
                putSample(row, s + channels - 1, bd, bd == 16 ? a << 8 : a);
            }
            // Turns the file's opacity into the transparency that decoders deliver: an alpha of
            // 128 becomes 127, or 0x7F, in the top byte.
            p.pixels.push_back((255 - a) << 24 | r << 16 | g << 8 | b);
        }
        p.rows.push_back(row);
    }
    return p;
}

// libpng hands over the output in pieces of varying length, and the vector to grow is the pointer
// registered with png_set_write_fn.
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush, but passing a null function instead would
// make libpng use its own stdio flush.
void flushNothing(png_structp) {}

// Writes the samples of p as they are, without computing or checking pixels. An empty result means
// that libpng reported an error.
Bytes encodePng(const PngKind& kind, Picture& p) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here, so the structures
    // are freed at this point before leaving.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), kind.bitDepth,
                 kind.colorType, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before its transparency, which refers to palette entries. Pictures
    // without a palette skip this.
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    if (!p.paletteAlpha.empty())
        png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), nullptr);
    else if (kind.transparencyChunk)
        png_set_tRNS(png, info, nullptr, 0, &p.grayKey);
    png_write_info(png, info);
    // Gives 7 passes for an interlaced picture and 1 otherwise. The full set of rows is offered in
    // every pass, and libpng picks the pixels that belong to it.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (Bytes& row : p.rows)
            png_write_row(png, row.data());
    // Until this call the stream lacks its closing chunk, so the bytes in out are not yet a
    // complete PNG.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Makes a picture of one plain colour. makePicture only supplies a Picture to fill in: its size
// and rows are replaced, while its expected pixels still describe the 9 x 7 picture and must not
// be used.
Bytes rgbPng(int width, int height, uint32_t rgb) {
    PngKind kind = {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false};
    Picture p = makePicture(kind);
    p.width = width;
    p.height = height;
    p.rows.assign(size_t(height), Bytes());
    for (Bytes& row : p.rows)
        for (int x = 0; x < width; ++x)
            row.insert(row.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    return encodePng(kind, p);
}

// Reads four bytes with the highest first, as PNG stores its numbers. The caller must make sure
// that four bytes are there.
uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The same PNG with another size declared in its header (CRC made good).
Bytes withPngSize(Bytes png, uint32_t width, uint32_t height, bool interlaced = false) {
    // Skips the 8 bytes of the signature. From here the type is at 4, the width at 8, the height
    // at 12, the interlace byte at 20 and the CRC at 21. The image data stays as it was and no
    // longer fits the declared size.
    uint8_t* ihdr = png.data() + 8;  // length, "IHDR", 13 data bytes, CRC
    const uint32_t fields[2] = {width, height};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            ihdr[8 + i * 4 + b] = uint8_t(fields[i] >> (24 - 8 * b));
    ihdr[8 + 12] = interlaced ? 1 : 0;
    // The CRC covers the 4 type bytes and the 13 data bytes but not the length, hence 17 bytes
    // from offset 4. It must be computed after the fields above have changed, or the header would
    // be rejected for its checksum before its size is looked at.
    uint32_t crc = uint32_t(crc32(0, ihdr + 4, 17));
    for (int b = 0; b < 4; ++b)
        ihdr[21 + b] = uint8_t(crc >> (24 - 8 * b));
    EXPECT_EQ(bigEndian32(ihdr + 4), 0x49484452u);  // "IHDR"
    return png;
}

// ---------------------------------------------------------------- JPEG making

Bytes encodeJpeg(int width, int height, int components, J_COLOR_SPACE space,
                 uint32_t (*pixel)(int x, int y), bool progressive = false) {
    // The pixel function returns all components of a pixel packed in one number, the first one in
    // the highest byte used. The standard error manager ends the process on an encoding error, so
    // there is no failure value to check.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Starting from a null pointer and a zero size tells the library to allocate the output
    // itself. It may move the buffer as it grows, so neither variable is final until compression
    // has finished.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on the input colour space and overwrite earlier settings, so the colour
    // space must be set before this call and the quality and progression after it.
    jpeg_set_defaults(&cinfo);
    // High quality keeps the loss small enough for the tests, which allow each channel to be off
    // by 8.
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(size_t(width) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            // next_scanline is advanced by jpeg_write_scanlines, so it serves both as the loop
            // counter and as the y of the row being filled.
            uint32_t v = pixel(x, int(cinfo.next_scanline));
            for (int c = 0; c < components; ++c)
                row[size_t(x) * components + c] = uint8_t(v >> (8 * (components - 1 - c)));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the library's buffer is freed. That buffer comes from
    // malloc, so it is released with free and not by destroying the compressor.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// Changes by 4 levels per pixel, gentle enough for JPEG to keep closely. Both coordinates must
// stay below 64: at 63 the channel is 252, and 64 would spill into the next one.
uint32_t smoothRgb(int x, int y) {
    return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x80;
}
// Returns one level, not a packed colour. The largest sum used is 23 + 16, which gives 78, well
// inside a byte.
uint32_t smoothGray(int x, int y) {
    return uint32_t((x + y) * 2);
}
// CMYK as desktop tools store it: inverted inks. Full cyan... here pure red:
// no cyan (stored 255), full magenta and yellow (stored 0), no black (255).
uint32_t invertedCmykRed(int, int) {
    return 0xFF0000FFu;
}

// Offset of the frame header (SOF0/SOF2) of a JPEG.
size_t frameHeader(const Bytes& jpeg) {
    // Starts after the 2-byte start marker and hops from segment to segment. The bound guarantees
    // that the size fields, which end at i + 8, can be read by callers. Since a real offset is at
    // least 2, 0 can mean that no header was found.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return 0;
        uint8_t marker = jpeg[i + 1];
        if (marker == 0xC0 || marker == 0xC2) return i;
        // A segment's length counts its own two bytes but not the marker, hence the extra 2: a
        // length of 16 moves on by 18.
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return 0;
}

Bytes withJpegSize(Bytes jpeg, int width, int height) {
    // Within the frame header the marker takes 2 bytes, the length 2 and the precision 1, so the
    // height starts at offset 5 and the width follows it. JPEG headers have no checksum to renew.
    size_t sof = frameHeader(jpeg);
    EXPECT_NE(sof, 0u);
    jpeg[sof + 5] = uint8_t(height >> 8);
    jpeg[sof + 6] = uint8_t(height);
    jpeg[sof + 7] = uint8_t(width >> 8);
    jpeg[sof + 8] = uint8_t(width);
    return jpeg;
}

// Gives the largest difference among the three colour channels and ignores the top byte, so
// transparency needs its own check. For 0x102030 and 0x122530 the differences are 2, 5 and 0, and
// the result is 5.
int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// A file that can't be opened gives an empty result, not an error, which is why tests assert that
// what they loaded is not empty.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---------------------------------------------------------------- recognition

TEST(BkImageTest, FormatIsRecognisedByTheFirstBytes) {
    const Bytes png = rgbPng(3, 2, 0x102030);
    const Bytes jpeg = encodeJpeg(5, 4, 3, JCS_RGB, smoothRgb);
    const Bytes gif = readFile(std::string(OMBREL_TEST_DATA) + "/img/tiny.gif");
    ASSERT_FALSE(gif.empty());
    // These 8 bytes are enough to be recognised as PNG but carry no size, so no source may come of
    // them.
    Bytes pngSignatureOnly(png.begin(), png.begin() + 8);
    struct Case {
        const char* name;
        Bytes bytes;
        bool failAtEnd;
        // Whether a source must be created at all. Unrecognised text still gives one, the 50 x 50
        // dummy, while a recognised format with a broken header gives none.
        bool found;
        int width, height;
    } cases[] = {
        {"PNG", png, false, true, 3, 2},
        {"PNG read through a stream that fails at its end", png, true, true, 3, 2},
        {"JPEG", jpeg, false, true, 5, 4},
        {"JPEG read through a stream that fails at its end", jpeg, true, true, 5, 4},
        {"GIF", gif, false, true, 4, 3},
        {"text: the framed dummy", Bytes{'h', 'e', 'l', 'l', 'o'}, false, true, 50, 50},
        {"PNG signature without a header", pngSignatureOnly, false, false, 0, 0},
        {"JPEG start marker only", Bytes{0xFF, 0xD8}, false, false, 0, 0},
        {"empty stream", Bytes(), true, false, 0, 0},
    };
    // Only the address matters: the source must hand back the same node pointer that it was given,
    // and the test never reads through it.
    int node = 0;
    for (const Case& c : cases) {
        SharedRef<BkStream> stream = streamOf(c.bytes, c.failAtEnd);
        BkImageSourceRef image =
            createStreamImageSource(reinterpret_cast<ldomNode*>(&node), stream);
        // The comparison works both ways, so a source that appears where none is expected fails as
        // well. Only then are the empty ones skipped.
        ASSERT_EQ(!image.isNull(), c.found) << c.name;
        if (image.isNull()) continue;
        EXPECT_EQ(image->getWidth(), c.width) << c.name;
        EXPECT_EQ(image->getHeight(), c.height) << c.name;
        EXPECT_EQ(image->getSourceNode(), reinterpret_cast<ldomNode*>(&node)) << c.name;
        RowCollector rows;
        EXPECT_TRUE(image->decode(&rows)) << c.name;
        EXPECT_TRUE(rows.deliveredEachRowOnceInOrder(c.height)) << c.name;
    }
    // A null stream is accepted as input and gives a null source.
    EXPECT_TRUE(createStreamImageSource(nullptr, SharedRef<BkStream>()).isNull());
    // The format is read from the start, wherever the stream stood.
    SharedRef<BkStream> moved = streamOf(png);
    // Position 5 lies inside the PNG signature, so reading from there would not recognise the
    // format.
    moved->setPos(5);
    BkImageSourceRef image = createStreamImageSource(nullptr, moved);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image->getWidth(), 3);
}

// ---------------------------------------------------------------- PNG

TEST(BkImageTest, EveryKindOfPngDecodesToTransparencyAndRgb) {
    // Covers gray and palette pictures at several depths, 16-bit samples, both forms of
    // transparency and interlacing. The last kind combines interlacing, packed samples and
    // transparent palette entries, where the position within a byte and the pass order both
    // matter.
    const PngKind kinds[] = {
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"RGB with alpha 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"RGB with alpha 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"gray 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"gray 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"gray 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
        {"gray 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"gray 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"gray 8 with a transparent level", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"gray with alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette 4 with transparent entries", PNG_COLOR_TYPE_PALETTE, 4, false, true},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"interlaced RGB 8", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"interlaced RGB with alpha 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
        {"interlaced gray 2", PNG_COLOR_TYPE_GRAY, 2, true, false},
        {"interlaced palette 2", PNG_COLOR_TYPE_PALETTE, 2, true, true},
    };
    for (const PngKind& kind : kinds) {
        Picture picture = makePicture(kind);
        Bytes png = encodePng(kind, picture);
        ASSERT_FALSE(png.empty()) << kind.name;
        BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(png));
        ASSERT_FALSE(image.isNull()) << kind.name;
        ASSERT_EQ(image->getWidth(), picture.width) << kind.name;
        ASSERT_EQ(image->getHeight(), picture.height) << kind.name;
        RowCollector rows;
        ASSERT_TRUE(image->decode(&rows)) << kind.name;
        EXPECT_EQ(rows.starts, 1) << kind.name;
        EXPECT_EQ(rows.ends, 1) << kind.name;
        EXPECT_FALSE(rows.errors) << kind.name;
        // For interlaced kinds this means that the passes must be merged before delivery, because
        // the callback may see only finished rows, from top to bottom.
        EXPECT_TRUE(rows.deliveredEachRowOnceInOrder(picture.height)) << kind.name;
        // PNG loses nothing, so the match must be exact, transparency included. In the palette
        // picture with transparent entries, pixel (1,0) has index 1, colour (16, 246, 40) and
        // alpha 128, which must decode to 0x7F10F628.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                ASSERT_EQ(rows.rows[y][size_t(x)], picture.pixels[size_t(y * picture.width + x)])
                    << kind.name << " at " << x << "," << y << std::hex << " got "
                    << rows.rows[y][size_t(x)];
    }
}

TEST(BkImageTest, DamagedPngEndsWithErrorsAfterTheGoodRows) {
    PngKind kind = {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false};
    Picture picture = makePicture(kind);
    picture.height = 200;  // enough rows for the data to span the cut
    picture.rows.assign(200, picture.rows[0]);
    uint32_t noise = 12345;  // pseudo-random samples leave little to compress
    for (Bytes& row : picture.rows)
        for (uint8_t& sample : row)
            sample = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
    const Bytes png = encodePng(kind, picture);
    // The signature and header chunk end at byte 33 and the data chunk's own length and type at
    // 41, so bytes 60 to 79 are compressed data. The header stays readable, and only decoding can
    // find the damage.
    Bytes damaged = png;
    for (size_t i = 60; i < 80; ++i)
        damaged[i] ^= 0x5A;
    struct Case {
        const char* name;
        Bytes bytes;
        // With just the 12 bytes of the end chunk removed, all 200 rows can be decoded, yet the
        // picture still counts as damaged. The other two cases must lose rows.
        bool allRowsArrive;
    } cases[] = {
        {"cut in the middle of the data", Bytes(png.begin(), png.begin() + png.size() / 2), false},
        {"cut before the end chunk", Bytes(png.begin(), png.end() - 12), true},
        {"data bytes damaged", damaged, false},
    };
    for (const Case& c : cases) {
        BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(c.bytes, true));
        ASSERT_FALSE(image.isNull()) << c.name;  // the header is intact
        RowCollector rows;
        // Failure is reported twice, by the return value and through the end callback, and the end
        // callback must still come exactly once.
        EXPECT_FALSE(image->decode(&rows)) << c.name;
        EXPECT_EQ(rows.ends, 1) << c.name;
        EXPECT_TRUE(rows.errors) << c.name;
        EXPECT_EQ(rows.order.size() == 200u, c.allRowsArrive) << c.name;
        // A failed decode resets the size, so code that needs the dimensions afterwards has to
        // take them beforehand.
        EXPECT_EQ(image->getWidth(), 0) << c.name;
        EXPECT_EQ(image->getHeight(), 0) << c.name;
    }
    // A cut picture still draws the rows it had.
    BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(cases[0].bytes));
    BkColorDrawBuf page(9, 200);
    page.clear(0xFFFFFF);
    page.drawImage(image, 0, 0, 9, 200);
    // Row 60 of 200 comes before the cut at half the data and must be drawn. Row 199 comes after
    // it and must keep the white of the page.
    EXPECT_NE(page.getPixel(0, 0), 0xFFFFFFu);
    EXPECT_NE(page.getPixel(0, 60), 0xFFFFFFu);
    EXPECT_EQ(page.getPixel(0, 199), 0xFFFFFFu);
}

TEST(BkImageTest, DecodingStopsWhenTheCallbackAsks) {
    PngKind kind = {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false};
    Picture picture = makePicture(kind);
    const Bytes sources[] = {encodePng(kind, picture), encodeJpeg(16, 16, 3, JCS_RGB, smoothRgb)};
    for (const Bytes& bytes : sources) {
        BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(bytes));
        ASSERT_FALSE(image.isNull());
        RowCollector rows;
        // Three rows are fewer than either picture has, so the stop comes from the callback and
        // not from the end of the data.
        rows.stopAfter = 3;
        // Stopping on request is a success: decode answers true and the damage flag stays false,
        // unlike a picture that runs out of data.
        EXPECT_TRUE(image->decode(&rows));
        EXPECT_EQ(rows.order.size(), 3u);
        EXPECT_FALSE(rows.errors);
    }
}

TEST(BkImageTest, HugeDeclaredSizesAreRefusedAtTheLimit) {
    const Bytes png = rgbPng(2, 2, 0x808080);
    const Bytes jpeg = encodeJpeg(8, 8, 3, JCS_RGB, smoothRgb);
    const Bytes progressive = encodeJpeg(8, 8, 3, JCS_RGB, smoothRgb, true);
    const int side = kMaxImageDimension;
    const int square = 4096;  // square * square == kMaxImagePixels
    // Ties the local number to the limit: 4096 * 4096 is 16777216. If the limit changes, this
    // stops the test before its boundary cases lose their meaning.
    ASSERT_EQ(int64_t(square) * square, kMaxImagePixels);
    struct Case {
        const char* name;
        Bytes bytes;
        // Each limit is tried at its exact value and one step beyond, so an error of one in either
        // comparison shows.
        bool accepted;
    } cases[] = {
        {"PNG as wide as the limit", withPngSize(png, side, 1), true},
        {"PNG one pixel wider", withPngSize(png, side + 1, 1), false},
        {"PNG as tall as the limit", withPngSize(png, 1, side), true},
        {"PNG one row taller", withPngSize(png, 1, side + 1), false},
        {"PNG of the largest area", withPngSize(png, square, square), true},
        {"PNG one row over the area", withPngSize(png, square, square + 1), false},
        {"interlaced PNG of the largest area", withPngSize(png, square, square, true), true},
        {"PNG of libpng's largest size", withPngSize(png, 1000000, 1000000), false},
        {"JPEG as wide as the limit", withJpegSize(jpeg, side, 8), true},
        {"JPEG one pixel wider", withJpegSize(jpeg, side + 1, 8), false},
        {"JPEG of the largest area", withJpegSize(jpeg, square, square), true},
        {"progressive JPEG of the largest area", withJpegSize(progressive, square, square), true},
        {"JPEG one row over the area", withJpegSize(jpeg, square, square + 1), false},
        {"JPEG of the largest size", withJpegSize(jpeg, 65500, 65500), false},
    };
    for (const Case& c : cases) {
        BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(c.bytes));
        // The refusal must come when the source is created, from the header alone and before any
        // row is decoded.
        EXPECT_EQ(!image.isNull(), c.accepted) << c.name;
        if (image.isNull()) continue;
        // The data does not match the declared size: decoding ends quickly
        // without taking memory for the declared size (PNG: damaged; JPEG:
        // completed by the library).
        RowCollector rows;
        // Without this stop, a JPEG whose missing data is filled in by the library would deliver
        // thousands of rows.
        rows.stopAfter = 16;
        // The result is ignored on purpose, since a PNG with too little data fails while a JPEG
        // may succeed. Only the number of rows is checked.
        image->decode(&rows);
        EXPECT_LE(rows.order.size(), 16u) << c.name;
    }
}

TEST(BkImageTest, DamagedPicturesNeverEscapeTheDecoders) {
    // Seeded damage to real pictures: bytes changed and data cut at many
    // places. Whatever the decoder answers, it answers (a crash, a hang or a
    // leak under the sanitizers fails the run) and it draws inside the page.
    const std::string folder = std::string(OMBREL_TEST_DATA) + "/img/";
    uint32_t noise = 2024;
    // A fixed seed gives the same damage in every run, so a failure can be repeated. The low 8
    // bits are dropped because they vary too regularly.
    auto next = [&noise] { return (noise = noise * 1103515245 + 12345) >> 8; };
    for (const char* file : {"photo.jpg", "drawing.png", "trans.gif", "half.webp"}) {
        const Bytes original = readFile(folder + file);
        ASSERT_FALSE(original.empty()) << file;
        for (int round = 0; round < 150; ++round) {
            Bytes damaged = original;
            // Every third round also cuts the data, at a length from 0 to one less than the
            // original. An empty result is possible, and the check in the loop below then avoids a
            // remainder by zero.
            if (round % 3 == 0) damaged.resize(next() % damaged.size());
            for (int flips = 1 + int(next() % 6); flips > 0 && !damaged.empty(); --flips)
                damaged[next() % damaged.size()] = uint8_t(next());
            BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(damaged, true));
            // Refusing a damaged picture is a valid answer. The test only goes on with pictures
            // whose header survived.
            if (image.isNull()) continue;
            BkColorDrawBuf page(64, 48);
            page.drawImage(image, 2, 2, 60, 44);
            // The same source is drawn a second time, possibly after a failed first decode. This
            // target runs from -5 to 75 across and from -5 to 55 down, so it crosses all four
            // edges of the 64 x 48 page and needs clipping.
            BkGrayDrawBuf gray(64, 48, 2);
            gray.drawImage(image, -5, -5, 80, 60);
        }
    }
}

TEST(BkImageTest, GifAndWebpDecodeWithTheirTransparency) {
    const std::string folder = std::string(OMBREL_TEST_DATA) + "/img/";
    struct Case {
        const char* file;
        int width, height;
        // The one pixel whose value is compared. The rest of the picture is checked only for its
        // size and the order of its rows.
        int x, y;
        uint32_t pixel;  // 0xAARRGGBB, AA transparency
    } cases[] = {
        {"trans.gif", 6, 4, 0, 0, 0x00FF0000},  // opaque red
        {"trans.gif", 6, 4, 1, 1, 0xFF000000},  // the transparent colour
        {"half.webp", 5, 3, 2, 1, 0x7F00FF00},  // green at half transparency
    };
    for (const Case& c : cases) {
        BkImageSourceRef image =
            createStreamImageSource(nullptr, streamOf(readFile(folder + c.file)));
        ASSERT_FALSE(image.isNull()) << c.file;
        EXPECT_EQ(image->getWidth(), c.width) << c.file;
        EXPECT_EQ(image->getHeight(), c.height) << c.file;
        RowCollector rows;
        EXPECT_TRUE(image->decode(&rows)) << c.file;
        EXPECT_FALSE(rows.errors) << c.file;
        EXPECT_TRUE(rows.deliveredEachRowOnceInOrder(c.height)) << c.file;
        uint32_t pixel = rows.rows[c.y][size_t(c.x)];
        // the alpha of the WebP is kept within rounding
        EXPECT_NEAR(int(pixel >> 24), int(c.pixel >> 24), 1) << c.file;
        // The colour is compared exactly, even where the pixel is transparent. Only the
        // transparency above is given a tolerance of 1.
        EXPECT_EQ(pixel & 0xFFFFFF, c.pixel & 0xFFFFFF) << c.file;
    }
}

namespace {

// giflib passes its handle, whose UserData is the vector given to EGifOpen. It treats any return
// value other than the count as a failed write, so the full count is returned.
int appendGifBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    static_cast<Bytes*>(gif->UserData)
        ->insert(static_cast<Bytes*>(gif->UserData)->end(), bytes, bytes + count);
    return count;
}

// A GIF of one frame whose row y holds colour index y % 4, written by giflib.
Bytes gifOfRows(int width, int height, bool interlaced) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    // With a null colour map the frame uses the global one set just before.
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    // The four passes of GIF interlacing. For 11 rows they write 0 and 8, then 4, then 2, 6 and
    // 10, then the five odd rows, which makes each row once. giflib does not reorder rows when
    // writing, so the loop must supply them in this order.
    const int kStart[] = {0, 4, 2, 1};
    const int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1) {
            // The colour depends on the row's place in the picture, not on its place in the file,
            // so a decoder that leaves interlaced rows in file order shows wrong colours.
            std::fill(row.begin(), row.end(), GifPixelType(y % 4));
            EGifPutLine(gif, row.data(), width);
        }
    // Closing writes the trailer, so the bytes are complete only after this call. The map made
    // above is separate from giflib's own copy and is freed on its own.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace

// Only the first frame is read, and only once its size is known to be
// drawable: a few bytes may claim a frame of gigabytes.
TEST(BkImageTest, GifFramesAreReadInRowOrderAndSizeCheckedFirst) {
    // Both layouts must give the same picture, so one set of expectations serves the two rounds.
    for (bool interlaced : {false, true}) {
        BkImageSourceRef image =
            createStreamImageSource(nullptr, streamOf(gifOfRows(3, 11, interlaced)));
        ASSERT_FALSE(image.isNull());
        RowCollector rows;
        ASSERT_TRUE(image->decode(&rows)) << interlaced;
        ASSERT_TRUE(rows.deliveredEachRowOnceInOrder(11)) << interlaced;
        // The same four colours in the same order as the map in gifOfRows; the two lists must be
        // changed together.
        const uint32_t kColours[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        for (int y = 0; y < 11; ++y)
            EXPECT_EQ(rows.rows[size_t(y)][2] & 0xFFFFFF, kColours[y % 4])
                << interlaced << " " << y;
    }
    // A 6 x 4 canvas whose frame claims 47548 x 35142 pixels.
    const char claim[] =
        "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\xF0\x00\x00\xFF\x00\x00\x00\x00\x00\x21\xF9\x04"
        "\x01\x00\x00\x01\x00\x2C\x00\x00\x00\x52\xBC\xB9\x46\x89\x50\x00\x06\x00\x04\x00\x00\x00"
        "\x00\x2E\x0F\x81\xCB\x50\x00\x3B";
    // The length comes from sizeof, less the closing zero of the literal, because the data
    // contains zero bytes that would end an ordinary string early.
    Bytes bytes(claim, claim + sizeof claim - 1);
    BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(bytes));
    // The small canvas is acceptable, so a source is created. The oversized frame is found on
    // decoding, which must fail before it delivers a row.
    ASSERT_FALSE(image.isNull());
    RowCollector rows;
    EXPECT_FALSE(image->decode(&rows));
    EXPECT_TRUE(rows.rows.empty());
}

TEST(BkImageTest, GifShowsItsFirstFrameWhateverTheLaterFramesDeclare) {
    // Only the first frame is shown, so a later frame that declares the
    // largest raster GIF allows (65535 x 65535, with no data behind it) is
    // never read: reading the whole file first took memory for it and then
    // lost the picture.
    Bytes gif = readFile(std::string(OMBREL_TEST_DATA) + "/img/trans.gif");
    ASSERT_FALSE(gif.empty());
    // The trailer is removed so that another frame can follow the first. The appended bytes end
    // with a trailer of their own.
    ASSERT_EQ(gif.back(), 0x3B);  // the trailer
    gif.pop_back();
    const Bytes hugeFrame = {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x3B};
    gif.insert(gif.end(), hugeFrame.begin(), hugeFrame.end());
    BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(gif));
    ASSERT_FALSE(image.isNull());
    RowCollector rows;
    // Decoding must succeed although the second frame has no usable data, which shows that reading
    // ends with the first one.
    EXPECT_TRUE(image->decode(&rows));
    ASSERT_TRUE(rows.deliveredEachRowOnceInOrder(4));
    EXPECT_EQ(rows.rows[0][0], 0x00FF0000u);  // the first frame's opaque red
}

// ---------------------------------------------------------------- JPEG

TEST(BkImageTest, JpegDecodesToOpaqueRgb) {
    struct Case {
        const char* name;
        int components;
        J_COLOR_SPACE space;
        // What goes into the encoder, in the layout of its colour space, while the last field says
        // what must come out as RGB. They differ for gray, where 14 at (3,4) becomes 0x0E0E0E, and
        // for CMYK, where inks turn into red.
        uint32_t (*pixel)(int, int);
        bool progressive;
        uint32_t (*expected)(int, int);
    } cases[] = {
        {"RGB", 3, JCS_RGB, smoothRgb, false, smoothRgb},
        {"progressive RGB", 3, JCS_RGB, smoothRgb, true, smoothRgb},
        {"gray", 1, JCS_GRAYSCALE, smoothGray, false,
         [](int x, int y) { return smoothGray(x, y) * 0x010101u; }},
        {"CMYK with inverted inks", 4, JCS_CMYK, invertedCmykRed, false,
         [](int, int) { return 0xFF0000u; }},
    };
    for (const Case& c : cases) {
        // A height of 17 is not a multiple of the 8-pixel block, so the last block row is mostly
        // padding that must not be delivered as rows.
        const Bytes jpeg = encodeJpeg(24, 17, c.components, c.space, c.pixel, c.progressive);
        BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(jpeg, true));
        ASSERT_FALSE(image.isNull()) << c.name;
        RowCollector rows;
        ASSERT_TRUE(image->decode(&rows)) << c.name;
        EXPECT_FALSE(rows.errors) << c.name;
        ASSERT_TRUE(rows.deliveredEachRowOnceInOrder(17)) << c.name;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 24; ++x) {
                uint32_t got = rows.rows[y][size_t(x)];
                ASSERT_EQ(got >> 24, 0u) << c.name;  // opaque
                // JPEG changes values slightly, so each channel may be off by up to 8. The opacity
                // is checked separately above, and exactly, because channelDistance leaves it out.
                ASSERT_LE(channelDistance(got, c.expected(x, y)), 8)
                    << c.name << " at " << x << "," << y << std::hex << " got " << got;
            }
    }
}

TEST(BkImageTest, TruncatedJpegStillDecodesToItsFullHeight) {
    const Bytes jpeg = encodeJpeg(64, 48, 3, JCS_RGB, smoothRgb);
    const Bytes progressive = encodeJpeg(64, 48, 3, JCS_RGB, smoothRgb, true);
    // A progressive picture is cut inside the data of one of its middle scans
    // (a cut inside a table between scans is damage the library refuses).
    std::vector<size_t> scans;
    // Collects the start of every scan. Inside compressed data the encoder follows an 0xFF byte
    // with a zero, so this pair of bytes does not turn up there by accident.
    for (size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
    // At least three scans are needed for the next line: with 3 the middle is 1 and the scan after
    // it is 2, still inside the vector, while with 2 the index would run past the end.
    ASSERT_GE(scans.size(), 3u);
    const size_t middle = scans.size() / 2, scanCut = (scans[middle] + scans[middle + 1]) / 2;
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"end marker missing", Bytes(jpeg.begin(), jpeg.end() - 2)},
        {"cut in the middle", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)},
        {"progressive, cut in a middle scan",
         Bytes(progressive.begin(), progressive.begin() + scanCut)},
    };
    for (const Case& c : cases) {
        // A cut picture meets the end of its stream while decoding, so both ways of answering a
        // read there are tried.
        for (bool failAtEnd : {false, true}) {
            BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(c.bytes, failAtEnd));
            ASSERT_FALSE(image.isNull()) << c.name;
            RowCollector rows;
            // Unlike a cut PNG, a cut JPEG counts as a success: the library fills in what is
            // missing, and the source must neither report damage nor stop short of row 48.
            EXPECT_TRUE(image->decode(&rows)) << c.name;
            EXPECT_FALSE(rows.errors) << c.name;
            EXPECT_TRUE(rows.deliveredEachRowOnceInOrder(48)) << c.name;
            // The first rows are the picture's.
            EXPECT_LE(channelDistance(rows.rows[0][0], smoothRgb(0, 0)), 8) << c.name;
        }
    }
}

TEST(BkImageTest, JpegWithoutImageDataIsRefused) {
    const Bytes jpeg = encodeJpeg(16, 16, 3, JCS_RGB, smoothRgb);
    // The third case keeps the bytes up to sof + 5, which is only the first half of the height, so
    // no size can be read.
    const size_t sof = frameHeader(jpeg);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"start marker then nothing", Bytes{0xFF, 0xD8}},
        {"start marker then garbage", Bytes{0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A}},
        {"header cut in the frame", Bytes(jpeg.begin(), jpeg.begin() + sof + 6)},
    };
    for (const Case& c : cases) {
        // The JPEG source is constructed directly because createStreamImageSource gives no source
        // for such data, and the failure inside decode would not be reached.
        BkJpegImageSource image(nullptr, streamOf(c.bytes, true));
        // Decoding without a callback must fail cleanly too, and the source must then stand a
        // second attempt with one.
        EXPECT_FALSE(image.decode(nullptr)) << c.name;
        RowCollector rows;
        EXPECT_FALSE(image.decode(&rows)) << c.name;
        // The end callback has to report damage even though no picture was ever started.
        EXPECT_TRUE(rows.errors) << c.name;
        EXPECT_EQ(image.getWidth(), 0) << c.name;
    }
}

// ---------------------------------------------------------------- dummy and drawing

TEST(BkImageTest, DummyIsAWhiteRectangleWithABlackFrame) {
    BkImageSourceRef dummy = createDummyImageSource(nullptr, 5, 4);
    // A null callback is allowed and still gives success. There is no stream behind a dummy, so
    // its stream reference is null.
    EXPECT_TRUE(dummy->decode(nullptr));
    EXPECT_TRUE(dummy->getSourceStream().isNull());
    RowCollector rows;
    ASSERT_TRUE(dummy->decode(&rows));
    EXPECT_EQ(rows.starts, 1);
    EXPECT_EQ(rows.ends, 1);
    ASSERT_TRUE(rows.deliveredEachRowOnceInOrder(4));
    // Each character is one pixel: # is opaque black and a dot is opaque white, so both have a top
    // byte of 0.
    const char* expected[4] = {"#####", "#...#", "#...#", "#####"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(rows.rows[y][size_t(x)], expected[y][x] == '#' ? 0u : 0xFFFFFFu);
    // Degenerate sizes decode to nothing rather than misbehave.
    for (auto [w, h] : {std::pair<int, int>{1, 1}, {0, 3}, {-2, 2}}) {
        // A single pixel, a zero width and a negative width must all answer success. The rows
        // delivered are not examined.
        RowCollector few;
        EXPECT_TRUE(createDummyImageSource(nullptr, w, h)->decode(&few));
    }
}

TEST(BkImageTest, TransparentPngLeavesThePageVisible) {
    PngKind kind = {"RGB with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    Picture picture = makePicture(kind);
    // Left half transparent, right half opaque black.
    for (Bytes& row : picture.rows)
        for (int x = 0; x < picture.width; ++x) {
            // Each pixel takes 4 bytes, with alpha last. Rewriting the samples leaves
            // picture.pixels out of date, so this test compares the drawn page instead.
            uint8_t* px = &row[size_t(x) * 4];
            px[0] = px[1] = px[2] = 0;
            px[3] = x < 4 ? 0 : 255;
        }
    BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(encodePng(kind, picture)));
    ASSERT_FALSE(image.isNull());
    BkColorDrawBuf colour(9, 7);
    // A background that is neither black nor white tells an untouched pixel apart from one painted
    // in either.
    colour.clear(0xEEDDCC);
    colour.drawImage(image, 0, 0, 9, 7);
    EXPECT_EQ(colour.getPixel(2, 3), 0xEEDDCCu);
    EXPECT_EQ(colour.getPixel(6, 3), 0u);
    // On a 2-bit page 0 is white and 3 is black. Clearing to 1 gives a level that the black half
    // can't produce, so the transparent half must still read 1.
    BkGrayDrawBuf gray(9, 7, 2);
    gray.clear(1);
    gray.drawImage(image, 0, 0, 9, 7);
    EXPECT_EQ(gray.getPixel(2, 3), 1u);
    EXPECT_EQ(gray.getPixel(6, 3), 3u);
}

TEST(BkImageTest, SamplePicturesDrawScaledIntoGrayAndColour) {
    const std::string folder = std::string(OMBREL_TEST_DATA) + "/img/";
    const char* files[] = {"photo.jpg", "drawing.png"};
    for (const char* file : files) {
        Bytes bytes = readFile(folder + file);
        ASSERT_FALSE(bytes.empty()) << file;
        BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(bytes, true));
        ASSERT_FALSE(image.isNull()) << file;
        // Scaling to three quarters makes the drawing skip source pixels and rows. The page is 20
        // larger each way, which leaves a margin of 10 on every side.
        const int w = image->getWidth() * 3 / 4, h = image->getHeight() * 3 / 4;
        BkColorDrawBuf colour(w + 20, h + 20);
        colour.clear(0xFFFFFF);
        colour.drawImage(image, 10, 10, w, h);
        BkGrayDrawBuf gray(w + 20, h + 20, 2);
        gray.drawImage(image, 10, 10, w, h);
        BkImageSourceRef dummy = createDummyImageSource(nullptr, 30, 20);
        colour.drawImage(dummy, 0, 0, 30, 20);
        // Drawn at twice its size here, so its frame must reach (59,39), the last pixel of the 60
        // x 40 target, with white in the middle at (30,20).
        gray.drawImage(dummy, 0, 0, 60, 40);
        // The picture is there: not all white inside, all white in the margin.
        int inked = 0;
        // Starts at row 40, just below the enlarged dummy, so its black frame isn't counted as
        // part of the picture. Pictures must be tall enough to leave rows there.
        for (int y = 40; y < h + 10; ++y)
            for (int x = 40; x < w + 10; ++x)
                inked += gray.getPixel(x, y) != 0;
        EXPECT_GT(inked, 0) << file;
        EXPECT_EQ(colour.getPixel(w + 15, h + 15), 0xFFFFFFu) << file;
        EXPECT_EQ(gray.getPixel(0, 0), 3u);    // dummy frame
        EXPECT_EQ(gray.getPixel(59, 39), 3u);  // scaled dummy frame
        EXPECT_EQ(gray.getPixel(30, 20), 0u);  // dummy inside
        const std::string base = std::string("bkimage-") + file;
        // The file name includes that of the source picture, which keeps the results of the two
        // rounds apart.
        EXPECT_TRUE(keepPicture(colour, base + "-colour.png"));
        EXPECT_TRUE(keepPicture(gray, base + "-gray2.png"));
    }
}

// ---------------------------------------------------------------- real books

namespace {

// Gathers 6 bits per character and releases a byte once 8 are there. For "TW" the values 19 and 22
// make 1238 with 12 bits, and 1238 >> 4 is 77, the letter M. Leftover bits at the end are dropped.
Bytes decodeBase64(const std::string& text) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr also finds the closing zero of the alphabet, so a zero character is excluded
        // beforehand or it would count as value 64.
        const char* at = ch ? strchr(alphabet, ch) : nullptr;
        if (ch == '=') break;
        // Line breaks and spaces inside the element are skipped, as is any other character outside
        // the alphabet.
        if (!at) continue;
        acc = acc << 6 | uint32_t(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // At most 13 bits are waiting at this point. Bits already used stay in the upper part
            // of acc, and the cast to one byte cuts them off.
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// The decoded content of every <binary> element of an FB2 file.
std::vector<std::pair<std::string, Bytes>> embeddedBinaries(const std::string& path) {
    std::string xml;
    // A missing book gives an empty text and so an empty list, not a failure.
    Bytes file = readFile(path);
    xml.assign(file.begin(), file.end());
    std::vector<std::pair<std::string, Bytes>> found;
    // A plain text search, not XML parsing. The closing tag doesn't match because a slash follows
    // its bracket, and the search moves on by one character to pass the tag just handled.
    for (size_t at = xml.find("<binary"); at != std::string::npos;
         at = xml.find("<binary", at + 1)) {
        size_t open = xml.find('>', at), close = xml.find("</binary>", at);
        if (open == std::string::npos || close == std::string::npos) break;
        // The first member is the opening tag without its closing bracket. It serves to name the
        // picture in failure messages.
        found.emplace_back(xml.substr(at, open - at),
                           decodeBase64(xml.substr(open + 1, close - open - 1)));
    }
    return found;
}

}  // namespace

TEST(BkImageTest, PicturesOfRealBooksDecode) {
    const std::string corpus = OMBREL_CORPUS;
    std::ifstream manifest(corpus + "/MANIFEST.md");
    // The books are optional, so the test is skipped, not failed, where they are absent.
    if (!manifest) GTEST_SKIP() << "no corpus at " << corpus;
    const char* books[] = {"fb2/evgeniy-onegin_ru.pandoc.utf8.fb2", "fb2/fictionup_example-en.fb2",
                           "fb2/pandoc_images-embedded.fb2", "fb2/war-and-peace_en.pandoc.fb2"};
    // Counts pictures over all the books, numbers the output files, and makes sure at the end that
    // the test didn't pass by finding nothing.
    int decoded = 0;
    for (const char* book : books) {
        for (auto& [tag, bytes] : embeddedBinaries(corpus + "/" + book)) {
            BkImageSourceRef image = createStreamImageSource(nullptr, streamOf(bytes, true));
            ASSERT_FALSE(image.isNull()) << book << " " << tag;
            RowCollector rows;
            EXPECT_TRUE(image->decode(&rows)) << book << " " << tag;
            EXPECT_FALSE(rows.errors) << book << " " << tag;
            EXPECT_TRUE(rows.deliveredEachRowOnceInOrder(image->getHeight())) << book << " " << tag;
            // Each picture fitted into a 300 x 400 gray page, to look at
            // (OMBREL_TEST_PICTURES=1).
            const int w = image->getWidth(), h = image->getHeight();
            // Compares proportions by cross-multiplying to avoid fractions. A 600 x 400 picture is
            // wider than the page, so it becomes 300 x 200 and sits 100 down; a 200 x 400 one
            // stays as it is and sits 50 in.
            const int fitW = w * 400 > h * 300 ? 300 : w * 400 / h, fitH = fitW * h / w;
            BkGrayDrawBuf page(300, 400, 2);
            page.drawImage(image, (300 - fitW) / 2, (400 - fitH) / 2, fitW, fitH);
            EXPECT_TRUE(keepPicture(page, "bkimage-book-" + std::to_string(decoded) + ".png"));
            ++decoded;
        }
    }
    EXPECT_GT(decoded, 0);
}

// ------------------------------------------------------- the picture cache

namespace {

// Every byte a buffer holds, row by row.
std::string pixelsOf(BkDrawBuf& buffer) {
    std::string bytes;
    // Rounds up to whole bytes: 50 pixels take 7 bytes at 1 bit, 13 at 2 bits and 200 at 32 bits.
    // Unused bits in the last byte are compared as well, so buffers must be cleared alike first.
    size_t rowBytes = size_t((buffer.getWidth() * buffer.getBitsPerPixel() + 7) / 8);
    for (int y = 0; y < buffer.getHeight(); ++y)
        bytes.append(reinterpret_cast<const char*>(buffer.getScanLine(y)), rowBytes);
    return bytes;
}

// A picture element of its own document, for pictures with a node.
struct PictureNode {
    // The document must stay declared before the node, because members are initialised in that
    // order and the node is created inside the document.
    ldomDocument document;
    ldomNode* node =
        document.getRootNode()->insertElementAt(-1, 0, document.getElementId(L"binary"));
};

}  // namespace

TEST(PictureCache, DrawsThePixelsOfTheUncachedPicture) {
    PngKind kind = {"RGB with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    Picture picture = makePicture(kind);
    Bytes png = encodePng(kind, picture);
    Bytes jpeg = encodeJpeg(40, 30, 3, JCS_RGB, smoothRgb);
    struct Size {
        // Includes the natural size of each picture, enlargements, reductions down to one pixel
        // and a stretched shape. From the offset (3,5) they all fit the 50 x 60 page.
        int width, height;
    } sizes[] = {{9, 7}, {23, 17}, {4, 3}, {1, 1}, {40, 30}, {13, 50}};
    for (const Bytes* bytes : {&png, &jpeg}) {
        PictureNode owner;  // a node holds one picture
        for (const Size& size : sizes) {
            // Without a node the picture can't be cached, so this source gives the reference
            // result. The other differs only in having a node.
            BkImageSourceRef plain = createStreamImageSource(nullptr, streamOf(*bytes));
            BkImageSourceRef cached = createStreamImageSource(owner.node, streamOf(*bytes));
            ASSERT_FALSE(plain.isNull());
            for (int bpp : {32, 2, 1}) {
                // Once decoded into the cache, once drawn from it.
                std::unique_ptr<BkDrawBuf> buffers[3];
                for (std::unique_ptr<BkDrawBuf>& buffer : buffers) {
                    if (bpp == 32)
                        buffer.reset(new BkColorDrawBuf(50, 60));
                    else
                        buffer.reset(new BkGrayDrawBuf(50, 60, bpp));
                    // All three start from the same background, which matters because the PNG is
                    // partly transparent and lets it show through.
                    buffer->clear(1);
                }
                buffers[0]->drawImage(plain, 3, 5, size.width, size.height);
                buffers[1]->drawImage(cached, 3, 5, size.width, size.height);
                buffers[2]->drawImage(cached, 3, 5, size.width, size.height);
                // Whole buffers are compared, so a pixel painted outside the target rectangle
                // fails the test too.
                EXPECT_TRUE(pixelsOf(*buffers[0]) == pixelsOf(*buffers[1]) &&
                            pixelsOf(*buffers[0]) == pixelsOf(*buffers[2]))
                    << (bytes == &png ? "PNG " : "JPEG ") << size.width << "x" << size.height
                    << " at " << bpp << " bits";
            }
        }
    }
}

TEST(PictureCache, DecodesOncePerDocumentNodeAndSize) {
    // The cache outlives a single test, so entries left by earlier tests are dropped before
    // anything is counted.
    clearPictureCache();
    Bytes jpeg = encodeJpeg(40, 30, 3, JCS_RGB, smoothRgb);
    PictureNode owner;
    BkColorDrawBuf page(100, 100);
    // Every call makes a new source and a new stream, so a repeated draw can be answered from the
    // cache only by its node and size, not by the source object.
    auto draw = [&](ldomNode* node, int width, int height) {
        page.drawImage(createStreamImageSource(node, streamOf(jpeg)), 0, 0, width, height);
    };
    // Later checks are relative to this reading, because the counter may already have counted
    // decodes of earlier tests.
    uint64_t before = pictureCacheDecodes();
    draw(owner.node, 20, 15);
    draw(owner.node, 20, 15);  // the next page, the same picture
    EXPECT_EQ(before + 1, pictureCacheDecodes());
    draw(owner.node, 40, 30);  // another size
    EXPECT_EQ(before + 2, pictureCacheDecodes());
    {
        PictureNode another;  // another document, whatever its nodes' addresses
        // The size and bytes match an earlier picture, so only the different document can cause
        // this decode.
        draw(another.node, 20, 15);
    }
    EXPECT_EQ(before + 3, pictureCacheDecodes());
    // The counter stands still although the picture is drawn, because it counts decodes into the
    // cache only. An unchanged value here doesn't mean that the picture was found there.
    draw(nullptr, 20, 15);  // no node: never kept
    EXPECT_EQ(before + 3, pictureCacheDecodes());

    // Past the budget of pictures the least recently drawn goes first.
    std::vector<std::unique_ptr<PictureNode>> others;
    for (int i = 0; i < kMaxCachedPictures; ++i) {
        others.emplace_back(new PictureNode());
        draw(others.back()->node, 5, 5);
    }
    // The picture drawn last must still be cached, so drawing it again adds nothing. The older 40
    // x 30 one has been pushed out by the others and costs one more decode.
    uint64_t filled = pictureCacheDecodes();
    draw(others.back()->node, 5, 5);
    EXPECT_EQ(filled, pictureCacheDecodes());
    draw(owner.node, 40, 30);
    EXPECT_EQ(filled + 1, pictureCacheDecodes());

    // A picture larger than the whole budget is drawn but not kept.
    BkColorDrawBuf small(10, 10);
    small.drawImage(createStreamImageSource(owner.node, streamOf(jpeg)), 0, 0, 3000, 3000);
    // As with a picture that has no node, drawing one that isn't kept leaves the counter alone.
    EXPECT_EQ(filled + 1, pictureCacheDecodes());
    // Confirms what the case above depends on: at 4 bytes a pixel, 3000 x 3000 takes 36000000
    // bytes, which must exceed the budget. If the budget is raised past that, the case needs a
    // larger size.
    EXPECT_GT(size_t(3000) * 3000 * 4, kPictureCacheBytes);
    clearPictureCache();
}
