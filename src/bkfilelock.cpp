// The advisory lock beside a file and the clean-up of interrupted writers'
// temporary files.
#include "bkfilelock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>

namespace {

// Between two tries for a lock another process holds: a save takes a few
// milliseconds, so a short step keeps the wait close to the save's length.
const int kLockRetryMs = 5;

const size_t kTemporarySuffixLength = 6;  // mkstemp's XXXXXX

void sleepMs(int ms) {
    struct timespec pause = {ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

std::string utf8Path(const lString16& path) {
    lString8 bytes = encodeUtf8(path);
    return std::string(bytes.c_str(), size_t(bytes.length()));
}

void splitFolder(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether no process holds the lock of the file at `path`; a lock file that
// does not exist is held by no one (and is not made by asking).
bool lockIsFree(const std::string& path) {
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

bool olderThan(const struct stat& info, int seconds) {
    return time(nullptr) - info.st_mtime > seconds;
}

// Removes the regular files of `folder` named `prefix` + XXXXXX, all of them
// or only the stale ones.
int removeTemporaries(const std::string& folder, const std::string& prefix, bool onlyStale) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!isTemporaryNameOf(name, prefix)) continue;
        std::string full = folder + "/" + name;
        struct stat info;
        if (lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (onlyStale && !olderThan(info, kStaleTemporarySeconds)) continue;
        if (unlink(full.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

}  // namespace

bool BkFileLock::lock(const std::string& path, int waitMs) {
    unlock();
    timedOut = false;
    std::string lockPath = path + ".lock";
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return false;
    for (int waited = 0;; waited += kLockRetryMs) {
        if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
            fd = lockFd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (waited >= waitMs) {
            timedOut = true;
            break;
        }
        sleepMs(kLockRetryMs);
    }
    close(lockFd);
    return false;
}

bool BkFileLock::lock(const lString16& path, int waitMs) {
    return lock(utf8Path(path), waitMs);
}

void BkFileLock::unlock() {
    if (fd < 0) return;
    // Closing the descriptor releases the lock; the lock file stays, since
    // removing it would race with a process about to lock it.
    close(fd);
    fd = -1;
}

bool isTemporaryNameOf(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTemporarySuffixLength) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

int removeStaleTemporaries(const lString16& path) {
    std::string target = utf8Path(path);
    if (target.empty()) return 0;
    std::string folder;
    std::string name;
    splitFolder(target, folder, name);
    // A save under way means only the old leftovers go.
    return removeTemporaries(folder, name + ".", !lockIsFree(target));
}

int removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    return removeTemporaries(folder, prefix, true);
}
