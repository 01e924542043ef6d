// Page images: a draw buffer written as a PNG file through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "bkdrawbuf.h"

namespace {

// One buffer row as 8-bit samples: gray (ink level to brightness) or RGB.
void convertRow(BkDrawBuf& buffer, int y, std::vector<png_byte>& out) {
    const int width = buffer.getWidth();
    const int bpp = buffer.getBitsPerPixel();
    // Each word holds red in bits 16..23, green in 8..15 and blue in 0..7; the casts keep eight
    // bits each, so the top byte never reaches the file.
    if (bpp == 32) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(buffer.getScanLine(y));
        for (int x = 0; x < width; ++x) {
            out[size_t(x) * 3] = png_byte(row[x] >> 16);
            out[size_t(x) * 3 + 1] = png_byte(row[x] >> 8);
            out[size_t(x) * 3 + 2] = png_byte(row[x]);
        }
        return;
    }
    // Pixels count ink, so brightness is what is left of 255: with a black level of 3, pixel 1
    // becomes 255 - 1 * 255 / 3 = 170 and pixel 3 becomes 0.
    const uint32_t black = buffer.getBlackColor();
    for (int x = 0; x < width; ++x)
        out[size_t(x)] = png_byte(255 - buffer.getPixel(x, y) * 255 / black);
}

// libpng's errors leave through the jump buffer of the write structure.
bool writeRows(png_structp png, png_infop info, BkDrawBuf& buffer, FILE* file) {
    const int width = buffer.getWidth();
    const bool colour = buffer.getBitsPerPixel() == 32;
    // Built before setjmp, so that a jump back from libpng skips no construction and the vector is
    // still freed on the false return.
    std::vector<png_byte> row(size_t(width) * (colour ? 3 : 1));
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(buffer.getHeight()), 8,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < buffer.getHeight(); ++y) {
        convertRow(buffer, y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool writeDrawBufPng(BkDrawBuf& buffer, const char* path) {
    const int bpp = buffer.getBitsPerPixel();
    // Unusable arguments are refused before fopen, whose "wb" would empty a file already at the
    // path.
    if (!path || buffer.getWidth() <= 0 || buffer.getHeight() <= 0 || !buffer.getScanLine(0))
        return false;
    if (bpp != 1 && bpp != 2 && bpp != 32) return false;
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = info && writeRows(png, info, buffer, file);
    // Also reached when creation failed: png may be null here, and a null info is passed as no
    // info pointer.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // Closing flushes the last buffered bytes, so a full disk may show only here; a failure at any
    // step then removes the partial file.
    if (fclose(file) != 0) written = false;
    if (!written) remove(path);
    return written;
}
