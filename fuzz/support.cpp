/*
 * Gives fuzz targets an in-memory input stream, one lazily built engine with its base font, and a
 * routine that lays a document out and draws selected pages into two buffers.
 */
#include "support.h"

#include <memory>

#include "bklog.h"

SharedRef<BkStream> inputStream(const uint8_t* data, size_t size) {
    static const uint8_t empty = 0;
    // An empty input still passes a valid address, with length 0.
    return createMemoryStream(size ? data : &empty, uint32_t(size));
}

BkEngine& fuzzEngine() {
    static BkEngine engine;
    static bool started = false;
    if (!started) {
        // Set before the fonts load, so a failed initFonts is not tried again on later calls.
        started = true;
        if (engine.initFonts(lString8(OMBREL_FUZZ_FONT_DIR))) {
            engine.fonts().RegisterFont(lString8("DejaVuSerif.ttf"));
            engine.fonts().RegisterFont(lString8("DejaVuSans.ttf"));
            addEastAsianFallbacks(engine.fonts());  // the system's, where installed
        }
    }
    return engine;
}

BkFontRef fuzzBaseFont() {
    static BkFontRef base =
        fuzzEngine().fonts().GetFont(16, 400, false, css_ff_serif, lString8("DejaVu Serif"));
    return base;
}

bool fuzzDrawsPage(int index, int count) {
    // The first kMaxFuzzPagesDrawn - 1 pages and the last one pass: with a limit of 4 and 10
    // pages, that is 0, 1, 2 and 9.
    return index < kMaxFuzzPagesDrawn - 1 || index == count - 1;
}

void renderAndDrawPages(ldomDocument* document, const BkStyleSheet& sheet, int width,
                        int pageHeight) {
    BkFontRef base = fuzzBaseFont();
    if (base.isNull()) return;
    BkPageList pages;
    BkPageSplitter splitter(&pages, pageHeight);
    renderDocument(fuzzEngine(), document, sheet, splitter, width, 0, base, 100);
    BkColorDrawBuf colour(width, pageHeight);
    BkGrayDrawBuf grey(width, pageHeight, 2);
    BkDrawBuf* buffers[] = {&colour, &grey};
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!fuzzDrawsPage(int(i), int(pages.size()))) continue;
        const BkPageRecord& page = pages[i];
        for (BkDrawBuf* buf : buffers) {
            buf->clear(buf->getWhiteColor());
            // The negative start moves the page's top to row 0.
            drawDocument(buf, document->getRootNode(), 0, 0, width, page.height, 0, -page.start,
                         nullptr);
        }
    }
}
