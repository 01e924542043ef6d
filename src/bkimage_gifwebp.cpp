// GIF and WebP pictures, decoded from memory: giflib reads the first frame
// record by record, libwebp into one RGBA buffer; both are then handed on row by
// row like the other formats.
#include <gif_lib.h>
#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "bkimage.h"

namespace {

const uint32_t kOpaque = 0x00000000u;
const uint32_t kClear = 0xFF000000u;

// The whole stream; empty when it cannot be read or is too long.
std::vector<unsigned char> readAll(BkStream& stream) {
    std::vector<unsigned char> bytes;
    uint32_t size = stream.getSize();
    if (size == 0 || size == BK_POS_ERROR || size > kMaxPackedImageBytes || stream.setPos(0) != 0)
        return bytes;
    bytes.resize(size);
    uint32_t got = 0;
    stream.read(bytes.data(), size, &got);
    bytes.resize(got);
    return bytes;
}

struct MemoryInput {
    const unsigned char* data;
    size_t size;
    size_t position;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int count) {
    MemoryInput* in = static_cast<MemoryInput*>(gif->UserData);
    size_t n = std::min(size_t(count > 0 ? count : 0), in->size - in->position);
    memcpy(out, in->data + in->position, n);
    in->position += n;
    return int(n);
}

// The first frame, read record by record. giflib's whole-file reader takes
// memory for every frame's declared size (up to 65535 x 65535 each) before
// any check of ours, and only the first frame is shown.
struct FirstFrame {
    GifImageDesc at{};
    const ColorMapObject* colours = nullptr;  // owned by the open GIF
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<GifPixelType> raster;  // at.Width x at.Height indices
};

// Skips an extension's blocks; a graphic control block gives the frame's
// transparent colour.
bool readExtension(GifFileType* gif, FirstFrame& frame) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    GraphicsControlBlock control;
    if (code == GRAPHICS_EXT_FUNC_CODE && block &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        frame.transparent = control.TransparentColor;
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

bool readRaster(GifFileType* gif, FirstFrame& frame) {
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    frame.at = gif->Image;
    if (!isImageSizeAcceptable(frame.at.Width, frame.at.Height)) return false;
    frame.colours = frame.at.ColorMap ? frame.at.ColorMap : gif->SColorMap;
    const size_t width = size_t(frame.at.Width);
    frame.raster.assign(width * size_t(frame.at.Height), 0);
    auto readRow = [&](int y) {
        return DGifGetLine(gif, frame.raster.data() + size_t(y) * width, int(width)) == GIF_OK;
    };
    if (!frame.at.Interlace) {
        for (int y = 0; y < frame.at.Height; ++y)
            if (!readRow(y)) return false;
        return true;
    }
    // Interlaced rows come in four passes: every 8th from 0, every 8th
    // from 4, every 4th from 2, every 2nd from 1.
    static const int kFirstRow[] = {0, 4, 2, 1};
    static const int kRowStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kFirstRow[pass]; y < frame.at.Height; y += kRowStep[pass])
            if (!readRow(y)) return false;
    return true;
}

// Extensions before the first image are read; anything else ends the file.
bool readFirstFrame(GifFileType* gif, FirstFrame& frame) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
        if (type == IMAGE_DESC_RECORD_TYPE) return readRaster(gif, frame);
        if (type != EXTENSION_RECORD_TYPE || !readExtension(gif, frame)) return false;
    }
    return false;
}

// Rows of the first frame on a transparent canvas; false when damaged.
bool deliverGif(GifFileType* gif, BkImageSource* image, BkImageDecoderCallback* callback) {
    FirstFrame frame;
    if (!readFirstFrame(gif, frame) || !frame.colours) return false;
    callback->OnStartDecode(image);
    std::vector<uint32_t> row(static_cast<size_t>(gif->SWidth));
    const GifImageDesc& at = frame.at;
    for (int y = 0; y < gif->SHeight; ++y) {
        std::fill(row.begin(), row.end(), kClear);
        int frameY = y - at.Top;
        for (int x = 0; frameY >= 0 && frameY < at.Height && x < at.Width; ++x) {
            int canvasX = at.Left + x;
            if (canvasX < 0 || canvasX >= gif->SWidth) continue;
            int index = frame.raster[size_t(frameY) * size_t(at.Width) + size_t(x)];
            if (index == frame.transparent || index >= frame.colours->ColorCount) continue;
            const GifColorType& c = frame.colours->Colors[index];
            row[size_t(canvasX)] =
                kOpaque | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
        }
        if (!callback->OnLineDecoded(image, y, row.data())) break;
    }
    return true;
}

}  // namespace

bool BkGifImageSource::decode(BkImageDecoderCallback* callback) {
    width = height = 0;
    std::vector<unsigned char> bytes =
        stream.isNull() ? std::vector<unsigned char>() : readAll(*stream);
    bool decoded = false;
    // The header alone tells the size (bytes 6..9, little-endian).
    if (bytes.size() >= 10) {
        width = bytes[6] | (bytes[7] << 8);
        height = bytes[8] | (bytes[9] << 8);
        decoded = isImageSizeAcceptable(width, height);
    }
    if (decoded && callback) {
        MemoryInput in{bytes.data(), bytes.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&in, readGifBytes, &error);
        decoded = gif && gif->SWidth == width && gif->SHeight == height &&
                  deliverGif(gif, this, callback);
        if (gif) DGifCloseFile(gif, &error);
    }
    if (!decoded) width = height = 0;
    if (callback) callback->OnEndDecode(this, !decoded);
    return decoded;
}

bool BkWebpImageSource::decode(BkImageDecoderCallback* callback) {
    width = height = 0;
    std::vector<unsigned char> bytes =
        stream.isNull() ? std::vector<unsigned char>() : readAll(*stream);
    int w = 0;
    int h = 0;
    bool decoded = !bytes.empty() && WebPGetInfo(bytes.data(), bytes.size(), &w, &h) &&
                   isImageSizeAcceptable(w, h);
    if (decoded && callback) {
        uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
        decoded = rgba != nullptr;
        if (decoded) {
            width = w;
            height = h;
            callback->OnStartDecode(this);
            std::vector<uint32_t> row(static_cast<size_t>(w));
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = rgba + size_t(y) * size_t(w) * 4;
                for (int x = 0; x < w; ++x, p += 4)
                    row[size_t(x)] = (uint32_t(255 - p[3]) << 24) | (uint32_t(p[0]) << 16) |
                                     (uint32_t(p[1]) << 8) | p[2];
                if (!callback->OnLineDecoded(this, y, row.data())) break;
            }
            WebPFree(rgba);
        }
    }
    width = decoded ? w : 0;
    height = decoded ? h : 0;
    if (callback) callback->OnEndDecode(this, !decoded);
    return decoded;
}
