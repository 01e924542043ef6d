// The options dialog: four pages of controls in a tree-style book, each
// control bound to one settings key. It edits a full copy of the settings;
// the caller compares the copy with the settings after OK and applies only
// what changed (changedProperties, om3Frame::ApplyChangedSettings). The
// dialog itself never touches the settings it was given.
#ifndef OMBREL_OPTIONSDLG_H
#define OMBREL_OPTIONSDLG_H

#include <memory>
#include <vector>

#include <wx/wx.h>

#include "omprops.h"

class wxTreebook;

// Choice lists: the stored value of a choice option is the entry's index.
// Each list ends with an empty string.
extern const char* const kToolbarSizeChoices[];      // "Hide Toolbar" .. "Large buttons"
extern const char* const kToolbarPositionChoices[];  // "Top", "Left", "Right", "Bottom"
extern const char* const kAntialiasingChoices[];     // "No antialiasing" .. "Use always"
extern const char* const kViewModeChoices[];         // "Scroll view", "1 Book page", "2 Book pages"

// One control bound to one settings key. The control is lent: it is a child
// window of the page and the toolkit deletes it.
class PropOption {
public:
    PropOption(wxWindow* control, const char* key) : key(key), control(control) {}
    virtual ~PropOption() {}
    virtual void StoreToSettings(OMPropAccessor& props) const = 0;
    virtual void LoadFromSettings(const OMPropAccessor& props) = 0;

protected:
    const char* key;
    wxWindow* control;
};

// A check box stored as a boolean.
class CheckBoxOption : public PropOption {
public:
    CheckBoxOption(wxCheckBox* control, const char* key, bool defaultValue)
        : PropOption(control, key), defaultValue(defaultValue) {}
    void StoreToSettings(OMPropAccessor& props) const override;
    void LoadFromSettings(const OMPropAccessor& props) override;

private:
    bool defaultValue;
};

// A read-only combo box stored as the index of the chosen entry. A stored
// index outside the list shows the default entry.
class ComboBoxOption : public PropOption {
public:
    ComboBoxOption(wxComboBox* control, const char* key, int defaultIndex,
                   const char* const* choices, int count)
        : PropOption(control, key), defaultIndex(defaultIndex), choices(choices), count(count) {}
    void StoreToSettings(OMPropAccessor& props) const override;
    void LoadFromSettings(const OMPropAccessor& props) override;

private:
    int defaultIndex;
    const char* const* choices;  // static list, not owned
    int count;
};

// One page: a box of options titled after the page. Derived pages add their
// options in BuildControls.
class OptPanel : public wxPanel {
public:
    // Creates the page as a child of the book with its box and controls.
    bool Create(wxWindow* book, wxWindowID id, const wxString& boxTitle);
    virtual void BuildControls() = 0;
    virtual void LoadFromSettings(const OMPropAccessor& props);
    virtual void StoreToSettings(OMPropAccessor& props) const;

protected:
    void AddCheckOption(const char* key, const wxString& label, bool defaultValue);
    // `choices` is a static list ended by an empty string.
    void AddChoiceOption(const char* key, const wxString& label, const char* const* choices,
                         int defaultIndex);
    // For pages with controls of their own: the window controls are made
    // in, a labelled row for one control, and the option that binds it.
    wxWindow* ControlParent() const;
    void AddLabelledRow(const wxString& label, wxWindow* control);
    void AddOption(std::unique_ptr<PropOption> option);

private:
    void AlignChoiceRows();

    wxStaticBoxSizer* sizer = nullptr;
    std::vector<wxStaticText*> choiceLabels;  // lent: child windows
    std::vector<wxComboBox*> choiceBoxes;
    std::vector<std::unique_ptr<PropOption>> options;
};

class OptPanelWindow : public OptPanel {
public:
    void BuildControls() override;
};

class OptPanelView : public OptPanel {
public:
    void BuildControls() override;
};

class OptPanelPageHeader : public OptPanel {
public:
    void BuildControls() override;
};

class OptPanelApp : public OptPanel {
public:
    void BuildControls() override;
};

class OptPanelText;
class OptPanelColours;
struct om3FontFamily;

class OM3OptionsDialog : public wxDialog {
public:
    // Keeps the settings and makes the edited copy; creates no window. The
    // Text page offers the typefaces of `families` (lent for the dialog's
    // life).
    OM3OptionsDialog(const OMPropRef& settings, const std::vector<om3FontFamily>& families);

    // Builds the window with its pages and loads the controls from the copy.
    bool Create(wxWindow* parent, wxWindowID id);
    void LoadFromSettings();
    // The controls' values into the edited copy (every option writes its key).
    void StoreToSettings();

    const OMPropRef& EditedCopy() const { return editedCopy; }
    const OMPropRef& Settings() const { return settings; }

private:
    // Pages in book order; the book owns them as child windows.
    std::vector<OptPanel*> Pages() const;

    wxTreebook* book = nullptr;
    OptPanelWindow* windowPage = nullptr;
    OptPanelPageHeader* headerPage = nullptr;
    OptPanelView* viewPage = nullptr;
    OptPanelApp* appPage = nullptr;
    OptPanelText* textPage = nullptr;
    OptPanelColours* coloursPage = nullptr;
    const std::vector<om3FontFamily>& families;
    OMPropRef editedCopy;
    OMPropRef settings;
};

#endif
