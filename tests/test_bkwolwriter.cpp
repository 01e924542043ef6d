// The WOL writer, checked through an independent reader (wol_reader.h):
// pictures come back byte for byte, every count, size and offset of the file
// agrees with what was written, and the contents links form the given tree.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bkdrawbuf.h"
#include "bkfilelock.h"
#include "bkfont.h"
#include "bkstream.h"
#include "bkwolwriter.h"
#include "bkwolwriter_pool.h"
#include "wol_reader.h"

namespace {

typedef std::unique_ptr<BkGrayDrawBuf> PageRef;

// ------------------------------------------------------------ pictures

std::vector<uint8_t> packedPixels(BkDrawBuf& buffer) {
    size_t rowBytes = size_t(buffer.getWidth() * buffer.getBitsPerPixel() + 7) / 8;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < buffer.getHeight(); ++y)
        bytes.insert(bytes.end(), buffer.getScanLine(y), buffer.getScanLine(y) + rowBytes);
    return bytes;
}

PageRef blankPage(int bits, int width = 600, int height = 800) {
    return PageRef(new BkGrayDrawBuf(width, height, bits));
}

PageRef noisePage(int bits, unsigned seed, int width = 600, int height = 800) {
    PageRef page = blankPage(bits, width, height);
    std::mt19937 random(seed);
    size_t rowBytes = size_t(width * bits + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < rowBytes; ++x)
            page->getScanLine(y)[x] = uint8_t(random());
    return page;
}

const wchar_t kProse[] =
    L"The lamp had burnt low when the reader turned the last page of the chapter. "
    L"\x0412\x0435\x0447\x0435\x0440 \x0431\x044B\x043B \x0442\x0438\x0445\x0438\x043C, "
    L"\x0438 \x0441\x0442\x0440\x0430\x043D\x0438\x0446\x044B "
    L"\x0448\x0435\x043B\x0435\x0441\x0442\x0435\x043B\x0438. Numbers such as 1,234.56 stay.";

struct Fonts {
    Fonts() {
        manager.Init((std::string(OMBREL_BUILD_DIR) + "/fonts").c_str());
        manager.RegisterFont("DejaVuSerif.ttf");
    }
    BkFreeTypeFontManager manager;
};

// A page of prose as the view draws it: lines of 18-pixel text.
PageRef textPage(int bits, int firstLine) {
    static Fonts fonts;
    BkFontRef font = fonts.manager.GetFont(18, 400, false, css_ff_serif, "DejaVu Serif");
    PageRef page = blankPage(bits);
    const int length = int(wcslen(kProse));
    for (int line = 0; line < 36; ++line) {
        int start = (firstLine + line) * 7 % (length - 60);
        font->DrawTextString(page.get(), 20, 20 + line * 21, kProse + start, 60, '?', nullptr,
                             false, 0);
    }
    return page;
}

// ---------------------------------------------------------------- books

struct TocItem {
    int level1, level2, level3, page;
    const wchar_t* title;
};

std::vector<uint8_t> streamBytes(const SharedRef<BkStream>& stream) {
    BkMemoryStream* memory = static_cast<BkMemoryStream*>(stream.get());
    return std::vector<uint8_t>(memory->getBuffer(), memory->getBuffer() + memory->getSize());
}

void addContents(BkWolWriter& writer, const std::vector<TocItem>& toc) {
    for (const TocItem& item : toc)
        ASSERT_TRUE(
            writer.addTocItem(item.level1, item.level2, item.level3, item.page, item.title));
}

// Writes a book of the given pages into memory and reads it back.
WolBook writeAndRead(BkDrawBuf& cover, const std::vector<BkGrayDrawBuf*>& pages,
                     const std::vector<TocItem>& toc, const lString16& title = L"Book") {
    SharedRef<BkStream> stream = createMemoryStream();
    BkWolWriter writer;
    EXPECT_TRUE(writer.open(stream));
    EXPECT_TRUE(writer.addBookInfo(title, L"-", L"Author", L"-", L"-", L"-", L"-", L"-", L""));
    EXPECT_TRUE(writer.addCoverImage(cover));
    for (BkGrayDrawBuf* page : pages)
        EXPECT_TRUE(writer.addImage(*page));
    addContents(writer, toc);
    EXPECT_TRUE(writer.close());
    WolBook book;
    std::string error;
    EXPECT_TRUE(readWolBook(streamBytes(stream), book, error)) << error;
    return book;
}

std::vector<BkGrayDrawBuf*> pointers(const std::vector<PageRef>& pages) {
    std::vector<BkGrayDrawBuf*> list;
    for (const PageRef& page : pages)
        list.push_back(page.get());
    return list;
}

// ----------------------------------------------------------- compression

struct LzssCase {
    const char* name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

std::vector<uint8_t> repeated(const std::vector<uint8_t>& block, int times) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

std::vector<uint8_t> proseBytes(size_t size) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < size)
        for (const wchar_t* c = kProse; *c && bytes.size() < size; ++c)
            bytes.push_back(uint8_t(*c));
    return bytes;
}

// Strings of 18 bytes that agree with an earlier one on their first k bytes
// (every k from 1 to 17) and differ above or below at byte k: each border
// of the word-wise comparison, both signs.
inline std::vector<uint8_t> nearMisses(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 40; ++round) {
        uint8_t base[18];
        for (uint8_t& byte : base)
            byte = uint8_t(0x40 + random() % 64);
        for (int k = 1; k < 18; ++k) {
            for (int sign : {-1, 1}) {
                bytes.insert(bytes.end(), base, base + 18);
                uint8_t variant[18];
                std::copy(base, base + 18, variant);
                variant[k] = uint8_t(base[k] + sign * int(1 + random() % 8));
                for (int i = k + 1; i < 18; ++i)
                    variant[i] = uint8_t(random());
                bytes.insert(bytes.end(), variant, variant + 18);
            }
        }
    }
    return bytes;
}

TEST(WolLzss, RoundTripsEdgeData) {
    const LzssCase cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one blank", {0x20}},
        {"all blanks", std::vector<uint8_t>(10000, 0x20)},
        {"all zeros, as a blank page", std::vector<uint8_t>(120000, 0x00)},
        {"run longer than the longest match", std::vector<uint8_t>(1000, 'a')},
        {"two bytes short of a match", {'a', 'b', 'a', 'b'}},
        {"incompressible random", randomBytes(20000, 7)},
        {"random block repeated across the ring's end", repeated(randomBytes(3000, 9), 5)},
        {"repeats farther apart than the ring", repeated(randomBytes(4100, 11), 3)},
        {"prose one short of the ring", proseBytes(4095)},
        {"prose filling the ring", proseBytes(4096)},
        {"prose one past the ring", proseBytes(4097)},
        {"prose wrapping the ring many times", proseBytes(50000)},
        {"blanks then other bytes",
         [] {
             std::vector<uint8_t> bytes = proseBytes(340);
             std::fill(bytes.begin(), bytes.begin() + 40, uint8_t(' '));
             return bytes;
         }()},
    };
    for (const LzssCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = {0xAB};  // output is appended after what is there
        compressWolLzss(c.data.data(), c.data.size(), packed);
        ASSERT_EQ(0xAB, packed[0]);
        EXPECT_LE(packed.size() - 1, wolLzssBound(c.data.size()));
        size_t used = 0;
        std::vector<uint8_t> back =
            wolDecompress(packed.data() + 1, packed.size() - 1, c.data.size(), &used);
        EXPECT_EQ(c.data, back);
        EXPECT_EQ(packed.size() - 1, used) << "bytes left over";
    }
}

// Every byte after the first copy of the data goes into matches of the
// longest length: the output is no bigger than `unique` literals and the
// fewest 18-byte matches for the rest, with their flag bytes.
TEST(WolLzss, RepeatsAreStoredAsLongestMatches) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t unique;  // bytes that cannot come from the ring
    };
    const Case cases[] = {
        {"blank page", std::vector<uint8_t>(120000, 0), 1},
        {"blanks, as the ring starts", std::vector<uint8_t>(4096, ' '), 0},
        {"repeated block", repeated(randomBytes(1000, 3), 8), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed;
        compressWolLzss(c.data.data(), c.data.size(), packed);
        const size_t matches = (c.data.size() - c.unique + 17) / 18;
        const size_t items = c.unique + matches;
        EXPECT_LE(packed.size(), c.unique + 2 * matches + (items + 7) / 8);
    }
}

TEST(WolLzss, WritesItemsInTheDeviceLayout) {
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        // One literal: flag bit 0 set.
        {"x", {0x01, 'x'}},
        // A literal at ring position 4078 (0xFEE), then a match of 3 bytes
        // from there: low byte 0xEE, then high nibble 0xF0 with length - 3.
        {"aaaa", {0x01, 'a', 0xEE, 0xF0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<uint8_t> packed;
        compressWolLzss(reinterpret_cast<const uint8_t*>(c.first.data()), c.first.size(), packed);
        EXPECT_EQ(c.second, packed);
    }
}

// The coder's choice among equally long matches is part of the output: the
// same pictures must give the same bytes as books written before. Pinned
// by size and FNV-1a hash on data that exercises runs, short and full
// matches and the ring's wrap.
TEST(WolLzss, OutputStaysByteForByteAsWritten) {
    auto fnv1a = [](const std::vector<uint8_t>& bytes) {
        uint64_t hash = 14695981039346656037ull;
        for (uint8_t byte : bytes)
            hash = (hash ^ byte) * 1099511628211ull;
        return hash;
    };
    // Rows of a page: white rows and rows of text-like bytes between runs.
    std::vector<uint8_t> rows;
    const std::vector<uint8_t> prose = proseBytes(30000);
    for (size_t row = 0; row < 400; ++row) {
        size_t inked = row % 5 == 4 ? 0 : 20 + row % 37;
        for (size_t x = 0; x < 150; ++x)
            rows.push_back(x >= 10 && x < 10 + inked ? prose[(row * 53 + x) % prose.size()] : 0);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t size;
        uint64_t hash;
    };
    const Case cases[] = {
        {"prose", proseBytes(50000), 6040, 5361728798527354769ull},
        {"page rows", rows, 7810, 10135049653770250486ull},
        {"random blocks repeated", repeated(randomBytes(700, 5), 9), 1451, 6738060922921181281ull},
        {"near misses at every compared byte", nearMisses(17), 20146, 17622175911670233368ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed;
        compressWolLzss(c.data.data(), c.data.size(), packed);
        EXPECT_EQ(c.size, packed.size());
        EXPECT_EQ(c.hash, fnv1a(packed));
    }
}

// The pool hands back each picture's compressWolLzss output in the order
// the pictures went in, whatever the number of workers, the room and the
// moments the caller takes them; pictures left in it when it goes are
// dropped without waiting for the caller.
TEST(WolCompressionPool, GivesBackEachPictureInOrder) {
    std::vector<std::vector<uint8_t>> pictures;
    for (unsigned i = 0; i < 23; ++i) {
        std::vector<uint8_t> bytes = i % 2 ? randomBytes(300 + 97 * i, i) : proseBytes(6000 + i);
        if (i % 5 == 0) bytes.assign(9000 + i, 0);  // a blank page
        pictures.push_back(bytes);
    }
    pictures.push_back({});  // nothing to compress
    std::vector<std::vector<uint8_t>> expected;
    for (const std::vector<uint8_t>& picture : pictures) {
        expected.emplace_back();
        compressWolLzss(picture.data(), picture.size(), expected.back());
    }
    const std::pair<int, int> shapes[] = {{0, 1}, {1, 1}, {1, 3}, {3, 2}, {4, 8}, {8, 30}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.first << " workers, room " << shape.second);
        BkWolCompressionPool pool(shape.first, shape.second);
        size_t next = 0;
        auto takeOne = [&] {
            ASSERT_LT(next, expected.size());
            EXPECT_TRUE(pool.take() == expected[next]) << "picture " << next;
            ++next;
        };
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (pool.pending() == pool.capacity()) takeOne();
            pool.nextInput() = pictures[i];
            pool.submit();
            // Now and then take what is ready, as the writer does.
            while (i % 4 == 0 && pool.nextReady())
                takeOne();
        }
        while (pool.pending() > 0)
            takeOne();
        EXPECT_EQ(expected.size(), next);
        EXPECT_FALSE(pool.nextReady());

        // Dropped full: the workers stop.
        for (int i = 0; i < pool.capacity(); ++i) {
            pool.nextInput() = pictures[size_t(i) % pictures.size()];
            pool.submit();
        }
    }
}

// ---------------------------------------------------------------- pages

TEST(WolWriter, PagesComeBackExactly) {
    struct Case {
        const char* name;
        int bits;
        std::vector<PageRef> pages;
    };
    std::vector<Case> cases;
    cases.push_back({"blank 1-bit pages", 1, {}});
    cases.back().pages.push_back(blankPage(1));
    cases.back().pages.push_back(blankPage(1));
    cases.push_back({"noise 2-bit pages", 2, {}});
    cases.back().pages.push_back(noisePage(2, 1));
    cases.back().pages.push_back(noisePage(2, 2));
    cases.push_back({"text in 1 bit", 1, {}});
    cases.back().pages.push_back(textPage(1, 0));
    cases.back().pages.push_back(textPage(1, 40));
    cases.push_back({"text in 2 bits, inverted as exported", 2, {}});
    for (int i = 0; i < 3; ++i) {
        cases.back().pages.push_back(textPage(2, i * 36));
        cases.back().pages.back()->invert();
    }
    cases.push_back({"odd width whose rows end inside a byte", 1, {}});
    cases.back().pages.push_back(noisePage(1, 5, 13, 7));
    cases.back().pages.push_back(noisePage(1, 6, 1, 1));
    // Pages are compressed a few at a time on worker threads: more pages
    // than they hold, of sizes that differ from page to page, must come
    // back in their order with their own sides.
    cases.push_back({"more pages than the compression workers hold", 1, {}});
    for (int i = 0; i < 3 * BkWolCompressionPool::kMaxWorkers + 5; ++i)
        cases.back().pages.push_back(i % 3 ? noisePage(1, unsigned(20 + i), 40 + i, 30 + 2 * i)
                                           : textPage(1, i));

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRef cover = noisePage(c.bits, 99, 60, 80);
        WolBook book = writeAndRead(*cover, pointers(c.pages), {});
        ASSERT_EQ(c.pages.size(), book.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i) {
            const WolPicture& page = book.pages[i];
            EXPECT_EQ(c.bits, page.bits);
            EXPECT_EQ(c.pages[i]->getWidth(), page.width);
            EXPECT_EQ(c.pages[i]->getHeight(), page.height);
            EXPECT_TRUE(packedPixels(*c.pages[i]) == page.pixels) << "page " << i;
        }
        // The cover is stored inverted when it has 2 bits per pixel.
        std::vector<uint8_t> coverBytes = packedPixels(*cover);
        if (c.bits == 2)
            for (uint8_t& byte : coverBytes)
                byte = uint8_t(~byte);
        EXPECT_EQ(c.bits, book.cover.bits);
        EXPECT_EQ(60, book.cover.width);
        EXPECT_EQ(80, book.cover.height);
        EXPECT_TRUE(coverBytes == book.cover.pixels);
        EXPECT_EQ(c.pages.size(), book.header.pageCount);
    }
}

TEST(WolWriter, ExportPageSizeIsTheDevicesScreen) {
    // A 600 x 800 page at 2 bits holds 120,000 bytes before compression.
    PageRef cover = blankPage(2);
    PageRef page = textPage(2, 3);
    WolBook book = writeAndRead(*cover, {page.get()}, {});
    ASSERT_EQ(1u, book.pages.size());
    EXPECT_EQ(120000u, book.pages[0].pixels.size());
}

// The blocks hold page indexes as the reader resolves them: -1 the pages'
// catalog, -2 the "no page" mark.
TEST(WolWriter, PageTableListsEveryPage) {
    for (int pageCount : {1, 2, 3, 7}) {
        SCOPED_TRACE(pageCount);
        std::vector<PageRef> pages;
        for (int i = 0; i < pageCount; ++i)
            pages.push_back(blankPage(1, 16, 4));
        PageRef cover = blankPage(2, 8, 8);
        WolBook book = writeAndRead(*cover, pointers(pages), {});
        std::vector<int> a = {-1, 0};
        std::vector<int> l = {-1};
        for (int i = 1; i < pageCount; ++i) {
            a.insert(a.end(), {i, i});
            l.push_back(i);
        }
        const std::vector<int> z = {-2};
        std::vector<std::vector<int>> expected = {a, a, z, a, a, z, l, l, z, a, a, z};
        EXPECT_EQ(expected, book.pageTableBlocks);
    }
}

TEST(WolWriter, PageTableDirectoryOfThreePages) {
    std::vector<PageRef> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(noisePage(2, unsigned(i), 8, 2));
    PageRef cover = blankPage(2, 8, 8);
    WolBook book = writeAndRead(*cover, pointers(pages), {});
    // Relative to just after the opening tag: 52 bytes of directory and 12 of
    // closing tag, six A blocks of 6 values, two L blocks of 3, four Z of 1.
    const std::vector<uint32_t> expected = {64,  88,  112, 116, 140, 164, 168,
                                            180, 192, 196, 220, 244, 248};
    EXPECT_EQ(expected, book.pageTableDirectory);
}

// ------------------------------------------------------------- contents

TEST(WolWriter, BookWithoutEntriesListsItsTitle) {
    PageRef cover = blankPage(2, 8, 8);
    PageRef page = blankPage(1, 8, 8);
    WolBook book = writeAndRead(*cover, {page.get()}, {}, L"Only Title");
    ASSERT_EQ(1u, book.items.size());
    EXPECT_EQ("Only Title", book.items[0].first);
    EXPECT_EQ(0, book.items[0].second);
    EXPECT_EQ(1u, book.header.topLevelCount);
    EXPECT_EQ(0u, book.header.subcatalogOffset);
    EXPECT_TRUE(book.records.empty());
}

// The expected links name entries by their position in the list given.
struct Links {
    int parent, firstChild, nextSibling, previousSibling;
};

struct TreeCase {
    const char* name;
    std::vector<TocItem> toc;
    std::vector<Links> links;
};

TEST(WolWriter, ContentsLinksFormTheGivenTree) {
    const TreeCase cases[] = {
        {"two levels",
         {{1, 0, 0, 0, L"One"},
          {1, 1, 0, 0, L"One.1"},
          {1, 2, 0, 1, L"One.2"},
          {2, 0, 0, 1, L"Two"},
          {2, 1, 0, 2, L"Two.1"}},
         {{-1, 1, 3, -1}, {0, -1, 2, -1}, {0, -1, -1, 1}, {-1, 4, -1, 0}, {3, -1, -1, -1}}},
        {"a level-3 entry between two siblings",
         {{1, 0, 0, 0, L"A"}, {1, 1, 0, 0, L"A1"}, {1, 1, 1, 1, L"A1a"}, {1, 2, 0, 2, L"A2"}},
         {{-1, 1, -1, -1}, {0, 2, 3, -1}, {1, -1, -1, -1}, {0, -1, -1, 1}}},
        {"three levels under two parents",
         {{1, 0, 0, 0, L"A"},
          {1, 1, 0, 0, L"A1"},
          {1, 1, 1, 0, L"A1a"},
          {1, 1, 2, 1, L"A1b"},
          {2, 0, 0, 1, L"B"},
          {2, 1, 0, 2, L"B1"},
          {2, 1, 1, 2, L"B1a"}},
         {{-1, 1, 4, -1},
          {0, 2, -1, -1},
          {1, -1, 3, -1},
          {1, -1, -1, 2},
          {-1, 5, -1, 0},
          {4, 6, -1, -1},
          {5, -1, -1, -1}}},
        {"missing parent and missing sibling stay empty",
         {{1, 0, 0, 0, L"A"}, {2, 3, 0, 0, L"orphan"}, {1, 2, 0, 0, L"no first"}},
         {{-1, 2, -1, -1}, {-1, -1, -1, -1}, {0, -1, -1, -1}}},
    };
    std::vector<PageRef> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(blankPage(1, 8, 8));
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageRef cover = blankPage(2, 8, 8);
        WolBook book = writeAndRead(*cover, pointers(pages), c.toc);
        ASSERT_EQ(c.toc.size(), book.records.size());
        // Records come level by level; find each given entry's record.
        std::vector<int> recordOf;
        for (const TocItem& item : c.toc) {
            int found = -1;
            for (size_t r = 0; r < book.records.size(); ++r) {
                const WolRecord& record = book.records[r];
                if (record.level1 == item.level1 && record.level2 == item.level2 &&
                    record.level3 == item.level3)
                    found = int(r);
            }
            ASSERT_GE(found, 0);
            recordOf.push_back(found);
        }
        auto record = [&](int entry) { return entry < 0 ? -1 : recordOf[size_t(entry)]; };
        int previousLevel = 1;
        for (size_t i = 0; i < c.toc.size(); ++i) {
            SCOPED_TRACE(i);
            const WolRecord& got = book.records[size_t(recordOf[i])];
            const TocItem& item = c.toc[i];
            EXPECT_EQ(encodeUtf8(lString16(item.title)).c_str(), got.title);
            EXPECT_EQ(got.title, got.recordTitle);
            EXPECT_EQ(item.page, got.page);
            EXPECT_EQ(record(c.links[i].parent), got.parent);
            EXPECT_EQ(record(c.links[i].firstChild), got.firstChild);
            EXPECT_EQ(record(c.links[i].nextSibling), got.nextSibling);
            EXPECT_EQ(record(c.links[i].previousSibling), got.previousSibling);
        }
        for (const WolRecord& got : book.records) {
            int level = got.level3 ? 3 : got.level2 ? 2 : 1;
            EXPECT_GE(level, previousLevel) << "records not level by level";
            previousLevel = level;
        }
        // Only level-1 entries are catalog items, in their order.
        std::vector<std::pair<std::string, int>> items;
        int lowerCount = 0;
        for (const TocItem& item : c.toc) {
            if (item.level2 == 0 && item.level3 == 0)
                items.emplace_back(encodeUtf8(lString16(item.title)).c_str(), item.page);
            else
                ++lowerCount;
        }
        EXPECT_EQ(items, book.items);
        EXPECT_EQ(uint16_t(lowerCount), book.header.lowerCount);
    }
}

TEST(WolWriter, EntryPastTheLastPagePointsAtTheLastPage) {
    std::vector<PageRef> pages;
    for (int i = 0; i < 2; ++i)
        pages.push_back(blankPage(1, 8, 8));
    PageRef cover = blankPage(2, 8, 8);
    WolBook book =
        writeAndRead(*cover, pointers(pages), {{1, 0, 0, 1, L"last"}, {2, 0, 0, 9, L"beyond"}});
    ASSERT_EQ(2u, book.items.size());
    EXPECT_EQ(1, book.items[1].second);
    EXPECT_EQ(1, book.records[1].page);
}

TEST(WolWriter, RefusesEntriesWithNegativeValues) {
    SharedRef<BkStream> stream = createMemoryStream();
    BkWolWriter writer;
    ASSERT_TRUE(writer.open(stream));
    const int rows[][4] = {{-1, 0, 0, 0}, {1, -1, 0, 0}, {1, 1, -1, 0}, {1, 0, 0, -1}};
    for (const auto& row : rows)
        EXPECT_FALSE(writer.addTocItem(row[0], row[1], row[2], row[3], L"x"));
    EXPECT_FALSE(writer.isFailed()) << "a refused entry does not spoil the book";
}

// ------------------------------------------------------- texts and limits

TEST(WolWriter, TextsAreWrittenInWindows1251) {
    struct Case {
        const char* name;
        const wchar_t* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"Cyrillic", L"\x041F\x0440\x0438\x0432\x0435\x0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"euro sign and quotes of the code page", L"\x20AC \x201E\x201C", "\x88 \x84\x93"},
        {"characters the code page lacks", L"A\x65E5\x672C\x0101Z", "A???Z"},
        {"line break inside a title", L"Part\r\nOne", "Part  One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRef cover = blankPage(2, 8, 8);
        PageRef page = blankPage(1, 8, 8);
        WolBook book = writeAndRead(*cover, {page.get()}, {{1, 0, 0, 0, c.text}}, c.text);
        EXPECT_EQ(c.bytes, book.info[0].second);
        ASSERT_EQ(1u, book.items.size());
        EXPECT_EQ(c.bytes, book.items[0].first);
        ASSERT_EQ(1u, book.records.size());
        EXPECT_EQ(c.bytes, book.records[0].title);
        EXPECT_EQ(c.bytes, book.records[0].recordTitle);
    }
}

TEST(WolWriter, LongTitlesAreCutAtTheirLimits) {
    lString16 longTitle;
    longTitle.append(BK_WOL_MAX_TITLE_BYTES + 10, L'w');
    lString16 fiftyChars;
    fiftyChars.append(50, L'q');
    PageRef cover = blankPage(2, 8, 8);
    PageRef page = blankPage(1, 8, 8);
    WolBook book = writeAndRead(*cover, {page.get()},
                                {{1, 0, 0, 0, longTitle.c_str()}, {2, 0, 0, 0, fiftyChars.c_str()}},
                                longTitle);
    ASSERT_EQ(2u, book.records.size());
    EXPECT_EQ(size_t(BK_WOL_MAX_TITLE_BYTES), book.records[0].title.size());
    EXPECT_EQ(size_t(BK_WOL_MAX_TITLE_BYTES), book.items[0].first.size());
    // The record keeps 47 bytes; the title block keeps it whole.
    EXPECT_EQ(std::string(47, 'q'), book.records[1].recordTitle);
    EXPECT_EQ(std::string(50, 'q'), book.records[1].title);
    EXPECT_EQ(size_t(BK_WOL_MAX_INFO_TEXT_BYTES), book.info[0].second.size());
}

TEST(WolWriter, LowerLevelEntriesStopAtTheirCount) {
    SharedRef<BkStream> stream = createMemoryStream();
    BkWolWriter writer;
    ASSERT_TRUE(writer.open(stream));
    PageRef cover = blankPage(2, 8, 8);
    PageRef page = blankPage(1, 8, 8);
    ASSERT_TRUE(writer.addCoverImage(*cover));
    ASSERT_TRUE(writer.addImage(*page));
    EXPECT_EQ(1, writer.getPageCount());
    ASSERT_TRUE(writer.addTocItem(1, 0, 0, 0, L"top"));
    for (int i = 1; i <= BK_WOL_MAX_LOWER_ENTRIES; ++i)
        ASSERT_TRUE(writer.addTocItem(1, i, 0, 0, L"s"));
    EXPECT_FALSE(writer.addTocItem(1, BK_WOL_MAX_LOWER_ENTRIES + 1, 0, 0, L"one too many"));
    EXPECT_TRUE(writer.addTocItem(2, 0, 0, 0, L"top-level entries still count"));
    ASSERT_TRUE(writer.close());
    WolBook book;
    std::string error;
    ASSERT_TRUE(readWolBook(streamBytes(stream), book, error)) << error;
    EXPECT_EQ(uint16_t(BK_WOL_MAX_LOWER_ENTRIES), book.header.lowerCount);
    EXPECT_EQ(size_t(BK_WOL_MAX_LOWER_ENTRIES) + 2, book.records.size());
    EXPECT_EQ(2u, book.items.size());
}

// ---------------------------------------------------------------- layout

void putPixels(BkDrawBuf& buffer, uint8_t byte) {
    buffer.getScanLine(0)[0] = byte;
}

// A one-page book small enough to lay out by hand: offsets below are worked
// out from the sizes of its parts.
TEST(WolWriter, SmallBookHasTheExactHeaderAndRecords) {
    SharedRef<BkStream> stream = createMemoryStream();
    BkWolWriter writer;
    ASSERT_TRUE(writer.open(stream));
    ASSERT_TRUE(writer.addBookInfo(L"T", L"", L"", L"", L"", L"", L"", L"", L""));  // 108 bytes
    BkGrayDrawBuf cover(4, 1, 2);
    putPixels(cover, 0x1B);  // inverted 0xE4: flag, literal, 0 = 3 bytes after the 10
    ASSERT_TRUE(writer.addCoverImage(cover));
    BkGrayDrawBuf page(8, 1, 1);
    putPixels(page, 0x81);
    ASSERT_TRUE(writer.addImage(page));
    ASSERT_TRUE(writer.addTocItem(1, 0, 0, 0, L"A"));
    ASSERT_TRUE(writer.addTocItem(1, 1, 0, 0, L"B"));
    ASSERT_TRUE(writer.close());
    std::vector<uint8_t> file = streamBytes(stream);

    // header 0..127, info 128..235, cover 236..248, "<wolf>\r\n" 249,
    // "<catalog>" 257, "<img" 266 (52-byte tag, 3 bytes, "</img>"), text
    // section ends at 344; contents catalog 344..380, "<subcatalog>" 381,
    // records 393 and 473, titles 553, page table 571 to the end at 732.
    std::vector<uint8_t> header(128, 0);
    memcpy(header.data(), "WolfEbook1.11", 13);
    const std::pair<int, std::vector<uint8_t>> fields[] = {
        {17, {1}},
        {18, {2}},
        {23, {108, 0}},       // book information
        {25, {13, 0, 0, 0}},  // cover section
        {29, {1}},
        {30, {37, 0, 0, 0}},   // contents catalog
        {34, {1, 0, 0, 0}},    // top-level entries
        {38, {95, 0, 0, 0}},   // text section
        {60, {161, 0, 0, 0}},  // page table
        {64, {1}},
        {66, {1, 0, 0, 0}},        // pages
        {75, {1, 0, 0, 0}},        // pages again
        {95, {1, 0}},              // lower-level entries
        {97, {0x7D, 0x01, 0, 0}},  // "<subcatalog>" at 381
    };
    for (const auto& field : fields)
        memcpy(&header[size_t(field.first)], field.second.data(), field.second.size());
    ASSERT_EQ(732u, file.size());
    EXPECT_EQ(header, std::vector<uint8_t>(file.begin(), file.begin() + 128));

    auto record = [](uint32_t titleOffset, uint32_t child, uint32_t parent, uint8_t level2,
                     char title) {
        std::vector<uint8_t> bytes(80, 0);
        bytes[0] = 17;  // the page's "<img" 266 - "<wolf>" 249
        bytes[4] = uint8_t(titleOffset);
        bytes[5] = uint8_t(titleOffset >> 8);
        bytes[8] = 2;  // title and blank
        bytes[20] = uint8_t(child);
        bytes[21] = uint8_t(child >> 8);
        bytes[24] = uint8_t(parent);
        bytes[25] = uint8_t(parent >> 8);
        bytes[29] = level2;
        bytes[30] = 1;
        bytes[32] = uint8_t(title);
        return bytes;
    };
    EXPECT_EQ(record(553, 473, 0, 0, 'A'), std::vector<uint8_t>(&file[393], &file[473]));
    EXPECT_EQ(record(555, 0, 393, 1, 'B'), std::vector<uint8_t>(&file[473], &file[553]));
    EXPECT_EQ("A B \x08</subcatalog>", std::string(&file[553], &file[571]));
}

// --------------------------------------------------------------- failures

TEST(WolWriter, CallsOutOfOrderSpoilTheBook) {
    struct Case {
        const char* name;
        void (*steps)(BkWolWriter&, BkDrawBuf&);
    };
    const Case cases[] = {
        {"page before the cover", [](BkWolWriter& w, BkDrawBuf& b) { w.addImage(b); }},
        {"book information after the cover",
         [](BkWolWriter& w, BkDrawBuf& b) {
             w.addCoverImage(b);
             w.addBookInfo(L"", L"", L"", L"", L"", L"", L"", L"", L"");
         }},
        {"two covers",
         [](BkWolWriter& w, BkDrawBuf& b) {
             w.addCoverImage(b);
             w.addCoverImage(b);
         }},
        {"no page", [](BkWolWriter& w, BkDrawBuf& b) { w.addCoverImage(b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BkGrayDrawBuf buffer(8, 8, 1);
        BkWolWriter writer;
        ASSERT_TRUE(writer.open(createMemoryStream()));
        c.steps(writer, buffer);
        EXPECT_FALSE(writer.close());
    }
}

TEST(WolWriter, RefusesPicturesItCannotStore) {
    struct Case {
        const char* name;
        std::unique_ptr<BkDrawBuf> buffer;
    };
    Case cases[] = {
        {"colour buffer", std::unique_ptr<BkDrawBuf>(new BkColorDrawBuf(8, 8))},
        {"empty buffer", std::unique_ptr<BkDrawBuf>(new BkGrayDrawBuf(0, 0, 1))},
        {"wider than the header's field",
         std::unique_ptr<BkDrawBuf>(new BkGrayDrawBuf(BK_WOL_MAX_PICTURE_SIDE + 1, 1, 1))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        BkWolWriter writer;
        ASSERT_TRUE(writer.open(createMemoryStream()));
        EXPECT_FALSE(writer.addCoverImage(*c.buffer));
        EXPECT_TRUE(writer.isFailed());
    }
    // The largest side the field holds is taken.
    BkGrayDrawBuf widest(BK_WOL_MAX_PICTURE_SIDE, 1, 1);
    BkWolWriter writer;
    ASSERT_TRUE(writer.open(createMemoryStream()));
    EXPECT_TRUE(writer.addCoverImage(widest));
}

// A stream that takes only so many bytes, as a full disk does.
class FullStream : public BkStream {
public:
    explicit FullStream(uint32_t room) : room(room) {}
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        int64_t target = origin == BK_SEEK_CUR   ? position + offset
                         : origin == BK_SEEK_END ? size + offset
                                                 : offset;
        if (target < 0 || target > size) return BK_RES_FAIL;
        position = uint32_t(target);
        if (newPos) *newPos = position;
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_FAIL; }
    BkStreamResult read(void*, uint32_t, uint32_t* bytesRead) override {
        if (bytesRead) *bytesRead = 0;
        return BK_RES_FAIL;
    }
    BkStreamResult write(const void*, uint32_t count, uint32_t* bytesWritten) override {
        uint32_t taken = position + count <= room ? count : room > position ? room - position : 0;
        position += taken;
        if (position > size) size = position;
        if (bytesWritten) *bytesWritten = taken;
        return taken == count ? BK_RES_OK : BK_RES_FAIL;
    }
    bool eof() override { return position >= size; }

private:
    uint32_t room;
    uint32_t position = 0;
    uint32_t size = 0;
};

TEST(WolWriter, FailedWritesAreReported) {
    PageRef cover = noisePage(2, 1, 40, 40);
    PageRef page = noisePage(1, 2, 64, 64);
    auto writeTo = [&](const SharedRef<BkStream>& stream) {
        BkWolWriter writer;
        writer.open(stream);
        writer.addBookInfo(L"T", L"", L"", L"", L"", L"", L"", L"", L"");
        writer.addCoverImage(*cover);
        writer.addImage(*page);
        writer.addTocItem(1, 0, 0, 0, L"Chapter");
        return writer.close();
    };
    SharedRef<BkStream> whole = createMemoryStream();
    ASSERT_TRUE(writeTo(whole));
    const uint32_t size = whole->getSize();
    // Full in the header, the information, the cover, a page, the contents
    // and the last byte of the page table.
    for (uint32_t room : {0u, 130u, 200u, 700u, size - 200, size - 1}) {
        SCOPED_TRACE(room);
        EXPECT_FALSE(writeTo(SharedRef<BkStream>(new FullStream(room))));
    }
    EXPECT_TRUE(writeTo(SharedRef<BkStream>(new FullStream(size))));
    BkWolWriter writer;
    EXPECT_FALSE(writer.open(SharedRef<BkStream>()));
}

// Pages are written a few behind addImage: a disk that fills up half-way
// through a long book still fails it, at a later page or at close().
TEST(WolWriter, PageWriteFailingBehindTheDrawingIsReported) {
    PageRef cover = noisePage(2, 1, 40, 40);
    std::vector<PageRef> pages;
    for (int i = 0; i < 4 * BkWolCompressionPool::kMaxWorkers; ++i)
        pages.push_back(noisePage(1, unsigned(i), 64, 64));
    BkWolWriter writer;
    ASSERT_TRUE(writer.open(SharedRef<BkStream>(new FullStream(9000))));  // about 12 pages
    writer.addCoverImage(*cover);
    size_t accepted = 0;
    while (accepted < pages.size() && writer.addImage(*pages[accepted]))
        ++accepted;
    EXPECT_FALSE(writer.close());
    EXPECT_TRUE(writer.isFailed());
    EXPECT_LT(accepted, pages.size()) << "addImage goes on failing once a write failed";
}

// ------------------------------------------------------------------ files

std::string makeTempFolder() {
    char pattern[] = "/tmp/wolwriter-XXXXXX";
    return std::string(mkdtemp(pattern));
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeFolder(const std::string& folder) {
    for (const std::string& name : folderEntries(folder)) {
        std::string path = folder + "/" + name;
        if (rmdir(path.c_str()) != 0) unlink(path.c_str());
    }
    rmdir(folder.c_str());
}

bool writeSmallBook(BkWolWriter& writer, bool withPage) {
    PageRef cover = blankPage(2, 8, 8);
    PageRef page = noisePage(1, 3, 16, 16);
    writer.addBookInfo(L"Book", L"", L"", L"", L"", L"", L"", L"", L"");
    writer.addCoverImage(*cover);
    if (withPage) writer.addImage(*page);
    return writer.close();
}

TEST(WolWriter, FileAppearsWholeWithTheStreamsBytes) {
    std::string folder = makeTempFolder();
    std::string path = folder + "/book.wol";
    BkWolWriter toFile;
    ASSERT_TRUE(toFile.openFile(decodeUtf8(path.c_str(), -1)));
    ASSERT_TRUE(writeSmallBook(toFile, true));
    SharedRef<BkStream> stream = createMemoryStream();
    BkWolWriter toStream;
    ASSERT_TRUE(toStream.open(stream));
    ASSERT_TRUE(writeSmallBook(toStream, true));

    std::vector<uint8_t> expected = streamBytes(stream);
    std::string text = fileText(path);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), text);
    EXPECT_EQ(std::vector<std::string>{"book.wol"}, folderEntries(folder));
    removeFolder(folder);
}

TEST(WolWriter, UnfinishedBookLeavesTheTargetAlone) {
    std::string folder = makeTempFolder();
    std::string path = folder + "/book.wol";
    {
        std::ofstream old(path, std::ios::binary);
        old << "an older book";
    }
    BkWolWriter writer;
    ASSERT_TRUE(writer.openFile(decodeUtf8(path.c_str(), -1)));
    EXPECT_FALSE(writeSmallBook(writer, false));
    EXPECT_EQ("an older book", fileText(path));
    EXPECT_EQ(std::vector<std::string>{"book.wol"}, folderEntries(folder));
    removeFolder(folder);
}

TEST(WolWriter, ReplacedBookKeepsItsPermissionsAndLink) {
    std::string folder = makeTempFolder();
    mkdir((folder + "/books").c_str(), 0755);
    std::string real = folder + "/books/book.wol";
    std::string link = folder + "/book.wol";
    {
        std::ofstream old(real, std::ios::binary);
        old << "an older book";
    }
    chmod(real.c_str(), 0640);
    ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
    BkWolWriter writer;
    ASSERT_TRUE(writer.openFile(decodeUtf8(link.c_str(), -1)));
    ASSERT_TRUE(writeSmallBook(writer, true));

    struct stat info;
    ASSERT_EQ(0, lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    ASSERT_EQ(0, stat(real.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    WolBook book;
    std::string error;
    std::string text = fileText(real);
    EXPECT_TRUE(readWolBook(std::vector<uint8_t>(text.begin(), text.end()), book, error)) << error;
    EXPECT_EQ(std::vector<std::string>{"book.wol"}, folderEntries(folder + "/books"));
    removeFolder(folder + "/books");
    removeFolder(folder);
}

TEST(WolWriter, DroppedWriterLeavesNoTemporaryFile) {
    std::string folder = makeTempFolder();
    std::string path = folder + "/book.wol";
    {
        BkWolWriter writer;
        ASSERT_TRUE(writer.openFile(decodeUtf8(path.c_str(), -1)));
        std::vector<std::string> written = folderEntries(folder);
        ASSERT_EQ(1u, written.size()) << "the book is written beside its target";
        // A name that says what it is, should a killed export leave it.
        EXPECT_TRUE(isTemporaryNameOf(written[0], ".book.wol.partial-")) << written[0];
    }  // no cover and no page: the destructor's close fails
    EXPECT_TRUE(folderEntries(folder).empty());
    removeFolder(folder);
}

TEST(WolWriter, OldPartialFilesOfKilledExportsAreRemoved) {
    std::string folder = makeTempFolder();
    std::string path = folder + "/book.wol";
    const char* kept[] = {".book.wol.partial-Fresh1", ".other.wol.partial-Old123",
                          "book.wol.Old123"};
    for (const char* name : {".book.wol.partial-Fresh1", ".book.wol.partial-Old123",
                             ".other.wol.partial-Old123", "book.wol.Old123"}) {
        std::string file = folder + "/" + name;
        std::ofstream(file, std::ios::binary) << "ten megabytes of a killed export";
        if (strstr(name, "Old123")) {
            struct timeval past[2];
            gettimeofday(&past[0], nullptr);
            past[0].tv_sec -= kStaleTemporarySeconds + 60;
            past[1] = past[0];
            ASSERT_EQ(0, utimes(file.c_str(), past));
        }
    }
    BkWolWriter writer;
    ASSERT_TRUE(writer.openFile(decodeUtf8(path.c_str(), -1)));
    ASSERT_TRUE(writeSmallBook(writer, true));
    std::vector<std::string> left = folderEntries(folder);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back("book.wol");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, left);
    removeFolder(folder);
}

TEST(WolWriter, UnwritablePathsFail) {
    std::string folder = makeTempFolder();
    mkdir((folder + "/a folder").c_str(), 0755);
    const std::string paths[] = {
        folder + "/missing/book.wol",  // folder does not exist
        folder + "/a folder",          // a folder stands there
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        BkWolWriter writer;
        if (writer.openFile(decodeUtf8(path.c_str(), -1))) {
            EXPECT_FALSE(writeSmallBook(writer, true));
        }
        EXPECT_FALSE(writer.close());
    }
    std::vector<std::string> left = folderEntries(folder);
    EXPECT_EQ(std::vector<std::string>{"a folder"}, left) << "no temporary file is left";
    EXPECT_TRUE(folderEntries(folder + "/a folder").empty());
    removeFolder(folder);
}

TEST(WolWriter, DestructorFinishesTheBook) {
    SharedRef<BkStream> stream = createMemoryStream();
    PageRef cover = blankPage(2, 8, 8);
    PageRef page = blankPage(1, 8, 8);
    {
        BkWolWriter writer;
        ASSERT_TRUE(writer.open(stream));
        ASSERT_TRUE(writer.addCoverImage(*cover));
        ASSERT_TRUE(writer.addImage(*page));
    }
    WolBook book;
    std::string error;
    EXPECT_TRUE(readWolBook(streamBytes(stream), book, error)) << error;
    EXPECT_EQ(1u, book.pages.size());
}

}  // namespace
