// The ZIP container: every entry listed, opened by its name and read to the
// end in pieces, with a seek back to the start half way.
#include <vector>

#include "bkcontainer.h"
#include "support.h"

namespace {

// Reads the stream to its end, at most `budget` bytes; returns the count.
uint32_t drain(BkStream& stream, uint32_t budget) {
    unsigned char piece[4096];
    uint32_t total = 0;
    while (total < budget) {
        uint32_t got = 0;
        if (stream.read(piece, sizeof piece, &got) != BK_RES_OK || got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SharedRef<BkContainer> archive = openArchive(inputStream(data, size));
    if (archive.isNull()) return 0;
    for (int i = 0; i < archive->getObjectCount(); ++i) {
        const BkContainerItemInfo* item = archive->getObjectInfo(i);
        if (!item || !item->getName()) continue;
        SharedRef<BkStream> entry = archive->openStream(item->getName(), BK_OM_READ);
        if (entry.isNull()) continue;
        uint32_t first = drain(*entry, 1u << 26);
        if (first > 0 && entry->seek(0, BK_SEEK_SET, nullptr) == BK_RES_OK) drain(*entry, first);
    }
    return 0;
}
