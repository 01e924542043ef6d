/*
 * Connects a text field to a search session over the open book. Typing or switching the check box
 * starts a new search, while keys and the list of hits move within the results; these paths meet
 * in ShowCurrent, which sets the label, the list button and the page. The session holds the hits
 * and the current one, and Close and ForgetBook empty it in different ways. Focus changes of the
 * field are passed to the window through readingKeys.
 */
#include "findbar.h"

#include "findlist.h"
#include "om3view.h"

FindBar::FindBar(wxWindow* parent, om3view& readingPanel, std::function<void(bool)> keys)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "findbar"),
      panel(readingPanel),
      readingKeys(std::move(keys)) {
    field = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(180, -1),
                           wxTE_PROCESS_ENTER, wxDefaultValidator, "findfield");
    yoAsYe = new wxCheckBox(this, wxID_ANY, wxString::FromUTF8("е as ё"));
    place = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                             wxST_NO_AUTORESIZE, "findplace");
    listButton = new wxButton(this, wxID_ANY, "All hits...", wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT, wxDefaultValidator, "findlist");
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Find:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    row->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    row->Add(yoAsYe, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    row->Add(listButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    row->Add(place, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    SetSizer(row);
    field->Bind(wxEVT_TEXT, &FindBar::OnText, this);
    yoAsYe->Bind(wxEVT_CHECKBOX, &FindBar::OnText, this);
    // Bound on the bar, which gets the key hook before the field handles the key.
    Bind(wxEVT_CHAR_HOOK, &FindBar::OnCharHook, this);
    listButton->Bind(wxEVT_BUTTON, &FindBar::OnShowList, this);
    field->Bind(wxEVT_SET_FOCUS, &FindBar::OnFieldFocus, this);
    field->Bind(wxEVT_KILL_FOCUS, &FindBar::OnFieldFocus, this);
    Hide();
}

FindBar::~FindBar() {
    // The base class destroys the field after this object's members are gone, so a late focus
    // event would call a readingKeys that no longer exists.
    field->Unbind(wxEVT_SET_FOCUS, &FindBar::OnFieldFocus, this);
    field->Unbind(wxEVT_KILL_FOCUS, &FindBar::OnFieldFocus, this);
}

void FindBar::Open() {
    if (!IsShown()) {
        Show();
        // Showing the bar gives it no room by itself; the parent has to share out its space again.
        GetParent()->Layout();
    }
    field->SetFocus();
    field->SelectAll();
    // Close dropped the hits but left the text in the field, so they are searched for anew.
    if (!field->IsEmpty()) Search();
}

void FindBar::Close() {
    // Cleared before the refresh, so that the page is redrawn without the highlights.
    session.clear(panel.reader().docView());
    Hide();
    GetParent()->Layout();
    panel.RefreshPage();
    // Takes the focus from the field, whose handler then gives the window its reading keys back.
    panel.SetFocus();
}

void FindBar::ForgetBook() {
    session.forget();
    place->SetLabel("");
}

void FindBar::OnText(wxCommandEvent&) {
    Search();
}

void FindBar::OnFieldFocus(wxFocusEvent& event) {
    // Gaining the focus passes false, losing it passes true.
    readingKeys(event.GetEventType() != wxEVT_SET_FOCUS);
    event.Skip();
}

// The bar's own keys are handled before the field and the window see them;
// every other key goes on to the field (and the Ctrl and Alt keys the window
// keeps while the field has the keyboard).
void FindBar::OnCharHook(wxKeyEvent& event) {
    int key = event.GetKeyCode();
    bool ctrl = event.GetModifiers() & wxMOD_CONTROL;
    if (key == WXK_ESCAPE) {
        Close();
    } else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || (ctrl && key == 'G')) {
        // Shift decides the direction for Enter and Ctrl+G alike. The key is not skipped, so it
        // goes no further.
        event.ShiftDown() ? GoToPrevious() : GoToNext();
    } else if (ctrl && key == 'F') {
        field->SelectAll();
    } else {
        event.Skip();
    }
}

void FindBar::Search() {
    BkDocView& view = panel.reader().docView();
    BkSearchOptions options;
    options.yoAsYe = yoAsYe->GetValue();
    session.search(view, lString16(field->GetValue().wc_str()), options);
    ShowCurrent(false);
}

void FindBar::GoToNext() {
    // With the bar hidden, the key just opens it and searches for any text left in the field; the
    // next press moves.
    if (!IsShown()) return Open();
    ShowCurrent(session.goToNext(panel.reader().docView()));
}

void FindBar::GoToPrevious() {
    if (!IsShown()) return Open();
    ShowCurrent(session.goToPrevious(panel.reader().docView()));
}

void FindBar::ShowCurrent(bool moved) {
    BkDocView& view = panel.reader().docView();
    wxString label;
    if (session.current() < 0) {
        label = field->IsEmpty() ? wxString() : wxString("not found");
    } else {
        view.completeLayout();  // the hit's page number
        int page = session.pageOf(view, size_t(session.current()));
        // Both numbers count from 0 inside: current 2 of 1213 hits on page 139 reads "hit 3 of
        // 1213, page 140". A "+" after the total marks a truncated search.
        label.Printf("hit %d of %zu%s, page %d", session.current() + 1, session.hits().size(),
                     session.truncated() ? "+" : "", page + 1);
    }
    place->SetLabel(label);
    listButton->Enable(!session.hits().empty());
    if (moved) panel.UpdateScrollBar();
    panel.RefreshPage();
}

void FindBar::OnShowList(wxCommandEvent&) {
    if (session.hits().empty()) return;
    BkDocView& view = panel.reader().docView();
    view.completeLayout();  // every hit's page
    FindResultsDialog dialog(this, session, view);
    if (dialog.ShowModal() != wxID_OK || dialog.Chosen() < 0) return;
    ShowCurrent(session.goToHit(view, size_t(dialog.Chosen())));
}

void FindBar::MarkShownHits() {
    if (!session.hits().empty()) session.markShownHits(panel.reader().docView());
}
