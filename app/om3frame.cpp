#include "om3frame.h"

#include <wx/filedlg.h>
#include <wx/mstream.h>

#include "bkfont.h"
#include "histlist.h"
#include "om3app.h"
#include "om3commands.h"
#include "om3resources.h"
#include "om3shell.h"
#include "om3view.h"
#include "optionsdlg.h"
#include "tocdlg.h"
#include "woloptdlg.h"

// clang-format off
wxBEGIN_EVENT_TABLE(om3Frame, wxFrame)
    EVT_MENU(OM3_CMD_EXIT, om3Frame::OnExitCommand)
    EVT_MENU(OM3_CMD_ABOUT, om3Frame::OnAbout)
    EVT_MENU(OM3_CMD_OPEN, om3Frame::OnOpen)
    EVT_MENU(OM3_CMD_EXPORT, om3Frame::OnExport)
    EVT_MENU(OM3_CMD_TOC, om3Frame::OnTableOfContents)
    EVT_MENU(OM3_CMD_OPTIONS, om3Frame::OnOptions)
    EVT_MENU(OM3_CMD_RECENT_BOOKS, om3Frame::OnToggleRecentBooks)
    EVT_MENU(OM3_CMD_ROTATE, om3Frame::OnRotate)
    EVT_MENU_RANGE(0, 0xFFFF, om3Frame::OnViewCommand)
    // All nine scroll bar events: top, bottom, line and page up and down,
    // thumb track and release, changed.
    EVT_COMMAND_SCROLL(OM3_ID_SCROLLBAR, om3Frame::OnScroll)
    EVT_CLOSE(om3Frame::OnClose)
    EVT_MOUSEWHEEL(om3Frame::OnMouseWheel)
    EVT_LIST_ITEM_ACTIVATED(OM3_ID_HISTLIST, om3Frame::OnRecentBookActivated)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    struct ToolDef {
        int id;  // 0 for a separator
        const char* icon;
        const char* label;
        const char* shortHelp;
        const char* longHelp;
    };

    const ToolDef kTools[] = {
        {OM3_CMD_OPEN, "fileopen", "Open", "Open file", "This is help for open file tool"},
        {OM3_CMD_RECENT_BOOKS, "project_open", "History (F5)", "Toggle recent books list",
         "Toggle recent opened books list"},
        {OM3_CMD_EXPORT, "filesaveas", "Save", "Save as...", "Export document"},
        {0, nullptr, nullptr, nullptr, nullptr},
        {OM3_CMD_ZOOM_IN_ID, "viewmag+", "Zoom In", "Zoom in", "Increase font size"},
        {OM3_CMD_ZOOM_OUT_ID, "viewmag-", "Zoom Out", "Zoom out", "Decrease font size"},
        {OM3_CMD_ROTATE, "rotate_cw", "Rotate (Ctrl+R)", "Rotate (Ctrl+R)",
         "Rotate text clockwise"},
        {0, nullptr, nullptr, nullptr, nullptr},
        {OM3_CMD_TOC, "player_playlist", "Table of Contents (F5)", "Table of Contents (F5)",
         "Show Table of Contents window"},
        {OM3_CMD_TOGGLE_PAGES, "view_left_right", "Toggle pages (Ctrl+P)", "Toggle pages (Ctrl+P)",
         "Switch pages/scroll mode"},
        {OM3_CMD_FULLSCREEN, "window_fullscreen", "Fullscreen (Alt+Enter)",
         "Fullscreen (Alt+Enter)", "Switch to fullscreen mode"},
        {0, nullptr, nullptr, nullptr, nullptr},
        {OM3_CMD_PREV_PAGE, "previous", "Previous page", "Previous page", "Go to previous page"},
        {OM3_CMD_NEXT_PAGE, "next", "Next page", "Next page", "Go to next page"},
        {0, nullptr, nullptr, nullptr, nullptr},
        {OM3_CMD_OPTIONS, "configure", "Options", "Options (F9)", "Options (F9)"},
        {0, nullptr, nullptr, nullptr, nullptr},
        {OM3_CMD_ABOUT, "help", "Help", "Help", "Help"},
    };

    // Buttons usable only while a book is shown in the reading panel.
    const int kBookTools[] = {OM3_CMD_EXPORT,    OM3_CMD_ZOOM_IN_ID, OM3_CMD_ZOOM_OUT_ID,
                              OM3_CMD_TOC,       OM3_CMD_ROTATE,     OM3_CMD_TOGGLE_PAGES,
                              OM3_CMD_PREV_PAGE, OM3_CMD_NEXT_PAGE};

    struct MenuItemDef {
        int id;  // 0 for a separator
        const char* text;
    };

    const MenuItemDef kFileMenu[] = {
        {OM3_CMD_OPEN, "&Open...\tCtrl+O"},   {OM3_CMD_RECENT_BOOKS, "Recent books list\tF4"},
        {OM3_CMD_EXPORT, "&Save...\tCtrl+S"}, {0, nullptr},
        {OM3_CMD_OPTIONS, "&Options...\tF9"}, {0, nullptr},
        {OM3_CMD_ABOUT, "&About...\tF1"},     {0, nullptr},
        {OM3_CMD_EXIT, "E&xit\tAlt+X"},
    };
    const MenuItemDef kViewMenu[] = {
        {OM3_CMD_TOC, "Table of Contents\tF5"},
        {OM3_CMD_RECENT_BOOKS, "Recent Books\tF4"},
        {OM3_CMD_ROTATE, "Rotate\tCtrl+R"},
        {0, nullptr},
        {OM3_CMD_ZOOM_IN_ID, "Zoom In"},
        {OM3_CMD_ZOOM_OUT_ID, "Zoom Out"},
        {0, nullptr},
        {OM3_CMD_FULLSCREEN, "Toggle Fullscreen\tAlt+Enter"},
        {OM3_CMD_TOGGLE_PAGES, "Toggle Pages/Scroll\tCtrl+P"},
        {OM3_CMD_TOGGLE_HEADER, "Toggle page heading\tCtrl+H"},
    };

    template <size_t N>
    wxMenu* buildMenu(const MenuItemDef(&items)[N]) {
        wxMenu* menu = new wxMenu;
        for (const MenuItemDef& item : items) {
            if (item.id) {
                menu->Append(item.id, item.text);
            } else {
                menu->AppendSeparator();
            }
        }
        return menu;
    }

    struct AccelDef {
        int flags;
        int key;
        int id;
    };

    const AccelDef kAccelerators[] = {
        {wxACCEL_CTRL, 'O', OM3_CMD_OPEN},
        {wxACCEL_CTRL, 'S', OM3_CMD_EXPORT},
        {wxACCEL_CTRL, 'P', OM3_CMD_TOGGLE_PAGES},
        {wxACCEL_CTRL, 'H', OM3_CMD_TOGGLE_HEADER},
        {wxACCEL_CTRL, 'R', OM3_CMD_ROTATE},
        {wxACCEL_NORMAL, WXK_F3, OM3_CMD_OPEN},
        {wxACCEL_NORMAL, WXK_F2, OM3_CMD_EXPORT},
        {wxACCEL_NORMAL, WXK_UP, OM3_CMD_PREV_LINE},
        {wxACCEL_NORMAL, WXK_DOWN, OM3_CMD_NEXT_LINE},
        {wxACCEL_NORMAL, WXK_SPACE, OM3_CMD_NEXT_LINE},
        {wxACCEL_NORMAL, WXK_NUMPAD_ADD, OM3_CMD_ZOOM_IN_ID},
        {wxACCEL_NORMAL, WXK_NUMPAD_SUBTRACT, OM3_CMD_ZOOM_OUT_ID},
        {wxACCEL_NORMAL, WXK_ADD, OM3_CMD_ZOOM_IN_ID},
        {wxACCEL_NORMAL, WXK_SUBTRACT, OM3_CMD_ZOOM_OUT_ID},
        {wxACCEL_CTRL, WXK_NUMPAD_ADD, OM3_CMD_ZOOM_IN_ID},
        {wxACCEL_CTRL, WXK_NUMPAD_SUBTRACT, OM3_CMD_ZOOM_OUT_ID},
        {wxACCEL_NORMAL, '+', OM3_CMD_ZOOM_IN_ID},
        {wxACCEL_NORMAL, '-', OM3_CMD_ZOOM_OUT_ID},
        {wxACCEL_NORMAL, '=', OM3_CMD_ZOOM_IN_ID},
        {wxACCEL_NORMAL, WXK_PAGEUP, OM3_CMD_PREV_PAGE},
        {wxACCEL_NORMAL, WXK_PAGEDOWN, OM3_CMD_NEXT_PAGE},
        {wxACCEL_NORMAL, WXK_HOME, OM3_CMD_FIRST_PAGE},
        {wxACCEL_NORMAL, WXK_END, OM3_CMD_LAST_PAGE},
        {wxACCEL_ALT, WXK_RETURN, OM3_CMD_FULLSCREEN},
        {wxACCEL_NORMAL, WXK_F5, OM3_CMD_TOC},
        {wxACCEL_NORMAL, WXK_F4, OM3_CMD_RECENT_BOOKS},
        {wxACCEL_NORMAL, WXK_F9, OM3_CMD_OPTIONS},
        {wxACCEL_NORMAL, WXK_F12, OM3_CMD_EXIT},
    };

    wxColour colourOf(uint32_t rgb) {
        return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }

}  // namespace

om3Frame::om3Frame(const wxString& title, const wxPoint& pos, const wxSize& size,
                   const lString16& programDir, const lString16& bookArg, bool haveBookArg)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      programDir(programDir),
      settings(newPropContainer()) {
    settings->loadFromFile(SettingsFilePath());
    fillDefaultSettings(*settings);
    view = new om3view(settings);
    histList = new HistList();
    InitWindows(bookArg, haveBookArg);
}

void om3Frame::InitWindows(const lString16& bookArg, bool haveBookArg) {
    scrollBar = new om3scroll(view);
    view->SetScrollBar(scrollBar);
    view->Create(this, OM3_ID_VIEW, wxDefaultPosition, wxDefaultSize, 0, "om3view");
    histList->Create(this, OM3_ID_HISTLIST);
    scrollBar->Create(this, OM3_ID_SCROLLBAR, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL,
                      wxDefaultValidator, "scrollBar");
    SetIcon(wxIcon(om3WindowIconRows));

    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(view, 1, wxEXPAND);
    // Expanded in a row it sits at the panel's right edge; the toolkit
    // rejects a horizontal alignment flag in a horizontal sizer.
    sizer->Add(scrollBar, 0, wxEXPAND);
    sizer->Add(histList, 1, wxEXPAND);
    SetSizer(sizer);
    histList->Hide();

    wxColour background = colourOf(view->docView().view().getBackgroundColor());
    view->SetBackgroundColour(background);
    SetBackgroundColour(background);

    lString8 styleSheet = ReadTextFile(encodeUtf8(programDir) + kOm3StyleSheetFile);
    if (!styleSheet.empty()) {
        printf("Style sheet file found.\n");
        view->docView().view().setStyleSheet(styleSheet);
    }
    view->UpdateScrollBar();
    view->Show();

    std::vector<wxAcceleratorEntry> entries;
    for (const AccelDef& accel : kAccelerators)
        entries.emplace_back(accel.flags, accel.key, accel.id);
    SetAcceleratorTable(wxAcceleratorTable(int(entries.size()), entries.data()));

    lString16 book;
    if (haveBookArg) {
        book = stripQuotes(bookArg);
    } else if (settings->getBoolOr(om3key::openRecent, true)) {
        book = view->LastBookPath();
    }
    ApplySettings();
    if (book.empty()) {
        SetPanelMode(2);
        return;
    }
    if (!view->OpenBook(book)) printf("cannot open document\n");
    SetPanelMode(1);
    UpdateToolStates();
}

void om3Frame::ShowMenuBar(bool show) {
    if ((GetMenuBar() != nullptr) == show) return;
    if (!show) {
        wxMenuBar* bar = GetMenuBar();
        SetMenuBar(nullptr);
        delete bar;
        return;
    }
    wxMenuBar* bar = new wxMenuBar;
    bar->Append(buildMenu(kFileMenu), "&File");
    bar->Append(buildMenu(kViewMenu), "&View");
    SetMenuBar(bar);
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
    for (const ToolDef& tool : kTools) {
        if (!tool.id) {
            toolbar->AddSeparator();
            continue;
        }
        toolbar->AddTool(tool.id, tool.label, LoadToolBitmap(tool.icon), wxNullBitmap,
                         wxITEM_NORMAL, tool.shortHelp, tool.longHelp);
    }
    toolbar->Realize();
}

void om3Frame::SetPanelMode(int mode) {
    if (mode == panelMode) return;
    if (mode == 1) {
        view->Show();
        scrollBar->Show();
        histList->Hide();
        Layout();
        view->SetFocus();
    } else if (mode == 2) {
        view->Hide();
        scrollBar->Hide();
        histList->Show();
        Layout();
        view->docView().savePosition();
        histList->SetRecords(view->docView().recentBooks());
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
    bool enabled = panelMode == 1 && view->docView().isDocumentOpen();
    for (int id : kBookTools)
        toolbar->EnableTool(id, enabled);
}

void om3Frame::SetFullScreen(bool on) {
    fullScreen = on;
    ShowFullScreen(on, wxFULLSCREEN_ALL);
}

void om3Frame::ApplySettings() {
    if (!fullScreen) {
        ShowMenuBar(settings->getBoolOr(om3key::menuShow, true));
        ShowStatusLine(settings->getBoolOr(om3key::statusbarShow, true));
        SetToolbarSize(
            clampToolbarSize(settings->getIntOr(om3key::toolbarSize, kDefaultToolbarSize)));
        bkRect rect;
        if (settings->getRect(om3key::windowRect, rect)) {
            SetSize(rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
                    wxSIZE_AUTO);
        }
        if (settings->getBoolOr(om3key::windowMaximized, false)) {
            Maximize();
        } else if (settings->getBoolOr(om3key::windowMinimized, false)) {
            Iconize();
        }
        if (fontMan) {
            fontMan->SetAntialiasMode(
                settings->getIntOr(om3key::antialiasing, kDefaultAntialiasing));
        }
    }
    BkDocView& doc = view->docView().view();
    doc.setTextColor(uint32_t(settings->getIntOr(om3key::fontColor, kDefaultFontColor)));
    doc.setBackgroundColor(
        uint32_t(settings->getIntOr(om3key::backgroundColor, kDefaultBackgroundColor)));
    doc.setFontSize(settings->getIntOr(om3key::fontSize, kDefaultFontSize));
    view->UpdateHeaderFlags();
    int mode = settings->getIntOr(om3key::viewMode, kDefaultViewMode);
    if (mode > 0) {
        doc.setViewMode(1, mode);
    } else {
        doc.setViewMode(0, -1);
    }
    view->RefreshPage();
    bool wantFullScreen = settings->getBoolOr(om3key::windowFullscreen, false);
    if (wantFullScreen != fullScreen) {
        if (!fullScreen) Show();
        SetFullScreen(wantFullScreen);
    }
}

void om3Frame::SaveSettings() {
    BkDocView& doc = view->docView().view();
    settings->setInt(om3key::fontColor, int(doc.getTextColor()));
    settings->setInt(om3key::backgroundColor, int(doc.getBackgroundColor()));
    settings->setInt(om3key::fontSize, doc.getFontSize());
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
    settings->saveToFile(SettingsFilePath());
}

void om3Frame::ApplyChangedSettings(const OMPropRef& changes) {
    if (changes->getCount() == 0) return;
    settings->merge(*changes);
    SaveSettings();
    ApplySettings();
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
         << "Reader manual: data/sample/ombrel-guide.fb2\n"
         << "Sources: the project's repository";
    wxMessageBox(text, "About Ombrel", wxOK | wxCENTRE, this);
}

void om3Frame::OnOpen(wxCommandEvent&) {
    wxFileDialog dialog(this, "Choose a file to open", wxEmptyString, wxEmptyString,
                        "All supported files|*.fb2;*.txt;*.zip;*.rtf;*.epub;*.htm;*.html;*.xhtml;"
                        "*.gz|FictionBook files (*.fb2)|*.fb2|EPUB books (*.epub)|*.epub|HTML "
                        "files (*.htm, *.html, *.xhtml)|*.htm;*.html;*.xhtml|RTF files "
                        "(*.rtf)|*.rtf|Text files (*.txt)|*.txt|ZIP archieves (*.zip)|*.zip|"
                        "Books packed with gzip (*.gz)|*.gz",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    Update();
    SetPanelMode(1);
    view->OpenBook(lString16(dialog.GetPath().wc_str()));
    UpdateToolStates();
}

// ---- the dialogs' commands: export, contents, options

// Nothing is written when either dialog is cancelled. A file that cannot be
// written is left as it was (or not made), and the user is told: the missing
// or stale file would otherwise pass for the book.
void om3Frame::OnExport(wxCommandEvent&) {
    BkDocView& doc = view->docView().view();
    if (!doc.isDocumentOpen()) return;
    wxFileDialog files(this, "Choose a file to open", wxEmptyString, wxEmptyString,
                       "Wolf EBook files (*.wol)|*.wol", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                       wxDefaultPosition, wxDefaultSize, "filedlg");
    WolOptions options(this);
    if (files.ShowModal() != wxID_OK || options.ShowModal() != wxID_OK) return;
    Update();
    bool written;
    {
        wxBusyCursor busy;
        written = doc.exportWolFile(lString16(files.GetPath().wc_str()), options.GrayPages(),
                                    options.CatalogLevels());
    }
    view->UpdateScrollBar();
    view->RefreshPage();
    if (!written) {
        wxMessageBox("Cannot write " + files.GetPath(), "Export", wxOK | wxICON_ERROR | wxCENTRE,
                     this);
    }
}

void om3Frame::OnTableOfContents(wxCommandEvent&) {
    BkDocView& doc = view->docView().view();
    const TocItem& contents = doc.getToc();
    if (contents.children.empty()) return;
    DocPointer place = doc.getBookmark().isNull() ? doc.bookmarkAtPos() : doc.getBookmark();
    TocDialog dialog(this, contents, doc.getTitle(), place);
    if (dialog.ShowModal() != wxID_OK || !dialog.Selected()) return;
    // F5 works over the recent books list too: the chosen page is shown.
    SetPanelMode(1);
    view->GoToPosition(dialog.Selected()->position);
    Update();
}

// Only the keys the dialog changed are applied and saved; Cancel changes
// nothing.
void om3Frame::OnOptions(wxCommandEvent&) {
    OM3OptionsDialog dialog(settings);
    if (!dialog.Create(this, OM3_ID_OPTIONS_DIALOG)) return;
    if (dialog.ShowModal() != wxID_OK) return;
    dialog.StoreToSettings();
    ApplyChangedSettings(changedProperties(*dialog.Settings(), *dialog.EditedCopy()));
    // A rebuilt toolbar comes with every button enabled, and a new view
    // mode changes the page count the scroll bar and status line show.
    UpdateToolStates();
    view->UpdateScrollBar();
}

// ---- end of the dialogs' commands

void om3Frame::OnToggleRecentBooks(wxCommandEvent&) {
    if (panelMode == 1) {
        SetPanelMode(2);
    } else if (panelMode == 2) {
        SetPanelMode(1);
    }
}

void om3Frame::OnRotate(wxCommandEvent&) {
    view->Rotate(false);
    SaveSettings();
}

void om3Frame::OnViewCommand(wxCommandEvent& event) {
    if (panelMode == 2 && histList->MoveSelection(event.GetId())) return;
    view->OnCommand(event);
    if (event.GetId() == OM3_CMD_FULLSCREEN) SetFullScreen(!fullScreen);
}

void om3Frame::OnScroll(wxScrollEvent& event) {
    view->OnScroll(event);
}

void om3Frame::OnMouseWheel(wxMouseEvent& event) {
    view->OnMouseWheel(event);
}

void om3Frame::OnClose(wxCloseEvent&) {
    SaveSettings();
    view->CloseBook();
    Destroy();
}

void om3Frame::OnRecentBookActivated(wxListEvent& event) {
    long row = event.GetIndex();
    if (row == 0 && view->docView().isDocumentOpen()) {
        SetPanelMode(1);
        return;
    }
    std::vector<om3RecentBook> books = view->docView().recentBooks();
    if (row < 0 || row >= long(books.size())) return;
    lString16 path = books[size_t(row)].filePath + books[size_t(row)].fileName;
    Update();
    SetPanelMode(1);
    view->OpenBook(path);
    UpdateToolStates();
}
