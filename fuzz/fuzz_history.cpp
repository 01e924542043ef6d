// The reading history file: loaded, every record formatted, saved and loaded
// again.
#include "omhistory.h"
#include "support.h"

// Takes FileHistory through a round trip, stopping early when the input does not load; no result
// is compared, so the calls themselves are the test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileHistory history;
    if (!history.load(inputStream(data, size))) return 0;
    for (int i = 0; i < history.getRecordCount(); ++i) {
        FileHistoryRecord* record = history.getRecord(i);
        if (!record) continue;
        formatDate(*record, true);
        history.restorePosition(record->getFullPath(), record->fileSize);
    }
    SharedRef<BkStream> saved = createMemoryStream();
    if (history.save(saved)) {
        // Writing moved the position, so it is rewound before the second load.
        saved->seek(0, BK_SEEK_SET, nullptr);
        FileHistory again;
        again.load(saved);
    }
    return 0;
}
