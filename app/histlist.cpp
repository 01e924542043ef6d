/*
 * Shows the recent books as a virtual list over its own copy of the records, so cell text is made
 * on request. SetRecords replaces the copy, then the row count, the widths and the selection, in
 * that order because each depends on the one before. Reading commands and Enter are translated
 * into a moved selection and an activation event.
 */
#include "histlist.h"

#include <algorithm>

#include "om3commands.h"
#include "om3shell.h"

namespace {
const int kRowsBeforeFirstCopy = 20;
const int kBookColumnWidth = 600;
const int kCellPadding = 24;  // room for the cell's margins and the sort mark
const int kMinBookColumnWidth = 200;
const char* const kEmptyListHint = "No books read yet: open one with Ctrl+O, or drop it here";
}  // namespace

bool HistList::Create(wxWindow* parent, wxWindowID id) {
    bool created = wxListView::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL,
                                      wxDefaultValidator, "listCtrl");
    if (!created) return false;
    InsertColumn(0, "Last time", wxLIST_FORMAT_CENTRE);
    InsertColumn(1, "Book", wxLIST_FORMAT_LEFT);
    InsertColumn(2, "Pos", wxLIST_FORMAT_LEFT);
    SetItemCount(kRowsBeforeFirstCopy);
    SetColumnWidths();
    // The widths depend on the client size, so each resize sets them again; Skip lets the control
    // handle the event too.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        SetColumnWidths();
        event.Skip();
    });
    Refresh();
    return true;
}

void HistList::SetRecords(const std::vector<om3RecentBook>& books) {
    records = books;
    hasRecords = true;
    // An empty history shows one row with a hint rather than a blank list.
    SetItemCount(records.empty() ? 1 : long(records.size()));
    SetColumnWidths();
    if (!records.empty()) Select(0);
    Refresh();
}

// The book column takes what the others leave of the window, so that no
// column runs past its edge.
void HistList::SetColumnWidths() {
    int first = FittingWidth(0, "Last time");
    int last = FittingWidth(2, "Pos");
    // In a client area of 800 pixels with 120 and 80 for the outer columns, the book column gets
    // 600. At 380 pixels the room is 180, not above the minimum, so the fixed width is used.
    int room = GetClientSize().GetWidth() - first - last;
    SetColumnWidth(0, first);
    SetColumnWidth(1, room > kMinBookColumnWidth ? room : kBookColumnWidth);
    SetColumnWidth(2, last);
    Layout();
}

void HistList::ActivateSelected() {
    long row = GetFirstSelected();
    if (row < 0) return;
    // Raises the event a double click would, so the same handler opens the book.
    wxListEvent activation(wxEVT_LIST_ITEM_ACTIVATED, GetId());
    activation.SetEventObject(this);
    activation.SetIndex(row);
    ProcessWindowEvent(activation);
}

bool HistList::MoveSelection(int commandId) {
    long count = GetItemCount();
    // At least one row, so that the page keys still move when the list is too low to show a whole
    // row.
    long page = std::max(GetCountPerPage(), 1);
    // This is -1 when nothing is selected, so the next line is row 0.
    long current = GetFirstSelected();
    long row;
    switch (commandId) {
        case OM3_ID_NEXT_LINE:
            row = current + 1;
            break;
        case OM3_ID_PREV_LINE:
            row = current - 1;
            break;
        case OM3_ID_NEXT_PAGE:
            row = current + page;
            break;
        case OM3_ID_PREV_PAGE:
            row = current - page;
            break;
        case OM3_ID_FIRST_PAGE:
            row = 0;
            break;
        case OM3_ID_LAST_PAGE:
            row = count - 1;
            break;
        default:
            return false;
    }
    // Without rows the command still counts as handled; the clamp below would otherwise end at row
    // -1.
    if (count == 0) return true;
    // Holds a step past either end at the edge: from row 40 of 50, a page of 20 gives 60, cut to
    // 49.
    row = std::min(std::max(row, 0L), count - 1);
    Select(row);
    Focus(row);
    return true;
}

// A virtual list cannot measure rows it does not hold, so the widest cell
// text and the heading are measured here.
int HistList::FittingWidth(int column, const char* heading) const {
    // The heading sets the least width, which is what remains when there are no records. Measuring
    // goes through OnGetItemText, so it sees the text as shown, and it visits each record on every
    // call.
    int widest = GetTextExtent(heading).GetWidth();
    for (long row = 0; row < long(records.size()); ++row) {
        widest = std::max(widest, GetTextExtent(OnGetItemText(row, column)).GetWidth());
    }
    return widest + kCellPadding;
}

wxString HistList::OnGetItemText(long row, long column) const {
    // Must come before the range test, which would return a blank for the hint's row because no
    // record stands behind it.
    if (hasRecords && records.empty() && row == 0 && column == 1) return kEmptyListHint;
    // Until the first copy arrives the placeholder rows are drawn blank.
    if (!hasRecords || row < 0 || row >= long(records.size())) return wxString();
    const om3RecentBook& book = records[size_t(row)];
    switch (column) {
        case 0:
            return wxString(book.lastRead.c_str());
        case 1:
            return wxString(recentBookText(book.title, book.titleDirection, book.authors,
                                           book.authorsDirection, book.series, book.fileName)
                                .c_str());
        case 2:
            return wxString(recentPositionText(book.percent).c_str());
        default:
            return wxString();
    }
}
