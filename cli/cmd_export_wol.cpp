// export-wol BOOK OUT: the book as a WOL file for 600x800 reading devices,
// its pages with --bits bits per pixel and a contents of --levels levels.
// The book is laid out for the device, whatever the page options say; the
// font size and interline options apply.
#include <cstdio>

#include "cli.h"

namespace {

int runExportWol(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        applyLayoutOptions(view, options);
        if (openBook(view, options)) {
            const std::string& out = options.arguments[1];
            if (view.exportWolFile(out.c_str(), options.wolBits == 2, options.wolLevels)) {
                status = kExitOk;
            } else if (view.getExportError() == BkExportError::NoPages) {
                fprintf(stderr, "%s\n", describeExportError(view.getExportError()));
            } else {
                fprintf(stderr, "ombrel-cli: cannot write %s\n", out.c_str());
            }
        }
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand exportWolCommand = {"export-wol",
                                     "BOOK OUT.wol",
                                     "the book as a WOL file for reading devices",
                                     2,
                                     runExportWol,
                                     kOptType | kOptEngine | kOptWol};
