// Shared by the fuzz targets: the input as a stream, the fonts, and the
// book loading and drawing that several targets end with.
#ifndef OMBREL_FUZZ_SUPPORT_H
#define OMBREL_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "bkdrawbuf.h"
#include "bkengine.h"
#include "bkfont.h"
#include "bkrender.h"
#include "bkstream.h"
#include "bkstyle.h"
#include "ldomdocument.h"

// A read-only stream over the fuzzer's bytes (lent for the call).
SharedRef<BkStream> inputStream(const uint8_t* data, size_t size);

// The targets' own engine context, with the shipped fonts registered on
// first use; it lives as long as the process.
BkEngine& fuzzEngine();

// The body font of fuzzEngine; null when no font could be loaded.
BkFontRef fuzzBaseFont();

// Lays the document out `width` pixels wide in pages `pageHeight` high and
// draws every page into a colour and a grey buffer of that size.
void renderAndDrawPages(ldomDocument* document, const BkStyleSheet& sheet, int width,
                        int pageHeight);

#endif
