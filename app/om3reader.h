// The part of the reading engine the windows use: the document view (book
// loading, layout into pages, navigation, page drawing with its header) and
// the reading history that remembers each book's place. The windows talk
// only to this class; it adds to the document view what lies between it and
// the history: the place saved when a book is left and restored when it is
// opened again, the copy of the records the recent books list shows, and the
// word marked by a click.
#ifndef OMBREL_OM3READER_H
#define OMBREL_OM3READER_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bkdocview.h"
#include "bkstring.h"
#include "omhistory.h"

class FileHistory;

// What the scroll bar and the status line show.
struct om3ScrollInfo {
    int pos = 0;
    int maxPos = 0;
    int visible = 0;
    lString16 text;  // "page / count" or a percentage in scroll mode
};

// What lies under a point of the window (markWordAt).
struct om3PointInfo {
    bool found = false;  // a place of the book is there
    bool text = false;   // and a word, now marked
    lString16 path;      // document pointer text of that place
    int docX = 0;        // the point in document pixels
    int docY = 0;
};

// A row of the recent books list: a copy of one history record.
struct om3RecentBook {
    lString16 fileName;
    lString16 filePath;  // folder with its final separator
    lString16 title;
    lString16 authors;
    // As the open book's view says for the book being read; for the others
    // (whose file keeps no direction) by their first strong character.
    BkTextDirection titleDirection = BkTextDirection::Ltr;
    BkTextDirection authorsDirection = BkTextDirection::Ltr;
    lString16 series;
    int percent = 0;     // hundredths of a percent
    lString16 lastRead;  // "dd.mm.yyyy", local time
};

// Mark flag of the word a click marks.
const uint32_t kClickMarkFlag = 0x10000;

class om3reader {
public:
    om3reader();
    ~om3reader();
    om3reader(const om3reader&) = delete;
    om3reader& operator=(const om3reader&) = delete;

    // The document view, for what the windows ask of it directly.
    BkDocView& docView() { return *doc; }

    // Closes the current book and opens the file (FictionBook, RTF, plain
    // text, also inside a ZIP archive). False, with no book open, when it
    // cannot be read. Each book keeps its way back and forward for the
    // session: a book opened again finds the jumps it had.
    bool loadDocument(const lString16& path);
    void close();
    // Why the last loadDocument failed; None after one that succeeded.
    BkOpenError lastOpenError() const { return openError; }
    bool isDocumentOpen() const { return doc->isDocumentOpen(); }

    om3ScrollInfo pageInfo() const;

    // Marks the word under the window point (x, y) as the only marked
    // range, or clears the mark when no word is there.
    om3PointInfo markWordAt(int x, int y);

    // The open book's bookmarks and highlights: its history record's
    // bookmark list (ombookmarks.h); with `create` the record is made when
    // the book has none yet. Null when no book is open (or it has no record
    // and none is made). After changing the list call bookmarksChanged().
    std::vector<Bookmark>* bookmarks(bool create = true);
    void bookmarksChanged() { highlightsRead = false; }
    // Puts the highlights lying on the pages shown among the view's marks.
    void markHighlights();

    // History: the current book's place is stored / taken back (it becomes
    // the bookmark the next layout goes to).
    bool loadHistory(const lString16& path);
    // Writes the history beside other windows' (FileHistory::saveMergedToFile).
    HistorySaveResult saveHistory(const lString16& path);
    void savePosition();
    void restorePosition();
    // Folder and file name of the most recently read book, "" when none.
    lString16 lastBookPath() const;
    std::vector<om3RecentBook> recentBooks() const;

private:
    // Keeps the open book's way back and forth for when it is opened again.
    void keepNavHistory();

    std::unique_ptr<BkDocView> doc;
    lString16 fileName;  // as given to loadDocument
    BkOpenError openError = BkOpenError::None;
    // The way back and forth of the books read this session but the open
    // one, by file name.
    std::map<std::wstring, BkNavHistory> navHistories;
    std::unique_ptr<FileHistory> history;
    // The open book's highlights as ranges, read from the bookmark list
    // once per change (a pointer text is parsed only then).
    DocRangeList highlights;
    bool highlightsRead = false;
};

#endif
