// The main window: menus, toolbar, status line, the reading panel with its
// scroll bar and the recent books list, and every user command. It owns the
// settings and shares them with the reading panel.
#ifndef OMBREL_OM3FRAME_H
#define OMBREL_OM3FRAME_H

#include <wx/listctrl.h>
#include <wx/wx.h>

#include <functional>

#include "bkstring.h"
#include "om3panelhost.h"
#include "om3shell.h"
#include "om3sysfonts.h"
#include "omprops.h"

class HistList;
class om3scroll;
class om3view;
class FindBar;

class om3Frame : public wxFrame, private om3PanelHost {
public:
    // Loads the settings, creates the panels, opens the first book (`bookArg`
    // from the command line, or the most recent one) or shows the list.
    om3Frame(const wxString& title, const wxPoint& pos, const wxSize& size,
             const lString16& programDir, const lString16& bookArg, bool haveBookArg);
    // Destroys the reading panel (and the scroll bar that points to it)
    // while the frame is whole: the panel calls back into its host until it
    // is gone.
    ~om3Frame() override;

    void ShowMenuBar(bool show);
    void ShowStatusLine(bool show);
    void SetToolbarSize(int size);
    void SetPanelMode(int mode);
    void UpdateToolStates();
    void SaveSettings();
    void ApplySettings();
    void ApplyChangedSettings(const OMPropRef& changes);

private:
    // The book the window opens with: the one named on the command line, or
    // the last one read; `stalled` when that did not answer in time.
    struct StartupBook {
        lString16 path;      // as given or remembered, "" none
        lString16 fullPath;  // the path the history keeps, "" when not read
        bool stalled = false;
        bool loaded = false;
    };
    void ApplyTextSettings();
    StartupBook ChooseStartupBook(const lString16& bookArg, bool haveBookArg);
    void ReadBookWhile(StartupBook& start, const std::function<void()>& buildWindow);
    void InitWindows(const StartupBook& start, bool haveBookArg);
    wxBitmap LoadToolBitmap(const char* name) const;
    void SetFullScreen(bool on);
    // Shows the reading panel and opens the book the user chose (the open
    // dialog, a file dropped on the window).
    void OpenBookFromUser(const wxString& path);
    // The page, header and panel colours from the settings' theme.
    void ApplyTheme();
    WindowGeometry ScreenAreaAt(const WindowGeometry& window) const;
    // The typefaces to choose from, listed at the first use.
    const std::vector<om3FontFamily>& FontFamilies();
    void RegisterChosenFaces();
    void ApplyEngineTextSettings();

    // What the reading panel asks of the frame.
    void ShowBookTitle(const wxString& title) override;
    void ShowPageProgression(BkTextDirection progression) override;
    void ShowMessage(const wxString& text) override;
    wxString CurrentMessage() const override;
    void ShowPosition(const wxString& text) override;
    void ShowPopupMenu(const wxPoint& screenPoint) override;
    void TakeKeyboardFocus() override;
    void RepaintNow() override;

    void OnExitCommand(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnExport(wxCommandEvent& event);
    void OnTableOfContents(wxCommandEvent& event);
    void OnBookInfo(wxCommandEvent& event);
    void OnOptions(wxCommandEvent& event);
    void OnToggleRecentBooks(wxCommandEvent& event);
    void OnRotate(wxCommandEvent& event);
    void OnToggleNight(wxCommandEvent& event);
    void OnOpenRecent(wxCommandEvent& event);
    void AddRecentMenu();
    void FillRecentMenu();
    void OnFind(wxCommandEvent& event);
    void OnGoTo(wxCommandEvent& event);
    // A click on the status line's page number opens Go to.
    void OnStatusLineClick(wxMouseEvent& event);
    // All the accelerators (reading), or only those a text field leaves
    // alone (the find field has the keyboard).
    void EnableReadingKeys(bool enable);
    void OnViewCommand(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnEndSession(wxCloseEvent& event);
    void OnSignalTimer(wxTimerEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnRecentBookActivated(wxListEvent& event);
    void CreateHistList();
    FindBar& TheFindBar();
    // Back and Forward are enabled while the book shown has a place there.
    void OnUpdateBackForward(wxUpdateUIEvent& event);

    bool fullScreen = false;
    bool pagesRightToLeft = false;  // the open book's pages turn right to left
    int panelMode = 0;              // 0 none yet, 1 reading panel, 2 recent books list
    int toolbarSize = 0;            // 0 none, 1 small, 2 medium, 3 large
    om3scroll* scrollBar = nullptr;
    om3view* readingPanel = nullptr;
    FindBar* findBar = nullptr;      // made when first opened
    HistList* histList = nullptr;    // made when first shown
    wxBoxSizer* panelRow = nullptr;  // the reading panel, its scroll bar, the list
    wxMenu* recentMenu = nullptr;    // lent: part of the menu bar, null without one
    lString16 programDir;
    OMPropRef settings;
    OMPropRef savedSettings;  // the settings as last read or written
    wxTimer signalTimer;      // polls for SIGTERM and SIGHUP
    // The program's style sheet; the text settings' rules follow it.
    lString8 baseStyleSheet;
    std::vector<om3FontFamily> fontFamilies;
    bool fontFamiliesListed = false;

    wxDECLARE_EVENT_TABLE();
};

#endif
