#include "om3reader.h"

#include <ctime>

#include "bkselection.h"
#include "ldompointer.h"
#include "ombookmarks.h"
#include "omhistory.h"

om3reader::om3reader() : doc(new BkDocView()), history(new FileHistory()) {}

om3reader::~om3reader() = default;

void om3reader::keepNavHistory() {
    if (doc->isDocumentOpen() && !fileName.empty())
        navHistories[fileName.c_str()] = doc->getNavHistory();
}

void om3reader::close() {
    keepNavHistory();
    doc->close();
}

bool om3reader::loadDocument(const lString16& path) {
    keepNavHistory();
    fileName.clear();
    highlights.clear();
    highlightsRead = false;
    if (!doc->loadDocument(path) || !doc->isDocumentOpen()) {
        // Closing forgets the reason: it is kept here.
        openError = doc->getOpenError();
        if (openError == BkOpenError::None) openError = BkOpenError::Damaged;
        doc->close();
        return false;
    }
    openError = BkOpenError::None;
    fileName = path;
    auto kept = navHistories.find(path.c_str());
    if (kept != navHistories.end()) {
        doc->getNavHistory() = kept->second;
        navHistories.erase(kept);
    }
    return true;
}

om3ScrollInfo om3reader::pageInfo() const {
    const BkPageInfo& page = doc->getPageInfo();
    om3ScrollInfo info;
    info.pos = page.pos;
    info.maxPos = page.maxPos;
    info.visible = page.pageSize;
    info.text = page.text;
    return info;
}

om3PointInfo om3reader::markWordAt(int x, int y) {
    om3PointInfo info;
    DocRangeList& selections = doc->getSelections();
    selections.clear();
    bkPoint point(x, y);
    DocPointer pointer = doc->getBookmarkAtPoint(point);
    DocRange word;
    if (!pointer.isNull()) {
        info.found = true;
        info.path = toString(pointer);
        if (doc->windowToDocument(point)) {
            info.docX = point.x;
            info.docY = point.y;
        }
        if (pointer.node->isText() && getWordRange(pointer, word)) {
            word.flags = kClickMarkFlag;
            selections.push_back(word);
            info.text = true;
        }
    }
    doc->updateMarks();
    return info;
}

std::vector<Bookmark>* om3reader::bookmarks(bool create) {
    if (!doc->isDocumentOpen() || fileName.empty()) return nullptr;
    lString16 folder, name;
    splitPath(fileName, folder, name);
    int index = history->findRecord(name, int32_t(doc->getFileSize()));
    if (index < 0 && create) {
        savePosition();  // a book read for the first time gets its record now
        index = history->findRecord(name, int32_t(doc->getFileSize()));
    }
    FileHistoryRecord* record = history->getRecord(index);
    return record ? &record->bookmarks : nullptr;
}

void om3reader::markHighlights() {
    DocRangeList& selections = doc->getSelections();
    removeRangesFlagged(selections, DOC_RANGE_HIGHLIGHT);
    if (!highlightsRead) {
        highlights.clear();
        if (std::vector<Bookmark>* list = bookmarks(false))
            appendHighlightRanges(doc->getDocument(), *list, highlights);
        highlightsRead = true;
    }
    DocRange shown = shownRange(*doc);
    for (const DocRange& range : highlights)
        if (range.intersects(shown)) selections.push_back(range);
    doc->updateMarks();
}

bool om3reader::loadHistory(const lString16& path) {
    return history->loadFromFile(path);
}

HistorySaveResult om3reader::saveHistory(const lString16& path) {
    return history->saveMergedToFile(path);
}

void om3reader::savePosition() {
    if (!doc->isDocumentOpen() || fileName.empty()) return;
    lString16 place;
    // The place is the pointer, exact whatever the layout has reached; the
    // percent beside it is only for the recent-books list, so while the
    // background layout runs it comes from the estimated full height rather
    // than from laying out the rest of the book first (seconds on a long
    // book, on every close and every timed save).
    if (doc->isRendered()) {
        DocPointer bookmark = doc->getBookmark();
        if (bookmark.isNull()) bookmark = doc->bookmarkAtPos();
        // The cover page shows no text of the book to point at: its place is
        // the document's root, which leads back to the top. An empty place
        // would keep the one stored before, as if the reader never went back.
        if (bookmark.isNull() && doc->getDocument())
            bookmark = DocPointer(doc->getDocument()->getRootNode(), 0);
        place = toString(bookmark);
    }
    Bookmark position =
        makeLastPosition(place, doc->getPos(), doc->getFullHeight(), int32_t(time(nullptr)));
    history->savePosition(fileName, int32_t(doc->getFileSize()), doc->getTitle(), doc->getAuthors(),
                          doc->getSeries(), position);
}

void om3reader::restorePosition() {
    if (!doc->isDocumentOpen() || fileName.empty()) return;
    lString16 place = history->restorePosition(fileName, int32_t(doc->getFileSize()));
    if (place.empty()) return;
    DocPointer pointer = createPointer(doc->getDocument(), place);
    if (!pointer.isNull()) doc->goToBookmark(pointer);
}

lString16 om3reader::lastBookPath() const {
    const FileHistoryRecord* record = history->getRecord(0);
    return record ? record->getFullPath() : lString16();
}

std::vector<om3RecentBook> om3reader::recentBooks() const {
    std::vector<om3RecentBook> books;
    for (int i = 0; i < history->getRecordCount(); ++i) {
        const FileHistoryRecord* record = history->getRecord(i);
        om3RecentBook book;
        book.fileName = record->fileName;
        book.filePath = record->filePath;
        book.title = record->title;
        book.authors = record->authors;
        book.series = record->series;
        bool beingRead = i == 0 && doc->isDocumentOpen() && record->title == doc->getTitle() &&
                         record->authors == doc->getAuthors();
        book.titleDirection =
            beingRead ? doc->getTitleDirection() : firstStrongDirection(record->title);
        book.authorsDirection =
            beingRead ? doc->getAuthorsDirection() : firstStrongDirection(record->authors);
        book.percent = record->lastPos.percent;
        book.lastRead = formatDate(*record, false);
        books.push_back(book);
    }
    return books;
}
