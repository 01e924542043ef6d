/*
 * Holds the command table and the ordered id lists from which the menus, the toolbar and the
 * accelerator table are built. The builders walk a list, look each id up with findCommand() and
 * take texts and icons from the row found; an id without a row becomes a separator. Keys take
 * another path: acceleratorEntries() walks the whole table, so a command in no menu still has its
 * keys. The tables are constant and shared, and what depends on the book's page direction is
 * worked out on a copy or per call.
 */
#include "om3commands.h"

#include <algorithm>

namespace {

// Modifier flags for the further keys in the rows below; a row's main shortcut carries its
// modifiers in its text instead.
const int N = wxACCEL_NORMAL;
const int CTRL = wxACCEL_CTRL;

// clang-format off
const std::vector<om3Command> kCommands = {
    // id, label, shortcut, status line help, toolbar icon, needs a book, further keys
    {OM3_ID_OPEN, "&Open...", "Ctrl+O", "Open a book", "fileopen", false, {{N, WXK_F3}}},
    {OM3_ID_RECENT_BOOKS, "Recent books list", "F4", "Toggle recent opened books list",
     "project_open", false, {}},
    {OM3_ID_EXPORT, "&Save...", "Ctrl+S", "Export document", "filesaveas", true, {{N, WXK_F2}}},
    {OM3_ID_BOOK_INFO, "Book &information...", "Ctrl+I",
     "Show the book's title, authors, language and format", nullptr, true, {}},
    {OM3_ID_OPTIONS, "&Options...", "F9", "Change the reader's options", "configure", false, {}},
    {OM3_ID_ABOUT, "&About...", "F1", "About the reader", "help", false, {}},
    {OM3_ID_EXIT, "E&xit", "Alt+X", "", nullptr, false, {{N, WXK_F12}}},
    {OM3_ID_TOC, "Table of Contents", "F5", "Show Table of Contents window", "player_playlist",
     true, {}},
    {OM3_ID_BACK, "&Back", "Alt+Left", "Return to the place before the last jump", "nav_back",
     true, {{N, WXK_BACK}}},
    {OM3_ID_FORWARD, "&Forward", "Alt+Right", "Go again where Back came from", nullptr, true, {}},
    {OM3_ID_NEXT_LINK, "Next link", "Tab", "", nullptr, false, {}},
    {OM3_ID_PREV_LINK, "Previous link", "Shift+Tab", "", nullptr, false, {}},
    {OM3_ID_FOLLOW_LINK, "Follow link", "Enter", "", nullptr, false, {{N, WXK_NUMPAD_ENTER}}},
    {OM3_ID_CLOSE_NOTE, "Close note", "Escape", "", nullptr, false, {}},
    {OM3_ID_FIND, "&Find...", "Ctrl+F", "Search the whole book", "find", true, {}},
    {OM3_ID_FIND_NEXT, "Find &next", "Ctrl+G", "Go to the next hit", nullptr, true, {}},
    {OM3_ID_FIND_PREV, "Find &previous", "Ctrl+Shift+G", "Go to the previous hit", nullptr, true,
     {}},
    {OM3_ID_GO_TO, "&Go to page...", "Ctrl+L", "Go to a page or a percentage of the book", nullptr,
     true, {}},
    {OM3_ID_ADD_BOOKMARK, "Add &bookmark", "Ctrl+B", "Bookmark the page shown", "bookmark_add",
     true, {}},
    {OM3_ID_HIGHLIGHT, "&Highlight...", "", "Keep the selected text highlighted, with a note",
     nullptr, true, {}},
    {OM3_ID_BOOKMARKS, "Book&marks...", "Ctrl+Shift+B", "List the book's bookmarks and highlights",
     nullptr, true, {}},
    {OM3_ID_COPY, "&Copy", "Ctrl+C", "Copy the selected text", nullptr, true,
     {{CTRL, WXK_INSERT}}},
    {OM3_ID_SELECT_PAGE, "Select all on page", "", "Select the text of the page", nullptr, true,
     {}},
    {OM3_ID_TOGGLE_NIGHT, "&Night Mode", "Ctrl+Shift+N", "Switch between day and night colours",
     nullptr, false, {}},
    {OM3_ID_ROTATE, "Rotate", "Ctrl+R", "Rotate text clockwise", "rotate_cw", true, {}},
    {OM3_ID_ZOOM_IN, "Zoom In", "", "Increase font size", "viewmag+", true,
     {{N, WXK_NUMPAD_ADD}, {N, WXK_ADD}, {CTRL, WXK_NUMPAD_ADD}, {N, '+'}, {N, '='}}},
    {OM3_ID_ZOOM_OUT, "Zoom Out", "", "Decrease font size", "viewmag-", true,
     {{N, WXK_NUMPAD_SUBTRACT}, {N, WXK_SUBTRACT}, {CTRL, WXK_NUMPAD_SUBTRACT}, {N, '-'}}},
    {OM3_ID_FULLSCREEN, "Toggle Fullscreen", "Alt+Enter", "Switch to fullscreen mode",
     "window_fullscreen", false, {}},
    {OM3_ID_TOGGLE_PAGES, "Toggle Pages/Scroll", "Ctrl+P", "Switch pages/scroll mode",
     "view_left_right", true, {}},
    {OM3_ID_TOGGLE_HEADER, "Toggle page heading", "Ctrl+H", "", nullptr, false, {}},
    {OM3_ID_PREV_PAGE, "Previous page", "PgUp", "Go to previous page", "previous", true, {}},
    {OM3_ID_NEXT_PAGE, "Next page", "PgDn", "Go to next page", "next", true, {}},
    {OM3_ID_PAGE_LEFT, "Page to the left", "Left", "", nullptr, false, {}},
    {OM3_ID_PAGE_RIGHT, "Page to the right", "Right", "", nullptr, false, {}},
    {OM3_ID_PREV_LINE, "Line up", "Up", "", nullptr, false, {}},
    {OM3_ID_NEXT_LINE, "Line down", "Down", "", nullptr, false, {{N, WXK_SPACE}}},
    {OM3_ID_FIRST_PAGE, "First page", "Home", "", nullptr, false, {}},
    {OM3_ID_LAST_PAGE, "Last page", "End", "", nullptr, false, {}},
};

// File must stay the first menu and hold "Open": the frame takes menu 0 and inserts its "Open
// recent" submenu just after that item.
const std::vector<om3MenuLayout> kMenuBar = {
    {"&File", {OM3_ID_OPEN, OM3_ID_RECENT_BOOKS, OM3_ID_EXPORT, OM3_ID_BOOK_INFO, kSeparator,
               OM3_ID_OPTIONS, kSeparator,
               OM3_ID_ABOUT, kSeparator,
               OM3_ID_EXIT}},
    {"&View", {OM3_ID_TOC, OM3_ID_GO_TO, OM3_ID_BACK, OM3_ID_FORWARD, kSeparator,
               OM3_ID_FIND, OM3_ID_FIND_NEXT, OM3_ID_FIND_PREV, kSeparator,
               OM3_ID_ADD_BOOKMARK, OM3_ID_BOOKMARKS, OM3_ID_HIGHLIGHT, kSeparator,
               OM3_ID_COPY, OM3_ID_SELECT_PAGE, kSeparator,
               OM3_ID_RECENT_BOOKS, OM3_ID_ROTATE, kSeparator,
               OM3_ID_ZOOM_IN, OM3_ID_ZOOM_OUT, kSeparator,
               OM3_ID_FULLSCREEN, OM3_ID_TOGGLE_PAGES, OM3_ID_TOGGLE_HEADER, kSeparator,
               OM3_ID_TOGGLE_NIGHT}},
};

// The order for books read left to right. The frame also walks this list to enable or disable the
// buttons that need a book, where the order does not matter.
const std::vector<int> kToolbar = {
    OM3_ID_OPEN, OM3_ID_RECENT_BOOKS, OM3_ID_EXPORT, kSeparator,
    OM3_ID_ZOOM_IN, OM3_ID_ZOOM_OUT, OM3_ID_ROTATE, kSeparator,
    OM3_ID_TOC, OM3_ID_FIND, OM3_ID_ADD_BOOKMARK, OM3_ID_TOGGLE_PAGES, OM3_ID_FULLSCREEN, kSeparator,
    OM3_ID_BACK, OM3_ID_PREV_PAGE, OM3_ID_NEXT_PAGE, kSeparator,
    OM3_ID_OPTIONS, kSeparator,
    OM3_ID_ABOUT,
};

const std::vector<int> kPopupMenu = {
    OM3_ID_COPY, OM3_ID_SELECT_PAGE, OM3_ID_HIGHLIGHT, kSeparator,
    OM3_ID_OPEN, OM3_ID_RECENT_BOOKS, OM3_ID_EXPORT, kSeparator,
    OM3_ID_OPTIONS, kSeparator,
    OM3_ID_ADD_BOOKMARK, OM3_ID_BOOKMARKS, OM3_ID_TOC, OM3_ID_BOOK_INFO, OM3_ID_GO_TO, OM3_ID_FIND,
    OM3_ID_BACK, OM3_ID_FORWARD, OM3_ID_ABOUT, kSeparator,
    OM3_ID_ZOOM_IN, OM3_ID_ZOOM_OUT, kSeparator,
    OM3_ID_FULLSCREEN, OM3_ID_TOGGLE_PAGES, OM3_ID_TOGGLE_HEADER, OM3_ID_TOGGLE_NIGHT, kSeparator,
    OM3_ID_EXIT,
};
// clang-format on

// The menu item text: the label, then a tab and the shortcut, the toolkit's
// notation for an accelerator shown (and bound) by the menu.
wxString menuTextOf(const om3Command& command) {
    // For example "&Open..." with "Ctrl+O" gives "&Open...", a tab and "Ctrl+O"; "&Highlight...",
    // whose shortcut is empty, stays a bare label without a tab.
    wxString text = command.label;
    if (*command.shortcut) text << '\t' << command.shortcut;
    return text;
}

// Shared by the menu bar and the pop-up menu. The menu returned belongs to the caller until it is
// appended to a bar, which then owns it.
wxMenu* newMenu(const std::vector<int>& items) {
    wxMenu* menu = new wxMenu;
    for (int id : items) {
        const om3Command* command = findCommand(id);
        if (command) {
            menu->Append(id, menuTextOf(*command));
        } else {
            // kSeparator is 0, which no row uses as its id, so the lookup fails and lands here. A
            // command listed in a layout but left out of the table would also show as a separator,
            // with no error.
            menu->AppendSeparator();
        }
    }
    return menu;
}

}  // namespace

// The table is filled during the program's static initialisation, so static initialisers in other
// source files must not rely on it.
const std::vector<om3Command>& commandTable() {
    return kCommands;
}

// A linear search that returns the first match, so ids must be unique in the table. The pointer
// leads into the constant table and stays valid while the program runs; the caller must not delete
// it.
const om3Command* findCommand(int id) {
    for (const om3Command& command : kCommands) {
        if (command.id == id) return &command;
    }
    return nullptr;
}

const std::vector<om3MenuLayout>& menuBarLayout() {
    return kMenuBar;
}

const std::vector<int>& toolbarLayout() {
    return kToolbar;
}

const std::vector<int>& popupMenuLayout() {
    return kPopupMenu;
}

// For example "Find &next" with "Ctrl+G" becomes "Find next (Ctrl+G)", and "&Open..." becomes
// "Open (Ctrl+O)". "Zoom In" has no main shortcut, so it gets no brackets, although further keys
// are bound to it.
wxString toolTipOf(const om3Command& command) {
    wxString tip = wxStripMenuCodes(command.label, wxStrip_Mnemonics);
    if (tip.EndsWith("...")) tip.RemoveLast(3);
    if (*command.shortcut) tip << " (" << command.shortcut << ')';
    return tip;
}

// The bar takes ownership of each menu appended, so deleting the bar frees them too.
wxMenuBar* newMenuBar() {
    wxMenuBar* bar = new wxMenuBar;
    for (const om3MenuLayout& menu : kMenuBar)
        bar->Append(newMenu(menu.items), menu.title);
    return bar;
}

// A fresh menu on each call; the frame holds it in a unique_ptr that frees it after the pop-up
// closes.
wxMenu* newPopupMenu() {
    return newMenu(kPopupMenu);
}

std::vector<int> toolbarLayoutFor(bool pagesRightToLeft) {
    // A copy, because the swap below must not alter the shared layout used for later books.
    std::vector<int> layout = kToolbar;
    if (!pagesRightToLeft) return layout;
    auto previous = std::find(layout.begin(), layout.end(), int(OM3_ID_PREV_PAGE));
    auto next = std::find(layout.begin(), layout.end(), int(OM3_ID_NEXT_PAGE));
    // The run Back, Previous, Next becomes Back, Next, Previous. Were either button missing from
    // the layout, the order would stay as it is.
    if (previous != layout.end() && next != layout.end()) std::iter_swap(previous, next);
    return layout;
}

// Works together with the swap in toolbarLayoutFor(). In a right-to-left book the left arrow
// button is Next with the "previous" picture and the right one is Previous with the "next"
// picture, so the pictures stay where they were and only the commands behind them change. Doing
// one swap without the other would leave the arrows pointing the wrong way.
const char* toolbarIconOf(const om3Command& command, bool pagesRightToLeft) {
    if (pagesRightToLeft && command.id == OM3_ID_PREV_PAGE)
        return findCommand(OM3_ID_NEXT_PAGE)->icon;
    if (pagesRightToLeft && command.id == OM3_ID_NEXT_PAGE)
        return findCommand(OM3_ID_PREV_PAGE)->icon;
    return command.icon;
}

// Only adds tools: the caller sets the bitmap size beforehand and calls Realize() afterwards, as
// the frame's SetToolbarSize() does. The direction passed here has to reach both the layout and
// the icon choice.
void addToolbarButtons(wxToolBar& toolbar,
                       const std::function<wxBitmap(const char* icon)>& bitmapOf,
                       bool pagesRightToLeft) {
    for (int id : toolbarLayoutFor(pagesRightToLeft)) {
        const om3Command* command = findCommand(id);
        if (!command) {
            toolbar.AddSeparator();
            continue;
        }
        wxString tip = toolTipOf(*command);
        const char* icon = toolbarIconOf(*command, pagesRightToLeft);
        // The callback is not asked for a null icon name; such a command gets an empty bitmap.
        wxBitmap bitmap = icon ? bitmapOf(icon) : wxBitmap();
        // The tip serves as both the tool's label and its tooltip, while the row's help goes to
        // the status line.
        toolbar.AddTool(id, tip, bitmap, wxNullBitmap, wxITEM_NORMAL, tip, command->help);
    }
}

namespace {

// A key a text field does not use for itself.
bool leftByTextFields(int flags, int code, int id) {
    // Tested first, since Ctrl+C and Ctrl+Insert would pass the modifier test below and take
    // copying away from the text field.
    if (id == OM3_ID_COPY) return false;
    if (code >= WXK_F1 && code <= WXK_F24) return true;
    // Shift alone does not count: Shift+Tab and plain Space or '+' stay with the field, while
    // Ctrl+Shift+G still reaches the book.
    return (flags & (wxACCEL_CTRL | wxACCEL_ALT)) != 0;
}

}  // namespace

// The frame swaps in the reduced table when reading keys are disabled. Of Zoom In's five keys only
// Ctrl with the keypad's plus is left then, while Open keeps both Ctrl+O and F3.
std::vector<wxAcceleratorEntry> acceleratorEntries(bool whileTyping) {
    std::vector<wxAcceleratorEntry> entries;
    auto add = [&](int flags, int code, int id) {
        if (!whileTyping || leftByTextFields(flags, code, id))
            entries.emplace_back(flags, code, id);
    };
    for (const om3Command& command : kCommands) {
        wxAcceleratorEntry shortcut;
        // An empty or unparsable shortcut is skipped without a message; the row's further keys are
        // still added.
        if (*command.shortcut && shortcut.FromString(command.shortcut)) {
            add(shortcut.GetFlags(), shortcut.GetKeyCode(), command.id);
        }
        for (const om3Key& key : command.extraKeys) {
            // Slots a row does not fill are zero-initialised, so code 0 means there is no key
            // here.
            if (key.code) add(key.flags, key.code, command.id);
        }
    }
    return entries;
}
