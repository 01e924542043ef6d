// PNG pictures through libpng.
//
// libpng reports errors by a long jump back into decodePng. No object with a
// destructor may live in the frames a jump leaves, so the decoder's state is
// a plain struct whose memory is released after the jump has landed.
#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "bkimage.h"

namespace {

// Compressed bytes libpng asks for at a time. Small, so that a picture cut
// short still delivers the rows before the cut.
const size_t kPngReadChunk = 1024;

struct PngDecoding {
    BkImageSource* image;
    BkStream* stream;
    BkImageDecoderCallback* callback;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep pixels = nullptr;  // one row, or the whole picture when interlaced
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool stopped = false;  // the callback asked to stop
};

void readFromStream(png_structp png, png_bytep data, png_size_t length) {
    BkStream* stream = static_cast<BkStream*>(png_get_io_ptr(png));
    uint32_t got = 0;
    if (length > 0xFFFFFFFFu || stream->read(data, uint32_t(length), &got) != BK_RES_OK ||
        got != length)
        png_error(png, "picture data ends early");
}

void failDecoding(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

// Sets the transformations that turn every kind of PNG into 8-bit rows of
// B, G, R, transparency bytes: 0xAARRGGBB when read as a little-endian word.
// Returns the number of interlace passes.
int setTransformations(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_invert_alpha(png);  // 0 now means opaque
    if (bitDepth < 8) png_set_packing(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // opaque where there is no alpha
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    int passes = png_set_interlace_handling(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    return passes;
}

// Header only without a callback; the rows as well with one. False on error.
bool decodePng(PngDecoding& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, d.stream, readFromStream);
    png_set_compression_buffer_size(d.png, kPngReadChunk);
    png_read_info(d.png, d.info);
    d.width = png_get_image_width(d.png, d.info);
    d.height = png_get_image_height(d.png, d.info);
    if (!isImageSizeAcceptable(d.width, d.height)) return false;
    if (!d.callback) return true;
    d.callback->OnStartDecode(d.image);
    const int passes = setTransformations(d.png, d.info);
    const size_t rowBytes = size_t(d.width) * 4;
    if (png_get_rowbytes(d.png, d.info) != rowBytes) png_error(d.png, "unexpected row layout");
    // An interlaced picture fills each row over several passes, so every row
    // keeps its own memory until the last pass.
    const size_t rows = passes > 1 ? d.height : 1;
    d.pixels = static_cast<png_bytep>(calloc(rows, rowBytes));
    if (!d.pixels) png_error(d.png, "out of memory");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < d.height; ++y) {
            png_bytep row = d.pixels + (passes > 1 ? y * rowBytes : 0);
            png_read_row(d.png, row, nullptr);
            if (passes > 1) continue;
            if (!d.callback->OnLineDecoded(d.image, int(y), reinterpret_cast<uint32_t*>(row))) {
                d.stopped = true;
                return true;
            }
        }
    for (png_uint_32 y = 0; passes > 1 && y < d.height; ++y) {
        const uint32_t* row = reinterpret_cast<uint32_t*>(d.pixels + y * rowBytes);
        if (!d.callback->OnLineDecoded(d.image, int(y), row)) {
            d.stopped = true;
            return true;
        }
    }
    png_read_end(d.png, nullptr);
    return true;
}

}  // namespace

bool BkPngImageSource::decode(BkImageDecoderCallback* callback) {
    if (stream.isNull() || stream->setPos(0) != 0) return false;
    PngDecoding d;
    d.image = this;
    d.stream = stream.get();
    d.callback = callback;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecoding, ignoreWarning);
    if (d.png) d.info = png_create_info_struct(d.png);
    bool decoded = d.info && decodePng(d);
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
    free(d.pixels);
    width = decoded ? int(d.width) : 0;
    height = decoded ? int(d.height) : 0;
    if (callback) callback->OnEndDecode(this, !decoded);
    return decoded;
}
