// The book writer: header, book information, pictures, contents and page
// table.
#include "bkwolwriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bkencoding.h"
#include "bkfilelock.h"
#include "bklog.h"
#include "bkwolwriter_pool.h"

namespace {

// An export killed half-way leaves its partial file (up to the size of a
// book) beside the target: the next export to that name clears old ones.
void removeStalePartials(const lString16& path) {
    // The clean-up works on a UTF-8 copy of the path, and the prefix it yields still carries the
    // folder, which is split off below.
    lString8 utf8 = encodeUtf8(path);
    std::string prefix = temporaryPrefixFor(std::string(utf8.c_str(), size_t(utf8.length())),
                                            BkTemporaryName::HiddenPartial);
    // A prefix without a slash lies in the current folder, and one whose only slash comes first
    // lies in the root: "/x" gives "/", where cutting at the slash would leave an empty folder
    // name.
    size_t slash = prefix.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : prefix.substr(0, slash);
    removeStaleTemporaries(folder, slash == std::string::npos ? prefix : prefix.substr(slash + 1));
}

const int kHeaderSize = 128;
const char kSignature[] = "WolfEbook1.11";
const char kTextSectionOpen[] = "<wolf>\r\n";
const char kTextSectionClose[] = "</wolf>";
const char kCatalogOpen[] = "<catalog>";
const char kCatalogClose[] = "</catalog>";
const char kItemOpen[] = "<item>";
const char kItemClose[] = "</item>";
const char kSubcatalogOpen[] = "<subcatalog>";
const char kSubcatalogClose[] = "</subcatalog>";
const char kPageTableOpen[] = "<pagetable ver=\"021211 \">";
const char kPageTableClose[] = "</pagetable>";
const uint8_t kTitleListEnd = 0x08;
const int kRecordSize = 80;
// The title starts at byte 32 of an 80-byte record, which leaves it 48 bytes at most.
const int kRecordTitleOffset = 32;
const int kPageTableBlocks = 12;
const uint32_t kNoPageMark = 0xFFFFFFFFu;

// Header fields patched by close().
const int kInfoLengthField = 23;
// The fields are packed without alignment: the information length fills bytes 23-24, the cover
// size 25-28, then comes the constant byte 29 of initialHeader(), and the catalog size fills
// 30-33. Moving one offset makes neighbours overwrite each other.
const int kCoverSizeField = 25;
const int kCatalogSizeField = 30;
const int kTopLevelCountField = 34;
const int kTextSizeField = 38;
const int kPageTableSizeField = 60;
const int kPageCountField = 66;
const int kPageCountCopyField = 75;
const int kLowerCountField = 95;
const int kSubcatalogField = 97;

// Writes the low 16 bits byte by byte, so it works at odd offsets and on a machine of either byte
// order: 0x1234 becomes 34 12. Higher bits are dropped, which putLE32 relies on for its lower
// half.
void putLE16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void putLE32(uint8_t* at, uint32_t value) {
    putLE16(at, value);
    putLE16(at + 2, value >> 16);
}

void appendLE16(std::vector<uint8_t>& out, uint32_t value) {
    // The vector grows first and the address is taken afterwards, because growing may move the
    // bytes.
    out.resize(out.size() + 2);
    putLE16(&out[out.size() - 2], value);
}

void appendLE32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    putLE32(&out[out.size() - 4], value);
}

void appendText(std::vector<uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + strlen(text));
}

void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Wide text in windows-1251, '?' for what the code page lacks; control
// characters become blanks so that no text breaks a tag line or the
// blank-separated title list. At most maxBytes bytes.
std::string toCodePage(const lString16& text, int maxBytes) {
    static const unsigned char* const* table = findReverseCharsetTable(L"windows-1251");
    lString8 encoded = encodeWithTable(text, table);
    // The cut comes after the encoding, so maxBytes counts bytes of the file. The code page has
    // one byte per character, so no character is split.
    std::string bytes(encoded.c_str(), size_t(std::min(encoded.length(), maxBytes)));
    // The cast below matters where char is signed: Cyrillic letters lie above 0x7F, would compare
    // as negative numbers and would all become blanks.
    for (char& byte : bytes)
        if (uint8_t(byte) < 0x20) byte = ' ';
    return bytes;
}

// Used twice: begin() writes it as a placeholder that keeps the room, and patchHeader() starts
// from it again, so the constant bytes are the same both times.
std::vector<uint8_t> initialHeader() {
    std::vector<uint8_t> header(kHeaderSize, 0);
    memcpy(header.data(), kSignature, sizeof kSignature - 1);
    header[17] = 1;
    header[18] = 2;
    header[29] = 1;
    header[34] = 1;  // becomes the top-level entry count
    header[64] = 1;
    return header;
}

// A write-only stream over a file descriptor it does not own (the
// temporary file of a replacement); pages go straight to the disk.
class DescriptorStream : public BkStream {
public:
    explicit DescriptorStream(int fd) : fd(fd) {}

    BkOpenMode getMode() const override { return BK_OM_WRITE; }
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override {
        const int whence = origin == BK_SEEK_SET   ? SEEK_SET
                           : origin == BK_SEEK_CUR ? SEEK_CUR
                                                   : SEEK_END;
        // The position must also fit the stream's 32-bit interface, so an offset at or above
        // BK_POS_ERROR is reported as a failure instead of being cut down to a wrong one.
        off_t position = lseek(fd, off_t(offset), whence);
        if (position < 0 || uint64_t(position) >= BK_POS_ERROR) return BK_RES_FAIL;
        if (newPos) *newPos = uint32_t(position);
        return BK_RES_OK;
    }
    BkStreamResult setSize(uint32_t) override { return BK_RES_FAIL; }
    BkStreamResult read(void*, uint32_t, uint32_t* bytesRead) override {
        if (bytesRead) *bytesRead = 0;
        return BK_RES_FAIL;
    }
    // BK_RES_FAIL when fewer bytes than asked were written.
    BkStreamResult write(const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
        const char* bytes = static_cast<const char*>(buffer);
        uint32_t done = 0;
        // The system may take only part of a block, so the rest is offered again, and a call
        // interrupted by a signal is repeated. A step of zero ends the loop, which could otherwise
        // run forever.
        while (done < count) {
            ssize_t step = ::write(fd, bytes + done, count - done);
            if (step < 0 && errno == EINTR) continue;
            if (step <= 0) break;
            done += uint32_t(step);
        }
        if (bytesWritten) *bytesWritten = done;
        return done == count ? BK_RES_OK : BK_RES_FAIL;
    }
    bool eof() override { return false; }

private:
    int fd;
};

}  // namespace

BkWolWriter::BkWolWriter() {}

BkWolWriter::~BkWolWriter() {
    // A book still open is finished here as by close(), but its result is lost; a caller that
    // needs to know whether the book is complete calls close() first.
    if (stage != Stage::Idle && stage != Stage::Closed) close();
}

// The failure is lasting: once set, writeBytes() refuses all further output and finish() returns
// false. It returns false so that callers can report and leave in one statement.
bool BkWolWriter::fail() {
    failed = true;
    return false;
}

// The book's output passes through here, so `written` is at once the size so far and the offset,
// from the book's start, of the next byte. The table and catalog offsets are taken from it.
bool BkWolWriter::writeBytes(const void* bytes, size_t count) {
    if (failed) return false;
    // The room left is compared with the count, as adding the two first could wrap around and pass
    // the test.
    if (count > size_t(UINT32_MAX - written)) return fail();  // offsets are 32-bit
    uint32_t done = 0;
    if (stream->write(bytes, uint32_t(count), &done) != BK_RES_OK || done != count) return fail();
    written += uint32_t(count);
    return true;
}

bool BkWolWriter::begin(const SharedRef<BkStream>& target) {
    if (stage != Stage::Idle || target.isNull()) return fail();
    stream = target;
    // The book begins wherever the stream stands, not necessarily at 0. Offsets inside the book
    // count from here, and patchHeader() adds this position when it seeks.
    streamStart = stream->getPos();
    if (streamStart == BK_POS_ERROR) return fail();
    stage = Stage::HeaderWritten;
    return writeBytes(initialHeader());
}

bool BkWolWriter::open(const SharedRef<BkStream>& target) {
    return begin(target);
}

bool BkWolWriter::openFile(const lString16& path) {
    // The stage is tested before any file is touched. A second call on a writer in use fails and
    // also marks the running book as failed, so that book will not be committed.
    if (stage != Stage::Idle) return fail();
    removeStalePartials(path);
    if (!beginFileReplacement(path, replacement, BkTemporaryName::HiddenPartial)) return fail();
    return begin(SharedRef<BkStream>(new DescriptorStream(replacement.fd)));
}

bool BkWolWriter::addBookInfo(const lString16& bookTitle, const lString16& subject,
                              const lString16& author, const lString16& adapter,
                              const lString16& translator, const lString16& publisher,
                              const lString16& timePublish, const lString16& introduction,
                              const lString16& isbn) {
    if (failed) return false;
    if (stage != Stage::HeaderWritten) return fail();
    // The device's own spelling of "<adapter>".
    const char* const tags[] = {"<title>",        "<subject>",      "<author>",
                                "<adpter>",       "<translator>",   "<publisher>",
                                "<time_publish>", "<introduction>", "<ISBN>"};
    const lString16* const texts[] = {&bookTitle,   &subject,      &author,
                                      &adapter,     &translator,   &publisher,
                                      &timePublish, &introduction, &isbn};
    // Kept beyond this block: writeContents() uses it as the only entry when the book has no
    // contents.
    title = toCodePage(bookTitle, BK_WOL_MAX_TITLE_BYTES);
    std::vector<uint8_t> block;
    for (int i = 0; i < 9; ++i) {
        appendText(block, tags[i]);
        appendText(block, toCodePage(*texts[i], BK_WOL_MAX_INFO_TEXT_BYTES));
        appendText(block, "\r\n");
    }
    bookInfoLength = uint16_t(block.size());
    stage = Stage::InfoWritten;
    return writeBytes(block);
}

bool BkWolWriter::acceptsPicture(BkDrawBuf& buffer) {
    int bits = buffer.getBitsPerPixel();
    int width = buffer.getWidth();
    int height = buffer.getHeight();
    // The row must hold the packed pixels, rounded up to whole bytes: 10 pixels of 2 bits are 20
    // bits and need 3 bytes. A longer row is accepted, since packRows() leaves its surplus out.
    return (bits == 1 || bits == 2) && width > 0 && height > 0 &&
           width <= BK_WOL_MAX_PICTURE_SIDE && height <= BK_WOL_MAX_PICTURE_SIDE &&
           buffer.getScanLine(0) != nullptr && buffer.getRowSize() >= (width * bits + 7) / 8;
}

// The picture's rows packed without padding into `into`.
void BkWolWriter::packRows(BkDrawBuf& buffer, bool invert, std::vector<uint8_t>& into) {
    // Rows are fetched one by one because the buffer's row may be longer than the packed one. Call
    // it only after acceptsPicture() has agreed, which ensures positive sides and a row long
    // enough to copy.
    const int height = buffer.getHeight();
    const size_t rowBytes = size_t(buffer.getWidth() * buffer.getBitsPerPixel() + 7) / 8;
    into.resize(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y)
        memcpy(&into[rowBytes * size_t(y)], buffer.getScanLine(y), rowBytes);
    // Whole bytes are flipped, so the unused bits at the end of a row change too.
    if (invert)
        for (uint8_t& byte : into)
            byte = uint8_t(~byte);
}

bool BkWolWriter::addCoverImage(BkDrawBuf& buffer) {
    if (failed) return false;
    if ((stage != Stage::HeaderWritten && stage != Stage::InfoWritten) || !acceptsPicture(buffer))
        return fail();
    const lString16 none;
    // The information block has to precede the cover, so a caller who gave none gets one with nine
    // empty texts.
    if (stage == Stage::HeaderWritten &&
        !addBookInfo(none, none, none, none, none, none, none, none, none))
        return false;
    const int width = buffer.getWidth();
    const int bits = buffer.getBitsPerPixel();
    std::vector<uint8_t> pixels, packed;
    // Only a 2-bit cover is inverted; a 1-bit cover and the pages of addImage() keep their bits.
    packRows(buffer, bits == 2, pixels);
    compressWolLzss(pixels.data(), pixels.size(), packed);
    packed.push_back(0);  // every picture ends with one
    std::vector<uint8_t> section;
    // Five 16-bit values, 10 bytes, go before the packed pixels. The cover size in the header
    // counts them and the closing zero byte as well.
    appendLE16(section, 1);
    appendLE16(section, uint32_t(width));
    appendLE16(section, uint32_t(bits));
    appendLE16(section, uint32_t((width * bits + 7) / 8));
    appendLE16(section, uint32_t(buffer.getHeight()));
    if (!writeBytes(section) || !writeBytes(packed)) return false;
    coverSectionSize = uint32_t(section.size() + packed.size());
    // Taken before the text section's opening tag, so relative page offsets include that tag. With
    // the cover ending at 1000, the 8 bytes of the tag and the 9 of "<catalog>" put the first page
    // at 1017, stored as 17.
    coverEnd = written;
    stage = Stage::CoverWritten;
    return writeBytes(kTextSectionOpen, sizeof kTextSectionOpen - 1);
}

bool BkWolWriter::addImage(BkDrawBuf& buffer) {
    if (failed) return false;
    if (stage != Stage::CoverWritten || !acceptsPicture(buffer)) return fail();
    // The catalog tag is written once, with the first page. Its position is kept for the page
    // table, and finish() writes the closing tag.
    if (!pageCatalogOpen) {
        pageCatalogStart = written;
        pageCatalogOpen = true;
        if (!writeBytes(kCatalogOpen, sizeof kCatalogOpen - 1)) return false;
    }
    if (!pool) {
        // Two pages a worker keep every worker busy while the pages come.
        const int workers = BkWolCompressionPool::defaultWorkers();
        pool.reset(new BkWolCompressionPool(workers, std::max(2, 2 * workers)));
    }
    // A full pool has no room for another input, so at least its oldest page must be written
    // before nextInput() is asked for.
    if (pool->pending() == pool->capacity() && !writeCompressedPages(false)) return false;
    // The rows are copied into the pool's own buffer, so the caller may reuse the picture on
    // return. The shape is queued in the order of submission, which lets writePage() match it to
    // the result it takes.
    packRows(buffer, false, pool->nextInput());
    pool->submit();
    pendingPages.push_back({buffer.getWidth(), buffer.getHeight(), buffer.getBitsPerPixel()});
    return writeCompressedPages(false);
}

// Writes the pages the pool has finished, in their order: the oldest one
// (waiting for it) when the pool is full, then those ready; all of them
// with `waitForAll`.
bool BkWolWriter::writeCompressedPages(bool waitForAll) {
    // Looked at once and cleared after the first page, so a full pool forces a wait for one page
    // only; the loop then goes on while results are ready. Without a pool there are no pending
    // pages, so the loop is not entered and the pointer is not used.
    bool full = pool && pool->pending() == pool->capacity();
    while (!pendingPages.empty() && (waitForAll || full || pool->nextReady())) {
        full = false;
        if (!writePage(pool->take())) return false;
    }
    return true;
}

bool BkWolWriter::writePage(const std::vector<uint8_t>& compressed) {
    const PageShape shape = pendingPages.front();
    pendingPages.pop_front();
    // A page's offset is that of its "<img" tag, not of its pixels. It enters pageOffsets only
    // after the whole page is written, so the list holds complete pages.
    const uint32_t pageStart = written;
    const uint8_t pictureEnd = 0;
    lString8 tag = "<img bitcount=";
    tag += lString8::fromInt(shape.bits);
    tag += " compact=1 width=";
    tag += lString8::fromInt(shape.width);
    tag += " height=";
    tag += lString8::fromInt(shape.height);
    tag += " length=";
    // The length counts the zero byte that ends the picture: 500 compressed bytes give length=501.
    tag += lString8::fromUInt64(compressed.size() + 1);
    tag += ">";
    if (!writeBytes(tag.c_str(), size_t(tag.length())) || !writeBytes(compressed) ||
        !writeBytes(&pictureEnd, 1) || !writeBytes("</img>", 6))
        return false;
    pageOffsets.push_back(pageStart);
    return true;
}

// Entries may come at any time while the book is open, even before the page they name, because
// page numbers are turned into offsets only at the end. A negative number or an entry over the
// limit is refused without spoiling the book.
bool BkWolWriter::addTocItem(int level1, int level2, int level3, int pageIndex,
                             const lString16& entryTitle) {
    if (failed) return false;
    if (stage == Stage::Idle || stage == Stage::Closed) return fail();
    if (level1 < 0 || level2 < 0 || level3 < 0 || pageIndex < 0) return false;
    // The links and the record index start at -1, meaning none; linkTocEntry() and
    // assignRecordIndexes() fill them in.
    TocEntry entry{
        level1, level2, level3, pageIndex, toCodePage(entryTitle, BK_WOL_MAX_TITLE_BYTES),
        -1,     -1,     -1,     -1,        -1};
    if (entry.level() > 1) {
        if (lowerLevelCount >= BK_WOL_MAX_LOWER_ENTRIES) {
            if (!lowerLimitLogged)
                OMLog::warn("WOL contents: more than %d lower-level entries, the rest is left out",
                            BK_WOL_MAX_LOWER_ENTRIES);
            lowerLimitLogged = true;
            return false;
        }
        ++lowerLevelCount;
    }
    // Links are indexes into this vector rather than pointers, since growing it may move the
    // entries. The entry must be stored before it is linked.
    tocEntries.push_back(std::move(entry));
    linkTocEntry(int(tocEntries.size()) - 1);
    return true;
}

// The parent is the newest entry one level up with the same numbers above
// this entry's level; the previous sibling the newest entry of this level
// whose own number is one less. Both are found through the numbers, which
// gives what a walk back over the earlier entries, newest first, gives.
void BkWolWriter::linkTocEntry(int index) {
    // The reference holds because nothing is added to the vector here. For entry 2.3.4 the parent
    // is looked up as (2,3,0) and the previous sibling as (2,3,3).
    TocEntry& entry = tocEntries[size_t(index)];
    const int level = entry.level();
    TocNumbers numbers = {entry.level1, entry.level2, entry.level3};
    auto newest = [this](const TocNumbers& key) {
        auto found = latestEntryByNumbers.find(key);
        return found == latestEntryByNumbers.end() ? -1 : found->second;
    };
    if (level > 1) {
        TocNumbers parentNumbers = numbers;
        parentNumbers[size_t(level - 1)] = 0;
        entry.parent = newest(parentNumbers);
        // The first child is set once and stays the one that came first, even if a later child has
        // a lower number.
        if (entry.parent >= 0 && tocEntries[size_t(entry.parent)].firstChild < 0)
            tocEntries[size_t(entry.parent)].firstChild = index;
    }
    // A number of 1 has no predecessor. Lowering it to 0 would give the parent's own key, as
    // (2,1,0) would become (2,0,0), and make the parent a sibling.
    if (numbers[size_t(level - 1)] > 1) {
        TocNumbers siblingNumbers = numbers;
        --siblingNumbers[size_t(level - 1)];
        entry.previousSibling = newest(siblingNumbers);
        if (entry.previousSibling >= 0)
            tocEntries[size_t(entry.previousSibling)].nextSibling = index;
    }
    // With repeated numbers the later entry takes the place of the earlier one, so entries that
    // follow link to the newest.
    latestEntryByNumbers[numbers] = index;
}

// Records come level by level, each level in the order its entries came.
void BkWolWriter::assignRecordIndexes() {
    // Entries that came as 1, 1.1, 2 get the records 0, 2, 1. The links in the file are computed
    // from these indexes, so this must run before any record is written.
    int next = 0;
    for (int level = 1; level <= 3; ++level)
        for (TocEntry& entry : tocEntries)
            if (entry.level() == level) entry.recordIndex = next++;
}

uint32_t BkWolWriter::relativePageOffset(int pageIndex) const {
    // A page past the end leads to the last page. There must be at least one page, or the
    // subtraction wraps around; finish() checks that before the contents are written.
    size_t page = std::min(size_t(pageIndex), pageOffsets.size() - 1);
    return pageOffsets[page] - coverEnd;
}

bool BkWolWriter::writeContents() {
    std::vector<uint8_t> catalog;
    appendText(catalog, kCatalogOpen);
    topLevelCount = 0;
    // Without entries the catalog still gets one item, the book's title leading to the first page.
    // No subcatalog follows, and its header field keeps the value it had.
    if (tocEntries.empty()) {
        appendText(catalog, kItemOpen);
        appendText(catalog, title);
        appendText(catalog, kItemClose);
        appendLE32(catalog, relativePageOffset(0));
        topLevelCount = 1;
    }
    for (const TocEntry& entry : tocEntries) {
        if (entry.level() != 1) continue;
        appendText(catalog, kItemOpen);
        appendText(catalog, entry.title);
        appendText(catalog, kItemClose);
        appendLE32(catalog, relativePageOffset(entry.pageIndex));
        ++topLevelCount;
    }
    appendText(catalog, kCatalogClose);
    catalogBlockSize = uint32_t(catalog.size());
    if (!writeBytes(catalog)) return false;
    if (tocEntries.empty()) return true;

    assignRecordIndexes();
    std::vector<const TocEntry*> byRecord(tocEntries.size());
    for (const TocEntry& entry : tocEntries)
        byRecord[size_t(entry.recordIndex)] = &entry;

    // The subcatalog holds a record for each entry, top-level ones included. Its offsets are
    // absolute: a block starting at 5000 has its records from 5012, after the 12-byte tag, and
    // record 2 at 5172.
    subcatalogStart = written;
    const uint64_t recordsStart = uint64_t(subcatalogStart) + (sizeof kSubcatalogOpen - 1);
    auto recordOffset = [&](int entryIndex) -> uint32_t {
        // Zero stands for no link; it cannot be mistaken for a record, as the header lies there.
        if (entryIndex < 0) return 0;
        return uint32_t(recordsStart +
                        uint64_t(tocEntries[size_t(entryIndex)].recordIndex) * kRecordSize);
    };
    std::vector<uint8_t> block;
    appendText(block, kSubcatalogOpen);
    // All records are laid out at once, filled with zeros, so bytes not set below and the rest of
    // a short title stay zero. The block must not grow while the loop holds pointers into it.
    block.resize(block.size() + byRecord.size() * kRecordSize, 0);
    // The full titles follow the last record: three records from 5012 put the first title at 5252.
    // Each title takes one byte more for the blank after it, counted in its stored length too.
    uint64_t titleOffset = recordsStart + uint64_t(byRecord.size()) * kRecordSize;
    for (size_t i = 0; i < byRecord.size(); ++i) {
        const TocEntry& entry = *byRecord[i];
        uint8_t* record = &block[sizeof kSubcatalogOpen - 1 + i * kRecordSize];
        putLE32(record + 0, relativePageOffset(entry.pageIndex));
        putLE32(record + 4, uint32_t(titleOffset));
        putLE16(record + 8, uint32_t(entry.title.size() + 1));
        putLE32(record + 12, recordOffset(entry.previousSibling));
        putLE32(record + 16, recordOffset(entry.nextSibling));
        putLE32(record + 20, recordOffset(entry.firstChild));
        putLE32(record + 24, recordOffset(entry.parent));
        // One byte each: numbers above 255 keep their low byte; the links
        // above carry the structure.
        record[28] = uint8_t(entry.level3);
        record[29] = uint8_t(entry.level2);
        record[30] = uint8_t(entry.level1);
        // The record keeps only the beginning of a long title; the list after the records has it
        // whole.
        memcpy(record + kRecordTitleOffset, entry.title.data(),
               std::min(entry.title.size(), size_t(BK_WOL_RECORD_TITLE_BYTES)));
        titleOffset += entry.title.size() + 1;
    }
    // The titles must follow in record order, because the offsets stored above were added up in
    // that order.
    for (const TocEntry* entry : byRecord) {
        appendText(block, entry->title);
        block.push_back(' ');
    }
    block.push_back(kTitleListEnd);
    appendText(block, kSubcatalogClose);
    return writeBytes(block);
}

// The blocks hold absolute offsets of the pages' catalog (C) and pages
// (P0..Pn-1): A = C, P0, P1, P1, ..., Pn-1, Pn-1; L = C, P1, ..., Pn-1;
// Z = one "no page" mark.
bool BkWolWriter::writePageTable() {
    const uint32_t tableStart = written;
    // For three pages A is C, P0, P1, P1, P2, P2 and L is C, P1, P2. P0 is set apart from the
    // loop, so it appears once in A and not at all in L.
    std::vector<uint32_t> blockA = {pageCatalogStart, pageOffsets[0]};
    std::vector<uint32_t> blockL = {pageCatalogStart};
    for (size_t i = 1; i < pageOffsets.size(); ++i) {
        blockA.push_back(pageOffsets[i]);
        blockA.push_back(pageOffsets[i]);
        blockL.push_back(pageOffsets[i]);
    }
    const std::vector<uint32_t> blockZ = {kNoPageMark};
    const std::vector<uint32_t>* const order[kPageTableBlocks] = {
        &blockA, &blockA, &blockZ, &blockA, &blockA, &blockZ,
        &blockL, &blockL, &blockZ, &blockA, &blockA, &blockZ};

    std::vector<uint8_t> table;
    appendText(table, kPageTableOpen);
    const uint64_t directoryStart = uint64_t(tableStart) + table.size();
    // The directory has 13 offsets, the starts of 12 blocks and the end of the last, 52 bytes in
    // all. With the 12-byte closing tag the first block starts 64 bytes after the directory does.
    uint64_t blockStart =
        directoryStart + (kPageTableBlocks + 1) * 4 + (sizeof kPageTableClose - 1);
    for (const std::vector<uint32_t>* block : order) {
        appendLE32(table, uint32_t(blockStart));
        blockStart += block->size() * 4;
    }
    // The closing offset lets a block's length be found as the difference between neighbours, for
    // the last block too.
    appendLE32(table, uint32_t(blockStart));
    appendText(table, kPageTableClose);
    for (const std::vector<uint32_t>* block : order)
        for (uint32_t offset : *block)
            appendLE32(table, offset);
    // The sum is kept in 64 bits, so a table running past the 32-bit range is noticed here, before
    // any of it is written.
    if (blockStart > UINT32_MAX) return fail();
    pageTableSize = uint32_t(table.size());
    return writeBytes(table);
}

bool BkWolWriter::patchHeader() {
    std::vector<uint8_t> header = initialHeader();
    putLE16(&header[kInfoLengthField], bookInfoLength);
    putLE32(&header[kCoverSizeField], coverSectionSize);
    putLE32(&header[kCatalogSizeField], catalogBlockSize);
    putLE32(&header[kTopLevelCountField], topLevelCount);
    putLE32(&header[kTextSizeField], textSectionSize);
    putLE32(&header[kPageTableSizeField], pageTableSize);
    putLE32(&header[kPageCountField], uint32_t(pageOffsets.size()));
    putLE32(&header[kPageCountCopyField], uint32_t(pageOffsets.size()));
    putLE16(&header[kLowerCountField], uint32_t(lowerLevelCount));
    putLE32(&header[kSubcatalogField], subcatalogStart);
    // The header is written over the placeholder, so the count is set to 0 for it and then put
    // back. The last seek leaves the stream at the end of the book, not behind the header.
    const uint32_t end = written;
    if (stream->setPos(streamStart) != streamStart) return fail();
    written = 0;
    if (!writeBytes(header)) return false;
    written = end;
    if (stream->setPos(streamStart + end) != streamStart + end) return fail();
    return true;
}

bool BkWolWriter::finish() {
    // Pages still being compressed are written first; only then does pageOffsets tell whether the
    // book has any page.
    if (failed || !writeCompressedPages(true)) return false;
    if (stage != Stage::CoverWritten || pageOffsets.empty()) return fail();
    if (!writeBytes(kCatalogClose, sizeof kCatalogClose - 1) ||
        !writeBytes(kTextSectionClose, sizeof kTextSectionClose - 1))
        return false;
    // Measured from the end of the cover, so it includes the opening and closing tags of the text
    // section.
    textSectionSize = written - coverEnd;
    // The header comes last because the two steps before it determine the sizes and offsets it
    // stores.
    if (!writeContents() || !writePageTable() || !patchHeader()) return false;
    // Only openFile() sets up a replacement. The commit is the last step, so the target's name is
    // given to a complete book, and a failed commit makes close() report failure.
    if (replacement.fd >= 0 && !commitFileReplacement(replacement)) return fail();
    return true;
}

bool BkWolWriter::close() {
    // Later calls return the first result and write nothing more. Closing a writer that was not
    // opened gives false and also ends its use, as begin() accepts only an idle one.
    if (stage == Stage::Closed) return closeResult;
    closeResult = stage != Stage::Idle && finish();
    stage = Stage::Closed;
    stream = SharedRef<BkStream>();
    abandonFileReplacement(replacement);  // a finished book's was committed
    pool.reset();
    pendingPages.clear();
    return closeResult;
}
