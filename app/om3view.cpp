#include "om3view.h"

#include <wx/filename.h>
#include <wx/power.h>

#include "om3app.h"
#include "om3commands.h"
#include "om3shell.h"

// clang-format off
wxBEGIN_EVENT_TABLE(om3scroll, wxScrollBar)
    EVT_SET_FOCUS(om3scroll::OnSetFocus)
wxEND_EVENT_TABLE()
    // clang-format on

    void om3scroll::OnSetFocus(wxFocusEvent&) {
    view->SetFocus();
}

// clang-format off
wxBEGIN_EVENT_TABLE(om3view, wxPanel)
    EVT_PAINT(om3view::OnPaint)
    EVT_SIZE(om3view::OnSize)
    EVT_MOUSEWHEEL(om3view::OnMouseWheel)
    EVT_LEFT_DOWN(om3view::OnLeftDown)
    EVT_RIGHT_DOWN(om3view::OnRightDown)
    EVT_MENU_RANGE(0, 0xFFFF, om3view::OnCommand)
    EVT_SET_FOCUS(om3view::OnSetFocus)
    EVT_TIMER(OM3_ID_RESIZE_TIMER, om3view::OnTimer)
    EVT_TIMER(OM3_ID_CLOCK_TIMER, om3view::OnTimer)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    const int kMinViewSide = 5;
    const int kMaxViewSide = 3000;
    const int kResizeDelayMs = 100;
    const int kFirstLayoutDelayMs = 1;
    const int kClockPeriodMs = 10000;
}  // namespace

om3view::om3view(OMPropRef settings)
    : reader(new om3reader()),
      resizeTimer(this, OM3_ID_RESIZE_TIMER),
      clockTimer(this, OM3_ID_CLOCK_TIMER),
      settings(settings) {
    reader->view().setFontSizes({14, 16, 18, 20, 24, 28, 32, 36}, false);
    reader->view().setRotateAngle(settings->getIntOr(om3key::rotateAngle, 0) & 3);
    reader->loadHistory(HistoryFilePath());
}

om3view::~om3view() {
    resizeTimer.Stop();
    clockTimer.Stop();
}

bool om3view::OpenBook(const lString16& path) {
    resizeTimer.Stop();
    clockTimer.Stop();
    CloseBook();
    wxBusyCursor busy;
    if (wxWindow* frame = GetParent()) frame->Update();
    // The history keeps the full path, so the book reopens from any folder.
    wxFileName file(wxString(path.c_str()));
    file.MakeAbsolute();
    bool loaded = reader->loadDocument(lString16(file.GetFullPath().wc_str()));
    wxString title = wxString(reader->view().getAuthors().c_str()) + ". " +
                     wxString(reader->view().getTitle().c_str());
    if (wxTopLevelWindow* frame = wxDynamicCast(GetParent(), wxTopLevelWindow))
        frame->SetTitle(title);
    UpdateScrollBar();
    ReportOpenResult(loaded, file.GetFullPath());
    newBook = true;
    ScheduleResize(0, 0);
    if (wxWindow* frame = GetParent()) frame->SetFocus();
    return loaded;
}

// The empty panel alone would look like a blank book: the status line says
// which file could not be read, until a book opens.
void om3view::ReportOpenResult(bool loaded, const wxString& path) {
    static const wxString kFailure = "Cannot open ";
    wxFrame* frame = wxDynamicCast(GetParent(), wxFrame);
    if (!frame || !frame->GetStatusBar()) return;
    if (!loaded) {
        frame->SetStatusText(kFailure + path, 0);
    } else if (frame->GetStatusBar()->GetStatusText(0).StartsWith(kFailure)) {
        frame->SetStatusText(wxEmptyString, 0);
    }
}

void om3view::CloseBook() {
    reader->savePosition();
    reader->close();
    reader->saveHistory(HistoryFilePath());
}

void om3view::RunCommand(int command, int param) {
    reader->view().doCommand(command, param);
    UpdateScrollBar();
    RefreshPage();
}

void om3view::UpdateScrollBar() {
    if (!scrollBar) return;
    om3ScrollInfo info = reader->pageInfo();
    scrollBar->SetScrollbar(info.pos, info.visible, info.maxPos + info.visible, info.visible, true);
    wxFrame* frame = wxDynamicCast(GetParent(), wxFrame);
    if (frame && frame->GetStatusBar()) frame->SetStatusText(wxString(info.text.c_str()), 1);
}

int om3view::BatteryLevel() {
    if (wxGetPowerType() != wxPOWER_BATTERY) return -1;
    switch (wxGetBatteryState()) {
        case wxBATTERY_NORMAL_STATE:
            return 100;
        case wxBATTERY_LOW_STATE:
            return 50;
        case wxBATTERY_CRITICAL_STATE:
        case wxBATTERY_SHUTDOWN_STATE:
            return 0;
        default:
            return -1;
    }
}

void om3view::RefreshPage() {
    reader->view().setBatteryLevel(BatteryLevel());
    reader->view().draw();
    Refresh(false);
}

void om3view::SetRotation(int angle) {
    reader->view().setRotateAngle(angle);
    settings->setInt(om3key::rotateAngle, reader->view().getRotateAngle());
    UpdateScrollBar();
    RefreshPage();
}

void om3view::Rotate(bool counterclockwise) {
    int angle = reader->view().getRotateAngle();
    SetRotation(counterclockwise ? (angle + 3) % 4 : (angle + 1) % 4);
}

void om3view::TogglePageMode() {
    int mode = settings->getIntOr(om3key::viewMode, kDefaultViewMode);
    settings->setInt(om3key::viewMode, mode == 0 ? 2 : 0);
    if (mode == 0) {
        reader->view().setViewMode(1, 2);
    } else {
        reader->view().setViewMode(0, -1);
    }
    UpdateScrollBar();
    RefreshPage();
}

void om3view::GoToPosition(const DocPointer& pointer) {
    reader->view().goToBookmark(pointer);
    UpdateScrollBar();
    RefreshPage();
}

void om3view::UpdateHeaderFlags() {
    int flags = headerFlagsFromSettings(*settings);
    if (flags == reader->view().getHeaderFlags()) return;
    reader->view().setHeaderFlags(flags);
    UpdateScrollBar();
    RefreshPage();
}

void om3view::ScheduleResize(int width, int height) {
    if (width == 0 && height == 0) GetClientSize(&width, &height);
    if (reader->view().isRendered() && reader->view().getWindowWidth() == width &&
        reader->view().getWindowHeight() == height) {
        return;
    }
    if (width < kMinViewSide || height < kMinViewSide || width > kMaxViewSide ||
        height > kMaxViewSide) {
        return;
    }
    resizeTimer.Stop();
    resizeTimer.StartOnce(kResizeDelayMs);
    clockTimer.Stop();
    clockTimer.Start(kClockPeriodMs);
}

void om3view::ResizeNow() {
    int width, height;
    GetClientSize(&width, &height);
    if (reader->view().isRendered() && reader->view().getWindowWidth() == width &&
        reader->view().getWindowHeight() == height && !newBook) {
        return;
    }
    if (width < kMinViewSide || height < kMinViewSide || width > kMaxViewSide ||
        height > kMaxViewSide) {
        return;
    }
    if (newBook) {
        reader->restorePosition();
        newBook = false;
    }
    reader->view().resize(width, height);
    UpdateScrollBar();
    RefreshPage();
}

void om3view::OnTimer(wxTimerEvent& event) {
    if (event.GetId() == OM3_ID_RESIZE_TIMER) {
        ResizeNow();
        return;
    }
    if (IsShownOnScreen() && reader->view().isRendered() && reader->view().isClockOutdated())
        RefreshPage();
}

void om3view::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // A newly opened book is laid out as soon as the window has shown its
    // first (empty) picture, without waiting out the resize delay: the
    // reader sees the window at once and the page without a pause.
    if (newBook && resizeTimer.IsRunning()) {
        resizeTimer.Stop();
        resizeTimer.StartOnce(kFirstLayoutDelayMs);
    }
    BkDrawBuf& buffer = reader->view().getDrawBuffer();
    int width = buffer.getWidth();
    int height = buffer.getHeight();
    if (width <= 0 || height <= 0) return;
    // wxImage adopts the malloc'ed pixels; the copy into it is one pass.
    unsigned char* pixels = static_cast<unsigned char*>(malloc(size_t(width) * height * 3));
    if (!pixels) return;
    drawBufToRgb(buffer, pixels);
    wxImage image(width, height, pixels, false);
    dc.DrawBitmap(wxBitmap(image), 0, 0, false);
}

void om3view::OnSize(wxSizeEvent& event) {
    int width, height;
    GetClientSize(&width, &height);
    ScheduleResize(width, height);
    event.Skip();
}

void om3view::OnMouseWheel(wxMouseEvent& event) {
    int rotation = event.GetWheelRotation();
    if (rotation > 0) {
        RunCommand(OM3_CMD_LINE_UP, 3);
    } else if (rotation < 0) {
        RunCommand(OM3_CMD_LINE_DOWN, 3);
    }
}

void om3view::OnLeftDown(wxMouseEvent& event) {
    wxPoint point = event.GetPosition();
    om3PointInfo info = reader->markWordAt(point.x, point.y);
    RefreshPage();  // shows the new mark, or that the old one is gone
    if (!info.found) {
        printf("node not found!\n");
        fflush(stdout);
        return;
    }
    lString8 path = encodeUtf8(info.path);
    printf(info.text ? "text : %s     \t" : "element : %s  \t", path.c_str());
    printf("  (%d, %d)  ->  (%d, %d)\n", point.x, point.y, info.docX, info.docY);
    fflush(stdout);
}

void om3view::OnRightDown(wxMouseEvent& event) {
    wxMenu menu;
    menu.Append(OM3_CMD_OPEN, "&Open...\tCtrl+O");
    menu.Append(OM3_CMD_RECENT_BOOKS, "Recent books list\tF4");
    menu.Append(OM3_CMD_EXPORT, "&Save...\tCtrl+S");
    menu.AppendSeparator();
    menu.Append(OM3_CMD_OPTIONS, "Options...\tF9");
    menu.AppendSeparator();
    menu.Append(OM3_CMD_TOC, "Table of Contents\tF5");
    menu.Append(OM3_CMD_ABOUT, "&About...\tF1");
    menu.AppendSeparator();
    menu.Append(OM3_CMD_ZOOM_IN_ID, "Zoom In");
    menu.Append(OM3_CMD_ZOOM_OUT_ID, "Zoom Out");
    menu.AppendSeparator();
    menu.Append(OM3_CMD_FULLSCREEN, "Toggle Fullscreen\tAlt+Enter");
    menu.Append(OM3_CMD_TOGGLE_PAGES, "Toggle Pages/Scroll\tCtrl+P");
    menu.Append(OM3_CMD_TOGGLE_HEADER, "Toggle page heading\tCtrl+H");
    menu.AppendSeparator();
    menu.Append(OM3_CMD_EXIT, "E&xit\tAlt+X");
    // The frame owns the menu's commands: they reach its handlers.
    wxWindow* frame = GetParent();
    frame->PopupMenu(&menu, frame->ScreenToClient(ClientToScreen(event.GetPosition())));
}

void om3view::OnSetFocus(wxFocusEvent&) {
    if (wxWindow* frame = GetParent()) frame->SetFocus();
}

namespace {

// Reading commands: the command id and the document view command it runs
// with its parameter.
struct ViewCommand {
    int id;
    int command;
    int param;
};

const ViewCommand kViewCommands[] = {
    {OM3_CMD_NEXT_PAGE, OM3_CMD_PAGE_DOWN, 1}, {OM3_CMD_PREV_PAGE, OM3_CMD_PAGE_UP, 1},
    {OM3_CMD_NEXT_LINE, OM3_CMD_LINE_DOWN, 1}, {OM3_CMD_PREV_LINE, OM3_CMD_LINE_UP, 1},
    {OM3_CMD_FIRST_PAGE, OM3_CMD_BEGIN, 0},    {OM3_CMD_LAST_PAGE, OM3_CMD_END, 0},
};

}  // namespace

void om3view::OnCommand(wxCommandEvent& event) {
    int id = event.GetId();
    for (const ViewCommand& command : kViewCommands) {
        if (command.id == id) {
            RunCommand(command.command, command.param);
            return;
        }
    }
    if (id == OM3_CMD_ZOOM_IN_ID || id == OM3_CMD_ZOOM_OUT_ID) {
        wxBusyCursor busy;  // a new font size lays the whole book out again
        RunCommand(id == OM3_CMD_ZOOM_IN_ID ? OM3_CMD_ZOOM_IN : OM3_CMD_ZOOM_OUT, 0);
    } else if (id == OM3_CMD_TOGGLE_PAGES) {
        TogglePageMode();
    } else if (id == OM3_CMD_TOGGLE_HEADER) {
        settings->setBool(om3key::headerEnabled, !settings->getBoolOr(om3key::headerEnabled, true));
        UpdateHeaderFlags();
    }
}

void om3view::OnScroll(wxScrollEvent& event) {
    wxEventType type = event.GetEventType();
    // Line and page steps pass 1: in scroll mode a 0 would not move at all.
    if (type == wxEVT_SCROLL_TOP) {
        RunCommand(OM3_CMD_BEGIN, 0);
    } else if (type == wxEVT_SCROLL_BOTTOM) {
        RunCommand(OM3_CMD_END, 0);
    } else if (type == wxEVT_SCROLL_LINEUP) {
        RunCommand(OM3_CMD_LINE_UP, 1);
    } else if (type == wxEVT_SCROLL_LINEDOWN) {
        RunCommand(OM3_CMD_LINE_DOWN, 1);
    } else if (type == wxEVT_SCROLL_PAGEUP) {
        RunCommand(OM3_CMD_PAGE_UP, 1);
    } else if (type == wxEVT_SCROLL_PAGEDOWN) {
        RunCommand(OM3_CMD_PAGE_DOWN, 1);
    } else if (type == wxEVT_SCROLL_THUMBTRACK || type == wxEVT_SCROLL_THUMBRELEASE) {
        RunCommand(OM3_CMD_GO_POS, reader->view().scrollPosToY(event.GetPosition()));
    }
}
