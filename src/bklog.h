// Process-wide services: the levelled logger, the fatal-error path and the
// fixed-size slab pools that serve the engine's many small objects.
#ifndef OMBREL_BKLOG_H
#define OMBREL_BKLOG_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// ---------------------------------------------------------------- logging

// Abstract logger reached through the global pointer OMLog::OMLOG. Without an
// installed logger (the default) every logging call below is inert.
class OMLog {
public:
    enum Level { FATAL = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4, TRACE = 5 };
    static const char* const log_level_names[6];

    // The installed logger, null when none. Owned: setLogger deletes the old one.
    static OMLog* OMLOG;

    int level = INFO;

    virtual ~OMLog() {}
    // Writes one message; levelName is one of log_level_names.
    virtual void log(const char* levelName, const char* format, va_list args) = 0;

    // Deletes the installed logger (if any) and installs `logger` (may be null).
    static void setLogger(OMLog* logger);
    static void setFileLogger(const char* fileName, bool autoFlush);
    static void setStdoutLogger();
    static void setStderrLogger();
    // The installed logger's level, INFO when none is installed.
    static int getLogLevel();
    static bool isLogLevelEnabled(int level);
    // Logs the change at WARN first; does nothing without a logger.
    static void setLogLevel(int level);

    static void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// Logger writing "YYYY/MM/DD hh:mm:ss.ffff LEVEL message" lines to a stdio stream.
class OMFileLogger : public OMLog {
public:
    static const unsigned char utf8sign[3];

    // Opens fileName for writing and writes the UTF-8 byte order mark. A file
    // that cannot be opened leaves the logger silent.
    OMFileLogger(const char* fileName, bool autoFlush);
    // Wraps an open stream; closes it on destruction only when asked to.
    OMFileLogger(FILE* stream, bool closeOnDestroy, bool autoFlush);
    ~OMFileLogger() override;
    void log(const char* levelName, const char* format, va_list args) override;

private:
    FILE* file;
    bool closeOnDestroy;
    bool autoFlush;
};

// ------------------------------------------------------------ fatal errors

// Replaceable handler for conditions the engine cannot continue from (an
// exhausted pool, an impossible index). A replacement must not return.
typedef void (*BkFatalErrorHandlerFunc)(int code, const char* message);
extern BkFatalErrorHandlerFunc bkFatalErrorHandler;

// Calls bkFatalErrorHandler; aborts should a handler return anyway.
[[noreturn]] void raiseFatalError(int code, const char* message);
// The same with code -1 and "Unknown fatal error".
[[noreturn]] void raiseFatalError();

// ------------------------------------------------------------------ pools

// One slab of a pool: itemCount items of itemSize bytes. Items are handed
// out in address order from `untouched` on; released ones are chained
// through their first word and served first. Items never handed out are
// never written, so the memory of a slab's unused tail is never paged in.
struct PoolSlice {
    char* begin;
    char* end;        // past the last item
    char* untouched;  // first item never handed out; `end` once all were
    void* freeHead;   // released items
    size_t itemSize;
    int itemCount;
    int usedCount;
};

// Fixed-size object pool of at most MAX_SLICES slabs (16, 64, 128, 256 ...
// items). Slabs are never freed before destroyAllPools. Items are aligned to
// pointers; a pool serves objects of at most pointer alignment.
class ObjectPool {
public:
    static const int MAX_SLICES = 24;

    // A new pool with one slice of 16 items, registered for destroyAllPools.
    // `globalSlot`, when given, is the global pointer that holds the pool;
    // destroyAllPools resets it to null so a later use creates a fresh pool.
    static ObjectPool* create(size_t itemSize, ObjectPool** globalSlot = nullptr);
    // A pool its owner frees with destroyPrivate (not registered for
    // destroyAllPools); `exhaustedMessage` is the fatal text of a 25th slab.
    static ObjectPool* createPrivate(size_t itemSize, const char* exhaustedMessage);
    static void destroyPrivate(ObjectPool* pool);

    // Uninitialised memory of itemSize bytes; a 25th slab is a fatal error.
    void* allocate();
    // Puts the item back; false (and nothing happens) when no slice holds it.
    bool release(void* item);

    size_t getItemSize() const { return itemSize; }
    int getSliceCount() const { return sliceCount; }
    const PoolSlice* getSlice(int index) const { return slices[index]; }

private:
    ObjectPool(size_t itemSize, const char* exhaustedMessage);
    ~ObjectPool();
    void addSlice(int itemCount);
    friend void destroyAllPools();

    const char* exhaustedMessage;
    // Registration for destroyAllPools: the global pointer to reset and the
    // next pool created through create (null for private pools).
    ObjectPool** globalSlot;
    ObjectPool* nextRegistered;
    size_t itemSize;  // rounded up to whole pointers so free items can link
    int sliceCount;
    PoolSlice* slices[MAX_SLICES];
};

// Called by the string module to have its private chunk pool freed last by
// destroyAllPools.
void registerStringPoolDestroyer(void (*destroyer)());

// At program exit: frees every pool created through ObjectPool::create (their
// global pointers become null) and then the string chunk pool. No pooled
// object may be used afterwards.
void destroyAllPools();

#endif
