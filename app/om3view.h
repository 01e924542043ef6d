// The reading panel: shows the page the document view drew, turns commands,
// keys, wheel and scroll bar into view commands, re-lays the book out 100 ms
// after the last size change, redraws when the header clock changes, and
// opens and closes books, keeping their place in the reading history.
#ifndef OMBREL_OM3VIEW_H
#define OMBREL_OM3VIEW_H

#include <wx/wx.h>

#include <functional>

#include "om3clips.h"
#include "om3pageturn.h"
#include "om3panelhost.h"
#include "om3reader.h"
#include "omprops.h"
#include "textselect.h"

class om3view;

// The vertical scroll bar beside the panel; its events go to the frame.
class om3scroll : public wxScrollBar {
public:
    explicit om3scroll(om3view* panel) : panel(panel) {}

private:
    void OnSetFocus(wxFocusEvent& event);

    om3view* panel;
    wxDECLARE_EVENT_TABLE();
};

class om3view : public wxPanel {
public:
    // Creates the document view with the zoom steps and the saved rotation,
    // and reads the history file. The window is created later (Create), as a
    // child of the window that provides `host`, which must outlive it.
    om3view(OMPropRef settings, om3PanelHost& host);
    ~om3view() override;

    // The book being read with its history; the document view is its
    // docView().
    om3reader& reader() { return *bookReader; }
    void SetScrollBar(om3scroll* bar) { scrollBar = bar; }
    // Called before every page is drawn (to mark what lies on it) and when
    // a book is closed (what pointed into it must go).
    void SetPageHooks(std::function<void()> beforeDraw, std::function<void()> bookClosed) {
        beforeDrawHook = std::move(beforeDraw);
        bookClosedHook = std::move(bookClosed);
    }

    // Saves the place of the book being left, then loads `path`; the saved
    // place of the new book is restored after its first layout.
    bool OpenBook(const lString16& path);
    // OpenBook in three steps, so that the file can be read on another
    // thread at start-up: BeginOpen (this thread) leaves the book being read
    // and gives the full path the history keeps (FullBookPath alone when
    // there is none to leave: then WriteHistory, once the window can show a
    // message, does what leaving it would); the reader's loadDocument of
    // that path may run on any one thread while nothing else uses the
    // engine; FinishOpen (this thread again) shows what it read.
    lString16 BeginOpen(const lString16& path);
    static lString16 FullBookPath(const lString16& path);
    void WriteHistory();
    bool FinishOpen(const lString16& fullPath, bool loaded);
    // Stores the current place into the history and writes the history file.
    void CloseBook();
    // Stores the current place and writes the history now (the idle save,
    // and the frame's save on a termination signal or at session end).
    HistorySaveResult SavePlaceNow();
    lString16 LastBookPath() const { return bookReader->lastBookPath(); }

    // Jumps to the page holding the pointer (a contents entry, a link's
    // target): the place left goes onto the way back. Redraws.
    void JumpTo(const DocPointer& pointer);
    // Back to the place the last jump left / forward again; the status line
    // says so when there is nowhere to go.
    void GoBack();
    void GoForward();
    // Follows a link of the page or of the open note (notes open in the
    // pop-up or are jumped to, as the settings say); external addresses are
    // opened only after the reader agrees.
    void FollowLink(const BkDrawnLink& link);
    void RunCommand(BkDocViewCommand command, int param);
    // A message in the status line ("" clears it).
    void ShowMessage(const wxString& text) { host.ShowMessage(text); }
    void UpdateScrollBar();
    void RefreshPage();
    void SetRotation(int angle);
    void Rotate(bool counterclockwise);
    void TogglePageMode();
    void UpdateHeaderFlags();
    // Lays the page out anew after a short delay when the panel's size
    // changed.
    void ScheduleResize();
    // Device pixels of one logical pixel (the toolkit's content scale
    // factor, GDK_SCALE), 1 or more: the page is laid out and drawn at
    // device pixels, font sizes and margins are logical pixels.
    int DeviceScale() const;
    // The font size and page margins in logical pixels; the document view
    // gets them (and the zoom steps) times the device scale.
    void SetLogicalSizes(int fontSize, const bkRect& margins);
    int LogicalFontSize() const;

    void OnCommand(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    // Marks the word under the pointer and traces what is there.
    void OnLeftDown(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    // Drag selection: the pointer moving with the button down, the button
    // coming up (or the mouse taken away), a double click on a word. Moving
    // also shows a hand over links.
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    // A hand over links and the note's "Go to note" line.
    void ShowLinkCursor(const bkPoint& point);
    // A click while a note is open: on its links or foot, or outside to
    // close it. False when no note was open.
    bool ClickNote(const bkPoint& point);
    // Whether x (device pixels) lies in the strip beside the text whose
    // clicks turn the page on that side, and which side.
    bool PageTurnStripAt(int x, om3Side& side);
    // Asks before the desktop opens the address.
    void OpenExternal(const lString16& address);
    // Keyboard commands of links and notes; false for other ids.
    bool RunLinkCommand(int id);
    // The mouse's back and forward side buttons.
    void OnSideButton(wxMouseEvent& event);
    // Redraws after a jump, or tells why nothing moved.
    void ShowJumpResult(bool moved, const wxString& failure);
    void OnSetFocus(wxFocusEvent& event);
    void OnTimer(wxTimerEvent& event);
    // Lays out a slice of the book while the layout is incomplete.
    void OnIdle(wxIdleEvent& event);
    // The scroll bar and the status line's position from the view's figures.
    void ShowScrollInfo();
    void ResizeNow();
    // Starts the idle save when the place moved since it was last saved: it
    // runs kPlaceSaveDelayMs after the last page turn, off the paging path.
    void SchedulePlaceSave();
    // A failed save is told once in the status line (and retried later); the
    // next save that succeeds takes the message away.
    void ReportSaveResult(HistorySaveResult result);
    // The panel's client size in device pixels.
    void PageAreaSize(int& width, int& height) const;
    void ApplyDeviceScale();
    // Names an unreadable book in the status line's first field; a book
    // that opens clears that message.
    void ReportOpenResult(bool loaded, const wxString& path);
    // Battery level for the page header: 100, 50, 0, or -1 when unknown.
    static int BatteryLevel();
    BkDocView& docView() { return bookReader->docView(); }

    std::unique_ptr<om3reader> bookReader;
    std::unique_ptr<TextSelection> textSelection;
    std::unique_ptr<om3clips> clips;
    om3PanelHost& host;
    om3scroll* scrollBar = nullptr;
    wxTimer resizeTimer;
    wxTimer clockTimer;
    wxTimer saveTimer;
    int slicesSinceEstimate = 0;  // slices of the layout in progress
    bool scrollBarStale = false;  // set with a new window size, not yet again
    int savedPos = -1;            // the view's position at the last save of the place
    wxString saveFailureShown;    // the message shown for a failed save, "" when none
    bool newBook = false;
    int logicalFontSize = 28;
    bkRect logicalMargins{18, 42, 18, 18};
    int appliedScale = 0;     // the device scale the view's sizes are for; 0 none yet
    bool handCursor = false;  // the pointer is over a link
    // A press beside the text, which turns the page if released unmoved.
    bool pageTurnPending = false;
    om3Side pageTurnSide = om3Side::Left;
    wxPoint pageTurnPress;  // device pixels
    std::function<void()> beforeDrawHook;
    std::function<void()> bookClosedHook;
    OMPropRef settings;

    wxDECLARE_EVENT_TABLE();
};

// The draw buffer as a bitmap of `scale` device pixels per logical pixel;
// an invalid bitmap when the buffer is empty or memory runs out.
wxBitmap pageBitmap(BkDrawBuf& buffer, double scale);

// Paints a 32-bit draw buffer at the DC's origin, `scale` device pixels per
// logical pixel, straight from its pixels (no bitmap or image copy of the
// page). False, with nothing painted, when the DC has no cairo context or
// the buffer another format: then pageBitmap serves.
bool paintPageDirectly(wxPaintDC& dc, BkDrawBuf& buffer, double scale);

#endif
