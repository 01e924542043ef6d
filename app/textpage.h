// The Text and Colours pages of the options dialog. Text: body and heading
// typefaces (bundled and system fonts), font size, line spacing, page
// margins, justification, first-line indent, hyphenation, with a preview
// that follows every change. Colours: the theme and the custom colours
// (colour pickers). Each control is bound to one settings key like the
// other pages' controls.
#ifndef OMBREL_TEXTPAGE_H
#define OMBREL_TEXTPAGE_H

#include <vector>

#include "optionsdlg.h"

struct om3FontFamily;

class om3TextPreview;

class OptPanelText : public OptPanel {
public:
    // `families` is lent for the page's life.
    explicit OptPanelText(const std::vector<om3FontFamily>& families) : families(families) {}
    void BuildControls() override;
    // Keeps a copy of the settings for the preview, then shows it.
    void LoadFromSettings(const OMPropAccessor& props) override;

private:
    void AddFaceChoice(const char* key, const wxString& label);
    void AddNumber(const char* key, const wxString& label, int low, int high, int defaultValue);
    // The preview with the controls' values as they are now.
    void UpdatePreview();

    const std::vector<om3FontFamily>& families;
    om3TextPreview* preview = nullptr;  // lent: a child window
    OMPropRef previewSettings;
};

class OptPanelColours : public OptPanel {
public:
    void BuildControls() override;
    // The theme is stored with its page colours (storeTheme).
    void StoreToSettings(OMPropAccessor& props) const override;

private:
    void AddColour(const char* key, const wxString& label, int defaultValue);

    wxChoice* themeChoice = nullptr;  // lent: a child window
};

#endif
