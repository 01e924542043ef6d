// Bookmarks and highlights of a book, kept as the bookmark records of its
// reading history entry (omhistory.h), so the history file keeps its form:
//
//   a bookmark  type "position": start point = the top of the page marked,
//               selection text = the words the page starts with, comment
//               text = the name the reader gave it (empty until renamed);
//   a highlight type "comment": start and end point of the text marked,
//               selection text = that text, comment text = the note.
//
// Both carry the percent of the place and the time they were made or last
// edited (an edit is newer, so a merged history keeps it). Deleting one
// takes its record out of the list: the file no longer holds it. A record
// whose start point names nothing in the book (the file changed) is stale:
// it is listed as such, goes nowhere and is not drawn, and can be deleted.
#ifndef OMBREL_OMBOOKMARKS_H
#define OMBREL_OMBOOKMARKS_H

#include <cstdint>
#include <vector>

#include "bkdocview.h"
#include "omhistory.h"

// Range flag of a stored highlight's mark.
const uint32_t DOC_RANGE_HIGHLIGHT = FMT_MARK_HIGHLIGHT;

// Characters of the page's opening words a bookmark keeps.
const int kBookmarkSnippetChars = 80;

// A bookmark of the top of the page shown; empty start point when nothing
// is laid out.
Bookmark makePageBookmark(const BkDocView& view, int32_t now);
// A highlight of `range` with its note; empty start point for a null range.
Bookmark makeHighlight(const BkDocView& view, const DocRange& range, const lString16& note,
                       int32_t now);

// Whether `list` holds a bookmark of the same type and start point (and end
// point), so that marking a place twice keeps one record.
bool containsSamePlace(const std::vector<Bookmark>& list, const Bookmark& bookmark);

// The start point no longer names a place in the document (or, for a
// highlight, the end point).
bool isStaleBookmark(ldomDocument* document, const Bookmark& bookmark);

// What a list shows for it: its name or note, else the text it marks.
lString16 bookmarkLabel(const Bookmark& bookmark);

// The ranges of the highlights in `list` that still name places of the
// document, tagged DOC_RANGE_HIGHLIGHT, appended to `ranges`.
void appendHighlightRanges(ldomDocument* document, const std::vector<Bookmark>& list,
                           DocRangeList& ranges);

#endif
