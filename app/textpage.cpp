/*
 * Ties each control of the Text and Colours pages to its settings key through small option
 * classes, one for each kind of control. BuildControls makes a control, puts it in a labelled row
 * and hands the page an option that loads and stores it. The Text page also keeps a private clone
 * of the settings: a change in a control writes the page's values into that clone and redraws the
 * preview from it, so trying things out leaves the dialog's edited copy alone. The Colours page
 * stores its theme itself, after its options have stored the custom colours.
 */
#include "textpage.h"

#include <wx/clrpicker.h>
#include <wx/spinctrl.h>

#include "bkengine.h"
#include "om3shell.h"
#include "om3sysfonts.h"
#include "om3textstyle.h"
#include "om3theme.h"
#include "textpreview.h"

namespace {

const char* const kBookFaceLabel = "As the book sets it";
const int kMinFontSize = 10;
const int kMaxFontSize = 72;
const wxSize kPreviewSize(300, 190);

// A face choice stored as the family name; the first entry ("") leaves the
// choice to the book and the bundled defaults.
class FaceOption : public PropOption {
public:
    FaceOption(wxChoice* control, const char* key) : PropOption(control, key) {}
    void StoreToSettings(OMPropAccessor& props) const override {
        wxChoice* box = static_cast<wxChoice*>(control);
        int index = box->GetSelection();
        // Index 0 (the book's own choice) and wxNOT_FOUND, which is -1, both store an empty name.
        wxString face = index > 0 ? box->GetString(unsigned(index)) : wxString();
        props.setString(key, lString16(face.wc_str()));
    }
    void LoadFromSettings(const OMPropAccessor& props) override {
        wxChoice* box = static_cast<wxChoice*>(control);
        lString16 face = props.getStringOr(key, "");
        // The search is case-sensitive. A stored family that isn't in the list shows the first
        // entry, so the next store replaces its name with an empty one.
        int index = face.empty() ? 0 : box->FindString(wxString(face.c_str()), true);
        box->SetSelection(index == wxNOT_FOUND ? 0 : index);
    }
};

// A number in a spin box, held to its range.
class NumberOption : public PropOption {
public:
    NumberOption(wxSpinCtrl* control, const char* key, int defaultValue)
        : PropOption(control, key), defaultValue(defaultValue) {}
    void StoreToSettings(OMPropAccessor& props) const override {
        props.setInt(key, static_cast<wxSpinCtrl*>(control)->GetValue());
    }
    void LoadFromSettings(const OMPropAccessor& props) override {
        static_cast<wxSpinCtrl*>(control)->SetValue(props.getIntOr(key, defaultValue));
    }

private:
    int defaultValue;
};

// A colour picked, stored as 0xRRGGBB.
class ColourOption : public PropOption {
public:
    ColourOption(wxColourPickerCtrl* control, const char* key, int defaultValue)
        : PropOption(control, key), defaultValue(defaultValue) {}
    void StoreToSettings(OMPropAccessor& props) const override {
        wxColour colour = static_cast<wxColourPickerCtrl*>(control)->GetColour();
        // One byte for each channel: red 0x12, green 0x34 and blue 0x56 give 0x123456. Alpha is
        // dropped.
        props.setInt(key, (colour.Red() << 16) | (colour.Green() << 8) | colour.Blue());
    }
    void LoadFromSettings(const OMPropAccessor& props) override {
        // The masks below ignore bits above the lowest 24; 0x5C5C5C gives 92 in each channel.
        int rgb = props.getIntOr(key, defaultValue);
        static_cast<wxColourPickerCtrl*>(control)->SetColour(
            wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }

private:
    int defaultValue;
};

// The theme choice, stored by name.
class ThemeOption : public PropOption {
public:
    ThemeOption(wxChoice* control) : PropOption(control, om3key::themeName) {}
    void StoreToSettings(OMPropAccessor&) const override {}  // the page stores it
    void LoadFromSettings(const OMPropAccessor& props) override {
        // The theme's id serves as the list index, which holds because the page appends the themes
        // in id order.
        static_cast<wxChoice*>(control)->SetSelection(int(currentTheme(props)));
    }
};

}  // namespace

void OptPanelText::AddFaceChoice(const char* key, const wxString& label) {
    wxChoice* box = new wxChoice(ControlParent(), wxID_ANY);
    // Must be the first entry: FaceOption reads index 0 as "no face", so family i stands at index
    // i + 1.
    box->Append(kBookFaceLabel);
    for (const om3FontFamily& family : families)
        box->Append(wxString::FromUTF8(family.name.c_str()));
    AddLabelledRow(label, box);
    AddOption(std::make_unique<FaceOption>(box, key));
}

void OptPanelText::AddNumber(const char* key, const wxString& label, int low, int high,
                             int defaultValue) {
    wxSpinCtrl* box = new wxSpinCtrl(ControlParent(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxSP_ARROW_KEYS, low, high, defaultValue);
    AddLabelledRow(label, box);
    AddOption(std::make_unique<NumberOption>(box, key, defaultValue));
}

void OptPanelColours::AddColour(const char* key, const wxString& label, int defaultValue) {
    wxColourPickerCtrl* picker = new wxColourPickerCtrl(ControlParent(), wxID_ANY);
    AddLabelledRow(label, picker);
    AddOption(std::make_unique<ColourOption>(picker, key, defaultValue));
}

void OptPanelText::BuildControls() {
    AddFaceChoice(om3key::textBodyFace, "Text typeface");
    AddFaceChoice(om3key::textHeadingFace, "Heading typeface");
    AddNumber(om3key::fontSize, "Font size (pixels)", kMinFontSize, kMaxFontSize, kDefaultFontSize);
    AddNumber(om3key::textInterline, "Line spacing (%)", kMinTextInterline, kMaxTextInterline,
              kDefaultTextInterline);
    AddNumber(om3key::textMargin, "Page margins (pixels)", kMinTextMargin, kMaxTextMargin,
              kDefaultTextMargin);
    AddCheckOption(om3key::textJustify, "Justify lines", true);
    AddCheckOption(om3key::textIndent, "Indent first lines", true);
    AddCheckOption(om3key::textHyphenation, "Hyphenate words", true);
    AddCheckOption(om3key::textLigatures, "Ligatures (fi, fl)", true);
    AddCheckOption(om3key::textBookFonts, "Publisher's fonts (EPUB)", true);
    // The preview gets a row but no option, as it has no value to store.
    preview = new om3TextPreview(ControlParent(), kPreviewSize);
    AddLabelledRow("Preview", preview);
    // Every control's change shows in the preview at once.
    auto changed = [this](wxEvent& event) {
        UpdatePreview();
        event.Skip();
    };
    // Command events climb from a control to its parent windows, so binding on the page covers its
    // controls without a handler for each. Skip in the handler lets other handlers see the event
    // too.
    Bind(wxEVT_CHOICE, changed);
    Bind(wxEVT_SPINCTRL, changed);
    Bind(wxEVT_CHECKBOX, changed);
    // Also catches digits typed into a spin box.
    Bind(wxEVT_TEXT, changed);
}

// The controls must be filled first, because UpdatePreview reads them back into the clone. Keys
// without a control on this page, such as the theme, keep the values they have in `props`.
void OptPanelText::LoadFromSettings(const OMPropAccessor& props) {
    OptPanel::LoadFromSettings(props);
    previewSettings = props.clone();
    UpdatePreview();
}

void OptPanelText::UpdatePreview() {
    // Filling the controls can itself send change events; before the first load there is no clone
    // to write to, so those are dropped.
    if (!preview || previewSettings.isNull()) return;
    StoreToSettings(*previewSettings);
    // The chosen families are registered with the default engine before ShowWith restyles the
    // sample by their names. An empty name means the book's choice and needs no registering.
    for (const char* key : {om3key::textBodyFace, om3key::textHeadingFace}) {
        lString8 face = encodeUtf8(previewSettings->getStringOr(key, ""));
        if (!face.empty())
            registerFontFamily(BkEngine::defaultInstance().fonts(), families, face.c_str());
    }
    preview->ShowWith(*previewSettings);
}

void OptPanelColours::BuildControls() {
    themeChoice = new wxChoice(ControlParent(), wxID_ANY);
    // Entry i must be theme id i: ThemeOption and StoreToSettings convert between the two with a
    // plain cast.
    for (int i = 0; i < kThemeCount; ++i)
        themeChoice->Append(themeLabel(om3ThemeId(i)));
    AddLabelledRow("Colours", themeChoice);
    AddOption(std::make_unique<ThemeOption>(themeChoice));
    AddColour(om3key::themeCustomText, "Custom text", kDefaultFontColor);
    AddColour(om3key::themeCustomBackground, "Custom background", kDefaultBackgroundColor);
    AddColour(om3key::themeCustomHeader, "Custom header", 0x5C5C5C);
}

// The order matters: storeTheme gets `props` with the custom colours from the pickers already in
// them. With no theme selected, the stored one stays as it is.
void OptPanelColours::StoreToSettings(OMPropAccessor& props) const {
    OptPanel::StoreToSettings(props);
    int index = themeChoice->GetSelection();
    if (index != wxNOT_FOUND) storeTheme(props, om3ThemeId(index));
}
