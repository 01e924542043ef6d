// Opening the book of a command and writing its output.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli.h"

// Loads the book named by the first positional argument into a view, walks a laid out view screen
// by screen, and writes UTF-8 output and error lines. The style sheet, the publisher font switch
// and the archive entry are handed to the view before loadDocument runs. Each failure of openBook
// prints one message before it returns false, so callers need not add their own.
bool openBook(BkDocView& view, const CliOptions& options) {
    if (!options.cssFile.empty()) {
        std::ifstream in(options.cssFile, std::ios::binary);
        std::stringstream css;
        css << in.rdbuf();
        // A file that cannot be opened leaves the failure on `in`. Copying an empty file marks
        // only `css` as failed, so an empty style sheet is accepted.
        if (!in) {
            fprintf(stderr, "ombrel-cli: %s: cannot read style sheet\n", options.cssFile.c_str());
            return false;
        }
        std::string text = css.str();
        view.setStyleSheet(lString8(text.c_str(), static_cast<int>(text.size())));
    }
    view.setPublisherFonts(!options.noPublisherFonts);
    if (!options.archiveEntry.empty())
        view.setArchiveEntry(decodeUtf8(options.archiveEntry.c_str(),
                                        static_cast<int>(options.archiveEntry.size())));
    if (!view.loadDocument(options.arguments[0].c_str())) {
        reportBookError(options, describeOpenError(view.getOpenError()));
        return false;
    }
    return true;
}

void reportBookError(const CliOptions& options, const std::string& what) {
    fprintf(stderr, "ombrel-cli: %s: %s\n", options.arguments[0].c_str(), what.c_str());
}

bool pageInRange(const CliOptions& options, int number) {
    if (options.firstPage > 0 && number < options.firstPage) return false;
    if (options.lastPage > 0 && number > options.lastPage) return false;
    return true;
}

bool forEachScrollScreen(BkDocView& view, const CliOptions& options,
                         const std::function<bool(int number)>& visit) {
    int height = view.getFullHeight();
    int screen = view.getPageAreaHeight();
    // Number and offset advance together even for skipped screens: height 2000 and screen 800 give
    // offsets 0, 800 and 1600 as numbers 1 to 3.
    for (int number = 1, y = 0; y < height; ++number, y += screen) {
        if (options.lastPage > 0 && number > options.lastPage) break;
        if (!pageInRange(options, number)) continue;
        view.doCommand(BkDocViewCommand::GoToPos, y);
        if (!visit(number)) return false;
        if (view.getPos() < y) break;  // the last screen reached the end
    }
    return true;
}

void writeOut(const std::string& text) {
    fwrite(text.data(), 1, text.size(), stdout);
}

void writeOut(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    fwrite(bytes.c_str(), 1, bytes.length(), stdout);
}
