// "Book information" (Ctrl+I): the open book's title, authors, series,
// language, format and page progression, each value set in its own
// direction (a right-to-left title right-aligned, read right to left).
#ifndef OMBREL_BOOKINFODLG_H
#define OMBREL_BOOKINFODLG_H

#include <wx/wx.h>

#include "bkdocview.h"

// Shows the dialog over `parent` until closed; nothing when no book is open.
void showBookInfo(wxWindow* parent, const BkDocView& view);

#endif
