// Saving only what this process changed onto the settings file as it is.
#include "bkfilelock.h"
#include "omprops.h"

bool saveChangedProperties(const lString16& path, const OMPropAccessor& changes,
                           void (*fill)(OMPropAccessor&)) {
    if (path.empty()) return false;
    BkFileLock lock;
    if (!lock.lock(path)) return false;
    OMPropRef onDisk = newPropContainer();
    onDisk->loadFromFile(path);  // a missing or empty file: nothing to keep
    onDisk->merge(changes);
    if (fill) fill(*onDisk);
    return onDisk->saveToFile(path);
}
