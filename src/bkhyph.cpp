// The pattern dictionary loader, the marks of a word and the hyphenator with
// its dictionary-free fallback rule.
#include "bkhyph.h"

#include <algorithm>
#include <cstring>

#include "bkstream.h"

namespace {

// Database header: 78 bytes, big-endian numbers.
const int kHeaderBytes = 78;
const int kTypeCreatorOffset = 60;
const int kRecordCountOffset = 76;
const char kTypeCreator[] = "HypHUdZ4";
// Each record: this letter record, then its pattern data.
const int kLetterRecordBytes = 522;
const int kIndexOffset = 8;
const int kPatternLengthOffset = 520;
// Index entries below the first printable code may hold alias triples.
const int kFirstAliasEntry = 1;
const int kLastAliasEntry = 28;
const uint16_t kAliasMarker = 1;
const uint8_t kBlank = 0x20;

uint16_t readBE16(const unsigned char* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

bool readExactly(BkStream& stream, void* buffer, uint32_t count) {
    uint32_t got = 0;
    stream.read(buffer, count, &got);
    return got == count;
}

// Characters whose own position is a break: hyphens, dashes, no-break space.
const lChar16 kBreakCharacters[] = {'-', ':', '=', '>', 0x00A0, 0x00AD, 0x2013, 0x2014};

}  // namespace

// --------------------------------------------------------------- loading

// A letter record as read, kept only while the patterns are compiled.
struct HyphMan::LetterRecord {
    lChar16 first;
    lChar16 second;
    uint8_t code;
    uint8_t weightBefore;  // digit values of the letter alone
    uint8_t weightAfter;
    uint16_t index[256];            // offsets into patterns by following code
    std::vector<uint8_t> patterns;  // entries, then one 0 byte
};

// One pattern on its way into the trie: dense codes and a digit value by
// gap, gap 0 being the one before the first letter.
struct HyphMan::Pattern {
    uint8_t length;
    uint8_t codes[kWordRoom];
    uint8_t weights[kWordRoom + 1];
};

namespace {

// A weight byte of the file as a digit value; anything but an ASCII digit
// (only in a damaged file) counts 0.
uint8_t digitValue(uint8_t digit) {
    return digit >= '0' && digit <= '9' ? uint8_t(digit - '0') : 0;
}

}  // namespace

HyphMan::HyphMan() {
    clear();
}

void HyphMan::clear() {
    markCache.clear();
    // A root without children: every word scans to no weights.
    trie.assign(1 + 256, kFree);
    trie[0].parent = kRootParent;
    weightPool.assign(1, 0);
    letterCount = 0;
    blankDense = 0;
    memset(codeOfDense, 0, sizeof codeOfDense);
    memset(charInfo, 0, sizeof charInfo);
    for (lChar16 ch : kBreakCharacters)
        charInfo[ch] = kBreakCharBit;
}

bool HyphMan::load(BkStream& stream) {
    clear();
    int mode = stream.getMode();
    if (mode != BK_OM_READ && mode != BK_OM_READ_WRITE) return false;
    unsigned char header[kHeaderBytes];
    if (stream.setPos(0) != 0) return false;
    bool headerRead = readExactly(stream, header, kHeaderBytes);
    stream.setPos(0);
    if (!headerRead || memcmp(header + kTypeCreatorOffset, kTypeCreator, 8) != 0) return false;
    int recordCount = readBE16(header + kRecordCountOffset);
    // A database without letters would hyphenate nothing: the rule does better.
    if (recordCount < 1 || recordCount > kHyphMaxLetterRecords) return false;
    uint32_t firstRecord = uint32_t(kHeaderBytes + 2 + 8 * recordCount);
    if (stream.setPos(firstRecord) != firstRecord) return false;

    std::vector<LetterRecord> records(static_cast<size_t>(recordCount));
    for (LetterRecord& record : records)
        if (!readRecord(stream, record)) return false;
    mapCharacters(records);
    compilePatterns(records);
    letterCount = recordCount;
    return true;
}

bool HyphMan::readRecord(BkStream& stream, LetterRecord& record) {
    unsigned char raw[kLetterRecordBytes];
    if (!readExactly(stream, raw, kLetterRecordBytes)) return false;
    // The two characters are little-endian, everything else big-endian.
    record.first = readLE16(raw);
    record.second = readLE16(raw + 2);
    record.code = raw[4];
    record.weightBefore = digitValue(raw[6]);
    record.weightAfter = digitValue(raw[7]);
    for (int i = 0; i < 256; ++i)
        record.index[i] = readBE16(raw + kIndexOffset + 2 * i);
    uint16_t length = readBE16(raw + kPatternLengthOffset);
    record.patterns.assign(size_t(length) + 1, 0);
    return length == 0 || readExactly(stream, record.patterns.data(), length);
}

// A character's letter, its break bit kept.
void HyphMan::setLetter(lChar16 ch, uint8_t dense) {
    charInfo[ch] = uint16_t((charInfo[ch] & kBreakCharBit) | dense);
}

// Dense codes go to the letter codes that have a record, in code order, and
// to the boundary. Code 0 is never a letter: characters without a letter
// read as 0, and a record of code 0 is never reached.
void HyphMan::mapCharacters(const std::vector<LetterRecord>& records) {
    bool used[256] = {};
    used[kBlank] = true;
    for (const LetterRecord& record : records)
        used[record.code] = true;
    uint8_t denseOfCode[256] = {};
    int dense = 0;
    for (int code = 1; code < 256; ++code) {
        if (!used[code]) continue;
        denseOfCode[code] = uint8_t(++dense);
        codeOfDense[dense] = uint8_t(code);
    }
    blankDense = denseOfCode[kBlank];
    // A later record takes a character from an earlier one.
    for (const LetterRecord& record : records) {
        uint8_t letter = denseOfCode[record.code];
        setLetter(record.first & 0xFFFF, letter);
        setLetter(record.second & 0xFFFF, letter);
        // Alias triples: a 1, then two more characters of this letter.
        for (int i = kFirstAliasEntry; i <= kLastAliasEntry;) {
            if (record.index[i] != kAliasMarker) {
                ++i;
                continue;
            }
            setLetter(record.index[i + 1], letter);
            setLetter(record.index[i + 2], letter);
            i += 3;
        }
    }
    // No character is ever taken for the boundary itself.
    setLetter(0, 0);
}

// Every entry of each letter's data that starts with the letter goes into
// the trie, with the letter alone as an entry of one code. A word's code
// reaches only the last record of that code. An entry that cannot match any
// word is left out: one longer than a word's codes, or with a code no
// letter has. Reading stops at an empty or cut entry.
void HyphMan::compilePatterns(const std::vector<LetterRecord>& records) {
    const LetterRecord* recordOfCode[256] = {};
    for (const LetterRecord& record : records)
        recordOfCode[record.code] = &record;
    uint8_t denseOfCode[256] = {};
    for (int dense = 1; dense < 256 && codeOfDense[dense]; ++dense)
        denseOfCode[codeOfDense[dense]] = uint8_t(dense);

    std::vector<Pattern> patterns;
    for (int code = 1; code < 256; ++code) {
        const LetterRecord* record = recordOfCode[code];
        if (!record) continue;
        Pattern alone = {1, {denseOfCode[code]}, {record->weightBefore, record->weightAfter}};
        patterns.push_back(alone);
        const uint8_t* data = record->patterns.data();
        size_t size = record->patterns.size() - 1;
        for (size_t pos = 0; pos < size; pos += 2 * size_t(data[pos]) + 2) {
            int k = data[pos];
            if (k == 0 || pos + 2 * size_t(k) + 2 > size) break;
            if (k > kWordRoom || data[pos + 1] != code) continue;
            Pattern entry;
            entry.length = uint8_t(k);
            bool known = true;
            for (int j = 0; j < k; ++j) {
                entry.codes[j] = denseOfCode[data[pos + 1 + j]];
                known = known && entry.codes[j] != 0;
            }
            for (int g = 0; g <= k; ++g)
                entry.weights[g] = digitValue(data[pos + 1 + k + g]);
            if (known) patterns.push_back(entry);
        }
    }
    placeTrie(patterns);
}

// Which slots of the trie are held, a bit each, so that a base is tried
// for all of a node's children a word of bits at a time. Slots past the
// end read as free.
class HyphMan::HeldSlots {
public:
    void hold(size_t slot) {
        if (slot / 64 >= bits.size()) bits.resize(slot / 64 + 1, 0);
        bits[slot / 64] |= uint64_t(1) << (slot % 64);
    }
    // The first free slot at `from` or after it.
    size_t freeFrom(size_t from) const {
        for (size_t word = from / 64; word < bits.size(); ++word) {
            uint64_t free = ~bits[word];
            if (word == from / 64) free &= ~uint64_t(0) << (from % 64);
            if (free) return word * 64 + size_t(__builtin_ctzll(free));
        }
        return std::max(from, bits.size() * 64);
    }
    // Whether slot first + i is free for every bit i of `offsets`.
    bool allFree(size_t first, uint64_t offsets) const {
        size_t shift = first % 64;
        uint64_t window = wordAt(first / 64) >> shift;
        if (shift) window |= wordAt(first / 64 + 1) << (64 - shift);
        return (window & offsets) == 0;
    }

private:
    uint64_t wordAt(size_t word) const { return word < bits.size() ? bits[word] : 0; }
    std::vector<uint64_t> bits;
};

// Lays the trie of the patterns out breadth first: each node takes the
// first base at which all its children's slots are free.
void HyphMan::placeTrie(std::vector<Pattern>& patterns) {
    // By codes, a pattern before the longer ones it begins: the order of a
    // whole dictionary's data already, dense codes keeping the codes' order.
    auto before = [](const Pattern& a, const Pattern& b) {
        int order = memcmp(a.codes, b.codes, std::min(a.length, b.length));
        return order != 0 ? order < 0 : a.length < b.length;
    };
    if (!std::is_sorted(patterns.begin(), patterns.end(), before))
        std::sort(patterns.begin(), patterns.end(), before);
    struct Pending {
        int32_t node;
        size_t from, to;  // the patterns that begin with the node's path
        size_t depth;
    };
    std::vector<Pending> pending = {{0, 0, patterns.size(), 0}};
    HeldSlots held;
    held.hold(0);
    size_t lastHeld = 0;
    size_t firstFree = 1;          // no slot before it is free
    const int kSearchClasses = 8;  // by children: 1, 2, ... 8 or more
    size_t searchFromByChildren[kSearchClasses] = {};
    uint8_t childCodes[256];
    size_t childStarts[257];
    for (size_t next = 0; next < pending.size(); ++next) {
        Pending at = pending[next];
        size_t from = at.from;
        while (from < at.to && patterns[from].length == at.depth)
            ++from;
        trie[size_t(at.node)].weights = poolWeights(patterns, at.from, from, at.depth);
        int children = 0;
        // The children's codes past the first one, as bits by 64 codes.
        uint64_t offsets[4] = {};
        for (size_t i = from; i < at.to; ++i) {
            uint8_t code = patterns[i].codes[at.depth];
            if (children > 0 && childCodes[children - 1] == code) continue;
            childCodes[children] = code;
            childStarts[children++] = i;
            int offset = code - childCodes[0];
            offsets[offset / 64] |= uint64_t(1) << (offset % 64);
        }
        if (children == 0) continue;
        childStarts[children] = at.to;

        // The first child's slot: free, and at its code or past it. Where a
        // node of as many children fitted last, the slots before are mostly
        // held: the search starts there (the trie a little less dense, its
        // build far quicker).
        firstFree = held.freeFrom(firstFree);
        size_t& searchFrom = searchFromByChildren[std::min(children, kSearchClasses) - 1];
        size_t first = held.freeFrom(std::max({firstFree, searchFrom, size_t(childCodes[0])}));
        for (;; first = held.freeFrom(first + 1)) {
            bool fits = true;
            for (int part = 0; part < 4 && fits; ++part)
                fits = !offsets[part] || held.allFree(first + 64 * size_t(part), offsets[part]);
            if (fits) break;
        }
        for (int k = std::min(children, kSearchClasses) - 1; k < kSearchClasses; ++k)
            searchFromByChildren[k] = std::max(searchFromByChildren[k], first);
        int32_t base = int32_t(first - childCodes[0]);
        trie[size_t(at.node)].base = base;
        for (int c = 0; c < children; ++c) {
            size_t child = size_t(base) + childCodes[c];
            held.hold(child);
            lastHeld = std::max(lastHeld, child);
            if (trie.size() <= child) trie.resize(std::max(child + 1, trie.size() * 3 / 2), kFree);
            trie[child].parent = at.node;
            pending.push_back({int32_t(child), childStarts[c], childStarts[c + 1], at.depth + 1});
        }
    }
    // Any base plus any code stays inside the array: 256 slots past the
    // last one held, whose base is at most that slot.
    trie.resize(lastHeld + 1 + 256, kFree);
    trie.shrink_to_fit();
}

// The weights of the patterns [from, to), all of `depth` codes and the same
// ones, merged by the higher digit; 0 when every digit is 0.
uint32_t HyphMan::poolWeights(const std::vector<Pattern>& patterns, size_t from, size_t to,
                              size_t depth) {
    if (from == to) return 0;
    uint8_t merged[kWordRoom + 1] = {};
    for (size_t i = from; i < to; ++i)
        for (size_t g = 0; g <= depth; ++g)
            merged[g] = std::max(merged[g], patterns[i].weights[g]);
    size_t countAt = weightPool.size();
    weightPool.push_back(0);
    for (size_t g = 0; g <= depth; ++g) {
        if (merged[g] == 0) continue;
        weightPool.push_back(uint8_t(g));
        weightPool.push_back(merged[g]);
        ++weightPool[countAt];
    }
    if (weightPool[countAt] != 0) return uint32_t(countAt);
    weightPool.pop_back();
    return 0;
}

// ----------------------------------------------------------------- marks

void HyphMan::computeMarks(const lChar16* word, int length, char* marks) {
    if (length <= 0) return;
    WordMarks found = marksOf(word, length);
    for (int i = 0; i < length; ++i) {
        uint32_t bit = i < 32 ? uint32_t(1) << i : 0;
        marks[i] = (found.points & bit)       ? kHyphMarkPoint
                   : (found.breakChars & bit) ? kHyphMarkBreakChar
                                              : kHyphMarkNone;
    }
}

uint32_t HyphMan::pointBits(const lChar16* word, int length) {
    return marksOf(word, length).points;
}

namespace {

// The characters that may hold a mark, as bits: two at least before and
// after each (character 1 .. length - 3), and only those whose gap after
// lies between two characters that take part in the patterns.
uint32_t markableBits(int length) {
    int end = std::min(std::min(length, kHyphMaxPatternLetters) - 1, length - 2);
    return end < 1 ? 0 : ((uint32_t(1) << end) - 1) & ~uint32_t(1);
}

}  // namespace

bool HyphMan::sameKey(const WordKey& a, const WordKey& b) {
    // Three 8-byte words and the break bits, no call out.
    uint64_t left[3], right[3];
    memcpy(left, &a, sizeof left);
    memcpy(right, &b, sizeof right);
    return ((left[0] ^ right[0]) | (left[1] ^ right[1]) | (left[2] ^ right[2])) == 0 &&
           a.breakChars == b.breakChars;
}

HyphMan::WordMarks HyphMan::marksOf(const lChar16* word, int length) {
    if (length < kHyphMinWordLength) return {0, 0};
    WordKey key;
    keyOf(word, length, key);
    uint32_t breakChars = key.breakChars & markableBits(length);
    if (length > kHyphMaxPatternLetters) return {scanPoints(key, length), breakChars};

    static_assert((kHyphMarkCacheSlots & (kHyphMarkCacheSlots - 1)) == 0, "slots: a power of 2");
    const int kSetBits = __builtin_ctz(kHyphMarkCacheSlots / 2);
    uint64_t words[3];
    memcpy(words, &key, sizeof words);
    uint64_t hash = words[0] * 0x9E3779B97F4A7C15u ^ words[1] * 0xC2B2AE3D27D4EB4Fu ^
                    words[2] * 0x165667B19E3779F9u ^ key.breakChars * 0x27D4EB2F165667C5u;
    if (markCache.empty()) markCache.resize(kHyphMarkCacheSlots / 2);
    CachedMarks* way = markCache[size_t(hash >> (64 - kSetBits))].way;
    for (int w = 0; w < 2; ++w)
        if (sameKey(way[w].key, key)) return {way[w].points, breakChars};
    way[1] = way[0];
    way[0].key = key;
    way[0].points = scanPoints(key, length);
    return {way[0].points, breakChars};
}

// Fills every byte of the key.
void HyphMan::keyOf(const lChar16* word, int length, WordKey& key) const {
    key = WordKey();
    key.length = uint8_t(std::min(length, 255));
    int coded = std::min(length, kHyphMaxPatternLetters + 1);
    for (int i = 0; i < coded; ++i) {
        uint16_t info = infoOf(word[i]);
        key.codes[i] = uint8_t(info);
        key.breakChars |= uint32_t(info >> 8) << i;
    }
}

// Raises the gaps that a node's weights name, counted from `start`.
inline void HyphMan::raiseGaps(int start, uint32_t weights, uint8_t* gaps) const {
    const uint8_t* entry = weightPool.data() + weights;
    const uint8_t* end = entry + 1 + 2 * size_t(entry[0]);
    for (const uint8_t* pair = entry + 1; pair < end; pair += 2) {
        uint8_t& gap = gaps[start + pair[0]];
        gap = std::max(gap, pair[1]);
    }
}

uint32_t HyphMan::scanPoints(const WordKey& key, int length) const {
    // Rule: the letter-code word is a boundary, at most 22 letters, a
    // boundary; characters the dictionary does not know read as boundaries.
    int letters = std::min(length, kHyphMaxPatternLetters);
    int total = letters + 2;
    uint8_t codes[kWordRoom];
    codes[0] = blankDense;
    for (int i = 0; i < letters; ++i)
        codes[i + 1] = key.codes[i] ? key.codes[i] : blankDense;
    codes[total - 1] = blankDense;

    // Rule: every pattern matching at each position raises the weights.
    // gaps[g] lies before codes[g]; a node reached from `start` after d codes
    // names gaps up to start + d, within the word's codes.
    uint8_t gaps[kWordRoom + 1] = {};
    const TrieSlot* slots = trie.data();
    for (int start = 0; start < total - 1; ++start) {
        int32_t node = 0;
        for (int at = start; at < total; ++at) {
            int32_t child = slots[node].base + codes[at];
            if (slots[child].parent != node) break;
            node = child;
            if (slots[node].weights) raiseGaps(start, slots[node].weights, gaps);
        }
    }

    // Rule: odd weights are points (the gap after character i lies before
    // codes[i + 2]); hyphens and dashes mark themselves instead.
    uint32_t odd = 0;
    for (int i = 1; i < letters - 1; ++i)
        odd |= uint32_t(gaps[i + 2] & 1) << i;
    // Rule: no point right next to a character the dictionary does not know
    // (two before it, one after).
    uint32_t unknown = 0;
    for (int i = 0; i < std::min(length, kHyphMaxPatternLetters + 1); ++i)
        unknown |= uint32_t(key.codes[i] == 0) << i;
    uint32_t barred = unknown >> 2 | unknown >> 1 | unknown | unknown << 1;
    // Rule: two characters at least on each side of a point.
    return odd & markableBits(length) & ~key.breakChars & ~barred;
}

// ------------------------------------------------------- the hyphenator

namespace {

// Adds the hyphen at position i when the line ending there still fits.
bool markPoint(uint16_t* widths, uint8_t* flags, int i, int hyphenWidth, int maxWidth) {
    int withHyphen = int(widths[i]) + hyphenWidth;
    if (withHyphen >= maxWidth || withHyphen > 0xFFFF) return false;
    widths[i] = uint16_t(withHyphen);
    flags[i] |= BK_MEASURE_HYPHEN_POINT;
    return true;
}

void hyphenateWithDictionary(HyphMan& dictionary, const lChar16* text, int length, uint16_t* widths,
                             uint8_t* flags, int hyphenWidth, int maxWidth) {
    char marks[kHyphMaxWordLength];
    dictionary.computeMarks(text, length, marks);
    // The last character that fits, or the length when the whole word does.
    int i = 0;
    while (i < length && widths[i] <= maxWidth)
        ++i;
    i = i == length ? length : i - 1;
    // Rule: the point furthest right that fits, three characters in at least.
    for (; i > 1; --i) {
        if (i >= length - 2 || marks[i] != kHyphMarkPoint || (flags[i] & BK_MEASURE_BREAK_AFTER))
            continue;
        if (markPoint(widths, flags, i, hyphenWidth, maxWidth)) return;
    }
}

const uint16_t kLetterProps =
    CH_PROP_UPPER | CH_PROP_LOWER | CH_PROP_VOWEL | CH_PROP_CONSONANT | CH_PROP_ALPHA_SIGN;

// The vowel-consonant rule within one run of letters [start, end).
void hyphenateRunByRule(const uint16_t* props, int start, int end, uint16_t* widths, uint8_t* flags,
                        int hyphenWidth, int maxWidth) {
    auto vowel = [&](int i) { return (props[i] & CH_PROP_VOWEL) != 0; };
    auto consonant = [&](int i) { return (props[i] & CH_PROP_CONSONANT) != 0; };
    auto sign = [&](int i) { return (props[i] & CH_PROP_ALPHA_SIGN) != 0; };
    if (end - start <= 2) return;
    for (int k = start; k < end - 2 && widths[k] <= maxWidth;) {
        bool vowelFollows = false;
        for (int j = k + 1; j < end && !vowelFollows; ++j)
            vowelFollows = vowel(j);
        if (!vowel(k) || !vowelFollows) {
            ++k;
            continue;
        }
        int point = k;  // Rule: break after the vowel ...
        if (consonant(k + 1) && consonant(k + 2))
            point = k + 1;  // ... or between two consonants
        else if (consonant(k + 1) && sign(k + 2))
            point = k + 2;  // ... or after a consonant and a hard or soft sign
        if (point > start && end - point > 2)
            markPoint(widths, flags, point, hyphenWidth, maxWidth);
        k = point + 1;
    }
}

void hyphenateByRule(const lChar16* text, int length, uint16_t* widths, uint8_t* flags,
                     int hyphenWidth, int maxWidth) {
    uint16_t props[kHyphMaxWordLength];
    charPropsOfText(text, length, props);
    for (int start = 0; start < length;) {
        if (!(props[start] & kLetterProps)) {
            ++start;
            continue;
        }
        int end = start;
        while (end < length && (props[end] & kLetterProps))
            ++end;
        hyphenateRunByRule(props, start, end, widths, flags, hyphenWidth, maxWidth);
        start = end;
    }
}

}  // namespace

bool BkHyphenation::loadDictionary(const SharedRef<BkStream>& stream) {
    if (!dictionary) dictionary.reset(new HyphMan);
    if (!stream.isNull() && dictionary->load(*stream)) return true;
    dictionary.reset();
    return false;
}

bool BkHyphenation::hyphenate(const lChar16* text, int length, uint16_t* widths, uint8_t* flags,
                              int hyphenWidth, int maxWidth) const {
    return ::hyphenate(dictionary.get(), text, length, widths, flags, hyphenWidth, maxWidth);
}

bool hyphenate(HyphMan* dictionary, const lChar16* text, int length, uint16_t* widths,
               uint8_t* flags, int hyphenWidth, int maxWidth) {
    if (!text || length < kHyphMinWordLength || length > kHyphMaxWordLength) return false;
    if (!dictionary) {
        hyphenateByRule(text, length, widths, flags, hyphenWidth, maxWidth);
        return true;
    }
    if (std::find(text, text + length, BK_SOFT_HYPHEN) != text + length) return false;
    hyphenateWithDictionary(*dictionary, text, length, widths, flags, hyphenWidth, maxWidth);
    return true;
}

void BkHyphenation::markAllPoints(const lChar16* text, int length, uint8_t* flags) const {
    if (!text || length < kHyphMinWordLength || length > kHyphMaxWordLength) return;
    if (!dictionary) {
        uint16_t widths[kHyphMaxWordLength] = {};
        hyphenateByRule(text, length, widths, flags, 0, 0xFFFF);
        return;
    }
    if (std::find(text, text + length, BK_SOFT_HYPHEN) != text + length) return;
    uint32_t points = dictionary->pointBits(text, length);
    // Rule: two characters at least before a point; after it three in a
    // Latin word, two in a Cyrillic one (the patterns' own minimums).
    bool cyrillic = text[0] >= 0x400 && text[0] < 0x530;
    int lastPoint = length - (cyrillic ? 2 : 3) - 1;
    if (lastPoint < 31) points &= (uint32_t(2) << lastPoint) - 1;
    for (; points; points &= points - 1) {
        int i = __builtin_ctz(points);
        if (!(flags[i] & BK_MEASURE_BREAK_AFTER)) flags[i] |= BK_MEASURE_HYPHEN_POINT;
    }
}
