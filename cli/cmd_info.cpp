// info BOOK: what the book is, as "key: value" lines.
#include <string>

#include "cli.h"
#include "ombookmarks.h"

namespace {

void writeFact(const char* key, const lString16& value) {
    writeOut(std::string(key) + ": ");
    writeOut(value);
    writeOut(std::string("\n"));
}

void writeFact(const char* key, const std::string& value) {
    writeOut(std::string(key) + ": " + value + "\n");
}

// The book's bookmarks and highlights from the history file: "bookmarks: N",
// then one "bookmark:" line each with type, page (or "stale"), percent and
// its name, note or text.
void writeBookmarks(BkDocView& view, const std::string& historyFile) {
    FileHistory history;
    history.loadFromFile(decodeUtf8(historyFile.c_str(), -1));
    lString16 folder, name;
    splitPath(view.getFileName(), folder, name);
    const FileHistoryRecord* record =
        history.getRecord(history.findRecord(name, int32_t(view.getFileSize())));
    size_t count = record ? record->bookmarks.size() : 0;
    writeFact("bookmarks", std::to_string(count));
    for (size_t i = 0; i < count; ++i) {
        const Bookmark& mark = record->bookmarks[i];
        std::string page = "stale";
        if (!isStaleBookmark(view.getDocument(), mark)) {
            int index = view.getPageOfPointer(createPointer(view.getDocument(), mark.startPoint));
            page = index >= 0 ? std::to_string(index + 1) : std::string("-");
        }
        lString16 label = bookmarkLabel(mark);
        for (int c = 0; c < label.length(); ++c)
            if (label[c] == '\n') label[c] = ' ';  // one line a bookmark
        char percent[16];
        snprintf(percent, sizeof(percent), "%d.%02d%%", mark.percent / 100, mark.percent % 100);
        writeFact("bookmark", std::string(bookmarkTypeName(mark.type)) + " page " + page + " " +
                                  percent + " " + encodeUtf8(label).c_str());
    }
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
    if (!options.historyFile.empty()) writeBookmarks(view, options.historyFile);
    return kExitOk;
}

}  // namespace

const CliCommand infoCommand = {
    "info", "BOOK",
    "format, encoding, language, title, authors, series, element and text-node counts, page count",
    1, runInfo};
