// The part of the document view the reader's windows use: loading and
// closing a book, its pages at the window's size, the reading commands, the
// page drawn with its header into a colour draw buffer, and the reading
// history that remembers each book's place.
//
// The windows talk only to this class. It lays the book out with the
// engine's renderer (styles, fonts, hyphenation, page cuts) in one column of
// the page width and draws one or two pages of it, or a window of the column
// in scroll mode.
//
// Positions: `pos` is the top of the visible part in column pixels; in page
// mode it is always the top of a page. A place is remembered as the document
// pointer of the first paragraph that starts on the page (or of the one
// running through it), so a change of size, font or rotation keeps it.
#ifndef OMBREL_OM3READER_H
#define OMBREL_OM3READER_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "bkdrawbuf.h"
#include "bkfont.h"
#include "bkrender.h"
#include "bkstring.h"

class BkDocView;
class FileHistory;
class ldomNode;

// Commands of doCommand; the parameter multiplies line and page steps.
enum om3ReaderCommand {
    OM3_CMD_BEGIN = 0,
    OM3_CMD_LINE_UP = 1,
    OM3_CMD_PAGE_UP = 2,
    OM3_CMD_PAGE_DOWN = 3,
    OM3_CMD_LINE_DOWN = 4,
    OM3_CMD_END = 5,
    OM3_CMD_GO_POS = 6,  // parameter: column y
    OM3_CMD_ZOOM_IN = 8,
    OM3_CMD_ZOOM_OUT = 9,
};

// What the scroll bar and the status line show.
struct om3ScrollInfo {
    int pos = 0;
    int maxPos = 0;
    int visible = 0;
    lString16 text;  // "page/count" or a percentage in scroll mode
};

// A row of the recent books list: a copy of one history record.
struct om3RecentBook {
    lString16 fileName;
    lString16 filePath;  // folder with its final separator
    lString16 title;
    lString16 authors;
    lString16 series;
    int percent = 0;     // hundredths of a percent
    lString16 lastRead;  // "dd.mm.yyyy", local time
};

class om3reader {
public:
    om3reader();
    ~om3reader();
    om3reader(const om3reader&) = delete;
    om3reader& operator=(const om3reader&) = delete;

    // Closes the current book and opens the file (FictionBook, RTF, plain
    // text, also inside a ZIP archive). False, with no book open, when it
    // cannot be read or holds no text.
    bool loadDocument(const lString16& path);
    void close();
    bool isDocumentOpen() const;
    const lString16& getTitle() const { return title; }
    const lString16& getAuthors() const { return authors; }
    void setStyleSheet(const lString8& text);

    // Zoom steps, smallest first; zoom stops at either end.
    void setFontSizes(const std::vector<int>& sizes) { fontSizes = sizes; }
    void setFontSize(int size);
    int getFontSize() const { return fontSize; }
    void setTextColor(uint32_t colour) { textColor = colour; }
    uint32_t getTextColor() const { return textColor; }
    void setBackgroundColor(uint32_t colour) { backgroundColor = colour; }
    uint32_t getBackgroundColor() const { return backgroundColor; }
    void setBatteryLevel(int level) { batteryLevel = level; }
    // Quarter turns clockwise, 0..3.
    void setRotateAngle(int angle);
    int rotateAngle() const { return angle; }
    // Paged with 1 or 2 pages side by side, or one continuous column.
    void setViewMode(bool paged, int pagesVisible);
    bool isPaged() const { return paged; }
    int headerFlags() const { return header; }
    void setHeaderFlags(int flags);

    // The window's size in screen pixels; lays the book out again when the
    // size changed. The layout itself uses the turned sides.
    void resize(int width, int height);
    int getWindowWidth() const { return windowWidth; }
    int getWindowHeight() const { return windowHeight; }
    bool isRendered() const { return rendered; }

    void doCommand(int command, int param);
    // Scroll bar value to column y (the bar's range is the column height).
    int scrollPosToY(int value) const { return value; }
    om3ScrollInfo pageInfo() const;
    // The header's clock shows another minute than the last drawing.
    bool isClockOutdated() const;
    // Draws the visible page(s) and header into the buffer, turned.
    void draw();
    BkDrawBuf& drawBuffer() { return buffer; }

    // History: the current book's place is stored / taken back.
    bool loadHistory(const lString16& path);
    bool saveHistory(const lString16& path) const;
    void savePosition();
    void restorePosition();
    // Folder and file name of the most recently read book, "" when none.
    lString16 lastBookPath() const;
    std::vector<om3RecentBook> recentBooks() const;

private:
    // A paragraph (final block) of the laid-out column and its top.
    struct Block {
        int top;
        ldomNode* node;  // lent by the document
    };

    // The remembered form of the place at column y, and back.
    lString16 placeAt(int y) const;
    int yOfPlace(const lString16& place) const;
    void layout();
    int pageHeight() const;
    int columnWidth() const;
    int pagesShown() const { return paged ? pagesVisible : 1; }
    // The page holding y (0 without pages).
    int pageAt(int y) const;
    void setPos(int y);
    void drawWindow(int left, int top, int fromY, int height);
    void drawHeader(int width);
    void zoom(int direction);

    std::unique_ptr<BkDocView> doc;
    BkPageList pages;
    std::vector<Block> blocks;  // in column order
    BkFontRef baseFont;
    lString16 fileName;  // as given to loadDocument
    uint32_t fileSize = 0;
    lString16 title;
    lString16 authors;
    lString16 series;
    std::vector<int> fontSizes;
    int fontSize = 28;
    uint32_t textColor = 0x000060;
    uint32_t backgroundColor = 0xFFFFE0;
    int batteryLevel = -1;
    int angle = 0;
    bool paged = true;
    int pagesVisible = 2;
    int header = 63;
    int windowWidth = 0;
    int windowHeight = 0;
    int columnHeight = 0;
    int lineHeight = 1;
    int pos = 0;
    bool rendered = false;
    lString16 pendingPlace;  // a remembered place to go to after the next layout
    lString16 anchor;        // the place the last move went to, kept by layouts
    mutable int drawnMinute = -1;
    BkColorDrawBuf buffer;
    std::unique_ptr<FileHistory> history;
};

#endif
