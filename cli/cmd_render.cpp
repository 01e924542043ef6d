// render BOOK OUTDIR: the screens of the book as PNG files OUTDIR/page-0001.png
// ..., drawn by the view exactly as the reader shows them (header, cover, two
// pages, rotation). A file is named after the first page it shows; in scroll
// mode after the screen's number, one screen a window height further down.
// With --open-link N each screen is drawn as a click on its N-th link leaves
// it (a note open over the page, or the page a link leads to).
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

// The screen as a click on its N-th link leaves it: a note opens over the
// page, other links lead to their page, which is drawn in place of the
// screen.
void openLink(BkDocView& view, const CliOptions& options) {
    int index = options.openLink - 1;
    if (index < 0 || index >= static_cast<int>(view.getPageLinks().size())) return;
    BkDrawnLink link = view.getPageLinks()[index];
    view.followLink(link, true);
}

bool writeScreen(BkDocView& view, const CliOptions& options, const std::string& dir, int number) {
    openLink(view, options);
    std::string path = pageFileName(dir, number);
    if (writeDrawBufPng(view.getDrawBuffer(), path.c_str())) {
        if (options.verbose) writeOut(path + "\n");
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

bool renderPages(BkDocView& view, const CliOptions& options, const std::string& dir) {
    int count = view.getPageCount();
    int step = view.getVisiblePageCount();
    for (int page = 0; page < count; page += step) {
        if (options.lastPage > 0 && page + 1 > options.lastPage) break;
        bool wanted =
            pageInRange(options, page + 1) || (step == 2 && pageInRange(options, page + 2));
        if (!wanted) continue;
        view.goToPage(page);
        if (!writeScreen(view, options, dir, page + 1)) return false;
    }
    return true;
}

bool renderScroll(BkDocView& view, const CliOptions& options, const std::string& dir) {
    return forEachScrollScreen(view, options,
                               [&](int number) { return writeScreen(view, options, dir, number); });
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
    2,        runRender,     kOptType | kOptPage | kOptPages | kOptEngine | kOptVerbose | kOptLink};
