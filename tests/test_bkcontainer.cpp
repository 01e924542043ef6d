// Directory and ZIP containers: listing, opening entries, inflating, and
// archives that are damaged or hostile.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bkcontainer.h"
#include "stream_test_support.h"
#include "zip_fixture.h"

namespace {

// An archive over bytes the test keeps alive.
struct Archive {
    explicit Archive(const std::string& data) : bytes(data) {
        stream = createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stream->setName(L"books/test.zip");
        container = openArchive(stream);
    }
    // Gives a null stream when the archive was refused, so a test can ask for an entry without
    // checking the container first.
    SharedRef<BkStream> open(const wchar_t* name) {
        return container.isNull() ? SharedRef<BkStream>() : container->openStream(name, BK_OM_READ);
    }
    // Declared first and so destroyed last: the stream was made over this buffer, and the
    // container over the stream.
    std::string bytes;
    SharedRef<BkStream> stream;
    SharedRef<BkContainer> container;
};

// The same size and seed give the same text, so tests rebuild the expected content instead of
// keeping it. The few repeated words leave deflate something to compress, and the final resize may
// cut a word in half.
std::string text(size_t size, unsigned seed = 1) {
    static const char* words[] = {"the ", "reader ", "turns ", "a ", "page ", "of ", "novel\n"};
    std::string out;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 7];
    }
    out.resize(size);
    return out;
}

// Keeps the container's own order, which the listing tests rely on. An item without a name appears
// as an empty string.
std::vector<std::string> names(const BkContainer& container) {
    std::vector<std::string> out;
    for (int i = 0; i < container.getObjectCount(); ++i) {
        const lChar16* name = container.getObjectInfo(i)->getName();
        out.push_back(name ? encodeUtf8(lString16(name)).c_str() : "");
    }
    return out;
}

}  // namespace

// -------------------------------------------------------------- directory

TEST(DirectoryContainer, ListsFilesAndFoldersInNameOrder) {
    TempDir dir;
    dir.write("b.ttf", "bbbb");
    dir.write("a.ttf", "aa");
    dir.write("C.ttf", "c");
    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
    SharedRef<BkContainer> container = openDirectory(dir.path.c_str());
    ASSERT_FALSE(container.isNull());
    EXPECT_TRUE(container->isContainer());
    // Sorted by character code, so the capital C comes before the small letters, and the folder
    // sorts among the files. The files were written in another order on purpose.
    EXPECT_EQ(names(*container), (std::vector<std::string>{"C.ttf", "a.ttf", "b.ttf", "sub"}));
    EXPECT_EQ(container->getObjectInfo(2)->getSize(), 4u);
    EXPECT_FALSE(container->getObjectInfo(2)->isContainer());
    // The flags of a directory item hold the file mode, which is why the stat macros work on them.
    EXPECT_TRUE(S_ISREG(container->getObjectInfo(2)->getFlags()));
    EXPECT_TRUE(container->getObjectInfo(3)->isContainer());
    // One past the end and -1 both give null rather than another item.
    EXPECT_EQ(container->getObjectInfo(4), nullptr);
    EXPECT_EQ(container->getObjectInfo(-1), nullptr);
    // The size of a container is its number of items: 4 here, though the files hold 7 bytes.
    EXPECT_EQ(container->getSize(), 4u);
}

TEST(DirectoryContainer, OpensFilesButNotFolders) {
    TempDir dir;
    dir.write("book.txt", "text");
    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
    SharedRef<BkContainer> container = openDirectory(dir.path.c_str());
    SharedRef<BkStream> book = container->openStream(L"book.txt", BK_OM_READ);
    ASSERT_FALSE(book.isNull());
    EXPECT_EQ(readAll(*book), "text");
    EXPECT_TRUE(container->openStream(L"sub", BK_OM_READ).isNull());
    EXPECT_TRUE(container->openStream(L"missing.txt", BK_OM_READ).isNull());
    // The name has to match in case as well.
    EXPECT_TRUE(container->openStream(L"BOOK.TXT", BK_OM_READ).isNull());
    // A file created through the container joins the list.
    SharedRef<BkStream> created = container->openStream(L"new.txt", BK_OM_WRITE);
    ASSERT_FALSE(created.isNull());
    // The book, the folder and the file just created; the list grows without opening the directory
    // again.
    EXPECT_EQ(container->getObjectCount(), 3);
}

TEST(DirectoryContainer, RelativePathWithoutSeparatorOpensItsFiles) {
    TempDir dir;
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end, before the temporary folder goes away. getcwd allocates the buffer, hence the free.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_EQ(mkdir("fonts", 0755), 0);
    FILE* f = fopen("fonts/face.ttf", "wb");
    fputs("face", f);
    fclose(f);
    SharedRef<BkContainer> container = openDirectory("fonts");
    EXPECT_EQ(names(*container), std::vector<std::string>{"face.ttf"});
    // Opening needs a separator put between folder and name; joining them directly would look for
    // "fontsface.ttf".
    SharedRef<BkStream> face = container->openStream(L"face.ttf", BK_OM_READ);
    EXPECT_FALSE(face.isNull());
    EXPECT_EQ(chdir(cwd), 0);
    free(cwd);
}

TEST(DirectoryContainer, MissingOrEmptyPaths) {
    // The cast gives the null pointer the type of a narrow path.
    EXPECT_TRUE(openDirectory(static_cast<const char*>(nullptr)).isNull());
    EXPECT_TRUE(openDirectory("").isNull());
    // Unlike a null or empty path, a folder that does not exist gives a container, only with
    // nothing in it. Callers have to look at the count and not just at the reference.
    SharedRef<BkContainer> missing = openDirectory("/nonexistent/folder/of/fonts");
    ASSERT_FALSE(missing.isNull());
    EXPECT_EQ(missing->getObjectCount(), 0);
}

// ------------------------------------------------------------ ZIP listing

TEST(ZipArchive, ListsAndOpensStoredAndDeflatedEntries) {
    std::string book = text(20000);
    ZipBuilder zip;
    // The last argument is the ZIP method: 8 is deflate and 0 is stored.
    zip.add("dir/book.fb2", book, 8);
    zip.add("notes.txt", "short notes", 0);
    ZipEntry folder;
    folder.name = "dir/";
    folder.method = 0;
    folder.externalAttributes = 0x10;
    zip.add(folder);
    Archive a(zip.finish());
    ASSERT_FALSE(a.container.isNull());
    EXPECT_EQ(names(*a.container), (std::vector<std::string>{"dir/book.fb2", "notes.txt", "dir/"}));
    EXPECT_STREQ(a.container->getName(), L"books/test.zip");
    EXPECT_EQ(a.container->getObjectInfo(0)->getSize(), book.size());
    // The external attributes come back unchanged as flags, but they do not turn the item into a
    // container: folders inside an archive are only names ending in a slash.
    EXPECT_EQ(a.container->getObjectInfo(2)->getFlags(), 0x10u);
    EXPECT_FALSE(a.container->getObjectInfo(2)->isContainer());

    SharedRef<BkStream> entry = a.open(L"dir/book.fb2");
    ASSERT_FALSE(entry.isNull());
    EXPECT_STREQ(entry->getName(), L"dir/book.fb2");
    EXPECT_EQ(entry->getSize(), book.size());
    EXPECT_EQ(readAll(*entry), book);
    EXPECT_EQ(readAll(*a.open(L"notes.txt")), "short notes");
    // A directory entry opens as an empty entry.
    SharedRef<BkStream> dirEntry = a.open(L"dir/");
    ASSERT_FALSE(dirEntry.isNull());
    EXPECT_EQ(dirEntry->getSize(), 0u);
}

TEST(ZipArchive, NamesMatchExactly) {
    ZipBuilder zip;
    zip.add("dir/book.fb2", "x");
    Archive a(zip.finish());
    // Wrong case, the name without its folder, a cut name, a backslash and an empty name. No form
    // of normalising or partial matching is allowed.
    const wchar_t* misses[] = {L"DIR/book.fb2", L"book.fb2", L"dir/book.fb", L"dir\\book.fb2", L""};
    for (const wchar_t* name : misses)
        EXPECT_TRUE(a.open(name).isNull()) << name;
    EXPECT_TRUE(a.container->openStream(nullptr, BK_OM_READ).isNull());
    EXPECT_FALSE(a.open(L"dir/book.fb2").isNull());
}

TEST(ZipArchive, FindsTheDirectoryBehindCommentsOfAnyLength) {
    struct Case {
        const char* what;
        size_t commentBytes;
    } cases[] = {
        {"no comment", 0},
        {"comment inside the first window", 1000},
        {"comment over several windows", 5000},
        {"comment hiding the directory: local headers walked", 70000},
    };
    // The end record lies before the comment, so a longer comment pushes it further from the end
    // of the file. In the longest case the same names and contents must come from the local
    // headers alone.
    for (const Case& c : cases) {
        ZipBuilder zip;
        zip.add("a.txt", text(3000, 1));
        zip.add("b.txt", text(100, 2), 0);
        std::string comment(c.commentBytes, 'c');
        Archive a(zip.finish(comment));
        ASSERT_FALSE(a.container.isNull()) << c.what;
        EXPECT_EQ(names(*a.container), (std::vector<std::string>{"a.txt", "b.txt"})) << c.what;
        EXPECT_EQ(readAll(*a.open(L"b.txt")), text(100, 2)) << c.what;
        EXPECT_EQ(readAll(*a.open(L"a.txt")), text(3000, 1)) << c.what;
    }
}

TEST(ZipArchive, DataDescriptorEntriesTakeTheirSizesFromTheDirectory) {
    std::string book = text(50000);
    ZipEntry entry;
    entry.name = "book.txt";
    entry.data = book;
    // With a data descriptor the sizes follow the packed data instead of standing in the local
    // header, so a reader relying on that header would not know how much to unpack.
    entry.dataDescriptor = true;
    ZipBuilder zip;
    zip.add(entry);
    Archive a(zip.finish());
    ASSERT_FALSE(a.container.isNull());
    SharedRef<BkStream> stream = a.open(L"book.txt");
    ASSERT_FALSE(stream.isNull());
    EXPECT_EQ(readAll(*stream), book);
}

// An entry whose sizes only the central directory holds reads whole when the
// directory is found, and empty when the local headers had to be walked.
TEST(ZipArchive, EndRecordIsSearchedWithinTheLimit) {
    // The fixed part of the end record. A comment of the limit minus 22 bytes puts the record's
    // start exactly at the limit, counted from the end of the file; one byte more puts it out of
    // reach.
    const uint32_t endRecordBytes = 22;
    struct Case {
        size_t commentBytes;
        bool directoryFound;
    } cases[] = {
        {BK_ZIP_END_SEARCH_BYTES - endRecordBytes, true},
        {BK_ZIP_END_SEARCH_BYTES - endRecordBytes + 1, false},
    };
    for (const Case& c : cases) {
        ZipEntry entry;
        entry.name = "book.txt";
        entry.data = text(2000);
        // Serves as the probe: the sizes are known only through the directory, so the length read
        // back tells which way the archive was opened.
        entry.dataDescriptor = true;
        ZipBuilder zip;
        zip.add(entry);
        Archive a(zip.finish(std::string(c.commentBytes, ' ')));
        ASSERT_FALSE(a.container.isNull()) << c.commentBytes;
        SharedRef<BkStream> stream = a.open(L"book.txt");
        ASSERT_FALSE(stream.isNull()) << c.commentBytes;
        EXPECT_EQ(readAll(*stream), c.directoryFound ? entry.data : "") << c.commentBytes;
    }
}

TEST(ZipArchive, EntryStreamsOutliveTheContainer) {
    ZipBuilder zip;
    zip.add("a.txt", text(10000));
    // Stays outside the inner scope because the memory stream was made over this buffer. Only the
    // references to the stream and the container end with the scope, so the entry has to hold on
    // to what it reads from.
    std::string bytes = zip.finish();
    SharedRef<BkStream> entry;
    {
        SharedRef<BkStream> stream =
            createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        SharedRef<BkContainer> container = openArchive(stream);
        ASSERT_FALSE(container.isNull());
        entry = container->openStream(L"a.txt", BK_OM_READ);
    }
    EXPECT_EQ(readAll(*entry), text(10000));
}

// The three entries share one archive stream and are read in turns. Each must go back to its own
// place before reading, or it would pick up bytes at the position another entry left.
TEST(ZipArchive, EntriesOpenTogetherReadTheirOwnData) {
    ZipBuilder zip;
    zip.add("one.txt", text(300000, 1));
    zip.add("two.txt", text(300000, 2), 0);
    zip.add("three.txt", text(300000, 3));
    Archive a(zip.finish());
    SharedRef<BkStream> streams[3] = {a.open(L"one.txt"), a.open(L"two.txt"), a.open(L"three.txt")};
    std::string got[3];
    char chunk[5000];
    // Ends after a round in which none of the three gave a byte. `n` is reset for each read, so an
    // entry that finishes early adds nothing while the others go on.
    for (bool more = true; more;) {
        more = false;
        for (int i = 0; i < 3; ++i) {
            uint32_t n = 0;
            streams[i]->read(chunk, sizeof(chunk), &n);
            got[i].append(chunk, n);
            more = more || n > 0;
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[i], text(300000, i + 1)) << i;
}

// ---------------------------------------------------------- inflating

TEST(ZipDecodeStream, SeeksForwardAndBackward) {
    std::string data = text(100000);
    std::string packed = deflateRaw(data);
    SharedRef<BkStream> packedStream =
        createMemoryStream(packed.data(), static_cast<uint32_t>(packed.size()));
    SharedRef<BkStream> stream = BkZipDecodeStream::create(
        packedStream, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size()), 0);
    ASSERT_FALSE(stream.isNull());
    EXPECT_EQ(stream->getSize(), data.size());
    // Deflate data can only be unpacked forwards, so going from 70000 to 10 means starting over.
    // The second 40000 is a short step back, since the read before it ended at 40010, and 99990
    // leaves exactly the ten bytes asked for.
    const uint32_t positions[] = {70000, 10, 99990, 40000, 40000, 0};
    for (uint32_t pos : positions) {
        ASSERT_EQ(stream->setPos(pos), pos);
        char buf[10];
        uint32_t got = 0;
        EXPECT_EQ(stream->read(buf, 10, &got), BK_RES_OK);
        EXPECT_EQ(std::string(buf, got), data.substr(pos, 10)) << pos;
    }
    EXPECT_EQ(stream->seek(data.size() + 1, BK_SEEK_SET, nullptr), BK_RES_FAIL);
    // Seeking to the size itself is allowed and is the end of the stream; one byte further was
    // refused.
    EXPECT_EQ(stream->seek(0, BK_SEEK_END, nullptr), BK_RES_OK);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->write("x", 1, nullptr), BK_RES_NOT_IMPLEMENTED);
}

TEST(ZipDecodeStream, DamagedDataGivesAShortRead) {
    std::string data = text(200000);
    std::string packed = deflateRaw(data);
    // The first half stays intact, so some text must come out before the decoder meets the changed
    // bytes.
    for (size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i)
        packed[i] ^= 0x5A;
    SharedRef<BkStream> packedStream =
        createMemoryStream(packed.data(), static_cast<uint32_t>(packed.size()));
    SharedRef<BkStream> stream = BkZipDecodeStream::create(
        packedStream, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size()), 0);
    std::string got = readAll(*stream);
    EXPECT_LT(got.size(), data.size());
    EXPECT_GT(got.size(), 0u);
}

// A deflated entry cut short (a broken download) is readable up to the cut
// through the cache, which then refuses further reads instead of stopping.
TEST(ZipArchive, TruncatedDeflatedEntryReadsUpToTheDamage) {
    std::string book = text(400000);
    ZipBuilder zip;
    zip.add("book.txt", book);
    std::string bytes = zip.finish();
    // Keep the sizes, cut the compressed data to a third and drop the rest.
    size_t localPos = zip.localHeaderPos[0];
    // In a ZIP local header the packed size stands at offset 18 and the unpacked size at 22.
    uint32_t packedSize = readLE32(reinterpret_cast<const unsigned char*>(&bytes[localPos + 18]));
    uint32_t kept = packedSize / 3;
    // The data starts after the 30 fixed bytes of the header and the 8 bytes of "book.txt".
    size_t dataPos = localPos + 30 + 8;
    // The packed size must agree with the bytes that are kept, or the entry would reach past the
    // end of the file and be refused. The unpacked size is left alone, so the entry still reports
    // its full length.
    patchLE32(bytes, localPos + 18, kept);
    bytes = bytes.substr(0, dataPos + kept);
    Archive a(bytes);  // no directory: the local header is walked
    ASSERT_FALSE(a.container.isNull());
    SharedRef<BkStream> entry = a.open(L"book.txt");
    ASSERT_FALSE(entry.isNull());
    EXPECT_EQ(entry->getSize(), book.size());
    BkStreamResult last = BK_RES_OK;
    std::string got = readAll(*entry, &last);
    EXPECT_EQ(last, BK_RES_FAIL);
    // A third of the packed bytes should give well over a tenth of the text. This rules out a
    // reader that gives up at the start.
    ASSERT_GT(got.size(), book.size() / 10);
    ASSERT_LT(got.size(), book.size());
    EXPECT_EQ(got, book.substr(0, got.size()));
    // The position is still below the declared size, so a damaged entry does not look like one
    // read to its end.
    EXPECT_FALSE(entry->eof());
    // The readable part stays readable, from anywhere.
    ASSERT_EQ(entry->setPos(1000), 1000u);
    char buf[100];
    uint32_t n = 0;
    EXPECT_EQ(entry->read(buf, 100, &n), BK_RES_OK);
    EXPECT_EQ(std::string(buf, n), book.substr(1000, 100));
}

// -------------------------------------------------------- hostile input

TEST(ZipArchive, RefusesWhatIsNoArchive) {
    ZipBuilder zip;
    zip.add("a.txt", "a");
    std::string valid = zip.finish();
    // Strings with zero bytes are built with an explicit length; without it the header would be
    // cut at its first zero. The row with "XXXX" has a complete directory behind it and is still
    // refused, because the file has to begin with an entry's signature.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"only the signature", std::string("PK\x03\x04", 4)},
        {"signature and a cut header", std::string("PK\x03\x04\x14\x00", 6)},
        {"other first bytes before a directory", "XXXX" + valid},
        {"plain text", "just a text file, not an archive at all"},
        {"only an end record", valid.substr(zip.endRecordPos)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Archive(c.bytes).container.isNull()) << c.what;
    EXPECT_TRUE(openArchive(SharedRef<BkStream>()).isNull());
}

// The local headers are intact in each row, so walking them must give the same names and contents
// as the directory would have.
TEST(ZipArchive, GarbageDirectoryFallsBackToTheLocalHeaders) {
    ZipBuilder zip;
    zip.add("a.txt", text(5000, 1));
    zip.add("b.txt", text(7000, 2));
    std::string valid = zip.finish();
    struct Case {
        const char* what;
        size_t from;
        size_t to;
        uint32_t directoryOffset;  // 0: unchanged
    } cases[] = {
        {"directory overwritten", zip.centralDirectoryPos, zip.endRecordPos, 0},
        {"directory offset past the end", 0, 0, 0xFFFFFF00u},
        {"directory offset inside entry data", 0, 0, 40},
    };
    for (const Case& c : cases) {
        std::string bytes = valid;
        // The rows that change only the offset have from and to at 0, so nothing is overwritten
        // for them.
        for (size_t i = c.from; i < c.to; ++i)
            bytes[i] = static_cast<char>(0xA5);
        // The offset of the directory stands 16 bytes into the end record. The value 40 falls
        // inside the data of a.txt, which starts after 30 header bytes and 5 name bytes.
        if (c.directoryOffset) patchLE32(bytes, zip.endRecordPos + 16, c.directoryOffset);
        Archive a(bytes);
        ASSERT_FALSE(a.container.isNull()) << c.what;
        EXPECT_EQ(names(*a.container), (std::vector<std::string>{"a.txt", "b.txt"})) << c.what;
        EXPECT_EQ(readAll(*a.open(L"b.txt")), text(7000, 2)) << c.what;
    }
}

TEST(ZipArchive, EntriesThatCannotBeOpenedGiveNullStreams) {
    ZipBuilder zip;
    zip.add("a.txt", text(5000));
    zip.add("b.txt", "stored entry", 0);
    std::string valid = zip.finish();
    size_t aCentral = zip.centralHeaderPos[0];
    size_t aLocal = zip.localHeaderPos[0];
    size_t bCentral = zip.centralHeaderPos[1];
    size_t bLocal = zip.localHeaderPos[1];
    // A little-endian value written over the finished archive; `bytes` is the width of the field,
    // not a count of patches.
    struct Patch {
        size_t at;
        int bytes;  // 2 or 4
        uint32_t value;
    };
    // The offsets are ZIP header fields. In a local header 6 holds the flags, 8 the method, 18 and
    // 22 the packed and unpacked sizes, 28 the length of the extra field. In a central header 10
    // holds the method, 24 the unpacked size and 42 the offset of the local header. The row on
    // stored sizes claims 99 bytes unpacked for an entry that holds 12.
    struct Case {
        const char* what;
        const wchar_t* entry;
        std::vector<Patch> patches;
    } cases[] = {
        {"local header offset past the end", L"a.txt", {{aCentral + 42, 4, 0x7FFFFFF0u}}},
        {"local header offset at the end",
         L"a.txt",
         {{aCentral + 42, 4, static_cast<uint32_t>(valid.size() - 10)}}},
        {"local header offset at no header", L"a.txt", {{aCentral + 42, 4, 3}}},
        {"compressed size past the end", L"a.txt", {{aLocal + 18, 4, 0xFFFFFFF0u}}},
        {"extra field past the end", L"b.txt", {{bLocal + 28, 2, 0xFFFF}}},
        {"unknown method 12", L"a.txt", {{aLocal + 8, 2, 12}, {aCentral + 10, 2, 12}}},
        {"stored with sizes that disagree", L"b.txt", {{bLocal + 22, 4, 99}}},
        {"encrypted", L"a.txt", {{aLocal + 6, 2, 1}}},
        {"unpacks past the size limit",
         L"a.txt",
         {{aLocal + 22, 4, BK_ZIP_MAX_ENTRY_BYTES + 1},
          {aCentral + 24, 4, BK_ZIP_MAX_ENTRY_BYTES + 1}}},
        {"entry missing", L"c.txt", {}},
    };
    for (const Case& c : cases) {
        std::string bytes = valid;
        for (const Patch& p : c.patches) {
            if (p.bytes == 2) {
                patchLE16(bytes, p.at, p.value);
            } else {
                patchLE32(bytes, p.at, p.value);
            }
        }
        Archive a(bytes);
        // The damage concerns a single entry, so the archive itself still opens and the refusal
        // comes only when that entry is asked for.
        ASSERT_FALSE(a.container.isNull()) << c.what;
        EXPECT_TRUE(a.open(c.entry).isNull()) << c.what;
    }
    (void)bCentral;
}

// Only the declared size is compared with the limit: the entry at the limit
// opens (its short data would then give a short read).
TEST(ZipArchive, EntryUnpackingToTheSizeLimitOpens) {
    ZipBuilder zip;
    zip.add("a.txt", text(5000));
    std::string bytes = zip.finish();
    // Both headers get the same value, so that nothing but the limit itself is tested. One byte
    // more is refused in the test above, which makes the limit inclusive.
    patchLE32(bytes, zip.localHeaderPos[0] + 22, BK_ZIP_MAX_ENTRY_BYTES);
    patchLE32(bytes, zip.centralHeaderPos[0] + 24, BK_ZIP_MAX_ENTRY_BYTES);
    Archive a(bytes);
    ASSERT_FALSE(a.container.isNull());
    SharedRef<BkStream> entry = a.open(L"a.txt");
    ASSERT_FALSE(entry.isNull());
    EXPECT_EQ(BK_ZIP_MAX_ENTRY_BYTES, entry->getSize());
}

// The lengths sit just below, at and just above the limit; 65535 is the longest name the 16-bit
// length field can state.
TEST(ZipArchive, NamesLongerThanTheLimitAreNotListed) {
    struct Case {
        size_t nameBytes;
        bool listed;
    } cases[] = {
        {BK_ZIP_MAX_NAME_BYTES - 1, true},
        {BK_ZIP_MAX_NAME_BYTES, true},
        {BK_ZIP_MAX_NAME_BYTES + 1, false},
        {2000, false},
        {65535, false},
    };
    for (const Case& c : cases) {
        // The four characters of ".txt" are taken off here, so the finished name has exactly the
        // length the row asks for.
        std::string longName(c.nameBytes - 4, 'n');
        longName += ".txt";
        ZipBuilder zip;
        zip.add(longName, "long");
        zip.add("short.txt", "short");
        Archive a(zip.finish());
        ASSERT_FALSE(a.container.isNull()) << c.nameBytes;
        lString16 wide = decodeUtf8(longName.c_str(), static_cast<int>(longName.size()));
        EXPECT_EQ(a.open(wide.c_str()).isNull(), !c.listed) << c.nameBytes;
        // An overlong name costs only its own entry. The reader must still step over its bytes
        // correctly to find short.txt behind it.
        EXPECT_EQ(a.container->getObjectCount(), c.listed ? 2 : 1) << c.nameBytes;
        EXPECT_EQ(readAll(*a.open(L"short.txt")), "short") << c.nameBytes;
    }
}

// Every cut and many single-byte changes of a small archive: the listing and
// the reading of every entry end, whatever they find.
TEST(ZipArchive, CutOrChangedBytesNeverBreakTheReader) {
    ZipBuilder zip;
    zip.add("a.txt", text(3000, 1));
    zip.add("b/c.txt", "stored", 0);
    std::string valid = zip.finish("comment");
    std::vector<std::string> variants;
    // Starts with the empty file and goes up to one byte short of the whole.
    for (size_t cut = 0; cut < valid.size(); ++cut)
        variants.push_back(valid.substr(0, cut));
    // Values at the edges of a byte: zero, all bits set, both sides of the sign bit, and one. In a
    // size or offset field they make it very small or very large.
    const unsigned char values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
    // A step of three keeps the number of variants down while still reaching each header.
    for (size_t at = 0; at < valid.size(); at += 3) {
        for (unsigned char v : values) {
            std::string changed = valid;
            changed[at] = static_cast<char>(v);
            variants.push_back(changed);
        }
    }
    for (const std::string& bytes : variants) {
        Archive a(bytes);
        // Refusing the archive or an entry is a valid outcome here. What counts is that the loop
        // comes to an end and that no entry gives more than it declares.
        if (a.container.isNull()) continue;
        for (int i = 0; i < a.container->getObjectCount(); ++i) {
            const lChar16* name = a.container->getObjectInfo(i)->getName();
            SharedRef<BkStream> entry = a.container->openStream(name, BK_OM_READ);
            if (entry.isNull()) continue;
            std::string got = readAll(*entry);
            EXPECT_LE(got.size(), entry->getSize());
        }
    }
}

// ---------------------------------------------------------------- corpus

TEST(ZipArchive, RealArchivesInflateToTheirRecordedCrc) {
    std::string folder = std::string(OMBREL_CORPUS) + "/zip";
    DIR* dir = opendir(folder.c_str());
    if (!dir) GTEST_SKIP() << "no corpus at " << folder;
    std::vector<std::string> files;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The length test keeps the subtraction from wrapping on short names, and leaves out a
        // file called just ".zip".
        if (name.size() > 4 && name.substr(name.size() - 4) == ".zip") files.push_back(name);
    }
    closedir(dir);
    if (files.empty()) GTEST_SKIP() << "no archives in " << folder;
    for (const std::string& file : files) {
        SharedRef<BkStream> stream = openFileStream((folder + "/" + file).c_str(), BK_OM_READ);
        SharedRef<BkContainer> container = openArchive(stream);
        ASSERT_FALSE(container.isNull()) << file;
        ASSERT_GT(container->getObjectCount(), 0) << file;
        for (int i = 0; i < container->getObjectCount(); ++i) {
            // The recorded CRC is a field of this type and not of the general item, hence the
            // cast; it relies on the items of an archive being of this type.
            const BkCommonContainerItemInfo* item =
                static_cast<const BkCommonContainerItemInfo*>(container->getObjectInfo(i));
            SharedRef<BkStream> entry = container->openStream(item->getName(), BK_OM_READ);
            ASSERT_FALSE(entry.isNull()) << file << " " << i;
            std::string data = readAll(*entry);
            EXPECT_EQ(data.size(), item->getSize()) << file;
            // ZIP records the CRC-32 of the unpacked data, the same sum zlib computes from a start
            // value of 0. A match therefore covers the content and not only the length. An empty
            // entry gives 0.
            uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                 static_cast<uInt>(data.size()));
            EXPECT_EQ(crc, item->srcCrc) << file;
        }
    }
}
