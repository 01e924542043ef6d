// Hyphenation: the dictionary the build makes from Debian's patterns, checked
// word by word against the patterns applied directly; the loader's refusals;
// the hyphenator measuring calls, with and without a dictionary.
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkhyph.h"
#include "bkstream.h"

namespace {

const char kDictionaryPath[] = OMBREL_BUILD_DIR "/Russian_EnUS_hyphen_(Ulda).pdb";
const char kEnglishPatterns[] = "/usr/share/hyphen/hyph_en_US.dic";
const char kRussianPatterns[] = "/usr/share/hyphen/hyph_ru_RU.dic";
const char kWordList[] = OMBREL_TEST_DATA "/hyph/words.txt";

std::string fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return in ? bytes.str() : std::string();
}

std::wstring decodeWith(const char* encoding, const std::string& bytes) {
    iconv_t cd = iconv_open("WCHAR_T", encoding);
    if (cd == iconv_t(-1)) return std::wstring();
    std::wstring out(bytes.size() + 1, L'\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(&out[0]);
    size_t outLeft = out.size() * sizeof(wchar_t);
    size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1)) return std::wstring();
    out.resize(out.size() - outLeft / sizeof(wchar_t));
    return out;
}

std::wstring wide(const std::string& utf8) {
    return decodeWith("UTF-8", utf8);
}

// Liang's algorithm straight from the pattern files, with the files'
// hyphenated exception words taking precedence over the patterns.
class ReferenceHyphenator {
public:
    bool addFile(const char* path) {
        std::string bytes = fileBytes(path);
        size_t firstLine = bytes.find('\n');
        if (firstLine == std::string::npos) return false;
        std::string encoding = bytes.substr(0, firstLine);
        while (!encoding.empty() && isspace((unsigned char)encoding.back()))
            encoding.pop_back();
        std::wstring text = decodeWith(encoding.c_str(), bytes.substr(firstLine + 1));
        if (text.empty()) return false;
        std::wistringstream lines(text);
        std::wstring line;
        bool exceptions = false;
        while (std::getline(lines, line)) {
            while (!line.empty() && iswspace(line.back()))
                line.pop_back();
            if (line.empty() || line[0] == L'%' || iswupper(line[0])) continue;
            if (line == L"\\hyphenation{") {
                exceptions = true;
            } else if (line == L"}") {
                exceptions = false;
            } else if (exceptions) {
                addException(line);
            } else if (line.find_first_of(L"/=,-{}\\") == std::wstring::npos) {
                addPattern(line);
            }
        }
        return true;
    }

    // points[i] is true when the word may be hyphenated after character i.
    std::vector<bool> points(std::wstring word) const {
        for (wchar_t& ch : word)
            if (ch == L'ё') ch = L'е';  // the dictionary reads ё as е
        auto exception = exceptionWords.find(word);
        if (exception != exceptionWords.end()) return exception->second;
        std::wstring framed = L"." + word + L".";
        std::vector<int> values(framed.size() + 1, 0);
        for (size_t start = 0; start < framed.size(); ++start) {
            for (size_t end = start + 1; end <= framed.size(); ++end) {
                auto found = patterns.find(framed.substr(start, end - start));
                if (found == patterns.end()) continue;
                for (size_t g = 0; g < found->second.size(); ++g)
                    values[start + g] = std::max(values[start + g], found->second[g]);
            }
        }
        std::vector<bool> result(word.size(), false);
        // The gap after word character i is the gap before framed[i + 2].
        for (size_t i = 0; i < word.size(); ++i)
            result[i] = values[i + 2] % 2 == 1;
        return result;
    }

    // The points with the reader's own rule on top: two characters at least
    // on each side.
    std::vector<bool> readerPoints(const std::wstring& word) const {
        std::vector<bool> result = points(word);
        for (size_t i = 0; i < word.size(); ++i)
            if (i < 1 || i + 3 > word.size()) result[i] = false;
        return result;
    }

private:
    void addPattern(const std::wstring& line) {
        std::wstring letters;
        std::vector<int> values(1, 0);
        for (wchar_t ch : line) {
            if (ch >= L'0' && ch <= L'9') {
                values.back() = ch - L'0';
            } else {
                letters += ch;
                values.push_back(0);
            }
        }
        std::vector<int>& stored = patterns[letters];
        if (stored.empty()) stored.assign(values.size(), 0);
        for (size_t g = 0; g < values.size(); ++g)
            stored[g] = std::max(stored[g], values[g]);
    }

    void addException(const std::wstring& hyphenated) {
        std::wstring word;
        std::vector<bool> after;
        for (wchar_t ch : hyphenated) {
            if (ch == L'-') {
                if (!after.empty()) after.back() = true;
            } else {
                word += ch;
                after.push_back(false);
            }
        }
        exceptionWords[word] = after;
    }

    std::map<std::wstring, std::vector<int>> patterns;
    std::map<std::wstring, std::vector<bool>> exceptionWords;
};

std::vector<std::wstring> wordList() {
    std::vector<std::wstring> words;
    std::ifstream in(kWordList);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') words.push_back(wide(line));
    return words;
}

std::string utf8(const std::wstring& text) {
    lString8 bytes = encodeUtf8(lString16(text.c_str()));
    return std::string(bytes.c_str(), size_t(bytes.length()));
}

// The word with '-' after each position whose mark (or point) is set.
std::string shown(const std::wstring& word, const std::vector<bool>& after) {
    std::wstring out;
    for (size_t i = 0; i < word.size(); ++i) {
        out += word[i];
        if (after[i]) out += L'-';
    }
    return utf8(out);
}

std::vector<bool> markedPoints(HyphMan& dictionary, const std::wstring& word) {
    std::vector<char> marks(word.size());
    dictionary.computeMarks(word.c_str(), int(word.size()), marks.data());
    std::vector<bool> points(word.size());
    for (size_t i = 0; i < word.size(); ++i)
        points[i] = marks[i] == kHyphMarkPoint;
    return points;
}

// The character widths of a test line: every character 10 pixels wide.
struct MeasuredWord {
    explicit MeasuredWord(const std::wstring& text) : word(text) {
        for (size_t i = 0; i < word.size(); ++i) {
            widths.push_back(uint16_t(10 * (i + 1)));
            uint8_t flag = word[i] == L' '             ? BK_MEASURE_SPACE | BK_MEASURE_BREAK_AFTER
                           : word[i] == BK_SOFT_HYPHEN ? BK_MEASURE_BREAK_AFTER
                           : word[i] == L'-'           ? BK_MEASURE_HYPHEN_MINUS
                                                       : 0;
            flags.push_back(flag);
        }
    }
    // By the dictionary, or by the rule when it is null.
    bool hyphenate(int hyphenWidth, int maxWidth, HyphMan* dictionary = nullptr) {
        return ::hyphenate(dictionary, word.c_str(), int(word.size()), widths.data(), flags.data(),
                           hyphenWidth, maxWidth);
    }
    std::vector<int> points() const {
        std::vector<int> at;
        for (size_t i = 0; i < flags.size(); ++i)
            if (flags[i] & BK_MEASURE_HYPHEN_POINT) at.push_back(int(i));
        return at;
    }
    std::wstring word;
    std::vector<uint16_t> widths;
    std::vector<uint8_t> flags;
};

// Loads the built dictionary.
class BuiltDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        dictionaryBytes = fileBytes(kDictionaryPath);
        if (dictionaryBytes.empty()) GTEST_SKIP() << "no dictionary at " << kDictionaryPath;
        ASSERT_TRUE(hyphenation.loadDictionary(openFileStream(kDictionaryPath, BK_OM_READ)));
        ASSERT_NE(nullptr, dictionary());
    }
    HyphMan* dictionary() const { return hyphenation.getDictionary(); }

    std::string dictionaryBytes;
    BkHyphenation hyphenation;
};

}  // namespace

// ---------------------------------------------------- against the patterns

TEST_F(BuiltDictionary, MarksThePointsThePatternsGiveForRealWords) {
    ReferenceHyphenator reference;
    if (!reference.addFile(kEnglishPatterns) || !reference.addFile(kRussianPatterns))
        GTEST_SKIP() << "pattern files missing (packages hyphen-en-us, hyphen-ru)";
    std::vector<std::wstring> words = wordList();
    ASSERT_FALSE(words.empty());
    int pointsSeen = 0;
    for (const std::wstring& word : words) {
        ASSERT_LE(int(word.size()), kHyphMaxPatternLetters);
        std::vector<bool> expected = reference.readerPoints(word);
        std::vector<bool> marked = markedPoints(*dictionary(), word);
        EXPECT_EQ(shown(word, expected), shown(word, marked));
        for (bool point : marked)
            pointsSeen += point;
    }
    EXPECT_GT(pointsSeen, int(words.size()));  // the comparison is not vacuous
}

// Every distinct lower-case word of a book, 4 to kHyphMaxPatternLetters letters long.
std::vector<std::wstring> bookWords(const std::string& path, wchar_t first, wchar_t last) {
    std::wstring text = wide(fileBytes(path.c_str()));
    std::map<std::wstring, bool> seen;
    std::wstring word;
    for (size_t i = 0; i <= text.size(); ++i) {
        wchar_t ch = i < text.size() ? text[i] : L' ';
        if (ch >= first && ch <= last) {
            word += ch;
            continue;
        }
        if (word.size() >= 4 && int(word.size()) <= kHyphMaxPatternLetters) seen[word] = true;
        word.clear();
    }
    std::vector<std::wstring> words;
    for (const auto& entry : seen)
        words.push_back(entry.first);
    return words;
}

// The scan through the dictionary's sorted pattern runs may skip entries:
// the whole vocabulary of two novels still gets the patterns' points.
TEST_F(BuiltDictionary, MarksThePatternPointsForEveryWordOfTwoNovels) {
    ReferenceHyphenator reference;
    if (!reference.addFile(kEnglishPatterns) || !reference.addFile(kRussianPatterns))
        GTEST_SKIP() << "pattern files missing (packages hyphen-en-us, hyphen-ru)";
    const std::string corpus = OMBREL_CORPUS;
    std::vector<std::wstring> english =
        bookWords(corpus + "/txt/war-and-peace_en_gutenberg-2600_utf8-bom-crlf.txt", L'a', L'z');
    std::vector<std::wstring> russian =
        bookWords(corpus + "/txt/anna-karenina_ru_utf8-nobom.txt", L'а', L'я');
    if (english.empty() || russian.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    int mismatches = 0;
    for (const std::vector<std::wstring>* words : {&english, &russian}) {
        for (const std::wstring& word : *words) {
            std::vector<bool> expected = reference.readerPoints(word);
            std::vector<bool> marked = markedPoints(*dictionary(), word);
            if (expected == marked) continue;
            if (++mismatches <= 10)
                ADD_FAILURE() << shown(word, expected) << " marked " << shown(word, marked);
        }
    }
    EXPECT_EQ(0, mismatches);
}

// Letter strings no language has, in both alphabets and mixed, with word
// boundaries inside: the compiled patterns give the points that the
// patterns applied one by one give, wherever a pattern starts or ends.
TEST_F(BuiltDictionary, MarksThePatternPointsForRandomLetterStrings) {
    ReferenceHyphenator reference;
    if (!reference.addFile(kEnglishPatterns) || !reference.addFile(kRussianPatterns))
        GTEST_SKIP() << "pattern files missing (packages hyphen-en-us, hyphen-ru)";
    const std::wstring alphabets[] = {L"abcdefghijklmnopqrstuvwxyz",
                                      wide("абвгдежзийклмнопрстуфхцчшщъыьэюя"),
                                      L"aeiouynrstl" + wide("аеиоуынрстл")};
    unsigned seed = 5;
    int mismatches = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::wstring& letters = alphabets[round % 3];
        seed = seed * 1103515245u + 12345u;
        size_t length = kHyphMinWordLength + (seed >> 16) % (kHyphMaxPatternLetters - 3);
        std::wstring word;
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            word += letters[(seed >> 16) % letters.size()];
        }
        std::vector<bool> expected = reference.readerPoints(word);
        std::vector<bool> marked = markedPoints(*dictionary(), word);
        if (expected != marked && ++mismatches <= 10)
            ADD_FAILURE() << shown(word, expected) << " marked " << shown(word, marked);
    }
    EXPECT_EQ(0, mismatches);
}

// Words that differ only where the patterns do not look (case, characters
// the dictionary does not know) share their remembered marks; words that
// differ in a hyphen or dash do not: a word asked after the other gets the
// marks it gets alone.
TEST_F(BuiltDictionary, RememberedMarksKeepWhatTellsWordsApart) {
    auto marksOf = [&](const std::wstring& word) {
        std::string marks(word.size(), '?');
        dictionary()->computeMarks(word.c_str(), int(word.size()), &marks[0]);
        return marks;
    };
    auto reload = [&]() {
        ASSERT_TRUE(hyphenation.loadDictionary(openFileStream(kDictionaryPath, BK_OM_READ)));
    };
    struct Case {
        const char* first;
        const char* then;
        bool sameMarks;
    } cases[] = {
        {"hyphenation", "HYPHENATION", true},
        {"hyphenation,", "hyphenation.", true},
        {"self-government", "self,government", false},  // a hyphen marks itself
        {"self,government", "self-government", false},
        {"self\xE2\x80\x94government", "self-government", true},  // an em dash as a hyphen
    };
    for (const Case& c : cases) {
        std::wstring first = wide(c.first);
        std::wstring then = wide(c.then);
        reload();
        std::string alone = marksOf(then);
        reload();
        std::string firstMarks = marksOf(first);
        EXPECT_EQ(alone, marksOf(then)) << c.first << " then " << c.then;
        EXPECT_EQ(c.sameMarks, firstMarks == alone) << c.first << " and " << c.then;
    }
}

// A character past the letters the patterns take still keeps a point from
// standing right before it.
TEST_F(BuiltDictionary, LongWordsKeepPointsAwayFromTheCharacterAfterTheirLetters) {
    // Find a long word with a point in the last place the patterns allow.
    const int lastPoint = kHyphMaxPatternLetters - 2;
    std::wstring found;
    for (const wchar_t* head : {L"representation", L"hyphenation", L"international"})
        for (const std::wstring& tail : wordList()) {
            std::wstring word = std::wstring(head) + tail + L"abcdefghij";
            if (int(word.size()) <= kHyphMaxPatternLetters + 1) continue;
            if (markedPoints(*dictionary(), word)[lastPoint] && found.empty()) found = word;
        }
    ASSERT_FALSE(found.empty());
    std::wstring barred = found;
    barred[kHyphMaxPatternLetters] = L'7';
    EXPECT_FALSE(markedPoints(*dictionary(), barred)[lastPoint]) << utf8(barred);
    std::wstring farther = found;
    farther[kHyphMaxPatternLetters + 1] = L'7';
    EXPECT_TRUE(markedPoints(*dictionary(), farther)[lastPoint]) << utf8(farther);
}

// Words come back from the dictionary's remembered marks: a vocabulary far
// larger than its slots, asked again in the other order (so that words
// meet others in their slots), gets the marks its first scan gave; a cleared
// dictionary forgets them.
TEST_F(BuiltDictionary, RememberedMarksAreTheScannedMarks) {
    const std::string corpus = OMBREL_CORPUS;
    std::vector<std::wstring> words =
        bookWords(corpus + "/txt/war-and-peace_en_gutenberg-2600_utf8-bom-crlf.txt", L'a', L'z');
    if (words.empty()) words = wordList();
    ASSERT_FALSE(words.empty());
    std::vector<std::vector<bool>> first;
    for (const std::wstring& word : words)
        first.push_back(markedPoints(*dictionary(), word));
    for (size_t i = words.size(); i-- > 0;)
        ASSERT_EQ(shown(words[i], markedPoints(*dictionary(), words[i])),
                  shown(words[i], first[i]));
    std::wstring word = L"hyphenation";
    ASSERT_NE(markedPoints(*dictionary(), word), std::vector<bool>(word.size(), false));
    dictionary()->clear();
    EXPECT_EQ(markedPoints(*dictionary(), word), std::vector<bool>(word.size(), false));
}

TEST_F(BuiltDictionary, HyphenatorChoosesTheRightmostPointThatFits) {
    ReferenceHyphenator reference;
    if (!reference.addFile(kEnglishPatterns) || !reference.addFile(kRussianPatterns))
        GTEST_SKIP() << "pattern files missing (packages hyphen-en-us, hyphen-ru)";
    const int hyphenWidth = 7;
    for (const std::wstring& word : wordList()) {
        if (word.size() < size_t(kHyphMinWordLength)) continue;
        std::vector<bool> expected = reference.points(word);
        // A line ending inside the word: cut after its two-thirds.
        int length = int(word.size());
        int maxWidth = 10 * (length * 2 / 3) + 5;
        int want = -1;
        for (int i = 2; i < length - 2; ++i)
            if (expected[i] && 10 * (i + 1) + hyphenWidth < maxWidth) want = i;
        MeasuredWord measured(word);
        ASSERT_TRUE(measured.hyphenate(hyphenWidth, maxWidth, dictionary())) << utf8(word);
        std::vector<int> points = measured.points();
        EXPECT_EQ(want < 0 ? std::vector<int>{} : std::vector<int>{want}, points) << utf8(word);
        if (want >= 0) {
            EXPECT_EQ(10 * (want + 1) + hyphenWidth, measured.widths[want]);
        }
        for (int i = 0; i < length; ++i)
            if (i != want) {
                EXPECT_EQ(10 * (i + 1), measured.widths[i]) << utf8(word) << " at " << i;
            }
    }
}

// ------------------------------------------------------- dictionary rules

TEST_F(BuiltDictionary, CapitalsAndAliasesReadAsTheirLetters) {
    struct Case {
        const char* word;
        const char* sameAs;
    } cases[] = {
        {"Hyphenation", "hyphenation"},
        {"HYPHENATION", "hyphenation"},
        {"ПРЕДСТАВЛЕНИЕ", "представление"},
        {"ЁЛОЧКА", "елочка"},
        {"ёлочка", "елочка"},
    };
    for (const Case& c : cases) {
        std::wstring word = wide(c.word);
        std::wstring plain = wide(c.sameAs);
        EXPECT_EQ(shown(plain, markedPoints(*dictionary(), plain)),
                  shown(plain, markedPoints(*dictionary(), word)))
            << c.word;
    }
}

TEST_F(BuiltDictionary, LongWordsGetPointsOnlyWithinTheirFirstLetters) {
    // 30 letters: "representation" twice plus "ab".
    std::wstring word = L"representationrepresentationab";
    ASSERT_EQ(30u, word.size());
    std::vector<bool> points = markedPoints(*dictionary(), word);
    int inside = 0;
    for (size_t i = 0; i < word.size(); ++i) {
        if (i >= size_t(kHyphMaxPatternLetters)) {
            EXPECT_FALSE(points[i]) << i;
        }
        inside += points[i];
    }
    EXPECT_GT(inside, 0);
}

TEST_F(BuiltDictionary, JoinedWordsGetTheMarksOfTheirParts) {
    // A hyphen, a dash or a character the dictionary does not know splits
    // the word: each part is hyphenated as if alone, with two characters
    // kept on each side of the joint. Hyphens and dashes mark themselves.
    struct Case {
        const char* word;
        char jointMark;
    } cases[] = {
        {"северо-западный", '!'},           {"сине\xE2\x80\x94зелёный", '!'},  // em dash
        {"long\xE2\x80\x93suffering", '!'},                                    // en dash
        {"self-government", '!'},           {"abc1defghijklmn", '0'},
        {"representation7", '0'},
    };
    auto marksOf = [&](const std::wstring& word) {
        std::string marks(word.size(), '?');
        if (!word.empty()) dictionary()->computeMarks(word.c_str(), int(word.size()), &marks[0]);
        return marks;
    };
    for (const Case& c : cases) {
        std::wstring word = wide(c.word);
        size_t joint = word.find_first_not_of(
            L"abcdefghijklmnopqrstuvwxyz"
            L"абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
        ASSERT_NE(std::wstring::npos, joint) << c.word;
        std::string expected =
            marksOf(word.substr(0, joint)) + c.jointMark + marksOf(word.substr(joint + 1));
        EXPECT_EQ(expected, marksOf(word)) << c.word;
        EXPECT_NE(std::string::npos, expected.find('-')) << c.word << " has no points to keep";
    }
}

TEST_F(BuiltDictionary, HyphenatorRefusesSoftHyphenedAndOutOfRangeWords) {
    struct Case {
        const char* label;
        std::wstring word;
        bool accepted;
    } cases[] = {
        {"soft hyphen inside", L"hyphen\u00ADation", false},
        {"three characters", L"abc", false},
        {"four characters", L"abcd", true},
        {"64 characters", std::wstring(64, L'a'), true},
        {"65 characters", std::wstring(65, L'a'), false},
    };
    for (const Case& c : cases) {
        MeasuredWord measured(c.word);
        std::vector<uint16_t> widthsBefore = measured.widths;
        EXPECT_EQ(c.accepted, measured.hyphenate(5, 10000, dictionary())) << c.label;
        if (!c.accepted) {
            EXPECT_EQ(widthsBefore, measured.widths) << c.label;
        }
    }
}

TEST_F(BuiltDictionary, HyphenatorLeavesWordsWithoutFittingPointsUnchanged) {
    MeasuredWord measured(L"representation");
    // The first fitting point is after "rep" (width 30): a hyphen of 5 needs
    // a limit above 35.
    ASSERT_TRUE(measured.hyphenate(5, 35, dictionary()));
    EXPECT_TRUE(measured.points().empty());
    for (size_t i = 0; i < measured.widths.size(); ++i)
        EXPECT_EQ(10 * (i + 1), measured.widths[i]);
    MeasuredWord fits(L"representation");
    ASSERT_TRUE(fits.hyphenate(5, 36, dictionary()));
    EXPECT_EQ(std::vector<int>{2}, fits.points());
}

TEST_F(BuiltDictionary, AnyTextGetsOnlyValidMarksAndFittingPoints) {
    // Letters of both alphabets mixed with digits, dashes, soft hyphens,
    // spaces and cells beyond the 16-bit range, in words of every length.
    const std::wstring alphabet =
        wide("abcxyzABCабвэюяЁё-\xE2\x80\x94\xC2\xAD 7'") + wchar_t(0x1F600) + wchar_t(0xFFFF);
    unsigned seed = 99;
    for (int round = 0; round < 2000; ++round) {
        seed = seed * 1103515245u + 12345u;
        int length = int((seed >> 16) % (kHyphMaxWordLength + 8));
        std::wstring word;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            word += alphabet[(seed >> 16) % alphabet.size()];
        }
        std::string marks(word.size(), '?');
        if (!word.empty()) dictionary()->computeMarks(word.c_str(), length, &marks[0]);
        for (int i = 0; i < length; ++i) {
            bool nearEdge = i < 1 || i > length - 3;
            EXPECT_TRUE(marks[i] == '0' || (!nearEdge && (marks[i] == '-' || marks[i] == '!')))
                << utf8(word) << " at " << i;
        }
        MeasuredWord measured(word);
        int maxWidth = 5 * length + 3;
        measured.hyphenate(4, maxWidth, dictionary());
        for (int point : measured.points())
            EXPECT_LT(measured.widths[point], maxWidth);
    }
}

// --------------------------------------------------------------- loading

TEST_F(BuiltDictionary, RefusesDamagedOrForeignFiles) {
    auto with = [&](size_t at, const char* bytes, size_t count) {
        std::string changed = dictionaryBytes;
        changed.replace(at, count, bytes, count);
        return changed;
    };
    int recordCount = (uint8_t(dictionaryBytes[76]) << 8) | uint8_t(dictionaryBytes[77]);
    size_t firstRecord = 80 + 8 * size_t(recordCount);
    struct Case {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"another creator", with(64, "XXXX", 4)},
        {"another type", with(60, "DATA", 4)},
        {"header cut short", dictionaryBytes.substr(0, 77)},
        {"no records", with(76, "\0\0", 2)},
        {"too many records", with(76, "\x01\x00", 2)},
        {"record list cut", dictionaryBytes.substr(0, firstRecord - 1)},
        {"letter record cut", dictionaryBytes.substr(0, firstRecord + 521)},
        {"pattern data cut", dictionaryBytes.substr(0, dictionaryBytes.size() - 1)},
        {"empty", std::string()},
    };
    for (const Case& c : cases) {
        SharedRef<BkStream> stream =
            createMemoryStream(c.bytes.empty() ? "" : c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_FALSE(hyphenation.loadDictionary(stream)) << c.label;
        EXPECT_EQ(nullptr, dictionary()) << c.label;
    }
    EXPECT_FALSE(hyphenation.loadDictionary(SharedRef<BkStream>()));
    // Without a dictionary the fonts still hyphenate, by the rule.
    MeasuredWord rule(wide("молоко"));
    EXPECT_TRUE(hyphenation.hyphenate(rule.word.c_str(), int(rule.word.size()), rule.widths.data(),
                                      rule.flags.data(), 5, 10000));
    EXPECT_EQ((std::vector<int>{1, 3}), rule.points());
    // The unchanged bytes load again, also into an existing dictionary.
    SharedRef<BkStream> good =
        createMemoryStream(dictionaryBytes.data(), uint32_t(dictionaryBytes.size()));
    ASSERT_TRUE(hyphenation.loadDictionary(good));
    ASSERT_TRUE(hyphenation.loadDictionary(good));
    EXPECT_EQ(recordCount, dictionary()->getLetterCount());
}

TEST_F(BuiltDictionary, DamagedIndexesAndPatternsStayWithinTheirRecord) {
    // Random index offsets and pattern bytes in every record, lengths kept:
    // the file still loads, and matching words must stay inside the data.
    int recordCount = (uint8_t(dictionaryBytes[76]) << 8) | uint8_t(dictionaryBytes[77]);
    std::string damaged = dictionaryBytes;
    unsigned seed = 7;
    size_t record = 80 + 8 * size_t(recordCount);
    for (int r = 0; r < recordCount; ++r) {
        size_t length = (uint8_t(damaged[record + 520]) << 8) | uint8_t(damaged[record + 521]);
        for (size_t i = record + 8; i < record + 522 + length; ++i) {
            if (i == record + 520 || i == record + 521) continue;
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 4 == 0) damaged[i] = char(seed >> 8);
        }
        record += 522 + length;
    }
    ASSERT_EQ(damaged.size(), record);
    ASSERT_TRUE(
        hyphenation.loadDictionary(createMemoryStream(damaged.data(), uint32_t(damaged.size()))));
    for (const std::wstring& word : wordList()) {
        std::vector<char> marks(word.size());
        dictionary()->computeMarks(word.c_str(), int(word.size()), marks.data());
        for (char mark : marks)
            EXPECT_TRUE(mark == '0' || mark == '-' || mark == '!');
    }
}

// ---------------------------------------------------- without a dictionary

TEST(HyphenationRule, BreaksAfterVowelsByTheConsonantsThatFollow) {
    struct Case {
        const char* word;
        std::vector<int> points;  // characters a hyphen may follow
    } cases[] = {
        {"река", {1}},                // consonant, vowel, consonant, vowel: after the vowel
        {"молоко", {1, 3}},           // several points in one word
        {"сестра", {2}},              // between the two consonants of a pair
        {"мальчик", {3}},             // past a consonant and the soft sign
        {"окно", {1}},                // a word starting with its vowel
        {"аист", {}},                 // no consonant between the vowels, nothing at the start
        {"река, молоко", {1, 7, 9}},  // each run of letters on its own
        {"стр", {}},
    };
    for (const Case& c : cases) {
        MeasuredWord measured(wide(c.word));
        bool accepted = measured.hyphenate(5, 10000);
        EXPECT_EQ(measured.word.size() >= 4, accepted) << c.word;
        EXPECT_EQ(c.points, measured.points()) << c.word;
    }
}

TEST(HyphenationRule, MarksOnlyPointsWhoseLineFits) {
    struct Case {
        int maxWidth;
        std::vector<int> points;
    } cases[] = {
        {10000, {1, 3}}, {46, {1, 3}},  // after "моло": 40 + 5 is below 46
        {45, {1}},                      // 45 is not below 45
        {26, {1}},       {25, {}},
    };
    for (const Case& c : cases) {
        MeasuredWord measured(wide("молоко"));
        ASSERT_TRUE(measured.hyphenate(5, c.maxWidth));
        EXPECT_EQ(c.points, measured.points()) << c.maxWidth;
        for (size_t i = 0; i < measured.widths.size(); ++i) {
            bool point = std::find(c.points.begin(), c.points.end(), int(i)) != c.points.end();
            EXPECT_EQ(10 * (int(i) + 1) + (point ? 5 : 0), measured.widths[i]) << c.maxWidth;
        }
    }
}

TEST(HyphenationRule, SoftHyphenedWordsStillGetRulePoints) {
    // The soft hyphen ends a run of letters: "моло" breaks after "мо".
    MeasuredWord measured(wide("моло\xC2\xADко"));
    EXPECT_TRUE(measured.hyphenate(5, 10000));
    EXPECT_EQ(std::vector<int>{1}, measured.points());
}

// ------------------------------------------------------- through the fonts

TEST_F(BuiltDictionary, FontMeasuringMarksTheDictionaryPoint) {
    const std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
    BkFreeTypeFontManager fonts;
    if (!fonts.Init(fontDir.c_str()) || !fonts.RegisterFont("DejaVuSans.ttf"))
        GTEST_SKIP() << "no DejaVuSans.ttf in " << fontDir;
    fonts.setHyphenator(&hyphenation);
    BkFontRef font = fonts.GetFont(20, 400, false, css_ff_sans_serif, "DejaVu Sans");
    ASSERT_FALSE(font.isNull());
    glyphInfo hyphen;
    ASSERT_TRUE(font->getGlyphInfo(BK_SOFT_HYPHEN, &hyphen));

    // "hy-phen-ation": the line ends inside the word, just after "a hyphen"
    // plus its hyphen fits.
    const std::wstring text = L"a hyphenation";
    const int afterPhen = 7;
    std::vector<uint16_t> widths(text.size());
    std::vector<uint8_t> flags(text.size());
    font->measureText(text.c_str(), int(text.size()), widths.data(), flags.data(), 10000, ' ');
    int maxWidth = widths[afterPhen] + hyphen.width + 1;
    uint16_t plainWidth = widths[afterPhen];

    int fit = font->measureText(text.c_str(), int(text.size()), widths.data(), flags.data(),
                                maxWidth, ' ');
    EXPECT_LT(fit, int(text.size()));
    for (int i = 0; i < int(text.size()); ++i) {
        EXPECT_EQ(i == afterPhen, (flags[i] & BK_MEASURE_HYPHEN_POINT) != 0) << i;
    }
    EXPECT_EQ(plainWidth + hyphen.width, widths[afterPhen]);
}
