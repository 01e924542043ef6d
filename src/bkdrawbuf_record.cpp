// The recording surface: one transcript line per drawing call.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "bkdrawbuf.h"

// this-> picks the clamped members over the parameters of the same name. Members are initialised
// in declaration order, so clip relies on width and height being declared before it.
BkRecordingDrawBuf::BkRecordingDrawBuf(int width, int height)
    : width(std::max(width, 0)),
      height(std::max(height, 0)),
      clip(0, 0, this->width, this->height) {}

// vsnprintf cuts the text at 159 characters and the newline is added afterwards, so even a cut
// line is properly ended.
void BkRecordingDrawBuf::record(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    lines += line;
    lines += '\n';
}

void BkRecordingDrawBuf::setClipRect(const bkRect* rect) {
    // Null stands for the whole surface. The rectangle is kept and logged as cut, not as given:
    // -5..150 across a surface 100 wide becomes 0..100.
    clip = rect ? *rect : bkRect(0, 0, width, height);
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, width);
    clip.bottom = std::min(clip.bottom, height);
    record("clip %d %d %d %d", clip.left, clip.top, clip.right, clip.bottom);
}

void BkRecordingDrawBuf::rotate(int angle) {
    // The mask folds quarter turns into 0..3, so 5 is logged as 1 and -1 as 3; an odd number of
    // turns exchanges the sides.
    angle &= 3;
    record("rotate %d", angle);
    if (angle & 1) std::swap(width, height);
}

void BkRecordingDrawBuf::invert() {
    record("invert");
}

void BkRecordingDrawBuf::clear(uint32_t colour) {
    record("clear #%06x", colour & 0xFFFFFF);
}

void BkRecordingDrawBuf::fillRect(int left, int top, int right, int bottom, uint32_t colour) {
    record("fill %d %d %d %d #%06x", left, top, right, bottom, colour & 0xFFFFFF);
}

void BkRecordingDrawBuf::fillRectPattern(int left, int top, int right, int bottom, uint32_t colour0,
                                         uint32_t colour1, const uint8_t* pattern) {
    // Reads four bytes through pattern, which must therefore point to at least that many.
    record("pattern %d %d %d %d #%06x #%06x %02x%02x%02x%02x", left, top, right, bottom,
           colour0 & 0xFFFFFF, colour1 & 0xFFFFFF, pattern[0], pattern[1], pattern[2], pattern[3]);
}

void BkRecordingDrawBuf::resize(int newWidth, int newHeight) {
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    // The old clip ends with the old size; the transcript gets no clip line for this, only the
    // resize.
    clip = bkRect(0, 0, width, height);
    record("resize %d %d", width, height);
}

void BkRecordingDrawBuf::blendBitmap(int x, int y, const uint8_t*, int bitmapWidth,
                                     int bitmapHeight, const uint32_t* palette) {
    // The bitmap's bytes are left out of the transcript. The colour is the palette's first entry
    // or, without a palette, textColor.
    record("glyph %d %d %d %d #%06x", x, y, bitmapWidth, bitmapHeight,
           (palette ? *palette : textColor) & 0xFFFFFF);
}

void BkRecordingDrawBuf::drawImage(BkImageSourceRef image, int x, int y, int imageWidth,
                                   int imageHeight) {
    int sw = image.isNull() ? 0 : image->getWidth();
    int sh = image.isNull() ? 0 : image->getHeight();
    record("image %d %d %d %d %d %d", x, y, imageWidth, imageHeight, sw, sh);
}
