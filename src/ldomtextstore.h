// The one copy of a document's text: the UTF-8 bytes of every text node,
// packed one after another into large blocks owned by the document.
//
// A stored piece is a 4-byte length, the bytes, and a 0 byte, so a node
// needs one pointer to reach both its bytes and their count, and every piece
// reads as a terminated C string. Pieces never move and are never freed one
// by one: they live as long as the store. Replacing a node's text stores a
// new piece and leaves the old one unused (the tree almost never does it).
#ifndef OMBREL_LDOMTEXTSTORE_H
#define OMBREL_LDOMTEXTSTORE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A stored piece, lent by its store.
class ldomTextBytes {
public:
    // The empty piece (a static terminator, no store needed).
    ldomTextBytes();
    // The piece whose bytes start at `bytes` (as returned by ldomTextStore::add).
    explicit ldomTextBytes(const char* bytes) : chars(bytes) {}

    const char* c_str() const { return chars; }
    int length() const {
        uint32_t count;
        memcpy(&count, chars - sizeof(count), sizeof(count));
        return static_cast<int>(count);
    }
    bool empty() const { return length() == 0; }
    char operator[](int index) const { return chars[index]; }

private:
    const char* chars;
};

class ldomTextStore {
public:
    ldomTextStore() = default;
    ldomTextStore(const ldomTextStore&) = delete;
    ldomTextStore& operator=(const ldomTextStore&) = delete;

    // Copies `size` bytes into the store and returns the stored piece's
    // first byte (what ldomTextBytes takes). A negative size stores nothing
    // and gives the empty piece.
    const char* add(const char* bytes, int size);

    // Bytes taken from the heap (blocks, counts and terminators included).
    size_t bytesReserved() const { return reserved; }

private:
    // Pieces up to a quarter of a block share blocks, so a block loses at
    // most that much at its end; longer pieces get a block of their own.
    static constexpr size_t kBlockBytes = 64 * 1024;

    char* room(size_t bytes);

    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;  // next unused byte of the newest shared block
    size_t freeBytes = 0;
    size_t reserved = 0;
};

#endif
