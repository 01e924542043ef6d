// Several readers of one history file: saves merge by record under the
// file's lock, in either order, with writers killed half-way, with a full
// disk and with histories far larger than a mebibyte or two.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkfilelock.h"
#include "doc_test_support.h"
#include "omhistory.h"
#include "stream_test_support.h"

namespace {

// Joins the file names in record order, as in "mine.fb2|kept.fb2", so one comparison checks both
// which books are present and how they are ordered. An empty history gives an empty string.
std::string names(const FileHistory& history) {
    std::string out;
    for (int i = 0; i < history.getRecordCount(); ++i) {
        if (i) out += '|';
        out += utf8(history.getRecord(i)->fileName);
    }
    return out;
}

// Reads the book's place at `start` `secondsAgo` seconds ago.
void read(FileHistory& history, const std::string& book, const std::string& start,
          int secondsAgo = 0) {
    history.savePosition(wide(book), 100, wide(book), lString16(), lString16(),
                         makeLastPosition(wide(start), 1, 2, 0));
    // Relies on savePosition having put the book at index 0. Moving the stored time back gives
    // books and places distinct ages without the test having to sleep.
    history.getRecord(0)->lastPos.timestamp -= secondsAgo;
}

Bookmark comment(const std::string& start, int32_t timestamp) {
    Bookmark mark;
    mark.type = BOOKMARK_COMMENT;
    mark.startPoint = wide(start);
    mark.timestamp = timestamp;
    return mark;
}

// Lists start points in stored order, as in "/c|/d|/e". The tests search it for single marks, and
// print it when a check fails.
std::string bookmarkStarts(const FileHistoryRecord& record) {
    std::string out;
    for (const Bookmark& mark : record.bookmarks)
        out += (out.empty() ? "" : "|") + utf8(mark.startPoint);
    return out;
}

// The caller owns the result. The outcome of the load is not reported, so a failed load only shows
// up in the checks on the contents.
FileHistory* loaded(const std::string& path) {
    FileHistory* history = new FileHistory();
    history->loadFromFile(wide(path));
    return history;
}

// Writes a history of one book, kept.fb2, read 100 seconds ago; its bytes.
std::string seedHistory(const std::string& path) {
    FileHistory seed;
    read(seed, "kept.fb2", "/p.1", 100);
    // An empty result means the save failed, so callers assert that it is not empty before using
    // it as the expected bytes.
    if (seed.saveMergedToFile(wide(path)) != HistorySaveResult::Saved) return std::string();
    return readAll(*openFileStream(path.c_str(), BK_OM_READ));
}

// A second reader in a child process: loads the file, reads `book`, tells
// the parent through `ready`, waits for a byte on `go`, saves and exits with
// 0 when the save succeeded.
pid_t startReader(const std::string& path, const std::string& book, int ready, int go) {
    // The parent returns here with the child's pid, or with -1 when fork fails. The child never
    // returns to the test body: every path below ends in _exit, which also skips the exit handlers
    // and buffered output inherited from the parent.
    pid_t child = fork();
    if (child != 0) return child;
    FileHistory history;
    history.loadFromFile(wide(path));
    read(history, book, "/p.7");
    char byte = 'r';
    // The byte is sent only after the load, so the child's copy of the file is fixed before the
    // parent goes on. The :: is needed because the helper named read above hides the system call
    // here. Exit code 3 means the pipes failed, 1 that the save did.
    if (write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1) _exit(3);
    _exit(history.saveMergedToFile(wide(path)) == HistorySaveResult::Saved ? 0 : 1);
}

}  // namespace

TEST(HistoryMerge, TwoReadersClosingInEitherOrderKeepBothBooks) {
    for (bool childFirst : {false, true}) {
        TempDir folder;
        std::string path = folder.file("om3hist.bmk");
        FileHistory seed;
        read(seed, "old.fb2", "/p.1", 100);
        ASSERT_EQ(HistorySaveResult::Saved, seed.saveMergedToFile(wide(path)));

        int ready[2], go[2];
        ASSERT_EQ(0, pipe(ready));
        ASSERT_EQ(0, pipe(go));
        pid_t child = startReader(path, "theirs.fb2", ready[1], go[0]);
        ASSERT_GE(child, 0);
        FileHistory mine;
        mine.loadFromFile(wide(path));
        read(mine, "mine.fb2", "/p.3");
        char byte = 0;
        // Blocks until the child reports. From here both sides hold a copy with only old.fb2, and
        // neither has saved, because the child is waiting on the other pipe.
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));  // the child has loaded too

        int status = -1;
        if (!childFirst) {
            ASSERT_EQ(HistorySaveResult::Saved, mine.saveMergedToFile(wide(path)));
        }
        ASSERT_EQ(1, write(go[1], "g", 1));
        // Waiting for the exit ensures the child's save is finished before the parent saves in the
        // child-first round, and before the file is inspected in both.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (childFirst) {
            ASSERT_EQ(HistorySaveResult::Saved, mine.saveMergedToFile(wide(path)));
        }
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);

        std::unique_ptr<FileHistory> onDisk(loaded(path));
        std::string got = names(*onDisk);
        EXPECT_NE(std::string::npos, got.find("mine.fb2")) << got << " child first " << childFirst;
        EXPECT_NE(std::string::npos, got.find("theirs.fb2")) << got;
        // Takes the name after the last separator. Only old.fb2 has a fixed place, being 100
        // seconds old; the other two are read at nearly the same moment, so their order is left
        // open.
        EXPECT_EQ("old.fb2", got.substr(got.rfind('|') + 1)) << "the least recent last";
        if (childFirst) {
            // Holds only in this order: when the parent saves first, the child's book reaches the
            // file after the parent's last look at it.
            EXPECT_EQ(got, names(mine)) << "the saver sees the other's books";
        }
    }
}

TEST(HistoryMerge, TheNewerPlaceOfABookWins) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    FileHistory seed;
    read(seed, "book.fb2", "/p.1", 100);
    ASSERT_EQ(HistorySaveResult::Saved, seed.saveMergedToFile(wide(path)));
    // Both are loaded before either changes, so each starts from /p.1 and knows nothing of the
    // other's reading.
    std::unique_ptr<FileHistory> early(loaded(path)), late(loaded(path));

    read(*late, "book.fb2", "/p.late", 10);
    read(*early, "book.fb2", "/p.early", 20);
    ASSERT_EQ(HistorySaveResult::Saved, late->saveMergedToFile(wide(path)));
    // The place read 20 seconds ago is saved after the one read 10 seconds ago. If the last save
    // simply won, the file would now say /p.early.
    ASSERT_EQ(HistorySaveResult::Saved, early->saveMergedToFile(wide(path)));
    std::unique_ptr<FileHistory> onDisk(loaded(path));
    ASSERT_EQ(1, onDisk->getRecordCount());
    EXPECT_EQ("/p.late", utf8(onDisk->getRecord(0)->lastPos.startPoint));
    // The saver's own record takes the newer place too, not just the file.
    EXPECT_EQ("/p.late", utf8(early->getRecord(0)->lastPos.startPoint));

    // The cover page is a place like any other: an older place does not
    // win over it.
    read(*early, "book.fb2", "/cover", 0);
    ASSERT_EQ(HistorySaveResult::Saved, early->saveMergedToFile(wide(path)));
    onDisk.reset(loaded(path));
    EXPECT_EQ("/cover", utf8(onDisk->getRecord(0)->lastPos.startPoint));
}

TEST(HistoryMerge, BookmarksAreUnitedAndRemovalsStayOnEitherSide) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    FileHistory seed;
    read(seed, "book.fb2", "/p.1", 100);
    seed.getRecord(0)->bookmarks = {comment("/a", 1), comment("/b", 1), comment("/c", 1)};
    ASSERT_EQ(HistorySaveResult::Saved, seed.saveMergedToFile(wide(path)));
    // Both start from the same /a, /b and /c, which is what lets a later save tell a removed mark
    // from one the other side added.
    std::unique_ptr<FileHistory> one(loaded(path)), two(loaded(path));

    // One removes /a and adds /d; the other removes /b, adds /e and edits /c.
    std::vector<Bookmark>& oneMarks = one->getRecord(0)->bookmarks;
    oneMarks.erase(oneMarks.begin());
    oneMarks.push_back(comment("/d", 2));
    std::vector<Bookmark>& twoMarks = two->getRecord(0)->bookmarks;
    twoMarks.erase(twoMarks.begin() + 1);
    twoMarks.push_back(comment("/e", 2));
    // With /b erased and /e appended the marks are /a, /c, /e, so index 1 is /c. Its time of 5
    // beats the 1 that the other reader still holds.
    twoMarks[1].commentText = wide("edited");
    twoMarks[1].timestamp = 5;

    ASSERT_EQ(HistorySaveResult::Saved, one->saveMergedToFile(wide(path)));
    ASSERT_EQ(HistorySaveResult::Saved, two->saveMergedToFile(wide(path)));
    // The first reader saved before the second one's changes existed, so it saves again to pick
    // them up. It still has /b and the unedited /c in memory, and neither may come back.
    ASSERT_EQ(HistorySaveResult::Saved, one->saveMergedToFile(wide(path)));
    for (FileHistory* history : {one.get(), two.get()}) {
        const FileHistoryRecord& record = *history->getRecord(0);
        std::string starts = bookmarkStarts(record);
        EXPECT_EQ(std::string::npos, starts.find("/a")) << starts;
        EXPECT_EQ(std::string::npos, starts.find("/b")) << starts;
        for (const char* kept : {"/c", "/d", "/e"})
            EXPECT_NE(std::string::npos, starts.find(kept)) << starts;
        // The count catches a /c kept twice, once in its old and once in its edited form, which
        // the searches above would miss.
        EXPECT_EQ(3u, record.bookmarks.size());  // c, d, e
    }
    std::unique_ptr<FileHistory> onDisk(loaded(path));
    for (const Bookmark& mark : onDisk->getRecord(0)->bookmarks) {
        if (mark.startPoint == wide("/c")) {
            EXPECT_EQ("edited", utf8(mark.commentText));
        }
    }
}

TEST(HistoryMerge, AWriterKilledWhileSavingLeavesTheFileAndTheLockFree) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    std::string before = seedHistory(path);
    ASSERT_FALSE(before.empty());

    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed half-way through a save: the lock taken, part of the
        // temporary file written.
        BkFileLock lock;
        if (!lock.lock(path, 0)) _exit(2);
        // The partial file lies beside the history under its own name, and fclose hands its bytes
        // to the system, so they outlast the kill.
        FILE* part = fopen((path + ".Kill3d").c_str(), "wb");
        if (!part || fputs("<?xml half a histo", part) < 0 || fclose(part) != 0) _exit(2);
        // Sent only once the lock is held and the partial file exists, so the parent cannot kill
        // the child too early.
        if (write(ready[1], "L", 1) != 1) _exit(2);
        for (;;)
            pause();
    }
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    FileHistory mine;
    mine.loadFromFile(wide(path));
    read(mine, "mine.fb2", "/p.2");
    // SIGKILL cannot be caught, so no destructor runs in the child and the lock has to go with the
    // process itself.
    kill(child, SIGKILL);
    int status = 0;
    // Returns once the child is gone; the save below then has to find the lock free.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    close(ready[0]);
    close(ready[1]);

    EXPECT_EQ(before, readAll(*openFileStream(path.c_str(), BK_OM_READ)));
    // Exactly one leftover is counted, the .Kill3d file; the history itself is not taken for one.
    EXPECT_EQ(1, removeStaleTemporaries(wide(path)));  // the next start-up
    ASSERT_EQ(HistorySaveResult::Saved, mine.saveMergedToFile(wide(path)));
    std::unique_ptr<FileHistory> onDisk(loaded(path));
    EXPECT_EQ("mine.fb2|kept.fb2", names(*onDisk));
}

TEST(HistoryMerge, AFullDiskFailsTheSaveAndALaterSaveSucceeds) {
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    std::string before = seedHistory(path);
    ASSERT_FALSE(before.empty());

    FileHistory mine;
    mine.loadFromFile(wide(path));
    read(mine, "a-book-with-a-long-name-that-does-not-fit.fb2", "/p.2");
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    // Leaves room for the old contents plus 10 bytes, while the new book's name alone takes 45, so
    // the merged file cannot fit. Only the soft limit is lowered, which lets the process raise it
    // again afterwards.
    small.rlim_cur = before.size() + 10;
    // Going over the limit raises SIGXFSZ, which by default ends the process. With it ignored, the
    // write fails with an error that the save can report.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    HistorySaveResult full = mine.saveMergedToFile(wide(path));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(HistorySaveResult::Failed, full);
    EXPECT_STRNE("", describeHistorySave(full));
    EXPECT_EQ(before, readAll(*openFileStream(path.c_str(), BK_OM_READ)));
    // The same object is saved again without a reload, so the failed attempt must not have spoiled
    // what it holds.
    EXPECT_EQ(HistorySaveResult::Saved, mine.saveMergedToFile(wide(path)));

    // A folder that cannot be written is a failed save, not a busy file.
    EXPECT_EQ(HistorySaveResult::Failed,
              mine.saveMergedToFile(wide(folder.file("no/such/folder/om3hist.bmk"))));
    BkFileLock other;
    // The lock is held by another object in this same process, and that is enough to make the save
    // report Busy instead of Failed.
    ASSERT_TRUE(other.lock(path));
    EXPECT_EQ(HistorySaveResult::Busy, mine.saveMergedToFile(wide(path)));
}

TEST(HistoryMerge, AHistoryOf65536BooksIsKeptWholeOverTwoRuns) {
    // Each record carries a long title, so the file is far past the old
    // 16 MiB read limit that cut it.
    const int count = 65536;
    const std::string title(90, 't');
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FictionBookMarks>\r\n";
    for (int i = 0; i < count; ++i) {
        text += "<file><file-info><doc-title>" + title + "</doc-title><doc-filename>b" +
                std::to_string(i) +
                ".fb2</doc-filename><doc-filesize>100</doc-filesize></file-info><bookmark-list>"
                "<bookmark type=\"lastpos\" percent=\"1.00%\" timestamp=\"" +
                std::to_string(1000000 + count - i) +
                "\"><start-point>/p.1</start-point></bookmark></bookmark-list></file>\r\n";
    }
    text += "</FictionBookMarks>\r\n";
    // Guards the test's own premise: with 65536 records, each must average more than 256 bytes to
    // pass 16 MiB.
    ASSERT_GT(text.size(), size_t(16 * 1024 * 1024));
    TempDir folder;
    std::string path = folder.file("om3hist.bmk");
    folder.write("om3hist.bmk", text);

    for (int run = 0; run < 2; ++run) {
        FileHistory history;
        ASSERT_TRUE(history.loadFromFile(wide(path)));
        // The first run finds the 65536 written books, the second one more, new0.fb2, so a single
        // record lost in the round trip would show.
        ASSERT_EQ(count + run, history.getRecordCount());
        read(history, "new" + std::to_string(run) + ".fb2", "/p.1");
        ASSERT_EQ(HistorySaveResult::Saved, history.saveMergedToFile(wide(path)));
    }
    // Another reader's save reads the whole file again and merges it in.
    FileHistory other;
    read(other, "other.fb2", "/p.1");
    ASSERT_EQ(HistorySaveResult::Saved, other.saveMergedToFile(wide(path)));
    // The three extra books are new0, new1 and other, which makes count + 2 the last index, where
    // the oldest book must still be.
    ASSERT_EQ(count + 3, other.getRecordCount());
    EXPECT_EQ("other.fb2", utf8(other.getRecord(0)->fileName));
    EXPECT_EQ("b65535.fb2", utf8(other.getRecord(count + 2)->fileName));
    EXPECT_FALSE(readAll(*openFileStream(path.c_str(), BK_OM_READ)).empty());
    EXPECT_TRUE(openFileStream((path + ".bak").c_str(), BK_OM_READ).isNull());
}
