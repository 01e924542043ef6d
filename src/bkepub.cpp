// The book's frame around the content documents: the description written
// from the package, one section per spine document in reading order.
#include "bkepub.h"

#include "bkepub_imp.h"
#include "bklog.h"
#include "ldomwriter.h"

#include <cctype>

using namespace bkepub;

namespace {

// Bytes looked at to recognise an HTML file.
const int kHtmlSniffBytes = 1024;

void writeTextElement(ldomDocumentWriter& writer, const lChar16* name, const lString16& text) {
    if (text.empty()) return;
    writer.OnElementOpen(L"", name);
    writer.OnText(text.c_str(), text.length(), 0, 0, 0);
    writer.OnElementClose(L"", name);
}

void writeDescription(ldomDocumentWriter& writer, const BkEpubPackage& package,
                      const lString16& title) {
    writer.OnElementOpen(L"", L"description");
    writer.OnElementOpen(L"", L"title-info");
    writeTextElement(writer, L"book-title", title);
    for (const BkEpubCreator& creator : package.creators) {
        if (!isEpubAuthor(creator)) continue;
        writer.OnElementOpen(L"", L"author");
        writeTextElement(writer, L"nickname", creator.name);
        writer.OnElementClose(L"", L"author");
    }
    writeTextElement(writer, L"lang", package.language);
    if (!package.series.empty()) {
        writer.OnElementOpen(L"", L"sequence");
        writer.OnAttribute(L"", L"name", package.series.c_str());
        if (!package.seriesIndex.empty())
            writer.OnAttribute(L"", L"number", package.seriesIndex.c_str());
        writer.OnElementClose(L"", L"sequence");
    }
    if (!package.coverPath.empty()) {
        writer.OnElementOpen(L"", L"coverpage");
        writer.OnElementOpen(L"", L"image");
        writer.OnAttribute(L"l", L"href", package.coverPath.c_str());
        writer.OnElementClose(L"", L"image");
        writer.OnElementClose(L"", L"coverpage");
    }
    writer.OnElementClose(L"", L"title-info");
    writer.OnElementClose(L"", L"description");
}

// The formats a publication's pages are written in.
bool isContentDocument(const BkEpubItem& item) {
    const lString16& type = item.mediaType;
    return type == L"application/xhtml+xml" || type == L"text/html" || type == L"image/svg+xml";
}

// Other markup, read for its text when no fallback leads to a page.
bool isReadableMarkup(const BkEpubItem& item) {
    const lString16& type = item.mediaType;
    return type == L"application/xml" || type == L"text/xml" || type.empty();
}

// The item a spine entry is read from: the entry itself when it is a page,
// else the first page its fallback chain leads to, else the entry when it
// is markup that reads as text; null when none.
const BkEpubItem* spineDocumentFor(const BkEpubPackage& package, const BkEpubItem& listed) {
    const BkEpubItem* item = &listed;
    for (int step = 0; item && !isContentDocument(*item) && step < kEpubMaxFallbackSteps; ++step)
        item = item->fallback.empty() ? nullptr : package.findItemById(item->fallback);
    if (item && isContentDocument(*item)) return item;
    return isReadableMarkup(listed) ? &listed : nullptr;
}

// How the layout will take a child, judged by the vocabulary (the style
// sheets are not applied yet): line breaks and pictures go with the text.
bool isBlockChild(const ldomNode* node, uint16_t breakId) {
    if (!node->isElement()) return false;
    const ldomElementType* type = node->getElementType();
    if (!type || type->display != ldomElementType::DISPLAY_BLOCK) return false;
    return node->elementId() != breakId;
}

bool isBlankText(const ldomNode* node) {
    ldomTextBytes utf8 = static_cast<const ldomText*>(node)->getUtf8();
    for (int i = 0; i < utf8.length(); ++i)
        if (utf8[i] != ' ' && utf8[i] != '\t' && utf8[i] != '\n' && utf8[i] != '\r') return false;
    return true;
}

bool isInlineContent(const ldomNode* node, uint16_t breakId) {
    if (node->isText()) return !isBlankText(node);
    return !isBlockChild(node, breakId) && node->getElementType() &&
           node->getElementType()->display != ldomElementType::DISPLAY_NONE;
}

// The layout sets a block either as lines or as a stack of blocks: a block
// holding both gets each run of its inline content wrapped in a `run` block
// (what a browser calls an anonymous block), so that neither is lost.
void wrapInlineRuns(ldomElement* section) {
    std::vector<ldomElement*> mixed;
    uint16_t breakId = section->getDocument()->getElementId(L"br");
    section->forEachElement([&](ldomNode* node) {
        bool blocks = false;
        bool inlines = false;
        for (int i = 0; i < node->childCount() && !(blocks && inlines); ++i) {
            blocks = blocks || isBlockChild(node->childAt(i), breakId);
            inlines = inlines || isInlineContent(node->childAt(i), breakId);
        }
        if (blocks && inlines) mixed.push_back(static_cast<ldomElement*>(node));
    });
    uint16_t runId = section->getDocument()->getElementId(L"run");
    for (ldomElement* element : mixed) {
        // From the end, so that the indexes still to come stay valid.
        int end = element->childCount();
        for (int i = element->childCount() - 1; i >= -1; --i) {
            if (i >= 0 && !isBlockChild(element->childAt(i), breakId)) continue;
            bool content = false;
            for (int k = i + 1; k < end && !content; ++k)
                content = isInlineContent(element->childAt(k), breakId);
            if (content) element->wrapChildren(i + 1, end, 0, runId);
            end = i;
        }
    }
}

// The picture a content document shows alone (a cover page); empty when it
// holds text or more than one picture.
lString16 lonePicture(ldomElement* section) {
    lString16 picture;
    int pictures = 0;
    bool text = false;
    uint16_t hrefId = section->getDocument()->getAttrId(L"href");
    section->forEachNode([&](ldomNode* node) {
        if (node->isText()) {
            lString16 chars = node->getText(0);
            text = text || !chars.trim().empty();
        } else if (node->getElementType() && node->getElementType()->isObject) {
            ++pictures;
            picture = node->attributeValue(LDOM_ANY_NS, hrefId);
        }
    });
    return pictures == 1 && !text ? picture : lString16();
}

ldomElement* lastChildElement(ldomElement* parent) {
    for (int i = parent->childCount() - 1; i >= 0; --i)
        if (parent->childAt(i)->isElement()) return static_cast<ldomElement*>(parent->childAt(i));
    return nullptr;
}

// Wraps the inline runs of every section of the body just written (the
// body is the last element of the book element); returns the first section.
ldomElement* wrapSectionRuns(ldomDocument& document) {
    ldomElement* book = lastChildElement(document.getRootNode());
    ldomElement* body = book ? lastChildElement(book) : nullptr;
    ldomElement* first = nullptr;
    for (int i = 0; body && i < body->childCount(); ++i) {
        if (!body->childAt(i)->isElement()) continue;
        ldomElement* section = static_cast<ldomElement*>(body->childAt(i));
        if (!first) first = section;
        wrapInlineRuns(section);
    }
    return first;
}

bool isDrawnMediaType(const lString16& type) {
    return type == L"image/png" || type == L"image/jpeg" || type == L"image/gif" ||
           type == L"image/webp" || type == L"image/svg+xml";
}

// Foreign pictures (a format the engine does not draw) that name a
// fallback chain ending at one it draws.
std::map<lString16, lString16> pictureFallbacks(const BkEpubPackage& package) {
    std::map<lString16, lString16> fallbacks;
    for (const BkEpubItem& item : package.manifest) {
        if (item.fallback.empty() || isDrawnMediaType(item.mediaType)) continue;
        const BkEpubItem* next = &item;
        for (int step = 0;
             next && !isDrawnMediaType(next->mediaType) && step < kEpubMaxFallbackSteps; ++step)
            next = next->fallback.empty() ? nullptr : package.findItemById(next->fallback);
        if (next && isDrawnMediaType(next->mediaType)) fallbacks[item.path] = next->path;
    }
    return fallbacks;
}

// A document that is not well-formed XML is shown as far as it could be
// read, under a note that says so: the reader knows the page may be
// incomplete, and the rest of the book still opens.
void addDamageNote(ldomDocument& document, int documentNumber, const lString16& fault) {
    lString16 id = epubSectionId(documentNumber);
    uint32_t idValue = document.findValueIndex(id);
    if (idValue == lxmlDocBase::NO_VALUE_INDEX) return;
    ldomElement* section = document.getElementById(idValue);
    if (!section) return;
    ldomElement* note = section->insertElementAt(0, 0, document.getElementId(L"damage-note"));
    note->appendText(lString16(L"This page is damaged (") + fault +
                     lString16(L"); it is shown as far as it could be read."));
}

void openSection(ldomDocumentWriter& writer, int documentNumber) {
    writer.OnElementOpen(L"", L"section");
    writer.OnAttribute(L"", L"id", epubSectionId(documentNumber).c_str());
}

// What a fixed-layout document's section needs besides its content.
struct FixedPage {
    int documentNumber;
    int width;  // CSS pixels; 0 when the document declares no size
    int height;
};

// The section becomes one page of its declared size. Its text starts from
// a font of its own, so that the reader's font size does not reflow a page
// laid out by its maker.
void markFixedPage(ldomDocument& document, const FixedPage& page) {
    uint32_t idValue = document.findValueIndex(epubSectionId(page.documentNumber));
    ldomElement* section =
        idValue == lxmlDocBase::NO_VALUE_INDEX ? nullptr : document.getElementById(idValue);
    if (!section) return;
    lString16 size;
    if (page.width > 0 && page.height > 0)
        size = lString16::fromInt(page.width) + lString16(L" ") + lString16::fromInt(page.height);
    section->setAttribute(0, document.getAttrId(kEpubFixedPageAttribute), size);
    section->setAttribute(0, document.getAttrId(L"style"),
                          lString16(L"font-size: 16px; margin: 0; padding: 0"));
}

}  // namespace

const wchar_t* const kEpubFixedPageAttribute = L"fixed-page";
const wchar_t* const kEpubDrawingAttribute = L"drawing";
bool isEpubAuthor(const BkEpubCreator& creator) {
    return creator.role.empty() || creator.role == L"aut";
}

lString16 epubSectionId(int documentNumber) {
    return lString16(L"d") + lString16::fromInt(documentNumber);
}

lString16 epubElementId(int documentNumber, const lString16& id) {
    lString16 full = epubSectionId(documentNumber);
    full.append(L".");
    full.append(id);
    return full;
}

bool importEpubPublication(const SharedRef<BkContainer>& archive, const BkEpubPackage& package,
                           ldomDocument& document, BkEpubImportResult& result) {
    document.setResources(archive);
    ImportContext context;
    context.archive = archive.get();
    context.result = &result;
    context.pictureFallbacks = pictureFallbacks(package);
    for (const BkEpubItem& item : package.manifest) {
        context.manifestPaths.insert(item.path);
        context.manifestTypes[item.path] = item.mediaType;
    }
    // Numbers first, so that links into later documents resolve.
    std::vector<const BkEpubItem*> documents;
    std::vector<bool> spineFixed;  // parallel to `documents`
    for (size_t place = 0; place < package.spine.size(); ++place) {
        int index = package.spine[place];
        // A foreign item stands in the spine for the content document that
        // its fallback chain leads to.
        const BkEpubItem* item = spineDocumentFor(package, package.manifest[size_t(index)]);
        if (!item) {
            const BkEpubItem& listed = package.manifest[size_t(index)];
            OMLog::warn("spine item %s (%s) is not a content document; skipped",
                        encodeUtf8(listed.path).c_str(), encodeUtf8(listed.mediaType).c_str());
            continue;
        }
        documents.push_back(item);
        spineFixed.push_back(place < package.spineFixed.size() && package.spineFixed[place]);
        context.documentNumbers.emplace(item->path, int(documents.size()));
        const BkEpubItem& listed = package.manifest[size_t(index)];
        if (&listed != item) context.documentNumbers.emplace(listed.path, int(documents.size()));
    }
    ldomDocumentWriter writer(&document);
    writer.OnParseStart(nullptr);
    writer.OnElementOpen(L"", L"FictionBook");
    writer.OnElementOpen(L"", L"body");
    std::vector<FixedPage> fixedPages;
    for (size_t i = 0; i < documents.size(); ++i) {
        const BkEpubItem& item = *documents[i];
        SharedRef<BkStream> stream = archive->openStream(item.path.c_str(), BK_OM_READ);
        if (stream.isNull()) {
            OMLog::warn("spine item %s is missing; skipped", encodeUtf8(item.path).c_str());
            result.missingDocuments.push_back(item.path);
            continue;
        }
        openSection(writer, int(i + 1));
        bool lenient = item.mediaType == L"text/html";
        context.viewportWidth = context.viewportHeight = 0;
        context.fixedLayout = i < spineFixed.size() && spineFixed[i];
        if (importContentDocument(stream, writer, context, int(i + 1), item.path, lenient))
            ++result.documentsRead;
        writer.OnElementClose(L"", L"section");
        if (i < spineFixed.size() && spineFixed[i])
            fixedPages.push_back({int(i + 1), context.viewportWidth, context.viewportHeight});
    }
    writer.OnElementClose(L"", L"body");
    for (const FixedPage& page : fixedPages)
        markFixedPage(document, page);
    for (const auto& malformed : result.malformedDocuments)
        addDamageNote(document, malformed.first, malformed.second);
    ldomElement* firstSection = wrapSectionRuns(document);
    // A first page that only shows a picture is the cover: it becomes the
    // cover page (when the package names no other) instead of showing twice.
    BkEpubPackage described = package;
    lString16 picture = firstSection ? lonePicture(firstSection) : lString16();
    if (!picture.empty() && described.coverPath.empty()) described.coverPath = picture;
    if (!picture.empty() && picture == described.coverPath)
        firstSection->setAttribute(0, document.getAttrId(L"style"), lString16(L"display: none"));
    // Found by name, the description may follow the body.
    writeDescription(writer, described, package.title);
    writer.OnParseStop();
    result.documentNumbers = context.documentNumbers;
    return result.documentsRead > 0;
}

namespace {

// The charset an HTML file names in its head (<meta charset="..."> or
// content="text/html; charset=..."); empty when it names none or UTF-8.
lString16 declaredCharset(BkStream& stream) {
    char head[kHtmlSniffBytes + 1] = {0};
    uint32_t got = 0;
    stream.setPos(0);
    stream.read(head, kHtmlSniffBytes, &got);
    stream.setPos(0);
    lString8 sample(head, int(got));
    sample.toLower();
    int at = sample.find(lString8("charset="));
    if (at < 0) return lString16();
    int start = at + 8;
    while (start < sample.length() && (sample[start] == '"' || sample[start] == '\''))
        ++start;
    int end = start;
    while (end < sample.length() &&
           (isalnum((unsigned char)sample[end]) || sample[end] == '-' || sample[end] == '_'))
        ++end;
    lString16 name(sample.substr(start, end - start).c_str());
    if (name == L"utf-8" || name == L"utf8") return lString16();
    return name;
}

}  // namespace

bool isHtmlStream(BkStream& stream) {
    char head[kHtmlSniffBytes + 1] = {0};
    uint32_t got = 0;
    if (stream.setPos(0) != 0) return false;
    stream.read(head, kHtmlSniffBytes, &got);
    stream.setPos(0);
    lString8 sample(head, int(got));
    sample.toLower();
    // The first element decides: an html element, or an HTML doctype.
    for (int i = 0; i + 1 < sample.length(); ++i) {
        if (sample[i] != '<') continue;
        char next = sample[i + 1];
        if (next == '?') continue;  // the XML declaration
        if (next == '!') {
            if (sample.substr(i, 14) == "<!doctype html") return true;
            continue;  // a comment or another doctype
        }
        return sample.substr(i, 5) == "<html" &&
               (i + 5 >= sample.length() || sample[i + 5] == '>' || sample[i + 5] == ' ' ||
                sample[i + 5] == '\n' || sample[i + 5] == '\r' || sample[i + 5] == '\t');
    }
    return false;
}

bool importHtmlFile(const SharedRef<BkStream>& stream, ldomDocument& document,
                    BkEpubImportResult& result) {
    ImportContext context;
    context.result = &result;
    context.charset = declaredCharset(*stream);
    result.encoding = context.charset;
    lString16 path(L"book.html");
    context.documentNumbers.emplace(path, 1);
    ldomDocumentWriter writer(&document);
    writer.OnParseStart(nullptr);
    writer.OnElementOpen(L"", L"FictionBook");
    // The title comes from the head, which is read with the body: the
    // description is written after the body and found by name all the same.
    writer.OnElementOpen(L"", L"body");
    openSection(writer, 1);
    bool read = importContentDocument(stream, writer, context, 1, path, true);
    writer.OnElementClose(L"", L"section");
    writer.OnElementClose(L"", L"body");
    wrapSectionRuns(document);
    if (read) ++result.documentsRead;
    BkEpubPackage package;
    writeDescription(writer, package, result.title);
    writer.OnParseStop();
    return read;
}
