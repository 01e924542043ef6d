/*
 * Runs googletest cases that pin down the observable behaviour of a reference-counted string in
 * 8-bit and wide forms, with its UTF-8 and table conversions, number parsing, string lists, hashed
 * index and character classes. Many tests loop over a table of small cases and stream the case
 * name or text, so a failure shows which row broke. Several assertions look below the text at
 * chunk pointers, reference counts and capacities, because sharing and exact allocation are part
 * of the tested contract. The tests share no mutable state and need no order; the book round trip
 * alone depends on outside files and skips itself when they are absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bkstring.h"

// Readable failure messages: wide text is shown as UTF-8.
void PrintTo(const lString8& s, std::ostream* os) {
    *os << '"' << s.c_str() << '"';
}
// Googletest looks PrintTo up through the argument's type, so these overloads stay outside the
// anonymous namespace below. The temporary from encodeUtf8 lives until the end of the full
// expression, which keeps the c_str() pointer valid while it is streamed.
void PrintTo(const lString16& s, std::ostream* os) {
    *os << '"' << encodeUtf8(s).c_str() << '"';
}

namespace {

// Wide text from UTF-8 literals, for readable expectations.
lString16 W(const char* utf8) {
    // Suits text up to U+FFFF only, since the decoder has no four-byte form (see the Decode
    // cases).
    return decodeUtf8(lString8(utf8));
}

// The length is passed explicitly so zero bytes inside the text survive and a wrong length shows
// up as a mismatch, which a comparison by terminator would hide.
std::string bytesOf(const lString8& s) {
    return std::string(s.c_str(), s.length());
}

// Cells become unsigned 32-bit values so that expectations can be written as plain hex codes and
// compare exactly, with no surprises from the signedness of the character type.
std::vector<uint32_t> cellsOf(const lString16& s) {
    std::vector<uint32_t> cells;
    for (int i = 0; i < s.length(); ++i)
        cells.push_back(static_cast<uint32_t>(s[i]));
    return cells;
}

// ---------------------------------------------------------- sharing

TEST(StringSharing, CopiesShareOneChunkUntilOneIsModified) {
    // Copying takes another reference to the same chunk, so the count goes from 1 to 2 and no text
    // is duplicated.
    lString16 original("chapter");
    lString16 copy = original;
    EXPECT_EQ(original.chunk(), copy.chunk());
    EXPECT_EQ(2, original.chunk()->refCount);

    // Writing through the index has to detach the copy before the cell changes. If it did not,
    // original would read "Chapter" too; its count dropping back to 1 shows that the copy also
    // gave up its reference.
    copy[0] = L'C';
    EXPECT_NE(original.chunk(), copy.chunk());
    EXPECT_EQ(original, "chapter");
    EXPECT_EQ(copy, "Chapter");
    EXPECT_EQ(1, original.chunk()->refCount);
}

TEST(StringSharing, EmptySourcesReferenceTheStaticEmptyChunk) {
    const lChar8* nullText = nullptr;
    // Six ways to end up with no text: default, null pointer, empty literal, zero count, a range
    // starting at the end (3 of 3), and a zero-length range inside the text.
    std::vector<lString8> empties = {lString8(),
                                     lString8(nullText),
                                     lString8(""),
                                     lString8("abc", 0),
                                     lString8(lString8("abc"), 3, 2),
                                     lString8(lString8("abc"), 1, 0)};
    // Comparing chunk pointers, not just lengths, proves that no empty source gets a private
    // allocation. The first cell must also read as zero, so c_str() is a valid empty C string.
    for (const lString8& s : empties) {
        EXPECT_EQ(lString8::EMPTY_STR, s.chunk());
        EXPECT_EQ(0, s.c_str()[0]);
    }
    EXPECT_EQ(lString16::EMPTY_STR, lString16().chunk());
    EXPECT_EQ(lString16::EMPTY_STR, lString16::empty_str.chunk());
    // Clearing a string that owned text returns it to the shared empty chunk instead of keeping
    // its old buffer.
    lString16 cleared("x");
    cleared.clear();
    EXPECT_EQ(lString16::EMPTY_STR, cleared.chunk());
}

TEST(StringSharing, ModifyingAnEmptyStringNeverWritesTheStaticChunk) {
    // The static chunk stands behind the empty strings checked above, so one write into it would
    // change them all. The append must therefore move s to a chunk of its own before modify()
    // hands out a writable buffer, and the last two checks confirm that the static text and length
    // are still zero.
    lString8 s;
    s.append(1, 'a');
    s.modify()[0] = 'b';
    EXPECT_EQ(s, "b");
    EXPECT_EQ(0, lString8::empty_str.c_str()[0]);
    EXPECT_EQ(0u, lString8::EMPTY_STR->length);
}

TEST(StringSharing, MovedFromStringIsEmptyAndUsable) {
    lString16 source("text");
    // The cast to an rvalue reference does what std::move does and selects the move constructor.
    // The source must be left as a proper empty string, not with a null chunk, because the next
    // append works on it.
    lString16 target(static_cast<lString16&&>(source));
    EXPECT_EQ(target, "text");
    EXPECT_TRUE(source.empty());
    source.append("again");
    EXPECT_EQ(source, "again");
}

// ------------------------------------------------------ construction

TEST(StringConstruction, RangesAreCutToTheText) {
    // Start and count are cut separately: a start of -3 becomes 0 while the count stays 2, giving
    // "ab", not an empty range ending before the text. A start of 2 with count 100 is cut to the 3
    // characters left, and a negative count yields nothing.
    struct Case {
        const char* name;
        int start;
        int count;
        const char* expected;
    } cases[] = {
        {"middle", 1, 2, "bc"},          {"count past the end", 2, 100, "cde"},
        {"start at the end", 5, 1, ""},  {"start past the end", 9, 1, ""},
        {"negative start", -3, 2, "ab"}, {"negative count", 1, -1, ""},
    };
    lString8 text("abcde");
    for (const Case& c : cases)
        EXPECT_EQ(lString8(text, c.start, c.count), c.expected) << c.name;
}

TEST(StringConstruction, WholeRangeSharesTheSource) {
    // A range covering the full text needs no copy, so the result must hold the same chunk as the
    // source.
    lString8 text("abc");
    EXPECT_EQ(text.chunk(), lString8(text, 0, 3).chunk());
}

TEST(StringConstruction, PointerAndCountStopsAtTerminatorOrCount) {
    // Whichever comes first ends the copy: the count of 3 in the first line, the zero after two
    // characters in the second, although that count allows 5.
    EXPECT_EQ(lString8("abcdef", 3), "abc");
    EXPECT_EQ(lString8("ab\0cd", 5), "ab");
    EXPECT_EQ(lString16(L"wide", 2), L"wi");
}

TEST(StringConstruction, WideFromBytesWidensAsLatin1) {
    // The byte 0xE9 is negative where char is signed, so widening has to go through an unsigned
    // value. Plain sign extension would give 0xFFFFFFE9 instead of 0xE9.
    lString16 s("A\xE9");
    ASSERT_EQ(2, s.length());
    EXPECT_EQ(0x41u, static_cast<uint32_t>(s[0]));
    EXPECT_EQ(0xE9u, static_cast<uint32_t>(s[1]));
    // Comparing with a narrow literal must widen its bytes in the same way, or the string would
    // differ from the very text it was built from.
    EXPECT_EQ(s, "A\xE9");
    EXPECT_EQ(bytesOf(encodeUtf8(s)), "A\xC3\xA9");
}

// -------------------------------------------------------- assignment

TEST(StringAssignment, ReusesAnUnsharedChunkThatIsLargeEnough) {
    // The chunk has room for 20 and a single owner, so the shorter text is written in place.
    // Pointer and capacity both stay, which lets a reserved buffer be refilled without a new
    // allocation.
    lString8 s;
    s.reserve(20);
    s.append("some text");
    const StringChunk* chunk = s.chunk();
    s = "other";
    EXPECT_EQ(chunk, s.chunk());
    EXPECT_EQ(20, s.capacity());
    EXPECT_EQ(s, "other");
}

TEST(StringAssignment, SharedChunkIsLeftToItsOtherOwners) {
    lString8 a("first");
    // With two owners the buffer may not be overwritten. The assignment gives b a new chunk sized
    // for exactly its 12 characters and leaves "first" to a.
    lString8 b = a;
    b = "second value";
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, "second value");
    EXPECT_EQ(12, b.capacity());
}

TEST(StringAssignment, SourceInsideItsOwnBufferIsCopiedSafely) {
    // The source pointer lies 7 characters into the buffer being overwritten, just behind
    // "prefix-". Source and target overlap, so the copy must neither release the buffer first nor
    // clobber text it has yet to read.
    lString8 s("prefix-rest of the text");
    s = s.c_str() + 7;
    EXPECT_EQ(s, "rest of the text");
    lString16 w("abc");
    // Growing may move the text that the argument refers to, so the source has to stay readable
    // until it is copied. The first call gives "abcabc"; the second adds that text from its second
    // cell, "bcabc".
    w.append(w);
    w.append(w.c_str() + 1);
    EXPECT_EQ(w, "abcabcbcabc");
}

// --------------------------------------------------------- modifiers

TEST(StringModifiers, AppendForms) {
    lString8 s("a");
    // The first line builds "a", "bbb", "cd", "ef" and "ij". In the second, the range from 2 is
    // cut to "mn", while the range starting at the end of "xyz" and the zero count add nothing.
    s.append(3, 'b').append("cd").append("efgh", 2).append(lString8("ij"));
    s.append(lString8("klmn"), 2, 10).append(lString8("xyz"), 3, 1).append("q", 0);
    EXPECT_EQ(s, "abbbcdefijmn");
}

TEST(StringModifiers, ConcatenationLeavesTheOperandsAlone) {
    lString16 chapter("Chapter ");
    // The operands mix wide strings, a wide literal and a narrow one. Each plus must build a new
    // result, as appending to the left side in place would lengthen chapter.
    lString16 title = chapter + lString16::fromInt(7) + L": " + "The End";
    EXPECT_EQ(title, "Chapter 7: The End");
    EXPECT_EQ(chapter, "Chapter ");
    lString8 name = lString8("book") + ".fb2";
    EXPECT_EQ(name, "book.fb2");
}

TEST(StringModifiers, AppendWithoutReserveGrowsToExactlyTheNewLength) {
    lString8 s;
    // Capacity follows the length exactly, with no spare room added: five single appends give 1,
    // 2, 3, 4, 5. Code that builds text piece by piece should therefore reserve first to avoid
    // repeated growth.
    s.reserve(0);
    EXPECT_EQ(0, s.capacity());
    for (int i = 1; i <= 5; ++i) {
        s.append(1, 'x');
        EXPECT_EQ(i, s.capacity());
    }
    EXPECT_EQ(s, "xxxxx");
}

TEST(StringModifiers, InsertAndEraseCutPositionsToTheText) {
    // Positions past the end are cut to the text's length, so inserting at 10 in "abc" acts at 3,
    // and erasing 10 from position 1 removes just the remaining two characters.
    struct Case {
        const char* name;
        bool isInsert;
        int pos;
        int count;
        const char* expected;
    } cases[] = {
        {"insert inside", true, 1, 2, "a--bc"},
        {"insert past the end appends", true, 10, 1, "abc-"},
        {"insert nothing", true, 1, 0, "abc"},
        {"erase inside", false, 1, 1, "ac"},
        {"erase past the end is cut", false, 1, 10, "a"},
        {"erase at the end does nothing", false, 3, 1, "abc"},
        {"erase a negative count does nothing", false, 0, -2, "abc"},
    };
    for (const Case& c : cases) {
        lString8 s("abc");
        // The second owner makes every edit start from a shared chunk, so each row also checks
        // that the change is made on a private copy.
        lString8 shared = s;
        if (c.isInsert)
            s.insert(c.pos, c.count, '-');
        else
            s.erase(c.pos, c.count);
        EXPECT_EQ(s, c.expected) << c.name;
        EXPECT_EQ(shared, "abc") << c.name;
    }
}

TEST(StringModifiers, ReserveEmptiesAndUnshareKeepsAPrefix) {
    // Reserving discards the text, so it must come before the string is filled. On a shared string
    // it detaches as well, leaving the other owner's text alone.
    lString16 a("keep me");
    lString16 b = a;
    b.reserve(40);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(40, b.capacity());
    EXPECT_EQ(a, "keep me");

    // Unsharing copies only the requested prefix, into a chunk of exactly that capacity. The
    // length counts only while the chunk is shared: the later call with 2 cuts nothing, so it
    // cannot serve as a truncate.
    lString16 c = a;
    c.unshare(4);
    EXPECT_EQ(c, "keep");
    EXPECT_EQ(4, c.capacity());
    EXPECT_NE(a.chunk(), c.chunk());
    c.unshare(2);  // unshared already: unchanged
    EXPECT_EQ(c, "keep");
}

TEST(StringModifiers, ShrinkToFitOnlyWhenMoreThanFourCellsAreSpare) {
    // The threshold is strict. Capacity 10 with 6 characters leaves 4 spare and is kept; after one
    // erase, 5 are spare and the chunk shrinks to exactly 5.
    lString8 s;
    s.reserve(10);
    s.append("abcdef");  // 4 spare: kept
    s.shrinkToFit();
    EXPECT_EQ(10, s.capacity());
    s.erase(5, 1);  // 5 spare
    s.shrinkToFit();
    EXPECT_EQ(5, s.capacity());
    EXPECT_EQ(s, "abcde");
}

TEST(StringModifiers, TrimRemovesSpacesAndTabsOnly) {
    // Line breaks are not trimmed here, unlike in collapseSpaces below, which treats them as
    // blanks. Spaces between words stay as they are.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {" \t word \t", "word"},
        {"inner  space", "inner  space"},
        {" \t ", ""},
        {"\nline\n", "\nline\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        lString16 s(c.text);
        s.trim();
        EXPECT_EQ(s, c.expected) << '"' << c.text << '"';
    }
}

TEST(StringModifiers, CollapseSpaces) {
    // Blanks here are space, tab, CR and LF, and a run of them shrinks to one space. With
    // dropHyphen set, a hyphen that follows a letter and ends a line vanishes together with the
    // whole blank run, so "pre-\r\n  fix" gives "prefix". After a digit, after a space or at the
    // start of the text the hyphen stays, which protects ranges such as "10-\n20" and dashes.
    struct Case {
        const char* name;
        const char* text;
        bool keepLeading;
        bool keepTrailing;
        bool dropHyphen;
        const char* expected;
    } cases[] = {
        {"runs of blanks become one space", "a \t b\r\n\nc", false, false, false, "a b c"},
        {"leading blanks dropped", "  a", false, false, false, "a"},
        {"leading blanks kept as one", " \t a", true, false, false, " a"},
        {"trailing run dropped", "  a  ", false, false, false, "a"},
        {"single trailing blank dropped", "a ", false, false, false, "a"},
        {"trailing run kept as one", "a \n ", false, true, false, "a "},
        {"only blanks, leading kept", "   ", true, false, false, " "},
        {"only blanks", " \n ", false, false, false, ""},
        {"empty stays empty", "", true, true, true, ""},
        {"line-end hyphen joins the word", "pre-\nfix  word", false, false, true, "prefix word"},
        {"hyphen before CR LF", "pre-\r\n  fix", false, false, true, "prefix"},
        {"hyphen kept without the flag", "pre-\nfix", false, false, false, "pre- fix"},
        {"hyphen after a digit kept", "10-\n20", false, false, true, "10- 20"},
        {"hyphen after a space kept", "a -\nb", false, false, true, "a - b"},
        {"lone hyphen kept", "-\nb", false, false, true, "- b"},
    };
    for (const Case& c : cases) {
        lString16 s(c.text);
        s.collapseSpaces(c.keepLeading, c.keepTrailing, c.dropHyphen);
        EXPECT_EQ(s, c.expected) << c.name;
    }
    // The letter before the hyphen need not be ASCII; Cyrillic words broken over two lines are
    // joined in the same way.
    lString16 cyrillic = W("пере-\nнос");
    cyrillic.collapseSpaces(false, false, true);
    EXPECT_EQ(cyrillic, W("перенос"));
}

TEST(StringModifiers, CollapseSpacesLeavesOtherCopiesAlone) {
    // Collapsing rewrites the buffer in place, so a shared string has to detach before the first
    // cell moves.
    lString8 a("x   y");
    lString8 b = a;
    b.collapseSpaces(false, false, false);
    EXPECT_EQ(a, "x   y");
    EXPECT_EQ(b, "x y");
}

TEST(StringCase, WideMappingFollowsOneToOnePairs) {
    // Each pair is checked in both directions, so a mapping added one way only would fail. The
    // distance between partners varies: ÿ is U+00FF but Ÿ is U+0178, so one fixed offset cannot
    // serve all rows.
    struct Case {
        const char* name;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"ASCII", "abc xyz", "ABC XYZ"},
        {"Latin-1", "àéîõüýþ", "ÀÉÎÕÜÝÞ"},
        {"y with diaeresis", "ÿ", "Ÿ"},
        {"Latin Extended-A", "āčęłńőšźž", "ĀČĘŁŃŐŠŹŽ"},
        {"Russian", "съешь ещё этих", "СЪЕШЬ ЕЩЁ ЭТИХ"},
        {"Ukrainian and Serbian", "їєіўђџ", "ЇЄІЎЂЏ"},
    };
    for (const Case& c : cases) {
        lString16 up = W(c.lower);
        up.toUpper();
        EXPECT_EQ(up, W(c.upper)) << c.name;
        lString16 down = W(c.upper);
        down.toLower();
        EXPECT_EQ(down, W(c.lower)) << c.name;
    }
}

TEST(StringCase, SignsAndLettersWithoutPartnerStay) {
    const char* unchanged[] = {"×", "÷", "ß", "ĸ", "ŉ", "ſ", "ı", "İ", "1-2!", "\xE2\x80\x94"};
    for (const char* text : unchanged) {
        lString16 up = W(text);
        up.toUpper();
        EXPECT_EQ(up, W(text)) << text;
        lString16 down = W(text);
        down.toLower();
        EXPECT_EQ(down, W(text)) << text;
    }
}

TEST(StringCase, UnchangedTextKeepsItsSharedChunk) {
    // The mapping may detach only once it meets a character that really changes; detaching up
    // front would copy the text for nothing.
    lString16 a("ALREADY UPPER 123");
    lString16 b = a;
    b.toUpper();
    EXPECT_EQ(a.chunk(), b.chunk());
}

TEST(StringCase, EightBitMappingLeavesUtf8Intact) {
    // Only ASCII letters may change in 8-bit text. Treated as Latin-1, the lead byte 0xD0 would be
    // lowered to 0xF0 and the UTF-8 sequence would be broken.
    lString8 s("Title \xD0\x9F\xD1\x80\xD0\xB8");  // "Title При"
    lString8 lower = s;
    lower.toLower();
    EXPECT_EQ(bytesOf(lower), "title \xD0\x9F\xD1\x80\xD0\xB8");
    lString8 upper = s;
    upper.toUpper();
    EXPECT_EQ(bytesOf(upper), "TITLE \xD0\x9F\xD1\x80\xD0\xB8");
}

// ----------------------------------------------------------- queries

TEST(StringQueries, Find) {
    // In "aaab" the pattern "aab" fails on its third character at position 0, and the search must
    // resume at 1, not after the characters already matched. An empty pattern is found at 0, even
    // in empty text.
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    } cases[] = {
        {"abcabc", "bc", 1}, {"abcabc", "", 0}, {"abc", "abcd", -1}, {"aaab", "aab", 1},
        {"abc", "abc", 0},   {"abc", "x", -1},  {"", "", 0},         {"abcab", "ab", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, lString16(c.text).find(lString16(c.pattern)))
            << c.text << " / " << c.pattern;
}

TEST(StringQueries, StartsAndEndsWith) {
    lString8 s("chapter.fb2");
    EXPECT_TRUE(s.startsWith("chap"));
    EXPECT_TRUE(s.endsWith(".fb2"));
    EXPECT_TRUE(s.startsWith(""));
    EXPECT_FALSE(s.endsWith("x.fb2.fb2"));
    // The piece "hap" does occur in the text, at position 1, so this shows that the match is tied
    // to the start.
    EXPECT_FALSE(s.startsWith("hap"));
}

TEST(StringQueries, CompareBySignedCharacters) {
    // Results are exactly -1, 0 or 1, not just a sign, and a proper prefix orders before the
    // longer text. As a signed character 0xE9 is -23, below 'a' at 97.
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "ab", 1},
        {"", "", 0},       {"", "a", -1},      {"\xE9", "a", -1},  // bytes 0x80..0xFF order before
                                                                   // ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, lString8(c.a).compare(lString8(c.b))) << c.a << " / " << c.b;
        EXPECT_EQ(c.expected, lString8(c.a).compare(c.b)) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(lString16("abc") == L"abc");
    EXPECT_EQ(-1, lString16("ab").compare(L"abc"));
    // Wide cells of letters are positive, so я (0x44F) orders after z (0x7A), unlike its UTF-8
    // bytes in an 8-bit string.
    EXPECT_EQ(1, W("я").compare(lString16("z")));
    EXPECT_TRUE(lString8("a") < lString8("b"));
    // A null pointer compares as empty text.
    const char* nullText = nullptr;
    EXPECT_EQ(0, lString8().compare(nullText));
}

// ---------------------------------------------------------- numbers

TEST(StringNumbers, ParseInt) {
    // The result and the stored value are separate. "42abc" stores 42 yet returns false because
    // the digits run straight into other text, while "42 tail" succeeds since a blank ends the
    // number. The value is left alone only when no digit was found, so callers must check the
    // result before relying on it.
    struct Case {
        const char* text;
        bool result;
        int value;  // 77 = left untouched
    } cases[] = {
        {"  -42", true, -42},
        {"\t+7", true, 7},
        {"42abc", false, 42},
        {"42 tail", true, 42},
        {"abc", false, 77},
        {"", false, 77},
        {"-", false, 77},
        {"+-1", false, 77},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"4294967297", true, 1},  // wraps around in 32 bits
    };
    for (const Case& c : cases) {
        int value = 77;
        EXPECT_EQ(c.result, lString16(c.text).parseInt(value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    // The short form ignores that distinction: it gives 0 without digits and the leading number
    // otherwise.
    EXPECT_EQ(0, lString8("none").toInt());
    EXPECT_EQ(12, lString8("12px").toInt());
}

TEST(StringNumbers, ParseInt64AccumulatesIn64Bits) {
    // Nine billion does not fit in 32 bits, so accumulating in an int and widening afterwards
    // would fail here.
    int64_t value = 0;
    EXPECT_TRUE(lString8("-9000000000").parseInt64(value));
    EXPECT_EQ(-9000000000LL, value);
    EXPECT_TRUE(lString8("9223372036854775807").parseInt64(value));
    EXPECT_EQ(INT64_MAX, value);
}

TEST(StringNumbers, FormatDecimal) {
    EXPECT_EQ(lString8::fromInt(0), "0");
    EXPECT_EQ(lString8::fromInt(-305), "-305");
    EXPECT_EQ(lString16::fromInt(2147483647), "2147483647");
    // The lowest value has no positive counterpart in its own type, so formatting cannot simply
    // negate it and print digits. It is written as a subtraction because 2147483648 alone does not
    // fit in int.
    EXPECT_EQ(lString16::fromInt(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(lString16::fromInt64(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(lString16::fromUInt64(UINT64_MAX), "18446744073709551615");
}

// ------------------------------------------------------------ UTF-8

TEST(Utf8, Decode) {
    // There is no four-byte form: F0 9F 98 is read as a three-byte sequence, (0x1F << 6) | 0x18 =
    // 0x7D8, and the leftover 0x80 lacks followers and is dropped. Following bytes are masked but
    // not checked, so D0 41 gives (0x10 << 6) | 0x01 = 0x401 and consumes the 'A'.
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"ASCII", "Ab", {0x41, 0x62}},
        {"two bytes", "\xD0\x9F", {0x41F}},
        {"three bytes", "\xE2\x80\x94", {0x2014}},
        {"four bytes read as three, rest cut", "\xF0\x9F\x98\x80", {0x7D8}},
        {"lead followed by the end", "a\xD0", {0x61}},
        {"three-byte lead cut after one", "ab\xE2\x80", {0x61, 0x62}},
        {"continuation bytes not checked", "\xD0\x41z", {0x401, 0x7A}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, cellsOf(decodeUtf8(lString8(c.bytes)))) << c.name;
}

TEST(Utf8, DecodeStaysInsideTheByteCount) {
    // The array has no terminator, so only the count can stop the decoder. A count of 2 ends
    // inside the Cyrillic letter and drops its lead byte; 3 completes the letter and still leaves
    // 'b' out.
    const char bytes[] = {'a', '\xD0', '\x9F', 'b'};
    EXPECT_EQ(std::vector<uint32_t>({0x61}), cellsOf(decodeUtf8(bytes, 2)));
    EXPECT_EQ(std::vector<uint32_t>({0x61, 0x41F}), cellsOf(decodeUtf8(bytes, 3)));
    EXPECT_TRUE(decodeUtf8(nullptr, 5).empty());
}

// Every lead byte at the very end of an exactly sized heap block (the
// sanitizer build catches a read past it); nothing past the range counts.
TEST(Utf8, DecodeNeverReadsPastTheRange) {
    // The second bytes stand for a terminator, an ASCII character, the lowest and highest
    // continuation bytes, and another lead byte.
    const unsigned char seconds[] = {0x00, 0x41, 0x80, 0xBF, 0xD0};
    for (int lead = 1; lead < 256; ++lead) {
        for (unsigned char second : seconds) {
            std::vector<char> one(1, static_cast<char>(lead));
            lString16 single = decodeUtf8(one.data(), 1);
            // Only ASCII is complete in one byte; any higher value needs at least one more and
            // gives no cell.
            EXPECT_EQ(lead < 0x80 ? 1 : 0, single.length()) << lead;

            std::vector<char> two = {static_cast<char>(lead), static_cast<char>(second)};
            // An ASCII first byte adds a second cell only if the second byte is non-zero ASCII
            // too. A two-byte lead (0xC0 to 0xDF) accepts any non-zero follower, as followers are
            // not checked. Every other high byte wants a third byte, which the range does not
            // have.
            int expected;
            if (lead < 0x80)
                expected = (second != 0 && second < 0x80) ? 2 : 1;
            else
                expected = ((lead & 0xE0) == 0xC0 && second != 0) ? 1 : 0;
            EXPECT_EQ(expected, decodeUtf8(two.data(), 2).length()) << lead << " " << +second;
        }
    }
}

TEST(Utf8, DecodedStringHasExactlyTheMeasuredRoom) {
    // Six two-byte letters and "!" make 13 bytes but 7 cells. Capacity must match the cells, not
    // the bytes, with the terminator right behind them at index 7.
    lString16 s = decodeUtf8(lString8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!"));
    EXPECT_EQ(7, s.length());
    EXPECT_EQ(7, s.capacity());
    EXPECT_EQ(0, s.c_str()[7]);
}

TEST(Utf8, Encode) {
    // Only the low 16 bits of a cell are encoded: 0x1F600 becomes 0xF600, which gives EF 98 80. By
    // the same rule 0x10000 counts as zero and ends the text, although the cell itself is not
    // zero.
    struct Case {
        const char* name;
        std::vector<uint32_t> cells;
        std::string expected;
    } cases[] = {
        {"ASCII", {0x41}, "A"},
        {"two bytes", {0xE9}, "\xC3\xA9"},
        {"three bytes", {0x20AC}, "\xE2\x82\xAC"},
        {"low 16 bits only", {0x1F600}, "\xEF\x98\x80"},
        {"cell with zero low bits ends the text", {0x41, 0x10000, 0x42}, "A"},
        {"largest", {0xFFFF}, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::vector<lChar16> cells(c.cells.begin(), c.cells.end());
        // The pointer form gets no length and reads up to a zero cell, so the terminator has to be
        // added by hand.
        cells.push_back(0);
        EXPECT_EQ(c.expected, bytesOf(encodeUtf8(cells.data()))) << c.name;
        // Built cell by cell: the constructors stop at a zero cell themselves.
        lString16 built;
        for (uint32_t cell : c.cells)
            built.append(1, static_cast<lChar16>(cell));
        EXPECT_EQ(c.expected, bytesOf(encodeUtf8(built))) << c.name;
    }
    EXPECT_TRUE(encodeUtf8(static_cast<const lChar16*>(nullptr)).empty());
}

// Runs of ASCII are narrowed in blocks of 16 cells: one odd cell at each
// place around the block edges must come out as if encoded on its own.
TEST(Utf8, EncodeMixesAsciiBlocksAndOtherCells) {
    // The last two rows are ASCII only after the upper bits are dropped. A block check on full
    // cells sees them as odd, but the outcome must still be a single 'A'.
    const struct {
        const char* name;
        uint32_t cell;
        std::string bytes;
    } odd[] = {
        {"two bytes", 0xE9, "\xC3\xA9"},
        {"three bytes", 0x20AC, "\xE2\x82\xAC"},
        {"ASCII in the low 16 bits of a wider cell", 0x10041, "A"},
        {"negative cell", 0xFFFF0041u, "A"},
    };
    for (const auto& c : odd) {
        // With 48 cells there are three full blocks. The positions cover the first and last cell
        // of the text and both sides of the edges at 16 and 32.
        for (int at : {0, 1, 15, 16, 17, 31, 32, 47}) {
            std::vector<lChar16> cells(48, 'a');
            cells[at] = static_cast<lChar16>(c.cell);
            std::string expected = std::string(at, 'a') + c.bytes + std::string(47 - at, 'a');
            cells.push_back(0);
            EXPECT_EQ(expected, bytesOf(encodeUtf8(cells.data()))) << c.name << " at " << at;
            // The Into form writes to the caller's buffer without checking its size, so the room
            // is taken for the worst case per cell. It returns the number of bytes written, which
            // is the only mark of where the output ends.
            std::vector<char> out(48 * UTF8_MAX_PER_CELL);
            int written = encodeUtf8Into(cells.data(), 48, out.data());
            EXPECT_EQ(expected, std::string(out.data(), written)) << c.name << " at " << at;
        }
    }
}

TEST(Utf8, EncodeIntoKeepsCellsWithZeroLowBitsAsZeroBytes) {
    const lChar16 cells[] = {'a', 0x10000, 'b', 0};
    char out[3 * UTF8_MAX_PER_CELL];
    // With an explicit count a zero cell does not end the text but yields one zero byte. The
    // buffer is filled while the arguments are evaluated, before the string constructor reads it,
    // and the expected text needs its own length because of the zeros.
    EXPECT_EQ(std::string("a\0b\0", 4), std::string(out, encodeUtf8Into(cells, 4, out)));
}

TEST(Utf8, RoundTripOfBmpText) {
    lString8 text("Ёжик — «ежиха» & naïve café ∑");
    EXPECT_EQ(bytesOf(encodeUtf8(decodeUtf8(text))), bytesOf(text));
}

// Real books: decoding and re-encoding BMP-only UTF-8 gives the same bytes.
TEST(Utf8, RoundTripOfRealBooks) {
    const char* books[] = {"fb2/anna-karenina_ru.pandoc.utf8.fb2",
                           "fb2/evgeniy-onegin_ru.pandoc.utf8.fb2"};
    for (const char* book : books) {
        std::string path = std::string(OMBREL_CORPUS) + "/" + book;
        FILE* file = fopen(path.c_str(), "rb");
        // The skip macro returns from the test, so if the first book is absent the second is not
        // tried either.
        if (!file) GTEST_SKIP() << "corpus absent: " << path;
        std::string bytes;
        char block[65536];
        size_t got;
        while ((got = fread(block, 1, sizeof(block), file)) > 0)
            bytes.append(block, got);
        fclose(file);
        lString16 text = decodeUtf8(bytes.c_str(), static_cast<int>(bytes.size()));
        EXPECT_LT(text.length(), static_cast<int>(bytes.size())) << book;  // Cyrillic took 2 bytes
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole books.
        EXPECT_TRUE(bytesOf(encodeUtf8(text)) == bytes) << book;
    }
}

// ------------------------------------------------ hundredths of a percent

TEST(PercentHundredths, ScaleBothWaysRoundingTowardZero) {
    // The fraction is cut, not rounded: 1 of 3 gives 3333, and 5000 of 599 would be 299.5 but
    // gives 299. Both ends stay exact, so zero and full scale convert back without loss.
    EXPECT_EQ(0, toPercentHundredths(0, 800));
    EXPECT_EQ(2537, toPercentHundredths(2537, 10000));
    EXPECT_EQ(3333, toPercentHundredths(1, 3));
    EXPECT_EQ(PERCENT_HUNDREDTHS_FULL, toPercentHundredths(800, 800));
    // Book heights times 10000 pass 32 bits.
    EXPECT_EQ(5000, toPercentHundredths(1500000000, 3000000000LL));
    EXPECT_EQ(0, fromPercentHundredths(0, 599));
    EXPECT_EQ(299, fromPercentHundredths(5000, 599));
    EXPECT_EQ(599, fromPercentHundredths(PERCENT_HUNDREDTHS_FULL, 599));
    EXPECT_EQ(0, clampPercentHundredths(-5));
    EXPECT_EQ(4567, clampPercentHundredths(4567));
    // The argument must be taken in 64 bits; cut to 32, this value would become 0 and pass as a
    // valid position.
    EXPECT_EQ(PERCENT_HUNDREDTHS_FULL, clampPercentHundredths(int64_t(1) << 40));
}

TEST(EncodeWithTable, MapsThroughPagesAndMarksMissingCharacters) {
    // The table is indexed by the high byte of the character and then by the low one: я is U+044F,
    // so page 0x04, entry 0x4F. A null page and a zero entry both mean that the character has no
    // byte.
    unsigned char latin[256] = {};
    unsigned char cyrillic[256] = {};
    for (int i = 0x20; i < 0x80; ++i)
        latin[i] = static_cast<unsigned char>(i);
    cyrillic[0x10] = 0xC0;  // А
    cyrillic[0x4F] = 0xFF;  // я
    const unsigned char* table[256] = {};
    table[0x00] = latin;
    table[0x04] = cyrillic;
    lString8 out = encodeWithTable(W("Aя\xE2\x80\x94А\xC3\xA9"), table);
    // The dash has no page; é has a page but no byte there.
    EXPECT_EQ(bytesOf(out), "A\xFF?\xC0?");
    // Without a table even ASCII has no mapping, so each character turns into a question mark.
    EXPECT_EQ(bytesOf(encodeWithTable(W("ab"), nullptr)), "??");
    EXPECT_TRUE(encodeWithTable(lString16(), table).empty());
}

// ------------------------------------------------------------ lists

TEST(StringList, AddEraseClear) {
    // Adding returns the index of the new item. A hundred items take the list through growth,
    // after which the last one must still be readable.
    StringList16 list;
    EXPECT_EQ(0, list.add("zero"));
    EXPECT_EQ(1, list.add(lString16("one")));
    for (int i = 2; i < 100; ++i)
        list.add(lString16::fromInt(i));
    EXPECT_EQ(100, list.count());
    EXPECT_EQ(list[99], "99");

    // Removing 97 items from index 1 leaves the old items 0, 98 and 99, so the tail has to move
    // down to index 1.
    list.erase(1, 97);
    ASSERT_EQ(3, list.count());
    EXPECT_EQ(list[0], "zero");
    EXPECT_EQ(list[1], "98");
    list.erase(2, 50);  // cut to the end
    EXPECT_EQ(2, list.count());
    list.erase(5, 1);  // past the end: nothing
    EXPECT_EQ(2, list.count());
    list.erase(0, 2);
    EXPECT_EQ(0, list.count());
    // A list emptied by erasing has to accept new items again.
    list.add("again");
    EXPECT_EQ(list[0], "again");
}

TEST(StringList, AddingAnItemOfTheSameListSurvivesGrowth) {
    StringList8 list;
    // The argument refers to an item in the list's own storage, which growth may move or free, so
    // the item must be secured before the old storage goes away. The equal chunks at the end show
    // that all this adds references, not copies of the text.
    list.add("first");
    for (int i = 0; i < 200; ++i)
        list.add(list[0]);
    EXPECT_EQ(201, list.count());
    EXPECT_EQ(list[200], "first");
    EXPECT_EQ(list[0].chunk(), list[200].chunk());
}

TEST(StringList, CopiesAreIndependent) {
    StringList8 a;
    // Covers both the copy constructor and assignment. Replacing an item in a must not reach b,
    // even though a was just assigned from it.
    a.add("x");
    StringList8 b(a);
    b.add("y");
    a = b;
    a[0] = "changed";
    EXPECT_EQ(2, a.count());
    EXPECT_EQ(b[0], "x");
}

TEST(Split, Pieces) {
    // One flag controls both trimming and dropping empty pieces. Trimming also collapses inner
    // blanks, so "  a  b  " becomes "a b", and a piece holding only a tab becomes empty and is
    // dropped.
    struct Case {
        const char* name;
        const char* text;
        bool trim;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty pieces dropped", "a,,b", true, {"a", "b"}},
        {"empty pieces kept", "a,,b", false, {"a", "", "b"}},
        {"empty text gives one empty piece", "", false, {""}},
        {"empty text gives nothing when dropping", "", true, {}},
        {"pieces are trimmed", "  a  b  , c ,\t", true, {"a b", "c"}},
        {"trailing delimiter", "a,", false, {"a", ""}},
    };
    for (const Case& c : cases) {
        StringList16 out;
        // Split appends to the list and must keep what is already there; the loop below therefore
        // starts at index 1.
        out.add("before");
        split(lString16(c.text), L',', c.trim, out);
        std::vector<std::string> pieces;
        for (int i = 1; i < out.count(); ++i)
            pieces.push_back(bytesOf(encodeUtf8(out[i])));
        EXPECT_EQ(c.expected, pieces) << c.name;
    }
}

// ------------------------------------------------------ hashed list

TEST(StringHash, Fnv1OverWholeCells) {
    // The order is multiply, then XOR, in wrapping unsigned arithmetic; empty text gives the bare
    // starting value. A cell is mixed in as one value: 0x41F enters in a single step, not as two
    // bytes.
    EXPECT_EQ(0x811C9DC5u, stringHash(lString16()));
    EXPECT_EQ((0x811C9DC5u * 0x01000193u) ^ 0x61u, stringHash(lString16("a")));
    lString16 wide;
    wide.append(1, static_cast<lChar16>(0x41F));
    EXPECT_EQ((0x811C9DC5u * 0x01000193u) ^ 0x41Fu, stringHash(wide));
}

TEST(HashedStringList, GivesEachDistinctStringOneStableIndex) {
    // Adding a known string returns its existing index and does not raise the count, so the index
    // can serve as a lasting id.
    HashedStringList names(256);
    EXPECT_EQ(-1, names.find(lString16("p")));
    EXPECT_EQ(0, names.add(lString16("p")));
    EXPECT_EQ(1, names.add(lString16("section")));
    EXPECT_EQ(0, names.add(lString16("p")));
    EXPECT_EQ(2, names.count());
    // A thousand more strings outgrow the 256 buckets. Indexes must follow the order of adding and
    // stay valid when the buckets are rebuilt, so all of them are looked up again afterwards.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(i + 2, names.add(lString16::fromInt(i)));
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(i + 2, names.find(lString16::fromInt(i)));
    EXPECT_EQ(1, names.find(lString16("section")));
    EXPECT_EQ(-1, names.find(lString16("absent")));
    EXPECT_EQ(names[1], "section");
}

TEST(HashedStringList, RebuildKeepsTwiceAsManyBucketsAsStrings) {
    // With zero buckets a lookup has to answer -1 before it computes a bucket position. The first
    // add then creates 32.
    HashedStringList names(0);
    EXPECT_EQ(0u, names.getBucketCount());
    EXPECT_EQ(-1, names.find(lString16("x")));
    names.add(lString16("x"));
    EXPECT_EQ(32u, names.getBucketCount());
    // The load is checked before the new string goes in: at the 17th add there are 16 strings, not
    // more than half of 32, so the table stays as it is.
    for (int i = 0; i < 16; ++i)
        names.add(lString16::fromInt(i));  // 17 strings
    EXPECT_EQ(32u, names.getBucketCount());
    names.add(lString16("one more"));  // 17 > 32 / 2 before this add
    EXPECT_EQ(64u, names.getBucketCount());
    EXPECT_EQ(0, names.find(lString16("x")));
    EXPECT_EQ(17, names.find(lString16("one more")));
}

// -------------------------------------------------- character properties

TEST(CharProps, Table) {
    // Properties are bit flags: a letter carries its case plus one class of vowel, consonant or
    // alphabetic sign, and other characters carry one flag or none. Codes above 0x4A3 give 0, so
    // the lookup must check its range, and real punctuation such as the dash U+2014 has no flag.
    struct Case {
        const char* name;
        uint32_t code;
        uint16_t expected;
    } cases[] = {
        {"space", 0x20, CH_PROP_SPACE},
        {"no-break space", 0xA0, CH_PROP_SPACE},
        {"tab", 0x09, CH_PROP_SPACE},
        {"comma", ',', CH_PROP_PUNCT},
        {"inverted question mark", 0xBF, CH_PROP_PUNCT},
        {"digit", '7', CH_PROP_DIGIT},
        {"question mark is in the digit class", '?', CH_PROP_DIGIT},
        {"hash", '#', CH_PROP_SIGN},
        {"multiplication sign", 0xD7, CH_PROP_SIGN},
        {"quotation mark", '"', 0},
        {"upper vowel", 'A', CH_PROP_UPPER | CH_PROP_VOWEL},
        {"lower vowel", 'a', CH_PROP_LOWER | CH_PROP_VOWEL},
        {"lower consonant", 'b', CH_PROP_LOWER | CH_PROP_CONSONANT},
        {"Y is a vowel", 'Y', CH_PROP_UPPER | CH_PROP_VOWEL},
        {"sharp s", 0xDF, CH_PROP_LOWER | CH_PROP_CONSONANT},
        {"o with stroke", 0xD8, CH_PROP_UPPER | CH_PROP_VOWEL},
        {"y with diaeresis", 0xFF, CH_PROP_LOWER | CH_PROP_VOWEL},
        {"OE ligature", 0x152, CH_PROP_UPPER | CH_PROP_VOWEL},
        {"l with stroke", 0x142, CH_PROP_LOWER | CH_PROP_CONSONANT},
        {"L with stroke", 0x141, CH_PROP_UPPER | CH_PROP_CONSONANT},
        {"dotless i", 0x131, CH_PROP_LOWER | CH_PROP_VOWEL},
        {"long s", 0x17F, CH_PROP_LOWER | CH_PROP_CONSONANT},
        {"Y with diaeresis", 0x178, CH_PROP_UPPER | CH_PROP_VOWEL},
        {"Cyrillic Ya", 0x42F, CH_PROP_UPPER | CH_PROP_VOWEL},
        {"Cyrillic yo", 0x451, CH_PROP_LOWER | CH_PROP_VOWEL},
        {"Cyrillic short i", 0x439, CH_PROP_LOWER | CH_PROP_CONSONANT},
        {"Cyrillic hard sign", 0x42A, CH_PROP_UPPER | CH_PROP_ALPHA_SIGN},
        {"Cyrillic soft sign", 0x44C, CH_PROP_LOWER | CH_PROP_ALPHA_SIGN},
        {"Cyrillic i with grave", 0x45D, CH_PROP_LOWER | CH_PROP_VOWEL},
        {"Cyrillic short u", 0x45E, CH_PROP_LOWER | CH_PROP_VOWEL},
        {"koppa", 0x480, CH_PROP_UPPER | CH_PROP_CONSONANT},
        {"last entry", 0x4A3, CH_PROP_LOWER | CH_PROP_CONSONANT},
        {"past the table", 0x4A4, 0},
        {"far past the table", 0x2014, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, charProps(static_cast<lChar16>(c.code))) << c.name;
}

TEST(CharProps, OfText) {
    // One flag word is written per cell, so the output array needs at least as many entries as the
    // text has cells, here 5.
    lString16 text = W("Об, 1");
    uint16_t flags[5] = {};
    charPropsOfText(text.c_str(), text.length(), flags);
    EXPECT_EQ(CH_PROP_UPPER | CH_PROP_VOWEL, flags[0]);
    EXPECT_EQ(CH_PROP_LOWER | CH_PROP_CONSONANT, flags[1]);
    EXPECT_EQ(CH_PROP_PUNCT, flags[2]);
    EXPECT_EQ(CH_PROP_SPACE, flags[3]);
    EXPECT_EQ(CH_PROP_DIGIT, flags[4]);
}

}  // namespace
