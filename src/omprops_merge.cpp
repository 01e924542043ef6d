// Saving only what this process changed onto the settings file as it is.
#include <sys/stat.h>

#include "bkfilelock.h"
#include "omprops.h"

namespace {

// A file longer than the read limit loads cut; writing the cut items back
// would drop the rest for good.
bool longerThanReadLimit(const lString16& path) {
    struct stat info;
    return stat(encodeUtf8(path).c_str(), &info) == 0 && info.st_size > kMaxSettingsTextBytes;
}

}  // namespace

bool saveChangedProperties(const lString16& path, const OMPropAccessor& changes,
                           void (*fill)(OMPropAccessor&)) {
    if (path.empty()) return false;
    BkFileLock lock;
    if (!lock.lock(path) || longerThanReadLimit(path)) return false;
    OMPropRef onDisk = newPropContainer();
    onDisk->loadFromFile(path);  // a missing or empty file: nothing to keep
    onDisk->merge(changes);
    if (fill) fill(*onDisk);
    return onDisk->saveToFile(path);
}
