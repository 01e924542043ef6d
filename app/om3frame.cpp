#include "om3frame.h"

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "bkengine.h"
#include "bkfilelock.h"
#include "bookinfodlg.h"
#include "findbar.h"
#include "gotodlg.h"
#include "histlist.h"
#include "om3app.h"
#include "om3commands.h"
#include "om3drop.h"
#include "om3resources.h"
#include "om3shell.h"
#include "om3sysfonts.h"
#include "om3textstyle.h"
#include "om3theme.h"
#include "om3view.h"
#include "optionsdlg.h"
#include "tocdlg.h"
#include "woloptdlg.h"

// clang-format off
wxBEGIN_EVENT_TABLE(om3Frame, wxFrame)
    EVT_MENU(OM3_ID_EXIT, om3Frame::OnExitCommand)
    EVT_MENU(OM3_ID_ABOUT, om3Frame::OnAbout)
    EVT_MENU(OM3_ID_OPEN, om3Frame::OnOpen)
    EVT_MENU(OM3_ID_EXPORT, om3Frame::OnExport)
    EVT_MENU(OM3_ID_TOC, om3Frame::OnTableOfContents)
    EVT_MENU(OM3_ID_BOOK_INFO, om3Frame::OnBookInfo)
    EVT_MENU(OM3_ID_OPTIONS, om3Frame::OnOptions)
    EVT_MENU(OM3_ID_RECENT_BOOKS, om3Frame::OnToggleRecentBooks)
    EVT_MENU(OM3_ID_ROTATE, om3Frame::OnRotate)
    EVT_MENU(OM3_ID_TOGGLE_NIGHT, om3Frame::OnToggleNight)
    EVT_MENU_RANGE(OM3_ID_RECENT_FIRST, OM3_ID_RECENT_FIRST + kRecentMenuItems - 1,
                   om3Frame::OnOpenRecent)
    EVT_MENU(OM3_ID_FIND, om3Frame::OnFind)
    EVT_MENU(OM3_ID_GO_TO, om3Frame::OnGoTo)
    EVT_MENU(OM3_ID_FIND_NEXT, om3Frame::OnFind)
    EVT_MENU(OM3_ID_FIND_PREV, om3Frame::OnFind)
    EVT_MENU_RANGE(0, 0xFFFF, om3Frame::OnViewCommand)
    EVT_UPDATE_UI(OM3_ID_BACK, om3Frame::OnUpdateBackForward)
    EVT_UPDATE_UI(OM3_ID_FORWARD, om3Frame::OnUpdateBackForward)
    // All nine scroll bar events: top, bottom, line and page up and down,
    // thumb track and release, changed.
    EVT_COMMAND_SCROLL(OM3_ID_SCROLLBAR, om3Frame::OnScroll)
    EVT_CLOSE(om3Frame::OnClose)
    EVT_END_SESSION(om3Frame::OnEndSession)
    EVT_TIMER(OM3_ID_SIGNAL_TIMER, om3Frame::OnSignalTimer)
    EVT_MOUSEWHEEL(om3Frame::OnMouseWheel)
    EVT_LIST_ITEM_ACTIVATED(OM3_ID_HISTLIST, om3Frame::OnRecentBookActivated)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    // How often a termination signal is looked for.
    const int kSignalPollMs = 200;

    wxColour colourOf(uint32_t rgb) {
        return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }

}  // namespace

om3Frame::om3Frame(const wxString& title, const wxPoint& pos, const wxSize& size,
                   const lString16& programDir, const lString16& bookArg, bool haveBookArg)
    : programDir(programDir), settings(newPropContainer()), signalTimer(this, OM3_ID_SIGNAL_TIMER) {
    // Temporary files of saves that were killed half-way.
    for (const lString16& file :
         {SettingsFilePath(), HistoryFilePath(), HistoryFilePath() + ".bak"})
        removeStaleTemporaries(file);
    settings->loadFromFile(SettingsFilePath());
    fillDefaultSettings(*settings);
    fillTextDefaults(*settings);
    adoptTheme(*settings);
    // What this window changes is written over what is on disk then, so two
    // windows keep each other's settings (the defaults only fill gaps).
    savedSettings = settings->clone();
    readingPanel = new om3view(settings, *this);
    ApplyTextSettings();
    StartupBook start = ChooseStartupBook(bookArg, haveBookArg);
    ReadBookWhile(start, [&] {
        Create(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame");
    });
    InitWindows(start, haveBookArg);
    signalTimer.Start(kSignalPollMs);
}

// The settings the reading of a book depends on: the style sheet, the faces
// chosen and the text options.
void om3Frame::ApplyTextSettings() {
    lString8 styleSheet = ReadTextFile(encodeUtf8(programDir) + kOm3StyleSheetFile);
    baseStyleSheet =
        styleSheet.empty() ? readingPanel->reader().docView().getStyleSheet() : styleSheet;
    RegisterChosenFaces();
    ApplyEngineTextSettings();
    readingPanel->reader().docView().setStyleSheet(baseStyleSheet + textStyleRules(*settings));
}

om3Frame::StartupBook om3Frame::ChooseStartupBook(const lString16& bookArg, bool haveBookArg) {
    StartupBook start;
    if (haveBookArg) {
        start.path = stripQuotes(bookArg);
    } else if (settings->getBoolOr(om3key::openRecent, true)) {
        start.path = readingPanel->LastBookPath();
    }
    if (start.path.empty()) return start;
    // The last book opens by itself only when it answers: one on a dead
    // network mount would freeze the window, so the list comes up and the
    // book opens when it is chosen.
    if (!haveBookArg && probeBookFile(start.path, kStartupProbeMs) == BookProbe::Stalled) {
        start.stalled = true;
        return start;
    }
    start.fullPath = om3view::FullBookPath(start.path);
    return start;
}

// Reading a large book and building the toolkit's window (its theme above
// all) each take a good part of the time to the first page, and they share
// nothing: the book is read on a second thread meanwhile. The engine is
// used by one thread at a time, so `buildWindow` must not touch it (nor its
// strings); it only calls the toolkit.
void om3Frame::ReadBookWhile(StartupBook& start, const std::function<void()>& buildWindow) {
    if (start.fullPath.empty()) {
        buildWindow();
        return;
    }
    om3reader& reader = readingPanel->reader();
    const lString16& fullPath = start.fullPath;
    bool& loaded = start.loaded;
    std::thread reading;
    try {
        reading =
            std::thread([&reader, &fullPath, &loaded] { loaded = reader.loadDocument(fullPath); });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other.
        buildWindow();
        loaded = reader.loadDocument(fullPath);
        return;
    }
    buildWindow();
    reading.join();
}

om3Frame::~om3Frame() {
    scrollBar->Destroy();
    readingPanel->Destroy();
}

void om3Frame::InitWindows(const StartupBook& start, bool haveBookArg) {
    scrollBar = new om3scroll(readingPanel);
    readingPanel->SetScrollBar(scrollBar);
    readingPanel->Create(this, OM3_ID_VIEW, wxDefaultPosition, wxDefaultSize, 0, "om3view");
    scrollBar->Create(this, OM3_ID_SCROLLBAR, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL,
                      wxDefaultValidator, "scrollBar");
    SetIcon(wxIcon(om3WindowIconRows));

    panelRow = new wxBoxSizer(wxHORIZONTAL);
    panelRow->Add(readingPanel, 1, wxEXPAND);
    // Expanded in a row it sits at the panel's right edge; the toolkit
    // rejects a horizontal alignment flag in a horizontal sizer.
    panelRow->Add(scrollBar, 0, wxEXPAND);
    // Without a find bar there are no hits to mark or forget.
    readingPanel->SetPageHooks(
        [this]() {
            if (findBar) findBar->MarkShownHits();
        },
        [this]() {
            if (findBar) findBar->ForgetBook();
        });
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(panelRow, 1, wxEXPAND);
    SetSizer(column);

    readingPanel->UpdateScrollBar();
    readingPanel->Show();

    SetDropTarget(new om3BookDropTarget([this](const wxString& path) { OpenBookFromUser(path); }));

    EnableReadingKeys(true);
    ApplySettings();
    if (start.path.empty()) {
        SetPanelMode(2);
        return;
    }
    if (start.stalled) {
        ShowMessage("The last book does not answer: " + wxString(start.path.c_str()));
        SetPanelMode(2);
        return;
    }
    // The last book gone since: the recent list to choose another, with the
    // reason in the status line. A book named on the command line that does
    // not open leaves the empty page and the reason.
    readingPanel->WriteHistory();
    bool opened = readingPanel->FinishOpen(start.fullPath, start.loaded);
    SetPanelMode(opened || haveBookArg ? 1 : 2);
    UpdateToolStates();
}

void om3Frame::ShowMenuBar(bool show) {
    if ((GetMenuBar() != nullptr) == show) return;
    if (!show) {
        wxMenuBar* bar = GetMenuBar();
        SetMenuBar(nullptr);
        recentMenu = nullptr;
        delete bar;
        return;
    }
    SetMenuBar(newMenuBar());
    AddRecentMenu();
}

// "Open recent" under File's "Open": filled anew whenever a book opens (the
// toolkit does not take a submenu changed while its menu opens).
void om3Frame::AddRecentMenu() {
    wxMenuBar* bar = GetMenuBar();
    wxMenu* file = bar ? bar->GetMenu(0) : nullptr;
    if (!file) return;
    size_t position = 0;
    file->FindChildItem(OM3_ID_OPEN, &position);
    recentMenu = new wxMenu;
    file->Insert(position + 1, wxID_ANY, "Open &recent", recentMenu);
    FillRecentMenu();
}

void om3Frame::FillRecentMenu() {
    if (!GetMenuBar() || !recentMenu) return;
    while (recentMenu->GetMenuItemCount() > 0)
        recentMenu->Destroy(recentMenu->FindItemByPosition(0));
    std::vector<om3RecentBook> books = readingPanel->reader().recentBooks();
    for (size_t i = 0; i < books.size() && int(i) < kRecentMenuItems; ++i) {
        const om3RecentBook& book = books[i];
        lString16 text = recentBookText(book.title, book.titleDirection, book.authors,
                                        book.authorsDirection, book.series, book.fileName);
        // '&' would mark a mnemonic.
        wxString label = wxString(text.c_str());
        label.Replace("&", "&&");
        recentMenu->Append(OM3_ID_RECENT_FIRST + int(i), label);
    }
    if (recentMenu->GetMenuItemCount() == 0) {
        recentMenu->Append(wxID_ANY, "No books read yet")->Enable(false);
    }
}

void om3Frame::OnOpenRecent(wxCommandEvent& event) {
    size_t index = size_t(event.GetId() - OM3_ID_RECENT_FIRST);
    std::vector<om3RecentBook> books = readingPanel->reader().recentBooks();
    if (index >= books.size()) return;
    OpenBookFromUser(wxString((books[index].filePath + books[index].fileName).c_str()));
}

void om3Frame::ShowStatusLine(bool show) {
    if ((GetStatusBar() != nullptr) == show) return;
    if (!show) {
        wxStatusBar* bar = GetStatusBar();
        SetStatusBar(nullptr);
        delete bar;
        return;
    }
    CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, 0, "status_line");
    static const int kWidths[] = {-1, 100};
    SetStatusBar(GetStatusBar());
    GetStatusBar()->SetFieldsCount(2, kWidths);
    GetStatusBar()->Bind(wxEVT_LEFT_DOWN, &om3Frame::OnStatusLineClick, this);
    SetStatusText(wxString("Welcome to ") + kOm3Title + "!", 0);
}

wxBitmap om3Frame::LoadToolBitmap(const char* name) const {
    const char* folder = toolbarSize == 1   ? "icons/16x16/"
                         : toolbarSize == 2 ? "icons/22x22/"
                                            : "icons/32x32/";
    if (resourceArchive.isNull()) return wxBitmap();
    lString16 entry = lString16(folder) + name + ".png";
    SharedRef<BkStream> stream = resourceArchive->openStream(entry.c_str(), BK_OM_READ);
    if (stream.isNull()) return wxBitmap();
    uint32_t size = stream->getSize();
    std::vector<unsigned char> bytes(size);
    uint32_t got = 0;
    if (size == 0 || stream->read(bytes.data(), size, &got) != BK_RES_OK || got != size) {
        return wxBitmap();
    }
    wxMemoryInputStream input(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(input, wxBITMAP_TYPE_PNG)) return wxBitmap();
    return wxBitmap(image);
}

void om3Frame::SetToolbarSize(int size) {
    toolbarSize = size;
    wxToolBar* current = GetToolBar();
    long style = wxTB_FLAT | wxTB_DOCKABLE;
    if (current) {
        style = current->GetWindowStyleFlag() &
                ~(wxTB_HORIZONTAL | wxTB_VERTICAL | wxTB_HORZ_LAYOUT | wxTB_BOTTOM | wxTB_RIGHT);
        SetToolBar(nullptr);
        current->Destroy();
    }
    if (size == 0) return;
    switch (settings->getIntOr(om3key::toolbarPosition, 0)) {
        case 1:
            style |= wxTB_VERTICAL;
            break;
        case 2:
            style |= wxTB_RIGHT;
            break;
        case 3:
            style |= wxTB_BOTTOM;
            break;
        default:
            style |= wxTB_HORIZONTAL;
            break;
    }
    wxToolBar* toolbar = CreateToolBar(style, wxID_ANY, "toolbar");
    int side = size == 1 ? 16 : size == 2 ? 22 : 32;
    toolbar->SetToolBitmapSize(wxSize(side, side));
    addToolbarButtons(
        *toolbar, [this](const char* icon) { return LoadToolBitmap(icon); }, pagesRightToLeft);
    toolbar->Realize();
}

// The list control costs a noticeable part of start-up, and a reader who opens
// a book may never look at the list: it is made when first shown.
void om3Frame::CreateHistList() {
    if (histList) return;
    histList = new HistList();
    histList->Create(this, OM3_ID_HISTLIST);
    panelRow->Add(histList, 1, wxEXPAND);
}

// Its controls cost a noticeable part of start-up, and most readings never
// search: the bar is made when first asked for, under the panel row.
FindBar& om3Frame::TheFindBar() {
    if (!findBar) {
        findBar = new FindBar(this, *readingPanel, [this](bool on) { EnableReadingKeys(on); });
        GetSizer()->Add(findBar, 0, wxEXPAND);
    }
    return *findBar;
}

void om3Frame::SetPanelMode(int mode) {
    if (mode == panelMode) return;
    if (mode == 1) {
        readingPanel->Show();
        scrollBar->Show();
        if (histList) histList->Hide();
        Layout();
        readingPanel->SetFocus();
    } else if (mode == 2) {
        CreateHistList();
        readingPanel->Hide();
        scrollBar->Hide();
        histList->Show();
        Layout();
        readingPanel->reader().savePosition();
        histList->SetRecords(readingPanel->reader().recentBooks());
        Layout();
        histList->SetColumnWidths();
        histList->SetFocus();
    }
    panelMode = mode;
    UpdateToolStates();
}

void om3Frame::UpdateToolStates() {
    wxToolBar* toolbar = GetToolBar();
    if (toolbarSize == 0 || !toolbar) return;
    bool enabled = panelMode == 1 && readingPanel->reader().isDocumentOpen();
    for (int id : toolbarLayout()) {
        const om3Command* command = findCommand(id);
        if (command && command->needsBook) toolbar->EnableTool(id, enabled);
    }
}

void om3Frame::SetFullScreen(bool on) {
    fullScreen = on;
    ShowFullScreen(on, wxFULLSCREEN_ALL);
}

// ---- what the reading panel asks of the frame

void om3Frame::ShowBookTitle(const wxString& title) {
    SetTitle(title);
    FillRecentMenu();
}

void om3Frame::ShowPageProgression(BkTextDirection progression) {
    bool rightToLeft = progression == BkTextDirection::Rtl;
    if (rightToLeft == pagesRightToLeft) return;
    pagesRightToLeft = rightToLeft;
    SetToolbarSize(toolbarSize);
    UpdateToolStates();
    // The scroll bar stands on the side a page's reading starts from.
    panelRow->Detach(scrollBar);
    panelRow->Insert(rightToLeft ? 0 : 1, scrollBar, 0, wxEXPAND);
    Layout();
}

// The work area of the display the window's saved place is on (the first
// display when that place is on none).
WindowGeometry om3Frame::ScreenAreaAt(const WindowGeometry& window) const {
    int index = wxDisplay::GetFromPoint(wxPoint(window.x + window.width / 2, window.y + 10));
    wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    return WindowGeometry{area.x, area.y, area.width, area.height};
}

void om3Frame::ApplyTheme() {
    BkDocView& doc = readingPanel->reader().docView();
    uint32_t background =
        uint32_t(settings->getIntOr(om3key::backgroundColor, kDefaultBackgroundColor));
    om3Theme theme = themeColours(currentTheme(*settings), *settings);
    doc.setTextColor(uint32_t(settings->getIntOr(om3key::fontColor, kDefaultFontColor)));
    doc.setBackgroundColor(background);
    // A hand-edited page colour keeps the header readable too.
    uint32_t header = readableOn(theme.headerText, background, kMinHeaderContrast);
    doc.setHeaderColors(header, theme.headerTrack);
    readingPanel->SetBackgroundColour(colourOf(background));
    SetBackgroundColour(colourOf(background));
}

void om3Frame::ShowMessage(const wxString& text) {
    if (GetStatusBar()) SetStatusText(text, 0);
}

wxString om3Frame::CurrentMessage() const {
    return GetStatusBar() ? GetStatusBar()->GetStatusText(0) : wxString();
}

void om3Frame::ShowPosition(const wxString& text) {
    if (GetStatusBar()) SetStatusText(text, 1);
}

void om3Frame::ShowPopupMenu(const wxPoint& screenPoint) {
    std::unique_ptr<wxMenu> menu(newPopupMenu());
    PopupMenu(menu.get(), ScreenToClient(screenPoint));
}

void om3Frame::TakeKeyboardFocus() {
    SetFocus();
}

void om3Frame::RepaintNow() {
    Update();
}

// ---- settings

void om3Frame::ApplySettings() {
    if (!fullScreen) {
        ShowMenuBar(settings->getBoolOr(om3key::menuShow, true));
        ShowStatusLine(settings->getBoolOr(om3key::statusbarShow, true));
        SetToolbarSize(
            clampToolbarSize(settings->getIntOr(om3key::toolbarSize, kDefaultToolbarSize)));
        bkRect rect;
        if (settings->getRect(om3key::windowRect, rect)) {
            WindowGeometry saved{rect.left, rect.top, rect.right - rect.left + 1,
                                 rect.bottom - rect.top + 1};
            WindowGeometry shown = clampWindowToScreen(saved, ScreenAreaAt(saved));
            SetSize(shown.x, shown.y, shown.width, shown.height, wxSIZE_AUTO);
        }
        if (settings->getBoolOr(om3key::windowMaximized, false)) {
            Maximize();
        } else if (settings->getBoolOr(om3key::windowMinimized, false)) {
            Iconize();
        }
        BkEngine::defaultInstance().fonts().SetAntialiasMode(
            settings->getIntOr(om3key::antialiasing, kDefaultAntialiasing));
    }
    BkDocView& doc = readingPanel->reader().docView();
    ApplyTheme();
    readingPanel->SetLogicalSizes(settings->getIntOr(om3key::fontSize, kDefaultFontSize),
                                  pageMarginsFor(*settings));
    doc.setLinkColor(
        uint32_t(settings->getIntOr(om3key::linkColor, static_cast<int>(kDefaultLinkColor))));
    readingPanel->UpdateHeaderFlags();
    int mode = settings->getIntOr(om3key::viewMode, kDefaultViewMode);
    if (mode > 0) {
        doc.setViewMode(1, mode);
    } else {
        doc.setViewMode(0, -1);
    }
    readingPanel->RefreshPage();
    bool wantFullScreen = settings->getBoolOr(om3key::windowFullscreen, false);
    if (wantFullScreen != fullScreen) {
        if (!fullScreen) Show();
        SetFullScreen(wantFullScreen);
    }
}

void om3Frame::SaveSettings() {
    BkDocView& doc = readingPanel->reader().docView();
    settings->setInt(om3key::fontColor, int(doc.getTextColor()));
    settings->setInt(om3key::backgroundColor, int(doc.getBackgroundColor()));
    settings->setInt(om3key::fontSize, readingPanel->LogicalFontSize());
    settings->setBool(om3key::windowFullscreen, fullScreen);
    settings->setBool(om3key::windowMaximized, IsMaximized());
    settings->setBool(om3key::windowMinimized, IsIconized());
    if (!IsIconized() && !IsMaximized() && !fullScreen) {
        int x, y, w, h;
        GetPosition(&x, &y);
        GetSize(&w, &h);
        bkRect rect;
        rect.left = x;
        rect.top = y;
        rect.right = x + w - 1;
        rect.bottom = y + h - 1;
        settings->setRect(om3key::windowRect, rect);
    }
    OMPropRef changes = changedProperties(*savedSettings, *settings);
    if (saveChangedProperties(PrivateFileForWriting(SettingsFilePath()), *changes,
                              fillDefaultSettings))
        savedSettings = settings->clone();
    else
        fprintf(stderr, "ombrel: cannot save the settings\n");
}

void om3Frame::ApplyChangedSettings(const OMPropRef& changes) {
    if (changes->getCount() == 0) return;
    OMPropRef before = settings->clone();
    settings->merge(*changes);
    // Saving takes the font size from the view: it gets the chosen one first.
    readingPanel->SetLogicalSizes(settings->getIntOr(om3key::fontSize, kDefaultFontSize),
                                  pageMarginsFor(*settings));
    SaveSettings();
    if (textSettingsDiffer(*before, *settings)) {
        wxBusyCursor busy;  // the book is styled and laid out again
        RegisterChosenFaces();
        ApplyEngineTextSettings();
        readingPanel->reader().docView().restyle(baseStyleSheet + textStyleRules(*settings));
    }
    ApplySettings();
}

const std::vector<om3FontFamily>& om3Frame::FontFamilies() {
    if (!fontFamiliesListed) {
        fontFamilies = listFontFamilies(encodeUtf8(programDir + "fonts/").c_str());
        fontFamiliesListed = true;
    }
    return fontFamilies;
}

// The callers lay the book out again afterwards (or have none yet), so the
// engine is changed without a layout of its own.
void om3Frame::ApplyEngineTextSettings() {
    BkEngine& engine = readingPanel->reader().docView().getEngine();
    engine.setHyphenating(settings->getBoolOr(om3key::textHyphenation, true));
    engine.fonts().setLigatures(settings->getBoolOr(om3key::textLigatures, true));
    readingPanel->reader().docView().setPublisherFonts(
        settings->getBoolOr(om3key::textBookFonts, true));
}

// System faces are registered only once chosen: registering all of them
// would slow every start.
void om3Frame::RegisterChosenFaces() {
    for (const char* key : {om3key::textBodyFace, om3key::textHeadingFace}) {
        lString16 face = settings->getStringOr(key, "");
        if (face.empty()) continue;
        lString8 name = encodeUtf8(face);
        registerFontFamily(readingPanel->reader().docView().getEngine().fonts(), FontFamilies(),
                           name.c_str());
    }
}

void om3Frame::OnExitCommand(wxCommandEvent&) {
    Close(true);
}

void om3Frame::OnAbout(wxCommandEvent&) {
    wxString text;
    text << kOm3Title << "\n"
         << "A reader of FictionBook, RTF and plain-text books\n"
         << wxVERSION_STRING << "\n\n"
         << "Based on OMEngine library 0.4.9\n"
         << "It uses these libraries:\n"
         << "zlib, libpng, libjpeg, freetype2,\n"
         << "hyphenation library by Ulda\n\n"
         << "Free software under the GNU General Public License\n"
         << "The reader's guide opens with the sample book.";
    wxMessageBox(text, "About Ombrel", wxOK | wxCENTRE, this);
}

void om3Frame::OnOpen(wxCommandEvent&) {
    // The folder of the last book: from a launcher the working folder is "/".
    wxFileName last(wxString(readingPanel->LastBookPath().c_str()));
    wxString folder = last.GetPath();
    if (folder.empty() || !wxDirExists(folder)) folder = wxGetHomeDir();
    wxFileDialog dialog(this, "Open a book", folder, wxEmptyString,
                        "E-books|*.epub;*.EPUB;*.fb2;*.FB2;*.htm;*.html;*.xhtml;*.HTM;*.HTML;"
                        "*.rtf;*.RTF;*.txt;*.TXT;*.zip;*.ZIP;*.gz;*.GZ|"
                        "EPUB (*.epub)|*.epub;*.EPUB|FictionBook (*.fb2)|*.fb2;*.FB2|"
                        "HTML (*.htm, *.html, *.xhtml)|*.htm;*.html;*.xhtml;*.HTM;*.HTML|"
                        "Rich Text (*.rtf)|*.rtf;*.RTF|Plain text (*.txt)|*.txt;*.TXT|"
                        "ZIP archives (*.zip)|*.zip;*.ZIP|Packed with gzip (*.gz)|*.gz;*.GZ|"
                        "All files|*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    OpenBookFromUser(dialog.GetPath());
}

void om3Frame::OpenBookFromUser(const wxString& path) {
    Update();
    SetPanelMode(1);
    readingPanel->OpenBook(lString16(path.wc_str()));
    UpdateToolStates();
}

// ---- the dialogs' commands: export, contents, options

// Nothing is written when either dialog is cancelled. A file that cannot be
// written is left as it was (or not made), and the user is told: the missing
// or stale file would otherwise pass for the book.
// The export's progress dialog counts in thousandths of the pages.
const int kProgressRange = 1000;

void om3Frame::OnExport(wxCommandEvent&) {
    BkDocView& doc = readingPanel->reader().docView();
    if (!doc.isDocumentOpen()) return;
    // BOOK.wol beside the book.
    wxFileName proposal(wxString(doc.getFileName().c_str()));
    proposal.SetExt("wol");
    wxFileDialog files(this, "Export to WOL", proposal.GetPath(), proposal.GetFullName(),
                       "WOL books (*.wol)|*.wol", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                       wxDefaultPosition, wxDefaultSize, "filedlg");
    WolOptions options(this);
    if (files.ShowModal() != wxID_OK || options.ShowModal() != wxID_OK) return;
    Update();
    bool written;
    bool cancelled = false;
    {
        // Cancel stops the export: no file is made, an old one stays.
        wxProgressDialog progressDialog("Export", "Writing " + files.GetFilename(), kProgressRange,
                                        this, wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
        int shown = -1;
        auto progress = [&](int done, int total) {
            int value = total > 0 ? int(int64_t(done) * kProgressRange / total) : 0;
            if (value == shown) return true;
            shown = value;
            cancelled = !progressDialog.Update(std::min(value, kProgressRange - 1));
            return !cancelled;
        };
        written = doc.exportWolFile(lString16(files.GetPath().wc_str()), options.GrayPages(),
                                    options.CatalogLevels(), progress);
    }
    readingPanel->UpdateScrollBar();
    readingPanel->RefreshPage();
    if (cancelled) {
        ShowMessage("Export cancelled");
    } else if (!written) {
        // A book without pages is no fault of the disk: say which it is.
        wxString why = doc.getExportError() == BkExportError::NoPages
                           ? wxString::FromUTF8(describeExportError(BkExportError::NoPages))
                           : "Cannot write " + files.GetPath();
        wxMessageBox(why, "Export", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
}

void om3Frame::OnBookInfo(wxCommandEvent&) {
    if (panelMode == 1) showBookInfo(this, readingPanel->reader().docView());
}

void om3Frame::OnTableOfContents(wxCommandEvent&) {
    BkDocView& doc = readingPanel->reader().docView();
    const TocItem& contents = doc.getToc();
    if (contents.children.empty()) return;
    DocPointer place = doc.getBookmark().isNull() ? doc.bookmarkAtPos() : doc.getBookmark();
    TocDialog dialog(this, contents, isolateText(doc.getTitle(), doc.getTitleDirection()), place);
    if (dialog.ShowModal() != wxID_OK || !dialog.Selected()) return;
    // F5 works over the recent books list too: the chosen page is shown.
    SetPanelMode(1);
    readingPanel->JumpTo(dialog.Selected()->position);
    Update();
}

// Only the keys the dialog changed are applied and saved; Cancel changes
// nothing.
void om3Frame::OnOptions(wxCommandEvent&) {
    // The dialog shows the size zoomed to since the settings were saved.
    settings->setInt(om3key::fontSize, readingPanel->LogicalFontSize());
    OM3OptionsDialog dialog(settings, FontFamilies());
    if (!dialog.Create(this, OM3_ID_OPTIONS_DIALOG)) return;
    if (dialog.ShowModal() != wxID_OK) return;
    dialog.StoreToSettings();
    ApplyChangedSettings(changedProperties(*dialog.Settings(), *dialog.EditedCopy()));
    // A rebuilt toolbar comes with every button enabled, and a new view
    // mode changes the page count the scroll bar and status line show.
    UpdateToolStates();
    readingPanel->UpdateScrollBar();
}

// ---- end of the dialogs' commands

void om3Frame::OnToggleRecentBooks(wxCommandEvent&) {
    if (panelMode == 1) {
        SetPanelMode(2);
    } else if (panelMode == 2) {
        SetPanelMode(1);
    }
}

void om3Frame::OnToggleNight(wxCommandEvent&) {
    storeTheme(*settings, toggledTheme(*settings));
    ApplyTheme();
    readingPanel->RefreshPage();
    SaveSettings();
}

void om3Frame::OnRotate(wxCommandEvent&) {
    readingPanel->Rotate(false);
    SaveSettings();
}

void om3Frame::EnableReadingKeys(bool enable) {
    std::vector<wxAcceleratorEntry> entries = acceleratorEntries(!enable);
    SetAcceleratorTable(wxAcceleratorTable(int(entries.size()), entries.data()));
}

void om3Frame::OnGoTo(wxCommandEvent&) {
    if (panelMode == 1) askAndGoTo(this, *readingPanel);
}

void om3Frame::OnStatusLineClick(wxMouseEvent& event) {
    wxRect pageField;
    if (GetStatusBar()->GetFieldRect(1, pageField) && pageField.Contains(event.GetPosition())) {
        wxCommandEvent command(wxEVT_MENU, OM3_ID_GO_TO);
        OnGoTo(command);
        return;
    }
    event.Skip();
}

void om3Frame::OnFind(wxCommandEvent& event) {
    if (panelMode != 1) return;
    if (event.GetId() == OM3_ID_FIND_NEXT) {
        TheFindBar().GoToNext();
    } else if (event.GetId() == OM3_ID_FIND_PREV) {
        TheFindBar().GoToPrevious();
    } else {
        TheFindBar().Open();
    }
}

void om3Frame::OnViewCommand(wxCommandEvent& event) {
    if (panelMode == 2) {
        int id = event.GetId();
        if (id == OM3_ID_FOLLOW_LINK) {
            histList->ActivateSelected();
            return;
        }
        // The links of the hidden page are not for the list's keys.
        if (id == OM3_ID_NEXT_LINK || id == OM3_ID_PREV_LINK || id == OM3_ID_CLOSE_NOTE) return;
        if (histList->MoveSelection(id)) return;
    }
    readingPanel->OnCommand(event);
    if (event.GetId() == OM3_ID_FULLSCREEN) SetFullScreen(!fullScreen);
}

void om3Frame::OnUpdateBackForward(wxUpdateUIEvent& event) {
    BkDocView& doc = readingPanel->reader().docView();
    bool reading = panelMode == 1 && readingPanel->reader().isDocumentOpen();
    event.Enable(reading && (event.GetId() == OM3_ID_BACK ? doc.canGoBack() : doc.canGoForward()));
}

void om3Frame::OnScroll(wxScrollEvent& event) {
    readingPanel->OnScroll(event);
}

void om3Frame::OnMouseWheel(wxMouseEvent& event) {
    readingPanel->OnMouseWheel(event);
}

void om3Frame::OnClose(wxCloseEvent&) {
    signalTimer.Stop();
    SaveSettings();
    readingPanel->CloseBook();
    Destroy();
}

// The session ends (logout, shutdown): the place and the settings are saved
// first, in case the session manager does not wait for the close.
void om3Frame::OnEndSession(wxCloseEvent&) {
    SaveSettings();
    if (readingPanel->reader().isDocumentOpen()) readingPanel->SavePlaceNow();
    Close(true);
}

void om3Frame::OnSignalTimer(wxTimerEvent&) {
    if (terminationRequested()) Close(true);
}

void om3Frame::OnRecentBookActivated(wxListEvent& event) {
    long row = event.GetIndex();
    if (row == 0 && readingPanel->reader().isDocumentOpen()) {
        SetPanelMode(1);
        return;
    }
    std::vector<om3RecentBook> books = readingPanel->reader().recentBooks();
    if (row < 0 || row >= long(books.size())) return;
    lString16 path = books[size_t(row)].filePath + books[size_t(row)].fileName;
    Update();
    SetPanelMode(1);
    readingPanel->OpenBook(path);
    UpdateToolStates();
}
