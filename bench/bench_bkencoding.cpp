// Decoding throughput per decoder kind, and the cost of one detection.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bkencoding.h"

namespace {

// A Russian sentence with some Latin and punctuation, as books mix them.
const wchar_t SAMPLE[] =
    L"\x0412 \x0434\x043E\x043C\x0435 \x041E\x0431\x043B\x043E\x043D\x0441\x043A\x0438\x0445 "
    L"\x0432\x0441\x0451 \x0441\x043C\x0435\x0448\x0430\x043B\x043E\x0441\x044C, "
    L"\x2014 said the prince. ";

// The sample repeated to about `size` characters, encoded for one decoder.
std::vector<unsigned char> encodeSample(const char* charset, size_t size) {
    // Whole samples are appended, so the text may run past `size`, by less than one sample. The
    // size counts characters, so the wider encodings give more bytes for the same argument.
    std::wstring text;
    while (text.size() < size)
        text += SAMPLE;
    std::vector<unsigned char> out;
    const std::string name = charset;
    const unsigned char* const* reverse = findReverseCharsetTable(L"cp1251");
    for (wchar_t ch : text) {
        unsigned code = static_cast<unsigned>(ch);
        if (name == "cp1251") {
            // The high byte of the code picks a page and the low byte an entry in it: U+0434 is
            // entry 0x34 of page 4. A null page or a zero entry means the character has no byte
            // there, and '?' takes its place.
            const unsigned char* page = reverse[code >> 8];
            out.push_back(page && page[code & 0xFF] ? page[code & 0xFF] : '?');
        } else if (name == "utf-8") {
            if (code < 0x80) {
                out.push_back(static_cast<unsigned char>(code));
            } else if (code < 0x800) {
                // Five bits go into the lead byte and six into the second: U+0434 becomes D0 B4.
                out.push_back(static_cast<unsigned char>(0xC0 | (code >> 6)));
                out.push_back(static_cast<unsigned char>(0x80 | (code & 0x3F)));
            } else {
                // Four, six and six bits: the dash U+2014 becomes E2 80 94. Three bytes reach up
                // to U+FFFF, which covers the sample.
                out.push_back(static_cast<unsigned char>(0xE0 | (code >> 12)));
                out.push_back(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
                out.push_back(static_cast<unsigned char>(0x80 | (code & 0x3F)));
            }
        } else {
            // Any other name lands here, and byte order and unit width are read out of its text:
            // "utf-16be" has "be" and no "32", so it means two bytes, high one first.
            const bool big = name.find("be") != std::string::npos;
            const int width = name.find("32") != std::string::npos ? 4 : 2;
            for (int i = 0; i < width; ++i) {
                // For U+0434 in two bytes, big-endian shifts by 8 and then 0, giving 04 34;
                // little-endian shifts by 0 and then 8, giving 34 04.
                int shift = big ? 8 * (width - 1 - i) : 8 * i;
                out.push_back(static_cast<unsigned char>((code >> shift) & 0xFF));
            }
        }
    }
    return out;
}

// The two overrides only make the class complete enough to create; the benchmark uses just the
// charset, reading and position calls of the base.
class BenchReader : public BkTextFileBase {
public:
    explicit BenchReader(SharedRef<BkStream> input) : BkTextFileBase(input) {}
    bool CheckFormat() override { return false; }
    bool Parse() override { return false; }
};

// One name picks both the encoder and the decoder, so the bytes match the charset set on the
// reader. Encoding happens once, outside the timed loop.
void decodeCharset(benchmark::State& state, const char* charset) {
    const std::vector<unsigned char> bytes = encodeSample(charset, 1 << 20);
    const lString16 name(charset);
    std::vector<lChar16> out(8192);
    size_t decodedTotal = 0;
    for (auto _ : state) {
        BenchReader reader(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())));
        reader.SetCharset(name.c_str());
        uint32_t pos = 0;
        for (;;) {
            int n = reader.ReadChars(pos, 8192, out.data(), 8192);
            if (n == 0) break;
            decodedTotal += n;
            // The next start comes from the reader, since the character count does not tell how
            // many bytes were used when characters take several.
            pos = reader.GetFilePos();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    // Characters per second can be compared between encodings of different widths, which bytes per
    // second cannot.
    state.counters["chars"] =
        benchmark::Counter(static_cast<double>(decodedTotal), benchmark::Counter::kIsRate);
}

void BM_DecodeSingleByteTable(benchmark::State& state) {
    decodeCharset(state, "cp1251");
}
void BM_DecodeUtf8(benchmark::State& state) {
    decodeCharset(state, "utf-8");
}
void BM_DecodeUtf16BE(benchmark::State& state) {
    decodeCharset(state, "utf-16be");
}
void BM_DecodeUtf16LE(benchmark::State& state) {
    decodeCharset(state, "utf-16le");
}
void BM_DecodeUtf32BE(benchmark::State& state) {
    decodeCharset(state, "utf-32be");
}
void BM_DecodeUtf32LE(benchmark::State& state) {
    decodeCharset(state, "utf-32le");
}

void BM_DetectEncoding64K(benchmark::State& state) {
    std::vector<unsigned char> bytes = encodeSample("cp1251", BkTextFileBase::DETECT_SAMPLE_SIZE);
    // cp1251 gives one byte per character, so there are at least enough bytes and this only cuts
    // off the excess.
    bytes.resize(BkTextFileBase::DETECT_SAMPLE_SIZE);
    lString16 charset, language;
    for (auto _ : state) {
        detectEncoding(bytes.data(), static_cast<int>(bytes.size()), charset, language);
        benchmark::DoNotOptimize(charset.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_DecodeSingleByteTable);
BENCHMARK(BM_DecodeUtf8);
BENCHMARK(BM_DecodeUtf16BE);
BENCHMARK(BM_DecodeUtf16LE);
BENCHMARK(BM_DecodeUtf32BE);
BENCHMARK(BM_DecodeUtf32LE);
BENCHMARK(BM_DetectEncoding64K);

}  // namespace
