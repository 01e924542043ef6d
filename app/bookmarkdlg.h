// Bookmarks and highlights in the window: Ctrl+B marks the page shown,
// "Highlight..." (pop-up menu) keeps the selected text with an optional
// note, and the bookmarks list shows every one of the book's marks with its
// page, percent, date and text: go to, rename (edit the note), delete. A
// mark whose place is gone from the book (the file changed) is listed as
// stale and can only be deleted. Every change is written to the history
// file at once.
#ifndef OMBREL_BOOKMARKDLG_H
#define OMBREL_BOOKMARKDLG_H

#include <wx/listctrl.h>
#include <wx/wx.h>

#include <vector>

#include "omhistory.h"

class om3view;
class TextSelection;

// Runs the bookmark commands (add, highlight, list) for the reading panel;
// false for any other id. Messages go to the panel's status line.
bool runBookmarkCommand(int id, om3view& panel, TextSelection& selection);

class BookmarkDialog : public wxDialog {
public:
    // Lists `marks` (the book's, lent; changed in place) of the book in
    // `panel`. Closes with wxID_OK when the reader chose a place to go to.
    BookmarkDialog(wxWindow* parent, om3view& panel, std::vector<Bookmark>& marks);

    // The mark chosen with Go to, -1 when none.
    int Chosen() const { return chosen; }
    // Whether marks were renamed or deleted.
    bool Changed() const { return changed; }

private:
    void Fill();
    int SelectedRow() const;
    void OnGoTo(wxCommandEvent& event);
    void OnRename(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnActivated(wxListEvent& event);
    void OnSelection(wxListEvent& event);
    void UpdateButtons();
    void UpdateTitle();

    om3view& panel;
    std::vector<Bookmark>& marks;
    wxListCtrl* list = nullptr;
    wxButton* goButton = nullptr;
    wxButton* renameButton = nullptr;
    wxButton* deleteButton = nullptr;
    std::vector<bool> stale;  // by row
    int chosen = -1;
    bool changed = false;
};

#endif
