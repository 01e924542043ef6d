// The whole-book list of a search's hits: one row a hit with its page and
// a line of context around it, filled as rows come into view, so a list of
// tens of thousands of hits opens at once. Enter or a double click on a row
// (or Go to) closes it with wxID_OK and the chosen hit.
#ifndef OMBREL_FINDLIST_H
#define OMBREL_FINDLIST_H

#include <wx/listctrl.h>
#include <wx/wx.h>

#include "bkfind.h"

class FindResultsDialog : public wxDialog {
public:
    // Lists the hits of `session` in the book of `view`; both lent for the
    // dialog's life. The current hit is selected.
    FindResultsDialog(wxWindow* parent, const BkFindSession& session, const BkDocView& view);

    // The hit chosen, -1 when none.
    int Chosen() const { return chosen; }

private:
    class HitList;
    void OnActivated(wxListEvent& event);
    void OnGoTo(wxCommandEvent& event);

    HitList* list = nullptr;
    int chosen = -1;
};

#endif
