// The XML parser feeding the document writer, then the tree styled with the
// default rules and walked for its text.
#include <memory>

#include "bkdocview.h"
#include "bkxmlparser.h"
#include "ldomwriter.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<ldomDocument> document(new ldomDocument());
    ldomDocumentWriter writer(document.get());
    BkXMLParser parser(inputStream(data, size), &writer);
    if (!parser.CheckFormat()) return 0;
    parser.Parse();
    size_t characters = 0;
    document->getRootNode()->forEachElement([&characters](ldomNode* node) {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->childAt(i)->isText()) characters += node->childAt(i)->getText(0).length();
    });
    return characters == size_t(-1);
}
