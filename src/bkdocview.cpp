// Opening and closing books: archive entry choice, importer choice, the
// style sheets and the document information.
#include "bkdocview.h"

#include "bkdocview_imp.h"
#include "bkgzip.h"
#include "bklog.h"
#include "bkrtfparser.h"
#include "bktxtparser.h"
#include "bkxmlparser.h"
#include "ldomwriter.h"

namespace {

// One book importer: its parser over a stream, reporting to the writer.
struct Importer {
    BkDocFormat format;
    std::unique_ptr<BkFileFormatParser> (*create)(SharedRef<BkStream> stream,
                                                  BkXMLParserCallback* callback);
};

template <class Parser>
std::unique_ptr<BkFileFormatParser> createImporter(SharedRef<BkStream> stream,
                                                   BkXMLParserCallback* callback) {
    return std::unique_ptr<BkFileFormatParser>(new Parser(stream, callback));
}

// Asked in this order; the first whose format check accepts the data reads
// it. Plain text comes last: its check accepts almost any text.
const Importer kImporters[] = {
    {BK_DOC_FORMAT_FB2, createImporter<BkXMLParser>},
    {BK_DOC_FORMAT_RTF, createImporter<BkRtfParser>},
    {BK_DOC_FORMAT_TXT, createImporter<BkTextParser>},
};

const lChar16* const kBookEndings[] = {L".fb2", L".txt", L".rtf", L".html", L".htm", L".xhtml"};

// FB2 books, and the FB2 trees that text and RTF become, keep the order
// their pages have always been styled in (element rules, then "*" rules);
// books written in HTML get the CSS cascade.
BkCssCascade cascadeOf(BkDocFormat format) {
    switch (format) {
        case BK_DOC_FORMAT_FB2:
        case BK_DOC_FORMAT_RTF:
        case BK_DOC_FORMAT_TXT:
            return BkCssCascade::ElementThenAny;
        default:
            return BkCssCascade::Specificity;
    }
}

// Archive entries flagged as folders, or named like one.
bool isDirectoryEntry(const BkContainerItemInfo& item) {
    const lChar16* name = item.getName();
    if (!name) return true;
    lString16 text(name);
    return (item.getFlags() & 0x10) != 0 || text.endsWith(lString16(L"/"));
}

}  // namespace

const char* docFormatName(BkDocFormat format) {
    switch (format) {
        case BK_DOC_FORMAT_FB2:
            return "fb2";
        case BK_DOC_FORMAT_RTF:
            return "rtf";
        case BK_DOC_FORMAT_TXT:
            return "txt";
        case BK_DOC_FORMAT_EPUB:
            return "epub";
        case BK_DOC_FORMAT_HTML:
            return "html";
        default:
            return "";
    }
}

bool isBookEntryName(const lString16& entryName) {
    lString16 path;
    lString16 baseName;
    splitName(entryName, path, baseName);
    baseName.toLower();
    for (const lChar16* ending : kBookEndings) {
        lString16 suffix(ending);
        if (baseName.length() > suffix.length() && baseName.endsWith(suffix)) return true;
    }
    return false;
}

BkDocView::BkDocView() : BkDocView(BkEngine::defaultInstance()) {}

BkDocView::BkDocView(BkEngine& engine) : engine(engine), styleSheet(kDefaultStyleSheet) {
    drawBuffer.clear(backgroundColor);
}

BkDocView::~BkDocView() {
    close();
}

const char* describeOpenError(BkOpenError error) {
    switch (error) {
        case BkOpenError::None:
            return "";
        case BkOpenError::NotFound:
            return "file not found";
        case BkOpenError::NoPermission:
            return "permission denied";
        case BkOpenError::NotRegularFile:
            return "not a regular file";
        case BkOpenError::ReadFailed:
            return "the file cannot be read";
        case BkOpenError::Empty:
            return "the file is empty";
        case BkOpenError::NoBookInArchive:
            return "the archive holds no book the reader can open";
        case BkOpenError::UnknownFormat:
            return "not a book format the reader can open";
        case BkOpenError::Damaged:
            return "the book is damaged and cannot be read";
        case BkOpenError::NoContent:
            return "none of the book's pages is in the file in a form the reader can show";
        case BkOpenError::SplitArchive:
            return "the file is one part of an archive split into several files and cannot be "
                   "read alone";
        case BkOpenError::UnknownPacking:
            return "the book is packed with a compression method other than Deflate, which the "
                   "reader does not unpack";
        case BkOpenError::Protected:
            return "this book is protected (DRM) and cannot be opened";
    }
    return "cannot open document";
}

// The reader's reason for a file that did not open.
static BkOpenError openErrorFor(BkFileOpenError error) {
    switch (error) {
        case BkFileOpenError::NotFound:
            return BkOpenError::NotFound;
        case BkFileOpenError::NoPermission:
            return BkOpenError::NoPermission;
        case BkFileOpenError::NotRegularFile:
            return BkOpenError::NotRegularFile;
        default:
            return BkOpenError::ReadFailed;
    }
}

bool BkDocView::loadDocument(const lString16& name) {
    close();
    // The stream refuses a FIFO, socket, device or directory on the open
    // descriptor, without waiting for a peer.
    BkFileOpenError why = BkFileOpenError::None;
    SharedRef<BkStream> file = openFileStream(name.c_str(), BK_OM_READ, &why);
    if (file.isNull()) {
        openError = openErrorFor(why);
        return false;
    }
    if (!loadDocument(file)) return false;
    fileName = name;
    return true;
}

bool BkDocView::loadDocument(const char* utf8FileName) {
    if (!utf8FileName) return false;
    return loadDocument(decodeUtf8(utf8FileName, -1));
}

bool BkDocView::loadDocument(SharedRef<BkStream> bookStream) {
    close();
    if (bookStream.isNull()) {
        openError = BkOpenError::ReadFailed;
        return false;
    }
    fileSize = bookStream->getSize();
    if (fileSize == 0) {
        openError = BkOpenError::Empty;
        return false;
    }
    stream = bookStream;
    if (isGzipStream(*stream)) {
        stream = openGzipStream(stream);
        if (stream.isNull()) {
            close();
            openError = BkOpenError::Damaged;
            return false;
        }
    }
    bool opened = openBookStream();
    archiveEntry.clear();  // asked for this load only
    if (!opened) {
        BkOpenError why = openError == BkOpenError::None ? BkOpenError::NoBookInArchive : openError;
        close();
        openError = why;
        return false;
    }
    document.reset(new ldomDocument());
    docStyleSheet.reset(new BkDocumentStyleSheet(document.get()));
    if (!importBook()) {
        // The empty (or partly filled) document stays; nothing shows it.
        stream = SharedRef<BkStream>();
        archive = SharedRef<BkContainer>();
        fileSize = 0;
        return false;
    }
    // The whole book is in the tree now: the file itself is kept, its read
    // cache (a mebibyte) is let go.
    if (archive.isNull()) stream = bookStream;
    pos = 0;
    applyBookStyleSheet();
    readDocumentInfo(bookStream->getName() ? lString16(bookStream->getName()) : lString16());
    documentLoaded = true;
    if (!isDocumentOpen()) openError = BkOpenError::Damaged;
    return true;
}

bool BkDocView::openBookStream() {
    archive = openArchive(stream);
    if (archive.isNull() && isSplitZipSegment(*stream)) {
        openError = BkOpenError::SplitArchive;
        return false;
    }
    if (archive.isNull()) {
        stream = createCachedStream(stream, BK_DEFAULT_CACHE_SIZE);
        return !stream.isNull();
    }
    if (isEpubArchive(*archive)) {
        docFormat = BK_DOC_FORMAT_EPUB;  // the archive itself is the book
        return true;
    }
    // Archives often carry a cover picture or notes beside the book: those
    // entries are passed over. With several books the last one is read; one
    // that does not open gives way to the book before it. An entry asked
    // for by name is read alone.
    std::vector<lString16>& books = archiveBooks;
    for (int i = 0; i < archive->getObjectCount(); ++i) {
        const BkContainerItemInfo* item = archive->getObjectInfo(i);
        if (!item || isDirectoryEntry(*item)) continue;
        lString16 name(item->getName());
        if (isBookEntryName(name)) books.push_back(name);
    }
    std::vector<lString16> candidates(books.rbegin(), books.rend());
    if (!archiveEntry.empty()) candidates.assign(1, archiveEntry);
    for (auto book = candidates.begin(); book != candidates.end(); ++book) {
        SharedRef<BkStream> entry = archive->openStream(book->c_str(), BK_OM_READ);
        if (entry.isNull()) {
            OMLog::warn("archive entry %s cannot be opened", encodeUtf8(*book).c_str());
            continue;
        }
        stream = entry;
        return true;
    }
    return false;
}

void BkDocView::restyle(const lString8& text) {
    styleSheet = text;
    if (!document || !docStyleSheet) return;
    if (docFormat == BK_DOC_FORMAT_EPUB || docFormat == BK_DOC_FORMAT_HTML) {
        // A book read from HTML keeps the HTML defaults and its own sheets.
        applyHtmlStyleSheets(lString8(bookSheets));
    } else {
        docStyleSheet->clear();
        parseStyleSheet(*docStyleSheet, styleSheet);
        applyBookStyleSheet();
    }
    relayout();
}

bool BkDocView::importBook() {
    if (docFormat == BK_DOC_FORMAT_EPUB) return importEpubBook();
    if (isHtmlStream(*stream)) return importHtmlBook();
    ldomDocumentWriter writer(document.get());
    // The XML reader's format check and markup work on bytes of an
    // ASCII-compatible encoding: a FictionBook in UTF-16 or UTF-32 (its byte
    // order mark says so) is handed to it re-encoded, or it would open as
    // plain text with its tags showing.
    lString16 wideCharset;
    SharedRef<BkStream> reencoded = createUtf8StreamFromWide(stream, wideCharset);
    for (const Importer& importer : kImporters) {
        bool wide = !reencoded.isNull() && importer.format == BK_DOC_FORMAT_FB2;
        std::unique_ptr<BkFileFormatParser> parser =
            importer.create(wide ? reencoded : stream, &writer);
        if (!parser->CheckFormat()) continue;
        docStyleSheet->clear();
        docStyleSheet->setCascade(cascadeOf(importer.format));
        parseStyleSheet(*docStyleSheet, viewStyleSheet());
        if (!parser->Parse()) {
            openError = BkOpenError::Damaged;
            return false;
        }
        docFormat = importer.format;
        if (auto* text = dynamic_cast<BkTextFileBase*>(parser.get())) {
            encodingName = wide ? wideCharset : text->GetCharsetName();
            // Without a declaration or a mark the XML reader decodes UTF-8.
            if (encodingName.empty()) encodingName = lString16(L"utf-8");
            // Only the statistics of a code page tell a language; for
            // Unicode text detection answers a placeholder, which is not
            // passed on as the book's language.
            lString16 charset = encodingName;
            if (!charset.toLower().startsWith(lString16(L"utf"))) language = text->GetLangName();
        }
        return true;
    }
    // An archive entry named as a book that no importer recognises is a
    // damaged entry far more often than a foreign format.
    openError = archive.isNull() ? BkOpenError::UnknownFormat : BkOpenError::Damaged;
    return false;
}

void BkDocView::applyBookStyleSheet() {
    DocPointer element = createPointer(document.get(), lString16(L"/FictionBook/stylesheet"));
    lString16 text = getText(element);
    // Its rules come after the built-in ones, so they win.
    if (!text.empty()) parseStyleSheet(*docStyleSheet, encodeUtf8(text));
}

void BkDocView::readDocumentInfo(const lString16& streamName) {
    title = ::getTitle(document.get());
    // A book without a title is named by its first heading, else its file.
    if (title.empty()) title = getFirstHeading(document.get());
    if (title.empty()) title = fileNameStem(streamName);
    authors = ::getAuthors(document.get());
    series = ::getSeries(document.get());
    lString16 declared = ::getLanguage(document.get());
    if (!declared.empty()) language = declared;
    readDirections();
}

bool BkDocView::isDocumentOpen() const {
    if (!documentLoaded || !document) return false;
    const ldomElement* root = document->getRootNode();
    for (int i = 0; i < root->childCount(); ++i)
        if (root->childAt(i)->isElement()) return true;
    return false;
}

void BkDocView::close() {
    clearLayout();
    docStyleSheet.reset();
    document.reset();
    stream = SharedRef<BkStream>();
    archive = SharedRef<BkContainer>();
    bookmark = DocPointer();
    navHistory.clear();
    pageLinks.clear();
    noteLinks.clear();
    focusedLink = -1;
    noteShown = DocPointer();
    rendered = false;
    documentLoaded = false;
    openError = BkOpenError::None;
    pos = 0;
    fileName.clear();
    fileSize = 0;
    title.clear();
    authors.clear();
    series.clear();
    language.clear();
    titleDirection = authorsDirection = pageProgression = BkTextDirection::Ltr;
    titleLanguage.clear();
    encodingName.clear();
    docFormat = BK_DOC_FORMAT_NONE;
    formatVersion.clear();
    archiveBooks.clear();
    navigation.clear();
    epubPackage = BkEpubPackage();
    bookSheets.clear();
    bookFontFaces = 0;
}
