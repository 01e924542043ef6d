/*
 * Builds a dialog with two read-only drop-downs and turns the selected rows into export values.
 * The helpers in the unnamed namespace make the boxes and labels, and the constructor lays them
 * out above the OK and Cancel row. Both getters read the boxes directly, so they have to be called
 * while the dialog object still exists.
 */
#include "woloptdlg.h"

namespace {

const char* const kOutputModes[] = {"Graphical, Gray (2-bit)", "Graphical, Bitmap (1-bit)"};
// CatalogLevels() returns the row index plus one, so the entries must stay consecutive from 1: row
// 2 shows "3" and gives 3.
const char* const kCatalogLevels[] = {"1", "2", "3"};
const int kGrayMode = 0;
const int kInitialLevelsIndex = 2;

// A read-only drop-down showing `initial` of `texts`.
template <size_t N>
wxComboBox* newChoiceBox(wxWindow* parent, const char* const (&texts)[N], int initial) {
    wxArrayString entries;
    for (const char* text : texts)
        entries.Add(text);
    return new wxComboBox(parent, 1, entries[size_t(initial)], wxDefaultPosition, wxDefaultSize,
                          entries, wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator, "comboBox");
}

wxStaticText* newLabel(wxWindow* parent, const char* text) {
    return new wxStaticText(parent, 2, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
}

// The selection of a read-only box, `fallback` when none is shown.
int selectionOr(const wxComboBox* box, int fallback) {
    int index = box->GetSelection();
    return index == wxNOT_FOUND ? fallback : index;
}

}  // namespace

WolOptions::WolOptions(wxWindow* parent)
    : wxDialog(parent, 1234, "Choose WOL export options", wxDefaultPosition, wxSize(400, 300),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
    wxSizer* buttons = CreateButtonSizer(wxOK | wxCANCEL);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 2, 16, 16);
    outputMode = newChoiceBox(this, kOutputModes, kGrayMode);
    catalogLevels = newChoiceBox(this, kCatalogLevels, kInitialLevelsIndex);
    outputMode->SetSelection(kGrayMode);
    catalogLevels->SetSelection(kInitialLevelsIndex);
    grid->Add(newLabel(this, "Output mode"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(outputMode, 0);
    grid->Add(newLabel(this, "Catalog max levels"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(catalogLevels, 0);
    top->Add(grid, 1, wxEXPAND | wxALL, 10);
    top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 4);
    // Fits the dialog to its content and makes that its minimum size, so the 400 by 300 given
    // above does not last.
    top->SetSizeHints(this);
    SetSizer(top);
    CentreOnParent();
    InitDialog();
    outputMode->SetFocus();
}

bool WolOptions::GrayPages() const {
    return selectionOr(outputMode, kGrayMode) == kGrayMode;
}

int WolOptions::CatalogLevels() const {
    return selectionOr(catalogLevels, kInitialLevelsIndex) + 1;
}

// Without Skip() the event ends here, so the base class does not transfer validator data; the
// constructor has already set both boxes.
void WolOptions::OnInitDialog(wxInitDialogEvent&) {}

// The event table ends the file, kept out of the formatter.
// clang-format off
wxBEGIN_EVENT_TABLE(WolOptions, wxDialog)
    EVT_INIT_DIALOG(WolOptions::OnInitDialog)
wxEND_EVENT_TABLE()
