// Byte streams: the storage-object and stream interfaces, the streams over a
// stdio file, over memory and over a window of another stream, the block
// cache for random reads, replacing a file whole or not at all, and the
// byte-order helpers.
//
// Streams are shared through SharedRef<BkStream>; a null reference stands for
// "no stream". Positions and sizes are unsigned 32-bit byte counts; calls that
// return a position or size give BK_POS_ERROR (all bits set) on failure.
// Nothing here throws, logs or calls the fatal-error handler: every failure is
// a BkStreamResult (a false result for file replacement).
#ifndef OMBREL_BKSTREAM_H
#define OMBREL_BKSTREAM_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "bkref.h"
#include "bkstring.h"

enum BkStreamResult : int32_t {
    BK_RES_OK = 0,
    BK_RES_FAIL = 1,
    BK_RES_NOT_IMPLEMENTED = 4,  // write or set-size on a stream that cannot do it
};

enum BkOpenMode : int32_t {
    BK_OM_CLOSED = 0,  // a file stream that failed to open
    BK_OM_READ = 2,
    BK_OM_WRITE = 3,  // create or truncate
    BK_OM_APPEND = 4,
    BK_OM_READ_WRITE = 5,  // existing content kept, created when missing
};

// Other values: file streams refuse them, the cache moves to 0, the other
// streams count the offset from the start.
enum BkSeekOrigin : int32_t {
    BK_SEEK_SET = 0,
    BK_SEEK_CUR = 1,
    BK_SEEK_END = 2,
};

// What a stream makes of an origin other than the three.
enum BkUnknownOrigin : int32_t {
    BK_UNKNOWN_FROM_START = 0,  // the offset counts from the start
    BK_UNKNOWN_TO_START = 1,    // the target is 0 whatever the offset
    BK_UNKNOWN_FAILS = 2,
};

// Where a seek by `offset` from `origin` lands in a stream of `size` bytes
// now at `position`. False, leaving `target`, when it falls outside
// 0..size, or when the origin is unknown and `unknown` says it fails.
bool seekTarget(int64_t offset, BkSeekOrigin origin, uint32_t position, uint32_t size,
                BkUnknownOrigin unknown, uint32_t& target);

const uint32_t BK_POS_ERROR = 0xFFFFFFFFu;

class BkContainer;

// Base of streams and containers.
class BkStorageObject {
public:
    virtual ~BkStorageObject() {}
    virtual bool isContainer() const { return false; }
    // The object's full name, null when it has none. Lent: valid until the
    // next setName or the object's end.
    virtual const lChar16* getName() const { return nullptr; }
    virtual void setName(const lChar16* name) { (void)name; }
    // Always null: no object keeps a link to a container above it.
    virtual BkContainer* getParentContainer() const { return nullptr; }
};

// A byte stream with a current position.
//
// Classes that override one form of getSize should bring in the other with
// `using BkStream::getSize;` so that both stay callable on the derived type.
class BkStream : public BkStorageObject {
public:
    // Stores the value form's result; BK_RES_OK unless a stream says otherwise.
    virtual BkStreamResult getSize(uint32_t* size);
    // By default: seeks to the end and back; 0 when that seek fails.
    virtual uint32_t getSize();
    // BK_OM_READ unless the stream has a mode of its own.
    virtual BkOpenMode getMode() const { return BK_OM_READ; }
    // Moves the position; the new position is stored in newPos (may be null).
    virtual BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) = 0;
    virtual BkStreamResult tell(uint32_t* pos) { return seek(0, BK_SEEK_CUR, pos); }
    // The new position, or BK_POS_ERROR.
    virtual uint32_t setPos(uint32_t pos);
    // The current position, or BK_POS_ERROR when the stream cannot seek.
    virtual uint32_t getPos();
    virtual BkStreamResult setSize(uint32_t size) = 0;
    // Reads up to count bytes at the position and advances it; the count
    // delivered is stored in bytesRead (may be null). What counts as failure
    // (the end, damage) is each stream's own and documented with it.
    virtual BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) = 0;
    virtual BkStreamResult write(const void* buffer, uint32_t count, uint32_t* bytesWritten) = 0;
    virtual bool eof() = 0;
};

// A stream with a name split into path and file name.
class BkNamedStream : public BkStream {
public:
    // The full name, or null when it is empty.
    const lChar16* getName() const override;
    // Stores the name and splits it: the path runs up to and including the
    // last '/' or '\\' before the final character; the rest is the file name
    // ("dir/" stays a file name).
    void setName(const lChar16* name) override;
    BkOpenMode getMode() const override { return mode; }

    const lString16& getFileName() const { return fileName; }
    const lString16& getPath() const { return path; }

protected:
    lString16 name;
    lString16 fileName;
    lString16 path;
    BkOpenMode mode = BK_OM_READ;
};

// Splits a full name as named streams and containers do (see
// BkNamedStream::setName). Returns the separator found, 0 when none.
lChar16 splitName(const lString16& fullName, lString16& path, lString16& fileName);

// A stream over a C stdio file, closed on destruction. Made by openFileStream.
class BkFileStream : public BkNamedStream {
public:
    // Opens the file (the name goes to fopen in UTF-8): read "rb", write "wb", append "a+b",
    // read-write "r+b" (or "w+b" when the file does not exist yet), any other
    // mode "rb". On failure getMode() is BK_OM_CLOSED.
    BkFileStream(const lString16& name, BkOpenMode mode);
    ~BkFileStream() override;
    BkFileStream(const BkFileStream&) = delete;
    BkFileStream& operator=(const BkFileStream&) = delete;

    bool isOpen() const { return file != nullptr; }

    // BK_RES_FAIL for an origin other than the three, when fseek fails, or
    // when the new position does not fit 32 bits.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override;
    // Always BK_RES_FAIL: a file's size changes only by writing.
    BkStreamResult setSize(uint32_t size) override;
    // BK_RES_FAIL when nothing could be read, the end of the file included.
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    // BK_RES_FAIL when fewer bytes than asked were written.
    BkStreamResult write(const void* buffer, uint32_t count, uint32_t* bytesWritten) override;
    bool eof() override;

private:
    FILE* file = nullptr;
};

// A stream over a memory buffer: either an owned, growable buffer
// (createMemoryStream(), mode read-write) or a read-only view of memory the
// caller owns (createMemoryStream(buffer, size)). It cannot be positioned
// past its end.
class BkMemoryStream : public BkNamedStream {
public:
    // An empty, writable stream owning a buffer of initialCapacity bytes.
    explicit BkMemoryStream(uint32_t initialCapacity);
    // A read-only view; `data` must outlive the stream.
    BkMemoryStream(const void* data, uint32_t size);
    ~BkMemoryStream() override;
    BkMemoryStream(const BkMemoryStream&) = delete;
    BkMemoryStream& operator=(const BkMemoryStream&) = delete;

    using BkStream::getSize;
    // BK_RES_FAIL without a buffer (after close) or without an output.
    BkStreamResult getSize(uint32_t* size) override;
    uint32_t getSize() override { return size; }
    // BK_RES_FAIL without a buffer or when the target lies outside 0..size.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override;
    // Grows the buffer as needed; a position beyond the new size moves back to
    // it. BK_RES_FAIL on a read-only view or when memory runs out.
    BkStreamResult setSize(uint32_t size) override;
    // BK_RES_OK with 0 bytes at the end; BK_RES_FAIL without a buffer or in
    // the write and append modes.
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    // Grows the buffer to twice the needed size plus 4096 bytes when full.
    // BK_RES_FAIL without a buffer, on a read-only view or when memory runs out.
    BkStreamResult write(const void* buffer, uint32_t count, uint32_t* bytesWritten) override;
    bool eof() override { return position >= size; }
    // Frees an owned buffer; afterwards every call fails. BK_RES_FAIL when
    // already closed.
    BkStreamResult close();

    // Lent: the bytes written so far, valid until the next write or close.
    const unsigned char* getBuffer() const { return buffer; }
    uint32_t getCapacity() const { return capacity; }

private:
    bool growTo(uint64_t needed);

    unsigned char* buffer;
    bool ownsBuffer;
    uint32_t size;
    uint32_t capacity;
    uint32_t position = 0;
    BkOpenMode memMode;
};

// A read-only window of fragmentSize bytes starting at `start` in a base
// stream, which it shares. Each read positions the base first, so several
// fragments (and others) may share one base stream.
class BkStreamFragment : public BkNamedStream {
public:
    BkStreamFragment(const SharedRef<BkStream>& base, uint32_t start, uint32_t fragmentSize);

    using BkStream::getSize;
    uint32_t getSize() override { return fragmentSize; }
    // Positions are relative to the window; BK_RES_FAIL outside 0..size or
    // when the base cannot seek there.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override;
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    // Reads are cut at the end of the window; the result is the base's.
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return position >= fragmentSize; }

private:
    SharedRef<BkStream> base;
    uint32_t start;
    uint32_t fragmentSize;
    uint32_t position = 0;
};

// Read-only random access over a slow or sequential stream (a book file, an
// inflated archive entry): keeps up to maxItems blocks of BLOCK_SIZE bytes in
// least-recently-used order. The first miss of a read also loads the blocks
// before it that fit in the cache, so readers stepping backwards find them.
// The base's size is taken once at construction. The base is positioned
// before every block load, so it may be shared.
//
// Damage: when a block cannot be read completely (damaged compressed data, a
// file that shrank), the bytes before the first unreadable byte stay
// readable and everything from it on is refused: a read that reaches it is
// cut there (BK_RES_OK with the shorter count), a read starting at or after it
// returns BK_RES_FAIL with 0 bytes. eof() stays false there, so callers can
// tell damage from the end. The stream stays usable for the readable part.
class BkCachedStream : public BkNamedStream {
public:
    static const uint32_t BLOCK_SIZE = 4096;
    static const int MIN_ITEMS = 3;

    // Keeps ceil(bufferSize / BLOCK_SIZE) blocks, at least MIN_ITEMS. Takes the
    // base's name.
    BkCachedStream(const SharedRef<BkStream>& base, uint32_t bufferSize);
    ~BkCachedStream() override;
    BkCachedStream(const BkCachedStream&) = delete;
    BkCachedStream& operator=(const BkCachedStream&) = delete;

    using BkStream::getSize;
    uint32_t getSize() override { return size; }
    // An unknown origin moves to 0. BK_RES_FAIL before 0 or beyond the size
    // (the position is kept).
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override;
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    // BK_RES_OK with 0 bytes at the end; see the class comment for damage.
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return pos >= size; }

    // Inspection, for tests and diagnostics.
    int getMaxItems() const { return maxItems; }
    int getItemCount() const { return itemCount; }
    int getBlockCount() const { return blockCount; }
    bool isBlockCached(int index) const;
    // Bytes held by the cached block `index`, 0 when it is not cached.
    uint32_t getBlockBytes(int index) const;
    // Offset of the first unreadable byte, or the size when none was found.
    uint32_t getReadableEnd() const { return readableEnd; }

private:
    struct BufItem {
        uint32_t start;  // offset in the base of data[0], a multiple of BLOCK_SIZE
        uint32_t size;   // bytes held: min(BLOCK_SIZE, stream size - start), less if damaged
        BufItem* next;   // toward the most recently used end
        BufItem* prev;   // toward the least recently used end
        unsigned char data[BLOCK_SIZE];
    };

    BufItem* addNewItem(int index);
    BufItem* reuseItem(int index);
    void moveToTop(int index);
    BufItem* getOrCreateItem(int index);
    void linkAsHead(BufItem* item);
    void unlink(BufItem* item);
    bool fillItem(BufItem* item);
    bool fillFragment(int first, int count);
    uint32_t expectedBlockBytes(int index) const;

    SharedRef<BkStream> stream;
    int maxItems;
    uint32_t size;
    uint32_t pos = 0;
    uint32_t readableEnd;       // first byte known to be unreadable, else size
    BufItem** blocks;           // one entry per block of the stream, null when absent
    BufItem* m_head = nullptr;  // most recently used
    BufItem* m_tail = nullptr;  // least recently used
    int blockCount;
    int itemCount = 0;
};

// ---------------------------------------------------------------- factories

// Opens a file; the wide name is converted to UTF-8. Null when it cannot be
// opened. The 8-bit form takes a UTF-8 name.
SharedRef<BkStream> openFileStream(const lChar16* name, BkOpenMode mode);
SharedRef<BkStream> openFileStream(const char* name, BkOpenMode mode);

// An empty writable stream (mode read-write) owning a 4096-byte buffer.
SharedRef<BkStream> createMemoryStream();
// A read-only view (mode read) of `size` bytes the caller owns; the buffer
// must outlive the stream. Null for a null buffer.
SharedRef<BkStream> createMemoryStream(const void* buffer, uint32_t size);

// The cache size used for books and archive entries (1 MiB).
const uint32_t BK_DEFAULT_CACHE_SIZE = 0x100000;
// Caches of fewer bytes than this are not worth it.
const uint32_t BK_MIN_CACHE_SIZE = 512;

// A BkCachedStream over `stream` keeping about bufferSize bytes; `stream`
// itself when it is null or bufferSize is below BK_MIN_CACHE_SIZE.
SharedRef<BkStream> createCachedStream(const SharedRef<BkStream>& stream, uint32_t bufferSize);

// ------------------------------------------------------- file replacement

// Replaces the file at `path` with `size` bytes of `data` whole or not at
// all, a temporary file in the same folder, flushed to
// the disk, renamed over `path` (over the file a symbolic link at `path`
// points at), keeping an existing file's permission bits. False, with the
// old file as it was and no temporary file left, on failure.
bool replaceFileWhole(const lString16& path, const char* data, size_t size);

// A file being replaced whole by a writer too large to hold in memory: the
// pieces of replaceFileWhole. beginFileReplacement makes the temporary file
// (same folder as the file a link at `path` points at, the old file's
// permission bits or the umask's) and opens `fd` on it for reading and
// writing; the caller writes through `fd` and must then either commit
// (flush to the disk, rename over the target) or abandon (delete the
// temporary file, target untouched). Both leave the replacement empty; a
// failed commit abandons. False from begin leaves nothing to clean up.
struct OMFileReplacement {
    int fd = -1;
    std::string temporaryPath;
    std::string targetPath;
};
bool beginFileReplacement(const lString16& path, OMFileReplacement& replacement);
bool commitFileReplacement(OMFileReplacement& replacement);
void abandonFileReplacement(OMFileReplacement& replacement);

// ------------------------------------------------------------- byte order

bool isLittleEndianHost();
inline uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline uint16_t swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
inline void swap32InPlace(uint32_t& field) {
    field = swap32(field);
}
inline void swap16InPlace(uint16_t& field) {
    field = swap16(field);
}

// Little-endian values from unaligned bytes, on any host.
inline uint16_t readLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t readLE32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

#endif
