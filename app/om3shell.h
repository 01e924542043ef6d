// The reader's rules that need no window: where its files are, the settings
// keys with their defaults, the window geometry, the page header flags and
// the conversion of a draw buffer into RGB bytes for the screen. The windows
// (om3app, om3frame, om3view, histlist) build on these.
#ifndef OMBREL_OM3SHELL_H
#define OMBREL_OM3SHELL_H

#include <cstdint>
#include <string>

#include "bkdirection.h"
#include "bkstring.h"
#include "omprops.h"

class BkDrawBuf;

extern const char* const kOm3Title;           // "Ombrel 3.0.9"
extern const char* const kOm3SettingsFile;    // "om3.ini"
extern const char* const kOm3HistoryFile;     // "om3hist.bmk"
extern const char* const kOm3HyphDictionary;  // file name in the program directory
extern const char* const kOm3StyleSheetFile;  // "fb2.css"

// Settings keys and the defaults the frame and the panel use for absent keys.
namespace om3key {
extern const char* const windowRect;
extern const char* const windowMaximized;
extern const char* const windowMinimized;
extern const char* const windowFullscreen;
extern const char* const menuShow;
extern const char* const statusbarShow;
extern const char* const toolbarSize;
extern const char* const toolbarPosition;
extern const char* const rotateAngle;
extern const char* const antialiasing;
extern const char* const fontColor;
extern const char* const backgroundColor;
extern const char* const fontSize;
extern const char* const viewMode;
extern const char* const headerEnabled;
extern const char* const headerPageNumber;
extern const char* const headerPageCount;
extern const char* const headerAuthor;
extern const char* const headerTitle;
extern const char* const headerClock;
extern const char* const headerBattery;
extern const char* const openRecent;
extern const char* const linkColor;
extern const char* const notesInPopup;
}  // namespace om3key

const int kDefaultToolbarSize = 2;
const int kDefaultAntialiasing = 2;
const int kDefaultFontColor = 0x000060;
const int kDefaultBackgroundColor = 0xFFFFE0;
const int kDefaultFontSize = 28;
const int kDefaultViewMode = 2;

// Writes every key of the table that the container lacks with its default
// (the window rectangle has none), so the settings file names them all.
void fillDefaultSettings(OMPropAccessor& settings);

// The folder the read-only data files are looked up in, with its final
// separator. `argv0` with a '/' or '\\' gives its part up to the last one;
// without one (started through PATH) the folder of `executablePath` (the
// resolved program file) is used; when that is empty too, "" (the current
// folder). `separator` gets the last separator found, '/' when none.
lString16 programDirectory(const char* argv0, const char* executablePath, lChar16* separator);
// The resolved path of the running program (/proc/self/exe), "" when unknown.
lString8 runningExecutablePath();

// A book name from the command line without one leading and one trailing '"'.
lString16 stripQuotes(const lString16& name);

// Whether a folder entry is a TrueType file the font manager is asked to
// register: a name longer than 4 characters ending in ".ttf" in any case.
bool isTrueTypeFileName(const lString16& name);

// `directory` + separator + `fileName`, the separator being the first '\\'
// or '/' of the directory, '/' when it has none.
lString16 userDataFilePath(const lString16& directory, const char* fileName);
// Creates the folder (mode 0700: it holds the reading history) when missing,
// with any missing parent folders (0700 as well). False when it is missing
// and cannot be created.
bool ensurePrivateDirectory(const lString16& directory);
// Creates an empty file readable by its owner only (0600) when there is
// none, so that the settings and history written over it stay private.
// False when it is missing and cannot be created.
bool ensurePrivateFile(const lString16& path);

// The folder of the settings and the history, without a final separator: an
// existing `home`/.ombrel is used as it is; otherwise `xdgConfigHome`/ombrel
// when that is an absolute path, else `home`/.config/ombrel.
lString16 userDataDirectory(const lString16& home, const lString16& xdgConfigHome,
                            bool legacyDirectoryExists);
// The folder name kept for installations made before the XDG layout.
extern const char* const kOm3LegacyDataFolder;  // ".ombrel"

// SIGTERM and SIGHUP (a kill at logout, a closed terminal) only note the
// request, which is all a signal handler may safely do; the window polls
// terminationRequested and closes as the user would, saving the place and
// the settings.
void installTerminationHandlers();
bool terminationRequested();

// Whether the book at `path` answers: opened and its first byte read within
// `waitMs` milliseconds. The read runs on a thread of its own, so a read
// that stalls (a dead network mount) costs the caller `waitMs` and no more;
// that thread is left to finish or hang on its own. `readFirstByte` does
// the reading (tests put a stalling one in). The thread is given the path
// in UTF-8 and uses no engine strings: it may outlive the wait while the
// caller goes on with the engine.
enum class BookProbe { Ready, Unreadable, Stalled };
const int kStartupProbeMs = 2000;
// True when `utf8Path` is a regular file whose first byte could be read.
bool readFirstByteOf(const std::string& utf8Path);
BookProbe probeBookFile(const lString16& path, int waitMs,
                        bool (*readFirstByte)(const std::string&) = readFirstByteOf);

// Toolbar size from the setting: 0 none .. 3 large, clamped.
int clampToolbarSize(int size);

// Window position and size for a screen of `screenWidth` x `screenHeight`:
// the proportions 610:830 within 610/620 of the width and the height less 40.
struct WindowGeometry {
    int x, y, width, height;
};
WindowGeometry initialWindowGeometry(int screenWidth, int screenHeight);
// A saved window rectangle moved and, where it is larger, shrunk into the
// screen's work area `screen`, so that a window saved on a larger screen
// opens whole.
WindowGeometry clampWindowToScreen(const WindowGeometry& window, const WindowGeometry& screen);

// The main window's title for a book: "Authors. Title", or whichever of the
// two is not empty; the program's name when both are. The authors and the
// title are each one isolate of their direction (isolateText), so that the
// window manager sets a right-to-left title right to left whatever the
// desktop's own direction and whatever stands beside it.
lString16 bookWindowTitle(const lString16& title, BkTextDirection titleDirection,
                          const lString16& authors, BkTextDirection authorsDirection);
// The status line text for a book that did not open: "Cannot open NAME:
// reason".
lString16 openFailureText(const lString16& path, const char* reason);

// Page header bits: 1 page number, 2 page count, 4 author, 8 title,
// 16 clock, 32 battery; 0 when the header is off.
int headerFlagsFromSettings(const OMPropAccessor& settings);

// Fills `rgb` (width * height * 3 bytes, rows top to bottom) from the buffer:
// 32-bit 0x00RRGGBB pixels, 2-bit gray (0 white .. 3 black) or 1-bit
// (1 black); other depths give black. Whole rows are converted in one pass
// over the buffer's memory.
void drawBufToRgb(BkDrawBuf& buffer, unsigned char* rgb);

// Cells of the recent books list.
// "A. T S": authors, ". ", title, " ", series, leaving out what is empty;
// the file name when all three are empty. Each part is an isolate of its
// direction (the series' and the file name's by their first strong
// character), as in the window title.
lString16 recentBookText(const lString16& title, BkTextDirection titleDirection,
                         const lString16& authors, BkTextDirection authorsDirection,
                         const lString16& series, const lString16& fileName);
// Hundredths of a percent as a whole percent: 2537 gives "25%".
lString16 recentPositionText(int percent);

#endif
