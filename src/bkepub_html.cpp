// One XHTML or HTML content document into the book's tree: the head gives
// its title and style sheets, the body its elements, with ids made unique
// across documents, links turned into internal "#id" links and pictures named
// by archive path. List markers are left to the style sheets, so that a
// publication's list-style-type decides them.
#include <string>
#include <vector>

#include "bkepub_imp.h"
#include "bklog.h"
#include "bkmedia.h"
#include "bkxmlparser.h"
#include "ldomwriter.h"

using namespace bkepub;

namespace {

// Elements HTML writes without an end tag.
const char* const kVoidElements[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                     "input", "link", "meta", "param", "source", "track", "wbr"};
// Opening one of these closes an open paragraph (lenient HTML).
const char* const kParagraphClosers[] = {
    "address", "article", "aside", "blockquote", "div", "dl",      "figure", "footer",
    "h1",      "h2",      "h3",    "h4",         "h5",  "h6",      "header", "hr",
    "main",    "nav",     "ol",    "p",          "pre", "section", "table",  "ul"};
// Subtrees never shown, in the head or the body.
const char* const kSkippedElements[] = {"script", "noscript", "template", "object",  "iframe",
                                        "button", "input",    "select",   "textarea"};
// MathML that reads as nothing in running text: annotations repeat the
// formula in another notation, spaces and placeholders hold no character.
const char* const kSkippedMath[] = {"annotation",  "annotation-xml", "mspace",    "none",
                                    "mprescripts", "maligngroup",    "malignmark"};
// Elements whose own element we drop while keeping their content.
// Table row groups are dropped too: the layout takes a table's children as
// its rows. A source element named "media" would pass for a clip the
// manifest never vouched for.
const char* const kTransparentElements[] = {"html",  "body",  "switch", "default",
                                            "thead", "tbody", "tfoot",  "media"};
// Names the tree keeps under another name.
struct Rename {
    const char* from;
    const char* to;
};
const Rename kRenames[] = {{"img", "image"}};
// Largest amount of the publication's style sheets an inline SVG is given,
// bytes: rules for its shapes may stand there.
const int kMaxSvgSheetBytes = 64 * 1024;
// Characters of text from which an inline SVG counts as prose, not a
// drawing with labels: about three lines of a book.
const int kSvgProseCharacters = 200;
// Largest linked style sheet read, bytes.
const uint32_t kMaxSheetBytes = 4u * 1024 * 1024;

// Compares without making a string: this runs for every element.
bool equalsAscii(const lString16& name, const char* ascii) {
    const lChar16* cell = name.c_str();
    while (*ascii && *cell == lChar16(static_cast<unsigned char>(*ascii))) {
        ++cell;
        ++ascii;
    }
    return *ascii == 0 && *cell == 0;
}

bool inList(const lString16& name, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (equalsAscii(name, list[i])) return true;
    return false;
}
template <size_t N>
bool inList(const lString16& name, const char* const (&list)[N]) {
    return inList(name, list, N);
}

bool endsWithIgnoringCase(const lString16& path, const wchar_t* suffix) {
    lString16 lower = path;
    lower.toLower();
    return lower.endsWith(lString16(suffix));
}

bool isSvgFile(const lString16& path) {
    return endsWithIgnoringCase(path, L".svg") || endsWithIgnoringCase(path, L".svgz");
}

// `text` with the characters XML gives meaning escaped, for text and
// attribute values alike.
void appendEscaped(lString8& out, const lString16& text) {
    lString8 utf8 = encodeUtf8(text);
    for (int i = 0; i < utf8.length(); ++i) {
        switch (utf8[i]) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.append(1, utf8[i]);
        }
    }
}

struct Attribute {
    lString16 prefix;
    lString16 name;
    lString16 value;
};

// The value of the attribute `name` (any prefix); `absent` when there is none.
lString16 attributeValue(const std::vector<Attribute>& attributes, const char* name,
                         const char* absent) {
    for (const Attribute& attribute : attributes)
        if (equalsAscii(attribute.name, name)) return attribute.value;
    return lString16(absent);
}

// How an open element of the source is handled.
enum class Handling {
    Emitted,      // written to the tree under `emittedName`
    Transparent,  // not written; its content is
    Skipped,      // neither it nor its content
    // An audio or video element whose sources are still being read: a
    // playable one makes it Skipped (its fallback content is not shown),
    // content before any makes it Transparent (the fallback is shown).
    Media,
};

// The start tag of the audio or video element being read.
struct MediaOpen {
    bool video = false;
    lString16 id;
    lString16 title;
    lString16 ariaLabel;
    lString16 poster;
};

// An inline <svg> being read: its markup is kept to be drawn as a picture;
// what it shows in words and pictures is kept too, shown in its place when
// it holds raster pictures (those are drawn by the book's own picture path).
struct SvgCapture {
    struct Shown {
        bool picture;                       // an <image>, else words
        std::vector<Attribute> attributes;  // of the picture
        lString16 words;
    };
    lString8 markup;     // the subtree as an SVG document, UTF-8
    int rootTagEnd = 0;  // where the root's start tag ends in `markup`
    // The root's id, class and style: the picture it becomes keeps them, so
    // that the page's rules and the element's own style size it.
    std::vector<Attribute> rootAttributes;
    lString16 words;  // its text and tspan words, for when it cannot be drawn
    std::vector<Shown> shown;
    bool holdsPictures = false;
    int textDepth = 0;  // open text elements
    lString16 lineY;    // the y of the last tspan that gave one: its line
};

struct OpenElement {
    lString16 name;       // the source's local name, lower case in lenient HTML
    lString16 qualified;  // inside an SVG: the name as written, with its prefix
    Handling handling;
    lString16 emittedName;
    // MathML: the child elements opened so far, what the element writes
    // when it closes (a fence, a bracket), the script element ("sup", "sub")
    // it is wrapped in, and a fence's separators.
    int childElements = 0;
    lString16 closingText;
    const lChar16* wrapper = nullptr;
    lString16 separators;
};

class ContentImporter : public BkXMLParserCallback {
public:
    ContentImporter(ldomDocumentWriter& writer, ImportContext& context, int documentNumber,
                    const lString16& documentPath, bool lenient)
        : writer(writer),
          context(context),
          number(documentNumber),
          path(documentPath),
          lenient(lenient),
          sheetsAtStart(context.result->styleSheets.length()) {}

    void OnParseStop() override {
        flushPending();
        if (sourceDepth > 0) noteFault(lString16(L"the document ends with elements left open"));
        while (!stack.empty())
            closeTop();
    }
    void OnElementOpen(const lChar16* prefix, const lChar16* name) override;
    void OnElementClose(const lChar16* prefix, const lChar16* name) override;
    void OnAttribute(const lChar16* prefix, const lChar16* name, const lChar16* value) override {
        if (!pendingOpen) return;
        pendingAttributes.push_back({lString16(prefix), lString16(name), lString16(value)});
    }
    void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                uint32_t flags) override;
    void OnMalformedTag() override { noteFault(lString16(L"a tag's name is not a valid name")); }

    // The first well-formedness fault of an XHTML document; empty when none
    // (lenient HTML has none by definition).
    const lString16& fault() const { return firstFault; }

    // The head's <title>, blanks collapsed.
    lString16 title() const {
        lString16 text = titleText;
        return text.collapseSpaces(false, false, false);
    }

private:
    lString16 localName(const lChar16* name) const {
        lString16 local(name);
        if (lenient) local.toLower();
        return local;
    }
    bool skipping() const { return skipDepth > 0; }
    void flushPending();
    void emitPending();
    void emitAttributes(const lString16& emittedName);
    void emitPictureDescription();
    void openSvgElement();
    void startSvgLine();
    void closeSvgElement(const OpenElement& element);
    void finishSvg();
    void emitSvgPicture();
    bool emitDataPicture(const lString16& url);
    // A `binary` element holding the bytes in base64, found by `id`.
    void emitBinary(const lString16& id, const uint8_t* bytes, size_t size);
    lString16 dataPictureId() const;
    // The archive path of the picture an href names, or of its fallback.
    lString16 pictureAt(const lString16& href) const;
    void readLinkedSheet();
    void readViewport();
    void readDrawingSize();
    void closeImplied(const lString16& name);
    void openMedia(const lString16& name);
    bool readMediaChild(const lString16& name);
    bool chooseMediaSource(const lString16& href);
    void emitMedia(const lString16& source, const lString16& mediaType);
    void showMediaFallback();
    bool readingMedia() const { return !stack.empty() && stack.back().handling == Handling::Media; }
    void openMathElement(const lString16& name);
    void emitMathText(const lChar16* text, int length);
    void emitText(const lString16& text) { writer.OnText(text.c_str(), text.length(), 0, 0, 0); }
    void noteFault(const lString16& what) {
        if (!lenient && firstFault.empty()) firstFault = what;
    }
    void closeTop();
    void push(Handling handling, const lString16& emittedName);

    ldomDocumentWriter& writer;
    ImportContext& context;
    int number;
    lString16 path;
    bool lenient;
    std::vector<OpenElement> stack;
    int skipDepth = 0;             // open Skipped elements
    int headDepth = 0;             // open head elements
    int svgDepth = 0;              // open svg elements
    int mathDepth = 0;             // open math elements
    lString16* capture = nullptr;  // where a skipped element's text goes
    lString16 titleText;
    lString16 styleText;
    bool pendingOpen = false;
    lString16 pendingName;
    lString16 pendingQualified;  // prefix:name as written
    std::vector<Attribute> pendingAttributes;
    int dataPictures = 0;  // pictures given as data URLs so far
    lString16 firstFault;
    int sourceDepth = 0;  // elements open in the source, emitted or not
    SvgCapture svg;       // the inline svg being read, while svgDepth > 0
    MediaOpen media;      // the audio or video element read last
    // Where this document's sheets start in the joined sheets, and its html
    // and body elements as far as they were opened.
    size_t sheetsAtStart;
    std::vector<bkepub::BkRootElement> roots;
    void noteRootElement();
};

// The html and body elements are not kept: when the body opens (the head
// and its sheets read), the section gets the writing mode they ask for.
void ContentImporter::noteRootElement() {
    bkepub::BkRootElement root;
    root.name = encodeUtf8(pendingName).c_str();
    for (const Attribute& attribute : pendingAttributes) {
        if (attribute.name == L"class") root.classes = attribute.value;
        if (attribute.name == L"id") root.id = attribute.value;
        if (attribute.name == L"style") root.style = attribute.value;
    }
    roots.push_back(root);
    if (pendingName != L"body") return;
    const lString8& sheets = context.result->styleSheets;
    size_t from = std::min(sheetsAtStart, size_t(sheets.length()));
    lString8 own = sheets.substr(int(from), int(sheets.length() - from));
    lString16 style = bkepub::rootFlowStyle(own, roots);
    if (!style.empty()) writer.OnAttribute(L"", L"style", style.c_str());
}

void ContentImporter::push(Handling handling, const lString16& emittedName) {
    OpenElement open;
    open.name = pendingName;
    open.handling = handling;
    open.emittedName = emittedName;
    if (handling == Handling::Skipped) ++skipDepth;
    if (pendingName == L"head") ++headDepth;
    if (pendingName == L"svg") ++svgDepth;
    if (pendingName == L"math") ++mathDepth;
    stack.push_back(open);
}

void ContentImporter::closeTop() {
    OpenElement& top = stack.back();
    if (top.handling == Handling::Emitted && top.name == L"q") writer.OnText(L"\x201D", 1, 0, 0, 0);
    if (top.handling != Handling::Skipped && !top.closingText.empty()) emitText(top.closingText);
    if (top.handling == Handling::Emitted) writer.OnElementClose(L"", top.emittedName.c_str());
    if (top.wrapper) writer.OnElementClose(L"", top.wrapper);
    bool inSvg = svgDepth > 0 && top.handling == Handling::Transparent;
    if (inSvg) closeSvgElement(top);
    if (top.handling == Handling::Skipped) --skipDepth;
    if (top.name == L"head") --headDepth;
    if (top.name == L"svg") --svgDepth;
    if (top.name == L"math") --mathDepth;
    bool svgDone = inSvg && svgDepth == 0;
    if (top.name == L"title" || top.name == L"style") capture = nullptr;
    if (top.name == L"style" && !styleText.empty()) {
        context.result->styleSheets.append(resolveSheetUrls(encodeUtf8(styleText), path));
        context.result->styleSheets.append("\n");
        styleText.clear();
    }
    stack.pop_back();
    if (svgDone) finishSvg();
}

// Lenient HTML: a block closes the paragraph before it, an item the item
// before it.
void ContentImporter::closeImplied(const lString16& name) {
    if (!lenient || stack.empty()) return;
    const lString16& top = stack.back().name;
    bool closes =
        (top == L"p" && inList(name, kParagraphClosers)) || (top == L"li" && name == L"li") ||
        ((top == L"dt" || top == L"dd") && (name == L"dt" || name == L"dd")) ||
        ((top == L"td" || top == L"th") && (name == L"td" || name == L"th" || name == L"tr")) ||
        (top == L"tr" && name == L"tr");
    if (closes) closeTop();
    if (name == L"tr" && !stack.empty() && stack.back().name == L"tr") closeTop();
}

void ContentImporter::OnElementOpen(const lChar16* prefix, const lChar16* name) {
    flushPending();
    if (name[0] != '?') ++sourceDepth;
    pendingOpen = true;
    pendingName = localName(name);
    pendingQualified =
        prefix && *prefix ? lString16(prefix) + lString16(L":") + lString16(name) : lString16(name);
    pendingAttributes.clear();
}

void ContentImporter::flushPending() {
    if (!pendingOpen) return;
    pendingOpen = false;
    emitPending();
    if (inList(pendingName, kVoidElements) && !stack.empty() && stack.back().name == pendingName)
        closeTop();
}

void ContentImporter::emitPending() {
    const lString16& name = pendingName;
    if (name.empty() || name[0] == '?' || name[0] == '!') return;  // declarations
    closeImplied(name);
    // Elements nested deeper than the tree keeps are dropped with their
    // tags, so that matching an end tag stays a bounded search.
    if (stack.size() >= size_t(ldomDocumentWriter::MAX_ELEMENT_DEPTH)) return;
    if (skipping() || inList(name, kSkippedElements)) return push(Handling::Skipped, name);
    if (name == L"head") return push(Handling::Transparent, name);
    if (headDepth > 0) {
        // The head shows nothing; its title and sheets are kept aside.
        push(Handling::Skipped, name);
        if (name == L"title") capture = &titleText;
        if (name == L"style") capture = &styleText;
        if (name == L"link") readLinkedSheet();
        if (name == L"meta") readViewport();
        return;
    }
    if (mathDepth > 0 || name == L"math") return openMathElement(name);
    if (svgDepth > 0 || name == L"svg") return openSvgElement();
    if (name == L"style") {
        push(Handling::Skipped, name);
        capture = &styleText;
        return;
    }
    for (const Attribute& attribute : pendingAttributes)
        if (attribute.name == L"hidden") return push(Handling::Skipped, name);
    if (name == L"html" || name == L"body") noteRootElement();
    if (readingMedia() && readMediaChild(name)) return;
    if (name == L"audio" || name == L"video") return openMedia(name);
    if (inList(name, kTransparentElements)) {
        // The direction of a whole content document (dir on html or body)
        // is kept on a box of its own, since those two elements are not.
        lString16 direction = attributeValue(pendingAttributes, "dir", "");
        if (direction.empty() || (name != L"html" && name != L"body"))
            return push(Handling::Transparent, name);
        writer.OnElementOpen(L"", L"div");
        push(Handling::Emitted, lString16(L"div"));
        writer.OnAttribute(L"", L"dir", direction.c_str());
        return;
    }
    lString16 emittedName = name;
    for (const Rename& rename : kRenames)
        if (equalsAscii(name, rename.from)) emittedName = lString16(rename.to);
    if (emittedName == L"image") {
        // A picture the engine cannot draw shows its description instead.
        lString16 source;
        lString16 alt;
        for (const Attribute& attribute : pendingAttributes) {
            if (attribute.name == L"src" || attribute.name == L"href") source = attribute.value;
            if (attribute.name == L"alt") alt = attribute.value;
        }
        if (source.startsWith(lString16(L"data:")) && emitDataPicture(source)) {
            writer.OnElementOpen(L"", emittedName.c_str());
            push(Handling::Emitted, emittedName);
            lString16 reference = lString16(L"#") + dataPictureId();
            writer.OnAttribute(L"l", L"href", reference.c_str());
            return;
        }
        lString16 picture = pictureAt(source);
        if (picture.empty()) {
            push(Handling::Skipped, name);
            if (!alt.trim().empty()) {
                writer.OnText(alt.c_str(), alt.length(), 0, 0, 0);
            }
            return;
        }
    }
    writer.OnElementOpen(L"", emittedName.c_str());
    push(Handling::Emitted, emittedName);
    emitAttributes(emittedName);
    if (emittedName == L"image") emitPictureDescription();
    // A quotation shows its marks, as browsers draw them.
    if (name == L"q") writer.OnText(L"\x201C", 1, 0, 0, 0);
}

// ------------------------------------------------------------ audio and video

// The element's `src` decides alone when it has one; otherwise its
// <source> children, which come before its fallback content, are tried in
// order.
void ContentImporter::openMedia(const lString16& name) {
    media = MediaOpen();
    media.video = name == L"video";
    lString16 source;
    bool hasSource = false;
    for (const Attribute& attribute : pendingAttributes) {
        if (attribute.name == L"src") {
            source = attribute.value;
            hasSource = true;
        }
        if (attribute.name == L"id") media.id = attribute.value;
        if (attribute.name == L"title") media.title = attribute.value;
        if (attribute.name == L"aria-label") media.ariaLabel = attribute.value;
        if (attribute.name == L"poster") media.poster = attribute.value;
    }
    push(Handling::Media, name);
    if (hasSource && !chooseMediaSource(source)) showMediaFallback();
}

// A child of an audio or video element whose source is not chosen yet:
// true when it was taken care of here (a <source> or <track>), false when
// it is content, which shows the fallback.
bool ContentImporter::readMediaChild(const lString16& name) {
    if (name == L"source") {
        for (const Attribute& attribute : pendingAttributes)
            if (attribute.name == L"src" && chooseMediaSource(attribute.value)) break;
        push(Handling::Skipped, name);
        return true;
    }
    if (name == L"track") {
        push(Handling::Skipped, name);
        return true;
    }
    showMediaFallback();
    return false;
}

// Emits the clip and hides the rest of the element when `href` names a
// playable entry of this publication: inside the archive, listed in the
// manifest with a media type the reader plays, and present. Data URLs and
// addresses on the web are not played (nor copied anywhere).
bool ContentImporter::chooseMediaSource(const lString16& href) {
    if (href.startsWith(lString16(L"data:"))) return false;
    lString16 source = resolveEpubHref(path, href);
    if (source.empty()) return false;
    auto listed = context.manifestTypes.find(source);
    if (listed == context.manifestTypes.end() || !isPlayableMediaType(listed->second)) return false;
    if (!context.archive || context.archive->openStream(source.c_str(), BK_OM_READ).isNull())
        return false;
    emitMedia(source, listed->second);
    OpenElement& element = stack.back();
    element.handling = Handling::Skipped;
    ++skipDepth;
    return true;
}

void ContentImporter::emitMedia(const lString16& source, const lString16& mediaType) {
    lString16 label = media.title.trim().empty() ? media.ariaLabel : media.title;
    label.trim();
    if (label.empty()) {
        int slash = source.length();
        while (slash > 0 && source[slash - 1] != '/')
            --slash;
        label = source.substr(slash, source.length() - slash);
    }
    writer.OnElementOpen(L"", kMediaElementName);
    if (!media.id.empty()) {
        lString16 id = epubElementId(number, media.id);
        writer.OnAttribute(L"", L"id", id.c_str());
    }
    writer.OnAttribute(L"", L"kind", media.video ? L"video" : L"audio");
    writer.OnAttribute(L"", L"href", source.c_str());
    writer.OnAttribute(L"", L"type", mediaType.c_str());
    writer.OnAttribute(L"", L"label", label.c_str());
    lString16 poster = media.video && !media.poster.empty() ? pictureAt(media.poster) : lString16();
    if (!poster.empty()) writer.OnAttribute(L"", L"poster", poster.c_str());
    writer.OnElementClose(L"", kMediaElementName);
}

// No playable source: the element's content is read as ordinary content.
void ContentImporter::showMediaFallback() {
    stack.back().handling = Handling::Transparent;
}

void ContentImporter::emitAttributes(const lString16& emittedName) {
    bool isLink = emittedName == L"a";
    bool hasId = false;
    for (const Attribute& attribute : pendingAttributes)
        hasId = hasId || attribute.name == L"id";
    for (const Attribute& attribute : pendingAttributes) {
        const lString16& name = attribute.name;
        if (name == L"id" || (isLink && name == L"name" && !hasId)) {
            lString16 id = epubElementId(number, attribute.value);
            writer.OnAttribute(L"", L"id", id.c_str());
        } else if (name == L"href" && isLink) {
            lString16 fragment;
            lString16 target = resolveEpubHref(path, attribute.value, &fragment);
            auto document = context.documentNumbers.find(target);
            if (document != context.documentNumbers.end()) {
                lString16 internal(L"#");
                internal.append(fragment.empty() ? epubSectionId(document->second)
                                                 : epubElementId(document->second, fragment));
                writer.OnAttribute(L"l", L"href", internal.c_str());
            } else if (hasUrlScheme(attribute.value) &&
                       !attribute.value.startsWith(lString16(L"file:"))) {
                writer.OnAttribute(L"l", L"href", attribute.value.c_str());  // the web, mail
            }
            // Links to files outside the publication are dropped.
        } else if ((name == L"src" || name == L"href") && emittedName == L"image") {
            lString16 picture = pictureAt(attribute.value);
            writer.OnAttribute(L"l", L"href", picture.c_str());
        } else if (name == L"type" && attribute.prefix == L"epub") {
            writer.OnAttribute(L"epub", L"type", attribute.value.c_str());
            if (isLink && hasWord(attribute.value, "noteref"))
                writer.OnAttribute(L"", L"type", L"note");
        } else if (name.startsWith(lString16(L"on"))) {
            // Scripts do not run here.
        } else {
            writer.OnAttribute(attribute.prefix.c_str(), name.c_str(), attribute.value.c_str());
        }
    }
}

lString16 ContentImporter::pictureAt(const lString16& href) const {
    lString16 picture = resolveEpubHref(path, href);
    if (!context.manifestPaths.count(picture)) return lString16();
    auto fallback = context.pictureFallbacks.find(picture);
    return fallback == context.pictureFallbacks.end() ? picture : fallback->second;
}

lString16 ContentImporter::dataPictureId() const {
    return epubElementId(number, lString16(L"data-picture-") + lString16::fromInt(dataPictures));
}

// A picture written into the document as a data URL (base64 or
// percent-encoded) is kept as the book's own binary data, found by id like a
// FictionBook picture. One that is damaged, too large or not a picture is
// not kept: the element shows its alt text.
bool ContentImporter::emitDataPicture(const lString16& url) {
    lString16 mediaType;
    std::vector<uint8_t> bytes;
    if (!decodeDataUrl(url, mediaType, bytes) || !mediaType.startsWith(lString16(L"image/")) ||
        !looksLikePicture(bytes)) {
        OMLog::warn("%s: a picture's data: URL is damaged, too large or not a picture",
                    encodeUtf8(path).c_str());
        return false;
    }
    ++dataPictures;
    emitBinary(dataPictureId(), bytes.data(), bytes.size());
    return true;
}

void ContentImporter::emitBinary(const lString16& id, const uint8_t* bytes, size_t size) {
    std::string base64 = encodeBase64(bytes, size);
    lString16 data;
    data.reserve(int(base64.size()));
    for (char digit : base64)
        data.append(1, lChar16(digit));
    writer.OnElementOpen(L"", L"binary");
    writer.OnAttribute(L"", L"id", id.c_str());
    writer.OnText(data.c_str(), data.length(), 0, 0, 0);
    writer.OnElementClose(L"", L"binary");
}

// An SVG picture file may be one the picture layer cannot draw: its
// description goes inside the picture element, shown in its place then.
void ContentImporter::emitPictureDescription() {
    lString16 source;
    lString16 alt;
    for (const Attribute& attribute : pendingAttributes) {
        if (attribute.name == L"src" || attribute.name == L"href") source = attribute.value;
        if (attribute.name == L"alt") alt = attribute.value;
    }
    if (!isSvgFile(source) || alt.trim().empty()) return;
    writer.OnText(alt.c_str(), alt.length(), 0, 0, 0);
}

void ContentImporter::openSvgElement() {
    const bool root = svgDepth == 0;
    if (root) svg = SvgCapture();
    if (root) {
        readDrawingSize();
        for (const Attribute& attribute : pendingAttributes)
            if (attribute.prefix.empty() &&
                (attribute.name == L"id" || attribute.name == L"class" ||
                 attribute.name == L"style"))
                svg.rootAttributes.push_back(attribute);
    }
    lString8& markup = svg.markup;
    markup.append("<");
    markup.append(encodeUtf8(pendingQualified));
    bool declaresDefault = false, declaresXlink = false;
    for (const Attribute& attribute : pendingAttributes) {
        if (attribute.name.startsWith(lString16(L"on"))) continue;  // scripts do not run here
        declaresDefault =
            declaresDefault || (attribute.prefix.empty() && attribute.name == L"xmlns");
        declaresXlink =
            declaresXlink || (attribute.prefix == L"xmlns" && attribute.name == L"xlink");
        markup.append(" ");
        if (!attribute.prefix.empty()) {
            markup.append(encodeUtf8(attribute.prefix));
            markup.append(":");
        }
        markup.append(encodeUtf8(attribute.name));
        markup.append("=\"");
        appendEscaped(markup, attribute.value);
        markup.append("\"");
    }
    // The document the subtree becomes declares what the page around it
    // may have declared: SVG as the default, the prefix its root uses, xlink.
    if (root && !declaresDefault) markup.append(" xmlns=\"http://www.w3.org/2000/svg\"");
    if (root && !declaresXlink) markup.append(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    int colon = pendingQualified.find(lString16(L":"));
    if (root && colon > 0) {
        markup.append(" xmlns:");
        markup.append(encodeUtf8(pendingQualified.substr(0, colon)));
        markup.append("=\"http://www.w3.org/2000/svg\"");
    }
    markup.append(">");
    if (root) svg.rootTagEnd = markup.length();
    if (pendingName == L"image") {
        svg.holdsPictures = true;
        svg.shown.push_back({true, pendingAttributes, lString16()});
    }
    if (pendingName == L"text") ++svg.textDepth;
    if (pendingName == L"tspan") startSvgLine();
    push(Handling::Transparent, pendingName);
    stack.back().qualified = pendingQualified;
}

// A tspan placed on another line than the one before begins a new word,
// unless the line before ended in a space or a hyphen; one on the same line
// may go on with the word (a word cut in two spans).
void ContentImporter::startSvgLine() {
    const lString16& words = svg.words;
    lChar16 last = words.empty() ? lChar16(' ') : words[words.length() - 1];
    bool wordEnded = last == ' ' || last == '\n' || last == '\t' || last == '-';
    for (const Attribute& attribute : pendingAttributes) {
        if (attribute.name != L"y" || !attribute.prefix.empty()) continue;
        if (!wordEnded && !svg.lineY.empty() && attribute.value != svg.lineY) {
            svg.words.append(L" ");
            svg.shown.push_back({false, {}, lString16(L" ")});
        }
        svg.lineY = attribute.value;
    }
}

void ContentImporter::closeSvgElement(const OpenElement& element) {
    svg.markup.append("</");
    svg.markup.append(encodeUtf8(element.qualified));
    svg.markup.append(">");
    if (element.name != L"text") return;
    // Words an SVG places one by one are read as one text.
    --svg.textDepth;
    svg.words.append(L" ");
    svg.shown.push_back({false, {}, lString16(L" ")});
}

// A drawing of shapes and words becomes a picture of its own. One that holds
// raster pictures shows them and its words, as the book's pictures; so does
// one that is mostly words (a page of prose set as SVG text), which reads
// better set anew at the reader's size than shrunk into a picture (but not on
// a fixed-layout page, which is drawn as made).
void ContentImporter::finishSvg() {
    lString16 words = svg.words;
    bool prose = words.trim().length() >= kSvgProseCharacters && !context.fixedLayout;
    if (!svg.holdsPictures && !prose) return emitSvgPicture();
    SvgCapture done = std::move(svg);
    writer.OnElementOpen(L"", L"svg");
    for (const SvgCapture::Shown& shown : done.shown) {
        if (!shown.picture) {
            writer.OnText(shown.words.c_str(), shown.words.length(), 0, 0, 0);
            continue;
        }
        pendingName = lString16(L"image");
        pendingAttributes = shown.attributes;
        size_t depth = stack.size();
        emitPending();
        while (stack.size() > depth)
            closeTop();
    }
    writer.OnElementClose(L"", L"svg");
}

// The markup goes into the book as binary data, like a picture given as a
// data URL; the picture element holds the words, shown if it cannot be drawn.
void ContentImporter::emitSvgPicture() {
    // The page's style sheets may style the drawing's shapes.
    const lString8& sheets = context.result->styleSheets;
    if (!sheets.empty() && sheets.length() <= kMaxSvgSheetBytes) {
        lString8 style("<style type=\"text/css\">");
        appendEscaped(style, decodeUtf8(sheets));
        style.append("</style>");
        lString8 markup = svg.markup.substr(0, svg.rootTagEnd);
        markup.append(style);
        markup.append(svg.markup, svg.rootTagEnd, svg.markup.length() - svg.rootTagEnd);
        svg.markup = markup;
    }
    ++dataPictures;
    lString16 id = dataPictureId();
    emitBinary(id, reinterpret_cast<const uint8_t*>(svg.markup.c_str()),
               size_t(svg.markup.length()));
    writer.OnElementOpen(L"", L"image");
    lString16 reference = lString16(L"#") + id;
    writer.OnAttribute(L"l", L"href", reference.c_str());
    writer.OnAttribute(L"", kEpubDrawingAttribute, L"svg");
    for (const Attribute& attribute : svg.rootAttributes) {
        lString16 value =
            attribute.name == L"id" ? epubElementId(number, attribute.value) : attribute.value;
        writer.OnAttribute(L"", attribute.name.c_str(), value.c_str());
    }
    lString16 words = svg.words;
    words.trim();
    if (!words.empty()) writer.OnText(words.c_str(), words.length(), 0, 0, 0);
    writer.OnElementClose(L"", L"image");
    svg = SvgCapture();
}

namespace {

// The whole number at the start of `text` (blanks before it skipped, a
// fraction dropped); 0 when there is none or it passes the limit.
int leadingPixels(const lString16& text) {
    int at = 0;
    while (at < text.length() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    int64_t value = 0;
    int digits = 0;
    for (; at < text.length() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), kEpubMaxViewportSide + 1);
    return digits && value <= kEpubMaxViewportSide ? int(value) : 0;
}

// "width=900, height=600": the value after `key=`; 0 for "device-width"
// and the like.
int viewportValue(const lString16& content, const wchar_t* key) {
    lString16 lower = content;
    lower.toLower();
    int at = lower.find(lString16(key));
    if (at < 0) return 0;
    at += lString16(key).length();
    while (at < lower.length() && (lower[at] == ' ' || lower[at] == '='))
        ++at;
    return leadingPixels(lower.substr(at, lower.length() - at));
}

}  // namespace

void ContentImporter::readViewport() {
    lString16 name = attributeValue(pendingAttributes, "name", "");
    name.toLower();
    if (name != L"viewport" || context.viewportWidth > 0) return;
    lString16 content = attributeValue(pendingAttributes, "content", "");
    int width = viewportValue(content, L"width");
    int height = viewportValue(content, L"height");
    if (width > 0 && height > 0) {
        context.viewportWidth = width;
        context.viewportHeight = height;
    }
}

// A page that is one drawing (an SVG content document, or a page whose
// first drawing sets its size) takes the drawing's size: its viewBox, else
// its width and height in pixels.
void ContentImporter::readDrawingSize() {
    if (context.viewportWidth > 0) return;
    lString16 box = attributeValue(pendingAttributes, "viewBox", "");
    for (int i = 0; i < box.length(); ++i)
        if (box[i] == ',') box[i] = ' ';
    lString16 parts[4];
    int count = 0;
    for (int at = 0; at < box.length() && count < 4;) {
        while (at < box.length() && box[at] == ' ')
            ++at;
        int end = at;
        while (end < box.length() && box[end] != ' ')
            ++end;
        if (end > at) parts[count++] = box.substr(at, end - at);
        at = end;
    }
    int width = count == 4 ? leadingPixels(parts[2]) : 0;
    int height = count == 4 ? leadingPixels(parts[3]) : 0;
    if (width == 0 || height == 0) {
        width = leadingPixels(attributeValue(pendingAttributes, "width", ""));
        height = leadingPixels(attributeValue(pendingAttributes, "height", ""));
        lString16 widthText = attributeValue(pendingAttributes, "width", "");
        if (widthText.find(lString16(L"%")) >= 0) width = 0;  // relative: no size of its own
    }
    if (width > 0 && height > 0) {
        context.viewportWidth = width;
        context.viewportHeight = height;
    }
}

void ContentImporter::readLinkedSheet() {
    lString16 rel;
    lString16 href;
    for (const Attribute& attribute : pendingAttributes) {
        if (attribute.name == L"rel") rel = attribute.value;
        if (attribute.name == L"href") href = attribute.value;
    }
    rel.toLower();
    if (!hasWord(rel, "stylesheet") || hasWord(rel, "alternate") || !context.archive) return;
    lString16 sheetPath = resolveEpubHref(path, href);
    if (sheetPath.empty() || !context.sheetsRead.insert(sheetPath).second) return;
    lString8 text;
    if (!readEpubStyleSheet(*context.archive, sheetPath, text)) {
        OMLog::warn("style sheet %s cannot be read", encodeUtf8(sheetPath).c_str());
        return;
    }
    context.result->styleSheets.append(text);
    context.result->styleSheets.append("\n");
}

void ContentImporter::OnElementClose(const lChar16*, const lChar16* name) {
    lString16 local = localName(name);
    if (name[0] != '?') --sourceDepth;
    if (pendingOpen && local == pendingName) {
        flushPending();
        // A void element closed itself in flushPending.
        if (inList(local, kVoidElements)) return;
    } else {
        flushPending();
    }
    bool tracked = stack.size() < size_t(ldomDocumentWriter::MAX_ELEMENT_DEPTH);
    if (!stack.empty() && stack.back().name != local && tracked)
        noteFault(lString16(L"the end tag </") + local + lString16(L"> closes <") +
                  stack.back().name + lString16(L">"));
    for (size_t i = stack.size(); i > 0; --i) {
        if (stack[i - 1].name != local) continue;
        while (stack.size() >= i)
            closeTop();
        return;
    }
    // An end tag that closes nothing is dropped.
}

void ContentImporter::OnText(const lChar16* text, int length, uint32_t, uint32_t, uint32_t) {
    flushPending();
    if (skipping()) {
        if (capture) capture->append(text, length);
        return;
    }
    if (svgDepth > 0 && length > 0) {
        lString16 words(text, length);
        appendEscaped(svg.markup, words);
        if (svg.textDepth > 0) {
            svg.words.append(words);
            svg.shown.push_back({false, {}, words});
        }
        return;
    }
    if (length <= 0 || headDepth > 0) return;
    if (readingMedia()) {
        if (lString16(text, length).trim().empty()) return;  // blanks between the sources
        showMediaFallback();
    }
    if (mathDepth > 0) return emitMathText(text, length);
    writer.OnText(text, length, 0, 0, 0);
}

// The script element a child at `position` of a MathML element goes in:
// the power of msup, the index of msub, the limits of munder and mover.
const lChar16* scriptWrapper(const lString16& parent, int position) {
    if (position == 1 && (parent == L"msup" || parent == L"mover")) return L"sup";
    if (position == 1 && (parent == L"msub" || parent == L"munder" || parent == L"msubsup" ||
                          parent == L"munderover"))
        return L"sub";
    if (position == 2 && (parent == L"msubsup" || parent == L"munderover")) return L"sup";
    return nullptr;
}

// MathML is read as running text: the tokens in order, powers and indexes
// as superscripts and subscripts, fences, fractions and roots written with
// their signs, so that a formula reads as a reader would say it.
void ContentImporter::openMathElement(const lString16& name) {
    OpenElement* parent = stack.empty() ? nullptr : &stack.back();
    int position = parent ? parent->childElements++ : 0;
    lString16 parentName = parent ? parent->name : lString16();
    if (parentName == L"mfenced" && position > 0 && !parent->separators.empty()) {
        int last = parent->separators.length() - 1;
        emitText(parent->separators.substr(std::min(position - 1, last), 1));
    }
    if (parentName == L"mfrac" && position == 1) emitText(lString16(L"/"));
    if (parentName == L"mroot" && position == 1) emitText(lString16(L", "));
    if (inList(name, kSkippedMath)) return push(Handling::Skipped, name);
    const lChar16* wrapper = parent ? scriptWrapper(parentName, position) : nullptr;
    if (wrapper) writer.OnElementOpen(L"", wrapper);
    if (name == L"math" || name == L"mi") {
        lString16 emitted(name == L"math" ? L"math" : L"i");
        writer.OnElementOpen(L"", emitted.c_str());
        if (name == L"math") {
            lString16 display = attributeValue(pendingAttributes, "display", "");
            if (display == L"block") writer.OnAttribute(L"", L"display", L"block");
        }
        push(Handling::Emitted, emitted);
    } else {
        push(Handling::Transparent, name);
    }
    OpenElement& open = stack.back();
    open.wrapper = wrapper;
    if (name == L"mfenced") {
        emitText(attributeValue(pendingAttributes, "open", "("));
        open.closingText = attributeValue(pendingAttributes, "close", ")");
        open.separators = attributeValue(pendingAttributes, "separators", ",");
        open.separators.trim();
    } else if (name == L"msqrt" || name == L"mroot") {
        // A root of another degree reads "√(x, 3)".
        emitText(lString16(L"\x221A("));
        open.closingText = lString16(L")");
    }
}

// Blanks between MathML elements are layout of the source, not text; an
// operator gets a space on each side unless it is a fence or a comma.
void ContentImporter::emitMathText(const lChar16* text, int length) {
    lString16 token(text, length);
    token.trim();
    if (token.empty()) return;
    bool spaced = stack.back().name == L"mo" && token.length() == 1 &&
                  lString16(L"()[]{}|,.;\x2016\x27E8\x27E9").find(token) < 0;
    if (spaced) token = lString16(L" ") + token + lString16(L" ");
    emitText(token);
}

}  // namespace

namespace bkepub {

namespace {

// A fragment alone names an element of the document itself (an SVG pattern
// or gradient): it stays as written.
void appendResolvedUrl(lString8& out, const lString8& href, const lString16& sheetPath) {
    out.append("url(\"");
    out.append(href.startsWith("#") ? href
                                    : encodeUtf8(resolveEpubHref(sheetPath, decodeUtf8(href))));
    out.append("\")");
}

// "@import" followed by a quoted name: the length of that much (up to the
// closing quote) and the name; 0 for anything else.
int importStringAt(const char* text, int length, int i, lString8& href) {
    if (i + 7 > length || lString8(text + i, 7).toLower() != "@import") return 0;
    int at = i + 7;
    while (at < length &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    if (at >= length || (text[at] != '"' && text[at] != '\'')) return 0;
    char quote = text[at];
    int end = at + 1;
    while (end < length && text[end] != quote)
        ++end;
    if (end >= length) return 0;
    href = lString8(text + at + 1, end - at - 1);
    return end + 1 - i;
}

}  // namespace

lString8 resolveSheetUrls(const lString8& sheet, const lString16& sheetPath) {
    lString8 out;
    out.reserve(sheet.length() + 64);
    const char* text = sheet.c_str();
    int length = sheet.length();
    for (int i = 0; i < length;) {
        lString8 imported;
        if (int taken = text[i] == '@' ? importStringAt(text, length, i, imported) : 0) {
            // @import "name" names a sheet relative to this one, like url().
            out.append("@import ");
            appendResolvedUrl(out, imported, sheetPath);
            i += taken;
            continue;
        }
        bool isUrl = i + 4 <= length && (text[i] == 'u' || text[i] == 'U') &&
                     lString8(text + i, 4).toLower() == "url(";
        if (!isUrl) {
            out.append(1, text[i++]);
            continue;
        }
        int start = i + 4;
        int end = start;
        while (end < length && text[end] != ')')
            ++end;
        lString8 inner(text + start, end - start);
        inner.trim();
        if (inner.length() >= 2 && (inner[0] == '"' || inner[0] == '\''))
            inner = inner.substr(1, inner.length() - 2);
        appendResolvedUrl(out, inner, sheetPath);
        i = end < length ? end + 1 : end;
    }
    return out;
}

bool importContentDocument(const SharedRef<BkStream>& stream, ldomDocumentWriter& writer,
                           ImportContext& context, int documentNumber,
                           const lString16& documentPath, bool lenient) {
    ContentImporter importer(writer, context, documentNumber, documentPath, lenient);
    BkXMLParser parser(stream, &importer);
    if (!context.charset.empty()) parser.SetCharset(context.charset.c_str());
    bool read = parser.Parse();
    if (context.result->title.empty()) context.result->title = importer.title();
    if (!importer.fault().empty()) {
        OMLog::warn("%s is not well-formed: %s", encodeUtf8(documentPath).c_str(),
                    encodeUtf8(importer.fault()).c_str());
        context.result->malformedDocuments[documentNumber] = importer.fault();
    }
    return read;
}

}  // namespace bkepub

bool readEpubStyleSheet(BkContainer& archive, const lString16& path, lString8& text) {
    SharedRef<BkStream> sheet = archive.openStream(path.c_str(), BK_OM_READ);
    if (sheet.isNull() || sheet->getSize() > kMaxSheetBytes) return false;
    lString8 raw;
    uint32_t size = sheet->getSize();
    char* cells = raw.prepareForWrite(int(size));
    uint32_t got = 0;
    sheet->read(cells, size, &got);
    text = bkepub::resolveSheetUrls(raw.substr(0, int(got)), path);
    return true;
}
