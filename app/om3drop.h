// Books dropped onto the main window from a file manager: the first file
// dropped is handed to a callback that opens it.
#ifndef OMBREL_OM3DROP_H
#define OMBREL_OM3DROP_H

#include <wx/dnd.h>

#include <functional>

class om3BookDropTarget : public wxFileDropTarget {
public:
    explicit om3BookDropTarget(std::function<void(const wxString& path)> openBook)
        : openBook(std::move(openBook)) {}
    // Opens the first file; a folder or several files still open only one
    // book, the first.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

private:
    std::function<void(const wxString& path)> openBook;
};

#endif
