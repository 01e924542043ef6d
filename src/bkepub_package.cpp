// The EPUB archive and its package document: recognition, protection,
// container.xml, and the OPF's metadata, manifest and spine.
#include <map>

#include "bkepub_imp.h"
#include "bklog.h"
#include "bkxmlparser.h"
#include "ldomwriter.h"

const char* const kEpubMimeType = "application/epub+zip";

namespace bkepub {

namespace {

// The XML parser gets the bytes through a memory stream, so that the size
// check happens before anything is parsed.
SharedRef<BkStream> openLimitedEntry(BkContainer& archive, const lString16& path) {
    if (path.empty()) return SharedRef<BkStream>();
    SharedRef<BkStream> entry = archive.openStream(path.c_str(), BK_OM_READ);
    if (entry.isNull()) return SharedRef<BkStream>();
    // The size is checked before parsing because the whole entry becomes a tree in memory. An
    // empty entry is refused silently, one over the limit with a warning.
    uint32_t size = entry->getSize();
    if (size == 0 || size > kEpubMaxPackageBytes) {
        if (size) OMLog::warn("%s is too large to read", encodeUtf8(path).c_str());
        return SharedRef<BkStream>();
    }
    return entry;
}

}  // namespace

// The outcome of the parse is not examined, so a non-null result means that the entry could be
// opened, not that it was well formed. Callers therefore look for the elements they need and cope
// with their absence.
std::unique_ptr<ldomDocument> readXmlEntry(BkContainer& archive, const lString16& path) {
    SharedRef<BkStream> entry = openLimitedEntry(archive, path);
    if (entry.isNull()) return nullptr;
    // The writer works on a plain pointer to the document. It is declared after the document, so
    // it is destroyed while the tree still exists, which the move into the return value does not
    // change.
    std::unique_ptr<ldomDocument> document(new ldomDocument(nullptr, nullptr, nullptr));
    ldomDocumentWriter writer(document.get());
    BkXMLParser parser(entry, &writer);
    parser.Parse();
    return document;
}

// Only the node's name is folded, so `name` must be given in lower case: "navmap" matches navMap,
// while "navMap" would match nothing. Null and text nodes give false, which lets callers test
// children before casting them to elements.
bool hasLocalName(const ldomNode* node, const char* name) {
    if (!node || !node->isElement()) return false;
    lString16 local = node->elementName();
    local.toLower();
    return local == lString16(name);
}

ldomElement* findDescendant(ldomElement* from, const char* name) {
    ldomElement* found = nullptr;
    if (!from) return nullptr;
    from->forEachElement([&](ldomNode* node) {
        // The walk goes on over the rest of the tree after a match, and the test of `found` is
        // what keeps the first one.
        if (!found && node != from && hasLocalName(node, name))
            found = static_cast<ldomElement*>(node);
    });
    return found;
}

// Matches nested inside other matches are visited too. A null `from` visits nothing, so the result
// of findDescendant can be passed on unchecked.
void forEachDescendant(ldomElement* from, const char* name,
                       const std::function<void(ldomElement*)>& visit) {
    if (!from) return;
    from->forEachElement([&](ldomNode* node) {
        if (node != from && hasLocalName(node, name)) visit(static_cast<ldomElement*>(node));
    });
}

// Unlike element names, attribute names are compared with their case, so "Algorithm" must be
// spelled as in the document. The first attribute with the local name wins whatever its prefix. An
// absent attribute and an empty one give the same result; code that must tell them apart has to
// walk the attributes itself, as languageOf does.
lString16 attributeOf(const ldomElement* element, const char* name) {
    if (!element) return lString16();
    ldomDocument* document = element->getDocument();
    lString16 wanted(name);
    for (int i = 0; i < element->attributeCount(); ++i) {
        const ldomAttribute* attribute = element->getAttribute(i);
        if (document->getAttrName(attribute->attrId) == wanted)
            return document->getValue(attribute->valueIndex);
    }
    return lString16();
}

lString16 collapsedText(const ldomNode* node) {
    if (!node) return lString16();
    lString16 text = node->getText(' ');
    text.collapseSpaces(false, false, false);
    return text;
}

// Whole words are compared, with their case: "nav" is found in "nav scripted" but not in
// "navigation".
bool hasWord(const lString16& list, const char* word) {
    StringList16 words;
    split(list, ' ', true, words);
    lString16 wanted(word);
    for (int i = 0; i < words.count(); ++i)
        if (words[i] == wanted) return true;
    return false;
}

}  // namespace bkepub

using namespace bkepub;

namespace {

// The encryption methods that only hide fonts from copying; anything else
// in encryption.xml is DRM.
bool isFontObfuscation(const lString16& algorithm) {
    return obfuscationOfAlgorithm(algorithm) != BkEpubObfuscation::None;
}

// Reads the start of a small text entry, at most 63 bytes so that the buffer keeps a final zero.
// `got` starts at zero, so a read that delivers nothing gives an empty text, the same as a missing
// entry.
lString16 trimmedEntryText(BkContainer& archive, const char* name, uint32_t maxBytes) {
    SharedRef<BkStream> entry = archive.openStream(lString16(name).c_str(), BK_OM_READ);
    if (entry.isNull()) return lString16();
    char buffer[64] = {0};
    uint32_t got = 0;
    uint32_t want = std::min<uint32_t>(maxBytes, sizeof(buffer) - 1);
    entry->read(buffer, want, &got);
    lString16 text = decodeUtf8(buffer, int(got));
    text.collapseSpaces(false, false, false);
    return text;
}

// EPUB 3 refines metadata with <meta refines="#id" property="...">.
struct Refinements {
    // The keys are ids without their leading "#", and are not empty, as readRefinements skips a
    // bare "#". Looking up an element that has no id therefore finds nothing.
    std::map<lString16, lString16> roles;            // creator id -> role
    std::map<lString16, lString16> collectionTypes;  // collection id -> type
    std::map<lString16, lString16> groupPositions;   // collection id -> position
};

// Gathers the refinements in one pass before the elements are read, since a meta may stand before
// or after the element it refines. The kind of element is not checked here. When a property is
// given twice for one id, the later value replaces the earlier.
Refinements readRefinements(ldomElement* metadata) {
    Refinements found;
    forEachDescendant(metadata, "meta", [&](ldomElement* meta) {
        lString16 refines = attributeOf(meta, "refines");
        if (refines.length() < 2 || refines[0] != '#') return;
        // For example "#c1" is stored under "c1", the form in which the element's own id attribute
        // gives it.
        lString16 id = refines.substr(1, refines.length());
        lString16 property = attributeOf(meta, "property");
        lString16 value = collapsedText(meta);
        if (property == L"role") found.roles[id] = value;
        if (property == L"collection-type") found.collectionTypes[id] = value;
        if (property == L"group-position") found.groupPositions[id] = value;
    });
    return found;
}

// What a metadata element inherits from the package element: its dir and
// its xml:lang.
struct Inherited {
    BkDeclaredDirection direction;
    lString16 language;
};

BkTextDirection directionOf(const ldomElement* element, const Inherited& inherited,
                            const lString16& text) {
    return resolveDirection(parseDirAttribute(attributeOf(element, "dir")), inherited.direction,
                            text);
}

// xml:lang is found by its local name; an empty value says "unknown" and
// does not inherit.
lString16 languageOf(const ldomElement* element, const Inherited& inherited) {
    for (int i = 0; i < element->attributeCount(); ++i) {
        const ldomAttribute* attribute = element->getAttribute(i);
        if (element->getDocument()->getAttrName(attribute->attrId) == L"lang") {
            lString16 value = element->getDocument()->getValue(attribute->valueIndex);
            return value.trim();
        }
    }
    return inherited.language;
}

void readCreators(ldomElement* metadata, const Refinements& refinements, const Inherited& inherited,
                  BkEpubPackage& package) {
    forEachDescendant(metadata, "creator", [&](ldomElement* creator) {
        BkEpubCreator entry;
        entry.name = collapsedText(creator);
        if (entry.name.empty()) return;
        entry.direction = directionOf(creator, inherited, entry.name);
        entry.role = attributeOf(creator, "role");  // EPUB 2: opf:role
        auto refined = refinements.roles.find(attributeOf(creator, "id"));
        // A role given by refinement replaces the one from the attribute when a creator has both.
        if (refined != refinements.roles.end()) entry.role = refined->second;
        entry.role.trim();
        package.creators.push_back(entry);
    });
}

// Takes the series from either calibre's name/content pairs or an EPUB 3 collection, whichever
// comes first in document order. Once a series is set, later collections are passed over. The
// index is filled separately, so it may come before or after the name.
void readSeries(ldomElement* metadata, const Refinements& refinements, BkEpubPackage& package) {
    forEachDescendant(metadata, "meta", [&](ldomElement* meta) {
        lString16 name = attributeOf(meta, "name");
        lString16 content = attributeOf(meta, "content");
        content.trim();
        if (name == L"calibre:series" && package.series.empty()) package.series = content;
        if (name == L"calibre:series_index" && package.seriesIndex.empty())
            package.seriesIndex = content;
        if (attributeOf(meta, "property") != L"belongs-to-collection" || !package.series.empty())
            return;
        lString16 id = attributeOf(meta, "id");
        // A collection with no type given is accepted as a series; one with a type must say
        // "series".
        auto type = refinements.collectionTypes.find(id);
        // A collection typed as a set is not a series.
        if (type != refinements.collectionTypes.end() && type->second != L"series") return;
        package.series = collapsedText(meta);
        auto position = refinements.groupPositions.find(id);
        // The collection's own position replaces an index read earlier, since it belongs to the
        // series just taken.
        if (position != refinements.groupPositions.end()) package.seriesIndex = position->second;
    });
    // "1.0" reads as the first of the series.
    if (package.seriesIndex.endsWith(lString16(L".0")))
        package.seriesIndex = package.seriesIndex.substr(0, package.seriesIndex.length() - 2);
}

// Needs the package direction already set and the manifest already read: titles and creators
// inherit the first, and the cover id is looked up in the second.
void readMetadata(ldomElement* packageElement, BkEpubPackage& package) {
    ldomElement* metadata = findDescendant(packageElement, "metadata");
    if (!metadata) return;
    Refinements refinements = readRefinements(metadata);
    // The package element has nothing to inherit from, so an empty Inherited is passed, and a
    // missing xml:lang gives an empty language.
    Inherited inherited{package.packageDirection, languageOf(packageElement, Inherited())};
    // EPUB 3 may mark one title as the main one; otherwise the first counts.
    forEachDescendant(metadata, "title", [&](ldomElement* title) {
        lString16 text = collapsedText(title);
        if (text.empty()) return;
        lString16 id = attributeOf(title, "id");
        bool main = false;
        // A title without an id cannot be marked as main, as no meta can point to it. Every title
        // scans the metas again, so their order relative to the titles does not matter.
        forEachDescendant(metadata, "meta", [&](ldomElement* meta) {
            main = main || (!id.empty() && attributeOf(meta, "refines") == lString16(L"#") + id &&
                            attributeOf(meta, "property") == L"title-type" &&
                            collapsedText(meta) == L"main");
        });
        // With titles A and B where B is main, A is stored first and then replaced by B. If A is
        // main, B is passed over. Direction and language are set along with the text so that the
        // three describe the same title.
        if (!package.title.empty() && !main) return;
        package.title = text;
        package.titleDirection = directionOf(title, inherited, text);
        package.titleLanguage = languageOf(title, inherited);
    });
    readCreators(metadata, refinements, inherited, package);
    if (ldomElement* language = findDescendant(metadata, "language"))
        package.language = collapsedText(language);
    lString16 uniqueId = attributeOf(packageElement, "unique-identifier");
    uniqueId.trim();
    // All identifiers are kept in order, and the first also becomes `identifier`. The one whose id
    // the package element names becomes `uniqueIdentifier`.
    forEachDescendant(metadata, "identifier", [&](ldomElement* identifier) {
        lString16 text = collapsedText(identifier);
        package.identifiers.push_back(text);
        if (package.identifiers.size() == 1) package.identifier = text;
        if (!uniqueId.empty() && attributeOf(identifier, "id") == uniqueId)
            package.uniqueIdentifier = text;
    });
    // When unique-identifier is missing or names no identifier with text, the first identifier
    // stands in for it.
    if (package.uniqueIdentifier.empty()) package.uniqueIdentifier = package.identifier;
    readSeries(metadata, refinements, package);
    forEachDescendant(metadata, "meta", [&](ldomElement* meta) {
        // A layout meta with a refines attribute speaks of one part of the publication, so it must
        // not change the default for the whole package.
        if (attributeOf(meta, "property") == L"rendition:layout" &&
            attributeOf(meta, "refines").empty())
            package.prePaginated = collapsedText(meta) == L"pre-paginated";
        // A cover already found through the manifest's cover-image property is kept. An id that
        // matches no item leaves the path empty, so a later cover meta can still supply it.
        if (attributeOf(meta, "name") == L"cover" && package.coverPath.empty()) {
            // EPUB 2 names the manifest id of the cover picture.
            lString16 id = attributeOf(meta, "content");
            for (const BkEpubItem& item : package.manifest)
                if (item.id == id) package.coverPath = item.path;
        }
    });
}

// Positions in `manifest` matter: readSpine stores them as the spine's entries, so items must not
// be removed or reordered after that. A package without a manifest element simply yields no items.
void readManifest(ldomElement* packageElement, BkEpubPackage& package) {
    ldomElement* manifest = findDescendant(packageElement, "manifest");
    forEachDescendant(manifest, "item", [&](ldomElement* element) {
        BkEpubItem item;
        item.id = attributeOf(element, "id");
        item.path = resolveEpubHref(package.path, attributeOf(element, "href"));
        item.mediaType = attributeOf(element, "media-type");
        item.mediaType.trim();
        // Lower case here lets readSpine compare the media type with a lower-case literal.
        item.mediaType.toLower();
        item.properties = attributeOf(element, "properties");
        item.fallback = attributeOf(element, "fallback");
        // An item whose href resolves to no path is left out, so a spine entry naming it is later
        // reported as missing from the manifest.
        if (item.path.empty()) return;
        // The first item with the nav property wins, and likewise the first with cover-image.
        if (hasWord(item.properties, "nav") && package.navPath.empty()) package.navPath = item.path;
        if (hasWord(item.properties, "cover-image") && package.coverPath.empty())
            package.coverPath = item.path;
        package.manifest.push_back(item);
    });
}

// A spine item's own rendition:layout property wins over the package's.
bool isPrePaginated(const BkEpubPackage& package, const lString16& itemProperties) {
    // An item that states both layouts is taken as pre-paginated, because that word is tested
    // first.
    if (hasWord(itemProperties, "rendition:layout-pre-paginated")) return true;
    if (hasWord(itemProperties, "rendition:layout-reflowable")) return false;
    return package.prePaginated;
}

// Turns the itemrefs into manifest indices and must run after readManifest and readMetadata, whose
// items and `prePaginated` default it uses. Linear items come first and linear="no" items are
// moved behind them: the order a, b (no), c gives a, c, b.
void readSpine(ldomElement* packageElement, BkEpubPackage& package) {
    ldomElement* spine = findDescendant(packageElement, "spine");
    if (!spine) return;
    package.pageProgression = parseDirAttribute(attributeOf(spine, "page-progression-direction"));
    // "default" leaves the choice to the reader, as no value does.
    if (package.pageProgression == BkDeclaredDirection::Auto)
        package.pageProgression = BkDeclaredDirection::Unset;
    // Maps each id to its position in the manifest. emplace does not overwrite, so the first item
    // with a repeated id is used, as in findItemById.
    std::map<lString16, int> byId;
    for (size_t i = 0; i < package.manifest.size(); ++i)
        byId.emplace(package.manifest[i].id, int(i));
    lString16 tocId = attributeOf(spine, "toc");
    auto ncx = byId.find(tocId);
    if (ncx != byId.end()) package.ncxPath = package.manifest[size_t(ncx->second)].path;
    std::vector<int> nonLinear;
    // One flag per spine entry, kept in two lists that are split and joined exactly like the
    // indices, so that spineFixed[i] describes spine[i]. Each push to one list needs its push to
    // the other.
    std::vector<bool> linearFixed, nonLinearFixed;
    // Counts the accepted readings of each manifest item, indexed like the manifest.
    std::vector<int> listed(package.manifest.size(), 0);
    bool warned = false;
    forEachDescendant(spine, "itemref", [&](ldomElement* itemref) {
        auto item = byId.find(attributeOf(itemref, "idref"));
        if (item == byId.end()) {
            OMLog::warn("spine item %s is not in the manifest",
                        encodeUtf8(attributeOf(itemref, "idref")).c_str());
            return;
        }
        // An item may be listed again (it is then read again, as its own
        // pages); a spine that repeats it over and over reads it at most
        // kEpubMaxItemReadings times.
        if (listed[size_t(item->second)] >= kEpubMaxItemReadings) return;
        // Linear and non-linear items share one limit, so both lists are counted. `warned` keeps a
        // very long spine from logging a line for each item left out.
        if (int(package.spine.size() + nonLinear.size()) >= kEpubMaxSpineItems) {
            if (!warned) OMLog::warn("spine items past %d are left out", kEpubMaxSpineItems);
            warned = true;
            return;
        }
        ++listed[size_t(item->second)];
        lString16 linear = attributeOf(itemref, "linear");
        linear.trim();
        bool fixed = isPrePaginated(package, attributeOf(itemref, "properties"));
        // Just the value "no" moves an item to the end; a missing or different value counts as
        // linear.
        if (linear == L"no") {
            nonLinear.push_back(item->second);
            nonLinearFixed.push_back(fixed);
        } else {
            package.spine.push_back(item->second);
            linearFixed.push_back(fixed);
        }
    });
    package.spine.insert(package.spine.end(), nonLinear.begin(), nonLinear.end());
    package.spineFixed = linearFixed;
    package.spineFixed.insert(package.spineFixed.end(), nonLinearFixed.begin(),
                              nonLinearFixed.end());
    // Used when the spine's toc attribute leads to no path. There is no early exit, so with
    // several NCX items the last is taken.
    if (package.ncxPath.empty())
        for (const BkEpubItem& item : package.manifest)
            if (item.mediaType == L"application/x-dtbncx+xml") package.ncxPath = item.path;
}

}  // namespace

// The pointer refers to an element of `manifest`, so it is valid only until that vector changes or
// the package goes away. The first match is returned when a path is listed twice.
const BkEpubItem* BkEpubPackage::findItemByPath(const lString16& itemPath) const {
    for (const BkEpubItem& item : manifest)
        if (item.path == itemPath) return &item;
    return nullptr;
}

const BkEpubItem* BkEpubPackage::findItemById(const lString16& itemId) const {
    for (const BkEpubItem& item : manifest)
        if (item.id == itemId) return &item;
    return nullptr;
}

bool isEpubArchive(BkContainer& archive) {
    // The expected type is 20 characters long, so 40 bytes leave room for line ends or blanks
    // after it. When the entry is missing or differs, the presence of container.xml is enough; its
    // content is not examined here.
    if (trimmedEntryText(archive, "mimetype", 40) == lString16(kEpubMimeType)) return true;
    SharedRef<BkStream> container =
        archive.openStream(lString16(L"META-INF/container.xml").c_str(), BK_OM_READ);
    return !container.isNull();
}

bool isEpubProtected(BkContainer& archive) {
    SharedRef<BkStream> rights =
        archive.openStream(lString16(L"META-INF/rights.xml").c_str(), BK_OM_READ);
    // The presence of this entry alone decides; its content is not read.
    if (!rights.isNull()) return true;
    std::unique_ptr<ldomDocument> encryption =
        readXmlEntry(archive, lString16(L"META-INF/encryption.xml"));
    if (!encryption) return false;
    bool protectedData = false;
    forEachDescendant(encryption->getRootNode(), "encryptionmethod", [&](ldomElement* method) {
        if (!isFontObfuscation(attributeOf(method, "Algorithm"))) protectedData = true;
    });
    return protectedData;
}

// Tries three sources in turn: the first rootfile with the package media type, the first rootfile
// with any path, then the first archive entry ending in .opf. Empty when all fail.
lString16 findEpubPackagePath(BkContainer& archive) {
    std::unique_ptr<ldomDocument> container =
        readXmlEntry(archive, lString16(L"META-INF/container.xml"));
    lString16 first;
    lString16 opf;
    if (container) {
        forEachDescendant(container->getRootNode(), "rootfile", [&](ldomElement* rootfile) {
            // full-path is relative to the archive's root, hence the empty base path.
            lString16 path = resolveEpubHref(lString16(), attributeOf(rootfile, "full-path"));
            if (path.empty()) return;
            // Remembered in case no rootfile has the right type. With a PDF listed before the
            // package, `first` is the PDF but `opf` is returned.
            if (first.empty()) first = path;
            if (opf.empty() &&
                attributeOf(rootfile, "media-type") == L"application/oebps-package+xml")
                opf = path;
        });
    }
    if (!opf.empty()) return opf;
    if (!first.empty()) return first;
    // A container that is missing or names nothing: the first package found.
    for (int i = 0; i < archive.getObjectCount(); ++i) {
        const BkContainerItemInfo* item = archive.getObjectInfo(i);
        if (!item || !item->getName()) continue;
        lString16 name(item->getName());
        // Folding the case changes the string in place, so it is done on a copy and the entry's
        // name is returned as the archive spells it.
        lString16 lower = name;
        if (lower.toLower().endsWith(lString16(L".opf"))) return name;
    }
    return lString16();
}

// The package is reset first, so after a false result it holds nothing from an earlier book, just
// the path given.
bool readEpubPackage(BkContainer& archive, const lString16& packagePath, BkEpubPackage& package) {
    package = BkEpubPackage();
    package.path = packagePath;
    std::unique_ptr<ldomDocument> opf = readXmlEntry(archive, packagePath);
    if (!opf) return false;
    ldomElement* packageElement = findDescendant(opf->getRootNode(), "package");
    if (!packageElement) return false;
    package.version = attributeOf(packageElement, "version");
    package.version.trim();
    package.packageDirection = parseDirAttribute(attributeOf(packageElement, "dir"));
    // The order is required: the metadata looks up the cover among the manifest's items, and the
    // spine needs both those items and the layout default from the metadata.
    readManifest(packageElement, package);
    readMetadata(packageElement, package);
    readSpine(packageElement, package);
    return true;
}
