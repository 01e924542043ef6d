/*
 * Provides logging, the fatal-error exit and slab pools. The static logging calls pass through
 * logAt, which filters by level and forwards to the logger in OMLOG; setLogger owns that object
 * and deletes it on replacement. Pools hand out fixed-size items and end in raiseFatalError when
 * their slabs run out. Pools made by create are chained in registeredPools until destroyAllPools
 * frees them, while private ones are left to their owner.
 */
#include "bklog.h"

#include <sys/time.h>

#include <cstdlib>
#include <ctime>

// ---------------------------------------------------------------- logging

const char* const OMLog::log_level_names[6] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

OMLog* OMLog::OMLOG = nullptr;

namespace {

// Clamps first, so an odd level such as 9 is named TRACE instead of reading past the table.
const char* levelName(int level) {
    if (level < OMLog::FATAL) level = OMLog::FATAL;
    if (level > OMLog::TRACE) level = OMLog::TRACE;
    return OMLog::log_level_names[level];
}

// Forwards one printf-style call to the installed logger when it is at
// least as verbose as `level`.
void logAt(int level, const char* format, va_list args) {
    // Higher numbers are more verbose: a logger at INFO (3) takes WARN (2) and drops DEBUG (4).
    if (OMLog::OMLOG && OMLog::OMLOG->level >= level)
        OMLog::OMLOG->log(OMLog::log_level_names[level], format, args);
}

}  // namespace

void OMLog::setLogger(OMLog* logger) {
    // Without this, installing the current logger again would delete it and leave OMLOG pointing
    // at freed memory.
    if (logger == OMLOG) return;
    // The old logger is still installed while it is deleted, so its
    // "Stopped logging" line reaches its own file.
    delete OMLOG;
    OMLOG = logger;
}

void OMLog::setFileLogger(const char* fileName, bool autoFlush) {
    setLogger(new OMFileLogger(fileName, autoFlush));
}

void OMLog::setStdoutLogger() {
    // The process owns stdout, so the logger must not close it; each line is flushed at once.
    setLogger(new OMFileLogger(stdout, false, true));
}

void OMLog::setStderrLogger() {
    setLogger(new OMFileLogger(stderr, false, true));
}

int OMLog::getLogLevel() {
    return OMLOG ? OMLOG->level : INFO;
}

bool OMLog::isLogLevelEnabled(int level) {
    // The same test as in logAt, so a caller can skip preparing a message that would be dropped.
    return OMLOG && OMLOG->level >= level;
}

void OMLog::setLogLevel(int level) {
    if (!OMLOG) return;
    // Levels outside the table would index past log_level_names.
    if (level < FATAL) level = FATAL;
    if (level > TRACE) level = TRACE;
    // Still filtered by the old level: going from ERROR to TRACE leaves no line, because WARN is
    // above ERROR.
    warn("Changing log level from %d to %d", OMLOG->level, level);
    OMLOG->level = level;
}

// Just writes a message and returns; ending the program is raiseFatalError's work. Like its
// siblings, it opens its own va_list, since a list can be walked through once.
void OMLog::fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAt(FATAL, format, args);
    va_end(args);
}

void OMLog::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAt(ERROR, format, args);
    va_end(args);
}

void OMLog::warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAt(WARN, format, args);
    va_end(args);
}

void OMLog::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAt(INFO, format, args);
    va_end(args);
}

void OMLog::debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAt(DEBUG, format, args);
    va_end(args);
}

void OMLog::trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAt(TRACE, format, args);
    va_end(args);
}

const unsigned char OMFileLogger::utf8sign[3] = {0xEF, 0xBB, 0xBF};

// Mode "wt" empties an existing file. If opening fails, `file` stays null, and log and the
// destructor both check for that.
OMFileLogger::OMFileLogger(const char* fileName, bool autoFlush)
    : file(fopen(fileName, "wt")), closeOnDestroy(true), autoFlush(autoFlush) {
    if (file) fwrite(utf8sign, 1, sizeof(utf8sign), file);
    // Goes to the logger installed now, which this one is about to replace.
    info("Started logging. Level=%s", levelName(getLogLevel()));
}

// Writes no byte order mark, as the stream may be a terminal or already hold output.
OMFileLogger::OMFileLogger(FILE* stream, bool closeOnDestroy, bool autoFlush)
    : file(stream), closeOnDestroy(closeOnDestroy), autoFlush(autoFlush) {
    info("Started logging");
}

OMFileLogger::~OMFileLogger() {
    if (file && closeOnDestroy) {
        // Has to come before fclose, because the call can return to this object's own log through
        // OMLOG.
        info("Stopped logging");
        fclose(file);
    }
    file = nullptr;
}

void OMFileLogger::log(const char* levelName, const char* format, va_list args) {
    if (!file) return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    // The _r form fills the local struct instead of a static buffer shared by the whole process.
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The fraction is in tenths
    // of a millisecond: 123456 microseconds print as 1234.
    fprintf(file, "%04d/%02d/%02d %02d:%02d:%02d.%04d %s ", local.tm_year + 1900, local.tm_mon + 1,
            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(now.tv_usec / 100), levelName);
    vfprintf(file, format, args);
    fputc('\n', file);
    // Without autoFlush, lines wait in the stdio buffer and the last ones are lost if the process
    // aborts.
    if (autoFlush) fflush(file);
}

// ------------------------------------------------------------ fatal errors

namespace {

// Leaves through exit, so stdio buffers are flushed and atexit handlers run before the process
// ends.
[[noreturn]] void defaultFatalErrorHandler(int code, const char* message) {
    fprintf(stderr, "FATAL ERROR #%d: %s\n", code, message);
    exit(code);
}

}  // namespace

BkFatalErrorHandlerFunc bkFatalErrorHandler = defaultFatalErrorHandler;

void raiseFatalError(int code, const char* message) {
    bkFatalErrorHandler(code, message);
    abort();  // a handler must not return
}

void raiseFatalError() {
    raiseFatalError(-1, "Unknown fatal error");
}

// ------------------------------------------------------------------ pools

namespace {

const int FIRST_SLICE_ITEMS = 16;

// The pools made by ObjectPool::create, newest first, linked through
// nextRegistered. A plain global keeps them reachable until destroyAllPools.
ObjectPool* registeredPools = nullptr;

void (*stringPoolDestroyer)() = nullptr;

// A released item stores the free-list link in its first bytes, so it must hold a pointer, and
// whole words keep the next item aligned. With 8-byte pointers 3 becomes 8, 12 becomes 16 and 16
// stays.
size_t roundToPointers(size_t itemSize) {
    const size_t word = sizeof(void*);
    if (itemSize < word) itemSize = word;
    return (itemSize + word - 1) / word * word;
}

}  // namespace

ObjectPool::ObjectPool(size_t itemSize, const char* exhaustedMessage)
    : exhaustedMessage(exhaustedMessage),
      globalSlot(nullptr),
      nextRegistered(nullptr),
      itemSize(roundToPointers(itemSize)),
      sliceCount(0) {
    for (PoolSlice*& slice : slices)
        slice = nullptr;
    addSlice(FIRST_SLICE_ITEMS);
}

// Frees raw memory only: no destructor runs for objects still living in the slabs.
ObjectPool::~ObjectPool() {
    for (int i = 0; i < sliceCount; ++i) {
        free(slices[i]->begin);
        free(slices[i]);
    }
}

// Remembers the address of the caller's global but does not set it; the caller stores the returned
// pool there.
ObjectPool* ObjectPool::create(size_t itemSize, ObjectPool** globalSlot) {
    ObjectPool* pool = new ObjectPool(itemSize, "Memory manager fatal error");
    pool->globalSlot = globalSlot;
    pool->nextRegistered = registeredPools;
    registeredPools = pool;
    return pool;
}

ObjectPool* ObjectPool::createPrivate(size_t itemSize, const char* exhaustedMessage) {
    return new ObjectPool(itemSize, exhaustedMessage);
}

void ObjectPool::destroyPrivate(ObjectPool* pool) {
    // Meant for pools from createPrivate. A registered pool deleted here would stay in the
    // registeredPools chain as a dangling entry.
    delete pool;
}

// Does not check for room in `slices`; allocate does so before calling.
void ObjectPool::addSlice(int itemCount) {
    PoolSlice* slice = static_cast<PoolSlice*>(malloc(sizeof(PoolSlice)));
    slice->begin = static_cast<char*>(malloc(itemSize * itemCount));
    slice->end = slice->begin + itemSize * itemCount;
    slice->itemSize = itemSize;
    slice->itemCount = itemCount;
    slice->usedCount = 0;
    slice->untouched = slice->begin;
    slice->freeHead = nullptr;
    slices[sliceCount++] = slice;
}

void* ObjectPool::allocate() {
    PoolSlice* slice = nullptr;
    // Searches from the newest slab, which is also the largest, and stops at the first with a
    // released or untouched item. At most 24 slabs are looked at.
    for (int i = sliceCount - 1; i >= 0 && !slice; --i)
        if (slices[i]->freeHead || slices[i]->untouched < slices[i]->end) slice = slices[i];
    if (!slice) {
        // raiseFatalError does not return, so addSlice cannot write past the end of `slices`.
        if (sliceCount >= MAX_SLICES) raiseFatalError(-1, exhaustedMessage);
        // Slices grow 16, 64, 128, 256, ...
        addSlice(FIRST_SLICE_ITEMS << (sliceCount + 1));
        slice = slices[sliceCount - 1];
    }
    void* item = slice->freeHead;
    if (item) {
        // The item's first word holds the next released one, so the latest released item is served
        // first.
        slice->freeHead = *static_cast<void**>(item);
    } else {
        item = slice->untouched;
        slice->untouched += itemSize;
    }
    ++slice->usedCount;
    return item;
}

// Finds the slab by address range alone. The caller must pass the start of an item in use; a
// second release would chain the item to itself or into the list twice.
bool ObjectPool::release(void* item) {
    char* address = static_cast<char*>(item);
    for (int i = sliceCount - 1; i >= 0; --i) {
        PoolSlice* slice = slices[i];
        if (address >= slice->begin && address < slice->end) {
            *static_cast<void**>(item) = slice->freeHead;
            // The item's first word has been overwritten with the link by now, so its contents are
            // gone for the caller.
            slice->freeHead = item;
            --slice->usedCount;
            return true;
        }
    }
    return false;
}

void registerStringPoolDestroyer(void (*destroyer)()) {
    stringPoolDestroyer = destroyer;
}

void destroyAllPools() {
    while (registeredPools) {
        ObjectPool* pool = registeredPools;
        // Read before the delete below, which frees the pool and its link with it.
        registeredPools = pool->nextRegistered;
        if (pool->globalSlot) *pool->globalSlot = nullptr;
        delete pool;
    }
    // Runs after the registered pools are gone, and also when there were none.
    if (stringPoolDestroyer) stringPoolDestroyer();
}
