// Picture sources of every format (PNG, JPEG, GIF, WebP, SVG): the bytes as a
// picture, drawn at its own size and scaled into a colour and a grey buffer.
#include "bkimage.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BkImageSourceRef image = createStreamImageSource(nullptr, inputStream(data, size));
    if (image.isNull()) return 0;
    BkColorDrawBuf colour(64, 48);
    BkGrayDrawBuf grey(64, 48, 2);
    BkDrawBuf* buffers[] = {&colour, &grey};
    for (BkDrawBuf* buf : buffers) {
        buf->drawImage(image, 3, 2, image->getWidth(), image->getHeight());
        buf->drawImage(image, -5, 7, 50, 30);
    }
    return 0;
}
