// Helpers of the document suites: a tree built from XML text through the
// real parser and writer, and UTF-8 views of wide strings for messages.
#ifndef OMBREL_TESTS_DOC_TEST_SUPPORT_H
#define OMBREL_TESTS_DOC_TEST_SUPPORT_H

#include <memory>
#include <string>

#include "bkxmlparser.h"
#include "ldomwriter.h"

inline std::string utf8(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    return std::string(bytes.c_str(), bytes.length());
}

inline lString16 wide(const std::string& text) {
    return decodeUtf8(text.c_str(), static_cast<int>(text.size()));
}

// The document the XML parser and the writer build from `xml`, which the
// parser reads in place: keep the string alive while parsing (the call).
inline std::unique_ptr<ldomDocument> parseXmlDocument(const std::string& xml) {
    std::unique_ptr<ldomDocument> document(new ldomDocument());
    ldomDocumentWriter writer(document.get());
    SharedRef<BkStream> stream = createMemoryStream(xml.data(), static_cast<uint32_t>(xml.size()));
    BkXMLParser parser(stream, &writer);
    parser.Parse();
    return document;
}

// A FictionBook around `description` and `body` markup.
inline std::string fictionBook(const std::string& description, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\">"
           "<description>" +
           description + "</description>" + body + "</FictionBook>";
}

// Sections of numbered paragraphs; paragraph words name their place
// ("s2p7"), so the text at the top of a page tells where the reader is;
// each section has the id "s" and its number.
inline std::string numberedBook(int sections, int paragraphs) {
    std::string body = "<body>";
    for (int s = 1; s <= sections; ++s) {
        body += "<section id=\"s" + std::to_string(s) + "\"><title><p>Part " + std::to_string(s) +
                "</p></title>";
        for (int p = 1; p <= paragraphs; ++p) {
            std::string word = "s" + std::to_string(s) + "p" + std::to_string(p);
            body += "<p>" + word;
            for (int w = 0; w < 12; ++w)
                body += " " + word + "w" + std::to_string(w);
            body += "</p>";
        }
        body += "</section>";
    }
    body += "</body>";
    return fictionBook(
        "<title-info><book-title>Numbers</book-title><author><first-name>Ivan</first-name>"
        "<middle-name>Petrovich</middle-name><last-name>Sidorov</last-name></author>"
        "</title-info>",
        body);
}

#endif
