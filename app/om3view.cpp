#include "om3view.h"

#include <cairo.h>
#include <wx/choicdlg.h>
#include <wx/filename.h>
#include <wx/power.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bookmarkdlg.h"
#include "om3app.h"
#include "om3commands.h"
#include "om3pageturn.h"
#include "om3shell.h"

// clang-format off
wxBEGIN_EVENT_TABLE(om3scroll, wxScrollBar)
    EVT_SET_FOCUS(om3scroll::OnSetFocus)
wxEND_EVENT_TABLE()
    // clang-format on

    void om3scroll::OnSetFocus(wxFocusEvent&) {
    panel->SetFocus();
}

// clang-format off
wxBEGIN_EVENT_TABLE(om3view, wxPanel)
    EVT_PAINT(om3view::OnPaint)
    EVT_SIZE(om3view::OnSize)
    EVT_MOUSEWHEEL(om3view::OnMouseWheel)
    EVT_LEFT_DOWN(om3view::OnLeftDown)
    EVT_RIGHT_DOWN(om3view::OnRightDown)
    EVT_MOTION(om3view::OnMotion)
    EVT_LEFT_UP(om3view::OnLeftUp)
    EVT_LEFT_DCLICK(om3view::OnDoubleClick)
    EVT_MOUSE_CAPTURE_LOST(om3view::OnCaptureLost)
    EVT_MOUSE_AUX1_DOWN(om3view::OnSideButton)
    EVT_MOUSE_AUX2_DOWN(om3view::OnSideButton)
    EVT_MENU_RANGE(0, 0xFFFF, om3view::OnCommand)
    EVT_SET_FOCUS(om3view::OnSetFocus)
    EVT_TIMER(OM3_ID_RESIZE_TIMER, om3view::OnTimer)
    EVT_TIMER(OM3_ID_CLOCK_TIMER, om3view::OnTimer)
    EVT_TIMER(OM3_ID_SAVE_TIMER, om3view::OnTimer)
    EVT_IDLE(om3view::OnIdle)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    // Device pixels, like the page buffer.
    const int kMinViewSide = 5;
    const int kMaxViewSide = kMaxWindowSide;
    const int kResizeDelayMs = 100;
    const int kFirstLayoutDelayMs = 1;
    const int kClockPeriodMs = 10000;
    // The place is saved this long after the last page turn: long enough
    // that paging never waits for a save, short enough that a crash or a
    // kill loses only the last few pages.
    const int kPlaceSaveDelayMs = 3000;
    // A save that failed (disk full, read-only home, another window holding
    // the file) is tried again after this long.
    const int kSaveRetryMs = 30000;
    // Logical pixels.
    const std::vector<int> kZoomSizes = {14, 16, 18, 20, 24, 28, 32, 36};
    const int kHeaderFontSize = 20;
    // The longest piece of background layout between two looks at the
    // event queue: keys and paint wait at most this long.
    const int kLayoutSliceMs = 8;
    // The scroll bar and the status line take the estimate anew after this
    // many pieces.
    const int kSlicesPerEstimate = 8;
    // Device pixels a press may move and still be a click (one that turns
    // the page beside the text) rather than a drag that selects.
    const int kClickSlop = 4;
}  // namespace

om3view::om3view(OMPropRef settings, om3PanelHost& host)
    : bookReader(new om3reader()),
      textSelection(new TextSelection(bookReader->docView())),
      clips(new om3clips([this](const wxString& text) { this->host.ShowMessage(text); },
                         [this] { RefreshPage(); })),
      host(host),
      resizeTimer(this, OM3_ID_RESIZE_TIMER),
      clockTimer(this, OM3_ID_CLOCK_TIMER),
      saveTimer(this, OM3_ID_SAVE_TIMER),
      settings(settings) {
    // The pages at the reading place are shown first; OnIdle lays out the rest.
    docView().setBackgroundLayout(true);
    docView().setRotateAngle(settings->getIntOr(om3key::rotateAngle, 0) & 3);
    bookReader->loadHistory(HistoryFilePath());
}

om3view::~om3view() {
    resizeTimer.Stop();
    clockTimer.Stop();
    saveTimer.Stop();
}

bool om3view::OpenBook(const lString16& path) {
    lString16 fullPath = BeginOpen(path);
    wxBusyCursor busy;
    host.RepaintNow();
    return FinishOpen(fullPath, bookReader->loadDocument(fullPath));
}

lString16 om3view::BeginOpen(const lString16& path) {
    resizeTimer.Stop();
    clockTimer.Stop();
    CloseBook();
    return FullBookPath(path);
}

// The history keeps the full path, so the book reopens from any folder.
lString16 om3view::FullBookPath(const lString16& path) {
    wxFileName file(wxString(path.c_str()));
    file.MakeAbsolute();
    return lString16(file.GetFullPath().wc_str());
}

bool om3view::FinishOpen(const lString16& fullPath, bool loaded) {
    // An archive of several books: the reader picks one (the last one is
    // open already and stays when the choice is cancelled).
    const std::vector<lString16>& books = docView().getArchiveBooks();
    if (loaded && books.size() > 1) {
        wxArrayString names;
        for (const lString16& book : books)
            names.Add(wxString(book.c_str()));
        wxSingleChoiceDialog dialog(wxGetActiveWindow(), "This archive holds several books.",
                                    "Choose a book", names);
        dialog.SetSelection(static_cast<int>(books.size()) - 1);
        if (dialog.ShowModal() == wxID_OK &&
            dialog.GetSelection() != static_cast<int>(books.size()) - 1) {
            docView().setArchiveEntry(books[size_t(dialog.GetSelection())]);
            loaded = bookReader->loadDocument(fullPath);
        }
    }
    host.ShowBookTitle(
        wxString(bookWindowTitle(docView().getTitle(), docView().getTitleDirection(),
                                 docView().getAuthors(), docView().getAuthorsDirection())
                     .c_str()));
    host.ShowPageProgression(docView().getPageProgression());
    UpdateScrollBar();
    ReportOpenResult(loaded, wxString(fullPath.c_str()));
    newBook = true;
    ScheduleResize();
    host.TakeKeyboardFocus();
    return loaded;
}

// The empty panel alone would look like a blank book: the status line says
// which file could not be read and why, until a book opens. Standard error
// gets the same line for whoever started the reader from a terminal.
void om3view::ReportOpenResult(bool loaded, const wxString& path) {
    static const wxString kFailure = "Cannot open ";
    if (!loaded) {
        const char* reason = describeOpenError(bookReader->lastOpenError());
        lString16 text = openFailureText(lString16(path.wc_str()), reason);
        host.ShowMessage(wxString(text.c_str()));
        fprintf(stderr, "ombrel: %s: %s\n", static_cast<const char*>(path.utf8_str()), reason);
    } else if (host.CurrentMessage().StartsWith(kFailure)) {
        host.ShowMessage(wxEmptyString);
    }
}

void om3view::CloseBook() {
    saveTimer.Stop();
    clips->Stop();
    textSelection->Clear();
    if (bookClosedHook) bookClosedHook();
    bookReader->savePosition();
    bookReader->close();
    savedPos = -1;
    WriteHistory();
}

void om3view::WriteHistory() {
    ReportSaveResult(bookReader->saveHistory(PrivateFileForWriting(HistoryFilePath())));
}

HistorySaveResult om3view::SavePlaceNow() {
    saveTimer.Stop();
    bookReader->savePosition();
    HistorySaveResult result = bookReader->saveHistory(PrivateFileForWriting(HistoryFilePath()));
    if (result == HistorySaveResult::Saved) savedPos = docView().getPos();
    ReportSaveResult(result);
    return result;
}

void om3view::SchedulePlaceSave() {
    if (!bookReader->isDocumentOpen() || !docView().isRendered()) return;
    if (docView().getPos() == savedPos) return;
    saveTimer.StartOnce(kPlaceSaveDelayMs);  // a running timer starts over
}

void om3view::ReportSaveResult(HistorySaveResult result) {
    if (result == HistorySaveResult::Saved) {
        if (!saveFailureShown.empty() && host.CurrentMessage() == saveFailureShown)
            host.ShowMessage(wxEmptyString);
        saveFailureShown.clear();
        return;
    }
    if (saveFailureShown.empty()) {
        saveFailureShown = wxString::FromUTF8(describeHistorySave(result));
        host.ShowMessage(saveFailureShown);
        fprintf(stderr, "%s\n", describeHistorySave(result));
    }
    // A file left untouched for this run stays so; anything else may pass.
    if (result != HistorySaveResult::Untouched) saveTimer.StartOnce(kSaveRetryMs);
}

// The document view draws the page as part of every command and resize that
// moves or lays out; drawing it again here would double the cost of a page turn.
void om3view::RunCommand(BkDocViewCommand command, int param) {
    docView().setBatteryLevel(BatteryLevel());
    docView().doCommand(command, param);
    UpdateScrollBar();
    Refresh(false);
}

void om3view::UpdateScrollBar() {
    ShowScrollInfo();
    SchedulePlaceSave();
}

void om3view::ShowScrollInfo() {
    if (!scrollBar) return;
    om3ScrollInfo info = bookReader->pageInfo();
    scrollBar->SetScrollbar(info.pos, info.visible, info.maxPos + info.visible, info.visible, true);
    host.ShowPosition(wxString(info.text.c_str()));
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
    docView().setBatteryLevel(BatteryLevel());
    bookReader->markHighlights();
    if (beforeDrawHook) beforeDrawHook();
    docView().draw();
    Refresh(false);
}

void om3view::SetRotation(int angle) {
    docView().setRotateAngle(angle);
    settings->setInt(om3key::rotateAngle, docView().getRotateAngle());
    UpdateScrollBar();
    RefreshPage();
}

void om3view::Rotate(bool counterclockwise) {
    int angle = docView().getRotateAngle();
    SetRotation(counterclockwise ? (angle + 3) % 4 : (angle + 1) % 4);
}

void om3view::TogglePageMode() {
    int mode = settings->getIntOr(om3key::viewMode, kDefaultViewMode);
    settings->setInt(om3key::viewMode, mode == 0 ? 2 : 0);
    if (mode == 0) {
        docView().setViewMode(1, 2);
    } else {
        docView().setViewMode(0, -1);
    }
    UpdateScrollBar();
    RefreshPage();
}

void om3view::JumpTo(const DocPointer& pointer) {
    ShowJumpResult(docView().jumpTo(pointer), "That place of the book is not shown");
}

void om3view::GoBack() {
    ShowJumpResult(docView().goBack(), "Nothing to go back to");
}

void om3view::GoForward() {
    ShowJumpResult(docView().goForward(), "Nothing to go forward to");
}

void om3view::ShowJumpResult(bool moved, const wxString& failure) {
    host.ShowMessage(moved ? wxString() : failure);
    if (!moved) return;
    UpdateScrollBar();
    RefreshPage();
}

void om3view::UpdateHeaderFlags() {
    int flags = headerFlagsFromSettings(*settings);
    if (flags == docView().getHeaderFlags()) return;
    docView().setHeaderFlags(flags);
    UpdateScrollBar();
    RefreshPage();
}

void om3view::SetLogicalSizes(int fontSize, const bkRect& margins) {
    logicalFontSize = fontSize;
    logicalMargins = margins;
    ApplyDeviceScale();
}

int om3view::LogicalFontSize() const {
    return bookReader->docView().getFontSize() / (appliedScale > 0 ? appliedScale : 1);
}

void om3view::ApplyDeviceScale() {
    appliedScale = DeviceScale();
    // A size chosen in the Text page is offered as is, not rounded to a
    // zoom step.
    std::vector<int> sizes;
    for (int size : kZoomSizes)
        sizes.push_back(size * appliedScale);
    if (std::find(kZoomSizes.begin(), kZoomSizes.end(), logicalFontSize) == kZoomSizes.end())
        sizes.push_back(logicalFontSize * appliedScale);
    docView().setFontSizes(sizes, false);
    docView().setFontSize(logicalFontSize * appliedScale);
    bkRect margins = logicalMargins;
    margins.left *= appliedScale;
    margins.top *= appliedScale;
    margins.right *= appliedScale;
    margins.bottom *= appliedScale;
    docView().setPageMargins(margins);
    docView().setInfoFontSize(kHeaderFontSize * appliedScale);
}

int om3view::DeviceScale() const {
    int scale = int(GetContentScaleFactor() + 0.5);
    return scale < 1 ? 1 : scale;
}

void om3view::PageAreaSize(int& width, int& height) const {
    GetClientSize(&width, &height);
    width *= DeviceScale();
    height *= DeviceScale();
}

void om3view::ScheduleResize() {
    int width, height;
    PageAreaSize(width, height);
    if (docView().isRendered() && docView().getWindowWidth() == width &&
        docView().getWindowHeight() == height) {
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
    PageAreaSize(width, height);
    if (docView().isRendered() && docView().getWindowWidth() == width &&
        docView().getWindowHeight() == height && !newBook) {
        return;
    }
    if (width < kMinViewSide || height < kMinViewSide || width > kMaxViewSide ||
        height > kMaxViewSide) {
        return;
    }
    if (newBook) {
        bookReader->restorePosition();
        newBook = false;
    }
    // The window may have moved to a screen of another scale.
    if (DeviceScale() != appliedScale) {
        logicalFontSize = LogicalFontSize();  // as zoomed since
        ApplyDeviceScale();
    }
    docView().setBatteryLevel(BatteryLevel());
    docView().resize(width, height);
    UpdateScrollBar();
    scrollBarStale = true;
    Refresh(false);
}

void om3view::OnTimer(wxTimerEvent& event) {
    if (event.GetId() == OM3_ID_RESIZE_TIMER) {
        ResizeNow();
        return;
    }
    if (event.GetId() == OM3_ID_SAVE_TIMER) {
        if (bookReader->isDocumentOpen()) SavePlaceNow();
        return;
    }
    if (IsShownOnScreen() && docView().isRendered() && docView().isClockOutdated()) RefreshPage();
}

// The page count and the section marks become exact when the layout is
// complete; the visible page does not move.
void om3view::OnIdle(wxIdleEvent& event) {
    // The scroll bar set in the same turn as the first layout went on
    // showing a thumb that fills the bar (nothing to scroll) until it was
    // set again: it is set again after the first slice, and the estimated
    // count follows the layout every few slices.
    if (docView().isLayoutComplete()) {
        if (scrollBarStale) ShowScrollInfo();  // a short book laid out at once
        scrollBarStale = false;
        return;
    }
    if (!docView().continueLayout(kLayoutSliceMs)) {
        if (scrollBarStale || ++slicesSinceEstimate % kSlicesPerEstimate == 0) ShowScrollInfo();
        scrollBarStale = false;
        event.RequestMore();
        return;
    }
    scrollBarStale = false;
    slicesSinceEstimate = 0;
    UpdateScrollBar();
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
    if (paintPageDirectly(dc, docView().getDrawBuffer(), DeviceScale())) return;
    // The page is drawn at device pixels: the bitmap says how many make one
    // logical pixel, so the toolkit puts it on the screen one to one.
    wxBitmap page = pageBitmap(docView().getDrawBuffer(), DeviceScale());
    if (page.IsOk()) dc.DrawBitmap(page, 0, 0, false);
}

bool paintPageDirectly(wxPaintDC& dc, BkDrawBuf& buffer, double scale) {
    int width = buffer.getWidth();
    int height = buffer.getHeight();
    if (buffer.getBitsPerPixel() != 32 || width <= 0 || height <= 0 || scale <= 0) return false;
    cairo_t* cairo = static_cast<cairo_t*>(dc.GetHandle());
    if (!cairo) return false;
    // 0x00RRGGBB in native 32-bit words is cairo's RGB24 format: the
    // surface lends the buffer's pixels for the time of this paint.
    uint8_t* pixels = buffer.getScanLine(0);
    int stride = height > 1 ? int(buffer.getScanLine(1) - pixels) : width * 4;
    if (!pixels || stride != cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) return false;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
    bool painted = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (painted) {
        // Device pixels one to one, as with a bitmap of this scale.
        cairo_save(cairo);
        cairo_scale(cairo, 1 / scale, 1 / scale);
        cairo_set_source_surface(cairo, surface, 0, 0);
        cairo_rectangle(cairo, 0, 0, width, height);
        cairo_fill(cairo);
        cairo_restore(cairo);
    }
    cairo_surface_destroy(surface);
    return painted;
}

wxBitmap pageBitmap(BkDrawBuf& buffer, double scale) {
    int width = buffer.getWidth();
    int height = buffer.getHeight();
    if (width <= 0 || height <= 0) return wxNullBitmap;
    // wxImage adopts the malloc'ed pixels; the copy into it is one pass.
    unsigned char* pixels = static_cast<unsigned char*>(malloc(size_t(width) * height * 3));
    if (!pixels) return wxNullBitmap;
    drawBufToRgb(buffer, pixels);
    return wxBitmap(wxImage(width, height, pixels, false), -1, scale);
}

void om3view::OnSize(wxSizeEvent& event) {
    ScheduleResize();
    event.Skip();
}

void om3view::OnMouseWheel(wxMouseEvent& event) {
    int rotation = event.GetWheelRotation();
    if (rotation > 0) {
        RunCommand(BkDocViewCommand::LineUp, 3);
    } else if (rotation < 0) {
        RunCommand(BkDocViewCommand::LineDown, 3);
    }
}

void om3view::OnLeftDown(wxMouseEvent& event) {
    wxPoint point = event.GetPosition() * DeviceScale();  // the page's device pixels
    if (ClickNote(bkPoint(point.x, point.y))) return;
    if (!event.ShiftDown()) {
        // A link is followed at once: a selection starts beside links.
        if (const BkDrawnLink* link = docView().getLinkAt(bkPoint(point.x, point.y))) {
            FollowLink(*link);
            return;
        }
    }
    if (!HasCapture()) CaptureMouse();
    if (event.ShiftDown()) {
        textSelection->Press(point, true);
        RefreshPage();
        return;
    }
    // A press beside the text may start a selection there; released where it
    // was pressed, it turns the page on that side.
    pageTurnPending = PageTurnStripAt(point.x, pageTurnSide);
    pageTurnPress = point;
    if (!pageTurnPending) bookReader->markWordAt(point.x, point.y);
    textSelection->Press(point, false);
    RefreshPage();  // shows the new mark, or that the old one is gone
}

bool om3view::PageTurnStripAt(int x, om3Side& side) {
    if (!bookReader->isDocumentOpen() || !docView().isRendered()) return false;
    int width, height;
    PageAreaSize(width, height);
    const bkRect& margins = docView().getPageMargins();
    return pageTurnStripAt(x, width, margins.left, margins.right, side);
}

void om3view::OnMotion(wxMouseEvent& event) {
    if (event.LeftIsDown() && textSelection->Drag(event.GetPosition() * DeviceScale()))
        RefreshPage();
    ShowLinkCursor(bkPoint(event.GetX() * DeviceScale(), event.GetY() * DeviceScale()));
}

void om3view::OnLeftUp(wxMouseEvent& event) {
    if (HasCapture()) ReleaseMouse();
    textSelection->Release();
    wxPoint moved = event.GetPosition() * DeviceScale() - pageTurnPress;
    bool click = std::abs(moved.x) <= kClickSlop && std::abs(moved.y) <= kClickSlop;
    if (!pageTurnPending || !click) {
        pageTurnPending = false;
        return;
    }
    pageTurnPending = false;
    textSelection->Clear();
    RunCommand(pageCommandTowards(pageTurnSide, docView().getPageProgression()), 1);
}

void om3view::OnCaptureLost(wxMouseCaptureLostEvent&) {
    pageTurnPending = false;
    textSelection->Release();
}

void om3view::OnDoubleClick(wxMouseEvent& event) {
    textSelection->SelectWord(event.GetPosition() * DeviceScale());
    RefreshPage();
}

void om3view::OnRightDown(wxMouseEvent& event) {
    host.ShowPopupMenu(ClientToScreen(event.GetPosition()));
}

bool om3view::ClickNote(const bkPoint& point) {
    switch (docView().getNotePartAt(point)) {
        case BkDocView::NotePart::Outside:
            if (!docView().isNoteShown()) return false;
            docView().closeNote();
            RefreshPage();
            return true;
        case BkDocView::NotePart::GoToNote:
            ShowJumpResult(docView().goToShownNote(), "That place of the book is not shown");
            return true;
        case BkDocView::NotePart::Text:
            if (const BkDrawnLink* link = docView().getLinkAt(point)) FollowLink(*link);
            return true;
    }
    return true;
}

void om3view::FollowLink(const BkDrawnLink& link) {
    bool inPopup = settings->getBoolOr(om3key::notesInPopup, true);
    BkLinkTarget target;
    BkDocView::LinkResult result = docView().followLink(link, inPopup, &target);
    wxString message;
    switch (result) {
        case BkDocView::LinkResult::Jumped:
            UpdateScrollBar();
            break;
        case BkDocView::LinkResult::NoteShown:
            break;
        case BkDocView::LinkResult::External:
            OpenExternal(target.href);
            return;
        case BkDocView::LinkResult::Refused:
            message = "Links of this kind are not opened";
            break;
        case BkDocView::LinkResult::Missing:
            message = "The link leads nowhere: the book has no such place";
            break;
        case BkDocView::LinkResult::NotShown:
            message = "The link leads to a part of the book that is not shown";
            break;
        case BkDocView::LinkResult::Media:
            clips->Toggle(link.anchor);  // tells the status line itself
            return;
    }
    host.ShowMessage(message);
    RefreshPage();
}

void om3view::OpenExternal(const lString16& address) {
    // The address is shown whole up to a sane length; it reaches the
    // launcher as one argument, never through a shell.
    const int kShownLength = 300;
    wxString shown(address.substr(0, std::min(address.length(), kShownLength)).c_str());
    if (address.length() > kShownLength) shown << "...";
    wxMessageDialog ask(this, "Open this address with the desktop's default program?\n\n" + shown,
                        "Open link", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    if (ask.ShowModal() != wxID_YES) return;
    if (!wxLaunchDefaultBrowser(wxString(address.c_str())))
        host.ShowMessage("The desktop could not open the address");
}

void om3view::ShowLinkCursor(const bkPoint& point) {
    bool overLink = docView().getLinkAt(point) != nullptr ||
                    docView().getNotePartAt(point) == BkDocView::NotePart::GoToNote;
    if (overLink == handCursor) return;
    handCursor = overLink;
    SetCursor(overLink ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

bool om3view::RunLinkCommand(int id) {
    BkDocView& doc = docView();
    if (id == OM3_ID_NEXT_LINK || id == OM3_ID_PREV_LINK) {
        if (!doc.focusNextLink(id == OM3_ID_PREV_LINK)) host.ShowMessage("No links on this page");
        Refresh(false);
    } else if (id == OM3_ID_FOLLOW_LINK) {
        if (const BkDrawnLink* link = doc.getFocusedLink()) {
            BkDrawnLink chosen = *link;  // following redraws, which renews the list
            FollowLink(chosen);
        } else if (doc.isNoteShown()) {
            doc.closeNote();  // the key that opened the note closes it
            RefreshPage();
        }
    } else if (id == OM3_ID_CLOSE_NOTE) {
        doc.closeNote();
        RefreshPage();
    } else {
        return false;
    }
    return true;
}

void om3view::OnSideButton(wxMouseEvent& event) {
    if (event.GetButton() == wxMOUSE_BTN_AUX1) {
        GoBack();
    } else {
        GoForward();
    }
}

void om3view::OnSetFocus(wxFocusEvent&) {
    host.TakeKeyboardFocus();
}

namespace {

// Reading commands: the command id and the document view command it runs
// with its parameter.
struct ReadingCommand {
    om3CommandId id;
    BkDocViewCommand command;
    int param;
};

const ReadingCommand kReadingCommands[] = {
    {OM3_ID_NEXT_PAGE, BkDocViewCommand::PageDown, 1},
    {OM3_ID_PREV_PAGE, BkDocViewCommand::PageUp, 1},
    {OM3_ID_NEXT_LINE, BkDocViewCommand::LineDown, 1},
    {OM3_ID_PREV_LINE, BkDocViewCommand::LineUp, 1},
    {OM3_ID_FIRST_PAGE, BkDocViewCommand::Begin, 0},
    {OM3_ID_LAST_PAGE, BkDocViewCommand::End, 0},
};

}  // namespace

void om3view::OnCommand(wxCommandEvent& event) {
    int id = event.GetId();
    if (RunLinkCommand(id)) return;
    for (const ReadingCommand& command : kReadingCommands) {
        if (command.id == id) {
            RunCommand(command.command, command.param);
            return;
        }
    }
    if (id == OM3_ID_PAGE_LEFT || id == OM3_ID_PAGE_RIGHT) {
        om3Side side = id == OM3_ID_PAGE_LEFT ? om3Side::Left : om3Side::Right;
        RunCommand(pageCommandTowards(side, docView().getPageProgression()), 1);
    } else if (id == OM3_ID_ZOOM_IN || id == OM3_ID_ZOOM_OUT) {
        wxBusyCursor busy;  // a new font size lays the pages at the place out again
        RunCommand(id == OM3_ID_ZOOM_IN ? BkDocViewCommand::ZoomIn : BkDocViewCommand::ZoomOut, 0);
    } else if (runBookmarkCommand(id, *this, *textSelection)) {
        return;
    } else if (id == OM3_ID_COPY) {
        host.ShowMessage(textSelection->Copy() ? "" : "Select text to copy: drag over it");
    } else if (id == OM3_ID_SELECT_PAGE) {
        textSelection->SelectPage();
        RefreshPage();
    } else if (id == OM3_ID_BACK) {
        GoBack();
    } else if (id == OM3_ID_FORWARD) {
        GoForward();
    } else if (id == OM3_ID_TOGGLE_PAGES) {
        TogglePageMode();
    } else if (id == OM3_ID_TOGGLE_HEADER) {
        settings->setBool(om3key::headerEnabled, !settings->getBoolOr(om3key::headerEnabled, true));
        UpdateHeaderFlags();
    }
}

void om3view::OnScroll(wxScrollEvent& event) {
    wxEventType type = event.GetEventType();
    // Line and page steps pass 1: in scroll mode a 0 would not move at all.
    if (type == wxEVT_SCROLL_TOP) {
        RunCommand(BkDocViewCommand::Begin, 0);
    } else if (type == wxEVT_SCROLL_BOTTOM) {
        RunCommand(BkDocViewCommand::End, 0);
    } else if (type == wxEVT_SCROLL_LINEUP) {
        RunCommand(BkDocViewCommand::LineUp, 1);
    } else if (type == wxEVT_SCROLL_LINEDOWN) {
        RunCommand(BkDocViewCommand::LineDown, 1);
    } else if (type == wxEVT_SCROLL_PAGEUP) {
        RunCommand(BkDocViewCommand::PageUp, 1);
    } else if (type == wxEVT_SCROLL_PAGEDOWN) {
        RunCommand(BkDocViewCommand::PageDown, 1);
    } else if (type == wxEVT_SCROLL_THUMBTRACK || type == wxEVT_SCROLL_THUMBRELEASE) {
        RunCommand(BkDocViewCommand::GoToPos, docView().scrollPosToY(event.GetPosition()));
    }
}
