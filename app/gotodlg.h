// "Go to page or percent" (Ctrl+L, or a click on the page number in the
// status line): asks for "1200" or "45%" and jumps there, so that Back
// returns to the page left.
#ifndef OMBREL_GOTODLG_H
#define OMBREL_GOTODLG_H

#include <wx/wx.h>

class om3view;

// Asks over `parent` and moves `panel`; a target that cannot be read asks
// again with the reason shown, Cancel changes nothing.
void askAndGoTo(wxWindow* parent, om3view& panel);

#endif
