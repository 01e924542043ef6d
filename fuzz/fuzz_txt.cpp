// Plain text: encoding detection over the bytes, then the text importer
// (which detects the encoding and the paragraph layout itself).
#include <algorithm>
#include <memory>

#include "bkencoding.h"
#include "bktxtparser.h"
#include "ldomwriter.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lString16 charset;
    lString16 language;
    int sample = int(std::min<size_t>(size, BkTextFileBase::DETECT_SAMPLE_SIZE));
    detectEncoding(data, sample, charset, language);
    std::unique_ptr<ldomDocument> document(new ldomDocument());
    ldomDocumentWriter writer(document.get());
    BkTextParser parser(inputStream(data, size), &writer);
    if (!parser.CheckFormat()) return 0;
    parser.Parse();
    return 0;
}
