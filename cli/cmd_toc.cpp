// toc BOOK: the table of contents, one item a line, indented two blanks a
// level, with the 1-based page number it starts on after a tab.
#include <string>

#include "cli.h"

namespace {

void writeItems(BkDocView& view, const TocItem& item) {
    for (const std::unique_ptr<TocItem>& child : item.children) {
        int page = view.getPageOfPointer(child->position);
        writeOut(std::string(2 * (child->level - 1), ' '));
        writeOut(child->name);
        writeOut("\t" + (page >= 0 ? std::to_string(page + 1) : std::string("-")) + "\n");
        writeItems(view, *child);
    }
}

int runToc(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        if (openLaidOutBook(view, options)) {
            writeItems(view, view.getToc());
            status = kExitOk;
        }
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand tocCommand = {
    "toc", "BOOK", "the table of contents, indented by level, with page numbers",
    1,     runToc, kOptType | kOptPage | kOptEngine};
