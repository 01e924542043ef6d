// EPUB publications (EPUB 2 and 3) and HTML books: recognising the archive,
// reading its package document (metadata, manifest, spine, cover), its
// contents (EPUB 3 navigation document or EPUB 2 NCX), refusing protected
// publications, and importing the content documents into one document tree.
//
// The tree keeps the FictionBook frame the reader walks everywhere else:
//   FictionBook / description / title-info (book-title, author/nickname,
//   lang, sequence, coverpage/image), then body with one `section` per
//   content document, holding that document's HTML elements.
// Ids are made unique across documents: the section of document N (1-based,
// in reading order) has id "dN", an element of it with id "x" gets "dN.x",
// and every link into the publication becomes "#dN" or "#dN.x". Pictures are
// `image` elements whose l:href is the picture's path in the archive (read
// through ldomDocument::getResources()). EPUB 3 note references get
// type="note"; their targets keep epub:type (footnote, endnote, rearnote).
//
// Nothing here throws; results are values. Paths are archive entry names:
// case-exact, '/' separated, percent-decoded, never outside the archive.
#ifndef OMBREL_BKEPUB_H
#define OMBREL_BKEPUB_H

#include <cstdint>
#include <map>
#include <vector>

#include "bkcontainer.h"
#include "bkdirection.h"
#include "bkstream.h"
#include "bkstring.h"
#include "ldomdocument.h"

// Hostile-input limits. Package, navigation and container documents larger
// than this are not read (the largest real ones stay below a megabyte; a
// 5 MB package is still read).
const uint32_t kEpubMaxPackageBytes = 16u * 1024 * 1024;
// Spine items beyond this many are left out (with a warning), and one
// manifest item listed again and again is read at most this many times.
const int kEpubMaxSpineItems = 20000;
const int kEpubMaxItemReadings = 4;
// A chain of manifest fallbacks is followed at most this many steps.
const int kEpubMaxFallbackSteps = 16;
// Contents entries beyond this many are left out, and nesting deeper than
// kEpubMaxNavDepth is flattened onto the deepest level.
const int kEpubMaxNavEntries = 20000;
const int kEpubMaxNavDepth = 16;

// The media type an EPUB's "mimetype" entry holds.
extern const char* const kEpubMimeType;

struct BkEpubCreator {
    lString16 name;
    lString16 role;  // MARC relator code ("aut", "edt", "ill"); empty when none
    // Its own dir, else the package element's, else its first strong character.
    BkTextDirection direction = BkTextDirection::Ltr;
};

// Whether the creator counts among the book's authors: the author role or none.
bool isEpubAuthor(const BkEpubCreator& creator);

// One manifest item.
struct BkEpubItem {
    lString16 id;
    lString16 path;  // archive path
    lString16 mediaType;
    lString16 properties;  // EPUB 3 space-separated properties
    lString16 fallback;    // the id of the item to use when this one cannot be
};

// What the package document says.
struct BkEpubPackage {
    lString16 path;     // the package document's own archive path
    lString16 version;  // "2.0", "3.0"; as declared
    lString16 title;    // the first dc:title (the main one for EPUB 3)
    // The title's direction and language, resolved as a creator's are.
    BkTextDirection titleDirection = BkTextDirection::Ltr;
    lString16 titleLanguage;
    std::vector<BkEpubCreator> creators;  // in document order
    lString16 language;
    lString16 identifier;  // the first dc:identifier
    // The dc:identifier the package's unique-identifier attribute names (the
    // first one when it names none): what font obfuscation keys derive from.
    lString16 uniqueIdentifier;
    std::vector<lString16> identifiers;  // every dc:identifier, in document order
    lString16 series;                    // calibre:series or belongs-to-collection
    lString16 seriesIndex;
    std::vector<BkEpubItem> manifest;
    // Manifest indexes in reading order: the linear items, then the
    // non-linear ones. Items missing from the manifest are left out; an item
    // listed several times is there as often (up to kEpubMaxItemReadings).
    std::vector<int> spine;
    // Parallel to `spine`: whether the item is laid out as a fixed page
    // (rendition:layout pre-paginated, the package's or its own).
    std::vector<bool> spineFixed;
    bool prePaginated = false;  // the package's rendition:layout
    lString16 navPath;          // EPUB 3 navigation document, empty when none
    lString16 ncxPath;          // EPUB 2 NCX, empty when none
    lString16 coverPath;        // the cover picture, empty when none is declared
    // The package element's dir, which the metadata inherits.
    BkDeclaredDirection packageDirection = BkDeclaredDirection::Unset;
    // The spine's page-progression-direction; Unset for "default" or none.
    BkDeclaredDirection pageProgression = BkDeclaredDirection::Unset;

    // The manifest item with this path, null when none. Lent.
    const BkEpubItem* findItemByPath(const lString16& itemPath) const;
    // The manifest item with this id, null when none. Lent.
    const BkEpubItem* findItemById(const lString16& itemId) const;
};

// One contents entry; `level` starts at 1.
struct BkEpubNavPoint {
    int level = 1;
    lString16 label;
    lString16 path;      // archive path of the target document; empty for a heading
    lString16 fragment;  // decoded fragment without "#"; empty for the document itself
};

// ------------------------------------------------------------ paths

// The archive path that `href` in the document at `basePath` names:
// relative to the document's folder, percent-decoded, "." and ".." steps
// applied. `fragment` (when given) receives the decoded part after "#".
// Empty for an href with a scheme ("http:", "file:"), an absolute path, a
// path that climbs above the archive root, or one holding a NUL or a
// backslash. An href that is only "#x" names the base document itself.
lString16 resolveEpubHref(const lString16& basePath, const lString16& href,
                          lString16* fragment = nullptr);

// Whether `href` has a URL scheme (letters, digits, "+-." then ":").
bool hasUrlScheme(const lString16& href);

// ------------------------------------------------------------ the archive

// Whether the archive is an EPUB: a "mimetype" entry holding
// application/epub+zip (stored or compressed), or a META-INF/container.xml.
bool isEpubArchive(BkContainer& archive);

// Whether META-INF/encryption.xml encrypts anything with a method other than
// the IDPF or Adobe font obfuscation, or META-INF/rights.xml exists: the
// publication is under DRM.
bool isEpubProtected(BkContainer& archive);

// The package document's path from META-INF/container.xml (the first
// rootfile of the OPF media type, else the first rootfile); when the
// container is missing or names nothing readable, the first ".opf" entry.
// Empty when there is none.
lString16 findEpubPackagePath(BkContainer& archive);

// Reads the package document at `packagePath`. False when it is missing,
// larger than kEpubMaxPackageBytes, or has no package element.
bool readEpubPackage(BkContainer& archive, const lString16& packagePath, BkEpubPackage& package);

// The contents: the navigation document's toc nav when there is one with
// entries, else the NCX's navMap. Empty when neither gives an entry.
std::vector<BkEpubNavPoint> readEpubNavigation(BkContainer& archive, const BkEpubPackage& package);

// ------------------------------------------------------------ fonts

// How an archive entry is hidden from copying (META-INF/encryption.xml).
enum class BkEpubObfuscation {
    None,
    Idpf,   // XOR of the first 1040 bytes with the SHA-1 of the unique identifier
    Adobe,  // XOR of the first 1024 bytes with the 16 bytes of the urn:uuid identifier
};

// Bytes of an obfuscated entry that the methods change.
const size_t kEpubIdpfObfuscatedBytes = 1040;
const size_t kEpubAdobeObfuscatedBytes = 1024;

// The obfuscated entries that encryption.xml lists, by archive path; empty
// when there is no such file. Entries under another method are not listed.
std::map<lString16, BkEpubObfuscation> readEpubObfuscation(BkContainer& archive);

// The key of the method for the package: 20 bytes (IDPF) or 16 (Adobe).
// Empty for None, and for Adobe when no identifier is a urn:uuid.
std::vector<uint8_t> epubObfuscationKey(BkEpubObfuscation method, const BkEpubPackage& package);

// Undoes the obfuscation in place (the XOR is its own inverse, so the same
// call obfuscates). Does nothing with an empty key.
void deobfuscateEpubFont(std::vector<uint8_t>& data, BkEpubObfuscation method,
                         const std::vector<uint8_t>& key);

// ------------------------------------------------------------ data: URLs

// Hostile-input limit: a data: URL holding more than this many bytes is not
// read (its picture shows its alt text instead).
const size_t kEpubMaxDataUrlBytes = 8u * 1024 * 1024;

// The media type (lower case, "text/plain" when none is named) and the bytes
// of a data: URL, base64 or percent-encoded (characters outside the escapes
// as UTF-8). False, with `bytes` empty, for another URL, a broken escape,
// base64 with characters outside its alphabet, no data, or more than
// kEpubMaxDataUrlBytes.
bool decodeDataUrl(const lString16& url, lString16& mediaType, std::vector<uint8_t>& bytes);

// Whether the bytes start like a picture the reader draws: PNG, JPEG, GIF,
// WebP, markup (SVG) or gzip (compressed SVG). A cheap check of the head,
// made before damaged data joins the book.
bool looksLikePicture(const std::vector<uint8_t>& bytes);

// ------------------------------------------------------------ import

// A fixed-layout page's declared side is at most this many CSS pixels; a
// larger declaration is not read (the page takes its first picture's size,
// else the reader's page).
const int kEpubMaxViewportSide = 4096;

// The attribute a fixed-layout document's section carries: "W H", its page
// size in CSS pixels, or "" when the document declares none.
extern const wchar_t* const kEpubFixedPageAttribute;

// The attribute the picture an inline <svg> becomes carries ("svg"): the
// publication's rules that name svg apply to it.
extern const wchar_t* const kEpubDrawingAttribute;

// What an import found beside the tree.
struct BkEpubImportResult {
    lString8 styleSheets;  // the documents' style sheets and <style> texts, in order
    lString16 title;       // an HTML file's <title>
    lString16 encoding;    // an HTML file's declared charset; empty for UTF-8
    int documentsRead = 0;
    // Archive path of each content document -> its number in reading order.
    std::map<lString16, int> documentNumbers;
    // Spine items that could not be read, for the log and the tests.
    std::vector<lString16> missingDocuments;
    // Content documents that are not well-formed XML (by number in reading
    // order) -> the first fault found. Each is read as far as it goes and
    // its section opens with a damage-note saying so.
    std::map<int, lString16> malformedDocuments;
};

// The id a content document's section gets ("d3" for the third), and the
// id of element `id` inside it ("d3.note1").
lString16 epubSectionId(int documentNumber);
lString16 epubElementId(int documentNumber, const lString16& id);

// Imports every spine document of `package` into `document` (an empty tree
// with the htmlElementTypes vocabulary) and writes the description from the
// package. Sets the document's resources to `archive`. False when not one
// content document could be read.
bool importEpubPublication(const SharedRef<BkContainer>& archive, const BkEpubPackage& package,
                           ldomDocument& document, BkEpubImportResult& result);

// The style sheet at `path` in the archive, its url(...) and @import names
// made archive paths (those leaving the archive empty). False when it is
// missing or larger than the importer's sheet limit (4 MiB).
bool readEpubStyleSheet(BkContainer& archive, const lString16& path, lString8& text);

// Whether the data at the start of `stream` looks like an HTML or XHTML
// document (a doctype or an html element before any other element). The
// position is back at 0 afterwards.
bool isHtmlStream(BkStream& stream);

// Imports one HTML or XHTML file into `document` (as for EPUB, one section;
// pictures and style sheets beside it are not read). False when the stream
// cannot be read.
bool importHtmlFile(const SharedRef<BkStream>& stream, ldomDocument& document,
                    BkEpubImportResult& result);

#endif
