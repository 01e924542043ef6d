// Recognising a picture's format, the size limits and the framed dummy.
#include "bkimage.h"

#include "bkgzip.h"

#include <png.h>

#include <cstring>
#include <vector>

// Picks a decoder for a picture from its leading bytes and supplies the helpers around that
// choice. createStreamImageSource sniffs the head, builds the matching source, then runs a header
// pass through decode(nullptr), so a source it returns already knows its size. Gzip data takes a
// detour through compressedSvgSource, which sniffs the inflated bytes again. Unrecognised data
// becomes a dummy that draws itself without any stream.
bool isImageSizeAcceptable(int64_t width, int64_t height) {
    // The sides are checked before the product, which keeps the 64-bit multiplication from
    // overflowing. 16384 x 1024 is exactly the area limit and passes; 16384 x 1025 does not.
    return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
           width * height <= kMaxImagePixels;
}

bool BkDummyImageSource::decode(BkImageDecoderCallback* callback) {
    if (!callback) return true;
    callback->OnStartDecode(this);
    std::vector<uint32_t> frameRow(size_t(width), 0);
    std::vector<uint32_t> innerRow(size_t(width), 0xFFFFFF);
    // front() and back() need a non-empty row. At width 1 both are the same pixel, so the picture
    // is all frame.
    if (width > 0) innerRow.front() = innerRow.back() = 0;
    for (int y = 0; y < height; ++y) {
        bool edge = y == 0 || y == height - 1;
        // A false answer stops the rows, but OnEndDecode still follows.
        if (!callback->OnLineDecoded(this, y, edge ? frameRow.data() : innerRow.data())) break;
    }
    callback->OnEndDecode(this, false);
    return true;
}

std::vector<unsigned char> readWholeStream(BkStream& stream, uint32_t limit) {
    std::vector<unsigned char> bytes;
    uint32_t size = stream.getSize();
    // An empty stream and a failed one give the same empty result.
    if (size == 0 || size == BK_POS_ERROR || size > limit || stream.setPos(0) != 0) return bytes;
    bytes.resize(size);
    uint32_t got = 0;
    stream.read(bytes.data(), size, &got);
    // After a short read, drops the zero-filled tail so that size() counts real bytes.
    bytes.resize(got);
    return bytes;
}

BkImageSourceRef createDummyImageSource(ldomNode* node, int width, int height) {
    return BkImageSourceRef(new BkDummyImageSource(node, width, height));
}

namespace {

// A gzip-compressed SVG (".svgz") drawn from its inflated bytes, at most
// kMaxSvgBytes of them; null when it inflates to nothing, too much or
// something other than SVG.
BkImageSourceRef compressedSvgSource(ldomNode* node, const SharedRef<BkStream>& stream) {
    SharedRef<BkStream> inflated = openGzipStream(stream, kMaxSvgBytes);
    if (inflated.isNull()) return BkImageSourceRef();
    unsigned char head[kImageSniffBytes] = {};
    uint32_t got = 0;
    inflated->read(head, sizeof(head), &got);
    inflated->setPos(0);
    if (!looksLikeSvg(head, got)) return BkImageSourceRef();
    return BkImageSourceRef(new BkSvgImageSource(node, inflated));
}

}  // namespace

BkImageSourceRef createStreamImageSource(ldomNode* node, SharedRef<BkStream> stream) {
    if (stream.isNull() || stream->setPos(0) != 0) return BkImageSourceRef();
    unsigned char head[kImageSniffBytes] = {};
    uint32_t got = 0;
    // Streams differ in what they answer for a short read; what counts is
    // whether any bytes came.
    stream->read(head, sizeof(head), &got);
    if (got == 0 || stream->setPos(0) != 0) return BkImageSourceRef();
    BkImageSourceRef image;
    // Each test checks `got` first, so a short stream is never matched against the zero padding of
    // `head`.
    if (got >= 4 && png_sig_cmp(head, 0, 4) == 0)
        image = new BkPngImageSource(node, stream);
    else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        image = new BkJpegImageSource(node, stream);
    else if (got >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0))
        image = new BkGifImageSource(node, stream);
    else if (got >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WEBP", 4) == 0)
        image = new BkWebpImageSource(node, stream);
    else if (looksLikeSvg(head, got))
        image = new BkSvgImageSource(node, stream);
    else if (isGzipStream(*stream))
        image = compressedSvgSource(node, stream);
    else
        image = new BkDummyImageSource(node, kUnknownImageSize, kUnknownImageSize);
    if (image.isNull()) return image;
    // Without a callback no rows are delivered; a refused header or size turns into an empty
    // reference here.
    if (!image->decode(nullptr)) return BkImageSourceRef();
    return image;
}
