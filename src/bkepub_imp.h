// Shared by the bkepub_*.cpp files only: small XML documents (container,
// package, NCX, navigation) read into a scratch tree, and the walks over it.
#ifndef OMBREL_BKEPUB_IMP_H
#define OMBREL_BKEPUB_IMP_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bkepub.h"
#include "ldomdocument.h"
#include "ldomwriter.h"

namespace bkepub {

// The entry read whole into a scratch tree (no vocabulary: every element
// keeps its text). Null when the entry is missing, empty or larger than
// kEpubMaxPackageBytes.
std::unique_ptr<ldomDocument> readXmlEntry(BkContainer& archive, const lString16& path);

// Whether the element's local name (without prefix) is `name`, ASCII case
// folded.
bool hasLocalName(const ldomNode* node, const char* name);
// The first element below `from` (depth first, `from` excluded) with this
// local name; null when none.
ldomElement* findDescendant(ldomElement* from, const char* name);
// Calls `visit` on every element below `from` with this local name, in
// document order.
void forEachDescendant(ldomElement* from, const char* name,
                       const std::function<void(ldomElement*)>& visit);
// The value of the attribute with this local name in any namespace; empty
// when absent.
lString16 attributeOf(const ldomElement* element, const char* name);
// The text below the element with its blanks collapsed.
lString16 collapsedText(const ldomNode* node);
// Whether the space-separated `list` holds `word`.
bool hasWord(const lString16& list, const char* word);

// The obfuscation method an encryption.xml Algorithm names; None for any
// other (a real encryption: DRM).
BkEpubObfuscation obfuscationOfAlgorithm(const lString16& algorithm);

// ------------------------------------------------------------ content import

// What the import of every content document of one book shares.
struct ImportContext {
    BkContainer* archive = nullptr;  // lent; null for a lone HTML file
    // Archive path of each imported content document -> its section number.
    std::map<lString16, int> documentNumbers;
    std::set<lString16> sheetsRead;  // linked style sheets already taken
    // Archive path of a picture the engine cannot draw -> the path of the
    // drawable picture its manifest fallback chain leads to.
    std::map<lString16, lString16> pictureFallbacks;
    // The publication's resources: a picture the manifest does not list is
    // not part of the book and is not shown. Empty for a lone HTML file,
    // whose pictures are not read at all.
    std::set<lString16> manifestPaths;
    // Archive path of each manifest item -> its media type as the manifest
    // states it: it decides whether an audio or video source is playable.
    std::map<lString16, lString16> manifestTypes;
    BkEpubImportResult* result = nullptr;
    lString16 charset;  // the decoder to read with; empty: UTF-8 or as declared
    // The page size the document being read declares, CSS pixels: its
    // <meta name="viewport"> width and height, else its first drawing's
    // viewBox or width and height; 0 when it declares none.
    int viewportWidth = 0;
    int viewportHeight = 0;
    // The document being read is a fixed-layout page: its drawings are
    // drawn as its maker set them, never set anew as text.
    bool fixedLayout = false;
};

// Reads one content document into the writer, inside a section the caller
// opened: the body's content is emitted with ids, links and picture paths
// rewritten, the head's title, style sheets and <style> texts go to the
// result. `lenient` reads HTML rules (void tags without a slash, paragraphs
// closed by the next block, names in any case). False when nothing could be
// read from the stream.
bool importContentDocument(const SharedRef<BkStream>& stream, ldomDocumentWriter& writer,
                           ImportContext& context, int documentNumber,
                           const lString16& documentPath, bool lenient);

// The html or body element of a content document as the flow of its pages
// needs it: its name ("html", "body"), class list, id and style attribute.
struct BkRootElement {
    std::string name;
    lString16 classes;
    lString16 id;
    lString16 style;
};

// The writing-mode, text-orientation and underline and emphasis position
// declarations that the document's
// sheets (their text, joined) give its html or body element through rules
// for html, body, :root or their class or id, then those of their style
// attributes (html's first), as declarations for the section that stands
// for the document; empty when there are none. Other selectors that might
// reach them (descendants, attributes) are not looked at.
lString16 rootFlowStyle(const lString8& documentSheets, const std::vector<BkRootElement>& roots);

// A style sheet's text with every relative url(...) rewritten to the archive
// path it names from `sheetPath` (so that fonts load from the right entry
// once several sheets are joined); URLs that leave the archive become empty.
lString8 resolveSheetUrls(const lString8& sheet, const lString16& sheetPath);

}  // namespace bkepub

#endif
