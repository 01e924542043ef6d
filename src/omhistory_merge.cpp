// Saving the history beside other readers of the same file: the merge by
// record and the locked read-merge-write.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "bkfilelock.h"
#include "omhistory.h"

namespace {

// A book's identity in the history: its file name and size.
std::wstring recordKey(const FileHistoryRecord& record) {
    return std::to_wstring(record.fileSize) + L'/' +
           std::wstring(record.fileName.c_str(), size_t(record.fileName.length()));
}

// A bookmark's identity within a record: its kind and the place it marks.
std::wstring bookmarkKey(const Bookmark& mark) {
    std::wstring key = std::to_wstring(mark.type) + L'|';
    key.append(mark.startPoint.c_str(), size_t(mark.startPoint.length()));
    key += L'|';
    key.append(mark.endPoint.c_str(), size_t(mark.endPoint.length()));
    return key;
}

// A bookmark's identity in the whole history; the record key ends at the
// first '\n', which a file name read back from the file cannot hold raw.
std::wstring syncedKey(const std::wstring& record, const Bookmark& mark) {
    return record + L'\n' + bookmarkKey(mark);
}

}  // namespace

const char* describeHistorySave(HistorySaveResult result) {
    switch (result) {
        case HistorySaveResult::Saved:
            return "";
        case HistorySaveResult::Busy:
            return "reading history busy in another window; will retry";
        case HistorySaveResult::Untouched:
            return "reading history unreadable: left as it is, not saved";
        case HistorySaveResult::Failed:
            return "cannot save the reading history; will retry";
    }
    return "";
}

void FileHistory::noteSyncedBookmarks() {
    syncedBookmarks.clear();
    for (int i = 0; i < records.count(); ++i) {
        std::wstring record = recordKey(*records[i]);
        for (const Bookmark& mark : records[i]->bookmarks)
            syncedBookmarks.insert(syncedKey(record, mark));
    }
}

void FileHistory::mergeFrom(const FileHistory& disk, bool diskWhole) {
    std::unordered_map<std::wstring, const FileHistoryRecord*> onDisk;
    for (int i = 0; i < disk.getRecordCount(); ++i)
        onDisk.emplace(recordKey(*disk.getRecord(i)), disk.getRecord(i));

    std::unordered_map<std::wstring, FileHistoryRecord*> known;
    for (int i = 0; i < records.count(); ++i) {
        FileHistoryRecord* ours = records[i];
        std::wstring key = recordKey(*ours);
        if (!known.emplace(key, ours).second) continue;  // findRecord finds the first
        auto found = onDisk.find(key);
        const FileHistoryRecord* theirs = found == onDisk.end() ? nullptr : found->second;
        // Rule: the newer last position wins; on a tie this reader's.
        if (theirs && theirs->lastPos.timestamp > ours->lastPos.timestamp) {
            ours->lastPos = theirs->lastPos;
            ours->filePath = theirs->filePath;
        }
        uniteBookmarks(*ours, theirs, diskWhole);
    }
    for (int i = 0; i < disk.getRecordCount(); ++i) {
        const FileHistoryRecord& theirs = *disk.getRecord(i);
        std::wstring key = recordKey(theirs);
        if (known.count(key)) continue;
        FileHistoryRecord* added = new FileHistoryRecord(theirs);
        added->bookmarks.clear();
        uniteBookmarks(*added, &theirs, diskWhole);
        records.add(added);
        known.emplace(key, added);
    }
}

void FileHistory::uniteBookmarks(FileHistoryRecord& ours, const FileHistoryRecord* theirs,
                                 bool theirsWhole) const {
    std::wstring record = recordKey(ours);
    std::unordered_map<std::wstring, const Bookmark*> onDisk;
    if (theirs) {
        for (const Bookmark& mark : theirs->bookmarks)
            onDisk.emplace(bookmarkKey(mark), &mark);
    }
    std::vector<Bookmark> united;
    std::unordered_map<std::wstring, size_t> places;
    for (const Bookmark& mark : ours.bookmarks) {
        std::wstring key = bookmarkKey(mark);
        auto there = onDisk.find(key);
        // Rule: known to the file before and gone from it now: the other
        // reader removed it.
        if (theirs && theirsWhole && there == onDisk.end() &&
            syncedBookmarks.count(syncedKey(record, mark)))
            continue;
        if (!places.emplace(key, united.size()).second) continue;
        bool theirsNewer = there != onDisk.end() && there->second->timestamp > mark.timestamp;
        united.push_back(theirsNewer ? *there->second : mark);
    }
    if (theirs) {
        for (const Bookmark& mark : theirs->bookmarks) {
            std::wstring key = bookmarkKey(mark);
            if (places.count(key)) continue;
            // Rule: known to the file before and gone from here: removed here.
            if (syncedBookmarks.count(syncedKey(record, mark))) continue;
            places.emplace(key, united.size());
            united.push_back(mark);
        }
    }
    ours.bookmarks.swap(united);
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
    if (!lock.lock(path))
        return lock.waitedInVain() ? HistorySaveResult::Busy : HistorySaveResult::Failed;
    HistoryFileStamp onDisk = HistoryFileStamp::of(path);
    if (onDisk.exists && !(onDisk == syncedStamp)) {
        FileHistory disk;
        bool whole = disk.loadFromFile(path, maxBytes);
        if (disk.fileUntouchable) {
            fileUntouchable = true;
            return HistorySaveResult::Untouched;
        }
        mergeFrom(disk, whole);
        orderByLastAccess();
    }
    if (!saveToFile(path)) return HistorySaveResult::Failed;
    syncedStamp = HistoryFileStamp::of(path);
    noteSyncedBookmarks();
    return HistorySaveResult::Saved;
}
