// A small page in the options dialog that shows a sample passage set with
// the settings being edited (typeface, size, spacing, margins, alignment,
// indent, colours), so a choice is seen before it is confirmed. It is a
// second document view on the reader's engine context, with settings of
// its own; the book being read is not touched.
#ifndef OMBREL_TEXTPREVIEW_H
#define OMBREL_TEXTPREVIEW_H

#include <wx/wx.h>

#include <memory>

#include "omprops.h"

class BkDocView;

class om3TextPreview : public wxPanel {
public:
    om3TextPreview(wxWindow* parent, const wxSize& size);
    ~om3TextPreview() override;
    // Sets the sample with the settings and draws it anew.
    void ShowWith(const OMPropAccessor& settings);

private:
    void OnPaint(wxPaintEvent& event);

    std::unique_ptr<BkDocView> view;
};

#endif
