#include "om3drop.h"

#include <wx/app.h>

bool om3BookDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
    if (files.IsEmpty()) return false;
    // The drop ends before the book loads: a long load must not keep the
    // file manager waiting for the drop's answer.
    wxString path = files[0];
    std::function<void(const wxString&)> open = openBook;
    wxTheApp->CallAfter([open, path]() { open(path); });
    return true;
}
