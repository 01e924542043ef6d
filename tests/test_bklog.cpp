/*
 * Checks logging, fatal errors and object pools through real files, streams and process exits. The
 * log tests share one logger for the whole process: setLogger takes ownership and deletes the
 * logger before it, so installing null is what closes a log file before it is read back. Fatal
 * errors go through a replaceable handler; one that throws lets a test catch the error, while the
 * handlers that end the program run in death tests. The pool tests read the counters and free
 * lists of the slices directly, and the last one destroys all the pools and expects them to be
 * created again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bklog.h"
#include "bkref.h"
#include "bkstring.h"
#include "fatal_trap.h"

namespace {

// Reads in binary mode, so the byte order mark and the line ends arrive unchanged. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The shape of stamped lines: every digit becomes 9.
std::string digitsAsNines(std::string text) {
    // The text came in by value, so the caller's string keeps its digits. A stamp such as 2031/05
    // becomes 9999/99, and one expected text fits a run at any time.
    for (char& ch : text)
        if (ch >= '0' && ch <= '9') ch = '9';
    return text;
}

// Each test starts and ends without an installed logger.
class Logging : public ::testing::Test {
protected:
    void SetUp() override { OMLog::setLogger(nullptr); }
    // The logger goes first, so its file is closed before it is removed.
    void TearDown() override {
        OMLog::setLogger(nullptr);
        for (const std::string& path : files)
            remove(path.c_str());
    }
    std::string tempPath(const char* name) {
        // The process number keeps test runs that go on side by side from writing to the same
        // file.
        std::string path =
            std::string(OMBREL_BUILD_DIR) + "/" + name + "-" + std::to_string(getpid()) + ".log";
        // The path is noted before the file exists, so it is removed even if the test fails
        // halfway.
        files.push_back(path);
        return path;
    }
    std::vector<std::string> files;
};

// Records every call, to check which levels reach the logger.
struct RecordingLogger : OMLog {
    std::string lines;
    void log(const char* levelName, const char* format, va_list args) override {
        // vsnprintf cuts a longer message at 255 characters and still ends it with a zero.
        char text[256];
        vsnprintf(text, sizeof(text), format, args);
        lines += std::string(levelName) + " " + text + "\n";
    }
};

TEST_F(Logging, WithoutALoggerEverythingIsInert) {
    // Without a logger the level reads as 3 and cannot be changed, yet even level 0 counts as
    // disabled.
    EXPECT_EQ(3, OMLog::getLogLevel());
    EXPECT_FALSE(OMLog::isLogLevelEnabled(0));
    OMLog::setLogLevel(5);
    EXPECT_EQ(3, OMLog::getLogLevel());
    OMLog::fatal("nobody hears %d", 1);
    OMLog::info("nobody hears");
}

TEST_F(Logging, LevelDecidesWhatReachesTheLogger) {
    // The pointer is kept just to read the lines. The logger belongs to OMLog from the next line
    // on, so the test must not delete it.
    RecordingLogger* logger = new RecordingLogger;
    OMLog::setLogger(logger);
    EXPECT_TRUE(OMLog::isLogLevelEnabled(3));
    EXPECT_FALSE(OMLog::isLogLevelEnabled(4));
    OMLog::fatal("f%d", 0);
    OMLog::error("e");
    OMLog::warn("w");
    OMLog::info("i");
    OMLog::debug("d");
    OMLog::trace("t");
    // At level 3 the four levels from FATAL to INFO get through, in the order of the calls; DEBUG
    // and TRACE are dropped.
    EXPECT_EQ("FATAL f0\nERROR e\nWARN w\nINFO i\n", logger->lines);

    logger->lines.clear();
    OMLog::setLogLevel(OMLog::TRACE);
    OMLog::trace("t");
    // The change of level is itself logged, as a warning, before the new level is put to use.
    EXPECT_EQ("WARN Changing log level from 3 to 5\nTRACE t\n", logger->lines);

    logger->lines.clear();
    // Setting the field directly skips the message that setLogLevel writes, so the record holds
    // nothing but the line expected below.
    logger->level = OMLog::FATAL;
    OMLog::error("dropped");
    OMLog::fatal("kept");
    EXPECT_EQ("FATAL kept\n", logger->lines);
    OMLog::setLogLevel(42);  // out of range: the most verbose level
    EXPECT_EQ(OMLog::TRACE, OMLog::getLogLevel());
}

TEST_F(Logging, FileLoggerWritesBomAndStampedLines) {
    std::string path = tempPath("stamped");
    OMLog::setFileLogger(path.c_str(), true);
    OMLog::info("Opened %s", "novel");
    OMLog::debug("dropped at level 3");
    OMLog::setLogger(nullptr);  // closes the file

    std::string content = readFile(path);
    // An ASSERT, because taking the text from position 3 would throw on a shorter file.
    ASSERT_GE(content.size(), 3u);
    EXPECT_EQ("\xEF\xBB\xBF", content.substr(0, 3));
    std::string lines = content.substr(3);
    // There is no "Started logging" line, because it goes to the logger installed before, and here
    // there was none. The closing line is written when the logger is removed.
    EXPECT_EQ(
        "9999/99/99 99:99:99.9999 INFO Opened novel\n"
        "9999/99/99 99:99:99.9999 INFO Stopped logging\n",
        digitsAsNines(lines));
    // The nines check the shape of the stamp alone, so the year is compared with the clock as
    // well, in local time. tm_year counts from 1900.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    EXPECT_EQ(std::to_string(local.tm_year + 1900), lines.substr(0, 4));
}

TEST_F(Logging, StartLineGoesToThePreviousLogger) {
    RecordingLogger* previous = new RecordingLogger;
    OMLog::setLogger(previous);
    std::string path = tempPath("second");
    // The constructor writes the start line while `previous` is still installed. The line has to
    // be checked before the next setLogger, which ends the life of `previous`.
    OMFileLogger* next = new OMFileLogger(path.c_str(), false);
    EXPECT_EQ("INFO Started logging. Level=INFO\n", previous->lines);
    OMLog::setLogger(next);  // deletes `previous`
    OMLog::warn("into the file");
    OMLog::setLogger(nullptr);
    EXPECT_NE(std::string::npos, readFile(path).find(" WARN into the file\n"));
}

TEST_F(Logging, UnopenableFileLeavesTheLoggerSilent) {
    OMLog::setFileLogger("/nonexistent-folder/for/sure/log.txt", true);
    // The logger is installed although its file could not be opened: the level still counts as
    // enabled and the messages are dropped.
    EXPECT_TRUE(OMLog::isLogLevelEnabled(3));
    OMLog::info("goes nowhere");
}

TEST_F(Logging, StreamLoggerLeavesTheStreamOpenUnlessAsked) {
    std::string path = tempPath("stream");
    FILE* stream = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, stream);
    OMLog::setLogger(new OMFileLogger(stream, false, false));
    OMLog::error("to the stream");
    OMLog::setLogger(nullptr);
    // Writing must still succeed after the logger is gone, which shows that the stream was left
    // open.
    EXPECT_GE(fputs("still open\n", stream), 0);
    fclose(stream);
    std::string content = readFile(path);
    // The next line follows the logger's line directly, so no closing message came between them.
    EXPECT_NE(std::string::npos, content.find(" ERROR to the stream\nstill open\n"));
    EXPECT_EQ(std::string::npos, content.find("Stopped"));
}

TEST(StandardStreamLoggers, WriteStampedLinesToTheirStream) {
    // The capture starts before the logger is installed and ends after it is removed, so the
    // logger's whole life falls inside it. The search skips the time stamp, which differs from run
    // to run.
    testing::internal::CaptureStderr();
    OMLog::setStderrLogger();
    OMLog::warn("on stderr");
    OMLog::setLogger(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(" WARN on stderr\n"));

    testing::internal::CaptureStdout();
    OMLog::setStdoutLogger();
    OMLog::info("on stdout");
    OMLog::setLogger(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(" INFO on stdout\n"));
}

// ------------------------------------------------------ fatal errors

TEST_F(FatalErrorsThrow, RaiseGoesThroughTheReplaceableHandler) {
    try {
        raiseFatalError(12, "broken index");
        ADD_FAILURE();
    } catch (const FatalError& e) {
        EXPECT_EQ(12, e.code);
        EXPECT_STREQ("broken index", e.what());
    }
    try {
        raiseFatalError();
        // Reached if the call returns, which it must not do. With no arguments the error carries
        // the code -1 and a standard text.
        ADD_FAILURE();
    } catch (const FatalError& e) {
        EXPECT_EQ(-1, e.code);
        EXPECT_STREQ("Unknown fatal error", e.what());
    }
}

TEST(FatalErrorDeathTest, DefaultHandlerPrintsAndExitsWithTheCode) {
    // The pattern is anchored at both ends, so the message has to be all that is printed to
    // stderr.
    EXPECT_EXIT(raiseFatalError(5, "x"), testing::ExitedWithCode(5), "^FATAL ERROR #5: x\n$");
}

// Breaks the handler contract on purpose: raiseFatalError must still not return.
void returningHandler(int, const char*) {}

TEST(FatalErrorDeathTest, HandlerThatReturnsStillStopsTheProgram) {
    // The handler is replaced inside the statement, which runs in a child process, so later tests
    // keep their own. The empty pattern accepts any output; what counts is that the program ends
    // abnormally.
    EXPECT_DEATH(
        {
            bkFatalErrorHandler = returningHandler;
            raiseFatalError(3, "handler returned");
        },
        "");
}

// ------------------------------------------------------------- pools

TEST(ObjectPool, SlicesGrowSixteenThenSixtyFour) {
    ObjectPool* pool = ObjectPool::create(24);
    // The first slice of 16 items exists as soon as the pool does, before anything is allocated.
    EXPECT_EQ(1, pool->getSliceCount());
    EXPECT_EQ(16, pool->getSlice(0)->itemCount);
    const PoolSlice* first = pool->getSlice(0);
    for (int i = 0; i < 16; ++i) {
        char* item = static_cast<char*>(pool->allocate());
        EXPECT_EQ(first->begin + i * 24, item) << "items come in address order";
        // Fills the item to its last byte. Later allocations must not depend on anything left in
        // an item that is in use.
        memset(item, 0xAB, 24);
    }
    EXPECT_EQ(16, first->usedCount);
    EXPECT_EQ(nullptr, first->freeHead);
    // The first slice is full, so the 17th item makes a second slice of 64 and takes its first
    // place.
    char* seventeenth = static_cast<char*>(pool->allocate());
    ASSERT_EQ(2, pool->getSliceCount());
    const PoolSlice* second = pool->getSlice(1);
    EXPECT_EQ(64, second->itemCount);
    EXPECT_EQ(second->begin, seventeenth);
    EXPECT_EQ(1, second->usedCount);

    // A released item goes back to the slice that holds it, and the newest
    // slice with room serves first.
    EXPECT_TRUE(pool->release(first->begin + 5 * 24));
    EXPECT_EQ(15, first->usedCount);
    // The first slice has a free place again, but the item comes from the second, 24 bytes after
    // the one handed out before.
    EXPECT_EQ(second->begin + 24, pool->allocate());
    EXPECT_EQ(2, second->usedCount);
}

TEST(ObjectPool, ReleaseReusesItemsAndRefusesForeignPointers) {
    ObjectPool* pool = ObjectPool::create(8);
    void* a = pool->allocate();
    void* b = pool->allocate();
    EXPECT_TRUE(pool->release(a));
    // The item released last is handed out first.
    EXPECT_EQ(a, pool->allocate());
    int local = 0;
    const PoolSlice* slice = pool->getSlice(0);
    int used = slice->usedCount;
    // An address outside the slices is refused, and the count of items in use stays as it was.
    EXPECT_FALSE(pool->release(&local));
    EXPECT_EQ(used, slice->usedCount);
    EXPECT_TRUE(pool->release(b));
}

TEST(ObjectPool, ItemsHoldAtLeastAPointer) {
    ObjectPool* pool = ObjectPool::create(4);
    EXPECT_GE(pool->getItemSize(), sizeof(void*));
    char* a = static_cast<char*>(pool->allocate());
    char* b = static_cast<char*>(pool->allocate());
    // The distance is measured either way round, so the test does not depend on which item comes
    // first in memory.
    EXPECT_GE(static_cast<size_t>(b > a ? b - a : a - b), sizeof(void*));
}

TEST(DestroyAllPools, ResetsGlobalPoolsSoTheyAreCreatedAfresh) {
    ObjectPool* slot = nullptr;
    // The pool is given the address of `slot`, which lets destroyAllPools set the variable back to
    // null.
    slot = ObjectPool::create(16, &slot);
    ASSERT_NE(nullptr, slot);
    {
        // The inner block ends the lives of both objects before the pools go. An object that
        // outlived its pool would hold memory that no longer exists.
        SharedRef<int> ref(new int(3));
        lString16 text("pooled chunk");
    }
    destroyAllPools();
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(nullptr, pmsREF);
    // Pools are created again on the next use.
    SharedRef<int> ref(new int(4));
    lString16 text("new chunk");
    text.append(1, L'!');
    EXPECT_NE(nullptr, pmsREF);
    EXPECT_EQ(4, *ref);
}

}  // namespace
