/*
 * Two containers and a splitter built on them. The list keeps its strings in one malloc'ed array
 * that it grows with realloc, so it constructs and destroys the items by hand. The hashed list
 * stores each distinct string once in such a list and keeps only indexes in its buckets, so an
 * index returned by add stays valid when the buckets are rebuilt. Adding looks the text up first,
 * then appends it, then links its index, because linking reads the string back from the list.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "bkstring.h"

// ---------------------------------------------------------- string lists

namespace {

// Growth of a list array beyond what the current add needs.
const int LIST_GROWTH = 64;

}  // namespace

// Delegates first because add reads the array pointer, count and capacity, which must be set
// before the first item arrives.
template <typename S>
StringListT<S>::StringListT(const StringListT& other) : StringListT() {
    for (int i = 0; i < other.itemCount; ++i)
        add(other.items[i]);
}

template <typename S>
StringListT<S>& StringListT<S>::operator=(const StringListT& other) {
    if (this != &other) {
        clear();
        for (int i = 0; i < other.itemCount; ++i)
            add(other.items[i]);
    }
    return *this;
}

template <typename S>
int StringListT<S>::add(const S& text) {
    // Copied first: `text` may be an item of this list, and the array moves.
    S item(text);
    // Growing from empty allocates 65 slots, so the next 64 adds do not move the array.
    if (capacity < itemCount + 1) {
        capacity = itemCount + 1 + LIST_GROWTH;
        // A string is one pointer to its chunk, so the objects move bytewise.
        items = static_cast<S*>(realloc(static_cast<void*>(items), sizeof(S) * capacity));
    }
    // The slot is raw memory, so the string is constructed in place; plain assignment would treat
    // garbage as an old value.
    new (&items[itemCount]) S(static_cast<S&&>(item));
    return itemCount++;
}

template <typename S>
void StringListT<S>::erase(int start, int count) {
    // The part of the range before index 0 is cut off: start -2 with count 5 erases items 0 to 2.
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (start >= itemCount || count <= 0) return;
    if (count > itemCount - start) count = itemCount - start;
    for (int i = start; i < start + count; ++i)
        items[i].~S();
    // The erased items are already destroyed, so the tail slides over them bytewise without
    // running assignments or destructors.
    memmove(static_cast<void*>(items + start), static_cast<void*>(items + start + count),
            sizeof(S) * (itemCount - start - count));
    itemCount -= count;
    if (itemCount == 0) clear();
}

template <typename S>
void StringListT<S>::clear() {
    for (int i = 0; i < itemCount; ++i)
        items[i].~S();
    free(static_cast<void*>(items));
    items = nullptr;
    itemCount = 0;
    capacity = 0;
}

template class StringListT<lString8>;
template class StringListT<lString16>;

// Appends to `out` without clearing it. The end of the text closes the last piece, so without
// trimming "a,,b" gives three pieces and an empty text gives one empty piece.
void split(const lString16& text, lChar16 delimiter, bool trimAndDropEmpty, StringList16& out) {
    const int n = text.length();
    int pieceStart = 0;
    for (int pos = 0; pos <= n; ++pos) {
        if (pos < n && text[pos] != delimiter) continue;
        lString16 piece(text, pieceStart, pos - pieceStart);
        pieceStart = pos + 1;
        if (trimAndDropEmpty) {
            piece.collapseSpaces(false, false, false);
            if (piece.empty()) continue;
        }
        out.add(piece);
    }
}

// ------------------------------------------------------ hashed name list

uint32_t stringHash(const lString16& text) {
    uint32_t h = 0x811C9DC5u;
    const lChar16* cells = text.c_str();
    for (int i = 0; i < text.length(); ++i)
        h = (h * 0x01000193u) ^ static_cast<uint32_t>(cells[i]);
    return h;
}

// With a count of zero or less no table is made, and the first add builds one.
HashedStringList::HashedStringList(int bucketCount) : size(0), buckets(nullptr) {
    if (bucketCount <= 0) return;
    size = static_cast<unsigned>(bucketCount);
    buckets = static_cast<Bucket*>(malloc(sizeof(Bucket) * size));
    for (unsigned i = 0; i < size; ++i)
        buckets[i] = {-1, nullptr};
}

HashedStringList::~HashedStringList() {
    freeBuckets();
}

void HashedStringList::freeBuckets() {
    for (unsigned i = 0; i < size; ++i) {
        for (Node* node = buckets[i].chain; node;) {
            Node* next = node->next;
            free(node);
            node = next;
        }
    }
    free(buckets);
    buckets = nullptr;
    size = 0;
}

// At least twice as many buckets as strings: 2 x b for the first power of
// two b >= 16 that reaches the count.
void HashedStringList::rebuild() {
    // 16 strings give 32 buckets, 17 give 64.
    unsigned b = 16;
    while (b < static_cast<unsigned>(strings.count()))
        b *= 2;
    freeBuckets();
    size = 2 * b;
    buckets = static_cast<Bucket*>(malloc(sizeof(Bucket) * size));
    for (unsigned i = 0; i < size; ++i)
        buckets[i] = {-1, nullptr};
    for (int index = 0; index < strings.count(); ++index)
        insertIndex(index);
}

// The string must already be stored at `index`. The first one in a bucket needs no node; later
// ones go to the head of the chain. Duplicates are not checked here.
void HashedStringList::insertIndex(int index) {
    Bucket& bucket = buckets[stringHash(strings[index]) % size];
    if (bucket.index < 0) {
        bucket.index = index;
        return;
    }
    Node* node = static_cast<Node*>(malloc(sizeof(Node)));
    node->index = index;
    node->next = bucket.chain;
    bucket.chain = node;
}

int HashedStringList::find(const lString16& text) const {
    // Also keeps the modulo below from dividing by a size of 0.
    if (!buckets || strings.count() == 0) return -1;
    const Bucket& bucket = buckets[stringHash(text) % size];
    if (bucket.index < 0) return -1;
    if (strings[bucket.index] == text) return bucket.index;
    for (const Node* node = bucket.chain; node; node = node->next)
        if (strings[node->index] == text) return node->index;
    return -1;
}

int HashedStringList::add(const lString16& text) {
    // Runs before the lookup, since a rebuild replaces the buckets.
    if (!buckets || size < 2u * static_cast<unsigned>(strings.count())) rebuild();
    int found = find(text);
    if (found >= 0) return found;
    int index = strings.add(text);
    insertIndex(index);
    return index;
}
