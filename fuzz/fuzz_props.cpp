// The settings file: loaded, every value read back through the typed
// getters, saved and loaded again.
#include "omprops.h"
#include "support.h"

// Asks for each property as every one of six types, whatever its text looks like, so the getters
// also meet values written for another type. The saved copy is loaded into a fresh container and
// not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OMPropRef props = newPropContainer();
    if (!props->load(inputStream(data, size))) return 0;
    for (int i = 0; i < props->getCount(); ++i) {
        const char* name = props->getName(i);
        // These only receive results and are not read here, so they have no starting values.
        int number;
        int64_t wide;
        bool flag;
        uint32_t colour;
        bkRect rect;
        bkPoint point;
        props->getInt(name, number);
        props->getInt64(name, wide);
        props->getBool(name, flag);
        props->getColor(name, colour);
        props->getRect(name, rect);
        props->getPoint(name, point);
    }
    SharedRef<BkStream> saved = createMemoryStream();
    if (props->save(saved)) {
        saved->seek(0, BK_SEEK_SET, nullptr);
        OMPropRef again = newPropContainer();
        again->load(saved);
    }
    return 0;
}
