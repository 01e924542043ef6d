// The reading history's records: lookup, saving and restoring positions, and
// the last-access date.
#include <cstdio>
#include <ctime>

#include "omhistory.h"

namespace {

// Indexed by BookmarkType, so the order must follow the values 0 to 3. The history file is both
// written and read with these names: changing one makes bookmarks already saved under it load as
// BOOKMARK_UNKNOWN.
const char* const kTypeNames[] = {"lastpos", "position", "comment", "correction"};

int32_t currentTime() {
    return int32_t(time(nullptr));
}

}  // namespace

const char* bookmarkTypeName(int32_t type) {
    if (type < BOOKMARK_LASTPOS || type > BOOKMARK_CORRECTION) return "unknown";
    return kTypeNames[type];
}

void splitPath(const lString16& path, lString16& folder, lString16& name) {
    int cut = path.length();
    // For "/books/a.fb2" the scan stops at 7, giving "/books/" and "a.fb2". A path that ends in a
    // separator gives an empty name.
    while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\')
        --cut;
    folder = path.substr(0, cut);
    name = path.substr(cut, path.length() - cut);
}

int32_t positionPercent(int y, int fullHeight) {
    if (y <= 0 || fullHeight <= 0) return 0;
    if (y >= fullHeight) return PERCENT_HUNDREDTHS_FULL;
    return toPercentHundredths(y, fullHeight);
}

Bookmark makeLastPosition(const lString16& pointerText, int y, int fullHeight, int32_t now) {
    Bookmark position;
    // The early return leaves the start point empty, which savePosition takes as a sign to keep
    // the place already stored.
    if (pointerText.empty()) return position;
    position.startPoint = pointerText;
    position.percent = positionPercent(y, fullHeight);
    position.timestamp = now;
    position.type = BOOKMARK_LASTPOS;
    return position;
}

lString16 formatDate(const FileHistoryRecord& record, bool withTime) {
    time_t when = time_t(record.lastPos.timestamp);
    struct tm local;
    // localtime_r returns null when the time cannot be expressed as a calendar date; the label is
    // then empty.
    if (!localtime_r(&when, &local)) return lString16();
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    if (withTime) {
        snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                 local.tm_year + 1900, local.tm_hour, local.tm_min);
    } else {
        snprintf(text, sizeof text, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                 local.tm_year + 1900);
    }
    return lString16(text);
}

FileHistoryRecord* FileHistory::getRecord(int index) const {
    if (index < 0 || index >= records.count()) return nullptr;
    return records[index];
}

int FileHistory::findRecord(const lString16& fileName, int32_t fileSize) const {
    for (int i = 0; i < records.count(); ++i) {
        const FileHistoryRecord* record = records[i];
        // Both must match. The integer comparison comes first, so names are compared only for
        // files of equal size.
        if (record->fileSize == fileSize && record->fileName == fileName) return i;
    }
    return -1;
}

FileHistoryRecord* FileHistory::moveToFront(int index) {
    // Taking the record out and putting the same pointer back keeps its address, so pointers lent
    // by getRecord still hold, but indexes do not: the records that stood before it move down by
    // one. The index must be valid; both callers check the result of findRecord first.
    FileHistoryRecord* record = records.remove(index);
    records.insert(0, record);
    return record;
}

void FileHistory::savePosition(const lString16& path, int32_t fileSize, const lString16& title,
                               const lString16& authors, const lString16& series,
                               const Bookmark& position) {
    lString16 folder;
    lString16 name;
    splitPath(path, folder, name);
    int index = findRecord(name, fileSize);
    FileHistoryRecord* record;
    if (index >= 0) {
        record = moveToFront(index);
        // A book moved to another folder is reopened from where it is now.
        record->filePath = folder;
    } else {
        record = new FileHistoryRecord();
        record->fileName = name;
        record->filePath = folder;
        record->title = title;
        record->authors = authors;
        record->series = series;
        record->fileSize = fileSize;
        // The list owns the record from here on, and the local pointer is only lent.
        records.insert(0, record);
    }
    // A view that has no position yet (nothing laid out, a position that
    // could not be restored) must not wipe out the place the reader left.
    if (!position.startPoint.empty() || record->lastPos.startPoint.empty()) {
        // A new record has no start point yet, so it takes even an empty position; only a known
        // book with a stored place is protected.
        record->lastPos = position;
    }
    record->lastPos.type = BOOKMARK_LASTPOS;
    // Set after either branch, so opening a book without a usable position still updates its last
    // access. It also replaces the timestamp that came with the position.
    record->lastPos.timestamp = currentTime();
}

lString16 FileHistory::restorePosition(const lString16& path, int32_t fileSize) {
    lString16 folder;
    lString16 name;
    splitPath(path, folder, name);
    int index = findRecord(name, fileSize);
    if (index < 0) return lString16();
    // Looking up a position reorders the list, so the book being opened is first even before its
    // position is saved. Its timestamp stays as it was until savePosition.
    return moveToFront(index)->lastPos.startPoint;
}
