// The table of contents: the book's sections as a tree under the book's
// title, the entry nearest to the place being read selected. OK or
// activating an entry (double click, Enter) closes it with wxID_OK; the
// caller then goes to Selected().
#ifndef OMBREL_TOCDLG_H
#define OMBREL_TOCDLG_H

#include <wx/treectrl.h>
#include <wx/wx.h>

#include "bkdocview.h"

// The entry a tree node shows; lent from the document view's contents.
class MyItemData : public wxTreeItemData {
public:
    explicit MyItemData(const TocItem* item) : item(item) {}
    const TocItem* Item() const { return item; }

private:
    const TocItem* item;
};

class TocDialog : public wxDialog {
public:
    // Builds the dialog. `tocRoot` and its entries must outlive it.
    TocDialog(wxWindow* parent, const TocItem& tocRoot, const lString16& title,
              const DocPointer& currentPosition);

    // The entry selected last; null when none or the title node is.
    const TocItem* Selected() const { return selected; }

private:
    // Appends a node for every child of `item` under `parentNode`, deepest
    // last; `nearest` gets the node of the entry `best`.
    void AddEntries(const TocItem& item, const wxTreeItemId& parentNode, const TocItem* best,
                    wxTreeItemId& nearest);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnSelectionChanged(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxTreeCtrl* tree;
    const TocItem* selected = nullptr;

    wxDECLARE_EVENT_TABLE();
};

#endif
