/*
 * Checks a reference-counting pointer, a vector that owns the objects it points to, and a hash
 * table with integer keys. Object lifetimes are watched through a static count of live Tracked
 * objects, which tests that judge it reset first. Several tests keep their containers in an inner
 * block, so that the destructors have run before the last check. Counters that outlive a test, in
 * the shared null record and the record pool, are compared with a value taken beforehand. The
 * table tests look at lookups, counts and growth.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bkref.h"
#include "fatal_trap.h"

namespace {

// Counts live instances so that tests see exactly when objects are deleted.
struct Tracked {
    // One count for the whole program, derived objects included, so a test that compares it with
    // fixed numbers has to set it to 0 first.
    static int alive;
    int value;
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    // Virtual, so that a DerivedTracked deleted through a Tracked pointer is destroyed properly.
    virtual ~Tracked() { --alive; }
};
int Tracked::alive = 0;

struct DerivedTracked : Tracked {
    explicit DerivedTracked(int v) : Tracked(v) {}
};

// --------------------------------------------------------- SharedRef

TEST(SharedRef, LastReleaseDeletesTheObjectOnce) {
    Tracked::alive = 0;
    {
        SharedRef<Tracked> a(new Tracked(7));
        EXPECT_EQ(1, a.getRefCount());
        {
            SharedRef<Tracked> b = a;
            SharedRef<Tracked> c;
            // Copy construction and assignment to an empty reference are both covered: a, b and c
            // make three owners of one record.
            c = b;
            EXPECT_EQ(3, a.getRefCount());
            EXPECT_EQ(a.record(), c.record());
            EXPECT_EQ(7, c->value);
            EXPECT_EQ(7, (*b).value);
        }
        EXPECT_EQ(1, a.getRefCount());
        EXPECT_EQ(1, Tracked::alive);
    }
    EXPECT_EQ(0, Tracked::alive);
}

TEST(SharedRef, EmptyReferencesShareTheNullRecord) {
    // Other empty references may already count on this record, so the test measures the difference
    // and not an absolute number.
    int before = ref_count_rec_t::null_ref.refCount;
    {
        SharedRef<Tracked> a;
        SharedRef<Tracked> b(nullptr);
        SharedRef<Tracked> c = a;
        EXPECT_TRUE(a.isNull());
        EXPECT_EQ(nullptr, b.get());
        EXPECT_EQ(&ref_count_rec_t::null_ref, c.record());
        EXPECT_EQ(before + 3, ref_count_rec_t::null_ref.refCount);
    }
    EXPECT_EQ(before, ref_count_rec_t::null_ref.refCount);
    EXPECT_GT(ref_count_rec_t::null_ref.refCount, 0);
}

TEST(SharedRef, AssigningRawPointers) {
    Tracked::alive = 0;
    SharedRef<Tracked> ref(new Tracked(1));
    Tracked* held = ref.get();
    ref = held;  // the pointer already held: no effect
    EXPECT_EQ(1, ref.getRefCount());
    EXPECT_EQ(1, Tracked::alive);

    ref = new Tracked(2);  // the old object goes
    EXPECT_EQ(1, Tracked::alive);
    EXPECT_EQ(2, ref->value);

    // The cast picks the raw-pointer assignment, where a bare nullptr would leave the choice of
    // overload open.
    ref = static_cast<Tracked*>(nullptr);
    EXPECT_TRUE(ref.isNull());
    EXPECT_EQ(0, Tracked::alive);
}

TEST(SharedRef, SelfAssignmentKeepsTheCount) {
    Tracked::alive = 0;
    SharedRef<Tracked> ref(new Tracked);
    SharedRef<Tracked>& alias = ref;
    // An assignment that released the old object before taking the new one would delete the object
    // here, as this is its sole owner.
    ref = alias;
    EXPECT_EQ(1, ref.getRefCount());
    EXPECT_EQ(1, Tracked::alive);
}

TEST(SharedRef, DerivedConvertsToBaseAndDeletesThroughTheVirtualDestructor) {
    Tracked::alive = 0;
    {
        SharedRef<DerivedTracked> derived(new DerivedTracked(5));
        SharedRef<Tracked> base = derived;
        EXPECT_EQ(2, derived.getRefCount());
        // From here base is the last owner, so the object made as DerivedTracked is deleted
        // through a reference to its base.
        derived = SharedRef<DerivedTracked>();
        EXPECT_EQ(5, base->value);
    }
    EXPECT_EQ(0, Tracked::alive);
}

TEST(SharedRef, CounterRecordsComeFromThePoolAndGoBack) {
    // The first reference makes sure that the pool exists before its newest slice is measured.
    SharedRef<Tracked> first(new Tracked);
    ASSERT_NE(nullptr, pmsREF);
    const PoolSlice* slice = pmsREF->getSlice(pmsREF->getSliceCount() - 1);
    int used = slice->usedCount;
    {
        SharedRef<Tracked> second(new Tracked);
        EXPECT_EQ(used + 1, slice->usedCount);
    }
    EXPECT_EQ(used, slice->usedCount);
}

// --------------------------------------------------- OwningPtrVector

std::vector<int> valuesOf(const OwningPtrVector<Tracked>& v) {
    std::vector<int> values;
    for (int i = 0; i < v.count(); ++i)
        values.push_back(v[i]->value);
    return values;
}

TEST(OwningPtrVector, InsertPlacesItemsAndOutOfRangeMeansTheEnd) {
    OwningPtrVector<Tracked> v;
    EXPECT_EQ(nullptr, v.first());
    // The result of add and insert is the new number of items, not the index: the insert at 5
    // below lands at index 3 and returns 4.
    EXPECT_EQ(1, v.add(new Tracked(1)));
    v.add(new Tracked(2));
    v.add(new Tracked(3));
    EXPECT_EQ(4, v.insert(5, new Tracked(4)));
    v.insert(0, new Tracked(0));
    v.insert(-1, new Tracked(5));
    // The row is 0 1 2 3 4 5 before this step; 9 goes in front of the item at index 2, which moves
    // up along with those after it.
    v.insert(2, new Tracked(9));
    EXPECT_EQ(std::vector<int>({0, 1, 9, 2, 3, 4, 5}), valuesOf(v));
    EXPECT_EQ(0, v.first()->value);
    EXPECT_EQ(5, v.last()->value);
}

TEST(OwningPtrVector, GrowsByHalfPlusEight) {
    OwningPtrVector<Tracked> v;
    // Holds each capacity once, as it changes: 0 + 0 + 8 = 8, 8 + 4 + 8 = 20, 20 + 10 + 8 = 38,
    // which is enough for 30 items.
    std::vector<int> capacities;
    for (int i = 0; i < 30; ++i) {
        v.add(new Tracked(i));
        if (capacities.empty() || capacities.back() != v.getCapacity())
            capacities.push_back(v.getCapacity());
    }
    EXPECT_EQ(std::vector<int>({8, 20, 38}), capacities);
    v.reserve(10);  // smaller than the capacity: nothing
    EXPECT_EQ(38, v.getCapacity());
    v.reserve(100);
    EXPECT_EQ(100, v.getCapacity());
    EXPECT_EQ(30, v.count());
}

TEST(OwningPtrVector, RemoveHandsBackOrDeletes) {
    Tracked::alive = 0;
    {
        OwningPtrVector<Tracked> v;
        for (int i = 0; i < 6; ++i)
            v.add(new Tracked(i));
        // Removal with an index alone passes ownership to the caller, so all six objects are still
        // alive until the delete below.
        Tracked* taken = v.remove(1);
        EXPECT_EQ(1, taken->value);
        EXPECT_EQ(6, Tracked::alive);
        delete taken;
        v.remove(1, 2);  // deletes 2 and 3
        EXPECT_EQ(std::vector<int>({0, 4, 5}), valuesOf(v));
        EXPECT_EQ(3, Tracked::alive);
        v.clear();
        EXPECT_EQ(0, v.count());
        EXPECT_EQ(0, v.getCapacity());
        EXPECT_EQ(0, Tracked::alive);
        // A cleared vector has given up its storage but can be filled again.
        v.add(new Tracked(8));
    }
    EXPECT_EQ(0, Tracked::alive);  // the destructor clears
}

TEST_F(FatalErrorsThrow, RemovalWithABadRangeIsFatal) {
    // The vector holds three items, so 2 + 2 = 4 runs past the end. In the last case the sum 1 +
    // 0x7FFFFFFF does not fit an int, so a range check that simply adds the two could be fooled.
    struct Case {
        const char* name;
        int index;
        int count;
    } cases[] = {
        {"negative index", -1, 1},    {"zero count", 0, 0},       {"negative count", 0, -1},
        {"range past the end", 2, 2}, {"index at the end", 3, 1}, {"huge count", 1, 0x7FFFFFFF},
    };
    OwningPtrVector<Tracked> v;
    for (int i = 0; i < 3; ++i)
        v.add(new Tracked(i));
    for (const Case& c : cases) {
        try {
            v.remove(c.index, c.count);
            ADD_FAILURE() << c.name << ": no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(-1, e.code) << c.name;
            EXPECT_STREQ("Unknown fatal error", e.what()) << c.name;
        }
    }
    EXPECT_THROW(v.remove(3), FatalError);
    // A refused removal leaves the items in place, so the range is checked before anything is
    // deleted.
    EXPECT_EQ(3, v.count());
}

// ------------------------------------------------------ IntHashTable

TEST(IntHashTable, SetReplacesAndGetFindsOrGivesNull) {
    IntHashTable<const char*> table;
    EXPECT_EQ(nullptr, table.get(5));
    table.set(5, "five");
    table.set(1024, "big");
    auto* pair = table.set(5, "FIVE");
    EXPECT_EQ(5u, pair->key);
    EXPECT_STREQ("FIVE", table.get(5));
    EXPECT_STREQ("big", table.get(1024));
    EXPECT_EQ(nullptr, table.get(6));
    EXPECT_EQ(2, table.count());
}

TEST(IntHashTable, SizeIsAtLeastSixteen) {
    EXPECT_EQ(16, IntHashTable<int>(4).getSize());
    EXPECT_EQ(1024, IntHashTable<int>(1024).getSize());
    IntHashTable<int> table;
    table.set(1, 1);
    // Creating a table anew drops its entries as well as setting its size.
    table.create(8);
    EXPECT_EQ(16, table.getSize());
    EXPECT_EQ(0, table.count());
    // A missing key reads as 0, so get cannot tell it from a stored 0.
    EXPECT_EQ(0, table.get(1));
}

TEST(IntHashTable, SeventeenthDistinctKeyDoublesTheTable) {
    // Sixteen distinct keys, 0 to 105 in steps of 7, fill the table exactly without making it
    // grow.
    IntHashTable<int> table(16);
    for (uint32_t key = 0; key < 16; ++key)
        table.set(key * 7, static_cast<int>(key) + 100);
    EXPECT_EQ(16, table.getSize());
    table.set(0, 1);  // existing key: never grows
    EXPECT_EQ(16, table.getSize());
    // Growth has to move the old entries, so each is looked up again afterwards. Key 0 is checked
    // apart from the rest, since its value was replaced above.
    table.set(1000, 1000);
    EXPECT_EQ(32, table.getSize());
    EXPECT_EQ(17, table.count());
    EXPECT_EQ(1, table.get(0));
    for (uint32_t key = 1; key < 16; ++key)
        EXPECT_EQ(static_cast<int>(key) + 100, table.get(key * 7));
    EXPECT_EQ(1000, table.get(1000));
}

TEST(IntHashTable, ClearKeepsTheSize) {
    IntHashTable<int> table;
    for (uint32_t key = 0; key < 40; ++key)
        table.set(key, 1);
    // The forty keys have made the table grow, so this is not the size it started with.
    int size = table.getSize();
    table.clear();
    EXPECT_EQ(0, table.count());
    EXPECT_EQ(size, table.getSize());
    EXPECT_EQ(0, table.get(3));
    table.set(3, 4);
    EXPECT_EQ(4, table.get(3));
}

}  // namespace
