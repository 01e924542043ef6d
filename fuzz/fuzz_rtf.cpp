// The RTF importer into the document writer.
#include <memory>

#include "bkrtfparser.h"
#include "ldomwriter.h"
#include "support.h"

// Parses only input that CheckFormat accepts; the document is declared first so that it outlives
// the writer and parser using it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<ldomDocument> document(new ldomDocument());
    ldomDocumentWriter writer(document.get());
    BkRtfParser parser(inputStream(data, size), &writer);
    if (!parser.CheckFormat()) return 0;
    parser.Parse();
    return 0;
}
