// Any bytes as a book: loaded by the document view (ZIP, FictionBook, plain
// text), laid out at a small window size and every page drawn, in the view's
// own buffer and into a grey one; the first links of each page followed as a
// click would (notes opened, scrolled and gone to) and undone with Back.
#include "bkdocview.h"
#include "support.h"

namespace {

// Links followed on each page: enough to meet every kind, few enough that
// a page of thousands of links stays quick.
const size_t kLinksFollowedPerPage = 8;

void followLinks(BkDocView& view, int page) {
    BkDrawnLinkList links = view.getPageLinks();
    for (size_t i = 0; i < links.size() && i < kLinksFollowedPerPage; ++i) {
        if (view.followLink(links[i], true) == BkDocView::LinkResult::NoteShown) {
            view.scrollNote(100);
            view.goToShownNote();
        }
        view.goBack();
        view.goForward();
        view.goToPage(page);
    }
}

}  // namespace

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
        followLinks(view, i);
    }
    return 0;
}
