// A search pattern and a book: the first line of the input is the pattern
// (also read as a go-to target), the rest the book. The book is laid out,
// searched, and the first hits mapped back to ranges, context and plain
// text; the first and last pages are taken as selections and bookmarked.
#include "bkfind.h"
#include "bkgoto.h"
#include "bkselection.h"
#include "ombookmarks.h"
#include "support.h"

namespace {

// Hits mapped back per input: enough to reach every mapping path.
const size_t kHitsMapped = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzzBaseFont().isNull()) return 0;  // no fonts: nothing to lay out
    size_t line = 0;
    while (line < size && data[line] != '\n')
        ++line;
    if (line == size) return 0;
    lString16 pattern = decodeUtf8(reinterpret_cast<const char*>(data), int(line));
    BkDocView view(fuzzEngine());
    if (!view.loadDocument(inputStream(data + line + 1, size - line - 1))) return 0;
    view.resize(240, 320);
    if (!view.isRendered()) return 0;
    BkFindSession find;
    BkSearchOptions options;
    options.yoAsYe = (size & 1) != 0;
    find.search(view, pattern, options);
    for (size_t i = 0; i < find.hits().size() && i < kHitsMapped; ++i) {
        DocRange range = find.index().rangeOf(find.hits()[i]);
        find.index().contextOf(find.hits()[i]);
        find.index().positionOf(range.start.getPointer());
        getRangeText(range);
    }
    find.goToNext(view);
    find.markShownHits(view);
    find.goToPrevious(view);
    view.draw();
    BkGoToTarget target;
    if (parseGoToTarget(pattern, target)) goToTarget(view, target);
    Bookmark page = makePageBookmark(view, 0);
    Bookmark highlight = makeHighlight(view, pageRange(view, view.getPageCount() - 1), pattern, 0);
    DocRangeList ranges;
    appendHighlightRanges(view.getDocument(), {page, highlight}, ranges);
    isStaleBookmark(view.getDocument(), highlight);
    return 0;
}
