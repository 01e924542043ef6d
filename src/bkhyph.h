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
// that): a book uses the same words again and again, and even a walk of the
// patterns costs more than a look-up. A word is kept as the patterns see it,
// by its letter codes, so that words differing only in case or in the
// characters the dictionary does not know ("word," and "word.") share a
// place. 32 bytes a slot, 2 MiB in all; a long novel uses some twenty
// thousand such words in English, several times that in Russian.
const int kHyphMarkCacheSlots = 65536;

// A loaded pattern dictionary. Loading compiles every letter's patterns into
// one trie, so that a word's marks take one walk down it from each of the
// word's positions, however many patterns a letter has.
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
    // The points of computeMarks as bits: bit i set where marks[i] would be
    // kHyphMarkPoint (all lie within the first kHyphMaxPatternLetters).
    uint32_t pointBits(const lChar16* word, int length);

    int getLetterCount() const { return letterCount; }
    // The letter code of a character, 0 when the dictionary does not know it.
    uint8_t letterOf(lChar16 ch) const { return codeOfDense[denseOf(ch)]; }

private:
    // A character's dense code in the low byte, kBreakCharBit for hyphens,
    // dashes and the like (see kHyphMarkBreakChar).
    uint16_t infoOf(lChar16 ch) const { return uint32_t(ch) <= 0xFFFF ? charInfo[ch] : 0; }
    uint8_t denseOf(lChar16 ch) const { return uint8_t(infoOf(ch)); }
    static const uint16_t kBreakCharBit = 0x100;

    // The patterns as compiled at load: a trie over dense letter codes (1 ..
    // the number of codes; 0 is never a letter), laid out as a double array.
    // The child of node p by code c is slot t = base of p + c when the
    // parent of t is p; slot 0 is the root. The array runs 256 slots past
    // the last base, so that any base plus any code stays inside it.
    struct TrieSlot {
        int32_t base;
        int32_t parent;    // kFreeSlot while no node holds the slot
        uint32_t weights;  // where the node's weights begin in weightPool, 0: none
    };
    static constexpr int32_t kFreeSlot = -1;
    static constexpr TrieSlot kFree = {0, kFreeSlot, 0};
    static constexpr int32_t kRootParent = -2;  // no node: the root is no one's child
    // Letter codes of a word: a boundary, at most kHyphMaxPatternLetters
    // letters, a boundary.
    static const int kWordRoom = kHyphMaxPatternLetters + 2;

    // A word as the patterns see it, which its marks depend on alone: its
    // length, the dense codes of its first kHyphMaxPatternLetters characters
    // and of the one after them, whose being no letter still bars a point
    // (0: not a letter of the dictionary; zeros past the word), and its
    // hyphens and dashes as bits by character. No padding bytes, so that
    // keys compare as bytes.
    struct WordKey {
        uint8_t length;  // the word's, up to 255
        uint8_t codes[kHyphMaxPatternLetters + 1];
        uint32_t breakChars;
    };
    static_assert(kHyphMaxPatternLetters <= 32, "a word's marks are bits of 32");
    static_assert(sizeof(WordKey) == kHyphMaxPatternLetters + 6, "no padding in a key");
    // A word's marks as bits by character: kHyphMarkPoint in `points`,
    // kHyphMarkBreakChar in `breakChars`, kHyphMarkNone in neither.
    struct WordMarks {
        uint32_t points;
        uint32_t breakChars;
    };
    // One remembered word (key length 0: empty) and its points; its break
    // characters follow from the key.
    struct CachedMarks {
        WordKey key;
        uint32_t points;
    };
    struct alignas(64) CachedSet {
        CachedMarks way[2];
    };

    struct LetterRecord;
    struct Pattern;
    bool readRecord(BkStream& stream, LetterRecord& record);
    void mapCharacters(const std::vector<LetterRecord>& records);
    void setLetter(lChar16 ch, uint8_t dense);
    void compilePatterns(const std::vector<LetterRecord>& records);
    class HeldSlots;
    void placeTrie(std::vector<Pattern>& patterns);
    uint32_t poolWeights(const std::vector<Pattern>& patterns, size_t from, size_t to,
                         size_t depth);
    WordMarks marksOf(const lChar16* word, int length);
    void keyOf(const lChar16* word, int length, WordKey& key) const;
    static bool sameKey(const WordKey& a, const WordKey& b);
    uint32_t scanPoints(const WordKey& key, int length) const;
    void raiseGaps(int start, uint32_t weights, uint8_t* gaps) const;

    std::vector<CachedSet> markCache;  // kHyphMarkCacheSlots / 2 sets once used, else empty
    std::vector<TrieSlot> trie;        // the root alone: no dictionary
    // Per node with weights: their count, then (gap, digit) byte pairs, the
    // gap counted from the gap before the node's first letter; only digits
    // above 0 are kept. Offset 0 holds nothing, so that 0 means none.
    std::vector<uint8_t> weightPool;
    int letterCount;
    uint8_t blankDense;        // the dense code of the word boundary
    uint8_t codeOfDense[256];  // dense code → letter code, 0 for 0
    uint16_t charInfo[65536];  // by character, see infoOf; dense code 0 for none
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
