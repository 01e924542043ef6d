// Named containers and the file-system directory container.
#include "bkcontainer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

// -------------------------------------------------------- named container

const lChar16* BkNamedContainer::getName() const {
    // An unnamed container answers null, the same state in which both getSize forms report
    // failure.
    return name.empty() ? nullptr : name.c_str();
}

void BkNamedContainer::setName(const lChar16* newName) {
    name = newName;
    // splitName fills path and fileName from the new name. A zero result leaves the separator as
    // it was, so before any separator has been found it is still the initial backslash.
    lChar16 found = splitName(name, path, fileName);
    if (found) separator = found;
}

BkStreamResult BkNamedContainer::getSize(uint32_t* count) {
    // The name decides, not the list: a named container with no items succeeds with a count of 0.
    // A null `count` just asks whether the container has a name.
    if (name.empty()) return BK_RES_FAIL;
    if (count) *count = static_cast<uint32_t>(items.count());
    return BK_RES_OK;
}

uint32_t BkNamedContainer::getSize() {
    uint32_t count = BK_POS_ERROR;
    if (getSize(&count) != BK_RES_OK) return BK_POS_ERROR;
    return count;
}

const BkContainerItemInfo* BkNamedContainer::getObjectInfo(int index) const {
    if (index < 0 || index >= items.count()) return nullptr;
    return items[index];
}

BkCommonContainerItemInfo* BkNamedContainer::findItem(const lChar16* itemName) const {
    if (!itemName) return nullptr;
    // A linear scan for an exact match. If a name is listed twice, as an archive can do, the
    // record listed first wins.
    for (int i = 0; i < items.count(); ++i) {
        if (items[i]->name == itemName) return items[i];
    }
    return nullptr;
}

// ---------------------------------------------------- directory container

void BkDirectoryContainer::readDirectory() {
    // Cleared before the directory is opened, so a repeated call replaces the old list and a
    // failed one leaves it empty.
    items.clear();
    lString8 dirName = encodeUtf8(name);
    DIR* dir = opendir(dirName.c_str());
    if (!dir) return;
    std::vector<BkCommonContainerItemInfo*> found;
    while (const dirent* entry = readdir(dir)) {
        lString8 entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        lString8 fullName = dirName;
        fullName += "/";
        fullName += entryName;
        struct stat info;
        // stat follows symbolic links: a link to a regular file is listed as that file, and a
        // dangling link is skipped here.
        if (stat(fullName.c_str(), &info) != 0) continue;
        bool isDir = S_ISDIR(info.st_mode);
        if (!isDir && !S_ISREG(info.st_mode)) continue;
        BkCommonContainerItemInfo* item = new BkDirectoryContainerItemInfo;
        item->name = decodeUtf8(entryName);
        item->isContainerItem = isDir;
        if (!isDir) {
            // Sizes have 32 bits here, and BK_POS_ERROR is the error value, so a larger file is
            // recorded as BK_POS_ERROR - 1.
            item->size = info.st_size > BK_POS_ERROR - 1 ? BK_POS_ERROR - 1
                                                         : static_cast<uint32_t>(info.st_size);
            item->flags = static_cast<uint32_t>(info.st_mode);
        }
        found.push_back(item);
    }
    closedir(dir);
    // Name order makes every listing (the font folder above all) the same on
    // every machine, whatever order the file system keeps.
    std::sort(found.begin(), found.end(),
              [](const BkCommonContainerItemInfo* a, const BkCommonContainerItemInfo* b) {
                  return a->name < b->name;
              });
    items.reserve(static_cast<int>(found.size()));
    // The records pass to `items`, which owns them from here on; `found` held bare pointers only
    // for the sorting.
    for (BkCommonContainerItemInfo* item : found)
        items.add(item);
}

SharedRef<BkStream> BkDirectoryContainer::openStream(const lChar16* itemName, BkOpenMode mode) {
    if (!itemName || !*itemName) return SharedRef<BkStream>();
    const BkCommonContainerItemInfo* item = findItem(itemName);
    // Only a listed subdirectory is refused. A name that is not listed goes on, since the mode may
    // create the file or it may have appeared after the listing.
    if (item && item->isContainerItem) return SharedRef<BkStream>();
    // Files are named with '/', the one separator of the file system; the
    // separator remembered from the name may be a backslash, which would be
    // part of the file name here.
    lString16 fullName = name;
    // Needs a non-empty name, which openDirectory ensures by refusing empty paths. "fonts" becomes
    // "fonts/", while "fonts/" gets no second slash.
    if (fullName.c_str()[fullName.length() - 1] != L'/') fullName += L'/';
    fullName += itemName;
    SharedRef<BkStream> stream = openFileStream(fullName.c_str(), mode);
    // A newly opened file joins the list so that later lookups find it. It goes to the end,
    // outside the name order, with its flags left at 0.
    if (!stream.isNull() && !item) {
        BkCommonContainerItemInfo* created = new BkDirectoryContainerItemInfo;
        created->name = itemName;
        created->size = stream->getSize();
        items.add(created);
    }
    return stream;
}

SharedRef<BkContainer> openDirectory(const lChar16* path) {
    if (!path || !*path) return SharedRef<BkContainer>();
    BkDirectoryContainer* dir = new BkDirectoryContainer;
    // The name must be set first: readDirectory takes the directory to list from it.
    dir->setName(path);
    dir->readDirectory();
    return SharedRef<BkContainer>(dir);
}

SharedRef<BkContainer> openDirectory(const char* path) {
    if (!path || !*path) return SharedRef<BkContainer>();
    return openDirectory(decodeUtf8(path, static_cast<int>(strlen(path))).c_str());
}
