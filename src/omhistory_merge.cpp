// Saving the history beside other readers of the same file: the merge by
// record and the locked read-merge-write.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "bkfilelock.h"
#include "omhistory.h"

namespace {

// A book's identity in the history: its file name and size.
std::wstring recordKey(const lString16& fileName, int32_t fileSize) {
    return std::to_wstring(fileSize) + L'/' + std::wstring(fileName.c_str(), size_t(fileName.length()));
}

// A bookmark's identity within a record: its kind and the place it marks.
std::wstring bookmarkKey(const Bookmark& mark) {
    std::wstring key = std::to_wstring(mark.type) + L'|';
    key.append(mark.startPoint.c_str(), size_t(mark.startPoint.length()));
    key += L'|';
    key.append(mark.endPoint.c_str(), size_t(mark.endPoint.length()));
    return key;
}

bool sameBookmark(const Bookmark& a, const Bookmark& b) {
    return a.type == b.type && a.startPoint == b.startPoint && a.endPoint == b.endPoint;
}

}  // namespace

const char* describeHistorySave(HistorySaveResult result) {
    switch (result) {
        case HistorySaveResult::Saved:
            return "";
        case HistorySaveResult::Busy:
            return "the reading history is busy in another window; saving later";
        case HistorySaveResult::Untouched:
            return "the reading history file could not be read whole and is left as it is";
        case HistorySaveResult::Failed:
            return "cannot save the reading history (disk full or read-only?); saving later";
    }
    return "";
}

bool FileHistory::removeBookmark(int recordIndex, int bookmarkIndex) {
    FileHistoryRecord* record = getRecord(recordIndex);
    if (!record || bookmarkIndex < 0 || size_t(bookmarkIndex) >= record->bookmarks.size())
        return false;
    auto place = record->bookmarks.begin() + bookmarkIndex;
    removed.push_back(RemovedBookmark{record->fileName, record->fileSize, *place});
    record->bookmarks.erase(place);
    return true;
}

void FileHistory::mergeFrom(const FileHistory& other) {
    std::unordered_map<std::wstring, FileHistoryRecord*> known;
    for (int i = 0; i < records.count(); ++i)
        known.emplace(recordKey(records[i]->fileName, records[i]->fileSize), records[i]);

    for (int i = 0; i < other.getRecordCount(); ++i) {
        const FileHistoryRecord& theirs = *other.getRecord(i);
        std::wstring key = recordKey(theirs.fileName, theirs.fileSize);
        auto found = known.find(key);
        FileHistoryRecord* ours;
        if (found == known.end()) {
            ours = new FileHistoryRecord(theirs);
            ours->bookmarks.clear();
            records.add(ours);
            known.emplace(key, ours);
        } else {
            ours = found->second;
            // Rule: the newer last position wins; on a tie this reader's.
            if (theirs.lastPos.timestamp > ours->lastPos.timestamp) {
                ours->lastPos = theirs.lastPos;
                ours->filePath = theirs.filePath;
            }
        }
        uniteBookmarks(*ours, theirs);
    }
}

void FileHistory::uniteBookmarks(FileHistoryRecord& ours, const FileHistoryRecord& theirs) const {
    std::unordered_map<std::wstring, size_t> places;
    for (size_t i = 0; i < ours.bookmarks.size(); ++i)
        places.emplace(bookmarkKey(ours.bookmarks[i]), i);
    for (const Bookmark& mark : theirs.bookmarks) {
        if (wasRemoved(ours, mark)) continue;
        std::wstring key = bookmarkKey(mark);
        auto found = places.find(key);
        if (found == places.end()) {
            places.emplace(key, ours.bookmarks.size());
            ours.bookmarks.push_back(mark);
        } else if (mark.timestamp > ours.bookmarks[found->second].timestamp) {
            ours.bookmarks[found->second] = mark;
        }
    }
}

// Rule: a bookmark removed here stays removed, unless the other reader set
// it after the removed one was set.
bool FileHistory::wasRemoved(const FileHistoryRecord& record, const Bookmark& mark) const {
    for (const RemovedBookmark& gone : removed) {
        if (gone.fileSize == record.fileSize && gone.fileName == record.fileName &&
            sameBookmark(gone.bookmark, mark) && mark.timestamp <= gone.bookmark.timestamp)
            return true;
    }
    return false;
}

void FileHistory::orderByLastAccess() {
    std::vector<FileHistoryRecord*> order;
    order.reserve(size_t(records.count()));
    while (records.count() > 0)
        order.push_back(records.remove(records.count() - 1));
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const FileHistoryRecord* a, const FileHistoryRecord* b) {
                         return a->lastPos.timestamp > b->lastPos.timestamp;
                     });
    records.reserve(int(order.size()));
    for (FileHistoryRecord* record : order)
        records.add(record);
}

HistorySaveResult FileHistory::saveMergedToFile(const lString16& path, uint32_t maxBytes) {
    if (fileUntouchable) return HistorySaveResult::Untouched;
    BkFileLock lock;
    if (!lock.lock(path)) return HistorySaveResult::Busy;
    HistoryFileStamp onDisk = HistoryFileStamp::of(path);
    if (onDisk.exists && !(onDisk == syncedStamp)) {
        FileHistory disk;
        disk.loadFromFile(path, maxBytes);
        if (disk.fileUntouchable) {
            fileUntouchable = true;
            return HistorySaveResult::Untouched;
        }
        mergeFrom(disk);
        orderByLastAccess();
    }
    if (!saveToFile(path)) return HistorySaveResult::Failed;
    syncedStamp = HistoryFileStamp::of(path);
    return HistorySaveResult::Saved;
}
