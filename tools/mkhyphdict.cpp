// mkhyphdict: builds the reader's hyphenation dictionary (a Palm database of
// letter records, type "HypH", creator "UdZ4") from hyphenation pattern files
// in the common ".dic" form: a first line naming the encoding (UTF-8, KOI8-R
// or ISO8859-1), keyword lines such as LEFTHYPHENMIN, then one Liang pattern a
// line ("." marks a word boundary, digits the weights between letters). A
// "\hyphenation{" block of hyphenated words ends with "}"; each word becomes
// a whole-word pattern whose weights 9 (at each hyphen) and 8 (elsewhere)
// override every ordinary pattern.
//
// Usage: mkhyphdict OUTPUT.pdb INPUT.dic...
//
// The output is the same for the same inputs (no time stamps), so builds are
// reproducible. Exit status 0 on success, 1 on an unreadable or unsupported
// input or a dictionary that does not fit the format.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Format constants shared with the reader's loader.
const int kHeaderBytes = 78;
const int kLetterRecordBytes = 522;
const int kMaxRecords = 255;
const unsigned kNoPatterns = 0xFFFF;
const unsigned char kBlankCode = 0x20;  // the word boundary '.'
const unsigned char kFirstLetterCode = 0x21;

typedef std::u32string Text;

// KOI8-R bytes 0xC0..0xFF: the Cyrillic letters in KOI8 order.
const char32_t kKoi8Cyrillic[64] = {
    0x44E, 0x430, 0x431, 0x446, 0x434, 0x435, 0x444, 0x433, 0x445, 0x438, 0x439, 0x43A, 0x43B,
    0x43C, 0x43D, 0x43E, 0x43F, 0x44F, 0x440, 0x441, 0x442, 0x443, 0x436, 0x432, 0x44C, 0x44B,
    0x437, 0x448, 0x44D, 0x449, 0x447, 0x44A, 0x42E, 0x410, 0x411, 0x426, 0x414, 0x415, 0x424,
    0x413, 0x425, 0x418, 0x419, 0x41A, 0x41B, 0x41C, 0x41D, 0x41E, 0x41F, 0x42F, 0x420, 0x421,
    0x422, 0x423, 0x416, 0x412, 0x42C, 0x42B, 0x417, 0x428, 0x42D, 0x429, 0x427, 0x42A};

bool decodeUtf8(const std::string& bytes, Text& out) {
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = bytes[i];
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= bytes.size()) return false;
        char32_t ch = extra ? b & (0x3F >> extra) : b;
        for (int k = 1; k <= extra; ++k) {
            unsigned char c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            ch = (ch << 6) | (c & 0x3F);
        }
        out += ch;
        i += extra + 1;
    }
    return true;
}

bool decodeKoi8r(const std::string& bytes, Text& out) {
    for (unsigned char b : bytes) {
        if (b < 0x80)
            out += char32_t(b);
        else if (b >= 0xC0)
            out += kKoi8Cyrillic[b - 0xC0];
        else if (b == 0xA3)
            out += char32_t(0x451);  // ё
        else if (b == 0xB3)
            out += char32_t(0x401);  // Ё
        else
            return false;
    }
    return true;
}

bool decodeAs(const std::string& encoding, const std::string& bytes, Text& out) {
    if (encoding == "UTF-8") return decodeUtf8(bytes, out);
    if (encoding == "KOI8-R") return decodeKoi8r(bytes, out);
    if (encoding == "ISO8859-1" || encoding == "ISO-8859-1") {
        for (unsigned char b : bytes)
            out += char32_t(b);
        return true;
    }
    return false;
}

char32_t upperOf(char32_t ch) {
    if (ch >= 'a' && ch <= 'z') return ch - 0x20;
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;
    if (ch >= 0x430 && ch <= 0x44F) return ch - 0x20;
    if (ch >= 0x450 && ch <= 0x45F) return ch - 0x50;
    return ch;
}

bool isDigit(char32_t ch) {
    return ch >= '0' && ch <= '9';
}

// One pattern: its letters ('.' kept as '.') and the k + 1 weights between
// and around them, as ASCII digits.
struct Pattern {
    Text letters;
    std::string weights;
};

bool parsePattern(const Text& line, Pattern& out) {
    out.letters.clear();
    out.weights = "0";
    for (char32_t ch : line) {
        if (isDigit(ch)) {
            out.weights.back() = char(ch);
        } else if (ch <= ' ' || ch == '/' || ch == '=' || ch == ',' || ch == '-' || ch == '{' ||
                   ch == '}' || ch == '\\' || ch > 0xFFFF) {
            return false;  // not a standard pattern
        } else {
            out.letters += ch;
            out.weights += '0';
        }
    }
    return !out.letters.empty();
}

// "ас-бест" → ".а8с9б8е8с8т."
bool exceptionPattern(const Text& word, Pattern& out) {
    Text pattern = U".";
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '-') continue;
        if (pattern.size() > 1) pattern += word[i - 1] == '-' ? U'9' : U'8';
        pattern += word[i];
    }
    pattern += U'.';
    return parsePattern(pattern, out);
}

Text trimmed(const Text& line) {
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && line[begin] <= ' ')
        ++begin;
    while (end > begin && line[end - 1] <= ' ')
        --end;
    return line.substr(begin, end - begin);
}

struct Inputs {
    std::vector<Pattern> patterns;
    int skippedLines = 0;
};

bool readPatternFile(const char* path, Inputs& inputs) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "mkhyphdict: cannot open %s\n", path);
        return false;
    }
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    fclose(file);

    size_t firstEnd = bytes.find('\n');
    std::string encoding = bytes.substr(0, firstEnd);
    while (!encoding.empty() && (encoding.back() == '\r' || encoding.back() == ' '))
        encoding.pop_back();
    Text text;
    if (firstEnd == std::string::npos || !decodeAs(encoding, bytes.substr(firstEnd + 1), text)) {
        fprintf(stderr, "mkhyphdict: %s: unsupported encoding or bad bytes (first line \"%s\")\n",
                path, encoding.c_str());
        return false;
    }

    bool inExceptions = false;
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find(U'\n', lineStart);
        if (lineEnd == Text::npos) lineEnd = text.size();
        Text line = trimmed(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.empty() || line[0] == '%' || line[0] == '#') continue;
        if (line == U"\\hyphenation{") {
            inExceptions = true;
            continue;
        }
        if (line == U"}" || line == U"\\patterns{") {
            inExceptions = false;
            continue;
        }
        if (line == U"NEXTLEVEL") {
            // Compound-word patterns follow; the reader has a single level.
            printf("mkhyphdict: %s: patterns after NEXTLEVEL left out\n", path);
            break;
        }
        if (line[0] >= 'A' && line[0] <= 'Z') continue;  // keyword lines
        Pattern pattern;
        bool parsed = inExceptions ? exceptionPattern(line, pattern) : parsePattern(line, pattern);
        if (parsed)
            inputs.patterns.push_back(pattern);
        else
            ++inputs.skippedLines;
    }
    return true;
}

void putBE16(std::string& out, unsigned v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}
void putBE32(std::string& out, uint32_t v) {
    putBE16(out, v >> 16);
    putBE16(out, v & 0xFFFF);
}
void putLE16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

struct Letter {
    char32_t first = 0;
    char32_t second = 0;
    std::vector<char32_t> aliases;  // more characters read as this letter
    char weightBefore = '0';
    char weightAfter = '0';
    // Patterns of two or more letters starting with this one: letter codes → weights.
    std::map<std::string, std::string> entries;
};

void raiseDigits(std::string& into, const std::string& from) {
    for (size_t i = 0; i < into.size(); ++i)
        into[i] = std::max(into[i], from[i]);
}

class DictionaryBuilder {
public:
    bool build(const Inputs& inputs) {
        std::set<char32_t> chars;
        for (const Pattern& p : inputs.patterns)
            for (char32_t ch : p.letters)
                if (ch != '.') chars.insert(ch);
        if (int(chars.size()) + 1 > kMaxRecords || kFirstLetterCode + chars.size() > 256) {
            fprintf(stderr, "mkhyphdict: %zu letters do not fit one dictionary\n", chars.size());
            return false;
        }
        codes[U'.'] = kBlankCode;
        letters[kBlankCode] = Letter();  // the boundary: no character maps to it
        unsigned char next = kFirstLetterCode;
        for (char32_t ch : chars) {
            codes[ch] = next;
            Letter& letter = letters[next++];
            letter.first = ch;
            letter.second = upperOf(ch);
        }
        addAlias(U'е', {U'ё', U'Ё'});
        addAlias(U'\'', {U'\u2019', U'\u02BC'});
        for (const Pattern& p : inputs.patterns)
            addPattern(p);
        distributePatterns();
        return true;
    }

    bool write(const char* path) const {
        std::vector<std::string> records;
        for (const auto& item : letters) {
            std::string record;
            if (!encodeRecord(item.first, item.second, record)) return false;
            records.push_back(record);
        }
        std::string pdb(32, '\0');
        memcpy(&pdb[0], "Russian_EnUS_hyphen_(Ulda)", 26);
        pdb.append(28, '\0');  // attributes .. sort info offset: zero
        pdb += "HypHUdZ4";
        pdb.append(8, '\0');  // unique id seed, next record list
        putBE16(pdb, unsigned(records.size()));
        uint32_t offset = uint32_t(kHeaderBytes + 8 * records.size() + 2);
        for (size_t r = 0; r < records.size(); ++r) {
            putBE32(pdb, offset);
            putBE32(pdb, uint32_t(r) & 0xFFFFFF);  // attributes 0, unique id r
            offset += uint32_t(records[r].size());
        }
        pdb.append(2, '\0');
        for (const std::string& record : records)
            pdb += record;

        std::string temporary = std::string(path) + ".tmp";
        FILE* file = fopen(temporary.c_str(), "wb");
        bool ok = file && fwrite(pdb.data(), 1, pdb.size(), file) == pdb.size();
        if (file && fclose(file) != 0) ok = false;
        if (!ok || rename(temporary.c_str(), path) != 0) {
            fprintf(stderr, "mkhyphdict: cannot write %s\n", path);
            remove(temporary.c_str());
            return false;
        }
        return true;
    }

    void report(const Inputs& inputs, const char* path) const {
        size_t entryCount = 0;
        for (const auto& item : letters)
            entryCount += item.second.entries.size();
        printf(
            "mkhyphdict: %s: %zu letters, %zu patterns kept, %d redundant left out, %d lines "
            "skipped\n",
            path, letters.size(), entryCount, redundantCount, inputs.skippedLines);
    }

private:
    void addAlias(char32_t of, std::vector<char32_t> extra) {
        auto code = codes.find(of);
        if (code == codes.end()) return;
        for (char32_t ch : extra)
            if (!codes.count(ch)) letters[code->second].aliases.push_back(ch);
    }

    void addPattern(const Pattern& p) {
        std::string key;
        for (char32_t ch : p.letters)
            key += char(codes[ch]);
        auto found = patterns.find(key);
        if (found == patterns.end())
            patterns[key] = p.weights;
        else
            raiseDigits(found->second, p.weights);
    }

    // True when every non-zero weight of the pattern is matched or exceeded by
    // a shorter pattern found inside it at the same place. Such a pattern
    // matches only where the shorter one does, so it never changes a weight:
    // leaving it out keeps every word's hyphenation exactly as it was. (Some
    // pattern files repeat the patterns of word starts with the boundary in
    // front; without this the word-start letter record would not fit.)
    bool isRedundant(const std::string& key, const std::string& weights) const {
        size_t length = key.size();
        for (size_t gap = 0; gap <= length; ++gap) {
            if (weights[gap] == '0' || coveredInside(key, gap, weights[gap])) continue;
            return false;
        }
        return true;
    }

    bool coveredInside(const std::string& key, size_t gap, char weight) const {
        size_t length = key.size();
        for (size_t start = 0; start <= gap && start < length; ++start) {
            for (size_t end = std::max(gap, start + 1); end <= length; ++end) {
                if (start == 0 && end == length) continue;
                auto inner = patterns.find(key.substr(start, end - start));
                if (inner != patterns.end() && inner->second[gap - start] >= weight) return true;
            }
        }
        return false;
    }

    void distributePatterns() {
        for (const auto& item : patterns) {
            const std::string& key = item.first;
            Letter& letter = letters[(unsigned char)key[0]];
            if (key.size() == 1) {
                letter.weightBefore = std::max(letter.weightBefore, item.second[0]);
                letter.weightAfter = std::max(letter.weightAfter, item.second[1]);
            } else if (isRedundant(key, item.second)) {
                ++redundantCount;
            } else {
                letter.entries[key] = item.second;
            }
        }
    }

    // The 522-byte letter record followed by its pattern data.
    bool encodeRecord(unsigned char code, const Letter& letter, std::string& out) const {
        unsigned index[256];
        std::fill(index, index + 256, kNoPatterns);
        std::string data;
        // std::map orders keys as unsigned bytes with a prefix first: the
        // order the loader's early stop relies on.
        for (const auto& entry : letter.entries) {
            unsigned char following = entry.first[1];
            if (index[following] == kNoPatterns) index[following] = unsigned(data.size());
            data += char(entry.first.size());
            data += entry.first;
            data += entry.second;
        }
        if (data.size() >= kNoPatterns || letter.aliases.size() > 18) {
            fprintf(stderr, "mkhyphdict: the patterns of letter %u do not fit a record\n", code);
            return false;
        }
        // Alias triples in the unused entries 1..28: 1, then two characters.
        for (size_t a = 0; a < letter.aliases.size(); a += 2) {
            unsigned at = 1 + 3 * unsigned(a / 2);
            index[at] = 1;
            index[at + 1] = unsigned(letter.aliases[a]);
            index[at + 2] =
                unsigned(a + 1 < letter.aliases.size() ? letter.aliases[a + 1] : letter.aliases[a]);
        }
        putLE16(out, unsigned(letter.first));
        putLE16(out, unsigned(letter.second));
        out += char(code);
        out += '\0';
        out += letter.weightBefore;
        out += letter.weightAfter;
        for (unsigned v : index)
            putBE16(out, v);
        putBE16(out, unsigned(data.size()));
        out += data;
        return true;
    }

    std::map<char32_t, unsigned char> codes;
    std::map<unsigned char, Letter> letters;      // by code
    std::map<std::string, std::string> patterns;  // letter codes → weights
    int redundantCount = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: mkhyphdict OUTPUT.pdb INPUT.dic...\n");
        return 1;
    }
    Inputs inputs;
    for (int i = 2; i < argc; ++i)
        if (!readPatternFile(argv[i], inputs)) return 1;
    DictionaryBuilder builder;
    if (!builder.build(inputs) || !builder.write(argv[1])) return 1;
    builder.report(inputs, argv[1]);
    return 0;
}
