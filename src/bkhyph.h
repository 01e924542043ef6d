// Hyphenation: the pattern dictionary and the hyphenator through which a
// font's text measuring marks where a word may be split with a hyphen.
//
// The dictionary is a Palm database (type "HypH", creator "UdZ4") of letter
// records: each letter with its two characters (as a rule lower and upper
// case), its 8-bit code and the Liang patterns that start with it, indexed by
// the code of the following letter. The code 0x20 stands for a word boundary.
// tools/mkhyphdict builds such a file from common ".dic" pattern files.
//
// File layout, numbers big-endian unless noted: a 78-byte header (type and
// creator at 60, record count at 76), 8 bytes a record of record list and 2
// filler bytes, then one record a letter: its two characters (16-bit
// little-endian), its code, an unused byte, the ASCII weights before and
// after the letter alone, 256 16-bit offsets into its pattern data by the
// following letter's code (0xFFFF: none; entries 1..28 may instead hold
// triples of a 1 and two more characters read as this letter), the data
// length, then the data: entries of k, k letter codes and k + 1 ASCII
// weights, sorted by their codes as unsigned bytes, a shorter entry first.
//
// A dictionary is not synchronised: one thread uses it at a time (each engine
// context owns its own).
#ifndef OMBREL_BKHYPH_H
#define OMBREL_BKHYPH_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bkfont.h"
#include "bkref.h"
#include "bkstring.h"

class BkStream;

// Words shorter or longer than these are never hyphenated.
const int kHyphMinWordLength = 4;
const int kHyphMaxWordLength = 64;
// Only this many characters of a word take part in the dictionary patterns;
// the rest of a longer word gets no hyphenation points.
const int kHyphMaxPatternLetters = 22;
// A dictionary holds at most this many letter records.
const int kHyphMaxLetterRecords = 255;

// Marks of a word, one byte per character: the mark of character i tells
// whether the word may be hyphenated after it.
const char kHyphMarkNone = '0';
const char kHyphMarkPoint = '-';
const char kHyphMarkBreakChar = '!';  // the character is a hyphen or dash itself

// The marks of this many recent words are kept by each dictionary, two to a
// set chosen by a hash of the word (a new word takes the first place of its
// set and moves the word there to the second, dropping the word that held
// that): a book uses the same words again and again, and their pattern scan
// costs far more than a look-up. 56 bytes a slot; a long novel uses some
// twenty thousand words of the length hyphenation looks at.
const int kHyphMarkCacheSlots = 32768;

// A loaded pattern dictionary.
class HyphMan {
public:
    HyphMan();
    HyphMan(const HyphMan&) = delete;
    HyphMan& operator=(const HyphMan&) = delete;

    // Reads a dictionary from the start of the stream. False, leaving this
    // object empty, for a stream that is not readable, not a dictionary or
    // damaged (short header or record, bad record count).
    bool load(BkStream& stream);
    void clear();

    // Fills marks[0 .. length-1] for the word's characters (kHyphMarkNone,
    // kHyphMarkPoint or kHyphMarkBreakChar). A point always leaves two
    // characters on each side; words of fewer than kHyphMinWordLength
    // characters get none; only the first kHyphMaxPatternLetters characters
    // are matched against the patterns. Characters the dictionary does not
    // know act as word boundaries, and no point is placed right next to them.
    // Words of up to kHyphMaxPatternLetters characters are remembered with
    // their marks (see kHyphMarkCacheSlots) until the next load() or clear().
    void computeMarks(const lChar16* word, int length, char* marks);

    int getLetterCount() const { return int(letters.size()); }
    // The letter code of a character, 0 when the dictionary does not know it.
    uint8_t letterOf(lChar16 ch) const { return ch >= 0 && ch <= 0xFFFF ? charToLetter[ch] : 0; }

private:
    struct LetterRecord {
        lChar16 first;
        lChar16 second;
        uint8_t code;
        char weightBefore;  // ASCII digits
        char weightAfter;
        uint16_t index[256];            // offsets into patterns by following code
        std::vector<uint8_t> patterns;  // entries, then one 0 byte
        // Set when the patterns are whole and strictly sorted, so that the
        // scan may skip to the word's third code through thirdCodeStarts.
        bool thirdCodesIndexed;
        // By following code: where its third-code starts begin in
        // thirdCodeStarts, kNoThirdCodes for none.
        uint16_t firstThirdCode[256];
    };
    static const uint8_t kNoRecord = 255;
    static constexpr uint16_t kNoThirdCodes = 0xFFFF;
    static const int kWordRoom = 98;

    // Where the entries of a letter record that go on with one following
    // code and then one third code begin, as an offset into the record's
    // patterns. The starts of one following code are sorted by third code.
    struct ThirdCodeStart {
        uint8_t following;
        uint8_t third;
        uint16_t offset;
    };

    // One remembered word (length 0: empty) and its marks as bits by
    // character: kHyphMarkPoint in `points`, kHyphMarkBreakChar in
    // `breakChars`, kHyphMarkNone in neither. Words with characters beyond
    // 16 bits are not remembered.
    struct CachedMarks {
        uint8_t length;
        uint16_t word[kHyphMaxPatternLetters];
        uint32_t points;
        uint32_t breakChars;
    };
    static_assert(kHyphMaxPatternLetters <= 32, "a word's marks are bits of 32");

    void scanMarks(const lChar16* word, int length, char* marks);
    bool readRecord(BkStream& stream, LetterRecord& record);
    void fillCharTables();
    void indexThirdCodes();
    bool isSortedAndWhole(const LetterRecord& record) const;
    // Start of the entries of `record` with these second and third codes;
    // false when there are none.
    bool findThirdCode(const LetterRecord& record, uint8_t following, uint8_t third,
                       size_t* offset) const;
    void applyRecord(const LetterRecord& record, int v);
    void scanEntries(const LetterRecord& record, int v);

    std::vector<CachedMarks> markCache;  // kHyphMarkCacheSlots once used, else empty
    std::vector<LetterRecord> letters;
    std::vector<ThirdCodeStart> thirdCodeStarts;  // grouped by record and following code
    uint8_t letterIndex[256];      // letter code → record number, kNoRecord for none
    uint8_t charToLetter[65536];   // character → letter code, 0 for none
    uint8_t wordCodes[kWordRoom];  // current word: blank, codes, blank, zeros
    char weights[kWordRoom];       // weight between wordCodes[g] and wordCodes[g + 1]
};

// For the word text[0 .. length-1] that crosses maxWidth
// on a line, where widths[i] is the cumulative width of characters 0..i and
// flags[i] the measure flags of character i, marks where the line may break
// with a hyphen: sets BK_MEASURE_HYPHEN_POINT in flags[i] and adds hyphenWidth to
// widths[i] (the width of the line ending there, hyphen drawn). Only a point
// whose line, hyphen included, stays below maxWidth is marked. Widths are in
// pixels.
//
// With a dictionary, the one point furthest right that fits is marked, at
// least three characters from the word start and two from its end. Without
// one, a vowel-consonant rule marks every fitting point within each run of
// letters: after a vowel followed by a later vowel in the run, moved past one
// consonant of a consonant pair or past a consonant and a hard or soft sign.
//
// False (nothing changed) for words outside kHyphMinWordLength ..
// kHyphMaxWordLength characters, and with a dictionary for a word holding a
// soft hyphen (the soft hyphen is the break); true otherwise, whether or not
// a point was found.
bool hyphenate(HyphMan* dictionary, const lChar16* text, int length, uint16_t* widths,
               uint8_t* flags, int hyphenWidth, int maxWidth);

// Hyphenation as measuring uses it: by the dictionary when one is loaded, by
// the rule otherwise (see hyphenate).
class BkHyphenation : public BkHyphenator {
public:
    // Reads a dictionary from `stream`, replacing any earlier one. On failure
    // (null stream, not a dictionary, damaged) no dictionary is left, so the
    // rule applies, and the result is false.
    bool loadDictionary(const SharedRef<BkStream>& stream);
    void unloadDictionary() { dictionary.reset(); }
    // The loaded dictionary, null when there is none. Lent.
    HyphMan* getDictionary() const { return dictionary.get(); }

    bool hyphenate(const lChar16* text, int length, uint16_t* widths, uint8_t* flags,
                   int hyphenWidth, int maxWidth) const override;
    // Every point of the dictionary (the same fragments kept as above) or of
    // the rule.
    void markAllPoints(const lChar16* text, int length, uint8_t* flags) const override;

private:
    std::unique_ptr<HyphMan> dictionary;
};

#endif
