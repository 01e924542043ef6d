// Replacing a file whole or not at all: a temporary file beside the target,
// flushed to the disk, then renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bkstream.h"

namespace {

// A write may take fewer bytes than asked, so the loop advances by the accepted count and tries
// the rest. An interrupted call is simply repeated; other errors leave a partial file for the
// caller to discard.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Permission bits for the new file: the old file's, or what a plain create
// would give under the current umask.
mode_t permissionsFor(const char* path) {
    struct stat info;
    if (stat(path, &info) == 0) return info.st_mode & 07777;
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself durable; a folder that cannot be synced is no error.
void syncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A file kept elsewhere behind a link (a settings file in a synced folder)
// is replaced where it lives, and the link stays.
std::string linkTarget(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = realpath(path.c_str(), nullptr);
    // A link that cannot be resolved falls back to the path as given.
    if (!resolved) return path;
    std::string target = resolved;
    // With a null buffer argument realpath allocates its result, which the caller must free.
    free(resolved);
    return target;
}

bool beginReplacementAt(const std::string& path, OMFileReplacement& replacement,
                        BkTemporaryName naming) {
    replacement = OMFileReplacement();
    std::string temporary = temporaryPrefixFor(path, naming) + "XXXXXX";
    // mkstemp overwrites the six X characters in place, so temporary holds the real name
    // afterwards.
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) return false;
    // The fields are filled before the next step can fail, because abandonFileReplacement() needs
    // them to close and delete the file.
    replacement.fd = fd;
    replacement.temporaryPath = temporary;
    replacement.targetPath = path;
    // mkstemp creates the file readable by its owner alone, so the target's permissions must be
    // applied before the rename.
    if (fchmod(fd, permissionsFor(path.c_str())) != 0) {
        abandonFileReplacement(replacement);
        return false;
    }
    return true;
}

bool replaceFileWhole(const std::string& path, const char* data, size_t size) {
    OMFileReplacement replacement;
    if (!beginReplacementAt(path, replacement, BkTemporaryName::BesideTarget)) return false;
    if (!writeAll(replacement.fd, data, size)) {
        abandonFileReplacement(replacement);
        return false;
    }
    return commitFileReplacement(replacement);
}

}  // namespace

bool replaceFileWhole(const lString16& path, const char* data, size_t size) {
    if (path.empty()) return false;
    lString8 target = encodeUtf8(path);
    return replaceFileWhole(linkTarget(std::string(target.c_str(), size_t(target.length()))), data,
                            size);
}

// The temporary name stays in the target's folder, which keeps the final rename within one file
// system. "/x/a.txt" becomes "/x/a.txt." or, with the other naming, "/x/.a.txt.partial-".
std::string temporaryPrefixFor(const std::string& path, BkTemporaryName naming) {
    if (naming == BkTemporaryName::BesideTarget) return path + ".";
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".partial-";
}

bool beginFileReplacement(const lString16& path, OMFileReplacement& replacement,
                          BkTemporaryName naming) {
    replacement = OMFileReplacement();
    if (path.empty()) return false;
    lString8 target = encodeUtf8(path);
    return beginReplacementAt(linkTarget(std::string(target.c_str(), size_t(target.length()))),
                              replacement, naming);
}

// The data is synced before the rename, so that a crash should not leave the target's name on
// unwritten contents. On failure the temporary file is removed and the old target stays.
bool commitFileReplacement(OMFileReplacement& replacement) {
    if (replacement.fd < 0) return false;
    bool written = fsync(replacement.fd) == 0;
    if (close(replacement.fd) != 0) written = false;
    // Cleared even when close fails, so that abandonFileReplacement() does not close the same
    // number again, which might by then belong to another file.
    replacement.fd = -1;
    if (!written ||
        rename(replacement.temporaryPath.c_str(), replacement.targetPath.c_str()) != 0) {
        abandonFileReplacement(replacement);
        return false;
    }
    syncFolderOf(replacement.targetPath);
    replacement = OMFileReplacement();
    return true;
}

// Also fits a replacement that is partly filled or already reset: the descriptor and the path are
// checked separately.
void abandonFileReplacement(OMFileReplacement& replacement) {
    if (replacement.fd >= 0) close(replacement.fd);
    if (!replacement.temporaryPath.empty()) unlink(replacement.temporaryPath.c_str());
    replacement = OMFileReplacement();
}
