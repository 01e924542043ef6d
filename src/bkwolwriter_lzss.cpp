// LZSS compression of the book's pictures: the longest earlier match of the
// bytes ahead is found in binary search trees holding every string of the
// ring, one tree per first byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bkwolwriter.h"

namespace {

const int kRingSize = BK_WOL_LZSS_RING_SIZE;
const int kRingMask = kRingSize - 1;
const int kMaxMatch = BK_WOL_LZSS_MAX_MATCH;
const int kMinMatch = BK_WOL_LZSS_MIN_MATCH;
const int kNoNode = kRingSize;         // "no node"; also a harmless slot to write to
const int kFirstRoot = kRingSize + 1;  // the root of byte c is node kFirstRoot + c

static_assert((kRingSize & kRingMask) == 0, "the ring size is a power of two");

// Eight bytes read so that comparing two of them as numbers compares the
// bytes in order, the first one the most significant.
inline uint64_t orderedWord(const uint8_t* bytes) {
    uint64_t word;
    memcpy(&word, bytes, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#else
    return __builtin_bswap64(word);
#endif
}

// How the kMaxMatch bytes at a and b compare, given that the first ones
// agree: how many agree from the start, and the sign of the first
// difference (0 when all agree).
struct Comparison {
    int same;
    int order;
};

// Compared a word at a time, since the strings in one tree often share long
// prefixes (the white of a page); the sign comes from the same words, so
// the walk waits for no further byte loads.
inline Comparison compareStrings(const uint8_t* a, const uint8_t* b) {
    static_assert(kMaxMatch == 18, "two words and one byte after the first");
    for (int i = 1; i + 8 < kMaxMatch; i += 8) {
        uint64_t wordA = orderedWord(a + i), wordB = orderedWord(b + i);
        if (wordA != wordB) return {i + __builtin_clzll(wordA ^ wordB) / 8, wordA < wordB ? -1 : 1};
    }
    int last = int(a[kMaxMatch - 1]) - int(b[kMaxMatch - 1]);
    return {last ? kMaxMatch - 1 : kMaxMatch, last};
}

// The ring and its search trees. Node p stands for the string of kMaxMatch
// bytes starting at ring position p; the trees hold exactly the strings that
// may still be referred to (those not yet overwritten).
struct MatchFinder {
    // The ring followed by a copy of its first kMaxMatch - 1 bytes, so that a
    // string starting anywhere compares without wrapping.
    uint8_t text[kRingSize + kMaxMatch - 1];
    uint16_t leftChild[kRingSize + 1];
    uint16_t rightChild[kRingSize + 257];
    uint16_t parent[kRingSize + 1];
    // The longest match found by the last insert.
    int matchPosition = 0;
    int matchLength = 0;

    MatchFinder() {
        memset(text, ' ', sizeof text);
        for (int i = kFirstRoot; i < kFirstRoot + 256; ++i)
            rightChild[i] = kNoNode;
        for (int i = 0; i < kRingSize; ++i)
            parent[i] = kNoNode;
    }

    void store(int position, uint8_t byte) {
        text[position] = byte;
        if (position < kMaxMatch - 1) text[position + kRingSize] = byte;
    }

    // Adds the string at r and finds the longest match for it among the
    // strings already held. A string equal over kMaxMatch bytes is replaced
    // by r, the newer one.
    void insert(int r) {
        if (replaceEqual(r, (r - 1) & kRingMask) ||
            (matchLength == kMaxMatch && replaceEqual(r, (matchPosition + 1) & kRingMask)))
            return;
        const uint8_t* key = &text[r];
        int node = kFirstRoot + key[0];
        int order = 1;
        leftChild[r] = rightChild[r] = kNoNode;
        matchLength = 0;
        for (;;) {
            uint16_t* next = order >= 0 ? &rightChild[node] : &leftChild[node];
            if (*next == kNoNode) {
                *next = uint16_t(r);
                parent[r] = uint16_t(node);
                return;
            }
            node = *next;
            const Comparison comparison = compareStrings(key, &text[node]);
            const int same = comparison.same;
            order = comparison.order;
            if (same > matchLength) {
                matchPosition = node;
                matchLength = same;
                if (same >= kMaxMatch) break;
            }
        }
        replace(node, r);
    }

    // The tree holds at most one string of each kMaxMatch bytes, and a walk
    // for an equal key ends at it whatever the path: the full match, and r
    // takes its place. So when `candidate` is held and equal to the string at
    // r, the walk is skipped with the same result. Runs of one byte (the
    // white of a page) make r - 1 such a candidate; a full match made on the
    // last insert makes the string after it one.
    bool replaceEqual(int r, int candidate) {
        if (candidate == r || parent[candidate] == kNoNode) return false;
        if (text[r] != text[candidate] || compareStrings(&text[r], &text[candidate]).order != 0)
            return false;
        matchPosition = candidate;
        matchLength = kMaxMatch;
        replace(candidate, r);
        return true;
    }

    // Puts r in the place of `node` in its tree.
    void replace(int node, int r) {
        parent[r] = parent[node];
        leftChild[r] = leftChild[node];
        rightChild[r] = rightChild[node];
        parent[leftChild[node]] = uint16_t(r);
        parent[rightChild[node]] = uint16_t(r);
        relinkParent(node, r);
    }

    // Makes the parent of `node` point at `replacement` instead.
    void relinkParent(int node, int replacement) {
        int up = parent[node];
        if (rightChild[up] == node)
            rightChild[up] = uint16_t(replacement);
        else
            leftChild[up] = uint16_t(replacement);
        parent[node] = kNoNode;
    }

    // Takes the string at p out of its tree (nothing when it is not held).
    void remove(int p) {
        if (parent[p] == kNoNode) return;
        int successor;
        if (rightChild[p] == kNoNode) {
            successor = leftChild[p];
        } else if (leftChild[p] == kNoNode) {
            successor = rightChild[p];
        } else {
            // The largest node of the left subtree takes p's place.
            successor = leftChild[p];
            if (rightChild[successor] != kNoNode) {
                do
                    successor = rightChild[successor];
                while (rightChild[successor] != kNoNode);
                rightChild[parent[successor]] = leftChild[successor];
                parent[leftChild[successor]] = parent[successor];
                leftChild[successor] = leftChild[p];
                parent[leftChild[p]] = uint16_t(successor);
            }
            rightChild[successor] = rightChild[p];
            parent[rightChild[p]] = uint16_t(successor);
        }
        parent[successor] = parent[p];
        relinkParent(p, successor);
    }
};

// Groups items behind their flag bytes, writing into memory sized for the
// worst case.
class ItemWriter {
public:
    explicit ItemWriter(uint8_t* out) : start(out), cursor(out) {}

    void literal(uint8_t byte) {
        uint8_t bit = nextItem();
        *flags |= bit;
        *cursor++ = byte;
    }
    void match(int position, int length) {
        nextItem();
        *cursor++ = uint8_t(position & 0xFF);
        *cursor++ = uint8_t(((position >> 4) & 0xF0) | (length - kMinMatch));
    }
    size_t size() const { return size_t(cursor - start); }

private:
    // Opens a block when needed; the flag bit of the item to come.
    uint8_t nextItem() {
        if (itemsInBlock == 8) {
            flags = cursor++;
            *flags = 0;
            itemsInBlock = 0;
        }
        return uint8_t(1u << itemsInBlock++);
    }

    uint8_t* start;
    uint8_t* cursor;
    uint8_t* flags = nullptr;
    int itemsInBlock = 8;  // no block open yet
};

}  // namespace

void compressWolLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (size == 0) return;
    std::vector<MatchFinder> finderMemory(1);  // ~30 KiB: kept off the stack
    MatchFinder& finder = finderMemory[0];
    const size_t outStart = out.size();
    out.resize(outStart + wolLzssBound(size));
    ItemWriter items(out.data() + outStart);

    // The bytes ahead are text[r .. r + ahead - 1]; s is the oldest position,
    // where the next byte read goes.
    int s = 0;
    int r = kRingSize - kMaxMatch;
    size_t read = 0;
    int ahead = 0;
    while (ahead < kMaxMatch && read < size)
        finder.store(r + ahead++, data[read++]);
    // The blanks just before the start are strings like any other.
    for (int i = 1; i <= kMaxMatch; ++i)
        finder.insert(r - i);
    finder.insert(r);

    while (ahead > 0) {
        int length = finder.matchLength > ahead ? ahead : finder.matchLength;
        if (length < kMinMatch) {
            length = 1;
            items.literal(finder.text[r]);
        } else {
            items.match(finder.matchPosition, length);
        }
        for (int i = 0; i < length; ++i) {
            finder.remove(s);
            if (read < size)
                finder.store(s, data[read++]);
            else
                --ahead;
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (ahead > 0) finder.insert(r);
        }
    }
    out.resize(outStart + items.size());
}
