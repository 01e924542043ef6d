// The lock beside a file shared by several processes, and the clean-up of
// temporary files left by writers that were killed.
#include "bkfilelock.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "stream_test_support.h"

namespace {

bool exists(const std::string& path) {
    struct stat info;
    // lstat() doesn't follow symbolic links, so a dangling link still counts as existing. A
    // failure of the call for whatever reason reads as absent.
    return lstat(path.c_str(), &info) == 0;
}

// Sets the file's modification time `seconds` into the past.
void age(const std::string& path, int seconds) {
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    // utimes() takes the access time first and the modification time second; both are set to the
    // same moment.
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(0, utimes(path.c_str(), times));
}

}  // namespace

TEST(FileLock, ExcludesASecondHolderUntilReleased) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    BkFileLock first;
    ASSERT_TRUE(first.lock(path));
    struct stat info;
    ASSERT_EQ(0, stat((path + ".lock").c_str(), &info));
    // The mask drops the file type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_FALSE(exists(path));  // the guarded file itself is not made

    BkFileLock second;
    // Both holders live in one process here, so the lock has to tell apart two objects, not just
    // two processes.
    EXPECT_FALSE(second.lock(path, 0));
    EXPECT_FALSE(second.lock(path, 20));  // waits, then gives up
    EXPECT_TRUE(second.waitedInVain());
    first.unlock();
    EXPECT_TRUE(second.lock(path, 0));
    // waitedInVain() separates the two kinds of refusal: true when another holder kept the lock,
    // false when the lock file couldn't be made, as in this missing folder.
    BkFileLock nowhere;
    EXPECT_FALSE(nowhere.lock(folder.file("no/such/folder/f"), 0));
    EXPECT_FALSE(nowhere.waitedInVain());
}

TEST(FileLock, AHolderKilledWhileHoldingItReleasesIt) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    // The parent creates its own BkFileLock only after the fork, so the child holds no copy of it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BkFileLock held;
        char state = held.lock(path, 0) ? 'L' : 'F';
        if (write(ready[1], &state, 1) != 1) _exit(2);
        // The child must keep the lock until it is killed and must never return into the test
        // runner, which would run the remaining tests twice.
        for (;;)
            pause();
    }
    // With the parent's write end closed, read() returns 0 if the child dies before reporting,
    // instead of blocking forever.
    close(ready[1]);
    char state = 0;
    ASSERT_EQ(1, read(ready[0], &state, 1));
    close(ready[0]);
    ASSERT_EQ('L', state);
    BkFileLock mine;
    EXPECT_FALSE(mine.lock(path, 0));
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped its descriptors are closed, so the next lock() needs no waiting
    // time.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(mine.lock(path, 0));
}

TEST(StaleTemporaries, NamesOfTheTemporaryPattern) {
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {"om3hist.bmk.Ab3xY9", true},   {"om3hist.bmk.bak", false},  // the copy of a damaged file
        {"om3hist.bmk.lock", false},                                 // the lock file
        {"om3hist.bmk.Ab3xY", false},                                // five
        {"om3hist.bmk.Ab3xY90", false},                              // seven
        {"om3hist.bmk.Ab-xY9", false},                               // not mkstemp's letters
        {"om3hist.bmkXAb3xY9", false},                               // no separator
        {"om3.ini.Ab3xY9", false},                                   // another file's
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.temporary, isTemporaryNameOf(c.name, "om3hist.bmk.")) << c.name;
}

TEST(StaleTemporaries, GoWhenNoSaveIsUnderWayOrWhenOld) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    const char* kept[] = {"om3hist.bmk", "om3hist.bmk.bak", "om3.ini.Ab3xY9", "om3hist.bmk.Ab3xY"};
    for (const char* name : kept)
        folder.write(name, "x");
    folder.write("om3hist.bmk.Fresh1", "a save that was killed");
    // Nobody holds the lock, so the fresh file goes whatever its age. The call must also give up
    // any lock it takes, or saving.lock() below would fail.
    EXPECT_EQ(1, removeStaleTemporaries(lString16(path.c_str())));
    EXPECT_FALSE(exists(folder.file("om3hist.bmk.Fresh1")));
    for (const char* name : kept)
        EXPECT_TRUE(exists(folder.file(name))) << name;

    // While another process saves, its fresh temporary file stays.
    BkFileLock saving;
    ASSERT_TRUE(saving.lock(path));
    folder.write("om3hist.bmk.Fresh2", "being written");
    folder.write("om3hist.bmk.Old123", "left by a hung writer");
    // A minute beyond the limit keeps the result independent of how long the test runs.
    age(folder.file("om3hist.bmk.Old123"), kStaleTemporarySeconds + 60);
    EXPECT_EQ(1, removeStaleTemporaries(lString16(path.c_str())));
    EXPECT_TRUE(exists(folder.file("om3hist.bmk.Fresh2")));
    EXPECT_FALSE(exists(folder.file("om3hist.bmk.Old123")));
}

TEST(StaleTemporaries, PartialExportsGoOnlyWhenOld) {
    TempDir folder;
    folder.write(".book.wol.partial-Fresh1", "an export under way");
    folder.write(".book.wol.partial-Old123", "a killed export");
    age(folder.file(".book.wol.partial-Old123"), kStaleTemporarySeconds + 60);
    // This form takes a folder and a name prefix. No lock is held here, yet the fresh file stays:
    // age alone decides.
    EXPECT_EQ(1, removeStaleTemporaries(folder.path, ".book.wol.partial-"));
    EXPECT_TRUE(exists(folder.file(".book.wol.partial-Fresh1")));
    EXPECT_FALSE(exists(folder.file(".book.wol.partial-Old123")));
}
