// GIF and WebP pictures, decoded from memory: giflib reads the whole file
// into frames, libwebp into one RGBA buffer; both are then handed on row by
// row like the other formats.
#include <gif_lib.h>
#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "bkimage.h"

namespace {

const uint32_t kOpaque = 0x00000000u;
const uint32_t kClear = 0xFF000000u;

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

// Rows of the first frame on a transparent canvas; false when damaged.
bool deliverGif(GifFileType* gif, BkImageSource* image, BkImageDecoderCallback* callback) {
    if (gif->ImageCount < 1) return false;
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* colours =
        frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!colours || !frame.RasterBits) return false;
    GraphicsControlBlock control;
    int transparent = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK) transparent = control.TransparentColor;
    callback->OnStartDecode(image);
    std::vector<uint32_t> row(static_cast<size_t>(gif->SWidth));
    const GifImageDesc& at = frame.ImageDesc;
    for (int y = 0; y < gif->SHeight; ++y) {
        std::fill(row.begin(), row.end(), kClear);
        int frameY = y - at.Top;
        for (int x = 0; frameY >= 0 && frameY < at.Height && x < at.Width; ++x) {
            int canvasX = at.Left + x;
            if (canvasX < 0 || canvasX >= gif->SWidth) continue;
            int index = frame.RasterBits[size_t(frameY) * size_t(at.Width) + size_t(x)];
            if (index == transparent || index >= colours->ColorCount) continue;
            const GifColorType& c = colours->Colors[index];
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
    std::vector<unsigned char> bytes = stream.isNull()
                                           ? std::vector<unsigned char>()
                                           : readWholeStream(*stream, kMaxPackedImageBytes);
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
        decoded = gif && DGifSlurp(gif) == GIF_OK && gif->SWidth == width &&
                  gif->SHeight == height && deliverGif(gif, this, callback);
        if (gif) DGifCloseFile(gif, &error);
    }
    if (!decoded) width = height = 0;
    if (callback) callback->OnEndDecode(this, !decoded);
    return decoded;
}

bool BkWebpImageSource::decode(BkImageDecoderCallback* callback) {
    width = height = 0;
    std::vector<unsigned char> bytes = stream.isNull()
                                           ? std::vector<unsigned char>()
                                           : readWholeStream(*stream, kMaxPackedImageBytes);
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
