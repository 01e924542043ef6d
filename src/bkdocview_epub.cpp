// Opening books read from HTML: EPUB publications and HTML files, their
// style sheets and their contents.
#include "bkdocview.h"

#include <set>

#include "bkdocfonts.h"
#include "bklog.h"

namespace {

// Headings that make the contents of a book without a navigation document.
const int kHeadingTocLevels = 3;

int headingLevel(const ldomElement* element) {
    static const lChar16* const kHeadings[] = {L"h1", L"h2", L"h3"};
    lString16 name = element->elementName();
    for (int level = 1; level <= kHeadingTocLevels; ++level)
        if (name == kHeadings[level - 1]) return level;
    return 0;
}

// Keeps the chain of open contents entries while a flat list of levelled
// entries is turned into a tree; a level deeper than the next one is taken
// as the next one.
class TocBuilder {
public:
    explicit TocBuilder(TocItem* root) : parents{root} {}

    void add(int level, const lString16& name, const DocPointer& position) {
        size_t depth = size_t(std::max(level, 1));
        if (depth > parents.size()) depth = parents.size();
        parents.resize(depth);
        parents.push_back(parents.back()->addChild(name, position));
    }

private:
    std::vector<TocItem*> parents;
};

// A publication's sheets import at most this many sheets in all.
const int kMaxImportedSheets = 256;

// @import in a publication's sheets: the names are archive paths already
// (the importer resolved them against the sheet that holds the rule). Each
// sheet is read once however often it is imported, so that sheets importing
// each other many times over cost no more than reading each of them.
class ArchiveSheetLoader : public BkCssImportLoader {
public:
    explicit ArchiveSheetLoader(BkContainer& archive) : archive(archive) {}

    bool loadSheet(const lString8& href, const lString8&, lString8& text,
                   lString8& resolvedName) override {
        lString16 path = decodeUtf8(href);
        if (path.empty() || int(loaded.size()) >= kMaxImportedSheets ||
            !loaded.insert(path).second || !readEpubStyleSheet(archive, path, text))
            return false;
        resolvedName = href;
        return true;
    }

private:
    BkContainer& archive;
    std::set<lString16> loaded;
};

}  // namespace

ldomElement* BkDocView::findNavTarget(const NavigationEntry& entry) const {
    lString16 id = entry.targetId;
    for (int attempt = 0; attempt < 2 && !id.empty(); ++attempt) {
        uint32_t value = document->findValueIndex(id);
        ldomElement* target =
            value == lxmlDocBase::NO_VALUE_INDEX ? nullptr : document->getElementById(value);
        if (target) return target;
        // A fragment the document lacks (often the id of its body, which
        // the tree does not keep) leads to the document's section.
        int dot = id.find(lString16(L"."));
        id = dot > 0 ? id.substr(0, dot) : lString16();
    }
    return nullptr;
}

void BkDocView::startHtmlDocument() {
    docStyleSheet.reset();
    document.reset(new ldomDocument(htmlElementTypes, fb2AttributeNames, fb2NamespaceNames));
    docStyleSheet.reset(new BkDocumentStyleSheet(document.get()));
}

void BkDocView::applyHtmlStyleSheets(const lString8& sheets) {
    bookSheets = sheets;
    docStyleSheet->clear();
    parseStyleSheet(*docStyleSheet, lString8(kHtmlStyleSheet));
    if (!sheets.empty() && !archive.isNull()) {
        ArchiveSheetLoader loader(*archive);
        parseStyleSheet(*docStyleSheet, sheets, &loader);
    } else if (!sheets.empty()) {
        parseStyleSheet(*docStyleSheet, sheets);
    }
    bookFontFaces = docStyleSheet->getFontFaces().size();
    // The book's `body` rules are meant for each content document; the
    // tree's one body holding them all keeps no margins of its own.
    parseStyleSheet(*docStyleSheet,
                    lString8("FictionBook > body { margin-left: 0px; margin-right: 0px; "
                             "margin-top: 0px; margin-bottom: 0px }\n"));
    if (styleSheet != lString8(kDefaultStyleSheet)) parseStyleSheet(*docStyleSheet, styleSheet);
}

bool BkDocView::importEpubBook() {
    if (isEpubProtected(*archive)) {
        openError = BkOpenError::Protected;
        return false;
    }
    if (!usesOnlyDeflate(*archive)) {
        openError = BkOpenError::UnknownPacking;
        return false;
    }
    BkEpubPackage package;
    lString16 packagePath = findEpubPackagePath(*archive);
    if (packagePath.empty() || !readEpubPackage(*archive, packagePath, package)) {
        OMLog::warn("EPUB without a readable package document");
        openError = BkOpenError::Damaged;
        return false;
    }
    startHtmlDocument();
    BkEpubImportResult result;
    if (!importEpubPublication(archive, package, *document, result)) {
        openError = BkOpenError::NoContent;
        return false;
    }
    for (const lString16& missing : result.missingDocuments)
        OMLog::warn("EPUB content document %s is missing", encodeUtf8(missing).c_str());
    applyHtmlStyleSheets(result.styleSheets);
    epubPackage = package;
    if (publisherFonts) loadPublisherFonts();
    docFormat = BK_DOC_FORMAT_EPUB;
    formatVersion = package.version;
    encodingName = lString16(L"utf-8");
    for (const BkEpubNavPoint& point : readEpubNavigation(*archive, package)) {
        auto number = result.documentNumbers.find(point.path);
        lString16 target;
        if (number != result.documentNumbers.end())
            target = point.fragment.empty() ? epubSectionId(number->second)
                                            : epubElementId(number->second, point.fragment);
        navigation.push_back({point.level, point.label, target, point.path.empty()});
    }
    return true;
}

void BkDocView::loadPublisherFonts() {
    if (!document || !docStyleSheet || archive.isNull()) return;
    const std::vector<BkCssFontFace>& faces = docStyleSheet->getFontFaces();
    std::vector<BkCssFontFace> rules(faces.begin(),
                                     faces.begin() + std::min(bookFontFaces, faces.size()));
    if (rules.empty()) return;
    std::shared_ptr<BkEmbeddedFonts> fonts = engine.fonts().createEmbeddedFonts();
    if (!fonts) return;
    BkEmbeddedFontsLoad load = loadEmbeddedFonts(*archive, epubPackage, rules, *fonts);
    if (load.skipped > 0)
        OMLog::warn("%d @font-face rules left out: a book loads at most %d faces", load.skipped,
                    kMaxEmbeddedFaces);
    document->setEmbeddedFonts(load.loaded > 0 ? fonts : nullptr);
}

void BkDocView::setPublisherFonts(bool on) {
    if (on == publisherFonts) return;
    publisherFonts = on;
    if (!document || docFormat != BK_DOC_FORMAT_EPUB) return;
    if (on) {
        loadPublisherFonts();
    } else {
        document->setEmbeddedFonts(nullptr);
    }
    relayout();
}

std::vector<BkEmbeddedFaceInfo> BkDocView::getEmbeddedFaces() const {
    BkEmbeddedFonts* fonts = document ? document->getEmbeddedFonts() : nullptr;
    return fonts ? fonts->getFaces() : std::vector<BkEmbeddedFaceInfo>();
}

bool BkDocView::importHtmlBook() {
    startHtmlDocument();
    BkEpubImportResult result;
    if (!importHtmlFile(stream, *document, result)) {
        openError = BkOpenError::Damaged;
        return false;
    }
    applyHtmlStyleSheets(result.styleSheets);
    docFormat = BK_DOC_FORMAT_HTML;
    encodingName = result.encoding.empty() ? lString16(L"utf-8") : result.encoding;
    return true;
}

void BkDocView::buildHtmlToc() {
    TocBuilder builder(&toc);
    if (!navigation.empty()) {
        std::vector<ldomElement*> targets;
        for (const NavigationEntry& entry : navigation)
            targets.push_back(findNavTarget(entry));
        for (size_t i = 0; i < navigation.size(); ++i) {
            // A heading without a target of its own leads to its first entry
            // that has one; an entry whose target is gone is left out, and
            // the entries below it go to the entry before it.
            ldomElement* target = targets[i];
            for (size_t k = i + 1; navigation[i].heading && !target && k < navigation.size() &&
                                   navigation[k].level > navigation[i].level;
                 ++k)
                target = targets[k];
            if (target)
                builder.add(navigation[i].level, navigation[i].label, DocPointer(target, 0));
        }
        return;
    }
    ldomElement* body = getFirstBody();
    if (!body) return;
    body->forEachElement([&](ldomNode* node) {
        ldomElement* element = static_cast<ldomElement*>(node);
        int level = headingLevel(element);
        if (level == 0) return;
        lString16 name = element->getText(' ');
        name.collapseSpaces(false, false, false);
        if (!name.empty()) builder.add(level, name, DocPointer(element, 0));
    });
}
