// The Text page of the options dialog: body and heading typefaces (bundled
// and system fonts), font size, line spacing, page margins, justification,
// first-line indent, hyphenation, and the page colours (theme, custom colours with a
// colour picker). Each control is bound to one settings key like the other
// pages' controls.
#ifndef OMBREL_TEXTPAGE_H
#define OMBREL_TEXTPAGE_H

#include <vector>

#include "optionsdlg.h"

struct om3FontFamily;

class OptPanelText : public OptPanel {
public:
    // `families` is lent for the page's life.
    explicit OptPanelText(const std::vector<om3FontFamily>& families) : families(families) {}
    void BuildControls() override;
    // The theme is stored with its page colours (storeTheme).
    void StoreToSettings(OMPropAccessor& props) const override;

private:
    void AddFaceChoice(const char* key, const wxString& label);
    void AddNumber(const char* key, const wxString& label, int low, int high, int defaultValue);
    void AddColour(const char* key, const wxString& label, int defaultValue);

    const std::vector<om3FontFamily>& families;
    wxChoice* themeChoice = nullptr;  // lent: a child window
};

#endif
