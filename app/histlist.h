// The recent books list: one row per history record (last read, book,
// position), filled from a copy taken each time the list is shown.
#ifndef OMBREL_HISTLIST_H
#define OMBREL_HISTLIST_H

#include <wx/listctrl.h>

#include <vector>

#include "om3reader.h"

class HistList : public wxListView {
public:
    HistList() {}
    bool Create(wxWindow* parent, wxWindowID id);
    // Takes a copy of the records; selects row 0 when there is one.
    void SetRecords(const std::vector<om3RecentBook>& books);
    void SetColumnWidths();
    int RecordCount() const { return hasRecords ? int(records.size()) : 0; }
    // The frame's accelerators take the arrow, page, Home and End keys
    // before the list sees them: their reading commands (line, page, first
    // and last) move the selection here while the list is shown. False for
    // any other command.
    bool MoveSelection(int commandId);
    // Enter is an accelerator too (it follows a link): it activates the
    // selected row here, as a double click does.
    void ActivateSelected();

protected:
    wxString OnGetItemText(long row, long column) const override;

private:
    int FittingWidth(int column, const char* heading) const;

    std::vector<om3RecentBook> records;
    bool hasRecords = false;  // false until the first copy
};

#endif
