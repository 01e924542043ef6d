#include "om3app.h"

#include <wx/filefn.h>

#include <cstdlib>
#include <cstring>

#include "bkcontainer.h"
#include "bkengine.h"
#include "bklog.h"
#include "bkstream.h"
#include "om3frame.h"
#include "om3resources.h"
#include "om3shell.h"

wxIMPLEMENT_APP_NO_MAIN(om3app);

// `--version` and `--help` answer without a display.
int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("ombrel %s\n", OMBREL_VERSION);
        return 0;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(
            "usage: ombrel [BOOK]\n"
            "Opens BOOK, or the book read last. See ombrel(1) for the keys and files.\n");
        return 0;
    }
    return wxEntry(argc, argv);
}

SharedRef<BkContainer> resourceArchive;

namespace {

lString16 EnvironmentValue(const char* name) {
    const char* value = getenv(name);
    return value ? decodeUtf8(lString8(value)) : lString16();
}

// The per-user data folder: an existing ~/.ombrel, else the XDG config
// folder (~/.config/ombrel).
lString16 UserDataDirectory() {
    lString16 home = EnvironmentValue("HOME");
    if (home.empty()) home = lString16(wxGetHomeDir().wc_str());
    lString16 legacy = home + "/" + kOm3LegacyDataFolder;
    return userDataDirectory(home, EnvironmentValue("XDG_CONFIG_HOME"),
                             wxDirExists(wxString(legacy.c_str())));
}

// Chosen once, at the first use: a ~/.ombrel made while the reader runs
// must not split its settings from its history. Emptied before the string
// pools go (OnExit).
lString16 userDataFolder;

lString16 UserDataFile(const char* name) {
    if (userDataFolder.empty()) userDataFolder = UserDataDirectory();
    ensurePrivateDirectory(userDataFolder);
    return userDataFilePath(userDataFolder, name);
}

void RegisterFonts(const lString16& fontDir) {
    SharedRef<BkContainer> folder = openDirectory(fontDir.c_str());
    if (folder.isNull()) return;
    for (int i = 0; i < folder->getObjectCount(); ++i) {
        const BkContainerItemInfo* item = folder->getObjectInfo(i);
        if (item->isContainer()) continue;
        lString16 name = item->getName();
        if (!isTrueTypeFileName(name)) continue;
        lString8 name8 = encodeUtf8(name);
        // A file without a usable face (a maths font) is passed over.
        BkEngine::defaultInstance().fonts().RegisterFont(name8);
    }
    // After the bundled faces, which keep the first say among equals.
    addEastAsianFallbacks(BkEngine::defaultInstance().fonts());
}

// On standard error always, and in a message box when there is a display
// to show it on (the reader is often started from a menu, without a
// terminal).
void ReportFatalError(const wxString& text) {
    fprintf(stderr, "ombrel: %s\n", static_cast<const char*>(text.utf8_str()));
    if (wxTheApp && wxTheApp->IsGUI()) wxMessageBox(text, "Ombrel", wxOK | wxICON_ERROR);
}

}  // namespace

lString16 SettingsFilePath() {
    return UserDataFile(kOm3SettingsFile);
}

lString16 HistoryFilePath() {
    return UserDataFile(kOm3HistoryFile);
}

lString16 PrivateFileForWriting(const lString16& path) {
    ensurePrivateFile(path);
    return path;
}

void LoadHyphenationDictionary(const lString8& path) {
    SharedRef<BkStream> stream = openFileStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) {
        fprintf(stderr, "ombrel: cannot load hyphenation dictionary %s\n", path.c_str());
        return;
    }
    BkEngine::defaultInstance().loadHyphenation(stream);
}

lString8 ReadTextFile(const lString8& path) {
    SharedRef<BkStream> stream = openFileStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) return lString8();
    uint32_t size = stream->getSize();
    if (size == 0) return lString8();
    lString8 text;
    lChar8* cells = text.prepareForWrite(int(size));
    uint32_t got = 0;
    if (stream->read(cells, size, &got) != BK_RES_OK || got != size) return lString8();
    return text;
}

// The toolkit is set up after the application object exists, so this is the
// place to tune it. The reader draws with plain bitmaps and never asks for
// OpenGL; left on, the toolkit opens the GL driver at start-up all the same,
// which costs tens of milliseconds and, with a software renderer, about half
// of the process's memory. A value the user set stays as it is.
om3app::om3app() {
    setenv("GDK_GL", "disable", 0);
}

bool om3app::OnInit() {
    installTerminationHandlers();
    Bind(wxEVT_END_SESSION, &om3app::OnSessionEnding, this);
    wxImage::AddHandler(new wxPNGHandler);
    resourceArchive = openArchive(createMemoryStream(om3IconArchive, om3IconArchiveSize));

    lChar16 separator = '/';
    lString8 executable = runningExecutablePath();
    lString8 argv0(argc > 0 ? static_cast<const char*>(wxString(argv[0]).utf8_str()) : "");
    lString16 programDir = programDirectory(argv0.c_str(), executable.c_str(), &separator);
    lString16 fontDir = programDir + "fonts";
    fontDir += separator;
    BkEngine::defaultInstance().initFonts(encodeUtf8(fontDir));
    if (BkEngine::defaultInstance().fonts().GetFontCount() == 0) RegisterFonts(fontDir);
    LoadHyphenationDictionary(encodeUtf8(programDir) + kOm3HyphDictionary);
    if (BkEngine::defaultInstance().fonts().GetFontCount() == 0) {
        ReportFatalError("No usable font was found in " + wxString(fontDir.c_str()) +
                         ".\nOmbrel cannot show a book without one; reinstalling it brings the "
                         "fonts back.");
        return false;
    }

    WindowGeometry geometry = initialWindowGeometry(wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                                                    wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
    bool haveBook = argc >= 2;
    lString16 book = haveBook ? lString16(wxString(argv[1]).wc_str()) : lString16();
    om3Frame* frame =
        new om3Frame(kOm3Title, wxPoint(geometry.x, geometry.y),
                     wxSize(geometry.width, geometry.height), programDir, book, haveBook);
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

void om3app::OnSessionEnding(wxCloseEvent& event) {
    // An event the window leaves unhandled comes back to the application.
    static bool forwarding = false;
    wxWindow* top = GetTopWindow();
    if (!top || forwarding) {
        event.Skip();
        return;
    }
    forwarding = true;
    top->GetEventHandler()->ProcessEvent(event);
    forwarding = false;
}

int om3app::OnExit() {
    BkEngine::releaseDefaultInstance();
    resourceArchive = SharedRef<BkContainer>();
    userDataFolder = lString16();
    destroyAllPools();
    return 0;
}
