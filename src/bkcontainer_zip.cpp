// The ZIP archive container and the inflating entry stream.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "bkcontainer.h"
#include "bklog.h"

namespace {

// Signatures are compared as little-endian numbers: the bytes 50 4B 03 04 in the archive read as
// 0x04034B50.
const uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
const uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
const uint32_t END_RECORD_SIGNATURE = 0x06054B50;
const uint32_t LOCAL_HEADER_SIZE = 30;
const uint32_t CENTRAL_HEADER_SIZE = 46;

// The end record is searched backwards in overlapping windows; the first
// window covers the last END_FIRST_WINDOW bytes, so that a record with a
// comment of up to about 1 KiB is found at once.
const uint32_t END_WINDOW_SIZE = 1024;
const uint32_t END_FIRST_WINDOW = 1006;
// Four bytes less than a window, so neighbouring windows share four bytes and a signature lying
// across a window's edge is whole in one of them.
const uint32_t END_WINDOW_STEP = 1020;
const int END_MAX_WINDOWS = 64;
// 1006 + 63 * 1020 = 65266. Changing one of these constants means changing the public limit with
// it.
static_assert(END_FIRST_WINDOW + (END_MAX_WINDOWS - 1) * END_WINDOW_STEP == BK_ZIP_END_SEARCH_BYTES,
              "the windows cover the advertised span");
const uint32_t END_OFFSET_FIELD = 16;  // central directory offset, from the signature
const uint32_t END_RECORD_SIZE = 22;   // without its comment
const uint32_t END_DISK_FIELD = 4;     // this disk's number, then the directory's disk

const uint32_t METHOD_STORED = 0;
const uint32_t METHOD_DEFLATED = 8;
const uint32_t FLAG_ENCRYPTED = 0x1;
const uint32_t FLAG_DATA_DESCRIPTOR = 0x8;  // sizes and CRC only in the central directory
const uint32_t EXTERNAL_ATTRIBUTE_MASK = 0x3F;

// The fields of one header, local or central, as the listing needs them.
struct EntryRecord {
    uint32_t signature = 0;
    uint32_t flags = 0;
    uint32_t method = 0;
    uint32_t crc = 0;
    uint32_t packSize = 0;
    uint32_t unpSize = 0;
    uint32_t nameLength = 0;
    uint32_t extraLength = 0;
    uint32_t commentLength = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderPos = 0;
};

// `p` must hold all CENTRAL_HEADER_SIZE bytes. The name, the extra field and the comment follow
// the fixed part in that order; only their lengths are taken here.
EntryRecord parseCentralHeader(const unsigned char* p) {
    EntryRecord r;
    r.signature = readLE32(p);
    r.flags = readLE16(p + 8);
    r.method = readLE16(p + 10);
    r.crc = readLE32(p + 16);
    r.packSize = readLE32(p + 20);
    r.unpSize = readLE32(p + 24);
    r.nameLength = readLE16(p + 28);
    r.extraLength = readLE16(p + 30);
    r.commentLength = readLE16(p + 32);
    r.externalAttributes = readLE32(p + 38);
    r.localHeaderPos = readLE32(p + 42);
    return r;
}

// A local header has neither a comment nor external attributes. Both stay 0 in the record, so
// walkRecords can use one sum and one item layout for both kinds of header.
EntryRecord parseLocalHeader(const unsigned char* p, uint32_t headerPos) {
    EntryRecord r;
    r.signature = readLE32(p);
    r.flags = readLE16(p + 6);
    r.method = readLE16(p + 8);
    r.crc = readLE32(p + 14);
    r.packSize = readLE32(p + 18);
    r.unpSize = readLE32(p + 22);
    r.nameLength = readLE16(p + 26);
    r.extraLength = readLE16(p + 28);
    r.localHeaderPos = headerPos;
    return r;
}

// Reads exactly `count` bytes at `pos`.
bool readAt(BkStream& stream, uint32_t pos, void* buffer, uint32_t count) {
    if (stream.setPos(pos) != pos) return false;
    // The count decides, not the result of read: starting from 0, a read that delivers nothing
    // fails the comparison below.
    uint32_t got = 0;
    stream.read(buffer, count, &got);
    return got == count;
}

}  // namespace

// ------------------------------------------------------------- listing

int BkZipArc::readContents() {
    items.clear();
    if (arcStream.isNull() || arcStream->setPos(0) != 0) return 0;
    setName(arcStream->getName());
    uint32_t archiveSize = 0;
    if (arcStream->getSize(&archiveSize) != BK_RES_OK) return 0;
    uint32_t directoryPos = 0;
    if (findCentralDirectory(archiveSize, &directoryPos)) {
        // A count of 0 covers both a damaged directory and one that lists nothing; either way the
        // local headers are tried next.
        int count = walkRecords(archiveSize, directoryPos, true);
        if (count > 0) return count;
        // A damaged directory: the local headers may still list the entries.
    }
    return walkRecords(archiveSize, 0, false);
}

// Searches from the end towards the start, both from window to window and inside each one, so the
// last complete record in the archive is taken. For an archive of 5000 bytes the windows start at
// 3994, 2974, 1954, 934 and 0.
bool BkZipArc::findCentralDirectory(uint32_t archiveSize, uint32_t* directoryPos) {
    unsigned char window[END_WINDOW_SIZE];
    uint32_t windowStart = archiveSize > END_FIRST_WINDOW ? archiveSize - END_FIRST_WINDOW : 0;
    for (int w = 0; w < END_MAX_WINDOWS; ++w) {
        // Each round seeks for itself, because readAt below moves the stream whenever a signature
        // is found.
        if (arcStream->setPos(windowStart) != windowStart) return false;
        uint32_t got = 0;
        arcStream->read(window, END_WINDOW_SIZE, &got);
        if (got == 0) return false;
        // Starts at the last place where four bytes still fit. The index is signed, so a window of
        // fewer than four bytes gives a negative start and skips the loop instead of wrapping
        // round.
        for (int i = static_cast<int>(got) - 4; i >= 0; --i) {
            if (readLE32(window + i) != END_RECORD_SIGNATURE) continue;
            unsigned char field[4];
            // A record cut off before its offset field is no record.
            if (readAt(*arcStream, windowStart + i + END_OFFSET_FIELD, field, 4)) {
                *directoryPos = readLE32(field);
                // The offset is passed on unchecked; walkRecords tests it against the archive size
                // and expects a header or end signature there.
                return true;
            }
        }
        // This window already began at the first byte, so there is nothing earlier to search.
        if (windowStart == 0) return false;
        windowStart = windowStart > END_WINDOW_STEP ? windowStart - END_WINDOW_STEP : 0;
    }
    return false;
}

// Walks the central directory (central) or the local headers from the start.
// Central: any damage fails the walk (0), the caller then tries the local
// headers. Local: the walk ends at the first record that is not a complete
// local header, keeping the entries before it.
int BkZipArc::walkRecords(uint32_t archiveSize, uint32_t startPos, bool central) {
    // Drops whatever a failed central walk had listed, so that the local walk does not add the
    // same entries again.
    items.clear();
    const int failed = 0;
    const uint32_t headerSize = central ? CENTRAL_HEADER_SIZE : LOCAL_HEADER_SIZE;
    // Sized for the longer of the two headers; a local one fills only its first 30 bytes.
    unsigned char header[CENTRAL_HEADER_SIZE];
    char nameBytes[BK_ZIP_MAX_NAME_BYTES];
    // Kept in 64 bits, because the lengths added below come from the archive and a 32-bit sum
    // could wrap back to an earlier record. The narrowed copy is used only after `pos` has passed
    // the size check.
    uint64_t pos = startPos;
    for (;;) {
        uint32_t recordPos = static_cast<uint32_t>(pos);
        if (pos > archiveSize || arcStream->setPos(recordPos) != recordPos) {
            return central ? failed : items.count();
        }
        uint32_t got = 0;
        arcStream->read(header, headerSize, &got);
        // A short read is the usual end of a central walk: an end record without a comment has 22
        // bytes, fewer than the 46 asked for. Its signature alone then tells a complete directory
        // from one that is cut off.
        if (got < headerSize) {
            if (central)
                return got >= 4 && readLE32(header) == END_RECORD_SIGNATURE ? items.count()
                                                                            : failed;
            return items.count();
        }
        EntryRecord record =
            central ? parseCentralHeader(header) : parseLocalHeader(header, recordPos);
        // Reached when at least a full header's worth of bytes follows, for instance when the end
        // record carries a comment of 24 bytes or more.
        if (record.signature == END_RECORD_SIGNATURE) return items.count();
        if (central && record.signature != CENTRAL_HEADER_SIGNATURE) return failed;
        // In an intact archive the first central header stops the local walk, since it comes right
        // after the last entry.
        if (!central && record.signature != LOCAL_HEADER_SIGNATURE) return items.count();
        // The next position is settled before the name is read, so skipping a record needs no
        // further work. A local header at 0 with an 8-byte name, no extra field and 100 packed
        // bytes puts the next record at 30 + 8 + 100 = 138.
        pos += headerSize;
        pos += record.nameLength + record.extraLength + record.commentLength;
        // Packed data follows a local header but not a central one.
        if (!central) pos += record.packSize;
        // Over-long names are skipped: cut, they would name some other entry.
        if (record.nameLength > static_cast<uint32_t>(BK_ZIP_MAX_NAME_BYTES)) continue;
        got = 0;
        arcStream->read(nameBytes, record.nameLength, &got);
        if (got < record.nameLength) return central ? failed : items.count();
        BkCommonContainerItemInfo* item = new BkCommonContainerItemInfo;
        item->name = decodeUtf8(nameBytes, static_cast<int>(record.nameLength));
        item->size = record.unpSize;
        item->flags = record.externalAttributes & EXTERNAL_ATTRIBUTE_MASK;
        // Both walks store the position of the local header, which is where openEntry starts
        // reading.
        item->srcPos = record.localHeaderPos;
        item->srcSize = record.packSize;
        item->srcFlags = record.method;
        item->srcCrc = record.crc;
        items.add(item);
    }
}

// ------------------------------------------------------------- opening

SharedRef<BkStream> BkZipArc::openStream(const lChar16* entryName, BkOpenMode) {
    const BkCommonContainerItemInfo* item = findItem(entryName);
    if (!item || item->isContainerItem) return SharedRef<BkStream>();
    SharedRef<BkStream> entry = openEntry(*item);
    if (entry.isNull()) return entry;
    entry->setName(item->name.c_str());
    return createCachedStream(entry, BK_DEFAULT_CACHE_SIZE);
}

// Reads the local header again instead of relying on the list, because its name and extra lengths
// locate the data and the extra field may differ in length from the central one.
SharedRef<BkStream> BkZipArc::openEntry(const BkCommonContainerItemInfo& item) {
    SharedRef<BkStream> none;
    unsigned char header[LOCAL_HEADER_SIZE];
    if (!readAt(*arcStream, item.srcPos, header, LOCAL_HEADER_SIZE)) return none;
    EntryRecord local = parseLocalHeader(header, item.srcPos);
    // A central directory may point anywhere; a place without a local header opens nothing.
    if (local.signature != LOCAL_HEADER_SIGNATURE) return none;
    // Encrypted data would only inflate into noise.
    if (local.flags & FLAG_ENCRYPTED) return none;
    if (local.flags & FLAG_DATA_DESCRIPTOR) {
        // Written by streaming tools: the local header holds zeros, the
        // central directory the real values.
        local.packSize = item.srcSize;
        local.unpSize = item.size;
        local.crc = item.srcCrc;
    }
    // Tested after the sizes have been settled, so the limit applies to the size that is used
    // below, and before any data is unpacked.
    if (local.unpSize > BK_ZIP_MAX_ENTRY_BYTES) {
        OMLog::warn("archive entry of %u bytes is over the limit", local.unpSize);
        return none;
    }
    // Computed in 64 bits so that a header near the 4 GiB end cannot wrap. A header at 1000 with
    // an 8-byte name and 4 extra bytes has its data at 1000 + 30 + 8 + 4 = 1042.
    uint64_t dataPos = static_cast<uint64_t>(item.srcPos) + LOCAL_HEADER_SIZE + local.nameLength +
                       local.extraLength;
    uint32_t archiveSize = arcStream->getSize();
    // Once this has passed, dataPos fits in 32 bits, so the narrowing casts below lose nothing.
    if (dataPos + local.packSize > archiveSize) return none;
    if (arcStream->setPos(static_cast<uint32_t>(dataPos)) != dataPos) return none;
    SharedRef<BkStream> packed(
        new BkStreamFragment(arcStream, static_cast<uint32_t>(dataPos), local.packSize));
    if (local.method == METHOD_STORED) {
        if (local.packSize != local.unpSize) return none;
        return packed;
    }
    if (local.method == METHOD_DEFLATED) {
        return BkZipDecodeStream::create(packed, local.packSize, local.unpSize, local.crc);
    }
    return none;
}

bool isSplitZipSegment(BkStream& stream) {
    uint32_t size = stream.getSize();
    // Also keeps the subtraction below from wrapping on a very short stream.
    if (size < END_RECORD_SIZE) return false;
    // Split archives come from zip tools, which write no comment: the record
    // is the last END_RECORD_SIZE bytes.
    unsigned char record[END_RECORD_SIZE];
    if (!readAt(stream, size - END_RECORD_SIZE, record, END_RECORD_SIZE)) return false;
    if (readLE32(record) != END_RECORD_SIGNATURE) return false;
    // Disks are numbered from 0, so an archive in one piece has 0 in both fields, while the last
    // of three segments calls itself disk 2.
    return readLE16(record + END_DISK_FIELD) != 0 || readLE16(record + END_DISK_FIELD + 2) != 0;
}

bool usesOnlyDeflate(const BkContainer& archive) {
    for (int i = 0; i < archive.getObjectCount(); ++i) {
        // A record of another type says nothing about packing and is passed over. An archive
        // without items gives true.
        auto* item = dynamic_cast<const BkCommonContainerItemInfo*>(archive.getObjectInfo(i));
        if (item && item->srcFlags != METHOD_STORED && item->srcFlags != METHOD_DEFLATED)
            return false;
    }
    return true;
}

SharedRef<BkContainer> openArchive(const SharedRef<BkStream>& stream) {
    SharedRef<BkContainer> none;
    if (stream.isNull() || stream->setPos(0) != 0) return none;
    unsigned char signature[4];
    uint32_t got = 0;
    stream->read(signature, 4, &got);
    if (got != 4 || readLE32(signature) != LOCAL_HEADER_SIGNATURE) return none;
    if (stream->setPos(0) != 0) return none;
    // Held as a bare pointer until the listing succeeds; only then does a SharedRef take it over,
    // so the failing path has to delete it.
    BkZipArc* archive = new BkZipArc(stream);
    if (archive->readContents() == 0) {
        delete archive;
        return none;
    }
    return SharedRef<BkContainer>(archive);
}

// ------------------------------------------------------- inflating stream

SharedRef<BkStream> BkZipDecodeStream::create(const SharedRef<BkStream>& packed, uint32_t packSize,
                                              uint32_t unpSize, uint32_t expectedCrc) {
    // The constructor cannot report failure, so its buffers and the zlib setup are checked here.
    // Deleting a half-built stream works: the destructor ends zlib only when inflateActive is set,
    // and free accepts null.
    BkZipDecodeStream* stream = new BkZipDecodeStream(packed, packSize, unpSize, expectedCrc);
    if (!stream->inBuf || !stream->outBuf || !stream->rewind()) {
        delete stream;
        return SharedRef<BkStream>();
    }
    return SharedRef<BkStream>(stream);
}

BkZipDecodeStream::BkZipDecodeStream(const SharedRef<BkStream>& packed, uint32_t packedSize,
                                     uint32_t unpackedSize, uint32_t crc)
    : base(packed),
      packSize(packedSize),
      unpSize(unpackedSize),
      zstream(new z_stream()),
      inBuf(static_cast<unsigned char*>(malloc(IN_BUF_SIZE))),
      outBuf(static_cast<unsigned char*>(malloc(OUT_BUF_SIZE))),
      expectedCrc(crc) {
    mode = BK_OM_READ;
}

BkZipDecodeStream::~BkZipDecodeStream() {
    // zlib allocates its own state behind the structure, which the unique_ptr does not release.
    if (inflateActive) inflateEnd(zstream.get());
    free(inBuf);
    free(outBuf);
}

// Puts everything back to the first packed byte: create uses it for the first start and seek for
// moving backwards. After a failure the stream has no active zlib state.
bool BkZipDecodeStream::rewind() {
    // Must come before the structure is overwritten below, which would lose the pointer to zlib's
    // state.
    if (inflateActive) inflateEnd(zstream.get());
    // Cleared before the steps that can fail, so that the destructor does not end the same state a
    // second time.
    inflateActive = false;
    *zstream = z_stream();
    outLeft = unpSize;
    outReadPos = outEnd = 0;
    inLeft = packSize;
    if (base->setPos(0) != 0) return false;
    // With a packSize of 0 fillInput returns without touching next_in, so it is set here before
    // zlib is initialised.
    zstream->next_in = inBuf;
    if (!fillInput()) return false;
    // Window bits -15: raw deflate data without a zlib header.
    if (inflateInit2(zstream.get(), -15) != Z_OK) return false;
    inflateActive = true;
    return true;
}

// Tops the input up once no more than IN_REFILL_LEVEL bytes are pending.
bool BkZipDecodeStream::fillInput() {
    if (zstream->avail_in > IN_REFILL_LEVEL || inLeft == 0) return true;
    // The unread bytes move to the front to make one free stretch behind them; the two ranges may
    // overlap, hence memmove. With 2000 bytes pending, 8192 - 2000 = 6192 more can be read.
    if (zstream->avail_in) memmove(inBuf, zstream->next_in, zstream->avail_in);
    zstream->next_in = inBuf;
    uint32_t room = IN_BUF_SIZE - zstream->avail_in;
    uint32_t wanted = room < inLeft ? room : inLeft;
    uint32_t got = 0;
    base->read(inBuf + zstream->avail_in, wanted, &got);
    // Bytes were still expected, so reading nothing is an error, which decode reports as -1. A
    // short read is accepted, and the rest stays counted in inLeft for the next refill.
    if (got == 0) return false;
    zstream->avail_in += got;
    inLeft -= got;
    return true;
}

int BkZipDecodeStream::decode() {
    // Waiting bytes go out first, because inflate writes from the start of outBuf and would
    // overwrite them.
    if (outReadPos < outEnd) return static_cast<int>(outEnd - outReadPos);
    // The declared size ends the stream, even if the packed data would yield more.
    if (outLeft == 0) return 0;
    outReadPos = outEnd = 0;
    for (;;) {
        if (!fillInput()) return -1;
        uInt pendingBefore = zstream->avail_in;
        zstream->next_out = outBuf;
        zstream->avail_out = OUT_BUF_SIZE;
        // Z_FINISH tells zlib that no input will follow. With a limited output buffer it may then
        // answer Z_BUF_ERROR although all is well, which is why that code is not treated as the
        // end below.
        int rc = inflate(zstream.get(), inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) return -1;
        outEnd = OUT_BUF_SIZE - zstream->avail_out;
        // Output is handed over before `rc` is judged, so bytes decoded ahead of damage, or
        // together with the end mark, still reach the caller. The next call meets the same end or
        // error with nothing decoded.
        if (outEnd > 0) return static_cast<int>(outEnd);
        if (rc != Z_OK && rc != Z_BUF_ERROR) return 0;  // the end, or damaged data
        // Neither input taken nor output made, and no more input to come.
        bool refillable = inLeft > 0 && zstream->avail_in <= IN_REFILL_LEVEL;
        // Input taken without output, as when a block's code tables are read, goes round again.
        // Without this test, data that is cut short would keep the loop running for ever.
        if (zstream->avail_in == pendingBefore && !refillable) return 0;
    }
}

uint32_t BkZipDecodeStream::deliver(unsigned char* out, uint32_t count) {
    uint32_t done = 0;
    // Each round hands out what outBuf holds at most, so a request for 40000 bytes takes at least
    // three: 16384 + 16384 + 7232.
    while (done < count) {
        int waiting = decode();
        if (waiting <= 0) {
            // A plain end leaves just a short count; only a negative result marks the stream as
            // broken.
            if (waiting < 0) broken = true;
            break;
        }
        uint32_t n = static_cast<uint32_t>(waiting) < count - done ? waiting : count - done;
        // With a null `out` the counters below still advance, which is how seek skips data.
        if (out) memcpy(out + done, outBuf + outReadPos, n);
        outReadPos += n;
        outLeft -= n;
        done += n;
    }
    return done;
}

BkStreamResult BkZipDecodeStream::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    // Keeps deliver from taking outLeft below zero when the data unpacks to more than the declared
    // size.
    if (count > outLeft) count = outLeft;
    // Reset for each read, so an error met during an earlier seek is not reported here unless
    // decoding fails again.
    broken = false;
    uint32_t done = deliver(static_cast<unsigned char*>(buffer), count);
    // Set on failure too: the bytes delivered before the error are in the buffer and counted.
    if (bytesRead) *bytesRead = done;
    return broken ? BK_RES_FAIL : BK_RES_OK;
}

BkStreamResult BkZipDecodeStream::seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) {
    uint32_t wanted = 0;
    if (!seekTarget(offset, origin, position(), unpSize, BK_UNKNOWN_FROM_START, wanted))
        return BK_RES_FAIL;
    // Inflating runs only forwards. From 5000 back to 2000 the stream restarts and discards 2000
    // bytes; from 5000 on to 6000 it discards 1000.
    if (wanted < position()) {
        if (!rewind() || deliver(nullptr, wanted) != wanted) return BK_RES_FAIL;
    } else {
        deliver(nullptr, wanted - position());  // running out early is not reported
    }
    // The position actually reached, by which a caller can tell that a forward move ran out of
    // data early.
    if (newPos) *newPos = position();
    return BK_RES_OK;
}
