// Any bytes as a book: loaded by the document view (ZIP, FictionBook, plain
// text), laid out at a small window size and every page drawn, in the view's
// own buffer and into a grey one.
#include "bkdocview.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzzBaseFont().isNull()) return 0;  // no fonts: nothing to lay out
    BkDocView view(fuzzEngine());
    if (!view.loadDocument(inputStream(data, size))) return 0;
    view.resize(240, 320);
    if (!view.isRendered()) return 0;
    BkGrayDrawBuf grey(240, 320, 2);
    const BkPageList& pages = view.getPages();
    for (int i = 0; i < view.getPageCount(); ++i) {
        view.goToPage(i);
        view.drawPageTo(&grey, pages[size_t(i)], nullptr, view.getPageCount(), 1);
    }
    return 0;
}
