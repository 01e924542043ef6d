// The user commands and the window ids. Each command is defined once, as a
// row of the command table: its menu text, shortcut, help, toolbar icon and
// further keys. The menu bar, the toolbar, the accelerator table and the
// reading panel's pop-up menu are all built from that table and name their
// items only by id, so a menu item, its toolbar button, its keys and its
// pop-up item always run the same command.
//
// To add a command: give it an id below, a row in the command table of
// om3commands.cpp, its id in the layouts of the places it shows in (same
// file), and a handler (the frame's event table, or the reading panel's
// OnCommand for reading commands).
#ifndef OMBREL_OM3COMMANDS_H
#define OMBREL_OM3COMMANDS_H

#include <wx/wx.h>

#include <functional>
#include <vector>

// Menu, toolbar and accelerator ids: one per user command. Ids without a
// handler of the frame's own go on to the reading panel.
enum om3CommandId {
    OM3_ID_EXIT = 100,
    OM3_ID_ABOUT = 101,
    OM3_ID_OPTIONS = 102,
    OM3_ID_ZOOM_IN = 103,
    OM3_ID_ZOOM_OUT = 104,
    OM3_ID_NEXT_PAGE = 105,
    OM3_ID_PREV_PAGE = 106,
    OM3_ID_NEXT_LINE = 107,
    OM3_ID_PREV_LINE = 108,
    OM3_ID_FIRST_PAGE = 109,
    OM3_ID_LAST_PAGE = 110,
    OM3_ID_FULLSCREEN = 111,
    OM3_ID_TOGGLE_PAGES = 112,
    OM3_ID_TOGGLE_HEADER = 113,
    OM3_ID_TOC = 114,
    OM3_ID_RECENT_BOOKS = 115,
    OM3_ID_ROTATE = 116,
    OM3_ID_BACK = 117,
    OM3_ID_FORWARD = 118,
    OM3_ID_FIND = 119,
    OM3_ID_FIND_NEXT = 120,
    OM3_ID_FIND_PREV = 121,
    OM3_ID_COPY = 122,
    OM3_ID_SELECT_PAGE = 125,
    OM3_ID_GO_TO = 126,
    OM3_ID_ADD_BOOKMARK = 127,
    OM3_ID_HIGHLIGHT = 128,
    OM3_ID_BOOKMARKS = 129,
    OM3_ID_NEXT_LINK = 130,
    OM3_ID_PREV_LINK = 131,
    OM3_ID_FOLLOW_LINK = 132,
    OM3_ID_CLOSE_NOTE = 133,
    OM3_ID_TOGGLE_NIGHT = 134,
    // The arrow keys: the page on that side, which is the next one or the
    // previous one by the way the book's pages turn (om3pageturn.h).
    OM3_ID_PAGE_LEFT = 135,
    OM3_ID_PAGE_RIGHT = 136,
    OM3_ID_BOOK_INFO = 137,
    OM3_ID_OPEN = 5000,
    OM3_ID_EXPORT = 5003,
};

// The File menu's "Open recent" items: the history's first books, most
// recent first.
const int OM3_ID_RECENT_FIRST = 200;
const int kRecentMenuItems = 10;

// Ids of the frame's child windows, dialogs and timers.
enum om3WindowId {
    OM3_ID_SCROLLBAR = 1000,
    OM3_ID_VIEW = 1001,
    OM3_ID_HISTLIST = 1002,
    OM3_ID_OPTIONS_DIALOG = 1003,
    OM3_ID_RESIZE_TIMER = 123,
    OM3_ID_CLOCK_TIMER = 124,
    OM3_ID_SAVE_TIMER = 125,
    OM3_ID_SIGNAL_TIMER = 126,
    OM3_ID_PROBE_TIMER = 127,
};

// A key beside a command's shortcut: toolkit modifier flags (wxACCEL_*) and
// key code (WXK_* or a character). {0, 0} marks an unused slot.
struct om3Key {
    int flags;
    int code;
};

const int kMaxExtraKeys = 5;

// One row of the command table.
struct om3Command {
    om3CommandId id;
    // Menu text, '&' before the mnemonic; it names the command in its
    // tooltip too.
    const char* label;
    // In the toolkit's notation ("Ctrl+O", "F4", "Alt+Enter"): shown after
    // the label in menus and bound in the accelerator table; "" for none.
    const char* shortcut;
    // The toolbar button's help in the status line; its tooltip is the
    // label and the shortcut.
    const char* help;
    // Toolbar icon in the icon archive; nullptr when the command has no
    // button.
    const char* icon;
    // Its toolbar button works only while a book is shown.
    bool needsBook;
    om3Key extraKeys[kMaxExtraKeys];
};

// The whole command table.
const std::vector<om3Command>& commandTable();
// The row of the id; nullptr when it has none.
const om3Command* findCommand(int id);

// Where the commands show, in order; kSeparator between groups.
const int kSeparator = 0;
struct om3MenuLayout {
    const char* title;
    std::vector<int> items;
};
const std::vector<om3MenuLayout>& menuBarLayout();
const std::vector<int>& toolbarLayout();
// The toolbar of a book whose pages turn right to left: the page arrows
// change places and pictures, so that the arrow pointing left, on the left,
// is "Next page".
std::vector<int> toolbarLayoutFor(bool pagesRightToLeft);
// The toolbar picture of a command; the page arrows swap theirs in a
// right-to-left book. nullptr for a command without a button.
const char* toolbarIconOf(const om3Command& command, bool pagesRightToLeft);
const std::vector<int>& popupMenuLayout();

// The tooltip of a command's toolbar button: the label without its mnemonic
// mark and trailing "...", then " (shortcut)" when it has one.
wxString toolTipOf(const om3Command& command);

// New menus and bars built from the layouts; the caller owns them. Menu items
// carry no help text.
wxMenuBar* newMenuBar();
wxMenu* newPopupMenu();
// Adds the toolbar layout's buttons; `bitmapOf` gives the bitmap of an icon
// name (an empty bitmap is a button without a picture).
void addToolbarButtons(wxToolBar& toolbar,
                       const std::function<wxBitmap(const char* icon)>& bitmapOf,
                       bool pagesRightToLeft = false);
// Every command's shortcut and further keys, in table order. With
// `whileTyping` only the keys a text field leaves alone: those with Ctrl or
// Alt and the function keys, without the field's own copy keys.
std::vector<wxAcceleratorEntry> acceleratorEntries(bool whileTyping = false);

#endif
