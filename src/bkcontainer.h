// Containers: named storage objects that list items and open them as
// streams. Two kinds: a file-system directory and a ZIP archive read from any
// stream (stored entries are windows of the archive, deflated ones are
// inflated with zlib).
//
// Containers are shared through SharedRef<BkContainer>; null means "not a
// container". Item records are owned by their container and lent to callers.
#ifndef OMBREL_BKCONTAINER_H
#define OMBREL_BKCONTAINER_H

#include <cstdint>
#include <memory>

#include "bkref.h"
#include "bkstream.h"
#include "bkstring.h"

// zlib's inflate state; only the archive module sees its inside.
struct z_stream_s;

// One listed item: a file, a subdirectory or an archive entry.
class BkContainerItemInfo {
public:
    // Uncompressed size (archive entry) or file size, in bytes.
    virtual uint32_t getSize() const = 0;
    // The name within the container, or null when empty. Lent.
    virtual const lChar16* getName() const = 0;
    // Directory items: the file mode bits; archive entries: the external
    // attributes AND 0x3F (0x10 marks a directory entry).
    virtual uint32_t getFlags() const = 0;
    // True for a subdirectory of a directory container; archive entries never.
    virtual bool isContainer() const = 0;
    virtual ~BkContainerItemInfo() {}
};

// The item record both containers use; a plain record.
class BkCommonContainerItemInfo : public BkContainerItemInfo {
public:
    uint32_t getSize() const override { return size; }
    const lChar16* getName() const override { return name.empty() ? nullptr : name.c_str(); }
    uint32_t getFlags() const override { return flags; }
    bool isContainer() const override { return isContainerItem; }

    uint32_t size = 0;
    lString16 name;
    uint32_t flags = 0;
    bool isContainerItem = false;
    uint32_t srcPos = 0;    // archive: offset of the entry's local header
    uint32_t srcSize = 0;   // archive: compressed size
    uint32_t srcFlags = 0;  // archive: compression method (0 stored, 8 deflated)
    uint32_t srcCrc = 0;    // archive: CRC-32 from the central directory
};

class BkDirectoryContainerItemInfo : public BkCommonContainerItemInfo {};

class BkContainer : public BkStorageObject {
public:
    bool isContainer() const override { return true; }
    // The item count; BK_RES_FAIL when the container has no name.
    virtual BkStreamResult getSize(uint32_t* count) = 0;
    // The item count, BK_POS_ERROR when the container has no name.
    virtual uint32_t getSize() = 0;
    // Lent record of item `index`, null when out of range.
    virtual const BkContainerItemInfo* getObjectInfo(int index) const = 0;
    const BkContainerItemInfo* operator[](int index) const { return getObjectInfo(index); }
    virtual int getObjectCount() const = 0;
    // Opens the item of exactly this name (case-sensitive, directory part
    // included); null when it is missing, is a subdirectory, or cannot be read.
    virtual SharedRef<BkStream> openStream(const lChar16* name, BkOpenMode mode) = 0;
};

// A container with a name split like a named stream's, remembering the
// separator it found ('\\' when none) and owning its item records.
class BkNamedContainer : public BkContainer {
public:
    const lChar16* getName() const override;
    void setName(const lChar16* name) override;
    BkStreamResult getSize(uint32_t* count) override;
    uint32_t getSize() override;
    const BkContainerItemInfo* getObjectInfo(int index) const override;
    int getObjectCount() const override { return items.count(); }

    const lString16& getFileName() const { return fileName; }
    const lString16& getPath() const { return path; }
    lChar16 getSeparator() const { return separator; }

protected:
    // Lent record of the item called `itemName`, null when none.
    BkCommonContainerItemInfo* findItem(const lChar16* itemName) const;

    lString16 name;
    lString16 fileName;
    lString16 path;
    lChar16 separator = L'\\';
    OwningPtrVector<BkCommonContainerItemInfo> items;
};

// A file-system directory, listed once when opened (openDirectory), in name
// order. Files: size and mode bits; subdirectories: container items.
class BkDirectoryContainer : public BkNamedContainer {
public:
    // Lists `path`; a directory that cannot be opened stays empty.
    void readDirectory();
    // Opens name's file with `mode` (a mode that creates a file adds an item
    // for it); null for subdirectories and files that cannot be opened.
    SharedRef<BkStream> openStream(const lChar16* name, BkOpenMode mode) override;
};

// A container over an archive stream, which it shares with its entry streams.
class BkArcContainerBase : public BkNamedContainer {
public:
    explicit BkArcContainerBase(const SharedRef<BkStream>& archive) : arcStream(archive) {}
    // (Re)reads the list of entries; the number of items, 0 on failure.
    virtual int readContents() = 0;

protected:
    SharedRef<BkStream> arcStream;
};

// Hostile-input limit: entries whose names are longer than this many bytes
// are not listed (a name cut short would name some other entry).
const int BK_ZIP_MAX_NAME_BYTES = 512;

// Hostile-input limit: the end record (which locates the central directory)
// is searched for only among the last this many bytes of the archive, so a
// damaged or hostile tail costs at most one pass over them. A longer archive
// comment hides the directory; the local headers are walked instead.
const uint32_t BK_ZIP_END_SEARCH_BYTES = 65266;

// Hostile-input limit: an entry that unpacks to more bytes than this does
// not open. A few megabytes of deflated data can unpack to gigabytes, which
// a book import would hold in memory; the largest real books stay far below.
const uint32_t BK_ZIP_MAX_ENTRY_BYTES = 256u * 1024 * 1024;

// A ZIP archive. Entry streams keep the archive stream alive, so they stay
// valid after the container is gone.
class BkZipArc : public BkArcContainerBase {
public:
    explicit BkZipArc(const SharedRef<BkStream>& archive) : BkArcContainerBase(archive) {}

    // Lists the entries from the central directory, found through the end
    // record within the last 64 KiB; without one (or when the directory is
    // damaged) by walking the local headers from the start. Takes the archive
    // stream's name. 0 when nothing can be listed.
    int readContents() override;
    // Opens an entry for reading (the mode is not used) behind a 1 MiB cache.
    // Entries written with a data descriptor take their sizes and CRC from the
    // central directory. Null for a missing entry, an encrypted one, an
    // unsupported method, a stored entry whose sizes disagree, data that
    // lies beyond the end of the archive, or more than BK_ZIP_MAX_ENTRY_BYTES
    // unpacked.
    SharedRef<BkStream> openStream(const lChar16* name, BkOpenMode mode) override;

private:
    bool findCentralDirectory(uint32_t archiveSize, uint32_t* directoryPos);
    int walkRecords(uint32_t archiveSize, uint32_t startPos, bool central);
    SharedRef<BkStream> openEntry(const BkCommonContainerItemInfo& item);
};

// Inflates a raw-deflate entry read from a fragment of the archive. Damaged
// data ends the stream early: reads then deliver fewer bytes than asked.
// The CRC-32 is carried, not checked.
class BkZipDecodeStream : public BkNamedStream {
public:
    static const uint32_t IN_BUF_SIZE = 8192;
    static const uint32_t OUT_BUF_SIZE = 16384;
    static const uint32_t IN_REFILL_LEVEL = 2047;  // pending bytes that still wait

    // Null when zlib cannot be initialised.
    static SharedRef<BkStream> create(const SharedRef<BkStream>& packed, uint32_t packSize,
                                      uint32_t unpSize, uint32_t expectedCrc);
    ~BkZipDecodeStream() override;
    BkZipDecodeStream(const BkZipDecodeStream&) = delete;
    BkZipDecodeStream& operator=(const BkZipDecodeStream&) = delete;

    using BkStream::getSize;
    uint32_t getSize() override { return unpSize; }
    // Forward moves decode and discard; backward ones restart from the start.
    // BK_RES_FAIL beyond the size, or when a backward move cannot get there.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override;
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    // BK_RES_FAIL when the packed data cannot be read or zlib reports a
    // broken state; damaged data gives a short read.
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return outLeft == 0; }
    uint32_t getExpectedCrc() const { return expectedCrc; }

private:
    BkZipDecodeStream(const SharedRef<BkStream>& packed, uint32_t packSize, uint32_t unpSize,
                      uint32_t expectedCrc);
    bool rewind();
    bool fillInput();
    // Decoded bytes waiting in outBuf after decoding more if none were; 0 at
    // the end of the data (or where damage stops it), -1 on a broken state.
    int decode();
    // Moves up to count decoded bytes to out (discarded when null); returns
    // how many. Sets `broken` on a decoding error.
    uint32_t deliver(unsigned char* out, uint32_t count);
    uint32_t position() const { return unpSize - outLeft; }

    SharedRef<BkStream> base;
    uint32_t packSize;
    uint32_t unpSize;
    std::unique_ptr<z_stream_s> zstream;  // reset by rewind()
    uint32_t inLeft = 0;                  // packed bytes not yet read from base
    uint32_t outLeft = 0;                 // unpacked bytes not yet delivered
    bool inflateActive = false;
    uint32_t outReadPos = 0;  // next undelivered byte in outBuf
    uint32_t outEnd = 0;      // bytes decoded into outBuf
    bool broken = false;
    unsigned char* inBuf;
    unsigned char* outBuf;
    uint32_t expectedCrc;
};

// ---------------------------------------------------------------- factories

// Lists a directory (wide or UTF-8 path). Null for a null or empty path; a
// directory that cannot be opened gives an empty container.
SharedRef<BkContainer> openDirectory(const lChar16* path);
SharedRef<BkContainer> openDirectory(const char* path);

// The archive in `stream`, listed. Null when the stream is null, does not
// begin with a local header signature, or lists no entries.
SharedRef<BkContainer> openArchive(const SharedRef<BkStream>& stream);

// Whether the stream ends with a ZIP end record that names another disk than
// its own: one segment of an archive split into several files, which cannot
// be read alone. The position is left anywhere.
bool isSplitZipSegment(BkStream& stream);

// Whether every entry of the archive is stored or deflated, the only packing
// the ZIP reader unpacks (and the only packing an EPUB may use).
bool usesOnlyDeflate(const BkContainer& archive);

#endif
