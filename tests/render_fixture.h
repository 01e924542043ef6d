// Loading small books for layout tests and benchmarks: the XML parser and
// the document writer build the tree, a style sheet is parsed for it, and
// renderDocument lays it out.
#ifndef OMBREL_TESTS_RENDER_FIXTURE_H
#define OMBREL_TESTS_RENDER_FIXTURE_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bkengine.h"
#include "bkrender.h"
#include "bkstream.h"
#include "bkstyle.h"
#include "bkxmlparser.h"
#include "ldomwriter.h"

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A loaded book with its style sheet and page list.
struct RenderedBook {
    // The context styling asks for fonts: by default one of the book's own
    // without fonts, so that every element keeps the font given to render.
    BkEngine ownEngine;
    BkEngine* engine = &ownEngine;
    std::unique_ptr<ldomDocument> document{new ldomDocument()};
    std::unique_ptr<BkDocumentStyleSheet> sheet{new BkDocumentStyleSheet(document.get())};
    BkPageList pages;
    int columnEnd = 0;

    // Parses the book and the style sheet; false when the book is unreadable.
    bool load(const std::string& book, const std::string& css) {
        ldomDocumentWriter writer(document.get());
        BkXMLParser parser(createMemoryStream(book.data(), uint32_t(book.size())), &writer);
        if (!parser.Parse()) return false;
        parseStyleSheet(*sheet, lString8(css.c_str()));
        return true;
    }

    int render(const BkFontRef& font, int width, int pageHeight, int interline = 100, int y0 = 0) {
        BkPageSplitter splitter(&pages, pageHeight);
        columnEnd =
            renderDocument(*engine, document.get(), *sheet, splitter, width, y0, font, interline);
        return columnEnd;
    }

    // The first element with this name in document order, null when none.
    ldomElement* find(const char* name, int skip = 0) {
        uint16_t id = document->findElementId(lString16(name).c_str());
        ldomElement* found = nullptr;
        document->getRootNode()->forEachElement([&](ldomNode* node) {
            if (!found && node->elementId() == id && skip-- == 0)
                found = static_cast<ldomElement*>(node);
        });
        return found;
    }
};

// A FictionBook around the body markup.
inline std::string fb2Book(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\"><body>" +
           body + "</body></FictionBook>";
}

inline std::string base64(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= uint8_t(bytes[i + 2]);
        out += alphabet[group >> 18];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// A white PNG picture of the given size.
inline std::string pngPicture(int width, int height) {
    BkColorDrawBuf buf(width, height);
    buf.clear(0xFFFFFF);
    std::string path = (std::filesystem::temp_directory_path() /
                        ("ombrel-picture-" + std::to_string(getpid()) + "-" +
                         std::to_string(width) + "x" + std::to_string(height) + ".png"))
                           .string();
    if (!writeDrawBufPng(buf, path.c_str())) return std::string();
    std::string bytes = readWholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

// A FictionBook with the body markup and a binary "pic" holding a PNG of the
// given size, for image elements that say l:href="#pic".
inline std::string fb2BookWithPicture(const std::string& body, int width, int height) {
    std::string book = fb2Book(body);
    book.insert(book.rfind("</FictionBook>"), "<binary id=\"pic\" content-type=\"image/png\">" +
                                                  base64(pngPicture(width, height)) + "</binary>");
    return book;
}

#endif
