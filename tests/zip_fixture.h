// Builds small ZIP archives in memory for the container tests and the
// benchmarks: stored or deflated entries, a central directory, an end record
// with an optional comment. Record offsets are kept so tests can damage them.
#ifndef OMBREL_TESTS_ZIP_FIXTURE_H
#define OMBREL_TESTS_ZIP_FIXTURE_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Deflate of `data` with zlib's windowBits: -15 raw, 16 + 15 gzip.
inline std::string deflateWith(const std::string& data, int windowBits,
                               int level = Z_DEFAULT_COMPRESSION) {
    // Zeroed allocator fields make zlib use its own malloc and free.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, as the bound depends on its settings. With that
    // much room a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // The bound is an upper limit; the string is cut to the bytes really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Raw deflate (no zlib header) of `data`.
inline std::string deflateRaw(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    return deflateWith(data, -15, level);
}

// A gzip file of one member holding `data`.
inline std::string gzipData(const std::string& data) {
    return deflateWith(data, 16 + 15, 9);
}

// Writes the low 16 bits and drops the rest.
inline void putLE16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x04034B50 comes out as 50 4B 03 04, the "PK" signature.
inline void putLE32(std::string& out, uint32_t v) {
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}
// Overwrites four bytes in place. As long as the field lies wholly inside the string, the length
// and all recorded offsets stay valid.
inline void patchLE32(std::string& bytes, size_t at, uint32_t v) {
    std::string field;
    putLE32(field, v);
    bytes.replace(at, 4, field);
}
inline void patchLE16(std::string& bytes, size_t at, uint32_t v) {
    std::string field;
    putLE16(field, v);
    bytes.replace(at, 2, field);
}

struct ZipEntry {
    std::string name;
    std::string data;
    uint32_t method = 8;  // 0 stored, 8 deflated, others written stored
    uint32_t externalAttributes = 0;
    bool dataDescriptor = false;  // sizes and CRC only in the central directory
};

// Add the entries, then call finish, which fills in the positions; both vectors follow the order
// of adding. Names are not checked for duplicates, so an archive with repeated names can be built.
class ZipBuilder {
public:
    // Offsets in the finished archive.
    std::vector<size_t> localHeaderPos;
    std::vector<size_t> centralHeaderPos;
    size_t centralDirectoryPos = 0;
    size_t endRecordPos = 0;

    void add(const ZipEntry& entry) { entries.push_back(entry); }
    void add(const std::string& name, const std::string& data, uint32_t method = 8) {
        ZipEntry entry;
        entry.name = name;
        entry.data = data;
        entry.method = method;
        entries.push_back(entry);
    }

    // Local records go straight to the output while the central directory grows in a string of its
    // own, appended once its start is known. The entries are kept, so a second call rebuilds
    // everything. Without entries the result is the 22-byte end record plus the comment.
    std::string finish(const std::string& comment = std::string()) {
        std::string out;
        std::string central;
        localHeaderPos.clear();
        centralHeaderPos.clear();
        for (const ZipEntry& e : entries) {
            std::string packed = e.method == 8 ? deflateRaw(e.data) : e.data;
            // The CRC covers the data before compression, whatever the method.
            uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                 static_cast<uInt>(e.data.size()));
            // Bit 3 tells a reader that the sizes and CRC follow the packed data.
            uint32_t flags = e.dataDescriptor ? 0x8 : 0;
            size_t localPos = out.size();
            localHeaderPos.push_back(localPos);
            putLE32(out, 0x04034B50);
            putLE16(out, 20);
            putLE16(out, flags);
            putLE16(out, e.method);
            putLE32(out, 0);  // time and date
            putLE32(out, e.dataDescriptor ? 0 : crc);
            putLE32(out, e.dataDescriptor ? 0 : static_cast<uint32_t>(packed.size()));
            putLE32(out, e.dataDescriptor ? 0 : static_cast<uint32_t>(e.data.size()));
            putLE16(out, static_cast<uint32_t>(e.name.size()));
            // No extra field, so the data starts 30 bytes plus the name length after the local
            // header: for "a.txt" at 0, at 35.
            putLE16(out, 0);
            out += e.name;
            out += packed;
            if (e.dataDescriptor) {
                putLE32(out, 0x08074B50);
                putLE32(out, crc);
                putLE32(out, static_cast<uint32_t>(packed.size()));
                putLE32(out, static_cast<uint32_t>(e.data.size()));
            }
            // Still relative to the directory, whose place depends on the entries yet to be
            // written.
            centralHeaderPos.push_back(central.size());
            putLE32(central, 0x02014B50);
            putLE16(central, 20);
            putLE16(central, 20);
            putLE16(central, flags);
            putLE16(central, e.method);
            putLE32(central, 0);
            putLE32(central, crc);
            putLE32(central, static_cast<uint32_t>(packed.size()));
            putLE32(central, static_cast<uint32_t>(e.data.size()));
            putLE16(central, static_cast<uint32_t>(e.name.size()));
            putLE16(central, 0);  // extra
            putLE16(central, 0);  // comment
            putLE16(central, 0);  // disk
            putLE16(central, 0);  // internal attributes
            putLE32(central, e.externalAttributes);
            // Leads from the central record back to the local header.
            putLE32(central, static_cast<uint32_t>(localPos));
            central += e.name;
        }
        centralDirectoryPos = out.size();
        // With the directory at 100 and a first name of 5 characters, the second header moves from
        // 46 + 5 = 51 to 151.
        for (size_t& pos : centralHeaderPos)
            pos += centralDirectoryPos;
        out += central;
        endRecordPos = out.size();
        putLE32(out, 0x06054B50);
        putLE16(out, 0);
        putLE16(out, 0);
        // The count is written twice: entries on this disk and entries in total, equal in an
        // archive of one part.
        putLE16(out, static_cast<uint32_t>(entries.size()));
        putLE16(out, static_cast<uint32_t>(entries.size()));
        putLE32(out, static_cast<uint32_t>(central.size()));
        putLE32(out, static_cast<uint32_t>(centralDirectoryPos));
        putLE16(out, static_cast<uint32_t>(comment.size() & 0xFFFF));
        out += comment;
        return out;
    }

private:
    std::vector<ZipEntry> entries;
};

#endif
