// info BOOK: what the book is, as "key: value" lines (with --history FILE
// followed by its bookmarks), or with --json as one JSON object with the
// same keys (UTF-8, numbers as numbers).
#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"
#include "ombookmarks.h"

namespace {

struct Fact {
    const char* key;
    std::string value;  // UTF-8
    bool number;
};

std::string utf8Of(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    return std::string(bytes.c_str(), static_cast<size_t>(bytes.length()));
}

// A JSON string literal: quotes, backslashes and control characters escaped,
// every other byte of the UTF-8 text kept.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void writeLines(const std::vector<Fact>& facts) {
    for (const Fact& fact : facts)
        writeOut(std::string(fact.key) + ": " + fact.value + "\n");
}

void writeJson(const std::vector<Fact>& facts) {
    std::string out = "{";
    for (size_t i = 0; i < facts.size(); ++i) {
        if (i > 0) out += ", ";
        out += jsonString(facts[i].key) + ": ";
        out += facts[i].number ? facts[i].value : jsonString(facts[i].value);
    }
    writeOut(out + "}\n");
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
    writeOut("bookmarks: " + std::to_string(count) + "\n");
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
        writeOut("bookmark: " + std::string(bookmarkTypeName(mark.type)) + " page " + page + " " +
                 percent + " " + encodeUtf8(label).c_str() + "\n");
    }
}

int runInfo(const CliOptions& options) {
    if (options.json && !options.historyFile.empty()) {
        // The bookmark lines are no part of the JSON object.
        fprintf(stderr, "ombrel-cli: --history does not go with --json\n");
        return kExitBadUsage;
    }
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
    // --visual: as a screen shows them, for comparing with a picture or a
    // terminal that does no bidi of its own.
    auto shown = [&](const lString16& text, BkTextDirection direction) {
        return utf8Of(options.visual ? visualOrder(text, direction) : text);
    };
    std::vector<Fact> facts = {
        {"format", docFormatName(view.getDocFormat()), false},
        {"encoding", utf8Of(view.getEncodingName()), false},
        {"language", utf8Of(view.getLanguage()), false},
        {"title", shown(view.getTitle(), view.getTitleDirection()), false},
        {"title direction", directionName(view.getTitleDirection()), false},
        {"authors", shown(view.getAuthors(), view.getAuthorsDirection()), false},
        {"authors direction", directionName(view.getAuthorsDirection()), false},
        {"series", utf8Of(view.getSeries()), false},
        {"progression", directionName(view.getPageProgression()), false},
        {"elements", std::to_string(elements), true},
        {"text-nodes", std::to_string(textNodes), true},
    };
    // Only formats with versions (EPUB 2 or 3) name one.
    if (!view.getFormatVersion().empty())
        facts.insert(facts.begin() + 1, {"version", utf8Of(view.getFormatVersion()), false});
    // Only a book that tags its title's language (an EPUB's xml:lang) names it.
    if (!view.getTitleLanguage().empty()) {
        auto after = std::find_if(facts.begin(), facts.end(), [](const Fact& fact) {
            return std::string(fact.key) == "title direction";
        });
        facts.insert(after + 1, {"title language", utf8Of(view.getTitleLanguage()), false});
    }
    // The faces the book embeds and that loaded: "Family (italic, 700), ...".
    std::string fonts;
    for (const BkEmbeddedFaceInfo& face : view.getEmbeddedFaces()) {
        if (!fonts.empty()) fonts += ", ";
        fonts += std::string(face.family.c_str()) + " (" + (face.italic ? "italic" : "normal") +
                 ", " + std::to_string(face.weight) + ")";
    }
    if (!fonts.empty()) facts.push_back({"fonts", fonts, false});
    int pages = layOutPageCount(view, options, engineReady);
    if (pages >= 0) facts.push_back({"pages", std::to_string(pages), true});
    if (options.json) {
        writeJson(facts);
    } else {
        writeLines(facts);
        if (!options.historyFile.empty()) writeBookmarks(view, options.historyFile);
    }
    return kExitOk;
}

}  // namespace

const CliCommand infoCommand = {
    "info",
    "BOOK",
    "format, encoding, language, title, authors and their directions, series, page progression, "
    "element and text-node counts, page count",
    1,
    runInfo,
    kOptType | kOptPage | kOptEngine | kOptJson | kOptHistory | kOptVisual};
