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

#endif
