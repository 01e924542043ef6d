/*
 * Shows the hits of a finished search in a virtual list and hands back the index of the one
 * chosen. The list stores no text: the control asks OnGetItemText for a cell, which is worked out
 * from the session and the view. Both are held by reference, so they must outlive the dialog, and
 * the hits must not change while it is open.
 */
#include "findlist.h"

// Rows are asked for as they are shown: the page and the context of a hit
// are worked out then, once per row.
class FindResultsDialog::HitList : public wxListCtrl {
public:
    HitList(wxWindow* parent, const BkFindSession& session, const BkDocView& view)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, wxDefaultValidator, "hits"),
          session(session),
          view(view) {
        AppendColumn("Page", wxLIST_FORMAT_RIGHT, 60);
        AppendColumn("Context", wxLIST_FORMAT_LEFT, 560);
        // A virtual list has just this count to go by; it makes rows for it without asking for
        // their text.
        SetItemCount(long(session.hits().size()));
    }

    int Selected() const { return int(GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)); }

private:
    wxString OnGetItemText(long item, long column) const override {
        if (item < 0 || size_t(item) >= session.hits().size()) return wxString();
        if (column == 0) {
            int page = session.pageOf(view, size_t(item));
            // Page indexes count from 0, so 0 is shown as "1"; a negative index is shown as "-".
            return page >= 0 ? wxString::Format("%d", page + 1) : wxString("-");
        }
        return wxString(session.index().contextOf(session.hits()[size_t(item)]).c_str());
    }

    const BkFindSession& session;
    const BkDocView& view;
};

FindResultsDialog::FindResultsDialog(wxWindow* parent, const BkFindSession& session,
                                     const BkDocView& view)
    : wxDialog(parent, wxID_ANY,
               wxString::Format("Search results (%zu%s)", session.hits().size(),
                                session.truncated() ? "+" : ""),
               wxDefaultPosition, wxSize(680, 440), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    list = new HitList(this, session, view);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "&Go to"), 0, wxALL, 4);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALL, 4);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(list, 1, wxEXPAND | wxALL, 4);
    column->Add(buttons, 0, wxEXPAND);
    SetSizer(column);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &FindResultsDialog::OnActivated, this);
    Bind(wxEVT_BUTTON, &FindResultsDialog::OnGoTo, this, wxID_OK);
    if (session.current() >= 0) {
        long row = session.current();
        list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        // Selecting a row does not scroll to it, and the current hit may lie far down the list.
        list->EnsureVisible(row);
    }
    list->SetFocus();
}

void FindResultsDialog::OnActivated(wxListEvent& event) {
    // Taken from the event, which names the row activated.
    chosen = int(event.GetIndex());
    EndModal(wxID_OK);
}

// Replaces the dialog's own handling of wxID_OK. With no row selected it closes as cancelled, so
// wxID_OK comes with a valid index.
void FindResultsDialog::OnGoTo(wxCommandEvent&) {
    chosen = list->Selected();
    EndModal(chosen >= 0 ? wxID_OK : wxID_CANCEL);
}
