// info BOOK: what the book is, as "key: value" lines.
#include <string>

#include "cli.h"

namespace {

void writeFact(const char* key, const lString16& value) {
    writeOut(std::string(key) + ": ");
    writeOut(value);
    writeOut(std::string("\n"));
}

void writeFact(const char* key, const std::string& value) {
    writeOut(std::string(key) + ": " + value + "\n");
}

int runInfo(const CliOptions& options) {
    BkDocView view;
    bool engineReady = setUpEngine(options);
    applyLayoutOptions(view, options);
    if (!openBook(view, options)) return kExitFailed;
    long elements = 0;
    long textNodes = 0;
    view.getDocument()->getRootNode()->forEachNode([&](ldomNode* node) {
        if (node->isRoot()) return;
        if (node->isText()) {
            ++textNodes;
        } else {
            ++elements;
        }
    });
    writeFact("format", std::string(docFormatName(view.getDocFormat())));
    if (!view.getFormatVersion().empty()) writeFact("version", view.getFormatVersion());
    writeFact("encoding", view.getEncodingName());
    writeFact("language", view.getLanguage());
    writeFact("title", view.getTitle());
    writeFact("authors", view.getAuthors());
    writeFact("series", view.getSeries());
    writeFact("elements", std::to_string(elements));
    writeFact("text-nodes", std::to_string(textNodes));
    int pages = layOutPageCount(view, options, engineReady);
    if (pages >= 0) writeFact("pages", std::to_string(pages));
    return kExitOk;
}

}  // namespace

const CliCommand infoCommand = {
    "info", "BOOK",
    "format, encoding, language, title, authors, series, element and text-node counts, page count",
    1, runInfo};
