// Streams over memory, files and windows of other streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bkstream.h"
#include "stream_test_support.h"

// ------------------------------------------------------------------ names

TEST(StreamName, SplitsPathAndFileNameAtTheLastSeparator) {
    struct Case {
        const wchar_t* name;
        const char* path;
        const char* fileName;
    } cases[] = {
        {L"books/a/b.txt", "books/a/", "b.txt"},
        {L"b.txt", "", "b.txt"},
        {L"dir/", "", "dir/"},  // the last character never separates
        {L"c:\\books\\b.txt", "c:\\books\\", "b.txt"},
        {L"/b", "/", "b"},
        {L"", "", ""},
    };
    // Both slashes separate, and the separator stays with the path: "books/a/b.txt" gives
    // "books/a/" and "b.txt". In "dir/" the only slash is the last character, so the whole name is
    // the file name.
    for (const Case& c : cases) {
        BkMemoryStream stream(16u);
        stream.setName(c.name);
        EXPECT_EQ(stream.getPath(), c.path) << c.name;
        EXPECT_EQ(stream.getFileName(), c.fileName) << c.name;
    }
}

TEST(StreamName, EmptyNameReadsAsNull) {
    BkMemoryStream stream(16u);
    EXPECT_EQ(stream.getName(), nullptr);
    stream.setName(L"x/y");
    ASSERT_NE(stream.getName(), nullptr);
    EXPECT_STREQ(stream.getName(), L"x/y");
    // A null name clears the old one. From then on getName() returns null while getFileName()
    // returns an empty string, so only the former needs a null check.
    stream.setName(nullptr);
    EXPECT_EQ(stream.getName(), nullptr);
    EXPECT_EQ(stream.getFileName(), "");
}

// ------------------------------------------------------------ seek target

TEST(SeekTarget, CountsFromTheOriginAndStaysWithinTheStream) {
    // Matches none of the three known origins, so the result depends on the BkUnknownOrigin
    // argument alone.
    const BkSeekOrigin unknownOrigin = static_cast<BkSeekOrigin>(9);
    struct Case {
        const char* name;
        int64_t offset;
        BkSeekOrigin origin;
        BkUnknownOrigin unknown;
        int64_t expected;  // -1: the seek fails
    } cases[] = {
        {"from the start", 30, BK_SEEK_SET, BK_UNKNOWN_FAILS, 30},
        {"from the position", -10, BK_SEEK_CUR, BK_UNKNOWN_FAILS, 30},
        {"from the end", -100, BK_SEEK_END, BK_UNKNOWN_FAILS, 0},
        {"exactly the end", 0, BK_SEEK_END, BK_UNKNOWN_FAILS, 100},
        {"one past the end", 61, BK_SEEK_CUR, BK_UNKNOWN_FAILS, -1},
        {"before the start", -1, BK_SEEK_SET, BK_UNKNOWN_FAILS, -1},
        {"far past 32 bits", int64_t(1) << 33, BK_SEEK_SET, BK_UNKNOWN_FAILS, -1},
        {"unknown origin counts from the start", 30, unknownOrigin, BK_UNKNOWN_FROM_START, 30},
        {"unknown origin moves to the start", 30, unknownOrigin, BK_UNKNOWN_TO_START, 0},
        {"unknown origin fails", 30, unknownOrigin, BK_UNKNOWN_FAILS, -1},
        {"unknown origin past the end", 101, unknownOrigin, BK_UNKNOWN_FROM_START, -1},
    };
    for (const Case& c : cases) {
        // A value that no case expects, to show that a failed call leaves the target untouched.
        uint32_t target = 12345;
        // Each case starts at position 40 of a 100-byte stream: -10 from the position gives 30,
        // and 61 gives 101, one too far, while 100 itself is allowed. The offset of 2 to the power
        // 33 would become a valid 0 if cut to 32 bits, so the range check has to come before
        // narrowing.
        bool found = seekTarget(c.offset, c.origin, 40, 100, c.unknown, target);
        EXPECT_EQ(found, c.expected >= 0) << c.name;
        EXPECT_EQ(target, found ? uint32_t(c.expected) : 12345u) << c.name;
    }
}

// ---------------------------------------------------------- memory stream

TEST(MemoryStream, WritesGrowTheBufferToTwiceTheNeedPlus4096) {
    SharedRef<BkStream> ref = createMemoryStream();
    BkMemoryStream& stream = static_cast<BkMemoryStream&>(*ref);
    EXPECT_EQ(stream.getMode(), BK_OM_READ_WRITE);
    std::string small = "0123456789";
    uint32_t written = 0;
    EXPECT_EQ(stream.write(small.data(), 10, &written), BK_RES_OK);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(stream.getSize(), 10u);
    // Ten bytes fit the first 4096, so nothing has grown yet; growing by the rule would have given
    // 2 * 10 + 4096 = 4116.
    EXPECT_EQ(stream.getCapacity(), 4096u);
    EXPECT_EQ(stream.getPos(), 10u);

    SharedRef<BkStream> fresh = createMemoryStream();
    std::string big(5000, 'x');
    EXPECT_EQ(fresh->write(big.data(), 5000, &written), BK_RES_OK);
    // 5000 bytes do not fit 4096, so the buffer grows to 2 * 5000 + 4096 = 14096.
    EXPECT_EQ(static_cast<BkMemoryStream&>(*fresh).getCapacity(), 14096u);
    // Writing left the position behind the last byte; without going back there would be nothing to
    // read.
    EXPECT_EQ(fresh->setPos(0), 0u);
    EXPECT_EQ(readAll(*fresh), big);
}

TEST(MemoryStream, OverwritesInPlaceAndKeepsTheLongerSize) {
    SharedRef<BkStream> stream = createMemoryStream();
    stream->write("abcdef", 6, nullptr);
    stream->setPos(2);
    stream->write("XY", 2, nullptr);
    // The write ends at position 4, before the old end, and must not cut the size down to it.
    EXPECT_EQ(stream->getSize(), 6u);
    stream->setPos(0);
    EXPECT_EQ(readAll(*stream), "abXYef");
}

TEST(MemoryStream, ReadAtTheEndIsOkWithNoBytes) {
    const char data[] = "hello";
    SharedRef<BkStream> stream = createMemoryStream(data, 5);
    char buf[8];
    uint32_t got = 99;
    EXPECT_EQ(stream->read(buf, 8, &got), BK_RES_OK);
    EXPECT_EQ(got, 5u);
    EXPECT_TRUE(stream->eof());
    // At the end a memory stream still reports success, whereas a file stream fails there. A loop
    // over either kind has to look at the byte count, not just at the result.
    EXPECT_EQ(stream->read(buf, 8, &got), BK_RES_OK);
    EXPECT_EQ(got, 0u);
}

TEST(MemoryStream, SeeksWithinTheDataOnly) {
    const char data[] = "hello";
    SharedRef<BkStream> stream = createMemoryStream(data, 5);
    struct Case {
        int64_t offset;
        BkSeekOrigin origin;
        BkStreamResult result;
        uint32_t posAfter;
    } cases[] = {
        {3, BK_SEEK_SET, BK_RES_OK, 3},   {10, BK_SEEK_SET, BK_RES_FAIL, 3},
        {1, BK_SEEK_CUR, BK_RES_OK, 4},   {-2, BK_SEEK_END, BK_RES_OK, 3},
        {1, BK_SEEK_END, BK_RES_FAIL, 3}, {-4, BK_SEEK_CUR, BK_RES_FAIL, 3},
        {0, BK_SEEK_END, BK_RES_OK, 5},   {-5, BK_SEEK_CUR, BK_RES_OK, 0},
    };
    // The cases share one stream and run in order, each starting where the one before left the
    // position. After the failed seek to 10 it is still 3, so 1 from the position gives 4.
    // Reordering the rows changes the expected positions.
    for (const Case& c : cases) {
        EXPECT_EQ(stream->seek(c.offset, c.origin, nullptr), c.result)
            << c.offset << " from " << c.origin;
        EXPECT_EQ(stream->getPos(), c.posAfter) << c.offset << " from " << c.origin;
    }
}

TEST(MemoryStream, ReadOnlyViewRefusesWritesAndGrowth) {
    // The array itself is writable; the refusal comes from the stream's read mode, not from the
    // memory.
    char data[] = "abc";
    SharedRef<BkStream> stream = createMemoryStream(data, 3);
    EXPECT_EQ(stream->getMode(), BK_OM_READ);
    uint32_t written = 99;
    EXPECT_EQ(stream->write("z", 1, &written), BK_RES_FAIL);
    // A refused write still sets the count, here from 99 to 0, so a caller never adds up a stale
    // number.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->setSize(10), BK_RES_FAIL);
    EXPECT_STREQ(data, "abc");
    // Without a buffer no stream is made, whatever the size given; the caller gets a null
    // reference.
    EXPECT_TRUE(createMemoryStream(nullptr, 10).isNull());
}

TEST(MemoryStream, SetSizeGrowsAndPullsThePositionBack) {
    SharedRef<BkStream> stream = createMemoryStream();
    stream->write("0123456789", 10, nullptr);
    EXPECT_EQ(stream->setSize(4), BK_RES_OK);
    // The position was 10, beyond the new size of 4, and is pulled back to the new end.
    EXPECT_EQ(stream->getPos(), 4u);
    EXPECT_EQ(stream->getSize(), 4u);
    EXPECT_EQ(stream->setSize(20000), BK_RES_OK);
    EXPECT_EQ(stream->getSize(), 20000u);
    EXPECT_GE(static_cast<BkMemoryStream&>(*stream).getCapacity(), 20000u);
    stream->setPos(0);
    char head[4];
    // Growing may move the data to a larger buffer, so the bytes kept by the shrink are checked.
    // What the added bytes hold is not tested.
    stream->read(head, 4, nullptr);
    EXPECT_EQ(std::string(head, 4), "0123");
}

TEST(MemoryStream, ClosedStreamFailsEverything) {
    SharedRef<BkStream> ref = createMemoryStream();
    BkMemoryStream& stream = static_cast<BkMemoryStream&>(*ref);
    stream.write("abc", 3, nullptr);
    EXPECT_EQ(stream.close(), BK_RES_OK);
    // Closing is not repeatable: the second call reports a failure.
    EXPECT_EQ(stream.close(), BK_RES_FAIL);
    char buf[4];
    EXPECT_EQ(stream.read(buf, 3, nullptr), BK_RES_FAIL);
    EXPECT_EQ(stream.write("x", 1, nullptr), BK_RES_FAIL);
    uint32_t size = 7;
    EXPECT_EQ(stream.getSize(&size), BK_RES_FAIL);
    // A stream that cannot seek has no position.
    EXPECT_EQ(stream.getPos(), BK_POS_ERROR);
    EXPECT_EQ(stream.setPos(0), BK_POS_ERROR);
}

// ------------------------------------------------------------ file stream

TEST(FileStream, WritesThenReadsBackAndFailsAtTheEnd) {
    TempDir dir;
    std::string name = dir.file("book.txt");
    {
        // The inner block drops the only reference to the writer, so the file is closed and its
        // bytes are written out before it is opened for reading.
        SharedRef<BkStream> out = openFileStream(name.c_str(), BK_OM_WRITE);
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out->getMode(), BK_OM_WRITE);
        uint32_t written = 0;
        EXPECT_EQ(out->write("line one\n", 9, &written), BK_RES_OK);
        EXPECT_EQ(written, 9u);
    }
    SharedRef<BkStream> in = openFileStream(name.c_str(), BK_OM_READ);
    ASSERT_FALSE(in.isNull());
    EXPECT_EQ(in->getSize(), 9u);
    EXPECT_EQ(in->getPos(), 0u);  // getSize restores the position
    EXPECT_STREQ(in->getName(), decodeUtf8(name.c_str(), (int)name.size()).c_str());
    // getFileName() belongs to the named stream, not to the BkStream interface, hence the cast.
    EXPECT_EQ(static_cast<BkNamedStream&>(*in).getFileName(), "book.txt");
    EXPECT_EQ(readAll(*in), "line one\n");
    char buf[4];
    uint32_t got = 99;
    // Unlike a memory stream, a file stream with nothing left to read fails, though it also sets
    // the count to 0.
    EXPECT_EQ(in->read(buf, 4, &got), BK_RES_FAIL);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(in->eof());
    EXPECT_EQ(in->setSize(3), BK_RES_FAIL);
    EXPECT_EQ(in->write("x", 1, nullptr), BK_RES_FAIL);
}

TEST(FileStream, SeekOriginsAndUnknownOrigin) {
    TempDir dir;
    std::string name = dir.file("seek.bin");
    // The temporary reference dies at the end of the statement, which closes the file before the
    // next line opens it.
    openFileStream(name.c_str(), BK_OM_WRITE)->write("0123456789", 10, nullptr);
    SharedRef<BkStream> in = openFileStream(name.c_str(), BK_OM_READ);
    uint32_t pos = 0;
    EXPECT_EQ(in->seek(-3, BK_SEEK_END, &pos), BK_RES_OK);
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(in->seek(-2, BK_SEEK_CUR, &pos), BK_RES_OK);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(in->seek(-1, BK_SEEK_SET, &pos), BK_RES_FAIL);
    // File streams refuse an unknown origin instead of counting from the start.
    EXPECT_EQ(in->seek(0, static_cast<BkSeekOrigin>(7), &pos), BK_RES_FAIL);
    // The seeks went to 10 - 3 = 7 and 7 - 2 = 5. Reading '5' shows that the two failed ones after
    // them did not move the position.
    char c;
    in->read(&c, 1, nullptr);
    EXPECT_EQ(c, '5');
}

TEST(FileStream, AppendAddsAndReadWriteOverwritesInPlace) {
    TempDir dir;
    std::string name = dir.file("modes.txt");
    openFileStream(name.c_str(), BK_OM_WRITE)->write("abcdef", 6, nullptr);
    // Appending keeps the old bytes, where opening for writing starts afresh; the file now holds
    // "abcdefgh".
    openFileStream(name.c_str(), BK_OM_APPEND)->write("gh", 2, nullptr);
    {
        SharedRef<BkStream> rw = openFileStream(name.c_str(), BK_OM_READ_WRITE);
        ASSERT_FALSE(rw.isNull());
        char two[2];
        rw->read(two, 2, nullptr);
        EXPECT_EQ(std::string(two, 2), "ab");
        // The read has left the position at 2 already; setting it marks the change from reading to
        // writing.
        rw->setPos(2);
        EXPECT_EQ(rw->write("XY", 2, nullptr), BK_RES_OK);
        // Reading straight after writing goes on where the write ended.
        char next;
        EXPECT_EQ(rw->read(&next, 1, nullptr), BK_RES_OK);
        EXPECT_EQ(next, 'e');
        // The position is 5 after reading 'e', so Z replaces 'f'. With XY over "cd", and the rest
        // untouched, the file ends as "abXYeZgh".
        EXPECT_EQ(rw->write("Z", 1, nullptr), BK_RES_OK);
    }
    EXPECT_EQ(readAll(*openFileStream(name.c_str(), BK_OM_READ)), "abXYeZgh");
    // Read-write creates a missing file.
    std::string fresh = dir.file("fresh.txt");
    EXPECT_FALSE(openFileStream(fresh.c_str(), BK_OM_READ_WRITE).isNull());
    // Opening for reading does not create files, so success here shows that the read-write open
    // left one on disk.
    EXPECT_FALSE(openFileStream(fresh.c_str(), BK_OM_READ).isNull());
}

TEST(FileStream, OpensWideAndUtf8NamesAndRefusesMissingFiles) {
    TempDir dir;
    std::string name = dir.file("\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0.txt");  // "книга.txt"
    openFileStream(name.c_str(), BK_OM_WRITE)->write("ok", 2, nullptr);
    // The same path in wide characters; the file was written through the UTF-8 overload and is
    // read through the wide one, so both must lead to the same file.
    lString16 wide = decodeUtf8(name.c_str(), static_cast<int>(name.size()));
    SharedRef<BkStream> in = openFileStream(wide.c_str(), BK_OM_READ);
    ASSERT_FALSE(in.isNull());
    EXPECT_EQ(readAll(*in), "ok");
    EXPECT_TRUE(openFileStream(dir.file("missing").c_str(), BK_OM_READ).isNull());
    // The cast picks the overload, since a bare nullptr would fit the narrow and the wide one
    // equally well.
    EXPECT_TRUE(openFileStream(static_cast<const char*>(nullptr), BK_OM_READ).isNull());
    EXPECT_TRUE(openFileStream(L"", BK_OM_READ).isNull());
}

// -------------------------------------------------------- stream fragment

TEST(StreamFragment, ReadsItsWindowOnlyAndSeeksWithinIt) {
    const char data[] = "....HELLO.....";
    SharedRef<BkStream> base = createMemoryStream(data, 14);
    // The window starts at byte 4 and is 5 long, exactly "HELLO"; the dots around it would give
    // away a read outside it.
    BkStreamFragment fragment(base, 4, 5);
    EXPECT_EQ(fragment.getSize(), 5u);
    EXPECT_EQ(fragment.setPos(0), 0u);
    char buf[16];
    uint32_t got = 0;
    // Asks for 16 bytes while the base still holds 10 from here on; the window's end limits the
    // read to 5.
    EXPECT_EQ(fragment.read(buf, 16, &got), BK_RES_OK);
    EXPECT_EQ(std::string(buf, got), "HELLO");
    EXPECT_TRUE(fragment.eof());
    uint32_t pos = 0;
    // Positions count from the window's start, not the base's: 5 - 2 = 3, then one back to 2,
    // where "LL" begins.
    EXPECT_EQ(fragment.seek(-2, BK_SEEK_END, &pos), BK_RES_OK);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(fragment.seek(-1, BK_SEEK_CUR, &pos), BK_RES_OK);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(fragment.read(buf, 2, &got), BK_RES_OK);
    EXPECT_EQ(std::string(buf, got), "LL");
    // One past the window's end fails, even though the base has bytes there.
    EXPECT_EQ(fragment.seek(6, BK_SEEK_SET, &pos), BK_RES_FAIL);
    // Fragments are read-only, and say so with a result of their own rather than the plain failure
    // of a read-only stream.
    EXPECT_EQ(fragment.write("x", 1, nullptr), BK_RES_NOT_IMPLEMENTED);
    EXPECT_EQ(fragment.setSize(1), BK_RES_NOT_IMPLEMENTED);
}

TEST(StreamFragment, FragmentsSharingABaseReadTheirOwnBytes) {
    const char data[] = "aaaaabbbbb";
    SharedRef<BkStream> base = createMemoryStream(data, 10);
    BkStreamFragment first(base, 0, 5);
    BkStreamFragment second(base, 5, 5);
    first.setPos(0);
    second.setPos(0);
    std::string a, b;
    for (int i = 0; i < 5; ++i) {
        char c;
        first.read(&c, 1, nullptr);
        a += c;
        second.read(&c, 1, nullptr);
        b += c;
        // A fragment must keep its own position and place the base anew before it reads; relying
        // on the base's position would give 'a' to the second fragment.
        base->setPos(0);  // someone else moves the base in between
    }
    EXPECT_EQ(a, "aaaaa");
    EXPECT_EQ(b, "bbbbb");
}

// ------------------------------------------------------------- byte order

TEST(ByteOrder, SwapsAndReadsLittleEndianFields) {
    EXPECT_EQ(swap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(swap16(0xA1B2), 0xB2A1);
    uint32_t field = 0x01020304u;
    swap32InPlace(field);
    EXPECT_EQ(field, 0x04030201u);
    uint16_t half = 0x0102;
    swap16InPlace(half);
    EXPECT_EQ(half, 0x0201);
    const unsigned char bytes[] = {0x50, 0x4B, 0x03, 0x04};
    // The first byte is the lowest, so 50 4B 03 04 reads as 0x04034B50 on a host of either byte
    // order.
    EXPECT_EQ(readLE32(bytes), 0x04034B50u);
    EXPECT_EQ(readLE16(bytes + 2), 0x0403);
    uint32_t one = 1;
    unsigned char first;
    // Looks at the byte at the lowest address: it is 1 only where the low byte is stored first,
    // which checks the function without relying on it.
    memcpy(&first, &one, 1);
    EXPECT_EQ(isLittleEndianHost(), first == 1);
}
