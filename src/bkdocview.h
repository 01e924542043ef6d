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
#include <memory>

#include "bkcontainer.h"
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
};

// "fb2", "rtf", "txt"; "" for none.
const char* docFormatName(BkDocFormat format);

// The built-in style sheet, applied before a book's own rules.
extern const char* const kDefaultStyleSheet;

// Whether an archive entry name is that of a book the importers read: a
// file name (after any folder part) with something before a ".fb2", ".txt"
// or ".rtf" ending, in any letter case.
bool isBookEntryName(const lString16& entryName);

class BkDocView {
public:
    // No book; the default style sheet; pos 50 until the first load.
    BkDocView();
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
    // Drops the document, its style sheet, the stream and the archive; clears
    // the bookmark, the document information and `rendered`; pos becomes 0.
    void close();

    // The style sheet text applied before each book's own rules, from the
    // next load on.
    void setStyleSheet(const lString8& text) { styleSheet = text; }
    const lString8& getStyleSheet() const { return styleSheet; }

    const lString16& getTitle() const { return title; }
    const lString16& getAuthors() const { return authors; }
    const lString16& getSeries() const { return series; }
    // The book's language as it declares it (FictionBook) or as detected.
    const lString16& getLanguage() const { return language; }
    // The charset the importer decoded the book with ("utf-8", "windows-1251").
    const lString16& getEncodingName() const { return encodingName; }
    BkDocFormat getDocFormat() const { return docFormat; }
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

protected:
    int pos = 50;
    bool rendered = false;
    SharedRef<BkStream> stream;      // the book, or the book entry of the archive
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
    lString16 encodingName;
    BkDocFormat docFormat = BK_DOC_FORMAT_NONE;
    bool documentLoaded = false;
    lString16 fileName;
    uint32_t fileSize = 0;
    DocPointer bookmark;

private:
    // Replaces `stream` by the book to read: the book entry of an archive,
    // else the stream behind a cache. False when an archive holds no book
    // entry that opens.
    bool openBookStream();
    // Runs the first importer that accepts the stream into the new document.
    bool importBook();
    // Adds the rules of the book's own stylesheet element.
    void applyBookStyleSheet();
    void readDocumentInfo();
};

#endif
