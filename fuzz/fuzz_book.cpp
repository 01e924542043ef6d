// Any bytes as a book: loaded by the document view (ZIP, FictionBook, plain
// text), laid out at a small page size and every page drawn.
#include "bkdocview.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BkDocView view;
    if (!view.loadDocument(inputStream(data, size))) return 0;
    if (!view.getDocStyleSheet()) return 0;
    renderAndDrawPages(view.getDocument(), *view.getDocStyleSheet(), 240, 180);
    return 0;
}
