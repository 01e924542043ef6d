// Damaged books: every fixture, the bundled guide and the small corpus books,
// cut short, with bytes flipped, and packed in ZIP archives whose entry is
// cut, must load as a partial book or be refused cleanly, and a loaded book
// must lay out into ordered pages that can all be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bkdocview.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;

// Corpus books up to this size are damaged here; the larger ones would only
// repeat the same paths for much longer.
const uintmax_t kMaxCorpusBookBytes = 100 * 1024;
const int kCutPoints = 16;
const int kWindowWidth = 240;
const int kWindowHeight = 320;

struct BookFile {
    std::string name;
    std::string bytes;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void addFiles(std::vector<BookFile>& books, const fs::path& folder, uintmax_t maxBytes) {
    if (!fs::exists(folder)) return;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.file_size() <= maxBytes) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths)
        books.push_back({path.string(), readFile(path)});
}

const std::vector<BookFile>& sourceBooks() {
    static std::vector<BookFile> books;
    if (books.empty()) {
        addFiles(books, OMBREL_TEST_DATA, UINTMAX_MAX);
        books.push_back({"ombrel-guide.fb2", readFile(fs::path(OMBREL_TEST_DATA) /
                                                      "../../data/sample/ombrel-guide.fb2")});
        for (const char* kind : {"fb2", "txt", "rtf", "zip"})
            addFiles(books, fs::path(OMBREL_CORPUS) / kind, kMaxCorpusBookBytes);
    }
    return books;
}

// The suite's engine context, with the shipped fonts when the build has them.
BkEngine& suiteEngine() {
    static BkEngine engine;
    static bool started = false;
    if (!started) {
        started = true;
        std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
        if (fs::exists(fontDir) && engine.initFonts(lString8(fontDir.c_str())))
            engine.fonts().RegisterFont(lString8("DejaVuSerif.ttf"));
    }
    return engine;
}

bool haveFonts() {
    return suiteEngine().fonts().GetFontCount() > 0;
}

// Loads the bytes as a book; a loaded book is laid out by the view and every
// page drawn. The result must be a clean refusal or a consistent partial book.
void loadRenderAndDraw(const std::string& bytes) {
    BkDocView view(suiteEngine());
    bool loaded = view.loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size())));
    if (!loaded) {
        EXPECT_FALSE(view.isDocumentOpen());
        return;
    }
    ASSERT_NE(nullptr, view.getDocument());
    ASSERT_NE(nullptr, view.getDocStyleSheet());
    if (!haveFonts()) return;
    view.resize(kWindowWidth, kWindowHeight);
    if (!view.isRendered()) return;  // loaded, but nothing below the root to lay out
    const BkPageList& pages = view.getPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const BkPageRecord& page = pages[i];
        EXPECT_GT(page.height, 0) << "page " << i;
        if (i > 0) {
            EXPECT_GE(page.start, pages[i - 1].start + pages[i - 1].height) << "page " << i;
        }
        view.goToPage(int(i));
    }
}

// The bytes with one byte in every `stride` replaced by a random one.
std::string flipBytes(const std::string& bytes, std::mt19937& random, size_t stride) {
    std::string damaged = bytes;
    if (damaged.empty()) return damaged;
    std::uniform_int_distribution<size_t> offset(0, stride - 1);
    for (size_t at = offset(random); at < damaged.size(); at += stride)
        damaged[at] = char(random() & 0xFF);
    return damaged;
}

// The book deflated as the only entry of an archive.
struct PackedBook {
    std::string archive;
    size_t dataStart = 0;  // first byte of the entry's data
    size_t dataEnd = 0;    // the byte after it
};

PackedBook packBook(const BookFile& book) {
    std::string name = fs::path(book.name).filename().string();
    // An entry name the view takes for a book, whatever the fixture is.
    if (!isBookEntryName(lString16(name.c_str()))) name += ".txt";
    ZipBuilder builder;
    builder.add(name, book.bytes);
    PackedBook packed;
    packed.archive = builder.finish();
    packed.dataStart = builder.localHeaderPos[0] + 30 + name.size();
    packed.dataEnd = builder.centralDirectoryPos;
    return packed;
}

// Raw deflate of `head` followed by `count` copies of `chunk`, built without
// compressing the copies one by one: after a full flush the compressor starts
// afresh, so every copy packs to the same bytes.
std::string deflateRepeated(const std::string& head, const std::string& chunk, uint32_t count) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    auto pack = [&z](const std::string& in, int flush) {
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(&out[0]);
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string packed = pack(head, Z_FULL_FLUSH);
    std::string copy = pack(chunk, Z_FULL_FLUSH);
    for (uint32_t i = 0; i < count; ++i)
        packed += copy;
    packed += pack(std::string(), Z_FINISH);
    deflateEnd(&z);
    return packed;
}

// A book of a megabyte of text for every 3.5 KiB of archive: past the entry
// size limit the archive is refused instead of filling gigabytes of memory.
TEST(DamagedBooks, ArchiveEntryUnpackingPastTheLimitIsRefused) {
    const std::string head = "<?xml version=\"1.0\"?>\n<FictionBook><body><p>";
    std::string line(80, 'a');
    line.back() = ' ';
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += line;
    const uint32_t copies = BK_ZIP_MAX_ENTRY_BYTES / uint32_t(chunk.size()) + 1;
    ZipBuilder builder;
    builder.add("book.fb2", "x", 0);
    std::string stub = builder.finish();
    std::string packed = deflateRepeated(head, chunk, copies);
    uint32_t unpacked = uint32_t(head.size() + uint64_t(chunk.size()) * copies);
    ASSERT_GT(unpacked, BK_ZIP_MAX_ENTRY_BYTES);
    // A true checksum, so that only the size can be held against the entry.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
    for (uint32_t i = 0; i < copies; ++i)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    // The stub's one-byte stored entry becomes the deflated book.
    size_t dataStart = builder.localHeaderPos[0] + 30 + 8;
    std::string archive = stub.substr(0, dataStart) + packed;
    size_t central = archive.size();
    archive += stub.substr(builder.centralDirectoryPos);
    for (size_t header : {size_t(0), central}) {
        size_t fields = header == 0 ? 8 : 10;  // method; sizes follow CRC
        patchLE16(archive, header + fields, 8);
        patchLE32(archive, header + fields + 6, uint32_t(crc));
        patchLE32(archive, header + fields + 10, uint32_t(packed.size()));
        patchLE32(archive, header + fields + 14, unpacked);
    }
    patchLE32(archive, archive.size() - 6, uint32_t(central));
    BkDocView view(suiteEngine());
    EXPECT_FALSE(view.loadDocument(createMemoryStream(archive.data(), uint32_t(archive.size()))));
    EXPECT_FALSE(view.isDocumentOpen());
}

TEST(DamagedBooks, BooksCutShortLoadPartlyOrAreRefused) {
    for (const BookFile& book : sourceBooks()) {
        SCOPED_TRACE(book.name);
        for (int point = 0; point < kCutPoints; ++point) {
            size_t length = book.bytes.size() * point / kCutPoints;
            SCOPED_TRACE("cut at " + std::to_string(length));
            loadRenderAndDraw(book.bytes.substr(0, length));
        }
    }
}

TEST(DamagedBooks, BooksWithBytesFlippedLoadPartlyOrAreRefused) {
    std::mt19937 random(20261220);
    for (const BookFile& book : sourceBooks()) {
        SCOPED_TRACE(book.name);
        for (size_t stride : {size_t(7), size_t(101), size_t(4093)}) {
            SCOPED_TRACE("one byte in " + std::to_string(stride));
            loadRenderAndDraw(flipBytes(book.bytes, random, stride));
        }
    }
}

// The archive stays whole but the entry's deflated data is cut: its tail is
// zeroed, or the directory declares fewer packed bytes than there are.
TEST(DamagedBooks, ArchivesWithTheBookEntryCutLoadPartlyOrAreRefused) {
    for (const BookFile& book : sourceBooks()) {
        SCOPED_TRACE(book.name);
        PackedBook packed = packBook(book);
        size_t dataLength = packed.dataEnd - packed.dataStart;
        for (int point = 0; point < kCutPoints; point += 4) {
            size_t cut = packed.dataStart + dataLength * point / kCutPoints;
            SCOPED_TRACE("cut at " + std::to_string(cut));
            std::string zeroed = packed.archive;
            std::fill(zeroed.begin() + cut, zeroed.begin() + packed.dataEnd, '\0');
            loadRenderAndDraw(zeroed);
            std::string shortened = packed.archive;
            const size_t centralSizeField = packed.dataEnd + 20;
            patchLE32(shortened, centralSizeField, uint32_t(cut - packed.dataStart));
            loadRenderAndDraw(shortened);
        }
    }
}

}  // namespace
