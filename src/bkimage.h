// Pictures embedded in books: PNG (libpng), JPEG (libjpeg), GIF (giflib),
// WebP (libwebp) and SVG (librsvg; gzip-compressed SVG is inflated first,
// to at most kMaxSvgBytes) sources that decode row by row into a BkImageDecoderCallback
// (bkdrawbuf.h), and the framed dummy that stands for a picture of unknown format.
//
// Decoded rows are getWidth() pixels 0xAARRGGBB, AA being transparency
// (0x00 opaque, 0xFF fully transparent). With a callback, decode() reports
// OnStartDecode once the picture can be decoded, each row once, top to
// bottom, and always ends with OnEndDecode (errors true when the picture was
// damaged, also when OnStartDecode never came). Decoder errors never escape:
// they become a false result. Pictures whose header declares more than the limits
// below are refused before any pixel memory is taken.
#ifndef OMBREL_BKIMAGE_H
#define OMBREL_BKIMAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bkdrawbuf.h"
#include "bkstream.h"

// Largest picture side, in pixels, that is decoded at all.
const int kMaxImageDimension = 16384;
// Largest picture area, in pixels, that is decoded at all (interlaced PNGs and
// progressive JPEGs hold a whole picture's worth of data while decoding).
const int64_t kMaxImagePixels = 16 * 1024 * 1024;
// Largest working memory, in bytes, the JPEG decoder may take.
const long kMaxJpegDecoderMemory = 256L * 1024 * 1024;
// Bytes read from the front of a stream to recognise the picture format.
const int kImageSniffBytes = 256;
// Side, in pixels, of the dummy that stands for a picture of unknown format.
const int kUnknownImageSize = 50;

// True when a picture of this size is within the limits above.
bool isImageSizeAcceptable(int64_t width, int64_t height);

// A picture read from a stream; the node it belongs to is lent (may be null).
class BkNodeImageSource : public BkImageSource {
public:
    BkNodeImageSource(ldomNode* node, SharedRef<BkStream> stream) : node(node), stream(stream) {}
    ldomNode* getSourceNode() override { return node; }
    SharedRef<BkStream> getSourceStream() override { return stream; }
    int getWidth() override { return width; }
    int getHeight() override { return height; }

protected:
    ldomNode* node;
    SharedRef<BkStream> stream;
    int width = 0;
    int height = 0;
};

// PNG through libpng: palette, gray, 16-bit, transparency-chunk and
// interlaced pictures all arrive as 8-bit 0xAARRGGBB rows. Each row is
// delivered once, top to bottom (interlaced pictures after their last pass).
// A damaged picture ends with OnEndDecode(image, true), width and height 0
// and a false result; rows delivered before the damage stay drawn.
class BkPngImageSource : public BkNodeImageSource {
public:
    using BkNodeImageSource::BkNodeImageSource;
    bool decode(BkImageDecoderCallback* callback) override;
};

// JPEG through libjpeg, gray, RGB and CMYK pictures as opaque RGB rows. Data
// that ends early is completed by the library (the missing lines come out
// flat) and decodes without error; data that is empty or damaged in its
// header gives false, width and height 0 and OnEndDecode(image, true).
class BkJpegImageSource : public BkNodeImageSource {
public:
    using BkNodeImageSource::BkNodeImageSource;
    bool decode(BkImageDecoderCallback* callback) override;
};

// GIF through giflib: the first frame of the picture on a transparent
// canvas of the picture's size, its transparent colour kept transparent.
// Damaged data gives false, width and height 0 and OnEndDecode(image, true).
class BkGifImageSource : public BkNodeImageSource {
public:
    using BkNodeImageSource::BkNodeImageSource;
    bool decode(BkImageDecoderCallback* callback) override;
};

// WebP through libwebp (lossy, lossless, with alpha); the first frame of an
// animation. Damaged data as for GIF.
class BkWebpImageSource : public BkNodeImageSource {
public:
    using BkNodeImageSource::BkNodeImageSource;
    bool decode(BkImageDecoderCallback* callback) override;
};

// Hostile-input limit: GIF and WebP pictures are decoded from memory, and a
// stream longer than this is not read.
const uint32_t kMaxPackedImageBytes = 64u * 1024 * 1024;

// The whole stream, at most `limit` bytes; empty when it cannot be read or
// is longer.
std::vector<unsigned char> readWholeStream(BkStream& stream, uint32_t limit);

// Hostile-input limits of SVG pictures: the document read (bytes), and the
// side of the raster they are drawn into (pixels); a larger destination
// scales that raster up.
const uint32_t kMaxSvgBytes = 8u * 1024 * 1024;
const int kMaxSvgRasterSide = 4096;

// An SVG document parsed by librsvg, shared by the sizes it is drawn at.
struct BkSvgDrawing;

// SVG through librsvg. The document never reaches outside itself: it is
// parsed from memory with no base file and the library's safety limits on,
// so references to files and the network are refused (data: URLs work).
// Its size is the intrinsic size (width and height, else the viewBox, else
// 300 x 150), fitted into the raster limit, and is kept per document node
// so that pages laid out and drawn again do not parse the document again;
// decode() draws it at that size, renderedAt() at the size it is shown. A document librsvg refuses
// gives false, width and height 0 and OnEndDecode(image, true).
class BkSvgImageSource : public BkNodeImageSource {
public:
    using BkNodeImageSource::BkNodeImageSource;
    bool decode(BkImageDecoderCallback* callback) override;
    BkImageSourceRef renderedAt(int width, int height) override;

private:
    // The size, from the sizes kept for document nodes or else by parsing.
    bool readSize();
    // The drawing, parsed once per source, when it is to be drawn.
    bool parse();

    std::shared_ptr<BkSvgDrawing> drawing;
    bool sized = false;     // width x height known
    bool rendered = false;  // width x height is a size asked for, not the intrinsic one
};

// True when the first bytes of a stream look like an SVG document: an <svg
// root, possibly after an XML declaration, comments or a doctype.
bool looksLikeSvg(const unsigned char* head, uint32_t size);

// A white rectangle with a black frame of one pixel.
class BkDummyImageSource : public BkImageSource {
public:
    BkDummyImageSource(ldomNode* node, int width, int height)
        : node(node), width(width > 0 ? width : 0), height(height > 0 ? height : 0) {}
    ldomNode* getSourceNode() override { return node; }
    SharedRef<BkStream> getSourceStream() override { return SharedRef<BkStream>(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    bool decode(BkImageDecoderCallback* callback) override;

private:
    ldomNode* node;
    int width;
    int height;
};

// Recognises the picture in `stream` by its first bytes: a PNG, JPEG, GIF,
// WebP or SVG source with its size read, or the kUnknownImageSize dummy for any other format.
// Empty when the stream is null or unreadable or the header cannot be read
// (or exceeds the limits). The stream is shared; `node` is lent.
BkImageSourceRef createStreamImageSource(ldomNode* node, SharedRef<BkStream> stream);

BkImageSourceRef createDummyImageSource(ldomNode* node, int width, int height);

#endif
