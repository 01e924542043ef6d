/*
 * Asks for a page or a percentage until the text can be read or the reader cancels, then moves the
 * view and redraws the panel. A book without pages gets no prompt.
 */
#include "gotodlg.h"

#include <wx/textdlg.h>

#include "bkgoto.h"
#include "om3view.h"

void askAndGoTo(wxWindow* parent, om3view& panel) {
    BkDocView& view = panel.reader().docView();
    view.completeLayout();  // the prompt names the page count
    if (!view.isRendered() || view.getPageCount() == 0) return;
    wxString prompt =
        wxString::Format("Page (1 to %d) or percent of the book (45%%):", view.getPageCount());
    // Kept outside the loop, so that the next prompt opens with the rejected text ready to
    // correct.
    wxString typed;
    while (true) {
        wxTextEntryDialog dialog(parent, prompt, "Go to page or percent", typed);
        if (dialog.ShowModal() != wxID_OK) return;
        typed = dialog.GetValue();
        BkGoToTarget target;
        if (parseGoToTarget(lString16(typed.wc_str()), target)) {
            if (goToTarget(view, target)) {
                panel.UpdateScrollBar();
                panel.RefreshPage();
            }
            return;
        }
        // The typed text goes in as an argument, so a percent sign in it is not taken as a format.
        prompt = wxString::Format(
            "\"%s\" is neither a page nor a percentage.\n"
            "Page (1 to %d) or percent of the book (45%%):",
            typed, view.getPageCount());
    }
}
