// Selecting text with the mouse and copying it: press, drag and release
// select from the press to the pointer across lines, paragraphs and both
// shown pages; Shift+click extends the selection to the click (also on
// another page); a double click selects a word. The text goes to the X
// primary selection when the mouse is released and to the clipboard with
// Copy, as UTF-8 plain text with a line feed between paragraphs.
#ifndef OMBREL_TEXTSELECT_H
#define OMBREL_TEXTSELECT_H

#include <wx/wx.h>

#include "bkselection.h"

class TextSelection {
public:
    // Lends the view, which must outlive the selection.
    explicit TextSelection(BkDocView& view) : view(view) {}

    // The left button went down at a window point; with `extend` the
    // selection grows to it instead of starting there.
    void Press(const wxPoint& point, bool extend);
    // The pointer moved with the button down; true when the selection
    // changed (the page needs drawing).
    bool Drag(const wxPoint& point);
    // The button came up: a selection made goes to the primary selection.
    void Release();
    // Selects the word at the point.
    void SelectWord(const wxPoint& point);
    // Selects the text of the first page shown.
    void SelectPage();
    // The selected text to the clipboard (and the primary selection); false
    // when nothing is selected.
    bool Copy() const;
    // Forgets the selection and takes its mark away (a highlight was made
    // of it, or the book is being closed).
    void Clear();
    bool Empty() const { return selection.empty(); }
    const DocRange& Range() const { return selection.getRange(); }
    bool Dragging() const { return pressed; }

private:
    DocPointer PointerAt(const wxPoint& point) const;
    // Shows the selection among the view's marks.
    void Mark();
    static void PutText(const lString16& text, bool primary);

    BkDocView& view;
    BkSelection selection;
    bool pressed = false;
};

#endif
