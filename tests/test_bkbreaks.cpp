// Line breaking of East Asian text and of words broken anywhere: the break
// opportunities between two characters under each line-break and
// word-break rule, the lines the formatter makes of them (fixed 10-pixel
// characters, so the lines are worked out by hand), inter-character
// justification, and real Japanese prose set with the IPA faces at many
// widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "bkbreaks.h"
#include "bkdrawbuf.h"
#include "bkengine.h"
#include "bktextfmt.h"
#include "fixed_font.h"

namespace {

// Checks where lines may break in East Asian text and in words broken anywhere, at two levels. The
// pair tests put a bar wherever mayBreakBetween allows a break and compare strings. The line tests
// feed runs through addRun into a FormattedText, call format(), and only then rebuild each line
// with lineTexts and joined. The flags built by flagsOf carry the same line-break and word-break
// values that rulesOf puts in a BkBreakRules. The last tests set Japanese prose with real faces
// and skip themselves when no East Asian fallback face can be added.
BkBreakRules rulesOf(uint8_t lineBreak, uint8_t wordBreak = BK_WORD_BREAK_NORMAL) {
    BkBreakRules rules;
    rules.lineBreak = lineBreak;
    rules.wordBreak = wordBreak;
    return rules;
}

// The text with '|' wherever a line may break between two characters.
std::u16string marked(const std::u16string& text, const BkBreakRules& rules) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // The last character gets no bar, because the question is about a pair and nothing follows
        // it. A string of n characters can therefore show at most n - 1 bars.
        if (i + 1 < text.size() && mayBreakBetween(text[i], text[i + 1], rules)) out += u'|';
    }
    return out;
}

// Expected and actual strings both pass through here, so a failing comparison prints readable
// text. Each UTF-16 unit becomes one lChar16 and surrogate pairs are not joined, so test strings
// should stay within the Basic Multilingual Plane.
std::string utf8(const std::u16string& text) {
    lString16 wide;
    for (char16_t ch : text)
        wide += lChar16(ch);
    return encodeUtf8(wide).c_str();
}

// One row of the pair table. `expected` is `text` itself with the bars that marked() inserts, so
// the two must stay the same apart from '|'.
struct PairCase {
    const char* name;
    BkBreakRules rules;
    std::u16string text;
    std::u16string expected;
};

// Several strings appear under two rules, so that the rows differ only by the setting under test.
// "スーパー" gives ス|ー|パ|ー under normal; strict drops the bar before each ー and leaves スー|パー.
TEST(BreakOpportunities, FollowTheClassesAndTheirTailoring) {
    const BkBreakRules normal = rulesOf(BK_LINE_BREAK_NORMAL);
    const BkBreakRules strict = rulesOf(BK_LINE_BREAK_STRICT);
    const BkBreakRules loose = rulesOf(BK_LINE_BREAK_LOOSE);
    const BkBreakRules anywhere = rulesOf(BK_LINE_BREAK_ANYWHERE);
    const BkBreakRules keepAll = rulesOf(BK_LINE_BREAK_NORMAL, BK_WORD_BREAK_KEEP_ALL);
    const BkBreakRules breakAll = rulesOf(BK_LINE_BREAK_NORMAL, BK_WORD_BREAK_BREAK_ALL);
    // A row without bars says only that mayBreakBetween refuses the pair, not that a line cannot
    // end there. "word-word" has no bar even after its hyphen, since breaks inside Latin text are
    // left to the formatter.
    const PairCase cases[] = {
        {"ideographs and kana", normal, u"吾輩は猫", u"吾|輩|は|猫"},
        {"never before closing punctuation", normal, u"猫だ。次、そ", u"猫|だ。|次、|そ"},
        {"never after opening brackets", normal, u"は「猫」だ", u"は|「猫」|だ"},
        {"small kana start a line under normal", normal, u"なぁと", u"な|ぁ|と"},
        {"small kana start no line under strict", strict, u"なぁと", u"なぁ|と"},
        {"prolonged sound mark under strict", strict, u"スーパー", u"スー|パー"},
        {"prolonged sound mark under normal", normal, u"スーパー", u"ス|ー|パ|ー"},
        {"iteration marks stay with what they repeat", normal, u"木々がこゝろ", u"木々|が|こゝ|ろ"},
        {"loose lets iteration marks start a line", loose, u"木々がこゝろ", u"木|々|が|こ|ゝ|ろ"},
        {"loose lets centred punctuation start a line", loose, u"あ・い！", u"あ|・|い|！"},
        {"normal keeps centred punctuation", normal, u"あ・い！", u"あ・|い！"},
        {"anywhere breaks before punctuation too", anywhere, u"猫。ab", u"猫|。|a|b"},
        {"Latin next to ideographs", normal, u"ABC漢字", u"ABC|漢|字"},
        {"curly quotes in Chinese open and close as brackets", normal, u"他说“好”了",
         u"他|说|“好”|了"},
        {"curly quotes in Latin text stay the formatter's", normal, u"a“b”c", u"a“b”c"},
        {"Latin words are the formatter's", normal, u"word-word", u"word-word"},
        {"keep-all keeps ideographs together", keepAll, u"吾輩は猫、名前", u"吾輩は猫、|名前"},
        {"Hangul syllables break under normal", normal, u"한국어", u"한|국|어"},
        {"keep-all keeps Hangul words", keepAll, u"한국어", u"한국어"},
        {"break-all breaks Latin letters", breakAll, u"word", u"w|o|r|d"},
        {"break-all keeps punctuation with its word", breakAll, u"ab,c.", u"a|b,|c."},
        {"full-width letters break as ideographs", normal, u"ａｂ１２", u"ａ|ｂ|１|２"},
        {"combining marks stay on their letter", breakAll, u"e\u0301e", u"e\u0301|e"},
    };
    // EXPECT keeps the loop going after a mismatch, so one run reports each failing row by its
    // name.
    for (const PairCase& c : cases)
        EXPECT_EQ(utf8(marked(c.text, c.rules)), utf8(c.expected)) << c.name;
}

// ------------------------------------------------------------ lines

std::vector<std::u16string> lineTexts(const FormattedText& text) {
    // Reads the lines back after format(). The characters come from the source items, not from
    // what is drawn, so a hyphen added at a line end would not show up here; the tests look at
    // FMT_WORD_HYPHEN_POINT for that.
    std::vector<std::u16string> result;
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        const FormattedLine& line = text.line(i);
        std::u16string chars;
        for (uint32_t k = 0; k < line.wordCount; ++k) {
            // A word holds no characters of its own: `item` picks the source run, and `start` and
            // `length` cut a range out of that run's text. A line built from two runs therefore
            // switches items between its words.
            const FormattedWord& word = line.words[k];
            const SourceItem& item = text.item(word.item);
            for (uint32_t c = 0; c < word.length; ++c)
                chars += char16_t(item.text[word.start + c]);
        }
        result.push_back(chars);
    }
    return result;
}

// Closes each line with '/', the last one too, so the lines "漢" and "字。" become "漢/字。/". A text
// without lines gives an empty string.
std::string joined(const std::vector<std::u16string>& lines) {
    std::u16string out;
    for (const std::u16string& line : lines)
        out += line + u"/";
    return utf8(out);
}

// Packs both rules into one run's flag word, each at its own shift. The result can be combined
// with alignment flags by '|' as long as the fields do not overlap.
uint32_t flagsOf(uint8_t lineBreak, uint8_t wordBreak = BK_WORD_BREAK_NORMAL) {
    return uint32_t(lineBreak) << FMT_LINE_BREAK_SHIFT | uint32_t(wordBreak)
                                                             << FMT_WORD_BREAK_SHIFT;
}

// `wide` is gone when this returns, while format() and lineTexts() read the characters later.
// FMT_OWNED_TEXT is therefore set on each run, so that the text does not depend on this buffer.
void addRun(FormattedText& text, BkFont* font, const std::u16string& chars, uint32_t flags) {
    std::vector<lChar16> wide(chars.begin(), chars.end());
    text.addText(nullptr, wide.data(), uint32_t(wide.size()), -1, -1, font, flags | FMT_OWNED_TEXT,
                 16, 0);
}

// One row of the line table. `flags` applies to each of the runs, and `width` is in pixels, ten to
// a character: 25 holds two characters, 35 three and 45 four.
struct LineCase {
    const char* name;
    int width;
    std::vector<std::u16string> runs;  // the first starts the paragraph
    uint32_t flags;
    std::u16string lines;  // each line followed by '/'
};

// With 35 pixels the fifth line of the full-stop case has room for だ無い, but then 。 would start the
// next line. The formatter gives back い, and the lines end as だ無/い。 instead.
TEST(EastAsianLines, EndOnlyWhereTheRulesAllow) {
    const uint32_t normal = flagsOf(BK_LINE_BREAK_NORMAL);
    // The keep-all row shows the last resort. 吾輩は猫、 is five characters, 50 pixels against a width
    // of 45, and offers no earlier break. It is cut after four characters even though 、 then
    // starts a line.
    const LineCase cases[] = {
        {"four characters a line",
         45,
         {u"吾輩は猫である。名前はまだ無い。"},
         normal,
         u"吾輩は猫/である。/名前はま/だ無い。/"},
        {"a full stop never starts a line",
         35,
         {u"吾輩は猫である。名前はまだ無い。"},
         normal,
         u"吾輩は/猫であ/る。名/前はま/だ無/い。/"},
        {"an opening bracket never ends one",
         35,
         {u"猫は「吾輩」だ"},
         normal,
         u"猫は/「吾/輩」だ/"},
        {"small kana under normal", 25, {u"あなぁ"}, normal, u"あな/ぁ/"},
        {"small kana under strict", 25, {u"あなぁ"}, flagsOf(BK_LINE_BREAK_STRICT), u"あ/なぁ/"},
        // The full stop opens the second run: the line gives back the ideograph
        // before it, which the run boundary alone would not.
        {"punctuation in the next run pulls its neighbour along",
         25,
         {u"漢字", u"。x"},
         normal,
         u"漢/字。/x/"},
        {"Latin then ideographs break between them", 25, {u"ab", u"漢字"}, normal, u"ab/漢字/"},
        {"break-all breaks a Latin word",
         45,
         {u"ab cdefgh"},
         flagsOf(BK_LINE_BREAK_NORMAL, BK_WORD_BREAK_BREAK_ALL),
         u"ab c/defg/h/"},
        {"normal cuts only the word no line holds", 45, {u"ab cdefgh"}, normal, u"ab /cdef/gh/"},
        {"keep-all cuts a word wider than the line",
         45,
         {u"吾輩は猫、名前"},
         flagsOf(BK_LINE_BREAK_NORMAL, BK_WORD_BREAK_KEEP_ALL),
         u"吾輩は猫/、名前/"},
        {"anywhere breaks before a full stop",
         25,
         {u"吾輩。"},
         flagsOf(BK_LINE_BREAK_ANYWHERE),
         u"吾輩/。/"},
    };
    // Declared before the loop because the fonts made inside it keep a pointer to it.
    HyphenateEverywhere hyphenator;
    for (const LineCase& c : cases) {
        // A new font for each row, so that a hyphenator set for a break-all row does not carry
        // over to the next.
        FixedFont font;
        bool breakAll =
            (c.flags & FMT_WORD_BREAK_MASK) >> FMT_WORD_BREAK_SHIFT == BK_WORD_BREAK_BREAK_ALL;
        // Only the break-all rows get a hyphenator. They have to show that a cut between letters
        // stays without a hyphen even when one could be supplied. The row that cuts "cdefgh" under
        // normal runs without, so its cut comes from the width alone.
        if (breakAll) font.hyphenator = &hyphenator;
        FormattedText text;
        // The alignment goes on the first run alone. The later run then continues the same
        // paragraph, which the row with 。 in its second run needs for 字 to be pulled down to it.
        for (size_t r = 0; r < c.runs.size(); ++r)
            addRun(text, &font, c.runs[r], c.flags | (r == 0 ? uint32_t(FMT_ALIGN_LEFT) : 0u));
        text.format(c.width, 1000);
        EXPECT_EQ(joined(lineTexts(text)), utf8(c.lines)) << c.name;
        for (uint32_t i = 0; i < text.lineCount(); ++i) {
            const FormattedLine& line = text.line(i);
            // Breaks between characters draw no hyphen.
            bool hyphenated = line.words[line.wordCount - 1].flags & FMT_WORD_HYPHEN_POINT;
            // Checked when the word-break bits are nonzero or the first character lies above
            // U+1100, where Hangul Jamo begin. A Latin run with zero bits is passed over, as
            // hyphens are legitimate there.
            if ((c.flags & FMT_WORD_BREAK_MASK) || c.runs[0][0] > 0x1100) {
                EXPECT_FALSE(hyphenated) << c.name << " line " << i;
            }
            // Measures the ink, not the advance, so a space left at the end of a line such as "ab
            // " does not count against the width.
            EXPECT_LE(text.lineInkRight(i), c.width) << c.name << " line " << i;
        }
    }
}

// Eleven characters at 45 pixels make lines of four, four and three. A hyphenator is attached on
// purpose: without one the missing hyphens would prove nothing.
TEST(EastAsianLines, AreNotHyphenated) {
    HyphenateEverywhere hyphenator;
    FixedFont font;
    font.hyphenator = &hyphenator;
    FormattedText text;
    addRun(text, &font, u"あいうえおかきくけこ。", FMT_ALIGN_LEFT);
    text.format(45, 1000);
    EXPECT_EQ(joined(lineTexts(text)), utf8(u"あいうえ/おかきく/けこ。/"));
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        const FormattedLine& line = text.line(i);
        // A hyphen is flagged on the last word of its line, so that is the only word to look at.
        // Indexing it needs a line with at least one word.
        EXPECT_FALSE(line.words[line.wordCount - 1].flags & FMT_WORD_HYPHEN_POINT) << i;
    }
}

TEST(EastAsianLines, JustifiedLinesStretchBetweenCharacters) {
    FixedFont font;
    FormattedText text;
    // At 47 pixels: 4 characters a line, 7 pixels to spread over 3 gaps.
    addRun(text, &font, u"吾輩は猫である。", FMT_ALIGN_JUSTIFY);
    text.format(47, 1000);
    ASSERT_EQ(joined(lineTexts(text)), utf8(u"吾輩は猫/である。/"));
    const FormattedLine& first = text.line(0);
    EXPECT_EQ(text.lineInkRight(0), 47);  // reaches the width exactly
    // Word positions are relative to the line, so the line's own x is added. Four entries come out
    // only if each ideograph became a word of its own, which is what lets the gaps between them
    // grow.
    std::vector<int> lefts;
    for (uint32_t k = 0; k < first.wordCount; ++k)
        lefts.push_back(first.x + first.words[k].x);
    // The seven spare pixels go into the three gaps as 2, 2 and 3: 0 + 10 + 2 = 12, 12 + 10 + 2 =
    // 24, 24 + 10 + 3 = 37. The last character then ends at 47.
    EXPECT_EQ(lefts, (std::vector<int>{0, 12, 24, 37}));
    // The last line stays as it is.
    EXPECT_EQ(text.lineInkRight(1), 40);

    // inter-word keeps an East Asian line as its spaces alone make it.
    FormattedText wordsOnly;
    addRun(wordsOnly, &font, u"吾輩は猫である。", FMT_ALIGN_JUSTIFY | FMT_JUSTIFY_INTER_WORD);
    wordsOnly.format(47, 1000);
    // The line has no space to widen, so its four characters keep their 40 pixels and the
    // remaining seven stay empty.
    EXPECT_EQ(wordsOnly.lineInkRight(0), 40);

    // A Latin line of a paragraph that holds East Asian text elsewhere
    // stretches at its spaces.
    FormattedText mixed;
    addRun(mixed, &font, u"ab cd ef 漢字", FMT_ALIGN_JUSTIFY);
    mixed.format(75, 1000);
    ASSERT_EQ(joined(lineTexts(mixed)), utf8(u"ab cd /ef 漢字/"));
    EXPECT_EQ(mixed.lineInkRight(0), 75);
    EXPECT_EQ(mixed.line(0).letterSpacing, 0);
    // "ab cd" takes 50 of the 75 pixels, and the 25 left all go into its one inner space: "cd"
    // moves from 30 to 55 and ends at 75. The space after "cd" ends the line and takes no share.
    EXPECT_EQ(mixed.line(0).words[1].x, 55);

    // inter-character stretches Latin letters too.
    FormattedText letters;
    // "abcd" fills 40 of 67 pixels and has no space between words, so the 27 spare pixels can only
    // go between its letters.
    addRun(letters, &font, u"abcd efgh", FMT_ALIGN_JUSTIFY | FMT_JUSTIFY_INTER_CHARACTER);
    letters.format(67, 1000);
    ASSERT_EQ(letters.lineCount(), 2u);
    EXPECT_EQ(letters.lineInkRight(0), 67);
    EXPECT_GT(letters.line(0).letterSpacing, 0);
}

// ------------------------------------------------------------ real faces

const char16_t kJapaneseProse[] =
    u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした"
    u"所でニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。"
    u"「しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。」この書生というの"
    u"は時々我々を捕えて煮て食うという話である。しかしその当時は何という考もなかったから別段恐し"
    u"いとも思わなかった。ただ彼の掌に載せられてスーと持ち上げられた時何だかフワフワした感じがあ"
    u"ったばかりである。ＡＢＣ、Latin words and 1,234 digits（括弧）も混ざる。";

// Lists closing punctuation, iteration marks and full-width ！？. Small kana and ー are left out on
// purpose, since the pair table lets them start a line under the normal rule.
bool startsWithForbidden(char16_t ch) {
    return std::u16string(u"。、」）々ゝ！？").find(ch) != std::u16string::npos;
}

// GoogleTest builds a new fixture for each test, so faces registered by one test are not seen by
// the next.
class JapaneseProse : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts/";
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // engine and the font without checking them again.
        ASSERT_TRUE(engine.initFonts(lString8(fontDir.c_str())));
        engine.fonts().RegisterFont(lString8("DejaVuSerif.ttf"));
        // The IPA faces come from system packages. A machine without them skips the tests instead
        // of failing them.
        if (addEastAsianFallbacks(engine.fonts()) == 0)
            GTEST_SKIP() << "no IPA faces (fonts-ipafont-mincho, fonts-ipafont-gothic)";
        font = engine.fonts().GetFont(22, 400, false, css_ff_serif, lString8("DejaVu Serif"));
        ASSERT_FALSE(font.isNull());
    }
    // Declared before the font, so it is destroyed after it: members go in reverse order, and the
    // font reference is released while its engine still exists.
    BkEngine engine;
    BkFontRef font;
};

TEST_F(JapaneseProse, NoLineLeavesItsColumnAtAnyWidth) {
    std::u16string prose(kJapaneseProse);
    for (uint32_t alignment : {FMT_ALIGN_LEFT, FMT_ALIGN_JUSTIFY}) {
        // Sixteen widths from 60 to 615. The odd step of 37 against 22-pixel characters leaves a
        // different remainder from one width to the next.
        for (int width = 60; width <= 620; width += 37) {
            FormattedText text;
            addRun(text, font.get(), prose, alignment);
            text.format(width, 1000);
            std::vector<std::u16string> lines = lineTexts(text);
            std::u16string all;
            for (size_t i = 0; i < lines.size(); ++i) {
                all += lines[i];
                EXPECT_LE(text.lineInkRight(uint32_t(i)), width) << width << " line " << i;
                // The first line is exempt because its start is not a break. Widths 60 and 97 are
                // exempt too: they hold only two and four full-width characters, which leaves
                // little room to move a break.
                if (i > 0 && width >= 100) {
                    EXPECT_FALSE(startsWithForbidden(lines[i][0])) << width << " line " << i;
                }
                // A line of kana and ideographs reaches the width; one
                // Latin word alone has nothing to stretch.
                bool eastAsian = lines[i].size() > 1 && lines[i][0] >= 0x3000;
                // The last line is left out because justification does not stretch it. Together
                // with the upper bound above, the check leaves a stretched line one pixel of
                // tolerance.
                if (alignment == FMT_ALIGN_JUSTIFY && i + 1 < lines.size() && eastAsian) {
                    EXPECT_GE(text.lineInkRight(uint32_t(i)), width - 1) << width << " line " << i;
                }
            }
            EXPECT_EQ(utf8(all), utf8(prose)) << width;  // every character, in order, once
        }
    }
}

// The pixels of `text` drawn black on white, cut to their ink: faces
// that stand in for others are drawn on the baseline of the face they serve.
std::vector<uint32_t> pixelsOf(BkFont* font, const wchar_t* text) {
    BkColorDrawBuf buf(80, 60);
    buf.clear(0xFFFFFF);
    buf.setTextColor(0x000000);
    font->DrawTextString(&buf, 4, 10, text, int(wcslen(text)), '?', nullptr, false, 0);
    // The box starts inside out, so the first inked pixel sets all four sides. With no ink it
    // stays so, both loops below run zero times and the result is empty.
    int left = buf.getWidth(), top = buf.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < buf.getHeight(); ++y)
        for (int x = 0; x < buf.getWidth(); ++x)
            if (buf.getPixel(x, y) != 0xFFFFFF) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    std::vector<uint32_t> pixels;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            pixels.push_back(buf.getPixel(x, y));
    return pixels;
}

// Draws the same two characters through the fallbacks and directly from the IPA faces, then
// compares pixels. This shows which face was really used, which the font's own name would not
// tell.
TEST_F(JapaneseProse, SerifTextTakesMinchoAndSansTextGothic) {
    const wchar_t* kanji = L"永あ";
    // The same faces opened by name, as the reference.
    BkEngine named;
    ASSERT_TRUE(named.initFonts(lString8("/usr/share/fonts/opentype/")));
    ASSERT_TRUE(named.fonts().RegisterFont(lString8("ipafont-mincho/ipam.ttf")));
    ASSERT_TRUE(named.fonts().RegisterFont(lString8("ipafont-gothic/ipag.ttf")));
    BkFontRef mincho = named.fonts().GetFont(22, 400, false, css_ff_serif, lString8("IPAMincho"));
    BkFontRef gothic =
        named.fonts().GetFont(22, 400, false, css_ff_sans_serif, lString8("IPAGothic"));
    // A font lookup may answer with a substitute. The names are checked first, or the comparison
    // could run against the wrong reference.
    ASSERT_EQ(mincho->getTypeFace(), lString8("IPAMincho"));
    ASSERT_EQ(gothic->getTypeFace(), lString8("IPAGothic"));

    // Registered after SetUp has added the fallbacks, so this also covers a face that joins the
    // engine later.
    engine.fonts().RegisterFont(lString8("DejaVuSans.ttf"));
    BkFontRef sans =
        engine.fonts().GetFont(22, 400, false, css_ff_sans_serif, lString8("DejaVu Sans"));
    EXPECT_EQ(pixelsOf(font.get(), kanji), pixelsOf(mincho.get(), kanji));
    EXPECT_EQ(pixelsOf(sans.get(), kanji), pixelsOf(gothic.get(), kanji));
    // Guards the two checks above. If both references drew alike, or drew nothing and gave empty
    // vectors, those comparisons would pass without proving a choice of face.
    EXPECT_NE(pixelsOf(mincho.get(), kanji), pixelsOf(gothic.get(), kanji));
    // Ideographs, kana and full-width letters all take an ideograph's width.
    EXPECT_EQ(font->getTextWidth(L"あ", 1), 22);
    EXPECT_EQ(font->getTextWidth(L"Ａ", 1), 22);
    // The ASCII letter stays narrower than the 22-pixel cell, so full-width and ordinary letters
    // are measured as different characters.
    EXPECT_LT(font->getTextWidth(L"A", 1), 22);
}

}  // namespace
