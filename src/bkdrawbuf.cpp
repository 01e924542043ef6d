// Rectangles, clipping, and the gray and colour pixel buffers.
#include "bkdrawbuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- bkRect

bool bkRect::intersect(const bkRect& other) {
    // The rectangle itself becomes the common part. When the two do not meet, the edges end up
    // crossed (0..10 with 20..30 gives left 20, right 10), so callers test the result before using
    // it.
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    return !isEmpty();
}

// ---------------------------------------------------------------- base buffer

namespace {

// Bytes of a width x height buffer of rowSize-byte rows; 0 for an empty size.
size_t pixelMemorySize(int width, int height, int rowSize) {
    // A result of 0 also keeps replacePixels from asking for memory, and keeps loops over the
    // bytes of an empty buffer from running.
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(height) * static_cast<size_t>(rowSize);
}

}  // namespace

BkBaseDrawBuf::~BkBaseDrawBuf() {
    // The pixels come from calloc or malloc, here and in the rotate methods, so free is the
    // matching release.
    free(data);
}

// Drawing code relies on the clip lying inside the buffer and does no bounds checks of its own per
// pixel. A rectangle wholly outside the buffer leaves crossed edges, which clipArea and clipBitmap
// treat as nothing to draw.
void BkBaseDrawBuf::setClipRect(const bkRect* rect) {
    if (!rect) {
        clip = bkRect(0, 0, width, height);
        return;
    }
    clip = *rect;
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, width);
    clip.bottom = std::min(clip.bottom, height);
}

// The old picture is dropped, not copied, and the new memory starts as zeros whatever the
// background colour is. The clip is opened to the whole new size.
void BkBaseDrawBuf::replacePixels(int newWidth, int newHeight, int newRowSize) {
    free(data);
    data = nullptr;
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    rowSize = newRowSize;
    const size_t bytes = pixelMemorySize(width, height, rowSize);
    if (bytes) data = static_cast<uint8_t*>(calloc(bytes, 1));
    // Null data and zero sizes go together: after a failure the buffer behaves as an empty one,
    // and the size checks elsewhere hold without a separate error state.
    if (!data) width = height = rowSize = 0;  // empty size, or memory refused
    setClipRect(nullptr);
}

// Used after a rotation has changed the size. The clip is cut to the new bounds but not turned
// with the picture: a full 600 x 800 clip is 600 x 600 after a quarter turn.
void BkBaseDrawBuf::keepClipInside() {
    bkRect kept = clip;
    setClipRect(&kept);
}

// Cuts the caller's four edges in place. True promises memory to draw in and at least one pixel
// inside the clip, so fill loops can index rows without further checks.
bool BkBaseDrawBuf::clipArea(int& left, int& top, int& right, int& bottom) const {
    left = std::max(left, clip.left);
    top = std::max(top, clip.top);
    right = std::min(right, clip.right);
    bottom = std::min(bottom, clip.bottom);
    return data && left < right && top < bottom;
}

void BkBaseDrawBuf::drawImage(BkImageSourceRef image, int x, int y, int dstWidth, int dstHeight) {
    if (image.isNull()) return;
    // A source may offer a version of itself made for the target size; with none, the image passed
    // in is used. This comes before the scaled picture is looked up, so the lookup works from the
    // sized version.
    BkImageSourceRef rendered = image->renderedAt(dstWidth, dstHeight);
    if (!rendered.isNull()) image = rendered;
    // A book's picture is decoded once at this size, not on every page.
    BkImageSourceRef drawn = getScaledPicture(image, dstWidth, dstHeight);
    BkImageScaledDrawCallback callback(this, drawn, x, y, dstWidth, dstHeight);
    drawn->decode(&callback);
}

namespace {

// The part of a coverage bitmap placed at (x, y) that lies inside `clip`:
// the first source column and row, and the buffer area they land on.
struct BitmapSpan {
    // Both source offsets stay 0 unless clipBitmap cuts the left or top side, so each call needs a
    // freshly made span.
    int srcX = 0;
    int srcY = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Edges are computed in 64 bits so that x + width cannot overflow. For a clip of 0..100, a bitmap
// 10 wide at x = -3 gives srcX 3, left 0 and width 7. On false the span's area is not filled in.
bool clipBitmap(const bkRect& clip, int x, int y, int width, int height, BitmapSpan& span) {
    int64_t left = x, top = y, right = int64_t(x) + width, bottom = int64_t(y) + height;
    if (left < clip.left) {
        span.srcX = int(clip.left - left);
        left = clip.left;
    }
    if (top < clip.top) {
        span.srcY = int(clip.top - top);
        top = clip.top;
    }
    right = std::min<int64_t>(right, clip.right);
    bottom = std::min<int64_t>(bottom, clip.bottom);
    if (left >= right || top >= bottom) return false;
    span.left = int(left);
    span.top = int(top);
    span.width = int(right - left);
    span.height = int(bottom - top);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- gray buffer

namespace {

// Rounds up to whole bytes: 10 pixels take 3 bytes at 2 bits each and 2 bytes at 1 bit. The unused
// bits lie at the end of the row.
int grayRowSize(int width, int bpp) {
    return width > 0 ? (width * bpp + 7) / 8 : 0;
}

// A byte whose every pixel holds `level`.
uint8_t filledGrayByte(uint32_t level, int bpp) {
    // Multiplying by 0x55 copies the 2-bit level into all four pixels: level 2 gives 0xAA. At 1
    // bit only the lowest bit of the level counts.
    return bpp == 1 ? ((level & 1) ? 0xFF : 0x00) : uint8_t((level & 3) * 0x55);
}

// Bit mask of pixel x inside its byte.
inline uint8_t grayPixelMask(int x, int bpp) {
    // Pixel 0 sits in the highest bits. At 2 bits per pixel x = 5 is the second pixel of its byte,
    // with mask 0x30.
    return bpp == 1 ? uint8_t(0x80 >> (x & 7)) : uint8_t(0xC0 >> ((x & 3) * 2));
}

inline uint8_t* grayPixelByte(uint8_t* row, int x, int bpp) {
    return row + (bpp == 1 ? x >> 3 : x >> 2);
}

inline uint32_t grayLevelAt(const uint8_t* row, int x, int bpp) {
    return bpp == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
}

// Fills pixels left..right-1 of a packed row from a byte pattern that repeats
// every `period` bytes from the row start (1 for a plain level), whole bytes
// at a time where the span covers them.
void fillGraySpan(uint8_t* row, int left, int right, const uint8_t* filled, int period, int bpp) {
    // The span is done in three steps: single pixels up to a byte boundary, whole bytes, then the
    // remaining pixels. At 2 bits per pixel, 3..9 sets pixel 3, fills byte 1 (pixels 4 to 7) and
    // sets pixels 8 and 9.
    const int perByte = 8 / bpp;
    auto setPixel = [&](int x) {
        const int index = x / perByte;
        const uint8_t mask = grayPixelMask(x, bpp);
        // The pattern byte is chosen by its index in the row, not in the span, so the pattern
        // stays aligned wherever the span begins.
        row[index] = uint8_t((row[index] & ~mask) | (filled[index % period] & mask));
    };
    int x = left;
    for (; x < right && (x % perByte) != 0; ++x)
        setPixel(x);
    const int firstByte = x / perByte, endByte = right / perByte;
    if (period == 1 && endByte > firstByte)
        memset(row + firstByte, filled[0], size_t(endByte - firstByte));
    else
        for (int i = firstByte; i < endByte; ++i)
            row[i] = filled[i % period];
    // The max matters when the span ends inside the byte it began in: the first loop has already
    // reached right, and going back to the byte boundary would paint pixels before left.
    for (x = std::max(x, endByte * perByte); x < right; ++x)
        setPixel(x);
}

// Pixel order inside a byte, reversed: 8 single bits or four 2-bit groups.
uint8_t reversePixelsInByte(uint8_t b, int bpp) {
    // Four levels 3, 2, 1, 0 (0xE4) come back as 0, 1, 2, 3 (0x1B).
    if (bpp == 2)
        return uint8_t(((b & 0x03) << 6) | ((b & 0x0C) << 2) | ((b & 0x30) >> 2) |
                       ((b & 0xC0) >> 6));
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

}  // namespace

// A depth other than 1 becomes 2. The depth must be set before resize, which derives the row size
// from it.
BkGrayDrawBuf::BkGrayDrawBuf(int width, int height, int bpp) : bpp(bpp == 1 ? 1 : 2) {
    backgroundColor = 0;
    textColor = getBlackColor();
    resize(width, height);
}

void BkGrayDrawBuf::resize(int newWidth, int newHeight) {
    newWidth = std::max(newWidth, 0);
    replacePixels(newWidth, newHeight, grayRowSize(newWidth, bpp));
}

void BkGrayDrawBuf::invert() {
    const size_t bytes = pixelMemorySize(width, height, rowSize);
    // A word at a time through a local pointer: byte stores through the
    // member would make the compiler reload it for every byte.
    uint8_t* const pixels = data;
    size_t i = 0;
    // Copying through memcpy puts no alignment demand on the pixel memory. For 100 bytes this loop
    // covers 0 to 95 and the next one the last 4. Padding bits at row ends are flipped along with
    // the pixels.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        memcpy(&word, pixels + i, 8);
        word = ~word;
        memcpy(pixels + i, &word, 8);
    }
    for (; i < bytes; ++i)
        pixels[i] = uint8_t(~pixels[i]);
}

// Fills the whole buffer whatever the clip is, then removes the clip, so a caller that wants one
// must set it after clearing.
void BkGrayDrawBuf::clear(uint32_t colour) {
    size_t bytes = pixelMemorySize(width, height, rowSize);
    if (data) memset(data, filledGrayByte(colour, bpp), bytes);
    setClipRect(nullptr);
}

uint32_t BkGrayDrawBuf::getPixel(int x, int y) {
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return grayLevelAt(getScanLine(y), x, bpp);
}

void BkGrayDrawBuf::fillRect(int left, int top, int right, int bottom, uint32_t colour) {
    if (!clipArea(left, top, right, bottom)) return;
    const uint8_t filled = filledGrayByte(colour, bpp);
    for (int y = top; y < bottom; ++y)
        fillGraySpan(getScanLine(y), left, right, &filled, 1, bpp);
}

// The pattern is four rows of eight pixels, tied to buffer coordinates through y & 3 and the byte
// index, so neighbouring fills join without a seam. A set bit takes colour1, a clear bit colour0.
void BkGrayDrawBuf::fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                                    uint32_t colour1, const uint8_t* pattern) {
    if (!clipArea(left, top, right, bottom)) return;
    const uint8_t filled0 = filledGrayByte(colour0, bpp);
    const uint8_t filled1 = filledGrayByte(colour1, bpp);
    for (int y = top; y < bottom; ++y) {
        // The 8 pattern pixels of this row as packed bytes: one at 1 bpp,
        // two at 2 bpp (pattern bits 7-4, then 3-0).
        const uint8_t bits = pattern[y & 3];
        // At 1 bit per pixel only the first byte is set; the period of 1 passed below keeps
        // fillGraySpan from reading the second.
        uint8_t packed[2];
        if (bpp == 1) {
            packed[0] = uint8_t((bits & filled1) | (~bits & filled0));
        } else {
            const uint8_t wide[2] = {uint8_t(bits >> 4), uint8_t(bits & 0x0F)};
            for (int i = 0; i < 2; ++i) {
                // For bits 1010 the mask becomes 0xCC: pixels 0 and 2 take colour1, pixels 1 and 3
                // take colour0.
                uint8_t mask = 0;  // each pattern bit widened to its 2-bit pixel
                for (int k = 0; k < 4; ++k)
                    if (wide[i] & (8 >> k)) mask |= uint8_t(0xC0 >> (2 * k));
                packed[i] = uint8_t((mask & filled1) | (~mask & filled0));
            }
        }
        fillGraySpan(getScanLine(y), left, right, packed, bpp == 1 ? 1 : 2, bpp);
    }
}

// Coverage is ORed into the pixels, so set bits are never cleared and the result depends on what
// was there before. The palette argument is ignored: ink strength comes from the coverage alone.
void BkGrayDrawBuf::blendBitmap(int x, int y, const uint8_t* bitmap, int bitmapWidth,
                                int bitmapHeight, const uint32_t*) {
    BitmapSpan span;
    if (!data || !bitmap || !clipBitmap(clip, x, y, bitmapWidth, bitmapHeight, span)) return;
    for (int r = 0; r < span.height; ++r) {
        const uint8_t* src = bitmap + size_t(span.srcY + r) * bitmapWidth + span.srcX;
        uint8_t* dst = getScanLine(span.top + r);
        if (bpp == 2) {
            dst += span.left >> 2;
            // The top two bits of coverage become the level: 200 gives 3, 100 gives 1, and below
            // 64 adds nothing. The shift runs 6, 4, 2, 0 and then moves on to the next byte.
            int shift = 6 - 2 * (span.left & 3);
            for (int c = 0; c < span.width; ++c) {
                *dst |= uint8_t((src[c] >> 6) << shift);
                shift -= 2;
                if (shift < 0) {
                    shift = 6;
                    ++dst;
                }
            }
        } else {
            dst += span.left >> 3;
            uint8_t mask = uint8_t(0x80 >> (span.left & 7));
            for (int c = 0; c < span.width; ++c) {
                // One bit per pixel leaves a plain threshold: coverage of 128 and above sets the
                // pixel.
                if (src[c] & 0x80) *dst |= mask;
                mask >>= 1;
                if (!mask) {
                    mask = 0x80;
                    ++dst;
                }
            }
        }
    }
}

void BkGrayDrawBuf::drawTo(BkDrawBuf*, int, int) {}

// The angle counts clockwise quarter turns, and the mask wraps it, so -1 is the same as 3.
void BkGrayDrawBuf::rotate(int angle) {
    angle &= 3;
    if (angle == 0 || !data) return;
    const int oldWidth = width, oldHeight = height;
    // At 2 bits per pixel a width of 12 (24 bits) qualifies, while 10 (20 bits) leaves padding and
    // takes the slow path. The size does not change here, so the clip needs no care.
    if (angle == 2 && (oldWidth * bpp) % 8 == 0) {
        // Rows fill whole bytes: reversing the bytes and the pixels inside
        // each byte is an exact half turn.
        size_t bytes = pixelMemorySize(width, height, rowSize);
        std::reverse(data, data + bytes);
        for (size_t i = 0; i < bytes; ++i)
            data[i] = reversePixelsInByte(data[i], bpp);
        return;
    }
    // Pixel by pixel into fresh memory; a half turn of a width with padding
    // bits at the row ends comes here too, so that the padding stays at the
    // right edge instead of shifting the picture.
    const int newWidth = angle == 2 ? oldWidth : oldHeight;
    const int newHeight = angle == 2 ? oldHeight : oldWidth;
    const int newRowSize = grayRowSize(newWidth, bpp);
    // The memory must start zeroed, because the loop below skips level 0 and only ORs the other
    // levels in.
    uint8_t* rotated =
        static_cast<uint8_t*>(calloc(pixelMemorySize(newWidth, newHeight, newRowSize), 1));
    // When memory is refused the picture stays as it was, unturned and with its old size; the
    // caller is not told.
    if (!rotated) return;
    for (int i = 0; i < oldHeight; ++i) {
        const uint8_t* row = data + size_t(i) * rowSize;
        for (int j = 0; j < oldWidth; ++j) {
            const uint32_t level = grayLevelAt(row, j, bpp);
            if (!level) continue;
            int nx, ny;
            if (angle == 1) {
                // The first row becomes the last column: in a picture 3 rows high the top left
                // pixel lands at x = 2, y = 0.
                nx = oldHeight - 1 - i;
                ny = j;
            } else if (angle == 3) {
                nx = i;
                ny = oldWidth - 1 - j;
            } else {
                nx = oldWidth - 1 - j;
                ny = oldHeight - 1 - i;
            }
            // The mask picks one pixel out of a byte filled with the level: level 2 at nx = 1
            // gives 0xAA & 0x30 = 0x20.
            uint8_t* p = grayPixelByte(rotated + size_t(ny) * newRowSize, nx, bpp);
            *p |= uint8_t(filledGrayByte(level, bpp) & grayPixelMask(nx, bpp));
        }
    }
    free(data);
    data = rotated;
    width = newWidth;
    height = newHeight;
    rowSize = newRowSize;
    keepClipInside();
}

// ---------------------------------------------------------------- colour buffer

BkColorDrawBuf::BkColorDrawBuf(int width, int height) {
    backgroundColor = 0xFFFFFF;
    textColor = 0;
    resize(width, height);
}

void BkColorDrawBuf::resize(int newWidth, int newHeight) {
    newWidth = std::max(newWidth, 0);
    // Rows are four bytes per pixel with no padding, which lets clear and the half turn treat the
    // buffer as one run of pixels.
    replacePixels(newWidth, newHeight, newWidth * 4);
}

uint8_t* BkColorDrawBuf::getScanLine(int y) {
    // Rows outside the buffer give null, so a caller taking arbitrary y values must test the
    // result.
    if (!data || y < 0 || y >= height) return nullptr;
    return data + size_t(y) * rowSize;
}

void BkColorDrawBuf::clear(uint32_t colour) {
    if (!data) return;
    // Ignores the clip and leaves it set as it was.
    std::fill_n(pixelRow(0), size_t(width) * height, colour);
}

uint32_t BkColorDrawBuf::getPixel(int x, int y) {
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixelRow(y)[x];
}

void BkColorDrawBuf::fillRect(int left, int top, int right, int bottom, uint32_t colour) {
    if (!clipArea(left, top, right, bottom)) return;
    for (int y = top; y < bottom; ++y)
        std::fill(pixelRow(y) + left, pixelRow(y) + right, colour);
}

void BkColorDrawBuf::fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                                     uint32_t colour1, const uint8_t* pattern) {
    if (!clipArea(left, top, right, bottom)) return;
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = pixelRow(y);
        const uint8_t bits = pattern[y & 3];
        for (int x = left; x < right; ++x)
            row[x] = (bits & (0x80 >> (x & 7))) ? colour1 : colour0;
    }
}

void BkColorDrawBuf::blendBitmap(int x, int y, const uint8_t* bitmap, int bitmapWidth,
                                 int bitmapHeight, const uint32_t* palette) {
    BitmapSpan span;
    if (!data || !bitmap || !clipBitmap(clip, x, y, bitmapWidth, bitmapHeight, span)) return;
    // The first palette entry replaces the buffer's text colour when a palette is given.
    const uint32_t ink = palette ? *palette : textColor;
    // Red and blue are blended together in one word: blue times at most 15 stays below 65536, so
    // it cannot carry into red. Green is blended separately for the same reason.
    const uint32_t inkRB = ink & 0xFF00FF, inkG = ink & 0xFF00;
    for (int r = 0; r < span.height; ++r) {
        const uint8_t* src = bitmap + size_t(span.srcY + r) * bitmapWidth + span.srcX;
        uint32_t* dst = pixelRow(span.top + r) + span.left;
        for (int c = 0; c < span.width; ++c) {
            // Sixteenths of coverage: 15 is solid ink, 0 leaves the pixel.
            const uint32_t m = src[c] >> 4;
            if (m == 15) {
                dst[c] = ink & 0xFFFFFF;
            } else if (m) {
                const uint32_t old = dst[c];
                uint32_t rb = ((inkRB * m + (old & 0xFF00FF) * (15 - m)) >> 4) & 0xFF00FF;
                uint32_t g = ((inkG * m + (old & 0xFF00) * (15 - m)) >> 4) & 0xFF00;
                dst[c] = rb | g;
            }
        }
    }
}

// This buffer's own clip plays no part; only the target's does. A 32-bit target has its pixels
// replaced, while gray targets get ink ORed in, so the area there should be blank beforehand if
// only this picture is to show.
void BkColorDrawBuf::drawTo(BkDrawBuf* target, int x, int y) {
    if (!data || !target) return;
    bkRect area(x, y, x + width, y + height);
    bkRect targetClip;
    target->getClipRect(&targetClip);
    if (!area.intersect(targetClip)) return;
    const int bpp = target->getBitsPerPixel();
    if (bpp != 32 && bpp != 2 && bpp != 1) return;
    for (int ty = area.top; ty < area.bottom; ++ty) {
        // The area was cut to the target's clip, so the offsets skip the rows and columns of the
        // source that fall outside it.
        const uint32_t* src = pixelRow(ty - y) + (area.left - x);
        uint8_t* dst = target->getScanLine(ty);
        if (!dst) continue;
        if (bpp == 32) {
            memcpy(reinterpret_cast<uint32_t*>(dst) + area.left, src,
                   size_t(area.width()) * sizeof(uint32_t));
            continue;
        }
        for (int tx = area.left; tx < area.right; ++tx) {
            // Only the low byte is read as brightness. Gray levels run the other way, higher being
            // darker: at 2 bits, 255 gives 0, 100 gives 2 and 0 gives 3.
            const uint32_t blue = *src++ & 0xFF;
            if (bpp == 2) {
                dst[tx >> 2] |= uint8_t((3 - (blue >> 6)) << (6 - 2 * (tx & 3)));
            } else if (blue < 128) {
                dst[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
            }
        }
    }
}

void BkColorDrawBuf::rotate(int angle) {
    angle &= 3;
    if (angle == 0 || !data) return;
    uint32_t* pixels = pixelRow(0);
    const size_t count = size_t(width) * height;
    if (angle == 2) {
        std::reverse(pixels, pixels + count);
        return;
    }
    // Plain malloc is enough, since the loop writes every target pixel once.
    uint32_t* rotated = static_cast<uint32_t*>(malloc(count * sizeof(uint32_t)));
    if (!rotated) return;
    for (int i = 0; i < height; ++i) {
        const uint32_t* row = pixelRow(i);
        for (int j = 0; j < width; ++j) {
            // New width is the old height.
            size_t to = angle == 1 ? size_t(j) * height + (height - 1 - i)
                                   : size_t(width - 1 - j) * height + i;
            // For a clockwise turn of a 4 x 3 picture, row 0, column 1 goes to index 1 * 3 + 2 =
            // 5, which is row 1, column 2 of the new picture 3 wide.
            rotated[to] = row[j];
        }
    }
    free(data);
    data = reinterpret_cast<uint8_t*>(rotated);
    // The swap must come before the row size is computed, which needs the new width, and before
    // the clip is cut to the new bounds.
    std::swap(width, height);
    rowSize = width * 4;
    keepClipInside();
}
