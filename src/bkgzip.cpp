/*
 * Data is inflated chunk by chunk from one stream into a memory stream. openGzipStream first has
 * isGzipStream check the magic, which also rewinds the input to where inflateAll must begin.
 * Damage keeps what was already written, while passing the limit discards everything.
 */
#include "bkgzip.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "bklog.h"

namespace {

const unsigned char kGzipMagic[3] = {0x1F, 0x8B, 0x08};
const uint32_t kPackedChunkBytes = 64 * 1024;
const uint32_t kUnpackedChunkBytes = 256 * 1024;

// Inflates `packed` from its start into `out`; false when nothing could be
// unpacked or `limit` bytes were passed.
bool inflateAll(BkStream& packed, BkStream& out, uint32_t limit) {
    z_stream zs;
    // Zeroing selects zlib's default allocators and leaves avail_in at 0, so the first pass reads
    // input.
    std::memset(&zs, 0, sizeof(zs));
    // 16 + MAX_WBITS: a gzip wrapper, not raw deflate.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    std::vector<unsigned char> in(kPackedChunkBytes);
    std::vector<unsigned char> unpacked(kUnpackedChunkBytes);
    uint64_t total = 0;
    bool damaged = false;
    bool tooLarge = false;
    for (bool inputEnded = false; !damaged && !tooLarge;) {
        if (zs.avail_in == 0 && !inputEnded) {
            uint32_t got = 0;
            if (packed.read(in.data(), kPackedChunkBytes, &got) != BK_RES_OK || got == 0)
                inputEnded = true;
            zs.next_in = in.data();
            zs.avail_in = got;
        }
        if (zs.avail_in == 0 && inputEnded) break;
        zs.next_out = unpacked.data();
        zs.avail_out = kUnpackedChunkBytes;
        int result = inflate(&zs, Z_NO_FLUSH);
        uint32_t produced = kUnpackedChunkBytes - zs.avail_out;
        total += produced;
        // Checked before the write, so the output never holds more than limit bytes; the 64-bit
        // total cannot wrap past the test.
        if (total > limit) {
            tooLarge = true;
            break;
        }
        if (produced) out.write(unpacked.data(), produced, nullptr);
        if (result == Z_STREAM_END) {
            // Another member may follow (concatenated .gz files).
            if (zs.avail_in == 0 && inputEnded) break;
            // The reset keeps next_in and avail_in, so the next member starts at the first unread
            // byte. Trailing bytes that are no gzip header then end the loop as damage, with the
            // earlier members kept.
            if (inflateReset(&zs) != Z_OK) break;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            damaged = true;
        } else if (result == Z_BUF_ERROR && zs.avail_in == 0 && inputEnded) {
            damaged = true;  // the data ends inside a member
        }
    }
    inflateEnd(&zs);
    if (tooLarge) {
        OMLog::warn("gzip data unpacks to more than %u bytes; not opened", limit);
        return false;
    }
    if (damaged) OMLog::warn("gzip data damaged after %llu bytes", (unsigned long long)total);
    // A valid gzip of an empty file also returns false here.
    return total > 0;
}

}  // namespace

bool isGzipStream(BkStream& stream) {
    unsigned char head[3] = {0, 0, 0};
    uint32_t got = 0;
    if (stream.setPos(0) != 0) return false;
    bool read = stream.read(head, 3, &got) == BK_RES_OK && got == 3;
    stream.setPos(0);
    return read && std::memcmp(head, kGzipMagic, 3) == 0;
}

SharedRef<BkStream> openGzipStream(const SharedRef<BkStream>& packed, uint32_t limit) {
    if (packed.isNull() || !isGzipStream(*packed)) return SharedRef<BkStream>();
    SharedRef<BkStream> out = createMemoryStream();
    bool unpacked = inflateAll(*packed, *out, limit);
    // The caller's stream is rewound whether or not unpacking worked.
    packed->setPos(0);
    if (!unpacked) return SharedRef<BkStream>();
    out->setPos(0);
    return out;
}
