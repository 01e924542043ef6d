// The book file of dedicated reading devices ("WolfEbook1.11"): a 128-byte
// header, a block of tagged book information, a cover picture, one
// compressed bitmap per page, a table of contents of up to three levels and
// a page table. The writer takes pages already drawn and knows nothing of the
// document.
//
// File layout, in order (numbers little-endian, texts windows-1251):
//   header        128 bytes, patched by close()
//   book info     "<title>" text CR LF, "<subject>" ..., "<ISBN>" text CR LF
//   cover         10-byte picture header (1, width, bits, row bytes, height),
//                 the compressed pixels and a 0 byte
//   text section  "<wolf>" CR LF, "<catalog>", per page "<img bitcount=B
//                 compact=1 width=W height=H length=L>" L bytes "</img>",
//                 "</catalog>", "</wolf>"
//   contents      "<catalog>" ("<item>" title "</item>" page offset)...
//                 "</catalog>", then with entries "<subcatalog>" 80-byte
//                 records, the titles each followed by a blank, 0x08,
//                 "</subcatalog>"
//   page table    "<pagetable ver=\"021211 \">", a directory of 13 offsets,
//                 "</pagetable>", twelve blocks of page offsets
// Page offsets in the contents are counted from the start of "<wolf>"; all
// other offsets are file offsets (from the position where open() found the
// stream).
//
// Header: "WolfEbook1.11" at 0; fixed bytes 17 = 1, 18 = 2, 29 = 1, 64 = 1;
// then, as written by close(): 23 book-info length (16-bit), 25 cover size
// (picture header included, 32-bit), 30 contents catalog size ("<catalog>"
// to "</catalog>"), 34 top-level entries, 38 text section size ("<wolf>" to
// "</wolf>"), 60 page-table size (opening tag to the last block), 66 and 75
// pages, 95 entries of levels 2 and 3 (16-bit), 97 offset of "<subcatalog>"
// (0 without entries); all other bytes 0.
#ifndef OMBREL_BKWOLWRITER_H
#define OMBREL_BKWOLWRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bkdrawbuf.h"
#include "bkref.h"
#include "bkstream.h"
#include "bkstring.h"

class BkWolCompressionPool;

// ------------------------------------------------------------ compression

// The pictures' compression ("compact=1"): LZSS over a ring of
// BK_WOL_LZSS_RING_SIZE bytes that starts filled with blanks (0x20), writing
// at position RING_SIZE - MAX_MATCH. Output comes in blocks of one flag byte
// and up to eight items; flag bit i (least significant first) is 1 for a
// literal byte and 0 for a match of two bytes: the low 8 bits of the ring
// position, then its high 4 bits in the upper nibble and the length - 3 in
// the lower nibble. Unused flag bits of the last block are 0.
const int BK_WOL_LZSS_RING_SIZE = 4096;
const int BK_WOL_LZSS_MIN_MATCH = 3;
const int BK_WOL_LZSS_MAX_MATCH = 18;

// The most bytes compressWolLzss can add for `size` input bytes.
inline size_t wolLzssBound(size_t size) {
    return size * 9 / 8 + 18;
}

// Appends the compressed form of `size` bytes at `data` to `out` (nothing
// for an empty input). The picture's trailing 0 byte is the caller's.
void compressWolLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// ------------------------------------------------------------- the writer

// Limits that keep every count and length inside its header or record field
// whatever the book holds.
const int BK_WOL_MAX_PICTURE_SIDE = 0xFFFF;  // the cover header's 16-bit fields
// Each book-information text; nine of them and their tags fit the 16-bit
// length of the block.
const int BK_WOL_MAX_INFO_TEXT_BYTES = 4096;
// A contents title; with its blank it fits the record's 16-bit length.
const int BK_WOL_MAX_TITLE_BYTES = 0xFFFE;
// Entries of levels 2 and 3, counted in a 16-bit header field.
const int BK_WOL_MAX_LOWER_ENTRIES = 0xFFFF;
// Bytes of a title copied into its 80-byte record (zero-filled after it).
const int BK_WOL_RECORD_TITLE_BYTES = 47;

// Writes one book. Calls go in file order: open (or openFile), addBookInfo
// (without it the block is written with empty texts), addCoverImage,
// addImage for every page; addTocItem at any time before close. A call out
// of that order, a picture the writer cannot take or a failed write returns
// false and makes the book failed: later calls do nothing and close()
// returns false.
//
// Pages are compressed on worker threads (BkWolCompressionPool) and
// written in the order they came, a few pages behind addImage: a failed
// write then shows at a later addImage or at close(). The memory held stays
// bounded by the pool's few pages.
//
// Texts are wide and written in windows-1251; characters that code page
// lacks become '?', and control characters (line breaks inside a title)
// become blanks, since the tags and title lists are line and blank
// separated. Texts longer than their limit above are cut.
class BkWolWriter {
public:
    BkWolWriter();
    // Runs close() when the book is still open.
    ~BkWolWriter();
    BkWolWriter(const BkWolWriter&) = delete;
    BkWolWriter& operator=(const BkWolWriter&) = delete;

    // Writes the header at the stream's position; the writer keeps a share of
    // the stream until close(). False for a null stream or a failed write.
    bool open(const SharedRef<BkStream>& stream);
    // Writes the book into a temporary file beside `path` (UTF-8 on disk),
    // named .NAME.partial-XXXXXX; close() flushes it to the disk and renames
    // it over `path`, so a book that cannot be finished never appears there
    // and an existing file stays as it was (the temporary file is deleted).
    // Partial files of the same name that a killed export left in the folder
    // more than kStaleTemporarySeconds ago are removed first. Memory does
    // not grow with the book. False when the temporary file cannot be made.
    bool openFile(const lString16& path);

    // The book-information block; the title is also the contents' single
    // item when no entry is added.
    bool addBookInfo(const lString16& title, const lString16& subject, const lString16& author,
                     const lString16& adapter, const lString16& translator,
                     const lString16& publisher, const lString16& timePublish,
                     const lString16& introduction, const lString16& isbn);

    // The cover: the buffer's pixels, inverted when it has 2 bits per pixel.
    // Takes gray buffers of 1 or 2 bits per pixel with sides 1 ..
    // BK_WOL_MAX_PICTURE_SIDE; false for any other.
    bool addCoverImage(BkDrawBuf& buffer);
    // The next page, its pixels as they are. The same buffers as the cover.
    // Pictures are stored row after row, (width * bits + 7) / 8 bytes a row.
    bool addImage(BkDrawBuf& buffer);

    // A contents entry at level 1 (level2 and level3 0), 2 (level3 0) or 3;
    // numbers count from 1 within the parent; pageIndex counts the pages
    // added (0 the first). Links to the entry's parent and previous sibling
    // are made from the numbers. False (entry not added, book not failed)
    // for negative values or beyond BK_WOL_MAX_LOWER_ENTRIES lower entries.
    // An index past the last page written points at the last page.
    bool addTocItem(int level1, int level2, int level3, int pageIndex, const lString16& title);

    // Finishes the book: closes the pages' catalog and the text section,
    // writes the contents and the page table and patches the header; with
    // openFile, writes the file. False when the book failed, has no cover or
    // no page, or a write fails. The writer then holds no stream; a second
    // call returns the first one's result.
    bool close();

    // Gives the book up: it fails, and close() writes nothing (with
    // openFile, an existing file stays as it was).
    void abandon() { failed = true; }
    bool isFailed() const { return failed; }
    // Pages taken by addImage, written or still being compressed.
    int getPageCount() const { return int(pageOffsets.size() + pendingPages.size()); }

private:
    enum class Stage { Idle, HeaderWritten, InfoWritten, CoverWritten, Closed };

    // A contents entry and the links made for it.
    struct TocEntry {
        int level1;  // 0 when that level is not used
        int level2;
        int level3;
        int pageIndex;
        std::string title;  // windows-1251
        int recordIndex;    // in the record table, set by close()
        // Indexes into tocEntries, -1 when absent.
        int parent;
        int firstChild;
        int nextSibling;
        int previousSibling;

        int level() const { return level3 ? 3 : level2 ? 2 : 1; }
    };
    typedef std::array<int, 3> TocNumbers;

    bool begin(const SharedRef<BkStream>& stream);
    bool writeBytes(const void* bytes, size_t count);
    bool writeBytes(const std::vector<uint8_t>& bytes) {
        return writeBytes(bytes.data(), bytes.size());
    }
    bool fail();
    bool acceptsPicture(BkDrawBuf& buffer);
    static void packRows(BkDrawBuf& buffer, bool invert, std::vector<uint8_t>& into);
    bool writePage(const std::vector<uint8_t>& compressed);
    bool writeCompressedPages(bool waitForAll);
    void linkTocEntry(int index);
    void assignRecordIndexes();
    uint32_t relativePageOffset(int pageIndex) const;
    bool writeContents();
    bool writePageTable();
    bool patchHeader();
    bool finish();

    SharedRef<BkStream> stream;
    OMFileReplacement replacement;  // openFile's temporary file, fd -1 otherwise
    Stage stage = Stage::Idle;
    bool failed = false;
    bool closeResult = false;
    uint32_t streamStart = 0;  // stream position of the header
    uint32_t written = 0;      // file offset of the next byte

    std::string title;  // windows-1251
    uint16_t bookInfoLength = 0;
    uint32_t coverSectionSize = 0;
    uint32_t textSectionSize = 0;
    uint32_t pageTableSize = 0;
    uint32_t pageCatalogStart = 0;  // "<catalog>" before the first page
    uint32_t coverEnd = 0;          // where "<wolf>" starts
    bool pageCatalogOpen = false;
    uint32_t topLevelCount = 0;
    int lowerLevelCount = 0;
    bool lowerLimitLogged = false;
    uint32_t subcatalogStart = 0;  // 0 without entries
    uint32_t catalogBlockSize = 0;
    std::vector<TocEntry> tocEntries;
    std::map<TocNumbers, int> latestEntryByNumbers;  // the newest entry with those numbers
    std::vector<uint32_t> pageOffsets;               // file offsets of the "<img" tags

    // The sides and depth of a page handed to the pool.
    struct PageShape {
        int width;
        int height;
        int bits;
    };
    std::unique_ptr<BkWolCompressionPool> pool;  // made by the first page
    std::deque<PageShape> pendingPages;          // in the pool, oldest first
};

#endif
