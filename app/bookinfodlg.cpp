/*
 * Turns the open book's facts into a modal dialog: bookInfoRows supplies label, value and
 * direction, each row fills one line of a two-column grid, and the grid sits above an OK button.
 * With no rows the function returns before a dialog is built.
 */
#include "bookinfodlg.h"

#include "bookinforows.h"

namespace {

// Pixels.
const int kGap = 8;
const int kValueWidth = 360;

}  // namespace

void showBookInfo(wxWindow* parent, const BkDocView& view) {
    std::vector<om3InfoRow> rows = bookInfoRows(view);
    if (rows.empty()) return;
    wxDialog dialog(parent, wxID_ANY, "Book information");
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, kGap, 2 * kGap);
    grid->AddGrowableCol(1);
    for (const om3InfoRow& row : rows) {
        grid->Add(new wxStaticText(&dialog, wxID_ANY, wxString(row.label) + ":"), 0,
                  wxALIGN_CENTER_VERTICAL);
        // The fixed width and the ellipsis keep a long title from stretching the dialog, which is
        // fitted to its contents below.
        wxStaticText* value =
            new wxStaticText(&dialog, wxID_ANY, wxString(row.value.c_str()), wxDefaultPosition,
                             wxSize(kValueWidth, -1), wxST_ELLIPSIZE_END);
        // The toolkit then starts the label at its right edge, as a
        // right-to-left reader looks for it.
        if (row.direction == BkTextDirection::Rtl) value->SetLayoutDirection(wxLayout_RightToLeft);
        grid->Add(value, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    }
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 1, wxEXPAND | wxALL, 2 * kGap);
    column->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, kGap);
    dialog.SetSizerAndFit(column);
    dialog.CentreOnParent();
    dialog.ShowModal();
}
