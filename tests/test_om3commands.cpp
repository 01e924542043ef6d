// The command table the menus, toolbar, keys and pop-up menu are built
// from: every place names defined commands, every key reaches one command
// only, the reader's keyboard map, and the toolbar's pictures exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "bkcontainer.h"
#include "bkstream.h"
#include "om3commands.h"
#include "om3resources.h"

namespace {

// Cross-checks the command table against the layouts, icons and keys that refer to it by command
// id. The helper below joins the ids of the toolbar, the pop-up menu and the menu bar into one
// list, separators and repeats included, so its caller has to skip kSeparator. The icon test opens
// the archive built into the program, and the key tests build a local map from modifier flags and
// key code to command id. The tests share no state and can run in any order.
std::vector<int> everyPlacedId() {
    std::vector<int> ids = toolbarLayout();
    // begin() and end() come from two separate calls, so popupMenuLayout() has to return a
    // reference to one lasting container; a vector returned by value would give iterators of two
    // different objects.
    ids.insert(ids.end(), popupMenuLayout().begin(), popupMenuLayout().end());
    for (const om3MenuLayout& menu : menuBarLayout())
        ids.insert(ids.end(), menu.items.begin(), menu.items.end());
    return ids;
}

TEST(CommandTable, DefinesEachCommandOnceAndEveryPlacedOne) {
    std::set<int> ids;
    for (const om3Command& command : commandTable()) {
        // Loops over a layout skip kSeparator, so a command defined with that id would be passed
        // over by them.
        EXPECT_NE(command.id, kSeparator);
        // insert() reports false in second when the id is already in the set, which is how a
        // repeated definition shows.
        EXPECT_TRUE(ids.insert(command.id).second) << "defined twice: " << command.id;
        EXPECT_NE(*command.label, '\0') << command.id;
    }
    for (int id : everyPlacedId()) {
        if (id == kSeparator) continue;
        EXPECT_NE(findCommand(id), nullptr) << "placed, not defined: " << id;
    }
    EXPECT_EQ(findCommand(OM3_ID_SCROLLBAR), nullptr);  // a window, not a command
}

TEST(CommandTable, EveryToolbarButtonHasAStoredPictureInEverySize) {
    // The archive is read from memory, so the test needs no installed icon files.
    SharedRef<BkContainer> archive =
        openArchive(createMemoryStream(om3IconArchive, om3IconArchiveSize));
    ASSERT_FALSE(archive.isNull());
    for (int id : toolbarLayout()) {
        if (id == kSeparator) continue;
        const om3Command* command = findCommand(id);
        // These two checks stop the test rather than only note the failure, because the lines
        // after them dereference the command and build a name from its icon.
        ASSERT_NE(command, nullptr);
        ASSERT_NE(command->icon, nullptr) << "a button without a picture: " << id;
        for (const char* size : {"16x16", "22x22", "32x32"}) {
            // For the icon "next" the first name tried is "icons/16x16/next.png".
            std::string entry = std::string("icons/") + size + "/" + command->icon + ".png";
            lString16 name = decodeUtf8(lString8(entry.c_str()));
            EXPECT_FALSE(archive->openStream(name.c_str(), BK_OM_READ).isNull()) << entry;
        }
    }
}

TEST(CommandTable, EveryShortcutIsOneTheToolkitReads) {
    for (const om3Command& command : commandTable()) {
        // An empty shortcut means the command has no key; the field is dereferenced here, so it
        // must not be null.
        if (!*command.shortcut) continue;
        // FromString() returns false for text it cannot parse, so a misspelt key name in the table
        // fails here instead of leaving a command without its key.
        wxAcceleratorEntry entry;
        EXPECT_TRUE(entry.FromString(command.shortcut)) << command.shortcut;
    }
}

// The toolkit runs the first entry of a key and ignores the others, so a
// key bound twice would silently lose one command.
TEST(CommandTable, NoKeyRunsTwoCommands) {
    std::map<std::pair<int, int>, int> commandOfKey;
    for (const wxAcceleratorEntry& entry : acceleratorEntries()) {
        auto key = std::make_pair(entry.GetFlags(), entry.GetKeyCode());
        // emplace() keeps the entry already there and returns its place, so on a clash the message
        // names both the earlier command and the new one.
        auto [place, added] = commandOfKey.emplace(key, entry.GetCommand());
        EXPECT_TRUE(added) << "key " << key.second << " runs " << place->second << " and "
                           << entry.GetCommand();
    }
}

// The check runs one way: each key listed here must be bound to the given command, while a bound
// key missing from the list goes unnoticed. A new shortcut therefore needs its own row.
TEST(CommandTable, KeysRunTheReadersCommands) {
    std::map<std::pair<int, int>, int> commandOfKey;
    for (const wxAcceleratorEntry& entry : acceleratorEntries())
        commandOfKey[{entry.GetFlags(), entry.GetKeyCode()}] = entry.GetCommand();
    const int kNormal = wxACCEL_NORMAL;
    // Flags are part of the key and must match exactly: Ctrl+G finds the next match, while
    // Ctrl+Shift+G is a different entry and finds the previous one.
    struct Case {
        int flags;
        int key;
        int command;
    } cases[] = {
        {wxACCEL_CTRL, 'O', OM3_ID_OPEN},
        {kNormal, WXK_F3, OM3_ID_OPEN},
        {wxACCEL_CTRL, 'S', OM3_ID_EXPORT},
        {kNormal, WXK_F2, OM3_ID_EXPORT},
        {wxACCEL_CTRL, 'P', OM3_ID_TOGGLE_PAGES},
        {wxACCEL_CTRL, 'H', OM3_ID_TOGGLE_HEADER},
        {wxACCEL_CTRL, 'R', OM3_ID_ROTATE},
        {kNormal, WXK_UP, OM3_ID_PREV_LINE},
        {kNormal, WXK_DOWN, OM3_ID_NEXT_LINE},
        {kNormal, WXK_SPACE, OM3_ID_NEXT_LINE},
        {kNormal, WXK_PAGEUP, OM3_ID_PREV_PAGE},
        {kNormal, WXK_PAGEDOWN, OM3_ID_NEXT_PAGE},
        {kNormal, WXK_HOME, OM3_ID_FIRST_PAGE},
        {kNormal, WXK_END, OM3_ID_LAST_PAGE},
        // Zoom: the main and the number pad's plus and minus, '=' beside '+'.
        {kNormal, '+', OM3_ID_ZOOM_IN},
        {kNormal, '=', OM3_ID_ZOOM_IN},
        {kNormal, WXK_ADD, OM3_ID_ZOOM_IN},
        {kNormal, WXK_NUMPAD_ADD, OM3_ID_ZOOM_IN},
        {wxACCEL_CTRL, WXK_NUMPAD_ADD, OM3_ID_ZOOM_IN},
        {kNormal, '-', OM3_ID_ZOOM_OUT},
        {kNormal, WXK_SUBTRACT, OM3_ID_ZOOM_OUT},
        {kNormal, WXK_NUMPAD_SUBTRACT, OM3_ID_ZOOM_OUT},
        {wxACCEL_CTRL, WXK_NUMPAD_SUBTRACT, OM3_ID_ZOOM_OUT},
        {wxACCEL_ALT, WXK_RETURN, OM3_ID_FULLSCREEN},
        {kNormal, WXK_F5, OM3_ID_TOC},
        {kNormal, WXK_F4, OM3_ID_RECENT_BOOKS},
        {kNormal, WXK_F9, OM3_ID_OPTIONS},
        {kNormal, WXK_F1, OM3_ID_ABOUT},
        {kNormal, WXK_F12, OM3_ID_EXIT},
        {wxACCEL_ALT, 'X', OM3_ID_EXIT},
        {wxACCEL_CTRL | wxACCEL_SHIFT, 'N', OM3_ID_TOGGLE_NIGHT},
        {wxACCEL_ALT, WXK_LEFT, OM3_ID_BACK},
        {kNormal, WXK_BACK, OM3_ID_BACK},
        {wxACCEL_ALT, WXK_RIGHT, OM3_ID_FORWARD},
        {wxACCEL_CTRL, 'F', OM3_ID_FIND},
        {wxACCEL_CTRL, 'G', OM3_ID_FIND_NEXT},
        {wxACCEL_CTRL | wxACCEL_SHIFT, 'G', OM3_ID_FIND_PREV},
        {wxACCEL_CTRL, 'L', OM3_ID_GO_TO},
        {wxACCEL_CTRL, 'B', OM3_ID_ADD_BOOKMARK},
        {wxACCEL_CTRL | wxACCEL_SHIFT, 'B', OM3_ID_BOOKMARKS},
        {wxACCEL_CTRL, 'C', OM3_ID_COPY},
        {wxACCEL_CTRL, WXK_INSERT, OM3_ID_COPY},
        // the arrows name a side; which page lies there the book decides
        {kNormal, WXK_LEFT, OM3_ID_PAGE_LEFT},
        {kNormal, WXK_RIGHT, OM3_ID_PAGE_RIGHT},
    };
    for (const Case& c : cases) {
        auto found = commandOfKey.find({c.flags, c.key});
        // A missing key has to stop the test, since the next line dereferences the iterator.
        ASSERT_NE(found, commandOfKey.end()) << "key " << c.key << " runs nothing";
        EXPECT_EQ(found->second, c.command) << "key " << c.key;
    }
}

// While the find field has the keyboard, letters, Space, Backspace, Home and
// the copy keys are the field's; the window keeps its Ctrl, Alt and
// function keys.
TEST(CommandTable, KeysWhileTypingLeaveTheFieldItsOwn) {
    std::map<std::pair<int, int>, int> commandOfKey;
    for (const wxAcceleratorEntry& entry : acceleratorEntries(true)) {
        // A key may stay if it has Ctrl or Alt, or if it lies between F1 and F24. Ctrl+B passes by
        // the first half and a plain F12 by the second; a plain Space passes neither, and Shift
        // alone does not help.
        EXPECT_TRUE((entry.GetFlags() & (wxACCEL_CTRL | wxACCEL_ALT)) ||
                    (entry.GetKeyCode() >= WXK_F1 && entry.GetKeyCode() <= WXK_F24))
            << "key " << entry.GetKeyCode();
        // Copy needs its own check because Ctrl+C and Ctrl+Insert both carry Ctrl and would pass
        // the test above.
        EXPECT_NE(entry.GetCommand(), OM3_ID_COPY);
        commandOfKey[{entry.GetFlags(), entry.GetKeyCode()}] = entry.GetCommand();
    }
    // Indexing the map with a key it lacks adds that key with the value 0, so a lost binding shows
    // up as a wrong command id.
    EXPECT_EQ(commandOfKey[std::make_pair(wxACCEL_CTRL, 'B')], OM3_ID_ADD_BOOKMARK);
    EXPECT_EQ(commandOfKey[std::make_pair(wxACCEL_NORMAL, WXK_F12)], OM3_ID_EXIT);
    EXPECT_EQ(commandOfKey[std::make_pair(wxACCEL_ALT, WXK_LEFT)], OM3_ID_BACK);
}

// In a right-to-left book the left-pointing arrow, on the left, is "Next page".
TEST(CommandTable, PageArrowsOfTheToolbarFollowTheWayPagesTurn) {
    const om3Command* previous = findCommand(OM3_ID_PREV_PAGE);
    const om3Command* next = findCommand(OM3_ID_NEXT_PAGE);
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    // Gives the index of an id in a layout, or the layout's size when the id is not in it.
    auto place = [](const std::vector<int>& layout, int id) {
        return std::find(layout.begin(), layout.end(), id) - layout.begin();
    };
    std::vector<int> ltr = toolbarLayoutFor(false);
    std::vector<int> rtl = toolbarLayoutFor(true);
    // The plain layout is the left-to-right one; only the right-to-left layout differs from it.
    EXPECT_EQ(ltr, toolbarLayout());
    EXPECT_LT(place(ltr, OM3_ID_PREV_PAGE), place(ltr, OM3_ID_NEXT_PAGE));
    EXPECT_LT(place(rtl, OM3_ID_NEXT_PAGE), place(rtl, OM3_ID_PREV_PAGE));
    EXPECT_EQ(rtl.size(), ltr.size());
    EXPECT_STREQ(toolbarIconOf(*next, false), "next");
    EXPECT_STREQ(toolbarIconOf(*previous, false), "previous");
    // The two buttons swap places and also pictures, so the left-hand button still points left: in
    // a right-to-left book that is "Next page" with the "previous" picture.
    EXPECT_STREQ(toolbarIconOf(*next, true), "previous");
    EXPECT_STREQ(toolbarIconOf(*previous, true), "next");
    // every other button keeps its place and picture
    for (size_t i = 0; i < ltr.size(); ++i) {
        if (ltr[i] == OM3_ID_PREV_PAGE || ltr[i] == OM3_ID_NEXT_PAGE) continue;
        EXPECT_EQ(rtl[i], ltr[i]) << i;
        const om3Command* command = findCommand(ltr[i]);
        // A separator has no command, so only its place is compared.
        if (command) {
            // EXPECT_EQ compares the two pointers, not the letters, so a null icon is handled as
            // well.
            EXPECT_EQ(toolbarIconOf(*command, true), command->icon) << ltr[i];
        }
    }
}

TEST(CommandTable, ToolTipIsTheLabelAndItsShortcut) {
    struct Case {
        const char* label;
        const char* shortcut;
        const char* tip;
    } cases[] = {
        {"&Open...", "Ctrl+O", "Open (Ctrl+O)"},  // mnemonic and dots go
        {"E&xit", "Alt+X", "Exit (Alt+X)"},       // mnemonic inside the word
        {"Zoom In", "", "Zoom In"},               // no shortcut, no brackets
        {"Toggle Pages/Scroll", "Ctrl+P", "Toggle Pages/Scroll (Ctrl+P)"},
    };
    for (const Case& c : cases) {
        // Only the label and the shortcut vary between the cases; the id is the same for each of
        // them.
        om3Command command{OM3_ID_OPEN, c.label, c.shortcut, "", nullptr, false, {}};
        EXPECT_EQ(toolTipOf(command), c.tip);
    }
}

}  // namespace
