// Opening the book of a command and writing its output.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli.h"

bool openBook(BkDocView& view, const CliOptions& options) {
    if (!options.cssFile.empty()) {
        std::ifstream in(options.cssFile, std::ios::binary);
        std::stringstream css;
        css << in.rdbuf();
        if (!in) {
            fprintf(stderr, "ombrel-cli: %s: cannot read style sheet\n", options.cssFile.c_str());
            return false;
        }
        std::string text = css.str();
        view.setStyleSheet(lString8(text.c_str(), static_cast<int>(text.size())));
    }
    if (!view.loadDocument(options.arguments[0].c_str())) {
        reportBookError(options, describeOpenError(view.getOpenError()));
        return false;
    }
    return true;
}

void reportBookError(const CliOptions& options, const std::string& what) {
    fprintf(stderr, "ombrel-cli: %s: %s\n", options.arguments[0].c_str(), what.c_str());
}

void writeOut(const std::string& text) {
    fwrite(text.data(), 1, text.size(), stdout);
}

void writeOut(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    fwrite(bytes.c_str(), 1, bytes.length(), stdout);
}
