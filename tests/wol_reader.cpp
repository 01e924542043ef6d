/*
 * Parses a WOL book held in memory into a WolBook and reports the first fault found. readWolBook
 * drives one Cursor through the section readers in file order; each takes up where the one before
 * it stopped and leaves the cursor just past its own section. The header comes first because later
 * readers compare their sizes and counts with it, and the pages come before the contents, records
 * and page table, whose offsets are resolved against them. A failing step records its message
 * through Cursor::fault and returns false, which ends the run.
 */
#include "wol_reader.h"

#include <cstring>
#include <map>

// Each flag byte, taken from its lowest bit up, describes the next eight items: 1 is a literal
// byte, 0 a two-byte copy out of the ring. The expected size is tested between items and not
// inside a copy, so the output can run up to 17 bytes past it; readPicture rejects such a result.
std::vector<uint8_t> wolDecompress(const uint8_t* data, size_t size, size_t expected,
                                   size_t* consumed) {
    const unsigned kRing = 4096;
    uint8_t ring[kRing];
    // A copy may name ring positions that no output has reached yet. Those read as blanks, so the
    // fill is part of the format and not mere initialisation.
    memset(ring, ' ', sizeof ring);
    unsigned write = kRing - 18;
    std::vector<uint8_t> out;
    size_t in = 0;
    while (in < size && out.size() < expected) {
        unsigned flags = data[in++];
        for (int bit = 0; bit < 8 && out.size() < expected; ++bit) {
            if (flags & (1u << bit)) {
                if (in >= size) break;
                uint8_t byte = data[in++];
                out.push_back(byte);
                ring[write] = byte;
                write = (write + 1) % kRing;
            } else {
                if (in + 2 > size) break;
                // Twelve bits of position and four of length. The bytes EE F0 give 0xEE | 0xF00 =
                // 4078, the slot the first output byte went to, and length 0 + 3 = 3.
                unsigned position = data[in] | ((data[in + 1] & 0xF0u) << 4);
                unsigned length = (data[in + 1] & 0x0Fu) + 3;
                in += 2;
                for (unsigned k = 0; k < length; ++k) {
                    // Read and write go byte by byte because a copy may overlap its own output:
                    // after a single literal A, the copy EE F0 reads slot 4078, writes 4079, then
                    // reads 4079, and so yields AAA.
                    uint8_t byte = ring[(position + k) % kRing];
                    out.push_back(byte);
                    ring[write] = byte;
                    write = (write + 1) % kRing;
                }
            }
        }
    }
    if (consumed) *consumed = in;
    return out;
}

namespace {

// A read position over the file bytes. It holds references to the file and the error string, so
// both must outlive it. The reading methods move `at` on success and leave it in place on failure.
class Cursor {
public:
    Cursor(const std::vector<uint8_t>& file, std::string& error) : file(file), error(error) {}

    size_t at = 0;

    bool fault(const std::string& message) {
        // The first message wins. A caller may therefore add a broader fault after a failed call
        // without hiding the precise one.
        if (error.empty()) error = message + " at offset " + std::to_string(at);
        return false;
    }
    // Comparing what remains with count, after checking that `at` is within the file, avoids the
    // wrap that at + count could suffer.
    bool has(size_t count) const { return at <= file.size() && file.size() - at >= count; }
    bool expect(const char* text) {
        size_t n = strlen(text);
        if (!has(n) || memcmp(&file[at], text, n) != 0)
            return fault(std::string("expected ") + text);
        at += n;
        return true;
    }
    // A look ahead that neither moves the cursor nor records a fault, which lets the loops over
    // pages and items end normally at the closing tag.
    bool startsWith(size_t offset, const char* text) const {
        size_t n = strlen(text);
        return offset <= file.size() && file.size() - offset >= n &&
               memcmp(&file[offset], text, n) == 0;
    }
    bool le16(uint32_t& value) {
        if (!has(2)) return fault("file ends in a 16-bit value");
        value = file[at] | (file[at + 1] << 8);
        at += 2;
        return true;
    }
    bool le32(uint32_t& value) {
        if (!has(4)) return fault("file ends in a 32-bit value");
        value = uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8) |
                (uint32_t(file[at + 2]) << 16) | (uint32_t(file[at + 3]) << 24);
        at += 4;
        return true;
    }
    // Bytes up to (not including) `end`, which is passed over.
    bool until(const char* end, std::string& text) {
        size_t n = strlen(end);
        // The first match ends the text, so a value cannot contain its own end mark. A match right
        // at the cursor gives an empty text.
        for (size_t i = at; i + n <= file.size(); ++i) {
            if (memcmp(&file[i], end, n) == 0) {
                text.assign(reinterpret_cast<const char*>(&file[at]), i - at);
                at = i + n;
                return true;
            }
        }
        return fault(std::string("no ") + end);
    }

    const std::vector<uint8_t>& file;
    std::string& error;
};

// Reads at an absolute offset without a bounds check or moving a cursor; readHeader calls it after
// making sure that 128 bytes exist.
uint32_t field32(const std::vector<uint8_t>& file, size_t at) {
    return uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8) | (uint32_t(file[at + 2]) << 16) |
           (uint32_t(file[at + 3]) << 24);
}

uint16_t field16(const std::vector<uint8_t>& file, size_t at) {
    return uint16_t(file[at] | (file[at + 1] << 8));
}

bool readHeader(Cursor& in, WolHeader& header) {
    const std::vector<uint8_t>& file = in.file;
    if (file.size() < 128) return in.fault("shorter than the header");
    if (!in.expect("WolfEbook1.11")) return false;
    header.infoLength = field16(file, 23);
    header.coverSize = field32(file, 25);
    header.catalogSize = field32(file, 30);
    header.topLevelCount = field32(file, 34);
    header.textSize = field32(file, 38);
    header.pageTableSize = field32(file, 60);
    header.pageCount = field32(file, 66);
    header.pageCountCopy = field32(file, 75);
    header.lowerCount = field16(file, 95);
    header.subcatalogOffset = field32(file, 97);
    // Every byte outside the fields is fixed.
    std::vector<bool> inField(128, false);
    // Offset and length of each field. {25, 4} covers bytes 25 to 28, so byte 29 is still compared
    // with its fixed value. A new field must be listed here too, or its bytes are held to the
    // fixed values.
    const std::pair<int, int> fields[] = {{0, 13}, {23, 2}, {25, 4}, {30, 4}, {34, 4}, {38, 4},
                                          {60, 4}, {66, 4}, {75, 4}, {95, 2}, {97, 4}};
    for (auto& f : fields)
        for (int i = 0; i < f.second; ++i)
            inField[size_t(f.first + i)] = true;
    for (size_t i = 0; i < 128; ++i) {
        uint8_t want = (i == 17 || i == 29 || i == 64) ? 1 : i == 18 ? 2 : 0;
        if (!inField[i] && file[i] != want) {
            // Moves the cursor to the offending byte so that the message gives its offset.
            in.at = i;
            return in.fault("unexpected header byte");
        }
    }
    // The fields were read by absolute offset, which left the cursor just after the 13-byte
    // signature.
    in.at = 128;
    return true;
}

bool readInfo(Cursor& in, WolBook& book) {
    // All nine tags must be present in this order and are matched byte for byte, "<adpter>"
    // included; changing a spelling changes which files are accepted.
    const char* const tags[] = {"<title>",        "<subject>",      "<author>",
                                "<adpter>",       "<translator>",   "<publisher>",
                                "<time_publish>", "<introduction>", "<ISBN>"};
    size_t start = in.at;
    for (const char* tag : tags) {
        std::string text;
        if (!in.expect(tag) || !in.until("\r\n", text)) return false;
        book.info.emplace_back(tag, text);
    }
    // The header's length counts the tags and line ends as well as the values.
    if (in.at - start != book.header.infoLength) return in.fault("book information length");
    return true;
}

bool readPicture(Cursor& in, size_t length, WolPicture& picture) {
    if (length == 0 || !in.has(length)) return in.fault("picture runs past the end");
    // Rows are padded to whole bytes: width 10 at 2 bits is (20 + 7) / 8 = 3 bytes, so 3 rows need
    // 9.
    size_t expected =
        (size_t(picture.width) * size_t(picture.bits) + 7) / 8 * size_t(picture.height);
    size_t used = 0;
    // The last stored byte is kept from the decoder, since it is the closing 0 checked below. The
    // test for length 0 above keeps this subtraction from wrapping.
    picture.pixels = wolDecompress(&in.file[in.at], length - 1, expected, &used);
    if (picture.pixels.size() != expected) return in.fault("picture decompresses short");
    if (used != length - 1) return in.fault("bytes left after the picture's data");
    if (in.file[in.at + length - 1] != 0) return in.fault("picture does not end in a 0 byte");
    in.at += length;
    return true;
}

bool readCover(Cursor& in, WolBook& book) {
    size_t start = in.at;
    uint32_t one = 0, width = 0, bits = 0, rowBytes = 0, height = 0;
    if (!in.le16(one) || !in.le16(width) || !in.le16(bits) || !in.le16(rowBytes) ||
        !in.le16(height))
        return false;
    if (one != 1 || (bits != 1 && bits != 2) || rowBytes != (width * bits + 7) / 8)
        return in.fault("bad cover picture header");
    book.cover.offset = uint32_t(start);
    book.cover.width = int(width);
    book.cover.bits = int(bits);
    book.cover.height = int(height);
    // coverSize includes the ten header bytes just read, so a smaller value would wrap in the
    // subtraction below.
    if (book.header.coverSize < 10) return in.fault("cover size");
    return readPicture(in, book.header.coverSize - 10, book.cover);
}

bool readNumberAttribute(Cursor& in, const char* name, int& value) {
    std::string text;
    if (!in.expect(name)) return false;
    size_t start = in.at;
    while (in.has(1) && in.file[in.at] >= '0' && in.file[in.at] <= '9')
        ++in.at;
    // std::stoi throws on an empty string, so a missing number has to be caught first. A sign is
    // no digit and ends up here as well.
    if (in.at == start) return in.fault(std::string("no number after ") + name);
    value = std::stoi(std::string(reinterpret_cast<const char*>(&in.file[start]), in.at - start));
    return true;
}

bool readPage(Cursor& in, WolBook& book) {
    WolPicture page;
    // Taken before the tag is read, because offsets elsewhere in the file point at the "<img"
    // itself and pageAt compares for equality.
    page.offset = uint32_t(in.at);
    int compact = 0, length = 0;
    if (!readNumberAttribute(in, "<img bitcount=", page.bits) ||
        !readNumberAttribute(in, " compact=", compact) ||
        !readNumberAttribute(in, " width=", page.width) ||
        !readNumberAttribute(in, " height=", page.height) ||
        !readNumberAttribute(in, " length=", length) || !in.expect(">"))
        return false;
    if (compact != 1) return in.fault("not compact=1");
    if (!readPicture(in, size_t(length), page) || !in.expect("</img>")) return false;
    book.pages.push_back(std::move(page));
    return true;
}

bool readTextSection(Cursor& in, WolBook& book) {
    book.textStart = uint32_t(in.at);
    if (!in.expect("<wolf>\r\n")) return false;
    // Kept for readPageTable, where a value equal to this offset stands for the catalog and not
    // for a page.
    book.pageCatalogOffset = uint32_t(in.at);
    if (!in.expect("<catalog>")) return false;
    while (in.startsWith(in.at, "<img"))
        if (!readPage(in, book)) return false;
    if (!in.expect("</catalog>") || !in.expect("</wolf>")) return false;
    if (in.at - book.textStart != book.header.textSize) return in.fault("text section size");
    if (book.pages.size() != book.header.pageCount ||
        book.header.pageCount != book.header.pageCountCopy)
        return in.fault("page count");
    return true;
}

// The page whose "<img" tag is at `offset`, or -1.
int pageAt(const WolBook& book, uint32_t offset) {
    for (size_t i = 0; i < book.pages.size(); ++i)
        if (book.pages[i].offset == offset) return int(i);
    return -1;
}

bool pageOfRelative(Cursor& in, const WolBook& book, uint32_t relative, int& page) {
    // Contents and records count from "<wolf>". The first page follows "<wolf>\r\n" (8 bytes) and
    // "<catalog>" (9), so its relative offset is 17.
    page = pageAt(book, book.textStart + relative);
    return page >= 0 || in.fault("contents offset does not land on a page");
}

bool readCatalog(Cursor& in, WolBook& book) {
    size_t start = in.at;
    if (!in.expect("<catalog>")) return false;
    while (in.startsWith(in.at, "<item>")) {
        in.at += 6;
        std::string title;
        uint32_t relative = 0;
        int page = -1;
        // The four offset bytes are binary and come after the closing tag, so they are read by
        // count and never searched for a tag.
        if (!in.until("</item>", title) || !in.le32(relative) ||
            !pageOfRelative(in, book, relative, page))
            return false;
        book.items.emplace_back(title, page);
    }
    if (!in.expect("</catalog>")) return false;
    if (in.at - start != book.header.catalogSize) return in.fault("catalog size");
    if (book.items.size() != book.header.topLevelCount) return in.fault("top-level count");
    return true;
}

bool recordIndexOf(Cursor& in, uint32_t recordsStart, size_t count, uint32_t offset, int& index) {
    index = -1;
    if (offset == 0) return true;
    // The order of the tests matters: an offset below the first record would wrap in the
    // subtraction. With records from 5000, offset 5160 gives index 2. The full count is used as
    // the limit, so a link may point to a record not yet parsed.
    if (offset < recordsStart || (offset - recordsStart) % 80 != 0 ||
        (offset - recordsStart) / 80 >= count)
        return in.fault("record link does not land on a record");
    index = int((offset - recordsStart) / 80);
    return true;
}

bool readSubcatalog(Cursor& in, WolBook& book) {
    const WolHeader& header = book.header;
    if (header.subcatalogOffset == 0) {
        if (header.lowerCount != 0) return in.fault("lower entries without a subcatalog");
        return true;
    }
    // If the tag is what fails, expect has already recorded its message and that one is kept.
    if (in.at != header.subcatalogOffset || !in.expect("<subcatalog>"))
        return in.fault("subcatalog not where the header says");
    const uint32_t recordsStart = uint32_t(in.at);
    const size_t count = size_t(header.topLevelCount) + header.lowerCount;
    // Covers every record at once, which is what allows the direct indexing by base below.
    if (!in.has(count * 80)) return in.fault("records run past the end");
    // Holds the values needed beyond plain parsing; the title offsets and lengths wait here until
    // the title block after the last record.
    struct Raw {
        uint32_t page = 0, titleOffset = 0, titleLength = 0, links[4] = {};
    };
    std::vector<Raw> raws(count);
    book.records.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t base = in.at;
        Raw& raw = raws[i];
        WolRecord& record = book.records[i];
        uint32_t reserved = 0;
        if (!in.le32(raw.page) || !in.le32(raw.titleOffset) || !in.le16(raw.titleLength) ||
            !in.le16(reserved))
            return false;
        for (uint32_t& link : raw.links)
            if (!in.le32(link)) return false;
        // The cursor reads above took 28 bytes (4 + 4 + 2 + 2 + 16). The levels follow with level3
        // first.
        record.level3 = in.file[base + 28];
        record.level2 = in.file[base + 29];
        record.level1 = in.file[base + 30];
        if (reserved != 0 || in.file[base + 31] != 0 || in.file[base + 79] != 0)
            return in.fault("reserved record bytes not 0");
        const char* title = reinterpret_cast<const char*>(&in.file[base + 32]);
        // At most 47 characters, as the last byte of the 48-byte field must be 0. A longer title
        // is complete only in the title block.
        record.recordTitle.assign(title, strnlen(title, 47));
        for (size_t k = base + 32 + record.recordTitle.size(); k < base + 80; ++k)
            if (in.file[k] != 0) return in.fault("record title not zero-filled");
        in.at = base + 80;
        if (!pageOfRelative(in, book, raw.page, record.page) ||
            !recordIndexOf(in, recordsStart, count, raw.links[0], record.previousSibling) ||
            !recordIndexOf(in, recordsStart, count, raw.links[1], record.nextSibling) ||
            !recordIndexOf(in, recordsStart, count, raw.links[2], record.firstChild) ||
            !recordIndexOf(in, recordsStart, count, raw.links[3], record.parent))
            return false;
    }
    // The title block: each record's title, then a blank, in record order.
    for (size_t i = 0; i < count; ++i) {
        // Titles lie back to back, so each must start where the previous one ended. Length 0 is
        // refused because the blank is counted in it and is subtracted below.
        if (raws[i].titleOffset != in.at || raws[i].titleLength == 0 ||
            !in.has(raws[i].titleLength))
            return in.fault("title offset or length of record " + std::to_string(i));
        book.records[i].title.assign(reinterpret_cast<const char*>(&in.file[in.at]),
                                     raws[i].titleLength - 1);
        in.at += raws[i].titleLength;
        if (in.file[in.at - 1] != ' ') return in.fault("title not followed by a blank");
    }
    return in.expect("\x08") && in.expect("</subcatalog>");
}

bool readPageTable(Cursor& in, WolBook& book) {
    const size_t start = in.at;
    if (!in.expect("<pagetable ver=\"021211 \">")) return false;
    const uint32_t base = uint32_t(in.at);
    // Thirteen absolute offsets bound twelve blocks: block i runs from entry i to entry i + 1, and
    // two equal entries make an empty block.
    std::vector<uint32_t> directory(13);
    for (uint32_t& offset : directory)
        if (!in.le32(offset)) return false;
    if (!in.expect("</pagetable>")) return false;
    // In an accepted file the first relative value is 64: 13 * 4 bytes of directory plus the 12 of
    // "</pagetable>".
    for (uint32_t offset : directory)
        book.pageTableDirectory.push_back(offset - base);
    for (size_t block = 0; block < 12; ++block) {
        if (directory[block] != in.at || directory[block + 1] < directory[block] ||
            (directory[block + 1] - directory[block]) % 4 != 0)
            return in.fault("page table directory");
        std::vector<int> values;
        // The span is a multiple of 4, so the loop stops exactly on the next block's start.
        while (in.at < directory[block + 1]) {
            uint32_t value = 0;
            if (!in.le32(value)) return false;
            if (value == 0xFFFFFFFFu)
                values.push_back(-2);
            else if (value == book.pageCatalogOffset)
                values.push_back(-1);
            else if (pageAt(book, value) >= 0)
                values.push_back(pageAt(book, value));
            else
                return in.fault("page table value lands on no page");
        }
        // Empty blocks are stored too, which keeps the index equal to the block number.
        book.pageTableBlocks.push_back(values);
    }
    if (in.at - start != book.header.pageTableSize) return in.fault("page table size");
    return true;
}

}  // namespace

bool readWolBook(const std::vector<uint8_t>& file, WolBook& book, std::string& error) {
    error.clear();
    // Drops the results of an earlier call. After a failure the book holds whatever was read
    // before the fault.
    book = WolBook();
    Cursor in(file, error);
    if (!readHeader(in, book.header) || !readInfo(in, book) || !readCover(in, book) ||
        !readTextSection(in, book) || !readCatalog(in, book) || !readSubcatalog(in, book) ||
        !readPageTable(in, book))
        return false;
    if (in.at != file.size()) return in.fault("bytes after the page table");
    return true;
}
