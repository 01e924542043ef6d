/*
 * Turns mouse points into document positions and keeps one selection between them. Press starts or
 * extends it, Drag moves its end while the button is down, and Release offers the text to the
 * primary selection. Each change is followed by Mark, which shows the new range in the view;
 * drawing is left to the caller.
 */
#include "textselect.h"

#include <wx/clipbrd.h>

DocPointer TextSelection::PointerAt(const wxPoint& point) const {
    return view.getBookmarkAtPoint(bkPoint(point.x, point.y));
}

void TextSelection::Mark() {
    selection.markIn(view);
}

void TextSelection::Press(const wxPoint& point, bool extend) {
    pressed = true;
    DocPointer at = PointerAt(point);
    // Extending needs an existing range; without one, a press with `extend` starts a new
    // selection.
    if (extend && !selection.getRange().isNull()) {
        selection.extendTo(at);
    } else {
        selection.begin(at);
    }
    Mark();
}

bool TextSelection::Drag(const wxPoint& point) {
    if (!pressed) return false;
    DocPointer at = PointerAt(point);
    if (at.isNull()) return false;
    DocRange before = selection.getRange();
    selection.extendTo(at);
    // A move that stays on the same position reports false and saves a redraw.
    if (before.start == selection.getRange().start && before.end == selection.getRange().end)
        return false;
    Mark();
    return true;
}

void TextSelection::Release() {
    if (!pressed) return;
    pressed = false;
    if (!selection.empty()) PutText(selection.getText(), true);
}

void TextSelection::SelectWord(const wxPoint& point) {
    DocRange word;
    DocPointer at = PointerAt(point);
    if (at.isNull() || !getWordRange(at, word)) return;
    selection.select(word);
    Mark();
    PutText(selection.getText(), true);
}

void TextSelection::SelectPage() {
    DocRange page = pageRange(view, view.getCurPage());
    if (page.isNull()) return;
    selection.select(page);
    Mark();
    PutText(selection.getText(), true);
}

bool TextSelection::Copy() const {
    if (selection.empty()) return false;
    lString16 text = selection.getText();
    PutText(text, false);
    PutText(text, true);
    return true;
}

void TextSelection::Clear() {
    selection.clear();
    pressed = false;
    Mark();  // the old mark goes too
}

void TextSelection::PutText(const lString16& text, bool primary) {
    // An empty text leaves what the clipboard already holds.
    if (text.empty()) return;
    wxTheClipboard->UsePrimarySelection(primary);
    if (wxTheClipboard->Open()) {
        // The clipboard takes ownership of the data object.
        wxTheClipboard->SetData(new wxTextDataObject(wxString(text.c_str())));
        wxTheClipboard->Close();
    }
    // The clipboard object is shared by the whole program, so it is switched back for later users.
    wxTheClipboard->UsePrimarySelection(false);
}
