// search BOOK TEXT: every hit of TEXT as "page: N" and a line of context
// (tab between), then "hits: COUNT" with the count of the whole book. Exit
// status 0 with hits, 1 with none.
#include <string>

#include "bksearch.h"
#include "cli.h"

namespace {

int runSearch(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        if (openLaidOutBook(view, options)) {
            BkSearchIndex index(view.getDocument());
            BkSearchOptions searchOptions;
            searchOptions.yoAsYe = options.yoAsYe;
            lString16 pattern = decodeUtf8(options.arguments[1].c_str(), -1);
            size_t total = index.count(pattern, searchOptions);
            size_t limit = options.searchLimit >= 0 ? size_t(options.searchLimit) : total;
            for (const BkSearchHit& hit : index.findAll(pattern, searchOptions, limit)) {
                int page = view.getPageOfPointer(index.rangeOf(hit).start.getPointer());
                writeOut("page: " + (page >= 0 ? std::to_string(page + 1) : std::string("-")) +
                         "\t");
                writeOut(index.contextOf(hit));
                writeOut(std::string("\n"));
            }
            writeOut("hits: " + std::to_string(total) + "\n");
            status = total > 0 ? kExitOk : kExitFailed;
        }
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand searchCommand = {
    "search", "BOOK TEXT", "each hit of TEXT with its page and context, then the count",
    2,        runSearch,   kOptType | kOptPage | kOptEngine | kOptSearch};
