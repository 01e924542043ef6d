/*
 * Runs the three bookmark commands on the reader's own vector of marks and shows that vector in a
 * list dialog. Adding a page mark or a highlight completes the layout, builds the mark and appends
 * it unless its place is already marked. The dialog edits the same vector in place: its row
 * numbers index both the marks and the stale flags, so Fill must run again after each change. Once
 * the dialog has closed, showBookmarks reads its result to save and to jump.
 */
#include "bookmarkdlg.h"

#include <wx/textdlg.h>

#include <ctime>

#include "om3app.h"
#include "om3commands.h"
#include "om3view.h"
#include "ombookmarks.h"
#include "textselect.h"

namespace {

enum { ID_GO = 1, ID_RENAME, ID_DELETE };

// Gives local time to the minute, or an empty cell when the time cannot be converted.
wxString dateOf(int32_t timestamp) {
    time_t when = timestamp;
    struct tm local;
    if (!localtime_r(&when, &local)) return wxString();
    char text[32];
    strftime(text, sizeof(text), "%d.%m.%Y %H:%M", &local);
    return text;
}

// The percent is held in hundredths: 4507 splits into 45 and 7, and the two-digit field pads the
// 7, giving "45.07%".
wxString percentOf(int32_t percent) {
    return wxString::Format("%d.%02d%%", percent / 100, percent % 100);
}

// Writes the history file now, so that a mark survives a crash or a kill.
void saveMarks(om3view& panel) {
    panel.reader().bookmarksChanged();
    panel.reader().saveHistory(HistoryFilePath());
    panel.RefreshPage();
}

// Marks keep the percent of the whole book: the layout is completed first.
bool addPageBookmark(om3view& panel) {
    panel.reader().docView().completeLayout();
    std::vector<Bookmark>* marks = panel.reader().bookmarks();
    Bookmark bookmark = makePageBookmark(panel.reader().docView(), int32_t(time(nullptr)));
    if (!marks || bookmark.startPoint.empty()) return false;
    // A place marked before counts as success, so repeating the command adds no duplicate and
    // writes no file.
    if (containsSamePlace(*marks, bookmark)) return true;
    marks->push_back(bookmark);
    saveMarks(panel);
    return true;
}

// Asks for the note; false when the reader cancelled.
bool askNote(wxWindow* parent, const wxString& text, wxString& note) {
    wxTextEntryDialog dialog(parent, "Note (may stay empty):\n" + text.Left(200), "Highlight", note,
                             wxOK | wxCANCEL);
    if (dialog.ShowModal() != wxID_OK) return false;
    note = dialog.GetValue();
    return true;
}

// False makes the caller ask for a selection. Cancelling the note therefore returns true: nothing
// is added, the selection stays and no message appears.
bool addHighlight(om3view& panel, TextSelection& selection) {
    std::vector<Bookmark>* marks = panel.reader().bookmarks();
    if (!marks || selection.Empty()) return false;
    BkDocView& view = panel.reader().docView();
    view.completeLayout();
    // Built with no note and time 0 at first, because the prompt quotes its selectionText. Both
    // are filled in after the reader confirms.
    Bookmark highlight = makeHighlight(view, selection.Range(), lString16(), 0);
    wxString note;
    if (!askNote(&panel, wxString(highlight.selectionText.c_str()), note)) return true;
    highlight.commentText = lString16(note.wc_str());
    highlight.timestamp = int32_t(time(nullptr));
    if (!containsSamePlace(*marks, highlight)) marks->push_back(highlight);
    selection.Clear();
    saveMarks(panel);
    return true;
}

void showBookmarks(om3view& panel) {
    std::vector<Bookmark>* marks = panel.reader().bookmarks();
    if (!marks) return;
    panel.reader().docView().completeLayout();  // the list shows each mark's page
    BookmarkDialog dialog(&panel, panel, *marks);
    int result = dialog.ShowModal();
    // Saved whichever way the dialog closed, since a rename or deletion has already changed the
    // vector.
    if (dialog.Changed()) saveMarks(panel);
    if (result != wxID_OK || dialog.Chosen() < 0) return;
    // The index still fits the vector: it is set as the dialog closes, after any deletion.
    const Bookmark& chosen = (*marks)[dialog.Chosen()];
    panel.JumpTo(createPointer(panel.reader().docView().getDocument(), chosen.startPoint));
}

}  // namespace

bool runBookmarkCommand(int id, om3view& panel, TextSelection& selection) {
    if (id == OM3_ID_ADD_BOOKMARK) {
        panel.ShowMessage(addPageBookmark(panel) ? "Bookmark added" : "No page to mark");
    } else if (id == OM3_ID_HIGHLIGHT) {
        if (!addHighlight(panel, selection)) panel.ShowMessage("Select text to highlight");
    } else if (id == OM3_ID_BOOKMARKS) {
        showBookmarks(panel);
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the list

BookmarkDialog::BookmarkDialog(wxWindow* parent, om3view& readingPanel,
                               std::vector<Bookmark>& bookMarks)
    : wxDialog(parent, wxID_ANY, "Bookmarks", wxDefaultPosition, wxSize(640, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      panel(readingPanel),
      marks(bookMarks) {
    list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL);
    list->AppendColumn("Page", wxLIST_FORMAT_RIGHT, 60);
    list->AppendColumn("Percent", wxLIST_FORMAT_RIGHT, 70);
    list->AppendColumn("Date", wxLIST_FORMAT_LEFT, 120);
    list->AppendColumn("Text", wxLIST_FORMAT_LEFT, 360);
    goButton = new wxButton(this, ID_GO, "&Go to");
    renameButton = new wxButton(this, ID_RENAME, "&Rename...");
    deleteButton = new wxButton(this, ID_DELETE, "&Delete");
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(goButton, 0, wxALL, 4);
    buttons->Add(renameButton, 0, wxALL, 4);
    buttons->Add(deleteButton, 0, wxALL, 4);
    buttons->AddStretchSpacer();
    // wxDialog itself ends on wxID_CANCEL, so this button needs no handler here.
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALL, 4);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(list, 1, wxEXPAND | wxALL, 4);
    column->Add(buttons, 0, wxEXPAND);
    SetSizer(column);
    Bind(wxEVT_BUTTON, &BookmarkDialog::OnGoTo, this, ID_GO);
    Bind(wxEVT_BUTTON, &BookmarkDialog::OnRename, this, ID_RENAME);
    Bind(wxEVT_BUTTON, &BookmarkDialog::OnDelete, this, ID_DELETE);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &BookmarkDialog::OnActivated, this);
    list->Bind(wxEVT_LIST_ITEM_SELECTED, &BookmarkDialog::OnSelection, this);
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, &BookmarkDialog::OnSelection, this);
    Fill();
    if (!marks.empty())
        list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->SetFocus();
    // Needed for an empty list, where no row is selected and no selection event sets the buttons.
    UpdateButtons();
}

// Rebuilds the rows and the stale flags together from the marks. The selection goes with the old
// rows, so a caller that wants one must set it again.
void BookmarkDialog::Fill() {
    list->DeleteAllItems();
    stale.assign(marks.size(), false);
    BkDocView& view = panel.reader().docView();
    for (size_t i = 0; i < marks.size(); ++i) {
        const Bookmark& mark = marks[i];
        stale[i] = isStaleBookmark(view.getDocument(), mark);
        wxString page = "stale";
        if (!stale[i]) {
            // The stored start point is resolved to a pointer to find its page. Page indexes count
            // from 0, so 139 is shown as "140"; a negative index is shown as "-".
            int index = view.getPageOfPointer(createPointer(view.getDocument(), mark.startPoint));
            page = index >= 0 ? wxString::Format("%d", index + 1) : wxString("-");
        }
        wxString text(bookmarkLabel(mark).c_str());
        // Keeps a label of several lines within its single row.
        text.Replace("\n", " ");
        if (mark.type == BOOKMARK_COMMENT) text = wxString::FromUTF8("✎ ") + text;
        long row = list->InsertItem(long(i), page);
        list->SetItem(row, 1, percentOf(mark.percent));
        list->SetItem(row, 2, dateOf(mark.timestamp));
        list->SetItem(row, 3, text);
    }
    UpdateTitle();
}

void BookmarkDialog::UpdateTitle() {
    SetTitle(wxString::Format("Bookmarks (%zu)", marks.size()));
}

// The search starts before the first row and gives -1 when nothing is selected, which the callers
// test before indexing.
int BookmarkDialog::SelectedRow() const {
    return int(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void BookmarkDialog::UpdateButtons() {
    int row = SelectedRow();
    goButton->Enable(row >= 0 && !stale[row]);
    renameButton->Enable(row >= 0);
    deleteButton->Enable(row >= 0);
}

void BookmarkDialog::OnSelection(wxListEvent&) {
    UpdateButtons();
}

void BookmarkDialog::OnActivated(wxListEvent&) {
    // OnGoTo does not read its event, so an empty one will do.
    wxCommandEvent event;
    OnGoTo(event);
}

void BookmarkDialog::OnGoTo(wxCommandEvent&) {
    int row = SelectedRow();
    // Tested again here because activating a row arrives without passing through the disabled
    // button.
    if (row < 0 || stale[row]) return;
    chosen = row;
    EndModal(wxID_OK);
}

void BookmarkDialog::OnRename(wxCommandEvent&) {
    int row = SelectedRow();
    if (row < 0) return;
    Bookmark& mark = marks[row];
    wxTextEntryDialog dialog(this, mark.type == BOOKMARK_COMMENT ? "Note:" : "Name:", "Rename",
                             wxString(bookmarkLabel(mark).c_str()));
    if (dialog.ShowModal() != wxID_OK) return;
    mark.commentText = lString16(dialog.GetValue().wc_str());
    mark.timestamp = int32_t(time(nullptr));  // the edit is the newer record
    changed = true;
    Fill();
    // Fill dropped the selection; the renamed mark kept its index, so the same row is selected
    // again.
    list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void BookmarkDialog::OnDelete(wxCommandEvent&) {
    int row = SelectedRow();
    if (row < 0) return;
    marks.erase(marks.begin() + row);
    changed = true;
    Fill();
    // Selects the mark that moved into the gap, or the new last one: deleting row 4 of five leaves
    // four marks, and min(4, 3) gives row 3.
    if (!marks.empty())
        list->SetItemState(std::min(row, int(marks.size()) - 1), wxLIST_STATE_SELECTED,
                           wxLIST_STATE_SELECTED);
    // After the last mark is deleted no row is selected, and this call disables all three buttons.
    UpdateButtons();
}
