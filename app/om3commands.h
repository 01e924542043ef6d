// Command and window ids. One id per user command: the menu item, the
// toolbar button, the accelerator and the pop-up menu item all carry it.
#ifndef OMBREL_OM3COMMANDS_H
#define OMBREL_OM3COMMANDS_H

enum om3CommandId {
    OM3_CMD_EXIT = 100,
    OM3_CMD_ABOUT = 101,
    OM3_CMD_OPTIONS = 102,
    OM3_CMD_ZOOM_IN_ID = 103,
    OM3_CMD_ZOOM_OUT_ID = 104,
    OM3_CMD_NEXT_PAGE = 105,
    OM3_CMD_PREV_PAGE = 106,
    OM3_CMD_NEXT_LINE = 107,
    OM3_CMD_PREV_LINE = 108,
    OM3_CMD_FIRST_PAGE = 109,
    OM3_CMD_LAST_PAGE = 110,
    OM3_CMD_FULLSCREEN = 111,
    OM3_CMD_TOGGLE_PAGES = 112,
    OM3_CMD_TOGGLE_HEADER = 113,
    OM3_CMD_TOC = 114,
    OM3_CMD_RECENT_BOOKS = 115,
    OM3_CMD_ROTATE = 116,
    OM3_CMD_OPEN = 5000,
    OM3_CMD_EXPORT = 5003,
};

enum om3WindowId {
    OM3_ID_SCROLLBAR = 1000,
    OM3_ID_VIEW = 1001,
    OM3_ID_HISTLIST = 1002,
    OM3_ID_OPTIONS_DIALOG = 1003,
    OM3_ID_RESIZE_TIMER = 123,
    OM3_ID_CLOCK_TIMER = 124,
};

#endif
