/*
 * Fills a tree with the book's contents and tracks which entry is selected. The constructor adds
 * the nodes recursively, noting the one nearest to the reading position, and selects it once the
 * tree is complete. Selection events keep `selected` current, and activating an entry ends the
 * modal loop, so the dialog has to be run with ShowModal.
 */
#include "tocdlg.h"

#include "tocnearest.h"

namespace {

const wxWindowID kTocDialogId = 1234;
const wxWindowID kTocTreeId = 2345;

wxString wxText(const lString16& text) {
    return wxString(text.c_str());
}

}  // namespace

TocDialog::TocDialog(wxWindow* parent, const TocItem& tocRoot, const lString16& title,
                     const DocPointer& currentPosition)
    : wxDialog(parent, kTocDialogId, "Table of Contents", wxDefaultPosition, wxSize(400, 450),
               wxRESIZE_BORDER, "dialog") {
    tree = new wxTreeCtrl(this, kTocTreeId, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS,
                          wxDefaultValidator, "treeCtrl");
    wxTreeItemId rootNode = tree->AddRoot(wxText(title));
    wxTreeItemId nearest;
    // With an empty table of contents the nearest entry is null, `nearest` stays invalid and no
    // entry is selected below.
    AddEntries(tocRoot, rootNode, nearestTocEntry(tocRoot, currentPosition), nearest);
    tree->Expand(rootNode);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tree, 1, wxEXPAND | wxALL, 10);
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER | wxALL, 4);
    SetSizer(sizer);
    CentreOnParent();
    InitDialog();
    if (nearest.IsOk()) {
        tree->SelectItem(nearest);  // sets Selected() through the event
        tree->EnsureVisible(nearest);
    }
    tree->SetFocus();
}

void TocDialog::AddEntries(const TocItem& item, const wxTreeItemId& parentNode, const TocItem* best,
                           wxTreeItemId& nearest) {
    for (const auto& child : item.children) {
        // The tree owns and deletes the MyItemData; the TocItem it points to is only lent.
        wxTreeItemId node =
            tree->AppendItem(parentNode, wxText(child->name), -1, -1, new MyItemData(child.get()));
        // Compares addresses, not names, so entries with the same title are not confused.
        if (child.get() == best) nearest = node;
        AddEntries(*child, node, best, nearest);
    }
}

void TocDialog::OnInitDialog(wxInitDialogEvent&) {}

void TocDialog::OnSelectionChanged(wxTreeEvent&) {
    wxTreeItemId node = tree->GetSelection();
    // The title node was added without data, so selecting it gives null, just like no selection.
    MyItemData* data = node.IsOk() ? static_cast<MyItemData*>(tree->GetItemData(node)) : nullptr;
    selected = data ? data->Item() : nullptr;
}

void TocDialog::OnCharHook(wxKeyEvent& event) {
    // Enter in the tree activates the entry only: the toolkit would press
    // the default button with the title node selected too.
    bool enter = event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER;
    // Other keys, Enter with a modifier and Enter outside the tree, for instance on Cancel, keep
    // their usual handling.
    if (!enter || event.HasAnyModifiers() || FindFocus() != tree) {
        event.Skip();
        return;
    }
    // The handler is called directly and reads the tree's current selection, not the item in this
    // event.
    wxTreeEvent activation(wxEVT_TREE_ITEM_ACTIVATED, tree, tree->GetSelection());
    OnItemActivated(activation);
}

void TocDialog::OnItemActivated(wxTreeEvent& event) {
    OnSelectionChanged(event);
    // Activating the title node leaves the dialog open, as there is no entry to go to.
    if (selected) EndModal(wxID_OK);
}

// The event table ends the file, kept out of the formatter.
// clang-format off
wxBEGIN_EVENT_TABLE(TocDialog, wxDialog)
    EVT_INIT_DIALOG(TocDialog::OnInitDialog)
    EVT_CHAR_HOOK(TocDialog::OnCharHook)
    EVT_TREE_SEL_CHANGED(kTocTreeId, TocDialog::OnSelectionChanged)
    EVT_TREE_ITEM_ACTIVATED(kTocTreeId, TocDialog::OnItemActivated)
wxEND_EVENT_TABLE()
