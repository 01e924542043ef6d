// Reading archive entries and files through the block cache, each against a
// reference measured in the same run: plain zlib raw inflate of the same
// entry, and the bare file stream.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/zip_fixture.h"
#include "bkcontainer.h"
#include "bkstream.h"

namespace {

const uint32_t READ_CHUNK = 16384;  // what a parser asks for at a time

// A file that can't be opened gives an empty string, which subject() takes as having no archive.
std::string loadFile(const std::string& name) {
    std::string out;
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        out.append(buf, n);
    fclose(f);
    return out;
}

// Reads the stream to its end in buffer-sized pieces; the bytes read.
uint64_t drain(BkStream& stream, std::vector<char>& buffer) {
    uint64_t total = 0;
    // The first value of `got` only lets the loop start. It is set to 0 before each read, so a
    // read that fails without touching it ends the loop just as the end of the stream does.
    for (uint32_t got = 1; got;) {
        got = 0;
        stream.read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
        total += got;
    }
    return total;
}

std::string syntheticText(size_t size) {
    static const char* words[] = {"Anna ",     "looked ", "at ",      "the ", "snow ",
                                  "outside, ", "and ",    "thought ", "of ",  "Moscow.\n"};
    std::string out;
    // The fixed seed makes the same text in every run, so figures from different runs compare.
    unsigned seed = 7;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits choose the word, because the low bits of such a generator repeat after a
        // short cycle.
        out += words[(seed >> 16) % 10];
    }
    return out;
}

// The archive under test: the largest ZIP of the corpus, else a synthesized
// one holding an 8 MiB text. Kept in memory, so disk speed plays no part.
struct Subject {
    std::string archive;
    std::wstring entryName;
    std::string packed;  // the entry's raw deflate data
    uint32_t unpackedSize = 0;
    std::string label;
};

const Subject& subject() {
    // Built on the first call, which both benchmarks make before their timed loops, and then
    // shared, so they unpack the very same entry.
    static Subject s = [] {
        Subject out;
        std::string folder = std::string(OMBREL_CORPUS) + "/zip";
        if (DIR* dir = opendir(folder.c_str())) {
            off_t best = 0;
            while (const dirent* e = readdir(dir)) {
                std::string path = folder + "/" + e->d_name;
                struct stat info;
                // Only regular files count, which also drops the "." and ".." entries. As `best`
                // starts at 0, an empty file is never taken.
                if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_size > best) {
                    best = info.st_size;
                    out.archive = loadFile(path);
                    out.label = e->d_name;
                }
            }
            closedir(dir);
        }
        // Reached when the folder is missing, holds no usable file, or the chosen one could not be
        // read.
        if (out.archive.empty()) {
            ZipBuilder zip;
            zip.add("book.txt", syntheticText(8 << 20));
            out.archive = zip.finish();
            out.label = "synthetic 8 MiB text";
        }
        // The largest deflated entry.
        SharedRef<BkStream> stream =
            createMemoryStream(out.archive.data(), static_cast<uint32_t>(out.archive.size()));
        SharedRef<BkContainer> container = openArchive(stream);
        const BkCommonContainerItemInfo* best = nullptr;
        // The container is tested too, since openArchive() may give a null one; then no entry is
        // chosen.
        for (int i = 0; container.get() && i < container->getObjectCount(); ++i) {
            // The cast is unchecked, so it relies on the archive's containers handing out items of
            // this type.
            auto* item = static_cast<const BkCommonContainerItemInfo*>(container->getObjectInfo(i));
            // 8 is the ZIP number for deflate. Entries stored some other way are passed over,
            // since the raw inflate run could not unpack them. Of equal sizes the first wins.
            if (item->srcFlags == 8 && (!best || item->size > best->size)) best = item;
        }
        if (best) {
            out.entryName = best->getName();
            out.unpackedSize = best->size;
            const unsigned char* local =
                reinterpret_cast<const unsigned char*>(out.archive.data()) + best->srcPos;
            // A local header has 30 fixed bytes, then the file name and the extra field, whose
            // lengths stand at offsets 26 and 28. With the name "book.txt" and no extra field, the
            // data starts 38 bytes after srcPos.
            size_t dataPos = best->srcPos + 30 + readLE16(local + 26) + readLE16(local + 28);
            out.packed = out.archive.substr(dataPos, best->srcSize);
        }
        return out;
    }();
    return s;
}

// Opening the archive and the entry is timed along with the reading, whereas the zlib reference
// starts right at the packed data.
void BM_ZipEntryThroughCache(benchmark::State& state) {
    const Subject& s = subject();
    std::vector<char> buf(READ_CHUNK);
    for (auto _ : state) {
        SharedRef<BkStream> stream =
            createMemoryStream(s.archive.data(), static_cast<uint32_t>(s.archive.size()));
        SharedRef<BkContainer> container = openArchive(stream);
        SharedRef<BkStream> entry = container->openStream(s.entryName.c_str(), BK_OM_READ);
        uint64_t total = drain(*entry, buf);
        // A short read would make the byte count reported below false, so it is flagged as an
        // error.
        if (total != s.unpackedSize) state.SkipWithError("short entry");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * s.unpackedSize);
    state.SetLabel(s.label);
}

void BM_ZlibRawInflate(benchmark::State& state) {
    const Subject& s = subject();
    std::vector<unsigned char> buf(READ_CHUNK);
    for (auto _ : state) {
        // The empty braces zero the allocator fields, which makes zlib use its own; it reads them
        // during initialization.
        z_stream z{};
        // Negative window bits mean raw deflate with no zlib header or checksum, the form ZIP
        // entries have; 15 stands for a 32 KB window.
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.packed.data()));
        z.avail_in = static_cast<uInt>(s.packed.size());
        uint64_t total = 0;
        int rc = Z_OK;
        // Z_STREAM_END ends the loop, and so does any error; the size check below then tells a
        // cut-off result from a full one. Each turn writes over the same buffer, and only the
        // count is kept: with 384 bytes left free, 16000 were produced.
        while (rc == Z_OK) {
            z.next_out = buf.data();
            z.avail_out = READ_CHUNK;
            rc = inflate(&z, Z_NO_FLUSH);
            total += READ_CHUNK - z.avail_out;
        }
        inflateEnd(&z);
        if (total != s.unpackedSize) state.SkipWithError("short entry");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * s.unpackedSize);
    state.SetLabel(s.label);
}

// A 16 MiB file written once into the build folder.
const std::string& benchFile() {
    // The file is written on the first call only; later calls just return its name.
    static std::string name = [] {
        std::string path = std::string(OMBREL_BUILD_DIR) + "/bench_bkstream.data";
        std::string data = syntheticText(16 << 20);
        FILE* f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(data.data(), 1, data.size(), f);
            fclose(f);
        }
        return path;
    }();
    return name;
}

// state.range(0): bytes per read.
void BM_FileSequentialPlain(benchmark::State& state) {
    std::vector<char> buf(state.range(0));
    uint64_t total = 0;
    for (auto _ : state) {
        // The temporary reference lasts until the end of the statement, so the stream stays open
        // while drain() reads. Opening it is part of the time.
        total += drain(*openFileStream(benchFile().c_str(), BK_OM_READ), buf);
    }
    state.SetBytesProcessed(total);
}

void BM_FileSequentialCached(benchmark::State& state) {
    std::vector<char> buf(state.range(0));
    uint64_t total = 0;
    for (auto _ : state) {
        // A new cached stream in each turn means the block cache starts empty, and later turns
        // gain nothing from earlier ones there.
        total += drain(*createCachedStream(openFileStream(benchFile().c_str(), BK_OM_READ),
                                           BK_DEFAULT_CACHE_SIZE),
                       buf);
    }
    state.SetBytesProcessed(total);
}

// From the end to the start: read a chunk, step back two chunks, as a reader
// paging backwards does.
void BM_FileBackwardCached(benchmark::State& state) {
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    std::vector<char> buf(chunk);
    uint64_t total = 0;
    for (auto _ : state) {
        SharedRef<BkStream> cached = createCachedStream(
            openFileStream(benchFile().c_str(), BK_OM_READ), BK_DEFAULT_CACHE_SIZE);
        uint32_t size = cached->getSize();
        // The position is signed so that it can fall below zero and end the loop. With 10000 bytes
        // and chunks of 4096 it takes 5904 and 1808, then stops at -2288, leaving the first 1808
        // bytes unread. The subtraction of the start value is unsigned, so the file must hold at
        // least one chunk.
        for (int64_t pos = size - chunk; pos >= 0; pos -= chunk) {
            cached->setPos(static_cast<uint32_t>(pos));
            uint32_t got = 0;
            cached->read(buf.data(), chunk, &got);
            // Adds what was really read, so the rate stays right although a remainder at the start
            // is left out.
            total += got;
        }
    }
    state.SetBytesProcessed(total);
}

}  // namespace

BENCHMARK(BM_ZipEntryThroughCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibRawInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSequentialPlain)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSequentialCached)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
// The chunk sizes match those of the sequential runs, so the direction of reading is what differs
// from the cached one.
BENCHMARK(BM_FileBackwardCached)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
