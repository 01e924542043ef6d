/*
 * Shows a built-in sample book in a document view of its own. The constructor loads the sample
 * once; ShowWith then applies font, margins, colours and style rules, lays the page out at the
 * panel's size and draws it into the view's buffer. Painting only copies that buffer to the
 * window, so a repaint costs no new layout.
 */
#include "textpreview.h"

#include "bkdocview.h"
#include "bkstream.h"
#include "om3shell.h"
#include "om3textstyle.h"
#include "om3theme.h"
#include "om3view.h"

namespace {

// The sample: two paragraphs, long enough for several lines, hyphenation
// points and a first-line indent to show (a heading would start a page of
// its own).
const char kSampleBook[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
    "<book-title>Preview</book-title></title-info></description><body><section>"
    "<p>It was a bright cold day in April, and the reader settled down with a book whose "
    "pages turned as quietly as the afternoon light moved across the room.</p>"
    "<p>Every line keeps its measure; every paragraph begins a little further in.</p>"
    "</section></body></FictionBook>";

}  // namespace

om3TextPreview::om3TextPreview(wxWindow* parent, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, size, wxBORDER_SUNKEN, "preview"),
      view(new BkDocView()) {
    SetMinSize(size);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The - 1 leaves out the string's closing zero byte, which is not part of the XML.
    view->loadDocument(createMemoryStream(kSampleBook, sizeof kSampleBook - 1));
    view->setBatteryLevel(-1);
    view->setShowCover(false);
    view->setViewMode(1, 1);
    Bind(wxEVT_PAINT, &om3TextPreview::OnPaint, this);
}

om3TextPreview::~om3TextPreview() = default;

void om3TextPreview::ShowWith(const OMPropAccessor& settings) {
    int fontSize = settings.getIntOr(om3key::fontSize, kDefaultFontSize);
    // The size list is cut down to the wanted size before that size is set, so the list is sure to
    // contain it.
    view->setFontSizes({fontSize}, false);
    view->setFontSize(fontSize);
    view->setPageMargins(pageMarginsFor(settings));
    om3Theme theme = themeColours(currentTheme(settings), settings);
    view->setTextColor(theme.text);
    view->setBackgroundColor(theme.background);
    view->setHeaderColors(theme.headerText, theme.headerTrack);
    // The settings' rules follow the default sheet, since in CSS the later of two equally specific
    // rules wins.
    view->restyle(lString8(kDefaultStyleSheet) + textStyleRules(settings));
    wxSize size = GetClientSize();
    view->resize(size.GetWidth(), size.GetHeight());
    view->goToPage(0);  // the first lines, with their indent
    view->draw();
    // Only asks for a paint event; false skips erasing the background first.
    Refresh(false);
}

void om3TextPreview::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    wxBitmap page = pageBitmap(view->getDrawBuffer(), 1);
    if (page.IsOk()) dc.DrawBitmap(page, 0, 0, false);
}
