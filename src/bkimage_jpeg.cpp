// JPEG pictures through libjpeg.
//
// libjpeg's fatal errors leave through a long jump back into decodeJpeg. All
// memory of a decoding comes from the decompressor's own pools, which
// jpeg_destroy_decompress releases whichever way decoding ended.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "bkimage.h"

namespace {

// Input window of the source manager, in bytes.
const size_t kJpegInputBufferSize = 4096;

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg sees this struct as its manager
    jmp_buf jump;
};

void failDecoding(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void ignoreMessage(j_common_ptr) {}

struct JpegInput {
    jpeg_source_mgr manager;  // first: libjpeg sees this struct as its manager
    BkStream* stream;
    bool atStart;  // nothing has been read yet
    JOCTET buffer[kJpegInputBufferSize];
};

void startInput(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegInput*>(cinfo->src)->atStart = true;
}

// End of data is not an error: a fake end-of-image marker lets the library
// finish the picture with flat lines. Empty data is.
boolean fillInput(j_decompress_ptr cinfo) {
    JpegInput* in = reinterpret_cast<JpegInput*>(cinfo->src);
    uint32_t got = 0;
    in->stream->read(in->buffer, kJpegInputBufferSize, &got);
    if (got == 0) {
        if (in->atStart) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        in->buffer[0] = 0xFF;
        in->buffer[1] = JPEG_EOI;
        got = 2;
    }
    in->manager.next_input_byte = in->buffer;
    in->manager.bytes_in_buffer = got;
    in->atStart = false;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (size_t(count) > src->bytes_in_buffer) {
        count -= long(src->bytes_in_buffer);
        fillInput(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void endInput(j_decompress_ptr) {}

// One decoded CMYK scanline as opaque 0x00RRGGBB pixels. CMYK pictures (as
// written by common desktop tools) store inverted inks.
void convertCmykScanline(const JSAMPLE* in, uint32_t* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        const uint32_t r = uint32_t(in[0]) * in[3] / 255;
        const uint32_t g = uint32_t(in[1]) * in[3] / 255;
        const uint32_t b = uint32_t(in[2]) * in[3] / 255;
        out[x] = (r << 16) | (g << 8) | b;
    }
}

// The library's four-byte layout that reads as 0xXXRRGGBB in a native
// 32-bit word; its filler byte XX is 0xFF.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const J_COLOR_SPACE kWordXrgb = JCS_EXT_XRGB;
#else
const J_COLOR_SPACE kWordXrgb = JCS_EXT_BGRX;
#endif

// The filler byte cleared: opaque 0x00RRGGBB. Four pixels at a time (one
// vector operation where the machine has them), then the rest one by one.
void makeOpaque(uint32_t* pixels, JDIMENSION width) {
    typedef uint32_t Words __attribute__((vector_size(16)));
    const uint32_t kColour = 0x00FFFFFFu;
    const Words colour = {kColour, kColour, kColour, kColour};
    JDIMENSION x = 0;
    for (; x + 4 <= width; x += 4) {
        Words words;
        std::memcpy(&words, pixels + x, sizeof words);
        words &= colour;
        std::memcpy(pixels + x, &words, sizeof words);
    }
    for (; x < width; ++x)
        pixels[x] &= kColour;
}

struct JpegDecoding {
    BkImageSource* image;
    BkImageDecoderCallback* callback;
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    JpegInput input;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
};

bool decodeJpeg(JpegDecoding& d) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxJpegDecoderMemory;
    cinfo->src = &d.input.manager;
    jpeg_read_header(cinfo, TRUE);
    d.width = cinfo->image_width;
    d.height = cinfo->image_height;
    if (!isImageSizeAcceptable(d.width, d.height)) return false;
    if (!d.callback) return true;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : kWordXrgb;
    jpeg_start_decompress(cinfo);
    uint32_t* pixels = static_cast<uint32_t*>(
        (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                   cinfo->output_width * sizeof(uint32_t)));
    // Colour pictures are converted by the library straight into the
    // pixel words; CMYK ones go through a row of samples.
    JSAMPROW direct = reinterpret_cast<JSAMPROW>(pixels);
    JSAMPARRAY samples = cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                            JPOOL_IMAGE, cinfo->output_width * 4, 1)
                              : &direct;
    d.callback->OnStartDecode(d.image);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = int(cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, samples, 1);
        if (cmyk)
            convertCmykScanline(samples[0], pixels, cinfo->output_width);
        else
            makeOpaque(pixels, cinfo->output_width);
        if (!d.callback->OnLineDecoded(d.image, y, pixels)) break;
    }
    // The rest of the data is not needed; abort instead of finishing so that
    // trailing damage after the last line cannot turn into an error.
    jpeg_abort_decompress(cinfo);
    return true;
}

}  // namespace

bool BkJpegImageSource::decode(BkImageDecoderCallback* callback) {
    if (stream.isNull() || stream->setPos(0) != 0) return false;
    JpegDecoding d;
    d.image = this;
    d.callback = callback;
    d.cinfo.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = failDecoding;
    d.errors.manager.output_message = ignoreMessage;
    d.input.manager.init_source = startInput;
    d.input.manager.fill_input_buffer = fillInput;
    d.input.manager.skip_input_data = skipInput;
    d.input.manager.resync_to_restart = jpeg_resync_to_restart;
    d.input.manager.term_source = endInput;
    d.input.manager.next_input_byte = nullptr;
    d.input.manager.bytes_in_buffer = 0;
    d.input.stream = stream.get();
    d.input.atStart = true;
    bool decoded = decodeJpeg(d);
    jpeg_destroy_decompress(&d.cinfo);
    width = decoded ? int(d.width) : 0;
    height = decoded ? int(d.height) : 0;
    if (callback) callback->OnEndDecode(this, !decoded);
    return decoded;
}
