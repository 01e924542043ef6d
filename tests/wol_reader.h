// A reader of WOL book files for the tests, written from the file layout
// alone: it shares no code with the writer. It walks the whole file in
// order, checks every tag, size and count against the header, follows every
// offset to what it must point at and decompresses every picture.
#ifndef OMBREL_TESTS_WOL_READER_H
#define OMBREL_TESTS_WOL_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Decompresses "compact=1" data until `expected` bytes came out or the input
// ends; *consumed receives the input bytes used.
std::vector<uint8_t> wolDecompress(const uint8_t* data, size_t size, size_t expected,
                                   size_t* consumed);

struct WolHeader {
    uint16_t infoLength = 0;
    uint32_t coverSize = 0;
    uint32_t catalogSize = 0;
    uint32_t topLevelCount = 0;
    uint32_t textSize = 0;
    uint32_t pageTableSize = 0;
    uint32_t pageCount = 0;
    uint32_t pageCountCopy = 0;
    uint16_t lowerCount = 0;
    uint32_t subcatalogOffset = 0;
};

struct WolPicture {
    uint32_t offset = 0;  // file offset of the "<img" tag (pages) or the picture header
    int bits = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // decompressed
};

struct WolRecord {
    int page = -1;            // index of the page its offset lands on
    std::string title;        // from the title block (without the blank)
    std::string recordTitle;  // the copy inside the record
    int level1 = 0;
    int level2 = 0;
    int level3 = 0;
    // Record indexes, -1 for none.
    int previousSibling = -1;
    int nextSibling = -1;
    int firstChild = -1;
    int parent = -1;
};

struct WolBook {
    WolHeader header;
    std::vector<std::pair<std::string, std::string>> info;  // tag and text, in order
    WolPicture cover;
    uint32_t textStart = 0;  // file offset of "<wolf>"
    uint32_t pageCatalogOffset = 0;
    std::vector<WolPicture> pages;
    // The contents' top-level items: title and the page its offset lands on.
    std::vector<std::pair<std::string, int>> items;
    std::vector<WolRecord> records;
    // The page table's twelve blocks, each value turned into a page index,
    // -1 for the pages' catalog and -2 for the "no page" mark.
    std::vector<std::vector<int>> pageTableBlocks;
    std::vector<uint32_t> pageTableDirectory;  // relative to just after the opening tag
};

// Parses a whole file. False with a message naming the first fault.
bool readWolBook(const std::vector<uint8_t>& file, WolBook& book, std::string& error);

#endif
