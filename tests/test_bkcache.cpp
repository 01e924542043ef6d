// The block cache: geometry, correctness of random reads, LRU reuse, the
// read-ahead before a miss, and damage in the base stream.
#include <gtest/gtest.h>

#include <string>

#include "bkstream.h"

namespace {

// Runs a BkCachedStream over a base stream that the tests can watch and shorten. Each test builds
// a Fixture of its own, reads through readAt and compares the result with the same range of the
// original bytes. The expected bytes stay in the Fixture, apart from the base's copy, so they
// survive when shrinkTo cuts the base. Block state and the base's read counter then show how the
// bytes were obtained.
const uint32_t BLOCK = BkCachedStream::BLOCK_SIZE;

// Bytes that differ from block to block and within a block.
std::string pattern(uint32_t size) {
    std::string out(size, '\0');
    // i * 7 alone repeats every 256 bytes, and a block of 4096 is a multiple of that, so the
    // blocks would be identical. Adding the block number tells them apart: byte 0 is 0, while byte
    // 4096 is 28672 + 1, which masks to 1.
    for (uint32_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / BLOCK) & 0xFF);
    return out;
}

// A base stream over a string that counts its reads and can lose its tail
// after the cache has taken its size.
class ScriptedStream : public BkNamedStream {
public:
    // The size is stored apart from the data, so that the two can disagree later.
    explicit ScriptedStream(const std::string& bytes)
        : data(bytes), reportedSize(static_cast<uint32_t>(bytes.size())) {}

    // Only the data gets shorter. getSize(), seek() and eof() go on using the reported size, which
    // makes the loss visible to a reader only when a read comes up short.
    void shrinkTo(uint32_t size) { data.resize(size); }
    // Counts calls, failed ones included, so an unchanged count proves that the cache did not turn
    // to the base.
    int readCalls = 0;
    uint32_t bytesServed = 0;

    using BkStream::getSize;
    uint32_t getSize() override { return reportedSize; }
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        // Worked out in 64 bits, so a negative target or one past the end is caught before it is
        // narrowed. A refused seek leaves both the position and `newPos` as they were.
        int64_t target = offset;
        if (origin == BK_SEEK_CUR) target += pos;
        if (origin == BK_SEEK_END) target += reportedSize;
        if (target < 0 || target > reportedSize) return BK_RES_FAIL;
        pos = static_cast<uint32_t>(target);
        if (newPos) *newPos = pos;
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
        ++readCalls;
        uint32_t have = pos < data.size() ? static_cast<uint32_t>(data.size()) - pos : 0;
        uint32_t n = count < have ? count : have;
        data.copy(static_cast<char*>(buffer), n, pos);
        pos += n;
        bytesServed += n;
        if (bytesRead) *bytesRead = n;
        // A short read still counts as success; only a read that gives nothing fails.
        return n ? BK_RES_OK : BK_RES_FAIL;
    }
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return pos >= reportedSize; }

private:
    std::string data;
    uint32_t reportedSize;
    uint32_t pos = 0;
};

// Members are initialised in the order they are declared: the bytes, the base that copies them,
// the reference that owns the base, then the cache over that reference. Reordering the fields
// would hand over members not yet built.
struct Fixture {
    explicit Fixture(uint32_t size, uint32_t cacheBytes = 3 * BLOCK)
        : bytes(pattern(size)),
          base(new ScriptedStream(bytes)),
          baseRef(base),
          cache(baseRef, cacheBytes) {}

    // Reads count bytes at pos through the cache.
    std::string readAt(uint32_t pos, uint32_t count, BkStreamResult* result = nullptr) {
        std::string out(count, '\0');
        uint32_t got = 0;
        EXPECT_EQ(cache.setPos(pos), pos);
        BkStreamResult r = cache.read(&out[0], count, &got);
        if (result) *result = r;
        // Cut to what was delivered, so a short read shows as a shorter string and a failed one as
        // an empty string.
        out.resize(got);
        return out;
    }

    std::string bytes;
    ScriptedStream* base;  // owned by baseRef
    SharedRef<BkStream> baseRef;
    BkCachedStream cache;
};

}  // namespace

// 5000 bytes make one full block of 4096 and a second of 904. 3 * 4096 + 1 needs a fourth block
// for its single last byte.
TEST(CachedStream, SplitsTheStreamIntoBlocks) {
    struct Case {
        uint32_t size;
        int blocks;
        uint32_t lastBlockBytes;
    } cases[] = {
        {0, 1, 0},  // an empty stream still has one index entry
        {1, 1, 1}, {4096, 1, 4096}, {5000, 2, 904}, {3 * 4096 + 1, 4, 1},
    };
    for (const Case& c : cases) {
        Fixture f(c.size);
        EXPECT_EQ(f.cache.getBlockCount(), c.blocks) << c.size;
        // Handled apart because size - 1 would wrap around. `got` starts at 9 to show that the
        // read really writes the 0.
        if (c.size == 0) {
            char buf[4];
            uint32_t got = 9;
            EXPECT_EQ(f.cache.read(buf, 4, &got), BK_RES_OK);
            EXPECT_EQ(got, 0u);
            continue;
        }
        EXPECT_EQ(f.readAt(c.size - 1, 1), f.bytes.substr(c.size - 1)) << c.size;
        EXPECT_EQ(f.cache.getBlockBytes(c.blocks - 1), c.lastBlockBytes) << c.size;
    }
}

TEST(CachedStream, ReadAcrossABlockBoundaryJoinsBothBlocks) {
    Fixture f(5000);
    // Six bytes come from block 0 and four from block 1, which leaves the position at 4100.
    EXPECT_EQ(f.readAt(4090, 10), f.bytes.substr(4090, 10));
    EXPECT_TRUE(f.cache.isBlockCached(0));
    EXPECT_TRUE(f.cache.isBlockCached(1));
    EXPECT_EQ(f.cache.getPos(), 4100u);
    // Reads are cut at the end.
    EXPECT_EQ(f.readAt(4990, 100), f.bytes.substr(4990));
    EXPECT_TRUE(f.cache.eof());
}

TEST(CachedStream, RandomReadsMatchTheBase) {
    const uint32_t size = 40 * BLOCK + 123;
    struct Case {
        const char* what;
        uint32_t cacheBytes;
    } cases[] = {{"smallest cache", 3 * BLOCK}, {"larger cache", 16 * BLOCK}};
    for (const Case& c : cases) {
        Fixture f(size, c.cacheBytes);
        // A fixed seed repeats the same reads in each run. The shift drops the low bits, which
        // have short cycles in this kind of generator.
        uint32_t seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            uint32_t pos = (seed >> 8) % size;
            seed = seed * 1103515245u + 12345u;
            // Up to 12287 bytes, which can touch four blocks, one more than the smallest cache
            // holds. A count of zero can occur too and must give an empty string.
            uint32_t count = (seed >> 8) % (3 * BLOCK);
            std::string expected = f.bytes.substr(pos, count);
            ASSERT_EQ(f.readAt(pos, count), expected) << c.what << " at " << pos << "+" << count;
        }
        EXPECT_LE(f.cache.getItemCount(), f.cache.getMaxItems());
    }
}

// The blocks of one read cannot all be held at once, so each has to be copied out before its slot
// is reused.
TEST(CachedStream, ReadLongerThanTheWholeCacheIsComplete) {
    Fixture f(20 * BLOCK + 7);  // 21 blocks through a 3-block cache
    EXPECT_EQ(f.readAt(5, 20 * BLOCK), f.bytes.substr(5, 20 * BLOCK));
    EXPECT_EQ(f.readAt(0, 21 * BLOCK), f.bytes);
    EXPECT_EQ(f.cache.getItemCount(), 3);
}

// Blocks 0, 1 and 2 fill the three slots, and block 3 then takes the place of block 0.
TEST(CachedStream, LeastRecentlyUsedBlockIsReusedFirst) {
    Fixture f(4 * BLOCK);
    EXPECT_EQ(f.cache.getMaxItems(), 3);
    for (uint32_t block = 0; block < 4; ++block)
        f.readAt(block * BLOCK, 1);
    EXPECT_FALSE(f.cache.isBlockCached(0));
    EXPECT_TRUE(f.cache.isBlockCached(1));
    EXPECT_TRUE(f.cache.isBlockCached(2));
    EXPECT_TRUE(f.cache.isBlockCached(3));
    EXPECT_EQ(f.cache.getItemCount(), 3);
    // A hit makes block 1 recent again, so block 2 goes next.
    f.readAt(BLOCK, 1);
    f.readAt(0, 1);
    EXPECT_TRUE(f.cache.isBlockCached(1));
    EXPECT_FALSE(f.cache.isBlockCached(2));
}

// The cache has 16 slots, so a miss on block 63 fills them with blocks 48 to 63 and stops short of
// 47.
TEST(CachedStream, FirstMissLoadsTheBlocksBeforeItForBackwardReaders) {
    Fixture f(64 * BLOCK, 16 * BLOCK);
    f.readAt(63 * BLOCK, 10);
    for (int block = 48; block < 64; ++block)
        EXPECT_TRUE(f.cache.isBlockCached(block)) << block;
    EXPECT_FALSE(f.cache.isBlockCached(47));
    int readsSoFar = f.base->readCalls;
    // Stepping back through the window reads nothing more from the base.
    for (uint32_t pos = 63 * BLOCK; pos >= 48 * BLOCK; pos -= 1000) {
        ASSERT_EQ(f.readAt(pos, 100), f.bytes.substr(pos, 100));
    }
    EXPECT_EQ(f.base->readCalls, readsSoFar);
}

TEST(CachedStream, SeekStaysWithinTheStream) {
    Fixture f(5000);
    uint32_t pos = 0;
    EXPECT_EQ(f.cache.seek(5000, BK_SEEK_SET, &pos), BK_RES_OK);
    EXPECT_TRUE(f.cache.eof());
    EXPECT_EQ(f.cache.seek(5001, BK_SEEK_SET, &pos), BK_RES_FAIL);
    EXPECT_EQ(f.cache.getPos(), 5000u);
    EXPECT_EQ(f.cache.seek(-10, BK_SEEK_END, &pos), BK_RES_OK);
    EXPECT_EQ(pos, 4990u);
    // From 4990, going back 5000 would land at -10 and is refused. The position stays, so going
    // back 4990 then reaches exactly 0.
    EXPECT_EQ(f.cache.seek(-5000, BK_SEEK_CUR, &pos), BK_RES_FAIL);
    EXPECT_EQ(f.cache.seek(-4990, BK_SEEK_CUR, &pos), BK_RES_OK);
    EXPECT_EQ(pos, 0u);
    // Moved away from 0 first, so that the effect of the unknown origin can be seen.
    f.cache.setPos(100);
    EXPECT_EQ(f.cache.seek(50, static_cast<BkSeekOrigin>(9), &pos), BK_RES_OK);
    EXPECT_EQ(pos, 0u);  // an unknown origin moves to 0
    EXPECT_EQ(f.cache.write("x", 1, nullptr), BK_RES_NOT_IMPLEMENTED);
    EXPECT_EQ(f.cache.setSize(1), BK_RES_NOT_IMPLEMENTED);
}

TEST(CachedStream, FactoryWrapsOnlyWorthwhileCaches) {
    SharedRef<BkStream> base = createMemoryStream("abc", 3);
    base->setName(L"dir/name.txt");
    // Below 512 bytes the base itself comes back unwrapped. From 512 on there is a cache, with at
    // least three slots however small the request; 0x100000 bytes divided by 4096 gives 256.
    EXPECT_EQ(createCachedStream(base, 511).get(), base.get());
    EXPECT_TRUE(createCachedStream(SharedRef<BkStream>(), 0x100000).isNull());
    SharedRef<BkStream> cached = createCachedStream(base, 512);
    ASSERT_NE(cached.get(), base.get());
    EXPECT_STREQ(cached->getName(), L"dir/name.txt");
    EXPECT_EQ(cached->getSize(), 3u);
    EXPECT_EQ(static_cast<BkCachedStream&>(*cached).getMaxItems(), 3);
    EXPECT_EQ(static_cast<BkCachedStream&>(*createCachedStream(base, 0x100000)).getMaxItems(), 256);
}

TEST(CachedStream, BaseThatShrinksGivesAShortReadThenFailsAndStaysUsable) {
    Fixture f(10 * BLOCK);
    f.readAt(0, 10);  // block 0 is cached before the base loses its tail
    const uint32_t cut = 5 * BLOCK + 100;
    f.base->shrinkTo(cut);
    BkStreamResult result;
    // A read running into the lost part is cut at the last readable byte.
    EXPECT_EQ(f.readAt(5 * BLOCK, 2 * BLOCK, &result), f.bytes.substr(5 * BLOCK, 100));
    EXPECT_EQ(result, BK_RES_OK);
    EXPECT_EQ(f.cache.getReadableEnd(), cut);
    // End of stream is judged by the reported size of 40960, not by the readable end at 20580, so
    // a caller can tell damage from a normal end.
    EXPECT_FALSE(f.cache.eof());
    // From there on reads fail without bytes, without asking the base again.
    int readsSoFar = f.base->readCalls;
    EXPECT_EQ(f.readAt(cut, 10, &result), "");
    EXPECT_EQ(result, BK_RES_FAIL);
    EXPECT_EQ(f.readAt(8 * BLOCK, 10, &result), "");
    EXPECT_EQ(result, BK_RES_FAIL);
    EXPECT_EQ(f.base->readCalls, readsSoFar);
    // What was readable still is.
    EXPECT_EQ(f.readAt(0, cut), f.bytes.substr(0, cut));
    EXPECT_EQ(f.readAt(cut - 50, 50), f.bytes.substr(cut - 50, 50));
}

// The base loses its bytes before the first read. The read asks for block 2, yet the readable end
// comes out as 0, because the blocks before it are loaded as well.
TEST(CachedStream, BaseShorterThanItsSizeFromTheStart) {
    Fixture f(3 * BLOCK, 16 * BLOCK);
    f.base->shrinkTo(0);
    BkStreamResult result;
    EXPECT_EQ(f.readAt(2 * BLOCK, 10, &result), "");
    EXPECT_EQ(result, BK_RES_FAIL);
    EXPECT_EQ(f.cache.getReadableEnd(), 0u);
}
