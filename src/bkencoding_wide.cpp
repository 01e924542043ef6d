// UTF-16 and UTF-32 text re-encoded as UTF-8 for byte-oriented readers.
#include <cstring>
#include <string>
#include <vector>

#include "bkencoding.h"
#include "bkstream.h"

namespace {

const uint32_t kReplacement = 0xFFFD;
const uint32_t kReadChunkBytes = 64 * 1024;  // a multiple of 4: units never straddle

void appendUtf8(std::string& out, uint32_t code) {
    // Surrogates and values past U+10FFFF become U+FFFD here, so the output stays valid UTF-8.
    // UTF-32 units and unpaired low surrogates reach this check unfiltered.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes carry 4 + 6 + 6 bits: U+20AC gives E2 82 AC.
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Decodes code units of `unitBytes` bytes in the given byte order.
class WideDecoder {
public:
    WideDecoder(int unitBytes, bool bigEndian) : unitBytes(unitBytes), bigEndian(bigEndian) {}

    // Decodes the whole units of `bytes`; returns how many bytes it used.
    size_t decode(const unsigned char* bytes, size_t count, std::string& out) {
        size_t used = 0;
        // An incomplete unit at the end is left unread; the caller sees it as count minus the
        // result and must pass those bytes again.
        for (; used + size_t(unitBytes) <= count; used += size_t(unitBytes))
            take(unitAt(bytes + used), out);
        return used;
    }

    // A high surrogate still waiting for its partner becomes U+FFFD. Needed once after the last
    // decode, or a final unpaired one would vanish.
    void finish(std::string& out) {
        if (pendingHigh) appendUtf8(out, kReplacement);
        pendingHigh = 0;
    }

private:
    uint32_t unitAt(const unsigned char* p) const {
        if (unitBytes == 2) return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an
        // int.
        return bigEndian ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                         : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    }

    void take(uint32_t unit, std::string& out) {
        if (unitBytes == 4) {
            appendUtf8(out, unit);
            return;
        }
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (pendingHigh && low) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh = 0;
            return;
        }
        // The waiting high surrogate has no partner, so its replacement goes out before this unit.
        // Of two highs in a row, the first is replaced and the second waits.
        finish(out);
        if (high)
            pendingHigh = unit;
        else
            appendUtf8(out, unit);
    }

    int unitBytes;
    bool bigEndian;
    // Zero means none is waiting. It outlives a decode call, so a pair split between two chunks
    // still joins.
    uint32_t pendingHigh = 0;
};

}  // namespace

// Returns null for a stream without a UTF-16 or UTF-32 byte order mark; `charset` changes only on
// success.
SharedRef<BkStream> createUtf8StreamFromWide(const SharedRef<BkStream>& stream,
                                             lString16& charset) {
    if (stream.isNull() || stream->setPos(0) != 0) return SharedRef<BkStream>();
    unsigned char head[4];
    uint32_t headLength = 0;
    stream->read(head, sizeof head, &headLength);
    int markLength = 0;
    const char* marked = charsetOfByteOrderMark(head, int(headLength), &markLength);
    stream->setPos(0);
    if (!marked || strncmp(marked, "utf-", 4) != 0 || strcmp(marked, "utf-8") == 0)
        return SharedRef<BkStream>();

    WideDecoder decoder(marked[4] == '1' ? 2 : 4, strstr(marked, "be") != nullptr);
    // The result opens with a UTF-8 mark in place of the source's own, which the loop skips.
    std::string text = "\xEF\xBB\xBF";
    std::vector<unsigned char> chunk(kReadChunkBytes);
    size_t carried = 0;
    stream->setPos(uint32_t(markLength));
    for (;;) {
        uint32_t got = 0;
        // A short read can end inside a unit. Its bytes, at most three, move to the front and the
        // next read lands behind them.
        stream->read(chunk.data() + carried, uint32_t(chunk.size() - carried), &got);
        if (got == 0) break;
        size_t have = carried + got;
        size_t used = decoder.decode(chunk.data(), have, text);
        carried = have - used;
        memmove(chunk.data(), chunk.data() + used, carried);
    }
    decoder.finish(text);
    stream->setPos(0);
    // Stream sizes are 32-bit, and UTF-8 can be longer than its source: a two-byte UTF-16 unit may
    // take three bytes.
    if (text.size() > UINT32_MAX) return SharedRef<BkStream>();
    SharedRef<BkStream> utf8 = createMemoryStream();
    uint32_t written = 0;
    if (utf8->write(text.data(), uint32_t(text.size()), &written) != BK_RES_OK ||
        written != text.size() || utf8->setPos(0) != 0)
        return SharedRef<BkStream>();
    charset = lString16(marked);
    return utf8;
}
