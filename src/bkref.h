// Generic building blocks: the shared reference with an external counter,
// the owning pointer vector and the small-integer hash table.
#ifndef OMBREL_BKREF_H
#define OMBREL_BKREF_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bklog.h"

// Counter record of a SharedRef, from the pool pmsREF. The record keeps the
// function that deletes its object, taken where the reference was made from
// a raw pointer; copies and releases therefore work on incomplete types, so
// a lower module can hold references to a higher module's objects without
// including its header.
struct ref_count_rec_t {
    int32_t refCount;
    void* object;                 // null for the null record
    void (*deleteObject)(void*);  // null for the null record

    // The one record of every empty reference; never freed.
    static ref_count_rec_t null_ref;

    // A record with count 1 for `object`, taken from pmsREF (created lazily).
    static ref_count_rec_t* create(void* object, void (*deleteObject)(void*));
    // Returns a record to pmsREF; the static null record is refused silently.
    static void destroy(ref_count_rec_t* record);
};

extern ObjectPool* pmsREF;

// Shared ownership of a T through an external counter record. The object is
// deleted as the type it was handed over as when the last reference goes.
// Two references made separately from one raw pointer would delete it twice:
// make one reference and copy it.
template <class T>
class SharedRef {
public:
    SharedRef() : rec(&ref_count_rec_t::null_ref) { ++rec->refCount; }
    explicit SharedRef(T* object) : rec(takeRecord(object)) {}
    SharedRef(const SharedRef& other) : rec(other.rec) { ++rec->refCount; }
    // A reference to a derived class converts to a reference to its base.
    template <class U>
    SharedRef(const SharedRef<U>& other) : rec(other.record()) {
        T* check = static_cast<U*>(nullptr);  // U must derive from T
        (void)check;
        ++rec->refCount;
    }
    ~SharedRef() { release(); }

    SharedRef& operator=(const SharedRef& other) {
        if (rec != other.rec) {
            ++other.rec->refCount;
            release();
            rec = other.rec;
        }
        return *this;
    }
    SharedRef& operator=(T* object) {
        if (object == get()) return *this;
        release();
        rec = takeRecord(object);
        return *this;
    }

    bool isNull() const { return rec->object == nullptr; }
    T* get() const { return static_cast<T*>(rec->object); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    // Number of references sharing the object (the null record counts all
    // empty references).
    int32_t getRefCount() const { return rec->refCount; }
    ref_count_rec_t* record() const { return rec; }

private:
    static ref_count_rec_t* takeRecord(T* object) {
        if (!object) {
            ++ref_count_rec_t::null_ref.refCount;
            return &ref_count_rec_t::null_ref;
        }
        return ref_count_rec_t::create(object, &deleteAs);
    }
    static void deleteAs(void* object) { delete static_cast<T*>(object); }
    void release() {
        if (--rec->refCount == 0) {
            rec->deleteObject(rec->object);
            ref_count_rec_t::destroy(rec);
        }
    }

    ref_count_rec_t* rec;
};

// Growable vector that owns its items: removing or clearing deletes them.
// Growth is count * 3 / 2 + 8. A bad index in a removal is a fatal error.
template <class T>
class OwningPtrVector {
public:
    OwningPtrVector() : items(nullptr), capacity(0), itemCount(0) {}
    ~OwningPtrVector() { clear(); }
    OwningPtrVector(const OwningPtrVector&) = delete;
    OwningPtrVector& operator=(const OwningPtrVector&) = delete;

    int add(T* item) { return insert(-1, item); }
    // An index below 0 or above count() means the end. Returns the new count.
    int insert(int index, T* item) {
        if (index < 0 || index > itemCount) index = itemCount;
        if (itemCount >= capacity) grow(itemCount * 3 / 2 + 8);
        for (int i = itemCount; i > index; --i)
            items[i] = items[i - 1];
        items[index] = item;
        return ++itemCount;
    }
    void reserve(int n) {
        if (n > capacity) grow(n);
    }
    // Hands the item back without deleting it.
    T* remove(int index) {
        checkRange(index, 1);
        T* item = items[index];
        for (int i = index; i < itemCount - 1; ++i)
            items[i] = items[i + 1];
        items[--itemCount] = nullptr;
        return item;
    }
    // Deletes n items starting at index.
    void remove(int index, int n) {
        checkRange(index, n);
        for (int i = index; i < index + n; ++i)
            delete items[i];
        for (int i = index + n; i < itemCount; ++i)
            items[i - n] = items[i];
        for (int i = itemCount - n; i < itemCount; ++i)
            items[i] = nullptr;
        itemCount -= n;
    }
    void clear() {
        for (int i = 0; i < itemCount; ++i)
            delete items[i];
        free(items);
        items = nullptr;
        capacity = itemCount = 0;
    }

    int count() const { return itemCount; }
    int getCapacity() const { return capacity; }
    T* operator[](int index) const { return items[index]; }
    T* first() const { return itemCount ? items[0] : nullptr; }
    T* last() const { return itemCount ? items[itemCount - 1] : nullptr; }

private:
    void grow(int newCapacity) {
        items = static_cast<T**>(realloc(items, sizeof(T*) * newCapacity));
        for (int i = capacity; i < newCapacity; ++i)
            items[i] = nullptr;
        capacity = newCapacity;
    }
    void checkRange(int index, int n) const {
        if (index < 0 || n <= 0 || n > itemCount - index) raiseFatalError();
    }

    T** items;
    int capacity;
    int itemCount;
};

// Chained hash table for 16-bit keys (element ids and the like). The bucket
// count is a power of two, at least 16, doubled when count reaches it.
template <class V>
class IntHashTable {
public:
    struct Pair {
        uint32_t key;
        V value;
        Pair* next;
    };

    explicit IntHashTable(int initialSize = 16) : size(0), itemCount(0), buckets(nullptr) {
        create(initialSize);
    }
    ~IntHashTable() {
        clear();
        free(buckets);
    }
    IntHashTable(const IntHashTable&) = delete;
    IntHashTable& operator=(const IntHashTable&) = delete;

    // Resets the table to n buckets (below 16 becomes 16; pass a power of two).
    // Existing pairs are deleted.
    void create(int n) {
        if (buckets) {
            clear();
            free(buckets);
        }
        if (n < 16) n = 16;
        size = n;
        itemCount = 0;
        buckets = static_cast<Pair**>(calloc(static_cast<unsigned>(size), sizeof(Pair*)));
    }
    // Replaces the value of an existing key, else appends a pair at the end of
    // the key's chain, doubling the table first when it is full.
    Pair* set(uint32_t key, V value) {
        for (Pair* p = buckets[bucketOf(key)]; p; p = p->next) {
            if (p->key == key) {
                p->value = value;
                return p;
            }
        }
        if (itemCount >= size) resize(size * 2);
        Pair** link = &buckets[bucketOf(key)];
        while (*link)
            link = &(*link)->next;
        *link = new Pair{key, value, nullptr};
        ++itemCount;
        return *link;
    }
    // The value, or V() (null for pointers) when the key is absent.
    V get(uint32_t key) const {
        for (Pair* p = buckets[bucketOf(key)]; p; p = p->next)
            if (p->key == key) return p->value;
        return V();
    }
    void clear() {
        for (int i = 0; i < size; ++i) {
            for (Pair* p = buckets[i]; p;) {
                Pair* next = p->next;
                delete p;
                p = next;
            }
            buckets[i] = nullptr;
        }
        itemCount = 0;
    }
    int getSize() const { return size; }
    int count() const { return itemCount; }

private:
    int bucketOf(uint32_t key) const {
        return static_cast<int>((key * 1975317u + 164521u) & (size - 1));
    }
    void resize(int newSize) {
        Pair** fresh = static_cast<Pair**>(calloc(static_cast<unsigned>(newSize), sizeof(Pair*)));
        int oldSize = size;
        size = newSize;
        for (int i = 0; i < oldSize; ++i) {
            for (Pair* p = buckets[i]; p;) {
                Pair* next = p->next;
                int b = bucketOf(p->key);
                p->next = fresh[b];
                fresh[b] = p;
                p = next;
            }
        }
        free(buckets);
        buckets = fresh;
    }

    int size;
    int itemCount;
    Pair** buckets;
};

#endif
