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
const uint16_t kNoPatterns = 0xFFFF;
const uint8_t kBlank = 0x20;
const uint8_t kFirstFollowingCode = 32;  // index entries below are never looked up

uint16_t readBE16(const unsigned char* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

bool readExactly(BkStream& stream, void* buffer, uint32_t count) {
    uint32_t got = 0;
    stream.read(buffer, count, &got);
    return got == count;
}

// Characters whose own position is a break: hyphens, dashes, no-break space.
bool isBreakCharacter(lChar16 ch) {
    switch (ch) {
        case '-':
        case ':':
        case '=':
        case '>':
        case 0x00A0:
        case 0x00AD:
        case 0x2013:
        case 0x2014:
            return true;
        default:
            return false;
    }
}

// Raises a weight to an ASCII digit; anything else in a damaged file counts 0.
inline void raise(char& weight, uint8_t digit) {
    if (digit >= '0' && digit <= '9' && char(digit) > weight) weight = char(digit);
}

}  // namespace

// --------------------------------------------------------------- loading

HyphMan::HyphMan() {
    clear();
}

void HyphMan::clear() {
    markCache.clear();
    letters.clear();
    thirdCodeStarts.clear();
    memset(letterIndex, kNoRecord, sizeof letterIndex);
    memset(charToLetter, 0, sizeof charToLetter);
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

    letters.resize(size_t(recordCount));
    for (LetterRecord& record : letters) {
        if (!readRecord(stream, record)) {
            clear();
            return false;
        }
    }
    fillCharTables();
    indexThirdCodes();
    return true;
}

bool HyphMan::readRecord(BkStream& stream, LetterRecord& record) {
    unsigned char raw[kLetterRecordBytes];
    if (!readExactly(stream, raw, kLetterRecordBytes)) return false;
    // The two characters are little-endian, everything else big-endian.
    record.first = readLE16(raw);
    record.second = readLE16(raw + 2);
    record.code = raw[4];
    record.weightBefore = '0';
    record.weightAfter = '0';
    raise(record.weightBefore, raw[6]);
    raise(record.weightAfter, raw[7]);
    for (int i = 0; i < 256; ++i)
        record.index[i] = readBE16(raw + kIndexOffset + 2 * i);
    record.thirdCodesIndexed = false;
    std::fill(record.firstThirdCode, record.firstThirdCode + 256, kNoThirdCodes);
    uint16_t length = readBE16(raw + kPatternLengthOffset);
    record.patterns.assign(size_t(length) + 1, 0);
    return length == 0 || readExactly(stream, record.patterns.data(), length);
}

void HyphMan::fillCharTables() {
    for (size_t r = 0; r < letters.size(); ++r) {
        const LetterRecord& record = letters[r];
        letterIndex[record.code] = uint8_t(r);
        charToLetter[record.first & 0xFFFF] = record.code;
        charToLetter[record.second & 0xFFFF] = record.code;
        // Alias triples: a 1, then two more characters of this letter.
        for (int i = kFirstAliasEntry; i <= kLastAliasEntry;) {
            if (record.index[i] != kAliasMarker) {
                ++i;
                continue;
            }
            charToLetter[record.index[i + 1]] = record.code;
            charToLetter[record.index[i + 2]] = record.code;
            i += 3;
        }
    }
    // No character is ever taken for the boundary itself.
    charToLetter[0] = 0;
}

// Within one letter's entries, those with the same following code form a
// run that the index reaches; the run can be long, and the scan compares
// entry by entry. For a record whose data is whole and sorted, the start of
// every (following, third code) run is noted, so the scan goes straight to
// the entries that can match the word.
void HyphMan::indexThirdCodes() {
    for (int code = 0; code < 256; ++code) {
        if (letterIndex[code] == kNoRecord) continue;
        LetterRecord& record = letters[letterIndex[code]];
        if (!isSortedAndWhole(record)) continue;
        record.thirdCodesIndexed = true;
        const uint8_t* data = record.patterns.data();
        size_t size = record.patterns.size() - 1;
        ThirdCodeStart last = {0, 0, 0};
        for (size_t pos = 0; pos < size; pos += 2 * size_t(data[pos]) + 2) {
            if (data[pos] < 3) continue;
            ThirdCodeStart start = {data[pos + 2], data[pos + 3], uint16_t(pos)};
            if (record.firstThirdCode[start.following] == kNoThirdCodes) {
                if (thirdCodeStarts.size() >= kNoThirdCodes) {
                    record.thirdCodesIndexed = false;
                    std::fill(record.firstThirdCode, record.firstThirdCode + 256, kNoThirdCodes);
                    break;
                }
                record.firstThirdCode[start.following] = uint16_t(thirdCodeStarts.size());
            } else if (start.following == last.following && start.third == last.third) {
                continue;
            }
            thirdCodeStarts.push_back(start);
            last = start;
        }
    }
}

// Every entry has two codes at least, starts with the record's own code,
// lies within the data and sorts strictly after the one before it; the index
// points at the first entry of each following code and nowhere else.
bool HyphMan::isSortedAndWhole(const LetterRecord& record) const {
    const uint8_t* data = record.patterns.data();
    size_t size = record.patterns.size() - 1;
    bool indexed[256] = {};
    const uint8_t* previous = nullptr;
    int previousLength = 0;
    for (size_t pos = 0; pos < size;) {
        int k = data[pos];
        if (k < 2 || pos + 2 * size_t(k) + 2 > size || data[pos + 1] != record.code) return false;
        const uint8_t* codes = data + pos + 1;
        if (previous) {
            int common = std::min(k, previousLength);
            int order = memcmp(previous, codes, size_t(common));
            if (order > 0 || (order == 0 && previousLength >= k)) return false;
        }
        uint8_t following = codes[1];
        if (!indexed[following]) {
            if (record.index[following] != pos) return false;
            indexed[following] = true;
        }
        previous = codes;
        previousLength = k;
        pos += 2 * size_t(k) + 2;
    }
    for (int following = kFirstFollowingCode; following < 256; ++following)
        if (!indexed[following] && record.index[following] != kNoPatterns) return false;
    return true;
}

bool HyphMan::findThirdCode(const LetterRecord& record, uint8_t following, uint8_t third,
                            size_t* offset) const {
    uint16_t first = record.firstThirdCode[following];
    if (first == kNoThirdCodes) return false;
    for (size_t i = first; i < thirdCodeStarts.size(); ++i) {
        const ThirdCodeStart& start = thirdCodeStarts[i];
        if (start.following != following || start.third > third) return false;
        if (start.third == third) {
            *offset = start.offset;
            return true;
        }
    }
    return false;
}

// ----------------------------------------------------------------- marks

// Single-letter weights of the letter at wordCodes[v - 1].
void HyphMan::applyRecord(const LetterRecord& record, int v) {
    if (v > 1) raise(weights[v - 2], uint8_t(record.weightBefore));
    raise(weights[v - 1], uint8_t(record.weightAfter));
}

// The entries of the letter at wordCodes[v - 1] that start with it and the
// code that follows it. Entries are sorted by their codes, so the scan stops
// at the first entry that sorts after the word. In an indexed record the
// entries of three codes or more whose third code is below the word's can
// never match: the scan leaps over them to the word's third code.
void HyphMan::scanEntries(const LetterRecord& record, int v) {
    uint8_t following = wordCodes[v];
    if (following < kFirstFollowingCode) return;
    uint16_t offset = record.index[following];
    size_t size = record.patterns.size() - 1;
    if (offset == kNoPatterns) return;
    const uint8_t* data = record.patterns.data();
    bool mayLeap = record.thirdCodesIndexed;
    for (size_t pos = offset; pos < size;) {
        int k = data[pos];
        if (k == 0 || pos + 2 * size_t(k) + 2 > size) return;
        if (mayLeap && k >= 3) {
            mayLeap = false;
            size_t third = 0;
            if (!findThirdCode(record, following, wordCodes[v + 1], &third)) return;
            if (third > pos) {
                pos = third;
                continue;
            }
        }
        const uint8_t* codes = data + pos + 1;
        const uint8_t* entryWeights = codes + k;
        int order = 0;
        for (int j = 0; j < k && order == 0; ++j) {
            int at = v - 1 + j;
            uint8_t letter = at < kWordRoom ? wordCodes[at] : 0;
            if (letter != codes[j]) order = letter < codes[j] ? -1 : 1;
        }
        if (order < 0) return;
        if (order == 0 && v - 1 + k <= kWordRoom) {
            if (v > 1) raise(weights[v - 2], entryWeights[0]);
            for (int j = 0; j < k; ++j)
                raise(weights[v - 1 + j], entryWeights[j + 1]);
        }
        pos += 2 * size_t(k) + 2;
    }
}

void HyphMan::computeMarks(const lChar16* word, int length, char* marks) {
    if (length <= 0) return;
    static_assert((kHyphMarkCacheSlots & (kHyphMarkCacheSlots - 1)) == 0, "slots: a power of 2");
    uint32_t hash = 2166136261u;  // FNV-1a over the characters
    uint32_t beyond16Bits = 0;
    for (int i = 0; i < length && i < kHyphMaxPatternLetters; ++i) {
        hash = (hash ^ uint32_t(word[i])) * 16777619u;
        beyond16Bits |= uint32_t(word[i]) >> 16;
    }
    if (length > kHyphMaxPatternLetters || beyond16Bits) {
        scanMarks(word, length, marks);
        return;
    }
    if (markCache.empty()) markCache.assign(kHyphMarkCacheSlots, CachedMarks());
    CachedMarks* set = &markCache[(hash & (kHyphMarkCacheSlots / 2 - 1)) * 2];
    for (int way = 0; way < 2; ++way) {
        const CachedMarks& slot = set[way];
        if (slot.length != length || !std::equal(word, word + length, slot.word)) continue;
        for (int i = 0; i < length; ++i) {
            uint32_t bit = uint32_t(1) << i;
            marks[i] = (slot.points & bit)       ? kHyphMarkPoint
                       : (slot.breakChars & bit) ? kHyphMarkBreakChar
                                                 : kHyphMarkNone;
        }
        return;
    }
    scanMarks(word, length, marks);
    set[1] = set[0];
    CachedMarks& slot = set[0];
    slot.length = uint8_t(length);
    std::copy(word, word + length, slot.word);
    slot.points = 0;
    slot.breakChars = 0;
    for (int i = 0; i < length; ++i) {
        if (marks[i] == kHyphMarkPoint) slot.points |= uint32_t(1) << i;
        if (marks[i] == kHyphMarkBreakChar) slot.breakChars |= uint32_t(1) << i;
    }
}

void HyphMan::scanMarks(const lChar16* word, int length, char* marks) {
    memset(marks, kHyphMarkNone, size_t(length));
    if (length < kHyphMinWordLength) return;

    // Rule: the letter-code word is a boundary, at most 22 letters, a boundary.
    int total = std::min(length, kHyphMaxPatternLetters) + 2;
    memset(wordCodes, 0, sizeof wordCodes);
    wordCodes[0] = kBlank;
    for (int i = 0; i < total - 2; ++i) {
        uint8_t code = letterOf(word[i]);
        wordCodes[i + 1] = code ? code : kBlank;
    }
    wordCodes[total - 1] = kBlank;
    memset(weights, '0', sizeof weights);

    // Rule: every pattern matching at each position raises the weights.
    for (int v = total - 1; v >= 1; --v) {
        uint8_t record = letterIndex[wordCodes[v - 1]];
        if (record == kNoRecord) continue;
        applyRecord(letters[record], v);
        scanEntries(letters[record], v);
    }

    // Rule: odd weights are points; hyphens and dashes mark themselves.
    for (int i = 1; i <= total - 4; ++i) {
        if (isBreakCharacter(word[i]))
            marks[i] = kHyphMarkBreakChar;
        else
            marks[i] = ((weights[i + 1] - '0') & 1) ? kHyphMarkPoint : kHyphMarkNone;
    }
    // Rule: no point right next to a character the dictionary does not know.
    for (int i = 0; i < length; ++i) {
        if (letterOf(word[i])) continue;
        for (int m = std::max(i - 2, 0); m <= std::min(i + 1, length - 1); ++m)
            if (marks[m] != kHyphMarkBreakChar) marks[m] = kHyphMarkNone;
    }
    // Rule: two characters at least on each side of a point.
    marks[0] = kHyphMarkNone;
    marks[length - 2] = kHyphMarkNone;
    marks[length - 1] = kHyphMarkNone;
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
    char marks[kHyphMaxWordLength];
    dictionary->computeMarks(text, length, marks);
    // Rule: two characters at least before a point; after it three in a
    // Latin word, two in a Cyrillic one (the patterns' own minimums).
    bool cyrillic = text[0] >= 0x400 && text[0] < 0x530;
    int minRight = cyrillic ? 2 : 3;
    for (int i = 1; i < length - minRight; ++i)
        if (marks[i] == kHyphMarkPoint && !(flags[i] & BK_MEASURE_BREAK_AFTER))
            flags[i] |= BK_MEASURE_HYPHEN_POINT;
}
