// render BOOK OUTDIR: the screens of the book as PNG files OUTDIR/page-0001.png
// ..., drawn by the view exactly as the reader shows them (header, cover, two
// pages, rotation). A file is named after the first page it shows; in scroll
// mode after the screen's number, one screen a window height further down.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli.h"

namespace {

std::string pageFileName(const std::string& dir, int number) {
    char name[32];
    snprintf(name, sizeof name, "page-%04d.png", number);
    return dir + "/" + name;
}

bool writeScreen(BkDocView& view, const std::string& dir, int number, bool verbose) {
    std::string path = pageFileName(dir, number);
    if (writeDrawBufPng(view.getDrawBuffer(), path.c_str())) {
        if (verbose) writeOut(path + "\n");
        return true;
    }
    fprintf(stderr, "ombrel-cli: cannot write %s\n", path.c_str());
    return false;
}

// Screens the book gives: pages (two a screen side by side count as two),
// or in scroll mode windows of the page area's height.
int screenCount(BkDocView& view) {
    if (view.getViewMode() == 1) return view.getPageCount();
    int screen = view.getPageAreaHeight();
    return screen > 0 ? (view.getFullHeight() + screen - 1) / screen : 0;
}

// Screens numbered from 1; --pages A-B picks some of them.
bool inRange(const CliOptions& options, int number) {
    if (options.firstPage > 0 && number < options.firstPage) return false;
    if (options.lastPage > 0 && number > options.lastPage) return false;
    return true;
}

bool renderPages(BkDocView& view, const CliOptions& options, const std::string& dir) {
    int count = view.getPageCount();
    int step = view.getVisiblePageCount();
    for (int page = 0; page < count; page += step) {
        if (options.lastPage > 0 && page + 1 > options.lastPage) break;
        bool wanted = inRange(options, page + 1) || (step == 2 && inRange(options, page + 2));
        if (!wanted) continue;
        view.goToPage(page);
        if (!writeScreen(view, dir, page + 1, options.verbose)) return false;
    }
    return true;
}

bool renderScroll(BkDocView& view, const CliOptions& options, const std::string& dir) {
    int height = view.getFullHeight();
    int screen = view.getPageAreaHeight();
    for (int number = 1, y = 0; y < height; ++number, y += screen) {
        if (options.lastPage > 0 && number > options.lastPage) break;
        if (!inRange(options, number)) continue;
        view.doCommand(BkDocViewCommand::GoToPos, y);
        if (!writeScreen(view, dir, number, options.verbose)) return false;
        if (view.getPos() < y) break;  // the last screen reached the end
    }
    return true;
}

int renderLaidOutBook(BkDocView& view, const CliOptions& options, const std::string& dir) {
    int screens = screenCount(view);
    if (options.firstPage > screens) {
        // Nothing would be written: the range is a mistake, not an empty result.
        reportBookError(options,
                        "--pages starts beyond the book's " + std::to_string(screens) + " pages");
        return kExitBadUsage;
    }
    bool written = view.getViewMode() == 1 ? renderPages(view, options, dir)
                                           : renderScroll(view, options, dir);
    return written ? kExitOk : kExitFailed;
}

int runRender(const CliOptions& options) {
    std::string dir = options.arguments[1];
    mkdir(dir.c_str(), 0755);
    struct stat info;
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        fprintf(stderr, "ombrel-cli: cannot create %s\n", dir.c_str());
        return kExitFailed;
    }
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        if (openLaidOutBook(view, options)) status = renderLaidOutBook(view, options, dir);
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand renderCommand = {
    "render", "BOOK OUTDIR", "page images OUTDIR/page-0001.png ... as the reader draws them",
    2,        runRender,     kOptType | kOptPage | kOptPages | kOptEngine | kOptVerbose};
