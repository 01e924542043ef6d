// SVG pictures drawn by librsvg into a cairo surface, handed on row by row.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <list>
#include <string>

#include "bkencoding.h"
#include "bkepub.h"
#include "bkimage.h"
#include "ldomdocument.h"

struct BkSvgDrawing {
    RsvgHandle* handle = nullptr;
    int width = 0;  // intrinsic size fitted into the raster limits, pixels
    int height = 0;
    ~BkSvgDrawing() {
        if (handle) g_object_unref(handle);
    }
};

namespace {

// Resolution lengths in physical units are read at (CSS pixels).
const double kSvgDpi = 96;
// Size of an SVG that states none, as browsers give it.
const int kDefaultSvgWidth = 300;
const int kDefaultSvgHeight = 150;
// Sizes of SVG pictures kept, so that laying out or drawing a page again
// does not parse its SVG again to learn its size (the parsed drawing itself
// is only needed, and only kept, while it is drawn into the picture cache).
const size_t kKeptSizes = 1024;

// `width` x `height` shrunk (never grown) to fit `side` x `side` keeping its
// shape; at least 1 x 1.
void fitInto(double& width, double& height, double side) {
    double factor = std::min({1.0, side / width, side / height});
    width = std::max(1.0, std::floor(width * factor + 0.5));
    height = std::max(1.0, std::floor(height * factor + 0.5));
}

// The intrinsic size: width and height in absolute units, else the
// viewBox's shape (scaled to a stated width or height when one is given),
// else the default.
void intrinsicSize(RsvgHandle* handle, double& width, double& height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 &&
        height > 0)
        return;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength lengthWidth, lengthHeight;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lengthWidth, &hasHeight, &lengthHeight,
                                         &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
        width = viewBox.width;
        height = viewBox.height;
        return;
    }
    width = kDefaultSvgWidth;
    height = kDefaultSvgHeight;
}

// librsvg decodes the pictures an SVG carries as data: URLs without this
// engine's size limits: a few kilobytes of PNG may declare 20000 x 20000
// pixels and take gigabytes. So each is first read by this engine's own
// picture sources, which refuse what is too large; a picture of a format
// they do not read (BMP, TIFF...) is refused too. True when all pass.
bool embeddedPicturesAcceptable(const std::vector<unsigned char>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find("data:"); at != std::string::npos; at = text.find("data:", at + 5)) {
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos) break;
        std::string header = text.substr(at + 5, std::min<size_t>(comma - at - 5, 64));
        for (char& c : header)
            c = char(tolower((unsigned char)c));
        if (header.compare(0, 6, "image/") != 0) continue;
        size_t end = text.find_first_of("'\")<", comma + 1);
        if (end == std::string::npos) end = text.size();
        std::vector<unsigned char> picture;
        if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0)
            picture = decodeBase64(text.data() + comma + 1, end - comma - 1);
        else
            picture.assign(text.begin() + ptrdiff_t(comma + 1), text.begin() + ptrdiff_t(end));
        BkImageSourceRef source = createStreamImageSource(
            nullptr, createMemoryStream(picture.data(), uint32_t(picture.size())));
        if (source.isNull() || dynamic_cast<BkDummyImageSource*>(source.get())) return false;
        at = end;
    }
    return true;
}

// The media type librsvg is told for a picture this engine reads; empty
// for the framed dummy (a format it does not read).
const char* mediaTypeOf(BkImageSource* picture) {
    if (dynamic_cast<BkPngImageSource*>(picture)) return "image/png";
    if (dynamic_cast<BkJpegImageSource*>(picture)) return "image/jpeg";
    if (dynamic_cast<BkGifImageSource*>(picture)) return "image/gif";
    if (dynamic_cast<BkWebpImageSource*>(picture)) return "image/webp";
    if (dynamic_cast<BkSvgImageSource*>(picture)) return "image/svg+xml";
    return "";
}

// The book's picture at an href of the SVG at `svgPath` as a data: URL;
// empty when the href leaves the archive, names nothing or no picture this
// engine reads within its limits.
std::string bookPictureUrl(BkContainer& archive, const lString16& svgPath,
                           const std::string& href) {
    if (href.empty() || href[0] == '#') return std::string();
    lString16 path = resolveEpubHref(svgPath, decodeUtf8(lString8(href.c_str())));
    if (path.empty()) return std::string();
    SharedRef<BkStream> stream = archive.openStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) return std::string();
    std::vector<unsigned char> bytes = readWholeStream(*stream, kMaxSvgBytes);
    BkImageSourceRef picture =
        createStreamImageSource(nullptr, createMemoryStream(bytes.data(), uint32_t(bytes.size())));
    const char* type = picture.isNull() ? "" : mediaTypeOf(picture.get());
    if (!*type) return std::string();
    return std::string("data:") + type + ";base64," + encodeBase64(bytes.data(), bytes.size());
}

// An SVG file of a book may show pictures that lie beside it in the archive
// (a cover framing a JPEG), but librsvg is given no way to read files. So
// each href="..." naming a book's picture is replaced by that picture as a
// data: URL, read from the book's own archive, resolved as the book's links
// are (never outside it). Other hrefs are left for librsvg to refuse.
std::vector<unsigned char> withBookPictures(const std::vector<unsigned char>& bytes,
                                            ldomNode* node) {
    if (!node || bytes.empty()) return bytes;
    ldomDocument* document = node->getDocument();
    const SharedRef<BkContainer>& archive = document->getResources();
    lString16 svgPath = node->attributeValue(LDOM_ANY_NS, document->getAttrId(L"href"));
    if (archive.isNull() || svgPath.empty() || svgPath[0] == '#') return bytes;
    const std::string text(bytes.begin(), bytes.end());
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find("href="); at != std::string::npos; at = text.find("href=", at + 5)) {
        const size_t open = at + 5;
        if (open >= text.size() || (text[open] != '"' && text[open] != '\'')) continue;
        const size_t close = text.find(text[open], open + 1);
        if (close == std::string::npos) break;
        std::string url =
            bookPictureUrl(*archive, svgPath, text.substr(open + 1, close - open - 1));
        if (url.empty() || out.size() + url.size() > kMaxSvgBytes) continue;
        out.append(text, copied, open + 1 - copied);
        out.append(url);
        copied = close;
        at = close;
    }
    if (copied == 0) return bytes;
    out.append(text, copied, std::string::npos);
    return std::vector<unsigned char>(out.begin(), out.end());
}

std::shared_ptr<BkSvgDrawing> parseDrawing(const std::vector<unsigned char>& bytes) {
    if (bytes.empty() || !embeddedPicturesAcceptable(bytes)) return nullptr;
    // Default flags keep the XML parser's limits (entity expansion, depth);
    // with no base file no reference can be resolved to a file.
    GInputStream* input =
        g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(input, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(input);
    if (!handle) {
        g_clear_error(&error);
        return nullptr;
    }
    auto drawing = std::make_shared<BkSvgDrawing>();
    drawing->handle = handle;
    rsvg_handle_set_dpi(handle, kSvgDpi);
    double width = 0, height = 0;
    intrinsicSize(handle, width, height);
    fitInto(width, height, kMaxSvgRasterSide);
    drawing->width = int(width);
    drawing->height = int(height);
    return drawing;
}

// Sizes of the SVG pictures of document nodes, most recently used first. A
// node is known by its document's serial number (never reused within a run),
// its address and the length of its picture.
struct KeptSize {
    uint64_t document;
    const void* node;
    uint32_t bytes;
    int width;
    int height;
};

std::list<KeptSize>& keptSizes() {
    static std::list<KeptSize> kept;
    return kept;
}

KeptSize keyOf(ldomNode* node, BkStream& stream) {
    return KeptSize{node->getDocument()->getSerial(), node, stream.getSize(), 0, 0};
}

bool findKeptSize(KeptSize& wanted) {
    std::list<KeptSize>& kept = keptSizes();
    for (auto entry = kept.begin(); entry != kept.end(); ++entry) {
        if (entry->document != wanted.document || entry->node != wanted.node ||
            entry->bytes != wanted.bytes)
            continue;
        kept.splice(kept.begin(), kept, entry);
        wanted = kept.front();
        return true;
    }
    return false;
}

void keepSize(const KeptSize& size) {
    std::list<KeptSize>& kept = keptSizes();
    kept.push_front(size);
    if (kept.size() > kKeptSizes) kept.pop_back();
}

// Cairo's premultiplied 0xAARRGGBB to the decoders' 0xTTRRGGBB.
uint32_t pictureColour(uint32_t premultiplied) {
    const uint32_t alpha = premultiplied >> 24;
    if (alpha == 0) return 0xFF000000u;
    auto channel = [&](int shift) {
        return std::min<uint32_t>(255,
                                  (((premultiplied >> shift) & 0xFF) * 255 + alpha / 2) / alpha)
               << shift;
    };
    return (255 - alpha) << 24 | channel(16) | channel(8) | channel(0);
}

// Draws `drawing` into a width x height surface and hands its rows on;
// false when cairo or librsvg fail.
bool deliverRows(BkSvgDrawing& drawing, int width, int height, BkImageSource* image,
                 BkImageDecoderCallback* callback) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* context = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(width), double(height)};
    GError* error = nullptr;
    bool drawn = rsvg_handle_render_document(drawing.handle, context, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    if (drawn) {
        callback->OnStartDecode(image);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<uint32_t> row(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            const unsigned char* line = data + ptrdiff_t(y) * stride;
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                memcpy(&pixel, line + size_t(x) * 4, sizeof(pixel));
                row[size_t(x)] = pictureColour(pixel);
            }
            if (!callback->OnLineDecoded(image, y, row.data())) break;
        }
    }
    cairo_surface_destroy(surface);
    return drawn;
}

const char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace

bool looksLikeSvg(const unsigned char* head, uint32_t size) {
    std::string text(reinterpret_cast<const char*>(head), size);
    size_t at = text.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
    while (true) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos) return false;
        if (text.compare(at, 4, "<svg") == 0 || text.compare(at, 8, "<svg:svg") == 0) return true;
        // Past a comment, a processing instruction or a doctype.
        const char* closer = text.compare(at, 4, "<!--") == 0 ? "-->"
                             : text.compare(at, 2, "<?") == 0 ? "?>"
                             : text.compare(at, 2, "<!") == 0 ? ">"
                                                              : nullptr;
        if (!closer) return false;
        size_t end = text.find(closer, at + 2);
        // A prolog longer than the head read (a doctype with its own
        // entities): the parser decides, when the doctype names svg.
        if (end == std::string::npos) return text.find("svg", at) != std::string::npos;
        at = end + strlen(closer);
    }
}

bool BkSvgImageSource::readSize() {
    if (drawing || sized) return true;
    if (stream.isNull()) return false;
    if (node) {
        KeptSize known = keyOf(node, *stream);
        if (findKeptSize(known)) {
            width = known.width;
            height = known.height;
            sized = true;
            return true;
        }
    }
    if (!parse()) return false;
    if (node) {
        KeptSize known = keyOf(node, *stream);
        known.width = width;
        known.height = height;
        keepSize(known);
    }
    return true;
}

bool BkSvgImageSource::parse() {
    if (drawing) return true;
    if (!stream.isNull())
        drawing = parseDrawing(withBookPictures(readWholeStream(*stream, kMaxSvgBytes), node));
    if (!drawing) return false;
    if (!rendered) {
        width = drawing->width;
        height = drawing->height;
    }
    sized = true;
    return true;
}

bool BkSvgImageSource::decode(BkImageDecoderCallback* callback) {
    if (!(callback ? parse() : readSize())) {
        width = height = 0;
        if (callback) callback->OnEndDecode(this, true);
        return false;
    }
    if (!callback) return true;
    bool drawn = deliverRows(*drawing, width, height, this, callback);
    callback->OnEndDecode(this, !drawn);
    return drawn;
}

BkImageSourceRef BkSvgImageSource::renderedAt(int shownWidth, int shownHeight) {
    if (shownWidth <= 0 || shownHeight <= 0 || !readSize()) return BkImageSourceRef();
    double fittedWidth = shownWidth, fittedHeight = shownHeight;
    fitInto(fittedWidth, fittedHeight, kMaxSvgRasterSide);
    BkSvgImageSource* sized = new BkSvgImageSource(node, stream);
    sized->drawing = drawing;
    sized->rendered = true;
    sized->sized = true;
    sized->width = int(fittedWidth);
    sized->height = int(fittedHeight);
    return BkImageSourceRef(sized);
}
