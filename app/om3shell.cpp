/*
 * Turns command-line, environment, settings and screen values into the paths, defaults, geometry,
 * texts and pixels a reader window needs, mostly through functions that keep no state. For user
 * data the pieces chain: userDataDirectory picks the folder, ensurePrivateDirectory makes it,
 * userDataFilePath names a file in it and ensurePrivateFile creates that file, which fails while
 * the folder is missing. programDirectory can take the result of runningExecutablePath as its
 * fallback. Two parts do hold state: a flag set by the signal handler and polled through
 * terminationRequested, and the block a probe thread shares with probeBookFile.
 */
#include "om3shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "bkdocview.h"
#include "bkdrawbuf.h"
#include "bkstream.h"

const char* const kOm3Title = "Ombrel " OMBREL_VERSION;
const char* const kOm3SettingsFile = "om3.ini";
const char* const kOm3HistoryFile = "om3hist.bmk";
const char* const kOm3HyphDictionary = "Russian_EnUS_hyphen_(Ulda).pdb";
const char* const kOm3StyleSheetFile = "fb2.css";

namespace om3key {
const char* const windowRect = "window.rect";
const char* const windowMaximized = "window.maximized";
const char* const windowMinimized = "window.minimized";
const char* const windowFullscreen = "window.fullscreen";
const char* const menuShow = "window.menu.show";
const char* const statusbarShow = "window.statusbar.show";
const char* const toolbarSize = "window.toolbar.size";
const char* const toolbarPosition = "window.toolbar.position";
const char* const rotateAngle = "window.rotate.angle";
const char* const antialiasing = "font.antialiasing.mode";
const char* const fontColor = "font.color.default";
const char* const backgroundColor = "background.color.default";
const char* const fontSize = "omengine.font.size";
const char* const viewMode = "page.view.mode";
const char* const headerEnabled = "page.header.enabled";
const char* const headerPageNumber = "page.header.pagenumber";
const char* const headerPageCount = "page.header.pagecount";
const char* const headerAuthor = "page.header.author";
const char* const headerTitle = "page.header.title";
const char* const headerClock = "page.header.clock";
const char* const headerBattery = "page.header.battery";
const char* const openRecent = "app.init.open-recent";
const char* const linkColor = "font.color.link";
const char* const notesInPopup = "page.notes.popup";
}  // namespace om3key

namespace {

struct BoolDefault {
    const char* key;
    bool value;
};
struct IntDefault {
    const char* key;
    int value;
};

// The header keys are true here and headerFlagsFromSettings also falls back to true for an absent
// key, so a changed default has to be changed in both places.
const BoolDefault kBoolDefaults[] = {
    {om3key::windowMaximized, false},  {om3key::windowMinimized, false},
    {om3key::windowFullscreen, false}, {om3key::menuShow, true},
    {om3key::statusbarShow, true},     {om3key::headerEnabled, true},
    {om3key::headerPageNumber, true},  {om3key::headerPageCount, true},
    {om3key::headerAuthor, true},      {om3key::headerTitle, true},
    {om3key::headerClock, true},       {om3key::headerBattery, true},
    {om3key::openRecent, true},        {om3key::notesInPopup, true},
};
const IntDefault kIntDefaults[] = {
    {om3key::toolbarSize, kDefaultToolbarSize},
    {om3key::toolbarPosition, 0},
    {om3key::rotateAngle, 0},
    {om3key::antialiasing, kDefaultAntialiasing},
    {om3key::fontColor, kDefaultFontColor},
    {om3key::backgroundColor, kDefaultBackgroundColor},
    {om3key::fontSize, kDefaultFontSize},
    {om3key::viewMode, kDefaultViewMode},
    {om3key::linkColor, static_cast<int>(kDefaultLinkColor)},
};

// Index of the last '/' or '\\', -1 when none.
int lastSeparator(const lString16& path) {
    // Searching from the end finds the separator before the file name. An empty path starts at -1,
    // so the loop is skipped.
    for (int i = path.length() - 1; i >= 0; --i) {
        if (path[i] == '/' || path[i] == '\\') return i;
    }
    return -1;
}

}  // namespace

void fillDefaultSettings(OMPropAccessor& settings) {
    // Testing for the key first leaves a stored value alone, so calling this again after settings
    // are loaded overwrites nothing.
    for (const BoolDefault& d : kBoolDefaults) {
        if (!settings.contains(d.key)) settings.setBool(d.key, d.value);
    }
    for (const IntDefault& d : kIntDefaults) {
        if (!settings.contains(d.key)) settings.setInt(d.key, d.value);
    }
}

lString16 programDirectory(const char* argv0, const char* executablePath, lChar16* separator) {
    // A null argv0 is treated as an empty one and so takes the fallback below.
    lString16 path = decodeUtf8(lString8(argv0 ? argv0 : ""));
    int last = lastSeparator(path);
    if (last < 0) {
        lString16 resolved = decodeUtf8(lString8(executablePath ? executablePath : ""));
        int resolvedLast = lastSeparator(resolved);
        *separator = resolvedLast >= 0 ? resolved[resolvedLast] : '/';
        return resolvedLast >= 0 ? resolved.substr(0, resolvedLast + 1) : lString16();
    }
    *separator = path[last];
    // The + 1 keeps the separator: in "/opt/om/om3" the last one is at index 7, and the first 8
    // characters give "/opt/om/".
    return path.substr(0, last + 1);
}

lString8 runningExecutablePath() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length and not
    // from the buffer alone.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return lString8();
    return lString8(buffer, int(length));
}

lString16 stripQuotes(const lString16& name) {
    lString16 result = name;
    if (!result.empty() && result[0] == '"') result.erase(0, 1);
    // Emptiness is tested again because a name that is a single quote has just been erased to
    // nothing.
    if (!result.empty() && result[result.length() - 1] == '"') result.erase(result.length() - 1, 1);
    return result;
}

bool isTrueTypeFileName(const lString16& name) {
    lString16 lower = name;
    lower.toLower();
    // The length test turns away a file called just ".ttf". Lower case is applied to a copy, for
    // the comparison only.
    return lower.length() > 4 && lower.endsWith(lString16(".ttf"));
}

lString16 userDataFilePath(const lString16& directory, const char* fileName) {
    lChar16 separator = '/';
    for (int i = 0; i < directory.length(); ++i) {
        if (directory[i] == '/' || directory[i] == '\\') {
            separator = directory[i];
            break;
        }
    }
    lString16 path = directory;
    // The separator is added unconditionally, so the directory is expected without a final one:
    // "/home/a" and "om3.ini" give "/home/a/om3.ini".
    path += separator;
    path += lString16(fileName);
    return path;
}

bool ensurePrivateDirectory(const lString16& directory) {
    lString8 path = encodeUtf8(directory);
    struct stat info;
    // An existing folder is accepted with whatever permissions it has, and stat follows a symbolic
    // link to one. Something else under that name gives false.
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    int last = lastSeparator(directory);
    // Parents are made first, since mkdir creates one level only: "/h/.config/ombrel" first
    // ensures "/h/.config". The recursion ends at a name directly under the root (last is 0) or
    // one without a separator (last is -1).
    if (last > 0 && !ensurePrivateDirectory(directory.substr(0, last))) return false;
    // EEXIST counts as success because another process may create the folder between the stat
    // above and this call.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool ensurePrivateFile(const lString16& path) {
    lString8 name = encodeUtf8(path);
    // Without O_TRUNC an existing file keeps its contents, and without O_EXCL finding one is no
    // error. The 0600 mode applies only when the file is created here.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

const char* const kOm3LegacyDataFolder = ".ombrel";

lString16 userDataDirectory(const lString16& home, const lString16& xdgConfigHome,
                            bool legacyDirectoryExists) {
    if (legacyDirectoryExists) return home + "/" + kOm3LegacyDataFolder;
    // XDG base directories: a relative value is to be ignored.
    if (!xdgConfigHome.empty() && xdgConfigHome[0] == '/') return xdgConfigHome + "/ombrel";
    return home + "/.config/ombrel";
}

int clampToolbarSize(int size) {
    return size < 0 ? 0 : size > 3 ? 3 : size;
}

WindowGeometry initialWindowGeometry(int screenWidth, int screenHeight) {
    // Scales are fixed point with 256 as 1.0, and the smaller one is used so that both dimensions
    // fit. For 1920x1080 the width gives 792 and the height 320, so the window is 762x1037 at (20,
    // 40).
    int scaleByWidth = screenWidth * 256 / 620;
    int scaleByHeight = (screenHeight - 40) * 256 / 830;
    int scale = scaleByWidth < scaleByHeight ? scaleByWidth : scaleByHeight;
    return WindowGeometry{20, 40, scale * 610 / 256, scale * 830 / 256};
}

WindowGeometry clampWindowToScreen(const WindowGeometry& window, const WindowGeometry& screen) {
    WindowGeometry result = window;
    // Size is reduced before position is touched. Once the window is no larger than the screen,
    // the moves below can bring both edges inside: x 1800 with width 800 on a 1280 wide screen at
    // 0 becomes x 480.
    if (result.width > screen.width) result.width = screen.width;
    if (result.height > screen.height) result.height = screen.height;
    if (result.x + result.width > screen.x + screen.width)
        result.x = screen.x + screen.width - result.width;
    if (result.y + result.height > screen.y + screen.height)
        result.y = screen.y + screen.height - result.height;
    // Correcting left and top last cannot push the far edges out again, because the size already
    // fits.
    if (result.x < screen.x) result.x = screen.x;
    if (result.y < screen.y) result.y = screen.y;
    return result;
}

lString16 bookWindowTitle(const lString16& title, BkTextDirection titleDirection,
                          const lString16& authors, BkTextDirection authorsDirection) {
    if (title.empty() && authors.empty()) return lString16(kOm3Title);
    if (title.empty()) return isolateText(authors, authorsDirection);
    if (authors.empty()) return isolateText(title, titleDirection);
    return isolateText(authors, authorsDirection) + ". " + isolateText(title, titleDirection);
}

lString16 openFailureText(const lString16& path, const char* reason) {
    lString16 text = lString16("Cannot open ") + path;
    text += lString16(": ");
    text += decodeUtf8(lString8(reason));
    return text;
}

int headerFlagsFromSettings(const OMPropAccessor& settings) {
    if (!settings.getBoolOr(om3key::headerEnabled, true)) return 0;
    // IntDefault is borrowed as a key and number pair; its value is a header bit here, not a
    // default.
    static const IntDefault kBits[] = {
        {om3key::headerPageNumber, 1}, {om3key::headerPageCount, 2}, {om3key::headerAuthor, 4},
        {om3key::headerTitle, 8},      {om3key::headerClock, 16},    {om3key::headerBattery, 32},
    };
    int flags = 0;
    // With only the clock and battery switched off the result is 1 + 2 + 4 + 8 = 15.
    for (const IntDefault& bit : kBits) {
        if (settings.getBoolOr(bit.key, true)) flags |= bit.value;
    }
    return flags;
}

namespace {

void colorRowToRgb(const uint8_t* row, int width, unsigned char* out) {
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(row);
    for (int x = 0; x < width; ++x, out += 3) {
        uint32_t p = pixels[x];
        // Shifting the whole 32-bit value makes the channel order independent of the machine's
        // byte order. The top byte is ignored: 0x00FFFFE0 gives 255, 255, 224.
        out[0] = (p >> 16) & 0xFF;
        out[1] = (p >> 8) & 0xFF;
        out[2] = p & 0xFF;
    }
}

// Packed gray rows: each byte gives 8 / bpp pixels, first pixel highest.
void grayRowToRgb(const uint8_t* row, int width, int bpp, unsigned char* out) {
    // Gray values count ink, so the tables run from white down to black.
    static const unsigned char kLevels2[4] = {255, 170, 85, 0};
    static const unsigned char kLevels1[2] = {255, 0};
    const unsigned char* levels = bpp == 2 ? kLevels2 : kLevels1;
    const int perByte = 8 / bpp;
    const unsigned mask = (1u << bpp) - 1;
    for (int x = 0; x < width; ++x, out += 3) {
        // For 2 bits per pixel and x = 5, the pixel is the second in byte 1: the shift is (4 - 1 -
        // 1) * 2 = 4, which selects bits 5 and 4.
        int shift = (perByte - 1 - (x % perByte)) * bpp;
        unsigned char level = levels[(row[x / perByte] >> shift) & mask];
        out[0] = out[1] = out[2] = level;
    }
}

}  // namespace

void drawBufToRgb(BkDrawBuf& buffer, unsigned char* rgb) {
    const int width = buffer.getWidth();
    const int height = buffer.getHeight();
    const int bpp = buffer.getBitsPerPixel();
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rgb + rowBytes * y;
        const uint8_t* row = buffer.getScanLine(y);
        // A row without memory is painted black, so the caller's array never keeps unwritten
        // bytes.
        if (!row) {
            memset(out, 0, rowBytes);
        } else if (bpp == 32) {
            colorRowToRgb(row, width, out);
        } else if (bpp == 2 || bpp == 1) {
            grayRowToRgb(row, width, bpp, out);
        } else {
            memset(out, 0, rowBytes);
        }
    }
}

lString16 recentBookText(const lString16& title, BkTextDirection titleDirection,
                         const lString16& authors, BkTextDirection authorsDirection,
                         const lString16& series, const lString16& fileName) {
    // An empty part bypasses isolateText and stays empty, which the tests below rely on to leave
    // out separators.
    auto isolated = [](const lString16& text, BkTextDirection direction) {
        return text.empty() ? text : isolateText(text, direction);
    };
    lString16 t = isolated(title, titleDirection);
    lString16 s = isolated(series, firstStrongDirection(series));
    if (!s.empty()) t = t.empty() ? s : t + " " + s;
    lString16 a = isolated(authors, authorsDirection);
    // The ". " is added only when something follows: authors alone give "A", authors and series
    // without a title give "A. S".
    if (!a.empty() && !t.empty()) a += lString16(". ");
    lString16 text = a + t;
    return text.empty() ? isolated(fileName, firstStrongDirection(fileName)) : text;
}

lString16 recentPositionText(int percent) {
    // Integer division drops the fraction, so 9999 still shows "99%" and only 10000 shows "100%".
    lString16 text = lString16::fromInt(percent / 100);
    text += '%';
    return text;
}

namespace {

// This type can be written in a signal handler and read by the normal code without a torn value;
// volatile makes each poll read it afresh.
volatile sig_atomic_t terminationSignalled = 0;

void noteTermination(int) {
    terminationSignalled = 1;
}

// What a probe's thread and its caller share; the thread keeps it alive
// when the caller has stopped waiting.
struct ProbeState {
    std::mutex lock;
    std::condition_variable finished;
    // Both flags are accessed under the lock. `readable` means something only once `done` is true,
    // which is how a stalled read is told from a failed one.
    bool done = false;
    bool readable = false;
};

}  // namespace

void installTerminationHandlers() {
    // Zeroing leaves sa_flags at 0, without SA_RESTART, so a blocking system call interrupted by
    // one of these signals may fail with EINTR.
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool terminationRequested() {
    return terminationSignalled != 0;
}

bool readFirstByteOf(const std::string& utf8Path) {
    // O_NONBLOCK matters before the type is known: opening a FIFO that has no writer would
    // otherwise wait right here, ahead of the fstat check.
    int fd = open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    // An empty regular file counts as unreadable, because read then returns 0 and not 1.
    char first;
    // A FIFO, socket, device or folder is no book (and a FIFO would wait).
    bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && read(fd, &first, 1) == 1;
    close(fd);
    return readable;
}

BookProbe probeBookFile(const lString16& path, int waitMs,
                        bool (*readFirstByte)(const std::string&)) {
    auto state = std::make_shared<ProbeState>();
    lString8 utf8 = encodeUtf8(path);
    std::thread(
        [state, readFirstByte](std::string utf8Path) {
            // The read happens before the lock is taken. wait_for must take the lock again to
            // return after a timeout, so a stalled read holding it would block the caller past
            // `waitMs`.
            bool readable = readFirstByte(utf8Path);
            std::lock_guard<std::mutex> guard(state->lock);
            state->readable = readable;
            state->done = true;
            state->finished.notify_all();
        },
        std::string(utf8.c_str()))
        .detach();
    std::unique_lock<std::mutex> guard(state->lock);
    // The predicate covers a thread that finished before the wait began, whose notification would
    // be missed, and wake-ups without a result. After a timeout the detached thread still writes
    // into its own share of the state, and nobody reads that answer.
    if (!state->finished.wait_for(guard, std::chrono::milliseconds(waitMs),
                                  [&state] { return state->done; }))
        return BookProbe::Stalled;
    return state->readable ? BookProbe::Ready : BookProbe::Unreadable;
}
