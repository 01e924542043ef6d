// The WOL export options: the picture mode of the exported pages and how
// deep the catalog (the file's table of contents) goes. Nothing is kept in
// the settings: every export starts from 2-bit gray pages and 3 levels.
#ifndef OMBREL_WOLOPTDLG_H
#define OMBREL_WOLOPTDLG_H

#include <wx/wx.h>

class WolOptions : public wxDialog {
public:
    // Builds the whole dialog with the two choices at their initial entries.
    explicit WolOptions(wxWindow* parent);

    // After OK: true for 2-bit gray pages, false for 1-bit black and white.
    bool GrayPages() const;
    // After OK: the deepest catalog level written, 1..3.
    int CatalogLevels() const;

private:
    void OnInitDialog(wxInitDialogEvent& event);

    wxComboBox* outputMode;
    wxComboBox* catalogLevels;

    wxDECLARE_EVENT_TABLE();
};

#endif
