// export-wol BOOK OUT: the book as a WOL file for 600x800 reading devices,
// its pages with --bits bits per pixel and a contents of --levels levels.
// The book is laid out for the device, whatever the page options say; the
// font size and interline options apply.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli.h"

namespace {

const int kProgressBarWidth = 40;

// A bar on standard error, redrawn when the percentage moves; only when
// standard error is a terminal (a log file would fill with bars) and the
// user did not ask for quiet.
class ProgressBar {
public:
    explicit ProgressBar(bool quiet) : shown(!quiet && isatty(STDERR_FILENO)) {}
    ~ProgressBar() { endLine(); }

    // Ends the bar's line, so that a message after it starts on its own.
    void endLine() {
        if (shown && percent >= 0) fputc('\n', stderr);
        percent = -1;
    }

    bool update(int done, int total) {
        if (!shown || total <= 0) return true;
        int now = int(int64_t(done) * 100 / total);
        if (now == percent) return true;
        percent = now;
        int filled = now * kProgressBarWidth / 100;
        std::string bar =
            std::string(size_t(filled), '#') + std::string(size_t(kProgressBarWidth - filled), ' ');
        fprintf(stderr, "\rexport-wol [%s] %3d%% %d/%d pages", bar.c_str(), now, done, total);
        fflush(stderr);
        return true;
    }

private:
    bool shown;
    int percent = -1;
};

int runExportWol(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        applyLayoutOptions(view, options);
        if (openBook(view, options)) {
            const std::string& out = options.arguments[1];
            ProgressBar bar(options.quiet);
            auto progress = [&bar](int done, int total) { return bar.update(done, total); };
            bool written =
                view.exportWolFile(out.c_str(), options.wolBits == 2, options.wolLevels, progress);
            bar.endLine();
            if (written) {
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
