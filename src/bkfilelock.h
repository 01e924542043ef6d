// Writers of one file among several processes: an advisory lock held while a
// process reads, merges and replaces the file, and the clean-up of the
// temporary files that a writer killed half-way leaves behind.
//
// The lock is flock() on a lock file beside the guarded one (PATH + ".lock",
// created 0600), never on the guarded file itself: the file is replaced by a
// rename, and a lock on the old inode would not stop the next writer. The
// kernel drops the lock when its holder dies, so a killed writer never
// leaves the file locked.
#ifndef OMBREL_BKFILELOCK_H
#define OMBREL_BKFILELOCK_H

#include <string>

#include "bkstring.h"

// How long lock() waits for another process to finish its save, in
// milliseconds. A save takes a fraction of this; a holder that keeps the lock
// longer is hung, and the caller's save fails (to be retried) rather than
// freezing the window.
const int kFileLockWaitMs = 3000;

// A temporary file of an interrupted writer counts as stale after this many
// seconds even while another process holds the lock.
const int kStaleTemporarySeconds = 3600;

// An exclusive advisory lock on `path` + ".lock", released by unlock() or on
// destruction (and by the kernel when the process dies).
class BkFileLock {
public:
    BkFileLock() {}
    ~BkFileLock() { unlock(); }
    BkFileLock(const BkFileLock&) = delete;
    BkFileLock& operator=(const BkFileLock&) = delete;

    // Takes the lock for the file at `path` (UTF-8), waiting at most
    // `waitMs` for another holder. False when the lock file cannot be
    // created or the wait runs out. A lock already held is released first.
    bool lock(const std::string& path, int waitMs = kFileLockWaitMs);
    bool lock(const lString16& path, int waitMs = kFileLockWaitMs);
    bool isLocked() const { return fd >= 0; }
    // Whether the last lock() failed because another holder kept the lock
    // past the wait (rather than because the lock file could not be made).
    bool waitedInVain() const { return timedOut; }
    void unlock();

private:
    int fd = -1;  // the open lock file while locked
    bool timedOut = false;
};

// Whether `name` is `prefix` followed by exactly six letters or digits: the
// name mkstemp gives for the pattern `prefix` + "XXXXXX".
bool isTemporaryNameOf(const std::string& name, const std::string& prefix);

// Removes the temporary files of interrupted saves of the file at `path`
// (PATH.XXXXXX beside it). While no other process holds the file's lock no
// save can be under way, so every one goes; while one does, only those
// older than kStaleTemporarySeconds. Returns how many were removed.
int removeStaleTemporaries(const lString16& path);
// The same for files named `prefix` + XXXXXX in `folder` (exports' partial
// files), which have no lock: those older than kStaleTemporarySeconds.
int removeStaleTemporaries(const std::string& folder, const std::string& prefix);

#endif
