// Off-screen drawing surfaces: the rectangle type, the abstract draw buffer,
// packed gray buffers of 1 or 2 bits per pixel, 32-bit colour buffers, the
// picture interfaces through which images are decoded straight into a buffer
// (scaled and dithered on the way), a recording buffer for transcript tests
// and a PNG writer for page images.
//
// Units: all coordinates and sizes are pixels. Colours are unsigned 32-bit:
// 0x00RRGGBB in a colour buffer; in a gray buffer a level 0..(2^bpp - 1) that
// counts ink (0 white, the highest level black) and colour arguments are cut
// to their low bpp bits. Drawing outside a buffer is never an error: every
// operation is clipped to the current clip rectangle.
#ifndef OMBREL_BKDRAWBUF_H
#define OMBREL_BKDRAWBUF_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bkdrawbuf_scale.h"
#include "bkref.h"
#include "bkstream.h"

class ldomNode;

// Rectangle covering columns left..right-1 and rows top..bottom-1.
struct bkRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bkRect() = default;
    bkRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    // Cuts this rectangle down to its common part with `other`; false when
    // nothing is left.
    bool intersect(const bkRect& other);
    bool operator==(const bkRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const bkRect& o) const { return !(*this == o); }
};

// A point in signed 32-bit pixel coordinates (window, document or buffer).
struct bkPoint {
    int32_t x = 0;
    int32_t y = 0;

    bkPoint() = default;
    bkPoint(int32_t px, int32_t py) : x(px), y(py) {}
    bool operator==(const bkPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const bkPoint& o) const { return !(*this == o); }
};

class BkImageSource;

// Receiver of decoded picture rows. Rows are getWidth() pixels 0xAARRGGBB
// where AA is transparency: 0x00 opaque, 0xFF fully transparent.
class BkImageDecoderCallback {
public:
    virtual ~BkImageDecoderCallback() {}
    virtual void OnStartDecode(BkImageSource* image) = 0;
    // Row y of the picture; the row is only valid during the call. Returning
    // false stops decoding.
    virtual bool OnLineDecoded(BkImageSource* image, int y, const uint32_t* row) = 0;
    // `errors` is true when decoding ended on a damaged picture.
    virtual void OnEndDecode(BkImageSource* image, bool errors) = 0;
};

// A picture that decodes itself row by row into a callback. The concrete
// sources (PNG, JPEG, the framed dummy) live in bkimage.h; the interface sits
// here because draw buffers draw pictures. Held through SharedRef.
class BkImageSource {
public:
    // The document node the picture belongs to; may be null. Not owned.
    virtual ldomNode* getSourceNode() = 0;
    // The stream the picture is read from; null for pictures without one.
    virtual SharedRef<BkStream> getSourceStream() = 0;
    // Drops cached data; the sources of this engine keep none.
    virtual void compact() {}
    // Size in pixels; 0 until the header has been read.
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    // Decodes into `callback`; with a null callback only reads the header.
    // False when the picture cannot be read.
    virtual bool decode(BkImageDecoderCallback* callback) = 0;
    // A picture that is a drawing rather than pixels (SVG) answers itself
    // drawn at width x height, or at the largest size its limits allow with
    // the same shape, so that it is drawn sharp instead of scaled; pictures
    // of pixels answer empty and are scaled.
    virtual SharedRef<BkImageSource> renderedAt(int /*width*/, int /*height*/) {
        return SharedRef<BkImageSource>();
    }
    virtual ~BkImageSource() {}
};

typedef SharedRef<BkImageSource> BkImageSourceRef;

// A large picture costs its whole decoding on every page it is drawn on (a
// 16-megapixel JPEG: half a second). Pictures of document nodes are
// therefore kept, scaled to the size they are drawn at, in a small cache
// shared by all documents: at most kMaxCachedPictures of them and
// kPictureCacheBytes of pixels, the least recently drawn going first. A
// picture larger than the whole budget is not kept.
const int kMaxCachedPictures = 32;
const size_t kPictureCacheBytes = 32u * 1024 * 1024;

// `picture` scaled to width x height as drawImage scales it (one scaler,
// transparency kept), from the cache when it holds the same
// node of the same document (its serial number) at that size, else decoded
// now and kept. Drawing the result 1:1 gives the pixels drawImage gives for
// `picture` at that size. `picture` itself for a picture without a node, an
// empty size, an unreadable header or one too large for the cache.
BkImageSourceRef getScaledPicture(const BkImageSourceRef& picture, int width, int height);
// Empties the cache (tests; memory pressure).
void clearPictureCache();
// Pictures decoded into the cache since the start, for tests and benchmarks.
uint64_t pictureCacheDecodes();

// The abstract drawing surface.
class BkDrawBuf {
public:
    // Turns the picture by `angle` quarter turns clockwise (0..3); quarter
    // turns swap width and height and keep the clip rectangle, cut to the
    // new sides.
    virtual void rotate(int angle) = 0;
    virtual uint32_t getWhiteColor() = 0;
    virtual uint32_t getBlackColor() = 0;
    virtual uint32_t getBackgroundColor() = 0;
    virtual void setBackgroundColor(uint32_t colour) = 0;
    // Ink of glyph blending and text decorations.
    virtual uint32_t getTextColor() = 0;
    virtual void setTextColor(uint32_t colour) = 0;
    virtual void getClipRect(bkRect* clip) = 0;
    // Null: the whole buffer. Otherwise the rectangle cut to the buffer.
    virtual void setClipRect(const bkRect* clip) = 0;
    // Gray buffers invert every bit of their pixel memory; colour buffers
    // do nothing.
    virtual void invert() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getBitsPerPixel() = 0;
    // Bytes per row of the pixel memory.
    virtual int getRowSize() = 0;
    // Fills every pixel (ignoring the clip). Gray buffers then reset the clip
    // to the whole buffer; colour buffers keep it.
    virtual void clear(uint32_t colour) = 0;
    // The pixel at (x, y); 0 outside the buffer.
    virtual uint32_t getPixel(int x, int y) = 0;
    virtual void fillRect(int left, int top, int right, int bottom, uint32_t colour) = 0;
    // `pattern` is 4 bytes, one per row modulo 4; bit 7 - (x & 7) of
    // pattern[y & 3] selects colour1 (set) or colour0 (clear). The 8 x 4
    // pattern is anchored at the buffer origin.
    virtual void fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                                 uint32_t colour1, const uint8_t* pattern) = 0;
    // New size; the old pixels are lost, the buffer is white (gray) or black
    // (colour) and the clip is the whole buffer. A zero size frees the memory.
    virtual void resize(int width, int height) = 0;
    // Draws an 8-bit coverage bitmap (row stride `width`, 0 no ink, 255 full
    // ink) with its top-left corner at (x, y). Gray buffers accumulate ink
    // and ignore `palette`; colour buffers blend towards *palette, or the
    // text colour when `palette` is null.
    virtual void blendBitmap(int x, int y, const uint8_t* bitmap, int width, int height,
                             const uint32_t* palette) = 0;
    // Decodes `image` scaled into the destination rectangle.
    virtual void drawImage(BkImageSourceRef image, int x, int y, int width, int height) = 0;
    // Copies this buffer onto `target` at (x, y) within the target's clip.
    // Only colour buffers copy; gray targets have ink OR-ed in, so their area
    // must be white beforehand.
    virtual void drawTo(BkDrawBuf* target, int x, int y) = 0;
    // Address of row y. Gray buffers do not check y (and give null when
    // empty); colour buffers return null outside the buffer or without memory.
    virtual uint8_t* getScanLine(int y) = 0;
    virtual ~BkDrawBuf() {}

    void fillRect(const bkRect& rect, uint32_t colour) {
        fillRect(rect.left, rect.top, rect.right, rect.bottom, colour);
    }
};

// What both pixel buffers share. The clip is always inside the buffer.
class BkBaseDrawBuf : public BkDrawBuf {
public:
    uint32_t getBackgroundColor() override { return backgroundColor; }
    void setBackgroundColor(uint32_t colour) override { backgroundColor = colour; }
    uint32_t getTextColor() override { return textColor; }
    void setTextColor(uint32_t colour) override { textColor = colour; }
    void getClipRect(bkRect* rect) override { *rect = clip; }
    void setClipRect(const bkRect* rect) override;
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    int getRowSize() override { return rowSize; }
    void drawImage(BkImageSourceRef image, int x, int y, int width, int height) override;
    ~BkBaseDrawBuf() override;

protected:
    BkBaseDrawBuf() = default;
    BkBaseDrawBuf(const BkBaseDrawBuf&) = delete;
    BkBaseDrawBuf& operator=(const BkBaseDrawBuf&) = delete;

    // Frees the pixel memory and takes zeroed memory for the new size (an
    // empty buffer for a zero size or when memory is refused); whole clip.
    void replacePixels(int newWidth, int newHeight, int newRowSize);
    // A quarter turn keeps the clip rectangle but swaps the buffer's sides;
    // this cuts the kept clip to the new sides so that it stays inside.
    void keepClipInside();
    // Cuts the area to the clip; false when nothing is left.
    bool clipArea(int& left, int& top, int& right, int& bottom) const;

    int32_t width = 0;
    int32_t height = 0;
    int32_t rowSize = 0;
    bkRect clip;
    uint8_t* data = nullptr;  // malloc'ed, height * rowSize bytes; null when empty
    uint32_t backgroundColor = 0;
    uint32_t textColor = 0;
};

// Packed gray levels, most significant bits first: 1 bpp holds 8 pixels a
// byte (pixel x is bit 7 - (x & 7) of byte x >> 3), 2 bpp holds 4 (pixel x
// is bits 7-6 shifted right by 2 * (x & 3) of byte x >> 2).
class BkGrayDrawBuf : public BkBaseDrawBuf {
public:
    // `bpp` is 1 or 2. Starts white, background white, text colour black.
    BkGrayDrawBuf(int width, int height, int bpp);  // other depths: 2

    void rotate(int angle) override;
    uint32_t getWhiteColor() override { return 0; }
    uint32_t getBlackColor() override { return (1u << bpp) - 1; }
    void invert() override;
    int getBitsPerPixel() override { return bpp; }
    void clear(uint32_t colour) override;
    uint32_t getPixel(int x, int y) override;
    void fillRect(int left, int top, int right, int bottom, uint32_t colour) override;
    void fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                         uint32_t colour1, const uint8_t* pattern) override;
    void resize(int width, int height) override;
    void blendBitmap(int x, int y, const uint8_t* bitmap, int width, int height,
                     const uint32_t* palette) override;
    // Gray buffers are never copied elsewhere: does nothing.
    void drawTo(BkDrawBuf* target, int x, int y) override;
    uint8_t* getScanLine(int y) override { return data + y * rowSize; }

    using BkDrawBuf::fillRect;

private:
    int32_t bpp;
};

// 0x00RRGGBB pixels, one unsigned 32-bit value each.
class BkColorDrawBuf : public BkBaseDrawBuf {
public:
    // Starts black (0); background white, text colour black.
    BkColorDrawBuf(int width, int height);

    void rotate(int angle) override;
    uint32_t getWhiteColor() override { return 0xFFFFFF; }
    uint32_t getBlackColor() override { return 0; }
    void invert() override {}
    int getBitsPerPixel() override { return 32; }
    void clear(uint32_t colour) override;
    uint32_t getPixel(int x, int y) override;
    void fillRect(int left, int top, int right, int bottom, uint32_t colour) override;
    void fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                         uint32_t colour1, const uint8_t* pattern) override;
    void resize(int width, int height) override;
    void blendBitmap(int x, int y, const uint8_t* bitmap, int width, int height,
                     const uint32_t* palette) override;
    void drawTo(BkDrawBuf* target, int x, int y) override;
    uint8_t* getScanLine(int y) override;

    using BkDrawBuf::fillRect;

private:
    uint32_t* pixelRow(int y) { return reinterpret_cast<uint32_t*>(data + y * rowSize); }
};

// Draws decoded picture rows into a buffer, scaled to the destination
// rectangle by BkPictureScaler (bkdrawbuf_scale.h): smoothly, in linear
// light. Colour buffers blend by transparency in linear light; gray buffers
// dither the scaled picture with an 8 x 8 ordered matrix and skip pixels
// that are mostly transparent. Rows must arrive top to bottom; a row at or
// above one already seen is ignored.
class BkImageScaledDrawCallback : public BkImageDecoderCallback {
public:
    // Reads the source size from `image`. `target` is lent and must outlive
    // the callback; its clip is read once, here.
    BkImageScaledDrawCallback(BkDrawBuf* target, BkImageSourceRef image, int x, int y, int width,
                              int height);
    ~BkImageScaledDrawCallback() override;
    void OnStartDecode(BkImageSource*) override {}
    // False (stop) for buffers of a depth other than 1, 2 or >= 24 bits.
    bool OnLineDecoded(BkImageSource* image, int y, const uint32_t* row) override;
    void OnEndDecode(BkImageSource*, bool) override {}

private:
    BkImageScaledDrawCallback(const BkImageScaledDrawCallback&) = delete;
    BkImageScaledDrawCallback& operator=(const BkImageScaledDrawCallback&) = delete;
    // Destination row `dstRow`, its columns colFirst..colLast-1.
    void drawRow(int dstRow, const uint32_t* pixels);
    void drawColorRow(int bufferRow, const uint32_t* pixels);
    void drawGrayRow(int bufferRow, int dstRow, const uint32_t* pixels, int bpp);

    BkDrawBuf* target;
    BkImageSourceRef image;
    int dstX;
    int dstY;
    // Destination columns colFirst..colLast-1 fall inside the clip.
    int colFirst = 0;
    int colLast = 0;
    std::unique_ptr<BkPictureScaler> scaler;
};

// Brightness of an RGB pixel dithered at column k, row r: 0 (dark) .. 3.
int ditherTo2Bits(uint32_t rgb, int k, int r);
// Brightness of an RGB pixel dithered at column k, row r: 0 (dark) or 1.
int ditherTo1Bit(uint32_t rgb, int k, int r);

// A surface that draws nothing and records every drawing call as one line of
// text, so that layout and page tests can compare short transcripts:
//   fill L T R B #RRGGBB            fillRect (colour in hex, 6 digits)
//   pattern L T R B #C0 #C1 PPPPPPPP   fillRectPattern (4 pattern bytes in hex)
//   glyph X Y W H #INK              blendBitmap (ink: palette or text colour)
//   image X Y W H SW SH             drawImage (SW SH: the picture's size)
//   clear #C | clip L T R B | rotate A | resize W H | invert
// Coordinates are recorded as given, before clipping (a clip line shows the
// clip as cut to the buffer). Clip, colours and size
// behave as in a real buffer; getPixel answers 0.
class BkRecordingDrawBuf : public BkDrawBuf {
public:
    BkRecordingDrawBuf(int width, int height);

    const std::string& transcript() const { return lines; }
    void clearTranscript() { lines.clear(); }

    void rotate(int angle) override;
    uint32_t getWhiteColor() override { return 0xFFFFFF; }
    uint32_t getBlackColor() override { return 0; }
    uint32_t getBackgroundColor() override { return backgroundColor; }
    void setBackgroundColor(uint32_t colour) override { backgroundColor = colour; }
    uint32_t getTextColor() override { return textColor; }
    void setTextColor(uint32_t colour) override { textColor = colour; }
    void getClipRect(bkRect* rect) override { *rect = clip; }
    void setClipRect(const bkRect* rect) override;
    void invert() override;
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    int getBitsPerPixel() override { return 32; }
    int getRowSize() override { return 0; }
    void clear(uint32_t colour) override;
    uint32_t getPixel(int, int) override { return 0; }
    void fillRect(int left, int top, int right, int bottom, uint32_t colour) override;
    void fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                         uint32_t colour1, const uint8_t* pattern) override;
    void resize(int width, int height) override;
    void blendBitmap(int x, int y, const uint8_t* bitmap, int width, int height,
                     const uint32_t* palette) override;
    void drawImage(BkImageSourceRef image, int x, int y, int width, int height) override;
    void drawTo(BkDrawBuf*, int, int) override {}
    uint8_t* getScanLine(int) override { return nullptr; }

    using BkDrawBuf::fillRect;

private:
    void record(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string lines;
    int width;
    int height;
    bkRect clip;
    uint32_t backgroundColor = 0xFFFFFF;
    uint32_t textColor = 0;
};

// Writes the buffer as a PNG file: gray buffers as 8-bit gray (level 0 white,
// the highest level black), colour buffers as 8-bit RGB. False when the
// buffer is empty or has another depth, or the file cannot be written (a
// partly written file is removed).
bool writeDrawBufPng(BkDrawBuf& buffer, const char* path);

#endif
