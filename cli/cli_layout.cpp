// The engine set-up and page layout shared by the commands that lay pages
// out: fonts and the hyphenation dictionary (from the options or beside the
// executable, like the reader), then the view's settings and its first
// layout at the page area of the options.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bkengine.h"
#include "cli.h"

namespace {

const char* const kHyphenationFile = "Russian_EnUS_hyphen_(Ulda).pdb";

// The folder of the running executable with its final "/", or "./".
std::string programDir() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string text(path, static_cast<size_t>(length));
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? "./" : text.substr(0, slash + 1);
}

int registerFonts(const std::string& dir) {
    SharedRef<BkContainer> folder = openDirectory(dir.c_str());
    if (folder.isNull()) return 0;
    BkFontManager& fonts = BkEngine::defaultInstance().fonts();
    for (int i = 0; i < folder->getObjectCount(); ++i) {
        const BkContainerItemInfo* item = folder->getObjectInfo(i);
        if (item->isContainer()) continue;
        lString16 name = item->getName();
        lString16 lower = name;
        lower.toLower();
        if (lower.endsWith(lString16(".ttf"))) fonts.RegisterFont(encodeUtf8(name));
    }
    // After the bundled faces, which keep the first say among equals.
    addEastAsianFallbacks(fonts);
    return fonts.GetFontCount();
}

}  // namespace

bool setUpEngine(const CliOptions& options) {
    std::string fonts = options.fontsDir.empty() ? programDir() + "fonts/" : options.fontsDir;
    if (fonts.back() != '/') fonts += '/';
    BkEngine::defaultInstance().initFonts(lString8(fonts.c_str()));
    if (registerFonts(fonts) == 0) {
        fprintf(stderr, "ombrel-cli: cannot load fonts from %s\n", fonts.c_str());
        return false;
    }
    std::string hyph =
        options.hyphFile.empty() ? programDir() + kHyphenationFile : options.hyphFile;
    SharedRef<BkStream> dictionary = openFileStream(hyph.c_str(), BK_OM_READ);
    if (dictionary.isNull() || !BkEngine::defaultInstance().loadHyphenation(dictionary)) {
        if (!options.hyphFile.empty()) {
            fprintf(stderr, "ombrel-cli: %s: cannot load hyphenation dictionary\n", hyph.c_str());
            return false;
        }
    }
    return true;
}

void tearDownEngine() {
    BkEngine::releaseDefaultInstance();
}

// The reader window's own defaults, so that pages come out as the window
// draws them: its settings start at font size 28, and a desktop without a
// battery shows none in the page header.
const int kReaderFontSize = 28;
const int kNoBattery = -1;

void applyLayoutOptions(BkDocView& view, const CliOptions& options) {
    int fontSize = options.fontSize > 0 ? options.fontSize : kReaderFontSize;
    // The size asked for is offered as is, not rounded to a zoom step.
    std::vector<int> sizes = view.getFontSizes();
    if (std::find(sizes.begin(), sizes.end(), fontSize) == sizes.end()) sizes.push_back(fontSize);
    view.setFontSizes(sizes, false);
    view.setFontSize(fontSize);
    view.setBatteryLevel(kNoBattery);
    if (options.interline > 0) view.setInterline(options.interline);
    view.setViewMode(options.scroll ? 0 : 1, options.twoPages ? 2 : 1);
    if (options.noHeader) view.setHeaderFlags(0);
    view.setRotateAngle(options.rotate);
    setFormatBreaking(options.firstFit ? FMT_BREAK_FIRST_FIT : FMT_BREAK_OPTIMAL);
}

void layOutBook(BkDocView& view, const CliOptions& options) {
    // The page area is width x height; a turned window has the sides swapped.
    bool turned = (options.rotate & 1) != 0;
    view.resize(turned ? options.height : options.width, turned ? options.width : options.height);
}

bool openLaidOutBook(BkDocView& view, const CliOptions& options) {
    applyLayoutOptions(view, options);
    if (!openBook(view, options)) return false;
    layOutBook(view, options);
    if (!view.isRendered()) {
        reportBookError(options, "cannot lay out the book");
        return false;
    }
    return true;
}

int layOutPageCount(BkDocView& view, const CliOptions& options, bool engineReady) {
    if (!engineReady) return -1;
    layOutBook(view, options);
    return view.isRendered() ? view.getPageCount() : -1;
}
