// The find bar at the foot of the main window: a field that searches the
// whole book at every key, the place of the current hit ("hit 3 of 1213,
// page 140"), and the keys that go through the hits. Enter and Ctrl+G go to
// the next hit, Shift+Enter and Ctrl+Shift+G to the previous one, Escape
// closes the bar and takes the highlights away. Each move is a jump, so
// Back returns to where the reader was.
#ifndef OMBREL_FINDBAR_H
#define OMBREL_FINDBAR_H

#include <wx/wx.h>

#include <functional>

#include "bkfind.h"

class om3view;

class FindBar : public wxPanel {
public:
    // A hidden bar under `parent` searching the book of `panel`, which must
    // outlive it. `readingKeys(false)` is called while the field has the
    // keyboard, so that the window's single-key accelerators (Space, Back,
    // +, -, Home) do not take what is typed into it, and `readingKeys(true)`
    // when it loses it.
    FindBar(wxWindow* parent, om3view& panel, std::function<void(bool)> readingKeys);
    // The field's focus is no longer reported: the window being closed must
    // not be asked to change its keys.
    ~FindBar() override;

    // Shows the bar and puts the keyboard into its field, the text selected
    // so that typing replaces it.
    void Open();
    // Hides the bar, drops the hits and their highlights, gives the keys
    // back to the page.
    void Close();
    // The next or previous hit; opens the bar when it is hidden.
    void GoToNext();
    void GoToPrevious();

    // Puts the hits of the pages now shown into the view's marks (the panel
    // calls this before each page is drawn).
    void MarkShownHits();
    // The book was closed or another one opened: the hits and the index go.
    void ForgetBook();

private:
    void OnText(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnFieldFocus(wxFocusEvent& event);
    // Opens the whole-book list of hits and goes to the one chosen.
    void OnShowList(wxCommandEvent& event);
    void Search();
    // Shows the result of a move in the page and in the bar's label.
    void ShowCurrent(bool moved);

    om3view& panel;
    std::function<void(bool)> readingKeys;
    wxTextCtrl* field = nullptr;
    wxCheckBox* yoAsYe = nullptr;
    wxStaticText* place = nullptr;
    wxButton* listButton = nullptr;
    BkFindSession session;
};

#endif
