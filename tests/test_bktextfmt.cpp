// The text formatter: line breaking, words, alignment, line metrics,
// pictures, long paragraphs and drawing. Most cases use a font whose
// characters are all 10 pixels wide, so positions are worked out by hand.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bkengine.h"
#include "bkimage.h"
#include "bkstream.h"
#include "bktextfmt.h"
#include "fixed_font.h"
#include "render_fixture.h"

namespace {

// The characters of every line, words joined as stored (trailing spaces
// kept, a soft hyphen as "~").
std::vector<std::string> lineTexts(const FormattedText& text) {
    std::vector<std::string> result;
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        const FormattedLine& line = text.line(i);
        std::string chars;
        for (uint32_t k = 0; k < line.wordCount; ++k) {
            const FormattedWord& word = line.words[k];
            const SourceItem& item = text.item(word.item);
            if (word.flags & FMT_WORD_IMAGE) {
                chars += "[img]";
                continue;
            }
            for (uint32_t c = 0; c < word.length; ++c) {
                lChar16 ch = item.text[word.start + c];
                chars += ch == BK_SOFT_HYPHEN ? '~' : char(ch);
            }
        }
        result.push_back(chars);
    }
    return result;
}

// Right edge of the last word's ink: where the line visibly ends.
int inkRight(const FormattedText& text, uint32_t lineIndex, int advance = 10) {
    const FormattedLine& line = text.line(lineIndex);
    const FormattedWord& last = line.words[line.wordCount - 1];
    int trailing = 0;
    const SourceItem& item = text.item(last.item);
    while (trailing < int(last.length) && item.text[last.start + last.length - 1 - trailing] == ' ')
        ++trailing;
    return line.x + last.x + last.width - trailing * advance;
}

void addPlain(FormattedText& text, BkFont* font, const std::wstring& chars, uint32_t flags,
              int indent = 0, uint8_t interval = 16) {
    text.addText(nullptr, chars.c_str(), uint32_t(chars.size()), -1, -1, font,
                 flags | FMT_OWNED_TEXT, interval, indent);
}

struct BreakCase {
    const char* name;
    int width;
    std::wstring text;
    std::vector<std::string> lines;
};

}  // namespace

TEST(FormattedText, LinesBreakAtTheLastFittingBreak) {
    const BreakCase cases[] = {
        {"everything fits", 200, L"aaa bbb", {"aaa bbb"}},
        {"wraps at spaces", 65, L"aaa bbb ccc", {"aaa ", "bbb ", "ccc"}},
        // "ccc" ends exactly at the edge; its space hangs past it.
        {"space hangs past the edge", 110, L"aaa bbb ccc ddd", {"aaa bbb ccc ", "ddd"}},
        {"first word wider than the line is cut",
         45,
         L"abcdefghij kl",
         {"abcd", "efgh", "ij ", "kl"}},
        {"a line narrower than one character holds one", 5, L"abc", {"a", "b", "c"}},
        {"hyphen-minus break with room left", 100, L"xx aaa-bbbbbbb", {"xx aaa-", "bbbbbbb"}},
        {"soft hyphen break", 65, L"aaa\u00ADbbbb", {"aaa~", "bbbb"}},
        {"consecutive spaces are one-space words", 200, L"a  b", {"a  b"}},
    };
    FixedFont font;
    for (const BreakCase& c : cases) {
        FormattedText text;
        addPlain(text, &font, c.text, FMT_ALIGN_LEFT);
        text.format(c.width, 800);
        EXPECT_EQ(c.lines, lineTexts(text)) << c.name;
    }
}

TEST(FormattedText, HyphenMinusBreaksOnlyWithRoomOrFewWords) {
    FixedFont font;
    // One word on the line and more than a quarter of the width free: the
    // compound word breaks after its hyphen.
    {
        FormattedText text;
        addPlain(text, &font, L"a aaa-bbbbbb", FMT_ALIGN_LEFT);
        text.format(100, 800);
        EXPECT_EQ((std::vector<std::string>{"a aaa-", "bbbbbb"}), lineTexts(text));
    }
    // Three words and less than a quarter free: it moves to the next line whole.
    {
        FormattedText text;
        addPlain(text, &font, L"a b c d e f g aaa-bbb", FMT_ALIGN_LEFT);
        text.format(160, 800);
        EXPECT_EQ((std::vector<std::string>{"a b c d e f g ", "aaa-bbb"}), lineTexts(text));
    }
}

TEST(FormattedText, WordsCarryWidthsAndBreakFlags) {
    FixedFont font;
    FormattedText text;
    addPlain(text, &font, L"ab  cd", FMT_ALIGN_LEFT);
    addPlain(text, &font, L"ef", FMT_ALIGN_CONTINUE);
    text.format(500, 800);
    ASSERT_EQ(1u, text.lineCount());
    const FormattedLine& line = text.line(0);
    struct Expected {
        uint32_t item, start, length;
        int width, x;
        uint8_t flags;
    } expected[] = {
        {0, 0, 3, 30, 0, FMT_WORD_SPACE | FMT_WORD_BREAK_AFTER},
        {0, 3, 1, 10, 30, FMT_WORD_SPACE | FMT_WORD_BREAK_AFTER},
        {0, 4, 2, 20, 40, 0},                     // glued to the next run: no break after it
        {1, 0, 2, 20, 60, FMT_WORD_BREAK_AFTER},  // ends the paragraph
    };
    ASSERT_EQ(4u, line.wordCount);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(expected[k].item, line.words[k].item) << k;
        EXPECT_EQ(expected[k].start, line.words[k].start) << k;
        EXPECT_EQ(expected[k].length, line.words[k].length) << k;
        EXPECT_EQ(expected[k].width, line.words[k].width) << k;
        EXPECT_EQ(expected[k].x, line.words[k].x) << k;
        EXPECT_EQ(expected[k].flags, line.words[k].flags) << k;
    }
    EXPECT_EQ(80, line.width);
}

TEST(FormattedText, GluedRunsMoveToTheNextLineTogether) {
    // A bold run followed directly by a plain one: "bold" and "plain" are one
    // word across two runs and must not be split between the lines.
    FixedFont bold(12);
    FixedFont plain(10);
    FormattedText text;
    addPlain(text, &plain, L"one two ", FMT_ALIGN_LEFT);
    addPlain(text, &bold, L"bold", FMT_ALIGN_CONTINUE);
    addPlain(text, &plain, L"plain end", FMT_ALIGN_CONTINUE);
    text.format(150, 800);
    EXPECT_EQ((std::vector<std::string>{"one two ", "boldplain end"}), lineTexts(text));
    const FormattedLine& second = text.line(1);
    ASSERT_GE(second.wordCount, 2u);
    EXPECT_EQ(0, second.x);
    EXPECT_EQ(48, second.words[1].x);  // "plain" right after the 4 bold characters
}

TEST(FormattedText, AlignmentPlacesEveryLine) {
    FixedFont font;
    // Justified, three lines: the first two end exactly at the width (the
    // second shrinks its spaces rather than stretch them to 2.5 times), the
    // last stays left-aligned.
    {
        FormattedText text;
        addPlain(text, &font, L"aa bb cc dd ee ff gg hh", FMT_ALIGN_JUSTIFY, 20);
        text.format(105, 800);
        ASSERT_EQ(3u, text.lineCount());
        EXPECT_EQ((std::vector<std::string>{"aa bb cc ", "dd ee ff gg ", "hh"}), lineTexts(text));
        EXPECT_EQ(105, inkRight(text, 0));
        EXPECT_EQ(105, inkRight(text, 1));
        EXPECT_EQ(20, text.line(0).x);  // the indent stays
        EXPECT_EQ(105, text.line(0).x + text.line(0).width);
        EXPECT_EQ(0, text.line(2).x);
        EXPECT_EQ(20, inkRight(text, 2));
        EXPECT_EQ(28, text.line(1).words[1].x);  // 5 pixels taken from three gaps: 2, 2, 1
        // 5 free pixels over two gaps: 3 then 2.
        EXPECT_EQ(33, text.line(0).words[1].x);
        EXPECT_EQ(65, text.line(0).words[2].x);
    }
    struct Case {
        const char* name;
        uint32_t alignment;
        int indent;
        int lineX;
    } cases[] = {
        {"left keeps the indent", FMT_ALIGN_LEFT, 15, 15},
        {"right ends at the width despite the indent", FMT_ALIGN_RIGHT, 15, 150},
        {"centre splits the free space", FMT_ALIGN_CENTER, 0, 75},
        {"a one-line justified paragraph is left-aligned", FMT_ALIGN_JUSTIFY, 0, 0},
    };
    for (const Case& c : cases) {
        FormattedText text;
        addPlain(text, &font, L"aaaaa", c.alignment, c.indent);
        text.format(200, 800);
        ASSERT_EQ(1u, text.lineCount()) << c.name;
        EXPECT_EQ(c.lineX, text.line(0).x) << c.name;
    }
}

TEST(FormattedText, ParagraphsStartNewLinesWithTheirIndent) {
    FixedFont font;
    FormattedText text;
    addPlain(text, &font, L"first", FMT_ALIGN_JUSTIFY, 30);
    addPlain(text, &font, L"second", FMT_ALIGN_LEFT, 7);
    text.format(500, 800);
    ASSERT_EQ(2u, text.lineCount());
    EXPECT_EQ(30, text.line(0).x);  // a justified last line is not stretched
    EXPECT_EQ(50, text.line(0).width);
    EXPECT_EQ(7, text.line(1).x);
    EXPECT_EQ(20, text.line(1).y);
    EXPECT_EQ(40, text.height());
}

TEST(FormattedText, LineMetricsFollowIntervalAndShifts) {
    FixedFont font(10, 20, 16);
    FixedFont small(10, 14, 11);
    struct Case {
        const char* name;
        uint8_t interval;
        uint32_t shiftedFlags;  // flags of a small second run, 0 for none
        int baseline;
        int height;
    } cases[] = {
        {"plain text", 16, 0, 16, 20},
        // line-height 140 %: 22 sixteenths; a 20-pixel font makes 27-pixel lines.
        {"140 per cent", 22, 0, 22, 27},
        // The superscript sits half its font height higher: 11 + 7 above.
        {"superscript raises the baseline", 16, FMT_SUPERSCRIPT, 18, 22},
        // The subscript hangs 7 pixels lower, but the shift is not added to
        // its depth: the line is as tall as one of plain text.
        {"subscript keeps the line spacing", 16, FMT_SUBSCRIPT, 16, 20},
        {"subscript at 140 per cent", 22, FMT_SUBSCRIPT, 22, 27},
    };
    for (const Case& c : cases) {
        FormattedText text;
        addPlain(text, &font, L"x ", FMT_ALIGN_LEFT, 0, c.interval);
        if (c.shiftedFlags) addPlain(text, &small, L"2", c.shiftedFlags);
        text.format(500, 800);
        ASSERT_EQ(1u, text.lineCount()) << c.name;
        EXPECT_EQ(c.baseline, text.line(0).baseline) << c.name;
        EXPECT_EQ(c.height, text.line(0).height) << c.name;
    }
}

TEST(FormattedText, PicturesShrinkByAnIntegerFactor) {
    struct Case {
        int width, height, lineWidth, pageHeight;
        int shownWidth, shownHeight;
    } cases[] = {
        {1200, 900, 500, 800, 400, 300},  // factor 3 from the width
        {300, 2000, 500, 800, 100, 666},  // factor 3 from the height
        {400, 300, 500, 800, 400, 300},   // fits: unchanged
        {1200, 900, 0, 0, 1200, 900},     // no limits
    };
    for (const Case& c : cases) {
        RenderedBook book;
        ASSERT_TRUE(
            book.load(fb2BookWithPicture("<image l:href=\"#pic\"/>", c.width, c.height), ""));
        FormattedText text;
        text.addImage(book.find("image"), FMT_ALIGN_CENTER, 16, 0);
        text.format(c.lineWidth, c.pageHeight);
        ASSERT_EQ(1u, text.lineCount());
        const FormattedWord& word = text.line(0).words[0];
        EXPECT_EQ(FMT_WORD_IMAGE | FMT_WORD_BREAK_AFTER, word.flags);
        EXPECT_EQ(c.shownWidth, word.width) << c.width << "x" << c.height;
        EXPECT_EQ(c.shownHeight, int(word.start)) << c.width << "x" << c.height;
        EXPECT_EQ(c.shownHeight, text.line(0).height);
        EXPECT_EQ(c.shownHeight, text.line(0).baseline);
    }
}

TEST(FormattedText, PicturesWithoutSourceAreDummiesInTheText) {
    FixedFont font;
    FormattedText text;
    addPlain(text, &font, L"ab ", FMT_ALIGN_LEFT);
    text.addImage(nullptr, FMT_ALIGN_CONTINUE, 16, 0);
    addPlain(text, &font, L" cd", FMT_ALIGN_CONTINUE);
    text.format(100, 800);
    EXPECT_EQ((std::vector<std::string>{"ab [img] ", "cd"}), lineTexts(text));
    EXPECT_EQ(kFormatDummyImageSize, text.line(0).baseline);
    EXPECT_EQ(kFormatDummyImageSize + 4, text.line(0).height);  // the text's descent below
    // Drawn as a framed dummy of its size, standing on the baseline.
    BkRecordingDrawBuf buf(200, 200);
    text.draw(&buf, 0, 0, nullptr);
    EXPECT_NE(std::string::npos, buf.transcript().find("image 30 0 50 50 50 50\n"))
        << buf.transcript();
}

TEST(FormattedText, ParagraphsBeyondSixteenBitsKeepEveryCharacter) {
    // 70,000 characters in words of 9 letters and a space.
    std::wstring chars;
    while (chars.size() < 70000)
        chars += L"abcdefghi ";
    FixedFont font;
    FormattedText text;
    addPlain(text, &font, chars, FMT_ALIGN_LEFT);
    text.format(400, 800);
    uint32_t expectedStart = 0;
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        const FormattedLine& line = text.line(i);
        for (uint32_t k = 0; k < line.wordCount; ++k) {
            ASSERT_EQ(expectedStart, line.words[k].start) << "line " << i;
            expectedStart += line.words[k].length;
        }
    }
    EXPECT_EQ(chars.size(), expectedStart);
    EXPECT_EQ(text.lineCount() * 20, uint32_t(text.height()));
}

TEST(FormattedText, CopiedRunsKeepTheirTextWhenTheBufferGrows) {
    // Copied runs share one growing buffer; lent runs between them must keep
    // pointing at the caller's text while the copies move.
    FixedFont font;
    FormattedText text;
    const std::wstring lent = L"lent ";
    std::vector<std::wstring> expected;
    for (int i = 0; i < 300; ++i) {
        std::wstring chars = L"run" + std::to_wstring(i) + L" ";
        std::wstring scratch = chars;  // overwritten below: the copy must not depend on it
        addPlain(text, &font, scratch, i == 0 ? uint32_t(FMT_ALIGN_LEFT) : 0u);
        scratch.assign(scratch.size(), L'#');
        expected.push_back(chars);
        if (i % 7 == 0) {
            text.addText(nullptr, lent.c_str(), uint32_t(lent.size()), -1, -1, &font, 0, 16, 0);
            expected.push_back(lent);
        }
    }
    ASSERT_EQ(expected.size(), text.itemCount());
    for (uint32_t i = 0; i < text.itemCount(); ++i) {
        const SourceItem& item = text.item(i);
        EXPECT_EQ(expected[i], std::wstring(item.text, item.length)) << "item " << i;
    }
    EXPECT_EQ(lent.c_str(), text.item(1).text);
    text.format(200, 800);
    std::string joined;
    for (const std::string& line : lineTexts(text))
        joined += line;
    std::string want;
    for (const std::wstring& chars : expected)
        want += std::string(chars.begin(), chars.end());
    EXPECT_EQ(want, joined);
}

TEST(FormattedText, WidthsBeyondSixteenBitsAreHeldToTheLimit) {
    FixedFont font;
    FormattedText text;
    std::wstring chars;
    for (int i = 0; i < 8000; ++i)
        chars += L"abcdefghi ";  // 800,000 pixels
    addPlain(text, &font, chars, FMT_ALIGN_RIGHT);
    text.format(100000, 800);
    EXPECT_EQ(kFormatMaxWidth, text.width());
    ASSERT_GT(text.lineCount(), 1u);
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        EXPECT_LE(inkRight(text, i), kFormatMaxWidth) << i;
        EXPECT_GE(text.line(i).x, 0) << i;
    }
    EXPECT_EQ(kFormatMaxWidth, inkRight(text, 0));
}

TEST(FormattedText, FontlessTextTakesOneCharacterPerLine) {
    FormattedText text;
    addPlain(text, nullptr, L"abc", FMT_ALIGN_LEFT);
    text.format(100, 800);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), lineTexts(text));
}

TEST(FormattedText, EmptyTextFormatsToNothing) {
    FormattedText text;
    EXPECT_EQ(0, text.format(100, 800));
    FixedFont font;
    addPlain(text, &font, L"", FMT_ALIGN_LEFT);
    EXPECT_EQ(0u, text.itemCount());
    EXPECT_EQ(0, text.format(100, 800));
    EXPECT_EQ(0u, text.lineCount());
}

namespace {

// Marks the point after the third character of every word it is given.
class HyphenateAfterThird : public BkHyphenator {
public:
    bool hyphenate(const lChar16*, int length, uint16_t* widths, uint8_t* flags, int hyphenWidth,
                   int maxWidth) const override {
        if (length < 6 || widths[2] + hyphenWidth > maxWidth) return false;
        flags[2] |= BK_MEASURE_HYPHEN_POINT;
        widths[2] += uint16_t(hyphenWidth);
        return true;
    }
};

}  // namespace

TEST(FormattedText, HyphenationPointsEndLinesWithAHyphen) {
    HyphenateAfterThird afterThird;
    FixedFont font;
    font.hyphenator = &afterThird;
    FormattedText text;
    addPlain(text, &font, L"ab cdefghij", FMT_ALIGN_LEFT);
    text.format(75, 800);
    EXPECT_EQ((std::vector<std::string>{"ab cde", "fghij"}), lineTexts(text));
    const FormattedLine& first = text.line(0);
    EXPECT_EQ(FMT_WORD_HYPHEN_POINT, first.words[1].flags & FMT_WORD_HYPHEN_POINT);
    EXPECT_EQ(40, first.words[1].width);  // three letters and the hyphen

    BkRecordingDrawBuf buf(200, 100);
    text.draw(&buf, 0, 0, nullptr);
    EXPECT_EQ("0,0:ab \n30,0:cde-\n0,20:fghij\n", font.drawn);
}

TEST(FormattedText, RealFontAndDictionaryKeepLinesInsideTheColumn) {
    const std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
    const std::string dictionary =
        std::string(OMBREL_BUILD_DIR) + "/Russian_EnUS_hyphen_(Ulda).pdb";
    BkEngine engine;
    if (!engine.initFonts(fontDir.c_str()) || !engine.fonts().RegisterFont("DejaVuSerif.ttf")) {
        GTEST_SKIP() << "no DejaVuSerif.ttf in " << fontDir;
    }
    ASSERT_TRUE(engine.loadHyphenation(openFileStream(dictionary.c_str(), BK_OM_READ)));
    BkFontRef font = engine.fonts().GetFont(20, 400, false, css_ff_serif, "DejaVu Serif");
    ASSERT_FALSE(font.isNull());
    FormattedText text;
    addPlain(text, font.get(),
             L"Notwithstanding the extraordinary circumstances, the representatives "
             L"acknowledged their responsibilities with considerable understanding.",
             FMT_ALIGN_JUSTIFY, 30);
    const int width = 180;
    text.format(width, 800);
    int hyphenated = 0;
    for (uint32_t i = 0; i < text.lineCount(); ++i) {
        const FormattedLine& line = text.line(i);
        const FormattedWord& last = line.words[line.wordCount - 1];
        EXPECT_LE(line.x + line.width, width) << i;
        if (last.flags & FMT_WORD_HYPHEN_POINT) ++hyphenated;
        if (i + 1 < text.lineCount() && line.wordCount > 1) {
            EXPECT_EQ(width, line.x + line.width) << i;  // stretched to the edge
        }
    }
    EXPECT_GT(hyphenated, 0);
}

TEST(FormattedText, DrawingPlacesWordsAndMarks) {
    FixedFont font;
    FixedFont small(10, 14, 11);
    FormattedText text;
    addPlain(text, &font, L"aa bb", FMT_ALIGN_LEFT, 10);
    text.addText(nullptr, L"sup", 3, 0xFF0000, 0x00FF00, &small,
                 FMT_SUPERSCRIPT | BK_TEXT_UNDERLINE, 16, 0);
    addPlain(text, &font, L"cc dd", FMT_ALIGN_RIGHT);
    text.format(100, 800);
    ASSERT_EQ(2u, text.lineCount());
    EXPECT_EQ(18, text.line(0).baseline);
    EXPECT_EQ(22, text.line(0).height);

    BkRecordingDrawBuf buf(300, 300);
    buf.setBackgroundColor(0xFFFFFF);
    std::vector<FormattedMark> marks = {{25, 5, 40, 30, 0}};
    text.draw(&buf, 5, 7, &marks);
    // Words sit on the line's baseline (7 + 18 - the font's own 16); the
    // superscript 7 pixels higher, in its colour.
    EXPECT_EQ("15,9:aa \n45,9:bb\n55,29:cc \n85,29:dd\n", font.drawn);
    EXPECT_EQ("65,7:sup#FF0000\n", small.drawn);
    // Each line box is filled with the background; the mark covers the
    // first line from its start x on and ends before the second line's words.
    // The superscript's underline, in its colour, lies where its face puts
    // one: a pixel below its own baseline (18), across its three letters.
    EXPECT_EQ(
        "fill 15 7 95 29 #ffffff\n"
        "fill 30 7 95 29 #aaaaaa\n"
        "fill 65 19 95 20 #ff0000\n"
        "fill 55 29 105 49 #ffffff\n",
        buf.transcript());
    EXPECT_EQ(0u, buf.getTextColor());
    EXPECT_EQ(0xFFFFFFu, buf.getBackgroundColor());
}

TEST(FormattedText, DrawingSkipsLinesOutsideTheClip) {
    FixedFont font;
    FormattedText text;
    addPlain(text, &font, L"one two three four", FMT_ALIGN_LEFT);
    text.format(50, 800);
    ASSERT_EQ(4u, text.lineCount());
    BkRecordingDrawBuf buf(100, 100);
    bkRect clip(0, 25, 100, 45);
    buf.setClipRect(&clip);
    text.draw(&buf, 0, 0, nullptr);
    EXPECT_EQ("0,20:two \n0,40:three \n", font.drawn);
}

namespace {

// A face of fixed advances that hyphenates as a text face does.
class FixedTextFont : public FixedFont {
public:
    int getFontFamily() const override { return css_ff_serif; }
    const BkHyphenator* getHyphenator() const override { return hyphenator; }
};

}  // namespace

TEST(FormattedText, JustifiedTextHyphenatesOnlyWhereItsStyleLetsIt) {
    const struct {
        const char* name;
        uint32_t flags;
        bool hyphenated;
    } cases[] = {
        {"auto", 0, true},
        {"manual", FMT_HYPHENS_MANUAL, false},
        {"none", FMT_HYPHENS_NONE, false},
    };
    HyphenateAfterThird afterThird;
    FixedTextFont font;
    font.hyphenator = &afterThird;
    for (const auto& c : cases) {
        FormattedText text;
        addPlain(text, &font, L"ab cdefghij kl mn", FMT_ALIGN_JUSTIFY | c.flags);
        text.format(75, 800);
        bool hyphenated = false;
        for (uint32_t i = 0; i < text.lineCount(); ++i) {
            const FormattedLine& line = text.line(i);
            hyphenated |= (line.words[line.wordCount - 1].flags & FMT_WORD_HYPHEN_POINT) != 0;
        }
        EXPECT_EQ(c.hyphenated, hyphenated) << c.name;
    }
}

namespace {

// Records the words it is asked for every point of, and marks none.
class RecordingHyphenator : public BkHyphenator {
public:
    bool hyphenate(const lChar16*, int, uint16_t*, uint8_t*, int, int) const override {
        return false;
    }
    void markAllPoints(const lChar16* text, int length, uint8_t*) const override {
        asked.insert(std::string(text, text + length));
    }
    mutable std::set<std::string> asked;
};

}  // namespace

TEST(FormattedText, JustifiedTextAsksNoPointsOfNumbersAddressesOrShortWords) {
    RecordingHyphenator recording;
    FixedTextFont font;
    font.hyphenator = &recording;
    FormattedText text;
    addPlain(text, &font,
             L"plainword four abc12defg mail@host.org a/b/c/d/e back\\slash www.example "
             L"short again",
             FMT_ALIGN_JUSTIFY);
    text.format(200, 800);
    EXPECT_EQ((std::set<std::string>{"again", "plainword", "short"}), recording.asked);
}

TEST(FormattedText, LooseJustifiedLinesSpaceTheirLettersWithinTheLimit) {
    // "aaaa bbbb" on a line of 110 leaves 20 pixels to one space of 10:
    // twice its width and more. The letters take at most 3 % of their
    // advance of 10 (19/64 pixel) each, a pixel a word; the space the rest.
    // At 100 the space doubles exactly and the letters stay; a ragged
    // paragraph never spaces them.
    const struct {
        const char* name;
        int width;
        uint32_t align;
        int32_t spacing;
        const char* drawn;
    } cases[] = {
        {"loose", 110, FMT_ALIGN_JUSTIFY, 19, "0,0:aaaa ~19\n69,0:bbbb ~19\n0,20:cccccccccc\n"},
        {"twice the space", 100, FMT_ALIGN_JUSTIFY, 0, "0,0:aaaa \n60,0:bbbb \n0,20:cccccccccc\n"},
        {"ragged", 110, FMT_ALIGN_LEFT, 0, "0,0:aaaa \n50,0:bbbb \n0,20:cccccccccc\n"},
    };
    for (const auto& c : cases) {
        FixedFont font;
        FormattedText text;
        addPlain(text, &font, L"aaaa bbbb cccccccccc", c.align);
        text.format(c.width, 800);
        ASSERT_EQ(2u, text.lineCount()) << c.name;
        const FormattedLine& loose = text.line(0);
        EXPECT_EQ(c.spacing, loose.letterSpacing) << c.name;
        EXPECT_EQ(0, text.line(1).letterSpacing) << c.name;
        // The words' widths hold what the spacing adds: the line still ends
        // at its edge when justified.
        if (c.align == FMT_ALIGN_JUSTIFY) {
            EXPECT_EQ(c.width, inkRight(text, 0)) << c.name;
        }
        BkRecordingDrawBuf buf(200, 100);
        text.draw(&buf, 0, 0, nullptr);
        EXPECT_EQ(c.drawn, font.drawn) << c.name;
    }
}

namespace {

// Counts the characters it is asked to measure.
class CountingFont : public FixedFont {
public:
    int measureText(const lChar16* text, int len, uint16_t* widths, uint8_t* flags, int maxWidth,
                    lChar16 defChar) override {
        asked += len;
        return FixedFont::measureText(text, len, widths, flags, maxWidth, defChar);
    }
    int64_t asked = 0;
};

}  // namespace

TEST(FormattedText, AGiantWordIsMeasuredLineByLine) {
    // 20000 letters on lines of 10: measuring the rest of the word for each
    // line would ask for 20 million characters; a line's room asks for a
    // few dozen.
    const std::wstring giant(20000, L'x');
    for (uint32_t align : {uint32_t(FMT_ALIGN_LEFT), uint32_t(FMT_ALIGN_JUSTIFY)}) {
        CountingFont font;
        FormattedText text;
        addPlain(text, &font, L"a " + giant + L" b", align);
        text.format(100, 800);
        ASSERT_EQ(2002u, text.lineCount()) << align;
        EXPECT_EQ("a ", lineTexts(text)[0]) << align;
        EXPECT_EQ(std::string(10, 'x'), lineTexts(text)[1]) << align;
        EXPECT_LT(font.asked, int64_t(giant.size()) * 5) << align;
    }
}
