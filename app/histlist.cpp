#include "histlist.h"

#include <ctime>

#include "om3shell.h"

namespace {
const int kRowsBeforeFirstCopy = 20;
const int kBookColumnWidth = 600;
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
    Refresh();
    return true;
}

void HistList::SetRecords(const std::vector<om3RecentBook>& books) {
    records = books;
    hasRecords = true;
    SetItemCount(long(records.size()));
    SetColumnWidths();
    if (!records.empty()) Select(0);
    Refresh();
}

void HistList::SetColumnWidths() {
    SetColumnWidth(0, wxLIST_AUTOSIZE);
    SetColumnWidth(1, kBookColumnWidth);
    SetColumnWidth(2, wxLIST_AUTOSIZE);
    Layout();
}

wxString HistList::OnGetItemText(long row, long column) const {
    if (!hasRecords || row < 0 || row >= long(records.size())) return wxString();
    const om3RecentBook& book = records[size_t(row)];
    switch (column) {
        case 0: {
            struct tm local;
            time_t when = book.lastAccess;
            localtime_r(&when, &local);
            return wxString::Format("%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                                    local.tm_year + 1900);
        }
        case 1:
            return wxString(
                recentBookText(book.title, book.authors, book.series, book.fileName).c_str());
        case 2:
            return wxString(recentPositionText(book.percent).c_str());
        default:
            return wxString();
    }
}
