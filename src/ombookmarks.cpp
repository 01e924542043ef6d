/*
 * Makes bookmark records from the current page or a marked range, and turns stored records back
 * into places in the document. Places are stored as pointer text, so each use after loading goes
 * through createPointer, which can come back null if the book has changed. The makers return a
 * record without a start point when there is nothing to mark, so callers should test that before
 * storing it.
 */
#include "ombookmarks.h"

#include "bkselection.h"

namespace {

// The first words of `text`, cut at a blank before `limit` characters.
lString16 snippetOf(const lString16& text, int limit) {
    if (text.length() <= limit) return text;
    // The search for a blank stops at half the limit: with 80, a text with no blank from index 41
    // to 80 is cut at 40, even inside a word. A blank at index 80 itself keeps all 80 characters
    // before the dots.
    int cut = limit;
    while (cut > limit / 2 && text[cut] != ' ')
        --cut;
    return text.substr(0, cut) + lString16(L"...");
}

}  // namespace

Bookmark makePageBookmark(const BkDocView& view, int32_t now) {
    Bookmark bookmark;
    bookmark.type = BOOKMARK_POSITION;
    if (!view.isRendered() || view.getPageCount() == 0) return bookmark;
    DocRange page = pageRange(view, view.getCurPage());
    DocPointer top = page.isNull() ? view.bookmarkAtPos() : page.start.getPointer();
    bookmark.startPoint = toString(top);
    bookmark.percent = view.getPosPercent();
    lString16 text = getRangeText(page);
    // Line breaks become blanks before the cut, because snippetOf looks only for ' ' as a place to
    // stop.
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n') text[i] = ' ';
    bookmark.selectionText = snippetOf(text, kBookmarkSnippetChars);
    bookmark.timestamp = now;
    return bookmark;
}

Bookmark makeHighlight(const BkDocView& view, const DocRange& range, const lString16& note,
                       int32_t now) {
    Bookmark bookmark;
    bookmark.type = BOOKMARK_COMMENT;
    if (range.isNull()) return bookmark;
    bookmark.startPoint = toString(range.start.getPointer());
    bookmark.endPoint = toString(range.end.getPointer());
    // The percent comes from where the range starts in the whole document, not from the page on
    // view, so it does not depend on scrolling.
    bookmark.percent = positionPercent(toPoint(range.start.getPointer()).y, view.getFullHeight());
    bookmark.selectionText = getRangeText(range);
    bookmark.commentText = note;
    bookmark.timestamp = now;
    return bookmark;
}

bool containsSamePlace(const std::vector<Bookmark>& list, const Bookmark& bookmark) {
    // Notes, names and percent are not compared, so a renamed bookmark still counts as the same
    // place.
    for (const Bookmark& other : list)
        if (other.type == bookmark.type && other.startPoint == bookmark.startPoint &&
            other.endPoint == bookmark.endPoint)
            return true;
    return false;
}

bool isStaleBookmark(ldomDocument* document, const Bookmark& bookmark) {
    if (createPointer(document, bookmark.startPoint).isNull()) return true;
    // A page bookmark has no end point, and that alone must not make it stale.
    return !bookmark.endPoint.empty() && createPointer(document, bookmark.endPoint).isNull();
}

lString16 bookmarkLabel(const Bookmark& bookmark) {
    return bookmark.commentText.empty() ? bookmark.selectionText : bookmark.commentText;
}

void appendHighlightRanges(ldomDocument* document, const std::vector<Bookmark>& list,
                           DocRangeList& ranges) {
    for (const Bookmark& bookmark : list) {
        if (bookmark.type != BOOKMARK_COMMENT || bookmark.endPoint.empty()) continue;
        DocRange range(createPointer(document, bookmark.startPoint),
                       createPointer(document, bookmark.endPoint), DOC_RANGE_HIGHLIGHT);
        if (!range.isNull()) ranges.push_back(range);
    }
}
