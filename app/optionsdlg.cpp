/*
 * Builds the options dialog's pages and moves values between their controls and a property set.
 * Each page makes its controls in BuildControls and pairs each setting with an option object that
 * knows its key and default, so a page loads or stores by walking its option list. The dialog
 * works on a clone of the settings it was given: Create builds the pages and fills them from the
 * clone, and StoreToSettings writes the controls back to that clone. Loading and storing need
 * Create to have run first, because that is where the pages come into being.
 */
#include "optionsdlg.h"

#include <algorithm>

#include <wx/treebook.h>
#include <wx/treectrl.h>

#include "om3shell.h"
#include "textpage.h"

// In these lists an entry's position is the number saved in the settings, so reordering or
// inserting entries changes what saved values mean. Entries within a list must differ, since
// storing finds the index by comparing text. The last entry only ends the list and is not offered.
const char* const kToolbarSizeChoices[] = {"Hide Toolbar", "Small buttons", "Medium buttons",
                                           "Large buttons", ""};
const char* const kToolbarPositionChoices[] = {"Top", "Left", "Right", "Bottom", ""};
const char* const kAntialiasingChoices[] = {"No antialiasing", "Use for large fonts only",
                                            "Use always", ""};
const char* const kViewModeChoices[] = {"Scroll view", "1 Book page", "2 Book pages", ""};

namespace {

const wxSize kDialogSize(450, 400);
const wxSize kPageSize(350, 300);

// The dialog's own defaults: the view mode shows one page when the key is
// absent, although the frame lays out two for the same absent key.
const int kDialogViewMode = 1;

// The list must have its closing entry, or the loop runs past the array. For
// kToolbarPositionChoices it stops at index 4 and returns 4, from "Top" to "Bottom".
int countChoices(const char* const* choices) {
    int count = 0;
    while (choices[count][0] != '\0')
        ++count;
    return count;
}

}  // namespace

// The cast holds because AddCheckOption pairs this option with a wxCheckBox; an option made for
// another kind of control needs its own class.
void CheckBoxOption::StoreToSettings(OMPropAccessor& props) const {
    props.setBool(key, static_cast<wxCheckBox*>(control)->GetValue());
}

void CheckBoxOption::LoadFromSettings(const OMPropAccessor& props) {
    static_cast<wxCheckBox*>(control)->SetValue(props.getBoolOr(key, defaultValue));
}

// Turns the shown text back into its index: "Left" among the toolbar positions is stored as 1.
// Text that matches no entry stores the default index.
void ComboBoxOption::StoreToSettings(OMPropAccessor& props) const {
    wxString shown = static_cast<wxComboBox*>(control)->GetValue();
    int index = defaultIndex;
    for (int i = 0; i < count; ++i) {
        if (shown == wxString::FromUTF8(choices[i])) index = i;
    }
    props.setInt(key, index);
}

void ComboBoxOption::LoadFromSettings(const OMPropAccessor& props) {
    int index = props.getIntOr(key, defaultIndex);
    // A saved number outside the list, such as 7 for a list of four, falls back to the default, so
    // SetSelection gets a valid index.
    if (index < 0 || index >= count) index = defaultIndex;
    static_cast<wxComboBox*>(control)->SetSelection(index);
}

// The order matters: the panel window must exist before the static box sizer can make its box
// inside it, BuildControls puts controls into that box, and the widths can be matched only once
// the rows are there.
bool OptPanel::Create(wxWindow* book, wxWindowID id, const wxString& boxTitle) {
    if (!wxPanel::Create(book, id, wxDefaultPosition, kPageSize, wxTAB_TRAVERSAL, boxTitle)) {
        return false;
    }
    sizer = new wxStaticBoxSizer(wxVERTICAL, this, boxTitle);
    BuildControls();
    AlignChoiceRows();
    SetSizer(sizer);
    return true;
}

namespace {

// Gives every window the width of the widest of them.
template <class Window>
void equalWidths(const std::vector<Window*>& windows) {
    int widest = 0;
    for (Window* window : windows)
        widest = std::max(widest, window->GetBestSize().GetWidth());
    // The height of -1 leaves each window its natural height; only the width is raised, and the
    // sizers then respect it as a minimum.
    for (Window* window : windows)
        window->SetMinSize(wxSize(widest, -1));
}

}  // namespace

// The choice boxes line up in one column of one width.
void OptPanel::AlignChoiceRows() {
    // Labels of equal width make the boxes after them start at the same x; labels added through
    // AddLabelledRow take part too.
    equalWidths(choiceLabels);
    equalWidths(choiceBoxes);
}

void OptPanel::LoadFromSettings(const OMPropAccessor& props) {
    for (const auto& option : options)
        option->LoadFromSettings(props);
}

void OptPanel::StoreToSettings(OMPropAccessor& props) const {
    for (const auto& option : options)
        option->StoreToSettings(props);
}

void OptPanel::AddCheckOption(const char* key, const wxString& label, bool defaultValue) {
    // The parent is the static box, not the panel, because the sizer lays its controls out inside
    // that box.
    wxCheckBox* box = new wxCheckBox(sizer->GetStaticBox(), wxID_ANY, label, wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "check");
    sizer->Add(box, 0, wxALL, 8);
    options.push_back(std::make_unique<CheckBoxOption>(box, key, defaultValue));
}

// The default index must lie within the list, from 0 to count - 1, because it also picks the text
// the box starts with.
void OptPanel::AddChoiceOption(const char* key, const wxString& label, const char* const* choices,
                               int defaultIndex) {
    int count = countChoices(choices);
    wxArrayString texts;
    for (int i = 0; i < count; ++i)
        texts.Add(wxString::FromUTF8(choices[i]));
    wxWindow* parent = sizer->GetStaticBox();
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* text = new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                          0, "staticText");
    row->Add(text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    choiceLabels.push_back(text);
    wxComboBox* box = new wxComboBox(parent, wxID_ANY, texts[size_t(defaultIndex)],
                                     wxDefaultPosition, wxDefaultSize, texts,
                                     wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator, "comboBox");
    row->Add(box, 0, wxALL, 4);
    choiceBoxes.push_back(box);
    sizer->Add(row, 0, wxALL, 4);
    options.push_back(std::make_unique<ComboBoxOption>(box, key, defaultIndex, choices, count));
}

wxWindow* OptPanel::ControlParent() const {
    return sizer->GetStaticBox();
}

// Only lays out the row: the control should be created with ControlParent() as its parent, and its
// setting is loaded and stored only if an option for it is passed to AddOption. The label joins
// the common label width, but the control keeps its own.
void OptPanel::AddLabelledRow(const wxString& label, wxWindow* control) {
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* text = new wxStaticText(ControlParent(), wxID_ANY, label, wxDefaultPosition,
                                          wxDefaultSize, 0, "staticText");
    row->Add(text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    row->Add(control, 0, wxALL, 4);
    choiceLabels.push_back(text);
    sizer->Add(row, 0, wxALL, 4);
}

void OptPanel::AddOption(std::unique_ptr<PropOption> option) {
    options.push_back(std::move(option));
}

void OptPanelWindow::BuildControls() {
    AddChoiceOption(om3key::toolbarSize, "Toolbar size", kToolbarSizeChoices, kDefaultToolbarSize);
    AddChoiceOption(om3key::toolbarPosition, "Toolbar position", kToolbarPositionChoices, 0);
    AddCheckOption(om3key::menuShow, "Show menu", true);
    AddCheckOption(om3key::statusbarShow, "Show statusbar", true);
}

void OptPanelView::BuildControls() {
    AddChoiceOption(om3key::viewMode, "View mode", kViewModeChoices, kDialogViewMode);
    AddChoiceOption(om3key::antialiasing, "Font antialiasing", kAntialiasingChoices,
                    kDefaultAntialiasing);
    AddCheckOption(om3key::notesInPopup, "Show notes in a pop-up (else go to them)", true);
}

void OptPanelPageHeader::BuildControls() {
    AddCheckOption(om3key::headerEnabled, "Enable page header", true);
    AddCheckOption(om3key::headerTitle, "Show title", true);
    AddCheckOption(om3key::headerAuthor, "Show author", true);
    AddCheckOption(om3key::headerPageCount, "Show page count", true);
    AddCheckOption(om3key::headerPageNumber, "Show page number", true);
    AddCheckOption(om3key::headerClock, "Show clock", true);
    AddCheckOption(om3key::headerBattery, "Show battery indicator", true);
}

void OptPanelApp::BuildControls() {
    AddCheckOption(om3key::openRecent, "Open last book on start", true);
}

// The initialisers read the parameters, not the members of the same name, so the clone does not
// depend on the order in which members are declared.
OM3OptionsDialog::OM3OptionsDialog(const OMPropRef& settings,
                                   const std::vector<om3FontFamily>& families)
    : families(families), editedCopy(settings->clone()), settings(settings) {}

bool OM3OptionsDialog::Create(wxWindow* parent, wxWindowID id) {
    if (!wxDialog::Create(parent, id, "OM3 Options", wxDefaultPosition, kDialogSize,
                          wxCAPTION | wxRESIZE_BORDER | wxCLOSE_BOX, "dialogBox")) {
        return false;
    }
    book = new wxTreebook(this, 0, wxDefaultPosition, wxDefaultSize, 0, wxEmptyString);
    // Kept hidden while the pages are created and filled, and shown again before the dialog is
    // measured.
    book->Hide();
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND | wxALL, 10);
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER | wxALL, 4);

    struct PageDef {
        OptPanel* page;
        wxWindowID id;
        const char* boxTitle;
        const char* bookTitle;
    };
    windowPage = new OptPanelWindow;
    viewPage = new OptPanelView;
    headerPage = new OptPanelPageHeader;
    appPage = new OptPanelApp;
    textPage = new OptPanelText(families);
    coloursPage = new OptPanelColours;
    // The order here is the order of the page list, and the first entry is the page selected at
    // the start.
    const PageDef pages[] = {
        {windowPage, 1, "Window options", "Window"},
        {viewPage, wxID_ANY, "View options", "View"},
        {headerPage, wxID_ANY, "Page header options", "Page header"},
        {appPage, wxID_ANY, "Application options", "Application"},
        {textPage, wxID_ANY, "Text options", "Text"},
        {coloursPage, wxID_ANY, "Page colours", "Colours"},
    };
    for (const PageDef& def : pages) {
        // The page is created as a child of the book before it is added, since AddPage needs an
        // existing window.
        def.page->Create(book, def.id, def.boxTitle);
        book->AddPage(def.page, def.bookTitle, false);
    }
    SetSizer(sizer);
    LoadFromSettings();
    // Must come before GetBestSize: a sizer skips hidden windows, so the size would otherwise
    // cover little more than the buttons.
    book->Show();
    book->SetSelection(0);
    // Never smaller than the widest page needs (long labels, large fonts).
    wxSize needed = GetBestSize();
    SetMinSize(needed);
    // Takes the larger value in each direction: a need of 520 by 380 gives 520 by 400 with the
    // default of 450 by 400.
    SetSize(std::max(kDialogSize.x, needed.x), std::max(kDialogSize.y, needed.y));
    Layout();
    CentreOnParent();
    InitDialog();
    // The page list takes the keys first: arrows pick a page, Tab enters it.
    book->GetTreeCtrl()->SetFocus();
    return true;
}

// The one list that loading and storing both walk; a new page must be added here as well as in
// Create, or its controls keep their defaults and its changes are not stored.
std::vector<OptPanel*> OM3OptionsDialog::Pages() const {
    return {windowPage, viewPage, headerPage, appPage, textPage, coloursPage};
}

void OM3OptionsDialog::LoadFromSettings() {
    for (OptPanel* page : Pages())
        page->LoadFromSettings(*editedCopy);
}

// Writes to the clone only; the settings object passed to the constructor is not changed here.
void OM3OptionsDialog::StoreToSettings() {
    for (OptPanel* page : Pages())
        page->StoreToSettings(*editedCopy);
}
