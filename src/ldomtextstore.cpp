#include "ldomtextstore.h"

namespace {

// Count and terminator of the empty piece, laid out as a stored one.
struct EmptyPiece {
    char count[sizeof(uint32_t)] = {0, 0, 0, 0};
    char terminator = 0;
};
const EmptyPiece kEmptyPiece;

}  // namespace

ldomTextBytes::ldomTextBytes() : chars(&kEmptyPiece.terminator) {}

char* ldomTextStore::room(size_t bytes) {
    if (bytes > kBlockBytes / 4) {
        // A block of its own; the shared block keeps its free tail.
        blocks.emplace_back(new char[bytes]);
        reserved += bytes;
        return blocks.back().get();
    }
    if (bytes > freeBytes) {
        blocks.emplace_back(new char[kBlockBytes]);
        reserved += kBlockBytes;
        free = blocks.back().get();
        freeBytes = kBlockBytes;
    }
    char* at = free;
    free += bytes;
    freeBytes -= bytes;
    return at;
}

const char* ldomTextStore::add(const char* bytes, int size) {
    if (size <= 0) return ldomTextBytes().c_str();
    uint32_t count = static_cast<uint32_t>(size);
    char* piece = room(sizeof(count) + count + 1);
    memcpy(piece, &count, sizeof(count));
    char* text = piece + sizeof(count);
    memcpy(text, bytes, count);
    text[count] = 0;
    return text;
}
