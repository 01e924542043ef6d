// What the commands of ombrel-cli share: the parsed command line, the
// command record, and opening the book named on it.
#ifndef OMBREL_CLI_H
#define OMBREL_CLI_H

#include <functional>
#include <string>
#include <vector>

#include "bkdocview.h"

// Exit statuses.
const int kExitOk = 0;
const int kExitFailed = 1;    // the book cannot be opened or the work fails
const int kExitBadUsage = 2;  // usage text on standard error

// Groups of options, by what they act on; a command lists the groups it
// takes, and an option of another group is refused as bad usage.
enum CliOptionGroup : unsigned {
    kOptType = 1,       // --font-size, --interline, --breaker
    kOptPage = 2,       // --width, --height, --two-pages, --scroll, --rotate, --no-header
    kOptPages = 4,      // --pages
    kOptEngine = 8,     // --fonts, --hyph, --css, --entry, --no-publisher-fonts
    kOptWol = 16,       // --bits, --levels, --quiet
    kOptRuns = 32,      // --runs, --beside-first-fit
    kOptJson = 64,      // --json
    kOptVerbose = 128,  // --verbose
    kOptSearch = 256,   // --limit, --yo-as-ye
    kOptHistory = 512,  // --history
    kOptLink = 1024,    // --open-link
    kOptFaces = 2048,   // dump --faces
    kOptMedia = 4096,   // media --decode
    kOptVisual = 8192,  // info --visual
};

// The parsed command line.
struct CliOptions {
    int width = 600;  // page area, pixels
    int height = 800;
    int fontSize = 0;   // pixels; 0 keeps the view's default
    int interline = 0;  // percent; 0 keeps the view's default
    int firstPage = 0;  // --pages A-B, 1-based; 0 when not given
    int lastPage = 0;
    bool twoPages = false;
    bool scroll = false;
    int rotate = 0;  // quarter turns, 0..3
    bool noHeader = false;
    bool quiet = false;           // export-wol: no progress bar
    int wolBits = 2;              // export-wol: bits per pixel of the pages, 1 or 2
    int wolLevels = 3;            // export-wol: contents levels, 1..3
    int benchRuns = 5;            // bench: runs whose median is reported
    int openLink = 0;             // render: the screen's link followed first, 1-based; 0 none
    int searchLimit = -1;         // search: hits listed at most; -1 all
    bool yoAsYe = false;          // search: е and ё match each other
    bool firstFit = false;        // justified text broken first-fit, not by optimal fit
    bool besideFirstFit = false;  // bench: first-fit layouts timed between the runs too
    std::string historyFile;      // info: the reading history whose bookmarks are listed
    std::string fontsDir;         // empty: beside the executable
    std::string hyphFile;
    std::string cssFile;                  // replaces the built-in style sheet
    std::string archiveEntry;             // the book entry of a ZIP holding several
    bool json = false;                    // info: one JSON object instead of key: value lines
    bool visual = false;                  // info: title and authors in display order
    bool verbose = false;                 // render: the files written, one a line
    bool faces = false;                   // dump: the face each element is drawn with
    bool decode = false;                  // media: each clip decoded through GStreamer
    bool noPublisherFonts = false;        // an EPUB's own fonts left unused
    std::vector<std::string> arguments;   // positional: the command's own, in order
    unsigned givenGroups = 0;             // CliOptionGroup bits of the options given
    std::vector<std::string> givenNames;  // the options given, without "--", in order
};

// The group of an option name (without "--"); 0 when there is no such option.
unsigned cliOptionGroup(const std::string& name);

// Parses argv[first..argc) into options and positional arguments. False with
// a one-line reason for an unknown option or a bad or missing value.
bool parseCliOptions(int argc, char** argv, int first, CliOptions& options, std::string& error);

struct CliCommand {
    const char* name;
    const char* argumentNames;  // for the usage text
    const char* summary;
    int argumentCount;
    // Runs with exactly argumentCount arguments; returns the exit status.
    int (*run)(const CliOptions& options);
    unsigned optionGroups;  // CliOptionGroup bits it takes
};

extern const CliCommand infoCommand;
extern const CliCommand dumpCommand;
extern const CliCommand tocCommand;
extern const CliCommand renderCommand;
extern const CliCommand benchCommand;
extern const CliCommand exportWolCommand;
extern const CliCommand typesetCommand;
extern const CliCommand linesCommand;
extern const CliCommand searchCommand;
extern const CliCommand linksCommand;
extern const CliCommand mediaCommand;

// Loads options.arguments[0] into the view with the options' style sheet.
// On failure prints "ombrel-cli: BOOK: reason" (or why the style sheet is
// unreadable) on standard error and returns false.
bool openBook(BkDocView& view, const CliOptions& options);
// "ombrel-cli: BOOK: what" on standard error, the book named as given.
void reportBookError(const CliOptions& options, const std::string& what);

// Registers the fonts and loads the hyphenation dictionary (from the
// options, else beside the executable). False with a message when no font
// loads or a dictionary named on the command line does not.
bool setUpEngine(const CliOptions& options);
void tearDownEngine();
// Gives the view the layout options (font size, interline, view mode,
// header, rotation); cheap before a book is loaded.
void applyLayoutOptions(BkDocView& view, const CliOptions& options);
// Sizes the view to the options' page area, which lays the book out.
void layOutBook(BkDocView& view, const CliOptions& options);
// applyLayoutOptions, openBook and layOutBook; false with a message when the
// book does not open or cannot be laid out.
bool openLaidOutBook(BkDocView& view, const CliOptions& options);
// The page count of an open book laid out at the options' page area; -1
// when the engine is not ready (no fonts) or the layout fails.
int layOutPageCount(BkDocView& view, const CliOptions& options, bool engineReady);

// Whether the 1-based page (or screen) number lies in --pages A-B (every
// number does without the option).
bool pageInRange(const CliOptions& options, int number);
// Shows the screens of scroll mode one window height apart, numbered from 1
// (the names `render` gives them) within --pages, and calls `visit` with
// each number while it is shown. Stops at the end of the book or at the
// first visit that returns false; false then.
bool forEachScrollScreen(BkDocView& view, const CliOptions& options,
                         const std::function<bool(int number)>& visit);
// Writes UTF-8 to standard output.
void writeOut(const lString16& text);
void writeOut(const std::string& text);

#endif
