// Small EPUB publications built in memory for the EPUB suites: the mimetype
// entry, a container pointing at the package, the package with its
// manifest and spine, and the content documents.
#ifndef OMBREL_TESTS_EPUB_FIXTURE_H
#define OMBREL_TESTS_EPUB_FIXTURE_H

#include <string>
#include <vector>

#include "bkengine.h"
#include "zip_fixture.h"

// The contents are built when a book is laid out, which takes fonts: the
// build's DejaVu faces, registered once in the context the views use when
// they are given none.
inline void setUpTestFonts() {
    BkEngine& engine = BkEngine::defaultInstance();
    if (engine.fonts().GetFontCount() > 0) return;
    const std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts/";
    if (!engine.initFonts(lString8(fontDir.c_str()))) return;
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
        engine.fonts().RegisterFont(lString8(name));
}

// An XHTML content document around `body` markup.
inline std::string xhtml(const std::string& body, const std::string& head = std::string()) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title>" +
           head + "</head><body>" + body + "</body></html>";
}

struct EpubDocument {
    std::string id;
    std::string href;  // relative to the package
    std::string content;
    std::string mediaType = "application/xhtml+xml";
    std::string properties;
    std::string fallback;  // manifest id
    bool inSpine = true;
    bool linear = true;
};

class EpubBuilder {
public:
    std::string packagePath = "OEBPS/content.opf";
    std::string version = "3.0";
    std::string metadata = "<dc:title>A Book</dc:title><dc:language>en</dc:language>";
    std::string extraSpine;         // itemrefs added after the generated ones
    std::string packageAttributes;  // more attributes of the package element
    std::string spineAttributes;    // more attributes of the spine element
    std::string extraManifest;      // items added after the generated ones
    bool withMimetype = true;
    bool withContainer = true;
    std::vector<EpubDocument> documents;
    std::vector<ZipEntry> extraEntries;

    EpubBuilder& add(const std::string& id, const std::string& href, const std::string& content) {
        EpubDocument document;
        document.id = id;
        document.href = href;
        document.content = content;
        documents.push_back(document);
        return *this;
    }

    std::string package() const {
        std::string manifest;
        std::string spine;
        for (const EpubDocument& d : documents) {
            manifest += "<item id=\"" + d.id + "\" href=\"" + d.href + "\" media-type=\"" +
                        d.mediaType + "\"" +
                        (d.properties.empty() ? "" : " properties=\"" + d.properties + "\"") +
                        (d.fallback.empty() ? "" : " fallback=\"" + d.fallback + "\"") + "/>";
            if (d.inSpine)
                spine +=
                    "<itemref idref=\"" + d.id + "\"" + (d.linear ? "" : " linear=\"no\"") + "/>";
        }
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
               version + "\" unique-identifier=\"uid\"" + packageAttributes +
               "><metadata "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
               "xmlns:opf=\"http://www.idpf.org/2007/opf\">" +
               metadata + "</metadata><manifest>" + manifest + extraManifest +
               "</manifest><spine toc=\"ncx\"" + spineAttributes + ">" + spine + extraSpine +
               "</spine></package>";
    }

    std::string finish() const {
        ZipBuilder zip;
        if (withMimetype) zip.add("mimetype", "application/epub+zip", 0);
        if (withContainer)
            zip.add(
                "META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                "<rootfile full-path=\"" +
                    packagePath +
                    "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        zip.add(packagePath, package());
        std::string folder = packagePath.substr(0, packagePath.rfind('/') + 1);
        for (const EpubDocument& d : documents)
            if (!d.content.empty()) zip.add(folder + d.href, d.content);
        for (const ZipEntry& entry : extraEntries)
            zip.add(entry);
        return zip.finish();
    }
};

#endif
