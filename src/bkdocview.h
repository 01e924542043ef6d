// The reading engine's façade: BkDocView opens a book file (also the book
// inside a ZIP archive), picks the importer that accepts it, builds the
// document tree with its style sheet and extracts the title, authors and
// series. Rendering, pages, positions and drawing build on these members.
//
// Ownership: the view owns the document, the document's style sheet, the
// book's stream and the archive; getDocument() and getDocStyleSheet() lend
// them until the next load or close. Loading never throws: every failure is
// a false result and leaves no book open (isDocumentOpen() false).
#ifndef OMBREL_BKDOCVIEW_H
#define OMBREL_BKDOCVIEW_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "bkcontainer.h"
#include "bkdrawbuf.h"
#include "bkengine.h"
#include "bkepub.h"
#include "bkfont.h"
#include "bklinks.h"
#include "bknavhistory.h"
#include "bkrender.h"
#include "bkstream.h"
#include "bkstring.h"
#include "bkstyle.h"
#include "ldomdocument.h"
#include "ldompointer.h"

// The importer that read the open book.
enum BkDocFormat {
    BK_DOC_FORMAT_NONE = 0,
    BK_DOC_FORMAT_FB2,
    BK_DOC_FORMAT_RTF,
    BK_DOC_FORMAT_TXT,
    BK_DOC_FORMAT_EPUB,
    BK_DOC_FORMAT_HTML,
};

// "fb2", "rtf", "txt", "epub", "html"; "" for none.
const char* docFormatName(BkDocFormat format);

// The built-in style sheet, applied before a book's own rules.
extern const char* const kDefaultStyleSheet;
// The built-in style sheet of books read from HTML (EPUB, HTML files),
// applied before the publication's own sheets.
extern const char* const kHtmlStyleSheet;

// Whether an archive entry name is that of a book the importers read: a
// file name (after any folder part) with something before a ".fb2", ".txt",
// ".rtf", ".html", ".htm" or ".xhtml" ending, in any letter case.
bool isBookEntryName(const lString16& entryName);

// ---------------------------------------------- pages, positions, drawing

// Points in window or document pixels are bkPoint (bkdrawbuf.h).

// A range of the document in document pixels, from its start point to its
// end point in reading order (the highlight the formatter draws).
typedef FormattedMark MarkedRange;
typedef std::vector<MarkedRange> MarkedRangeList;

// The element the layout shows: the root's last element child; null for a
// null document or one without elements.
ldomElement* mainElementOf(ldomDocument* document);

// Document coordinates of a pointer: x and y of the baseline where the
// pointed character starts (the top-left corner of a block for pointers
// between blocks); (-1, -1) when nothing is laid out there. Needs the
// document rendered. `lineTop`, when given, receives the top of the line
// (the point's y between blocks).
bkPoint toPoint(const DocPointer& pointer, int* lineTop = nullptr);
// The pointer at a document point: the character of a laid-out line (its
// text node and offset) or a block boundary. A point in the gap between
// blocks stands for the block below it. Empty when nothing is laid out.
DocPointer pointerAtPoint(ldomDocument* document, int x, int y);
// The ranges in document pixels; ranges whose ends have no position or
// that come out empty are left out.
MarkedRangeList toMarkedRanges(const DocRangeList& ranges);

// Commands of BkDocView::doCommand. The parameter multiplies line and page
// steps in scroll mode (paged mode always moves by the pages shown).
enum class BkDocViewCommand {
    Begin = 0,
    LineUp = 1,
    PageUp = 2,
    PageDown = 3,
    LineDown = 4,
    End = 5,
    GoToPos = 6,   // param: a y of the document column
    GoToPage = 7,  // param: a page index
    ZoomIn = 8,
    ZoomOut = 9,
};

// Page header content bits.
enum BkHeaderFlags {
    PGHDR_PAGE_NUMBER = 1,
    PGHDR_PAGE_COUNT = 2,
    PGHDR_AUTHOR = 4,
    PGHDR_TITLE = 8,
    PGHDR_CLOCK = 0x10,
    PGHDR_BATTERY = 0x20,
    PGHDR_ALL = 63,
};

// One table-of-contents entry; the root has level 0, an empty name and a
// null position, and owns the whole tree.
struct TocItem {
    TocItem* parent = nullptr;
    int level = 0;
    int index = 0;  // among the parent's children
    lString16 name;
    DocPointer position;  // the section element, offset 0
    std::vector<std::unique_ptr<TocItem>> children;

    TocItem* addChild(const lString16& childName, const DocPointer& childPosition);
};

// Scroll-bar information for the shell. Page mode: a page index out of
// count - 1; scroll mode: pixels scaled down by 2^shift to stay within 16384.
struct BkPageInfo {
    int pos = 0;
    int maxPos = 0;
    int pageSize = 1;
    int shift = 0;
    lString16 text;  // "7 / 120" or "42%"
};

// The screen of the devices WOL books are exported for, pixels.
const int kWolScreenWidth = 600;
const int kWolScreenHeight = 800;
// At most this many sections of one level (per parent) enter a WOL contents.
const int kMaxWolTocSectionsPerLevel = 1000;

// Links are drawn in this colour unless set otherwise: a blue that reads on
// the light page.
const uint32_t kDefaultLinkColor = 0x1A5FB4;
// The note pop-up is at most this share of the window high.
const int kNotePopupHeightPercent = 40;

// Window sides outside this range are taken as the smallest side.
// Device pixels: a 4K screen at twice the logical size is 3840 wide.
const int kMinWindowSide = 80;
const int kMaxWindowSide = 8192;
// At most this many top-level sections mark the progress bar.
const int kMaxSectionBounds = 1000;

class BkWolWriter;

// Told the pages written so far and the pages in all; false stops the work.
typedef std::function<bool(int done, int total)> BkExportProgress;

// Why the last loadDocument failed, for a message the reader can act on.
enum class BkOpenError {
    None,             // the book is open
    NotFound,         // no file of that name
    NoPermission,     // the file exists but may not be read
    NotRegularFile,   // a directory, FIFO, socket or device
    ReadFailed,       // the system refused the read (I/O error, stale mount)
    Empty,            // a file of zero bytes
    NoBookInArchive,  // an archive without an entry the reader can open
    UnknownFormat,    // no importer recognises the data
    Damaged,          // recognised, but the import failed
    NoContent,        // a publication none of whose content documents can be shown
    SplitArchive,     // one segment of an archive split into several files
    UnknownPacking,   // an EPUB packed with another method than Deflate
    Protected,        // the publication is encrypted (DRM)
};

// A short English sentence for the error, without the file name
// ("file not found"); "" for None.
const char* describeOpenError(BkOpenError error);

// Why the last WOL export did not write its file.
enum class BkExportError {
    None,
    NoBook,       // no book open, or no font to draw it
    NoPages,      // the book lays out to no text page
    WriteFailed,  // the file or stream could not be written
};

// A short text for the user: "nothing to export: the book has no pages", ...
const char* describeExportError(BkExportError error);

class BkDocView {
public:
    // No book; the default style sheet; pos 50 until the first load. The
    // view styles, measures, draws and exports with the fonts, hyphenation
    // and caches of `engine` (lent: it must outlive the view), or of
    // BkEngine::defaultInstance() when none is given.
    BkDocView();
    explicit BkDocView(BkEngine& engine);
    BkEngine& getEngine() const { return engine; }
    virtual ~BkDocView();
    BkDocView(const BkDocView&) = delete;
    BkDocView& operator=(const BkDocView&) = delete;

    // Closes the current book and opens the file (wide or UTF-8 name). On
    // success the name is kept as getFileName(); false when the file cannot
    // be opened or the stream does not load.
    bool loadDocument(const lString16& fileName);
    bool loadDocument(const char* utf8FileName);
    // Closes the current book and loads from `bookStream` (shared): a ZIP
    // archive gives its book entry (the last one when it holds several;
    // other entries such as pictures are passed over), any other stream is
    // read behind a 1 MiB cache. The XML importer is asked first; the first
    // importer that accepts the data reads it. False when the archive holds
    // no readable book, no importer accepts the data, or reading fails; the
    // view then holds no book (after an importer failure an empty document
    // remains, which nothing shows).
    bool loadDocument(SharedRef<BkStream> bookStream);

    // A book is loaded and its tree has an element below the root.
    bool isDocumentOpen() const;
    // Why the last load failed; None after a successful one. A load that
    // gives an empty tree reports Damaged.
    BkOpenError getOpenError() const { return openError; }
    // Drops the document, its style sheet, the stream and the archive; clears
    // the bookmark, the document information and `rendered`; pos becomes 0.
    void close();

    // The style sheet text applied before each book's own rules, from the
    // next load on.
    void setStyleSheet(const lString8& text) { styleSheet = text; }
    const lString8& getStyleSheet() const { return styleSheet; }
    // The same, and the open book styled with it at once (its own rules
    // after it, as on loading) and laid out again at its place.
    void restyle(const lString8& text);

    // Whether an EPUB's own fonts (its @font-face faces) are loaded and
    // used where its style sheets ask for them; on by default. Off, its
    // font-family names are matched among the engine's faces alone. A change
    // applies to the open book at once (laid out again at its place).
    void setPublisherFonts(bool on);
    bool getPublisherFonts() const { return publisherFonts; }
    // The faces the open book brought and that loaded, in the order its
    // sheets declare them; empty for none (or publisher fonts off).
    std::vector<BkEmbeddedFaceInfo> getEmbeddedFaces() const;

    const lString16& getTitle() const { return title; }
    const lString16& getAuthors() const { return authors; }
    const lString16& getSeries() const { return series; }
    // The directions the title and the authors are shown in (the first
    // author's for the joined names): an EPUB's dir as its package says,
    // else the text's first strong character.
    BkTextDirection getTitleDirection() const { return titleDirection; }
    BkTextDirection getAuthorsDirection() const { return authorsDirection; }
    // The title's language where the book says it (an EPUB's xml:lang);
    // empty otherwise.
    const lString16& getTitleLanguage() const { return titleLanguage; }
    // Which way the pages turn: right to left when an EPUB's spine says so,
    // or, where it says nothing, when the book's base direction is right to
    // left (the package's dir, else its language). Two pages side by side
    // then show the earlier one on the right.
    BkTextDirection getPageProgression() const { return pageProgression; }
    // The book's language as it declares it (FictionBook) or as detected.
    const lString16& getLanguage() const { return language; }
    // The charset the importer decoded the book with ("utf-8", "windows-1251").
    const lString16& getEncodingName() const { return encodingName; }
    BkDocFormat getDocFormat() const { return docFormat; }
    // The format's version as the book declares it ("3.0" for an EPUB 3);
    // empty when it has none.
    const lString16& getFormatVersion() const { return formatVersion; }
    // The archive entry to read from the archive of the next load only (its
    // full name); empty: the reader's own choice (the last book entry).
    void setArchiveEntry(const lString16& entryName) { archiveEntry = entryName; }
    // The book entries of the last archive loaded, in archive order; empty
    // for a book that is not in an archive, and for an EPUB.
    const std::vector<lString16>& getArchiveBooks() const { return archiveBooks; }
    // The name given to loadDocument, empty when the book came as a stream.
    const lString16& getFileName() const { return fileName; }
    // Size in bytes of the stream given to loadDocument (the archive itself
    // for a book inside one).
    uint32_t getFileSize() const { return fileSize; }

    // Lent; null before the first load and after close().
    ldomDocument* getDocument() const { return document.get(); }
    // The rules for the document: the view's style sheet, then the book's own.
    const BkStyleSheet* getDocStyleSheet() const { return docStyleSheet.get(); }
    // Vertical position in the document column, pixels.
    int getPos() const { return pos; }
    const DocPointer& getBookmark() const { return bookmark; }

    // ---- rendering, pages and positions

    // Lays the document out into pages of the given text area (0: the first
    // page rectangle less the margins) and rebuilds the table of contents and
    // the marks. False without a document or without a base font. Does not
    // move the position: callers go back to the bookmark.
    bool render(int width = 0, int height = 0, BkPageList* pageList = nullptr);
    bool isRendered() const { return rendered; }

    // ---- layout in the background
    //
    // With background layout on (off by default), paged mode lays out, on
    // opening and on every change of layout, only as far as the pages at the
    // bookmark; the caller completes the rest in slices through
    // continueLayout(). The pages already in the list are final: completing
    // the layout never moves them. Commands that need pages further on lay
    // out as far as they need, and End, scroll mode and the export complete
    // the layout first. render() always lays out the whole book.
    void setBackgroundLayout(bool on);
    bool getBackgroundLayout() const { return backgroundLayout; }
    bool isLayoutComplete() const { return !pendingLayout; }
    // Lays out for about `budgetMs` milliseconds (at least one block); true
    // when the layout is complete. On completion the scroll information,
    // the marks and the section bounds take the exact figures; the caller
    // redraws.
    bool continueLayout(int budgetMs);
    void completeLayout();
    // The page count, estimated from the text laid out so far while the
    // layout is incomplete.
    int getPageCountEstimate() const;
    // Goes to column y (page mode: the page holding it, even with two
    // pages); with saveBookmark the place becomes the new bookmark. Updates
    // the scroll information and draws.
    void setPos(int y, bool saveBookmark);
    void goToPage(int index);
    // Shows the pointer's line; the pointer becomes the bookmark (a null one
    // means the book's start).
    void goToBookmark(const DocPointer& pointer);
    // The pointer at the top of the visible part (column y = pos); null on
    // the cover page, so that the cover stays in view.
    DocPointer bookmarkAtPos() const;
    // Root element's bottom, or dy without a document; estimated while the
    // layout is incomplete.
    int getFullHeight() const;
    // pos in hundredths of a percent of the full height.
    int getPosPercent() const;
    int getCurPage() const;
    int getPageCount() const { return static_cast<int>(pages.size()); }

    const BkPageList& getPages() const { return pages; }
    // The page holding the pointer's line, -1 when it has no position.
    int getPageOfPointer(const DocPointer& pointer) const;
    // 2 when two pages fit side by side in page mode, else 1.
    int getVisiblePageCount() const;

    // The window's size; values outside kMinWindowSide..kMaxWindowSide
    // become kMinWindowSide. Renders again when needed and keeps the place.
    void resize(int width, int height);
    void setRotateAngle(int angle);
    int getRotateAngle() const { return rotateAngle; }
    int getWindowWidth() const { return (rotateAngle & 1) ? dy : dx; }
    int getWindowHeight() const { return (rotateAngle & 1) ? dx : dy; }
    // Page area (the window turned back), pixels.
    int getPageAreaWidth() const { return dx; }
    int getPageAreaHeight() const { return dy; }

    void setFontSize(int size);
    int getFontSize() const { return fontSize; }
    void zoomFont(int delta);
    void setFontSizes(const std::vector<int>& sizes, bool cycle);
    const std::vector<int>& getFontSizes() const { return fontSizes; }
    void setInterline(int percent);
    int getInterline() const { return interline; }
    // Standard ligatures (fi, fl, ...) of the faces, on by default; a setting
    // of the engine context's fonts, so every view of the context follows.
    // Lays the book out again when it changes.
    void setLigatures(bool on);
    bool getLigatures() const { return engine.fonts().getLigatures(); }
    // paged: 1 pages, 0 scroll; pagesVisible 1 or 2 (below 1: unchanged).
    void setViewMode(int paged, int pagesVisibleCount);
    int getViewMode() const { return pagedMode; }
    void setPagesVisible(int count);
    int getPagesVisible() const { return pagesVisible; }
    void setHeaderFlags(int flags);
    int getHeaderFlags() const { return headerFlags; }
    void setShowCover(bool show) { showCover = show; }
    bool getShowCover() const { return showCover; }
    const bkRect& getPageMargins() const { return pageMargins; }
    // Pixels between the page's edges and its text; the top one holds the
    // header. Lays the book out again at its place.
    void setPageMargins(const bkRect& margins);
    // Pixel size of the page header's font (20 at first). Lays the book out
    // again at its place.
    void setInfoFontSize(int size);

    // Runs the command; a value outside the enumeration does nothing. While
    // a note is open, line and page steps scroll the note instead; any other
    // move closes it.
    void doCommand(BkDocViewCommand command, int param);
    const BkPageInfo& getPageInfo() const { return pageInfo; }
    // A scroll-bar value back into a column y for BkDocViewCommand::GoToPos.
    int scrollPosToY(int value) const;

    // Window point to document point; false outside the text areas.
    bool windowToDocument(bkPoint& point) const;
    DocPointer getBookmarkAtPoint(bkPoint windowPoint) const;

    // ---- jumps and the way back

    // Goes to the page holding `target` (a link's or note's target, a
    // contents entry, a search hit) and records the place left, so that
    // goBack() returns to it; the target becomes the bookmark. False, with
    // nothing moved or recorded, before the first layout or when the target
    // is empty or not laid out (it lies in a hidden part of the book). A
    // target on a page shown already is not moved to and not recorded.
    bool jumpTo(const DocPointer& target);
    // Returns to the place the last jump left, keeping the place shown for
    // goForward(); false when there is none. The place is a pointer, so it
    // is found again after zoom, resize or rotation: in page mode the same
    // page is shown, in scroll mode the same rows (the line at the top when
    // a new layout changed its height).
    bool goBack();
    // Goes again where goBack() came from; false when nothing is ahead.
    bool goForward();
    bool canGoBack() const { return navHistory.canGoBack(); }
    bool canGoForward() const { return navHistory.canGoForward(); }
    // The open book's jumps; loading or closing a book clears them. Lent, so
    // a shell can keep a book's stacks while another one is read.
    BkNavHistory& getNavHistory() { return navHistory; }

    // ---- links and notes

    // The links of the pages shown, as last drawn, in window pixels (turned
    // with the view) and reading order; each knows its page index. Every
    // draw() gathers them anew.
    const BkDrawnLinkList& getPageLinks() const { return pageLinks; }
    // The link under a window point: one of the open note's links while a
    // note is shown, else one of the page's; null when none is there.
    const BkDrawnLink* getLinkAt(bkPoint windowPoint) const;
    // Keyboard focus among the links shown (the note's while one is open):
    // the next (or previous) one, wrapping around; false when there are
    // none. The focused link is framed by a ring when drawn; any move of the
    // page drops the focus.
    bool focusNextLink(bool backward);
    // The focused link, null when none.
    const BkDrawnLink* getFocusedLink() const;
    // What following a link did, for the shell to report or to act on.
    enum class LinkResult {
        Jumped,     // the target page is shown; the place left is on the way back
        NoteShown,  // the note opened over the page
        External,   // an address the shell may open once the reader agrees
        Refused,    // a scheme that is never opened
        Missing,    // an internal link whose id names nothing
        NotShown,   // its target lies in a part of the book that is not laid out
        Media,      // the control of a clip: the shell plays or pauses it (target: its path)
    };
    // Follows the link: a note opens over the page (or is jumped to when
    // `notesInPopup` is false), other internal links jump. `target`, when
    // given, receives the link's target.
    LinkResult followLink(const BkDrawnLink& link, bool notesInPopup,
                          BkLinkTarget* target = nullptr);
    // Links are drawn in this colour (0xRRGGBB), from the next layout.
    void setLinkColor(uint32_t colour);
    uint32_t getLinkColor() const { return linkColor; }

    // The note pop-up: the note's own laid-out text in a box over the lower
    // part of the page, at most kNotePopupHeightPercent of the window high,
    // scrolled when longer, with a "Go to note" line at its foot. A target
    // inside a paragraph shows that paragraph. False, with nothing shown,
    // for a target that is no element or is not laid out.
    bool showNote(const DocPointer& note);
    bool isNoteShown() const { return !noteShown.isNull(); }
    // The note shown, a null pointer when none.
    const DocPointer& getShownNote() const { return noteShown; }
    void closeNote();
    // Scrolls the note's text by `pixels` (negative: up), held to its length;
    // false when it did not move.
    bool scrollNote(int pixels);
    // Which part of the pop-up a window point falls on.
    enum class NotePart { Outside, Text, GoToNote };
    NotePart getNotePartAt(bkPoint windowPoint) const;
    // Closes the pop-up and jumps to the note itself; false when none is open.
    bool goToShownNote();
    // The pop-up's box in page area pixels (empty when none is open).
    const bkRect& getNoteBox() const { return noteBox; }

    const TocItem& getToc() const { return toc; }
    // Ranges to highlight (shown after updateMarks()).
    DocRangeList& getSelections() { return selections; }
    void updateMarks();
    const MarkedRangeList& getMarks() const { return marks; }

    // ---- drawing

    // Draws the view into its own buffer, turned by the rotation angle.
    void draw();
    BkColorDrawBuf& getDrawBuffer() { return drawBuffer; }
    // The whole view into `buf` (not turned): the pages, the focus ring and
    // the open note. The links it gathers are in page area pixels until
    // draw() turns them with the view.
    void draw(BkDrawBuf* buf);
    // One page into `rect` of `buf` (null: the whole buffer); page numbers
    // shown are the index plus numberBase - 1.
    void drawPageTo(BkDrawBuf* buf, const BkPageRecord& page, const bkRect* rect, int pageCount,
                    int numberBase);
    void drawCoverTo(BkDrawBuf* buf, const bkRect& rect);
    bool isClockOutdated();
    const std::vector<int>& getSectionBounds();
    // The text shortened with "..." to fit `width`; empty when even two
    // characters and the dots do not fit.
    static lString16 fitText(const lString16& text, BkFont* font, int width);

    uint32_t getTextColor() const { return textColor; }
    void setTextColor(uint32_t colour) { textColor = colour; }
    uint32_t getBackgroundColor() const { return backgroundColor; }
    void setBackgroundColor(uint32_t colour) { backgroundColor = colour; }
    // The page header's text and progress bar, and the bar's unread part, on
    // colour buffers (gray pages use the text colour and light gray).
    uint32_t getHeaderTextColor() const { return headerTextColor; }
    uint32_t getHeaderTrackColor() const { return headerTrackColor; }
    void setHeaderColors(uint32_t text, uint32_t track) {
        headerTextColor = text;
        headerTrackColor = track;
    }
    int getBatteryLevel() const { return batteryLevel; }
    void setBatteryLevel(int level) { batteryLevel = level; }
    const BkFontRef& getBaseFont() const { return baseFont; }
    const BkFontRef& getInfoFont() const { return infoFont; }
    // The formatted paragraphs kept between draws (lent).
    const BkFormatCache& getFormatCache() const { return formatCache; }

    // ---- WOL export

    // Writes the open book as a WOL file for a kWolScreenWidth x
    // kWolScreenHeight device: the cover, every page drawn with 2 bits per
    // pixel (`gray`) or 1, without clock and battery in the header, and a
    // contents of the titled sections down to `tocLevels` (1..3) levels.
    // The file is written whole or not at all. False without a book or a
    // font, for a book without text pages, or when the file or stream
    // cannot be written (getExportError tells which). The screen's
    // pages, position and header stay as they were.
    // `progress`, when given, is told after each page how many of the
    // book's pages are written; when it returns false the export stops and
    // fails like a failed write (no file made, an old one kept).
    bool exportWolFile(const lString16& fileName, bool gray, int tocLevels,
                       const BkExportProgress& progress = BkExportProgress());
    bool exportWolFile(const char* utf8FileName, bool gray, int tocLevels,
                       const BkExportProgress& progress = BkExportProgress());
    bool exportWolFile(const SharedRef<BkStream>& stream, bool gray, int tocLevels,
                       const BkExportProgress& progress = BkExportProgress());
    // Why the last export returned false; None after one that succeeded.
    BkExportError getExportError() const { return exportError; }

    // Header pieces; a derived view may redraw any of them.
    virtual int getProgressBarTop(int page);
    virtual void getProgressBarRect(bkRect& rect);
    virtual int getProgressBarRect(int page, bkRect& rect);
    virtual void getPageRect(int page, bkRect& rect);
    virtual void getPageHeaderRect(int page, bkRect& rect);
    virtual lString16 getTimeString();
    virtual void drawPageHeader(BkDrawBuf* buf, const bkRect& rect, int pageIndex, int flags,
                                int pageCount);
    virtual void drawBattery(BkDrawBuf* buf, const bkRect& rect, bool vertical);

protected:
    BkEngine& engine;
    int dx = 100;
    int dy = 100;
    int batteryLevel = 66;
    int fontSize = 26;
    int interline = 130;
    std::vector<int> fontSizes{16, 18, 22, 26, 30, 36, 42};
    bool fontSizeCycle = false;
    int pagedMode = 1;
    TocItem toc;
    BkColorDrawBuf drawBuffer{100, 100};
    uint32_t backgroundColor = 0xFFFFE0;
    uint32_t textColor = 0x000060;
    // 6.6:1 against the default background: readable header text.
    uint32_t headerTextColor = 0x5C5C5C;
    uint32_t headerTrackColor = 0xD0D0D0;
    BkFontRef baseFont;
    BkFontRef infoFont;
    BkPageList pages;
    BkPageInfo pageInfo;
    lString16 clockText;
    DocRangeList selections;
    MarkedRangeList marks;
    bkRect pageMargins{18, 42, 18, 18};
    int infoFontSize = 20;
    bkRect pageRects[2];
    int pagesVisible = 2;
    int headerFlags = PGHDR_ALL;
    bool showCover = true;
    int rotateAngle = 0;
    bool backgroundLayout = false;
    // The screen layout still in progress (null when complete); its
    // splitter fills `pages`.
    struct PendingLayout;
    std::unique_ptr<PendingLayout> pendingLayout;
    std::vector<int> sectionBounds;
    bool sectionBoundsValid = false;
    // The paragraphs drawn lately, formatted; emptied by every layout.
    BkFormatCache formatCache;
    // The last fixed page drawn, at the size it was shown: drawing it again
    // (a clock tick, a closed pop-up) costs a copy instead of drawing the
    // page at its own size and scaling it. Dropped with the layout.
    struct FixedPageDrawn {
        int start = -1;
        int width = 0;
        int height = 0;
        uint32_t background = 0;
        uint32_t text = 0;
        bool marked = false;  // drawn with marks, which may go without a new layout
        std::unique_ptr<BkColorDrawBuf> scaled;
        BkDrawnLinkList links;  // in the page's own pixels
    };
    FixedPageDrawn fixedPageDrawn;

    // Forgets the pages, contents, selections and marks of the closed book
    // (they point into its tree).
    void clearLayout();
    void updatePageRects();
    // After a setting changed: lays the book out again and goes back to the
    // bookmark (nothing before the first layout).
    void relayout();
    // Starts a layout into the list without laying anything out; false as
    // render().
    bool startLayout(int width, int height, BkPageList& pageList);
    // Lays the screen out: the whole book, or with background layout in
    // paged mode as far as the bookmark's pages. False as render().
    bool layoutScreen();
    // Lays out for about budgetMs; on completion the exact figures. True
    // when complete.
    bool advanceLayout(int budgetMs);
    bool bookmarkPagesReady() const;
    // Whether the node's position belongs to the screen layout (always
    // when it is complete).
    bool isLaidOut(const ldomNode* node) const;
    bool isLaidOut(const DocPointer& pointer) const;
    void layoutForCommand(BkDocViewCommand command, int param);
    // Lays out until the bookmark and the pages it shows are final.
    void layoutToBookmark();
    // Lays out until the list holds `count` pages or the layout is complete.
    void layoutPages(int count);
    // The exact figures once the layout is complete.
    void finishLayout();
    void updateScrollInfo();
    void rebuildToc();
    // Lays the book out for the device and hands it to the open writer.
    bool writeWolBook(BkWolWriter& writer, bool gray, int tocLevels,
                      const BkExportProgress& progress);
    ldomElement* getMainElement() const { return mainElementOf(document.get()); }
    // /FictionBook/body[1], null when the book has none.
    ldomElement* getFirstBody() const;

protected:
    int pos = 50;
    bool rendered = false;
    // The book file once loaded (its read cache released), or the book entry
    // of the archive.
    SharedRef<BkStream> stream;
    SharedRef<BkContainer> archive;  // when the file is a ZIP archive
    std::unique_ptr<ldomDocument> document;
    // Interns its names in `document`, so it is declared after it (and
    // destroyed first).
    std::unique_ptr<BkDocumentStyleSheet> docStyleSheet;
    lString8 styleSheet;
    lString16 title;
    lString16 authors;
    lString16 series;
    lString16 language;
    BkTextDirection titleDirection = BkTextDirection::Ltr;
    BkTextDirection authorsDirection = BkTextDirection::Ltr;
    lString16 titleLanguage;
    BkTextDirection pageProgression = BkTextDirection::Ltr;
    lString16 encodingName;
    BkDocFormat docFormat = BK_DOC_FORMAT_NONE;
    lString16 formatVersion;
    bool documentLoaded = false;
    BkOpenError openError = BkOpenError::None;
    BkExportError exportError = BkExportError::None;
    lString16 fileName;
    uint32_t fileSize = 0;
    DocPointer bookmark;
    BkNavHistory navHistory;
    BkDrawnLinkList pageLinks;  // window pixels
    BkDrawnLinkList noteLinks;  // window pixels, of the open note
    int focusedLink = -1;       // index into the links focus moves among
    uint32_t linkColor = kDefaultLinkColor;
    DocPointer noteShown;
    int noteScroll = 0;  // rows of the note above the pop-up's text area
    bkRect noteBox;      // page area pixels
    bkRect noteTextArea;
    bkRect noteFootArea;
    lString16 archiveEntry;
    std::vector<lString16> archiveBooks;
    // An EPUB's contents: each entry's level, label and the id of the
    // element it points to ("d3" or "d3.x"; empty when the target is gone
    // or, for a heading, there is none).
    struct NavigationEntry {
        int level;
        lString16 label;
        lString16 targetId;
        bool heading;  // a label without a link, standing for the entries below it
    };
    std::vector<NavigationEntry> navigation;
    // An EPUB's package and its own style sheets' text, kept for restyling
    // and for loading its fonts when they are turned on later.
    BkEpubPackage epubPackage;
    // By page index: the bands of rows of the lines of the vertical-lr pages
    // drawn last, as their frame had them before the bands were mirrored.
    std::map<int, std::vector<std::pair<int, int>>> verticalBands;
    lString8 bookSheets;
    // The @font-face rules of the book's own sheets: the first this many of
    // the document sheet's (the reader's sheets come after them).
    size_t bookFontFaces = 0;
    bool publisherFonts = true;

private:
    // Reads the open EPUB's embedded fonts into a set of its document.
    void loadPublisherFonts();
    // Whether the engine has a font to lay out with.
    bool hasFonts() const { return engine.fonts().GetFontCount() > 0; }
    // Replaces `stream` by the book to read: the book entry of an archive,
    // else the stream behind a cache; an EPUB keeps the archive. False when
    // an archive holds no book entry that opens.
    bool openBookStream();
    // Runs the first importer that accepts the stream into the new document.
    bool importBook();
    // The publication of an EPUB archive, or one HTML file, into a new
    // document of the HTML vocabulary with the HTML style sheets.
    bool importEpubBook();
    bool importHtmlBook();
    // Replaces the document by an empty one of the HTML vocabulary.
    void startHtmlDocument();
    // The built-in HTML sheet, the book's sheets, then the reader's own
    // sheet when it is not the built-in FictionBook one (an override).
    void applyHtmlStyleSheets(const lString8& sheets);
    // The contents from the EPUB's navigation, else from the headings.
    void buildHtmlToc();
    // The element a contents entry leads to; null when its document is gone.
    ldomElement* findNavTarget(const NavigationEntry& entry) const;
    // Adds the rules of the book's own stylesheet element.
    void applyBookStyleSheet();
    // Title (the book's own, else its first heading, else the stream's file
    // name stem), authors, series and language.
    void readDocumentInfo(const lString16& streamName);
    // The title's and authors' directions and the page progression, from
    // the title, authors, language and (for an EPUB) its package.
    void readDirections();
    // A window point in page area pixels (the view turned back).
    bkPoint windowToArea(bkPoint windowPoint) const;
    // Column row y is on a page shown (in the window in scroll mode).
    bool isRowShown(int y) const;
    // The text form of the bookmark, "" for the book's start.
    lString16 currentPlace() const;
    // Shows a place of the navigation history; false when its text no longer
    // names a node of the book.
    bool showPlace(const lString16& place);
    // One page into `rect`; its links go into `links` when given.
    void drawPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect* rect, int pageCount,
                  int numberBase, BkDrawnLinkList* links);
    // A page of vertical text into its text area (buffer pixels): its rows
    // drawn as lines, turned into columns; its links into `links` when given.
    void drawVerticalPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect& area,
                          BkDrawnLinkList* links);
    // Whether the book's first document that names a writing mode is set
    // vertical-rl: its pages then turn right to left unless the package
    // says which way they turn.
    bool opensVerticalRl() const;
    // A point of a vertical page's text area (buffer pixels) as a point of
    // the document column.
    bkPoint verticalAreaToColumn(const BkPageRecord& page, const bkRect& area, bkPoint point) const;

    void drawFocusRing(BkDrawBuf* buf, const BkDrawnLinkList& links);
    // Where a fixed page shows in the page area `area` (buffer pixels):
    // scaled by one factor to fit, centred. False when it shows nothing.
    struct FixedPlacement {
        bkdomElementFormatRec box;  // the page in document pixels
        double scale = 1;
        int left = 0, top = 0, width = 0, height = 0;
    };
    bool placeFixedPage(const BkPageRecord& page, const bkRect& area, FixedPlacement& placed) const;
    // `at` (page area pixels) on the fixed page shown in `area`, as a document
    // point in `point`; false outside the scaled page.
    bool fixedPageToDocument(const BkPageRecord& page, const bkRect& area, bkPoint at,
                             bkPoint& point) const;
    // A fixed page scaled into the page area `area` (buffer pixels), centred;
    // its links, scaled as drawn, go into `links` when given.
    void drawFixedPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect& area,
                       BkDrawnLinkList* links);
    // The pop-up over what draw(buf) drew, its links into noteLinks.
    void drawNotePopup(BkDrawBuf* buf);
    // Sets noteBox and its text and foot areas for the note shown.
    void placeNotePopup();
    int noteTextHeight() const;
    // Line and page steps of a command scroll the open note; false for the
    // other commands.
    bool scrollNoteBy(BkDocViewCommand command, int param);
    // Page area rectangles of the links turned into window pixels.
    void turnToWindow(BkDrawnLinkList& links) const;
    // The links Tab moves among: the note's while it is open.
    const BkDrawnLinkList& focusableLinks() const;
    // The style sheet of the view with the link colour rule.
    lString8 viewStyleSheet() const;
};

#endif
