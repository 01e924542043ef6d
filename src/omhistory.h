// The reading history: one record per book the reader opened (file name and
// folder, size, title, authors, series, the last reading position and any
// bookmarks), most recently read first, and its file "om3hist.bmk".
//
// A book is known by its file name (without folder, compared
// case-sensitively) together with its size, so a book moved to another folder
// keeps its place and two different books of the same name do not share one.
// Positions are kept in the text form of document pointers.
//
// The history file is UTF-8 XML with the byte order mark and CR LF line ends:
//
//   <FictionBookMarks>
//     <file>
//       <file-info> doc-title, doc-author, doc-series, doc-filename,
//                   doc-filepath, doc-filesize </file-info>
//       <bookmark-list>
//         <bookmark type="lastpos" percent="45.67%" timestamp="1700000000">
//           start-point, end-point, header-text, selection-text, comment-text
//         </bookmark> ...
//       </bookmark-list>
//     </file> ...
//   </FictionBookMarks>
//
// Every text is written so that the XML reader gives it back exactly: the
// markup characters as entities, and tab, line breaks, other control
// characters and the second and later spaces of a run as character
// references (the reader would otherwise fold them into single spaces).
// A NUL character cannot be stored and is left out; half a surrogate pair
// comes back as U+FFFD.
#ifndef OMBREL_OMHISTORY_H
#define OMBREL_OMHISTORY_H

#include <cstdint>
#include <vector>

#include "bkref.h"
#include "bkstring.h"

class BkStream;
class ldomDocument;
struct DocPointer;

// Bookmark kinds as stored in the file ("lastpos", "position", "comment",
// "correction"). A bookmark read with any other type name gets
// BOOKMARK_UNKNOWN and is kept in the bookmark list; it is written back with
// the type name "unknown".
enum BookmarkType : int32_t {
    BOOKMARK_UNKNOWN = -1,
    BOOKMARK_LASTPOS = 0,
    BOOKMARK_POSITION = 1,
    BOOKMARK_COMMENT = 2,
    BOOKMARK_CORRECTION = 3,
};

// The file's name of a bookmark type: "unknown" outside 0..3.
const char* bookmarkTypeName(int32_t type);

// A place in a book. A new bookmark has empty texts and 0 in every number.
struct Bookmark {
    lString16 startPoint;  // document pointer text; empty for no position
    lString16 endPoint;    // same form; empty for a plain position
    int32_t percent = 0;   // 0..PERCENT_HUNDREDTHS_FULL
    int32_t type = BOOKMARK_LASTPOS;
    lString16 selectionText;
    lString16 headerText;
    lString16 commentText;
    int32_t timestamp = 0;  // seconds since 1970, wall clock
};

// One book of the history. Copies are deep (the bookmark list is copied).
struct FileHistoryRecord {
    lString16 fileName;  // without folder
    lString16 filePath;  // the folder with its final separator, or empty
    lString16 title;
    lString16 authors;
    lString16 series;
    int32_t fileSize = 0;
    std::vector<Bookmark> bookmarks;  // further bookmarks, in file order
    // The last reading position (type lastpos). Its timestamp is the record's
    // last access time.
    Bookmark lastPos;

    // The folder followed by the file name.
    lString16 getFullPath() const { return filePath + fileName; }
};

// Limits against hostile or runaway history files. Past the byte limit the
// rest of the file is not read (what was complete before it is loaded);
// records and bookmarks past their limits are skipped. A real history stays
// far below all three.
const uint32_t kMaxHistoryFileBytes = 16 * 1024 * 1024;
const int kMaxHistoryRecords = 65536;
const int kMaxHistoryBookmarks = 65536;  // further bookmarks of all records of one load

// The list of file records, index 0 the most recently read. Records are only
// added or moved to the front, never removed, so a lent record pointer stays
// valid as long as the history.
class FileHistory {
public:
    FileHistory() {}
    FileHistory(const FileHistory&) = delete;
    FileHistory& operator=(const FileHistory&) = delete;

    int getRecordCount() const { return records.count(); }
    // Lent; null for an index out of range.
    FileHistoryRecord* getRecord(int index) const;
    // Index of the first record with this file name (case-sensitive) and
    // size, or -1.
    int findRecord(const lString16& fileName, int32_t fileSize) const;

    // Stores `position` as the last position of the book at `path` (folder
    // and file name) of `fileSize` bytes. A known book's record moves to the
    // front keeping its title, authors and series as first stored (its folder
    // becomes the one of `path`, so a moved book reopens from there); an
    // unknown book gets a new record at the front. An empty position (empty
    // start point) keeps the stored one. Either way the
    // last position's timestamp becomes the current time.
    void savePosition(const lString16& path, int32_t fileSize, const lString16& title,
                      const lString16& authors, const lString16& series, const Bookmark& position);
    // The start point text of the last position stored for the book at
    // `path` of `fileSize` bytes, whose record moves to the front; empty when
    // the book is unknown.
    lString16 restorePosition(const lString16& path, int32_t fileSize);
    // The same, turned into a pointer into `document` (lent); an empty
    // pointer when the book is unknown or the text names nothing there.
    DocPointer restorePosition(ldomDocument* document, const lString16& path, int32_t fileSize);

    // Reads a history file from `stream` and appends its records in file
    // order. Damaged files load what can be read: an unfinished bookmark at
    // the end of the data is dropped, an unfinished record is kept when its
    // file information was complete. True when the data held the history's
    // root element and could be read; false for a null or unreadable stream,
    // a read error or data that is no history (records found are kept).
    bool load(const SharedRef<BkStream>& stream);
    // Writes the history file at the stream's position. False when the
    // stream is null, not writable or not every byte was written. A file
    // opened for writing is emptied at once, so the history file itself is
    // written with saveToFile.
    bool save(const SharedRef<BkStream>& stream) const;
    // `load` from the file at `path`; false when it cannot be opened.
    // A file that opens but cannot be read as a history (load false), or is
    // longer than kMaxHistoryFileBytes, is copied byte for byte to `path` +
    // ".bak", replacing an older copy, before any save can write over it; an
    // empty file leaves an older copy.
    bool loadFromFile(const lString16& path);
    // Writes the file whole or not at all (see replaceFileWhole in bkstream.h):
    // a failure leaves the old file intact and returns false.
    bool saveToFile(const lString16& path) const;

private:
    // Moves record `index` to the front; returns it.
    FileHistoryRecord* moveToFront(int index);

    OwningPtrVector<FileHistoryRecord> records;
};

// Splits at the last '/' or '\\': the folder keeps the separator; without
// one the folder is empty and the name is the whole path.
void splitPath(const lString16& path, lString16& folder, lString16& name);

// Hundredths of a percent of the way `y` lies down a document `fullHeight`
// pixels high: 0 when either is 0 or less, PERCENT_HUNDREDTHS_FULL at or past
// the end.
int32_t positionPercent(int y, int fullHeight);

// A lastpos bookmark for the document pointer text `pointerText` at y:
// start point, percent (positionPercent) and the timestamp `now`. An empty
// text gives a bookmark with every field empty or 0.
Bookmark makeLastPosition(const lString16& pointerText, int y, int fullHeight, int32_t now);
// The same for a document pointer, stored in its text form; `y` is the
// pointer's y in the document column.
Bookmark makeLastPosition(const DocPointer& position, int y, int fullHeight, int32_t now);

// The record's last access time in local time: "dd.mm.yyyy", with
// `withTime` "dd.mm.yyyy hh:mm".
lString16 formatDate(const FileHistoryRecord& record, bool withTime);

#endif
