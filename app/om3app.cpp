#include "om3app.h"

#include <wx/stdpaths.h>

#include <cstdlib>

#include "bkcontainer.h"
#include "bkengine.h"
#include "bklog.h"
#include "bkstream.h"
#include "om3frame.h"
#include "om3resources.h"
#include "om3shell.h"

wxIMPLEMENT_APP(om3app);

SharedRef<BkContainer> resourceArchive;

namespace {

// The per-user data folder: $HOME/.ombrel on Linux.
lString16 UserDataDirectory() {
    return lString16(wxStandardPaths::Get().GetUserDataDir().wc_str());
}

lString16 UserDataFile(const char* name) {
    lString16 directory = UserDataDirectory();
    ensurePrivateDirectory(directory);
    return userDataFilePath(directory, name);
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
        printf("loading font: %s\n", name8.c_str());
        if (!BkEngine::defaultInstance().fonts().RegisterFont(name8)) printf("    failed\n");
    }
}

}  // namespace

lString16 SettingsFilePath() {
    return UserDataFile(kOm3SettingsFile);
}

lString16 HistoryFilePath() {
    return UserDataFile(kOm3HistoryFile);
}

void LoadHyphenationDictionary(const lString8& path) {
    SharedRef<BkStream> stream = openFileStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) {
        printf("Cannot load hyphenation file %s\n", path.c_str());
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
        printf("Fatal Error: Cannot open font file(s) .ttf \nCannot work without font\n");
        fflush(stdout);
        return false;
    }
    printf("%d fonts loaded.\n", BkEngine::defaultInstance().fonts().GetFontCount());
    fflush(stdout);

    WindowGeometry geometry = initialWindowGeometry(wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                                                    wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
    bool haveBook = argc >= 2;
    lString16 book = haveBook ? lString16(wxString(argv[1]).wc_str()) : lString16();
    om3Frame* frame =
        new om3Frame(kOm3Title, wxPoint(geometry.x, geometry.y),
                     wxSize(geometry.width, geometry.height), programDir, book, haveBook);
    frame->Show(true);
    SetTopWindow(frame);
    fflush(stdout);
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
    destroyAllPools();
    return 0;
}
