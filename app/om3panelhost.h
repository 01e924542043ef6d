// What the reading panel asks of the window it sits in. The main frame
// provides it; the panel reaches the frame through nothing else, so the
// panel does not depend on the frame's class or its children.
#ifndef OMBREL_OM3PANELHOST_H
#define OMBREL_OM3PANELHOST_H

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "bkdirection.h"

class om3PanelHost {
public:
    virtual ~om3PanelHost() = default;

    // The window title, "Authors. Title" of the book just opened.
    virtual void ShowBookTitle(const wxString& title) = 0;
    // The way the open book's pages turn (left to right without a book):
    // the toolbar's page arrows and the scroll bar's side follow it.
    virtual void ShowPageProgression(BkTextDirection progression) = 0;
    // The status line's message field: set it ("" clears it) and read it
    // back. While the status line is hidden nothing is shown and the message
    // reads as "".
    virtual void ShowMessage(const wxString& text) = 0;
    virtual wxString CurrentMessage() const = 0;
    // The status line's reading position field ("page / count", a percentage).
    virtual void ShowPosition(const wxString& text) = 0;
    // The pop-up menu of the commands at a point of the screen; the chosen
    // command reaches the host's handlers.
    virtual void ShowPopupMenu(const wxPoint& screenPoint) = 0;
    // Keyboard focus to the host, whose accelerators carry the reading keys.
    virtual void TakeKeyboardFocus() = 0;
    // Paints at once what waits to be painted, before the panel blocks (a
    // book being loaded).
    virtual void RepaintNow() = 0;
};

#endif
