// Bidirectional text: paragraph levels, the visual order of a line's words,
// right-to-left shaping (Arabic joining, mirrored brackets), alignment by
// direction, and the places of characters on reordered lines.
#include "bkbidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bkdocview.h"
#include "bkfont_shape.h"
#include "bktextfmt.h"
#include "build_resources.h"
#include "epub_fixture.h"

namespace {

lString16 wide(const char* utf8) {
    return decodeUtf8(lString8(utf8));
}

std::string narrow(const lChar16* text, uint32_t length) {
    return encodeUtf8(lString16(text, int(length))).c_str();
}

// ------------------------------------------------------------ levels

TEST(BidiLevels, FirstStrongCharacterDecidesAndIsolatesAreSkipped) {
    struct Case {
        const char* name;
        const char* text;
        BkBidiDirection expected;
    } cases[] = {
        {"Hebrew after digits and punctuation", "12, (שלום) abc", BK_BIDI_RTL},
        {"Latin first", "abc שלום", BK_BIDI_LTR},
        {"Arabic", "«مرحبا»", BK_BIDI_RTL},
        {"no strong character: the fallback", "123 !?", BK_BIDI_RTL},
        {"an isolated Latin word is passed over", "\u2066abc\u2069 שלום", BK_BIDI_RTL},
        {"a lone PDI closes nothing", "\u2069abc", BK_BIDI_LTR},
    };
    for (const Case& c : cases) {
        lString16 text = wide(c.text);
        BkBidiDirection found = BK_BIDI_RTL;  // kept when there is no strong character
        bidiFirstStrong(text.c_str(), uint32_t(text.length()), found);
        EXPECT_EQ(found, c.expected) << c.name;
    }
    lString16 none = wide("12 ?!");
    BkBidiDirection found = BK_BIDI_LTR;
    EXPECT_FALSE(bidiFirstStrong(none.c_str(), uint32_t(none.length()), found));
}

TEST(BidiLevels, OnlyRightToLeftTextAndControlsNeedLevels) {
    struct Case {
        const char* text;
        bool needs;
    } cases[] = {
        {"Plain English, with “quotes” — and dashes.", false},
        {"Русский текст и ελληνικά", false},
        {"one שלום word", true},
        {"an Arabic comma ، alone", true},
        {"a right-to-left mark \u200F", true},
        {"an isolate \u2067", true},
    };
    for (const Case& c : cases) {
        lString16 text = wide(c.text);
        EXPECT_EQ(bidiNeedsLevels(text.c_str(), uint32_t(text.length())), c.needs) << c.text;
    }
}

// Levels as digits, one a character, for a table of paragraphs.
std::string levelsOf(const char* utf8, BkBidiDirection base) {
    lString16 text = wide(utf8);
    BkBidiParagraph paragraph;
    EXPECT_TRUE(paragraph.analyse(text.c_str(), uint32_t(text.length()), base));
    std::string digits;
    for (int i = 0; i < text.length(); ++i)
        digits += char('0' + std::min<int>(paragraph.levels()[i], 9));
    return digits;
}

TEST(BidiLevels, NumbersNeutralsAndBracketsResolveAsTheAlgorithmSays) {
    // Numbers inside right-to-left text rise to an even level; the space
    // and brackets around them follow the Hebrew.
    EXPECT_EQ(levelsOf("אב 12 גד", BK_BIDI_RTL), "11122111");
    // Hebrew inside English: its letters odd, the spaces around them even.
    EXPECT_EQ(levelsOf("ab אב cd", BK_BIDI_LTR), "00011000");
    // A bracket pair around Hebrew in an English paragraph takes the
    // paragraph's level when the inside holds the paragraph's direction too.
    EXPECT_EQ(levelsOf("a (אב) b", BK_BIDI_LTR), "00011000");
    // Letters of one direction with neutrals, brackets and marks: all at
    // the paragraph's level (the case set without running the algorithm).
    EXPECT_EQ(levelsOf("«שלום», (עולם)!", BK_BIDI_RTL), "111111111111111");
    EXPECT_EQ(levelsOf("بِسمِ الله", BK_BIDI_RTL), "1111111111");
    EXPECT_EQ(levelsOf("a (b), c!", BK_BIDI_LTR), "000000000");
    // A right-to-left mark is a letter too: it takes the full algorithm.
    EXPECT_EQ(levelsOf("ab!\u200F", BK_BIDI_LTR), "0001");
    // An override sets Latin letters right to left.
    EXPECT_EQ(levelsOf("\u202Eabc\u202C", BK_BIDI_LTR), "01110");
}

TEST(BidiLevels, HostileControlsNeitherCrashNorLoseCharacters) {
    // 10 000 nested isolates, far past the algorithm's depth, then text.
    std::u32string hostile;
    for (int i = 0; i < 10000; ++i)
        hostile += i % 2 ? U'\u2067' : U'\u202B';
    hostile += U"abc \u05D0\u05D1";
    hostile += char32_t(0x110000);  // cells past the last code point
    hostile += char32_t(0xFFFFFFFF);
    for (int i = 0; i < 20000; ++i)
        hostile += i % 3 ? U'\u2069' : U'\u202C';  // more closers than openers
    std::vector<lChar16> cells(hostile.begin(), hostile.end());
    BkBidiParagraph paragraph;
    ASSERT_TRUE(paragraph.analyse(cells.data(), uint32_t(cells.size()), BK_BIDI_LTR));
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_LE(paragraph.levels()[i], kBidiMaxLevel) << i;
    EXPECT_TRUE(paragraph.analyse(nullptr, 0, BK_BIDI_RTL));
    EXPECT_TRUE(bidiNeedsLevels(cells.data(), uint32_t(cells.size())));
}

TEST(BidiLevels, VisualOrderReversesRunsFromTheHighestLevelDown) {
    struct Case {
        const char* name;
        std::vector<uint8_t> levels;
        std::vector<uint32_t> order;
    } cases[] = {
        {"left to right", {0, 0, 0}, {0, 1, 2}},
        {"right to left", {1, 1, 1}, {2, 1, 0}},
        {"a number inside right-to-left text", {1, 2, 2, 1}, {3, 1, 2, 0}},
        {"right-to-left words inside English", {0, 1, 1, 0}, {0, 2, 1, 3}},
        {"nested embeddings", {0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> order(c.levels.size());
        bidiVisualOrder(c.levels.data(), uint32_t(c.levels.size()), order.data());
        EXPECT_EQ(order, c.order) << c.name;
    }
}

// ------------------------------------------------------------ shaping

class RightToLeftShaping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        std::string path = kBuildFontDir + "DejaVuSans.ttf";
        ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
        shaper.open(face, FT_LOAD_DEFAULT, true);
    }
    void TearDown() override {
        shaper.close();
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    std::vector<uint32_t> glyphsOf(const char* utf8, int direction) {
        lString16 text = wide(utf8);
        BkShapedWordView view = shaper.shape(text.c_str(), text.length(), 0, 0, direction);
        std::vector<uint32_t> glyphs;
        for (int i = 0; i < view.glyphCount; ++i)
            glyphs.push_back(view.glyphs[i].index);
        return glyphs;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    BkShaper shaper;
};

TEST_F(RightToLeftShaping, ArabicLettersJoinInsideAWord) {
    // ب alone is its isolated form; in بيت it takes its initial form, and
    // ت at the end its final one.
    uint32_t isolatedBeh = glyphsOf("ب", BK_SHAPE_RTL)[0];
    uint32_t isolatedTeh = glyphsOf("ت", BK_SHAPE_RTL)[0];
    std::vector<uint32_t> word = glyphsOf("بيت", BK_SHAPE_RTL);
    ASSERT_EQ(word.size(), 3u);
    // Visual order: the last letter is leftmost.
    EXPECT_NE(word[0], isolatedTeh);
    EXPECT_NE(word[2], isolatedBeh);
    EXPECT_NE(word[2], 0u);
}

TEST_F(RightToLeftShaping, BracketsMirrorAndTheCacheKeepsDirectionsApart) {
    uint32_t open = glyphsOf("(", BK_SHAPE_LTR)[0];
    uint32_t close = glyphsOf(")", BK_SHAPE_LTR)[0];
    ASSERT_NE(open, close);
    // Set right to left, "(" is drawn as ")" — asked again, from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(glyphsOf("(", BK_SHAPE_RTL)[0], close) << pass;
        EXPECT_EQ(glyphsOf("(", BK_SHAPE_LTR)[0], open) << pass;
        EXPECT_EQ(glyphsOf("(", BK_SHAPE_AUTO)[0], open) << pass;
    }
    // Latin letters held right to left come out reversed.
    std::vector<uint32_t> forward = glyphsOf("ab", BK_SHAPE_LTR);
    std::vector<uint32_t> backward = glyphsOf("ab", BK_SHAPE_RTL);
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_EQ(backward, (std::vector<uint32_t>{forward[1], forward[0]}));
}

// ------------------------------------------------------------ lines

// Paragraphs formatted with the build's DejaVu Sans (it has Hebrew and
// Arabic), as the reader measures and draws them.
class BidiLines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fonts.Init(lString8(kBuildFontDir.c_str())));
        ASSERT_TRUE(fonts.RegisterFont(lString8("DejaVuSans.ttf")));
        font = fonts.GetFont(24, 400, false, css_ff_sans_serif, lString8("DejaVu Sans"));
        ASSERT_FALSE(font.isNull());
    }
    // One paragraph of `utf8` with the formatter flags given.
    void format(const char* utf8, uint32_t flags, int width, int indent = 0) {
        texts.push_back(wide(utf8));
        text.reset(new FormattedText);
        text->addText(nullptr, texts.back().c_str(), uint32_t(texts.back().length()), -1, -1,
                      font.get(), flags, kFormatIntervalNormal, indent);
        text->format(width, 0);
    }
    // The words of a line that hold ink, left to right as shown, "|" between.
    std::string shown(uint32_t index) const {
        const FormattedLine& line = text->line(index);
        std::vector<std::pair<int, std::string>> words;
        for (uint32_t k = 0; k < line.wordCount; ++k) {
            const FormattedWord& word = line.words[k];
            std::string chars = narrow(text->item(word.item).text + word.start, word.length);
            chars.erase(chars.find_last_not_of(' ') + 1);
            if (!chars.empty()) words.push_back({word.x, chars});
        }
        std::sort(words.begin(), words.end());
        std::string joined;
        for (const auto& word : words)
            joined += (joined.empty() ? "" : "|") + word.second;
        return joined;
    }
    // The characters of the line in the order of its words: logical order.
    std::string logical(uint32_t index) const {
        const FormattedLine& line = text->line(index);
        std::string chars;
        for (uint32_t k = 0; k < line.wordCount; ++k)
            chars += narrow(text->item(line.words[k].item).text + line.words[k].start,
                            line.words[k].length);
        return chars;
    }
    // Left and right edge of the ink drawn for line `index`.
    std::pair<int, int> drawnInk(uint32_t index) {
        const FormattedLine& line = text->line(index);
        BkColorDrawBuf buffer(text->width() + 40, line.y + line.height + 40);
        buffer.clear(0xFFFFFF);
        bkRect clip(0, line.y + 20, buffer.getWidth(), line.y + 20 + line.height);
        buffer.setClipRect(&clip);
        text->draw(&buffer, 20, 20, nullptr);
        int left = INT_MAX, right = INT_MIN;
        for (int y = clip.top; y < clip.bottom; ++y)
            for (int x = 0; x < buffer.getWidth(); ++x)
                if ((buffer.getPixel(x, y) & 0xFF) < 0x80) {
                    left = std::min(left, x - 20);
                    right = std::max(right, x - 20 + 1);
                }
        return {left, right};
    }

    BkFreeTypeFontManager fonts;
    BkFontRef font;
    std::vector<lString16> texts;
    std::unique_ptr<FormattedText> text;
};

TEST_F(BidiLines, MixedHebrewAndEnglishStandInVisualOrder) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t flags;
        const char* shown;
    } cases[] = {
        {"Hebrew paragraph with English words", "אחת שתיים Apple Pie שלוש", FMT_DIR_RTL,
         "שלוש|Apple|Pie|שתיים|אחת"},
        {"English paragraph with Hebrew words", "one אחת שתיים two", 0, "one|שתיים|אחת|two"},
        {"first strong character decides", "אחת two", FMT_DIR_AUTO, "two|אחת"},
        {"a number inside Hebrew", "עמוד 123 כאן", FMT_DIR_RTL, "כאן|123|עמוד"},
        {"punctuation stays with the Hebrew word before it", "שלום, עולם.", FMT_DIR_RTL,
         "עולם.|שלום,"},
        {"an English word's comma in Hebrew text is set after it", "אחת word, שתיים", FMT_DIR_RTL,
         "שתיים|,|word|אחת"},
        {"a list marker: its number, then its stop on the left", "1. פריט ראשון", FMT_DIR_RTL,
         "ראשון|פריט|.|1"},
        {"an overridden paragraph reverses Latin", "ab cd", FMT_DIR_RTL | FMT_DIR_OVERRIDE,
         "cd|ab"},
    };
    for (const Case& c : cases) {
        format(c.text, FMT_ALIGN_START | c.flags, 2000);
        ASSERT_EQ(text->lineCount(), 1u) << c.name;
        EXPECT_EQ(shown(0), c.shown) << c.name;
        // Copying keeps the characters in reading order.
        EXPECT_EQ(logical(0), c.text) << c.name;
    }
}

TEST_F(BidiLines, LinesBreakInReadingOrderAndEachIsReorderedAlone) {
    format("אחת שתיים שלוש ארבע חמש שש שבע", FMT_ALIGN_START | FMT_DIR_RTL, 200);
    ASSERT_GT(text->lineCount(), 1u);
    std::string all;
    for (uint32_t i = 0; i < text->lineCount(); ++i) {
        all += logical(i);
        // Each line's first word in reading order is its rightmost.
        const FormattedLine& line = text->line(i);
        int rightmost = 0;
        for (uint32_t k = 0; k < line.wordCount; ++k)
            if (line.words[k].x > line.words[rightmost].x) rightmost = int(k);
        EXPECT_EQ(rightmost, 0) << i;
        EXPECT_EQ(text->lineInkRight(i), 200) << "right aligned: " << i;
    }
    EXPECT_EQ(all, "אחת שתיים שלוש ארבע חמש שש שבע");
}

TEST_F(BidiLines, AlignmentFollowsTheParagraphsDirection) {
    const int width = 600;
    // One short line: where it stands tells the alignment.
    struct Case {
        const char* name;
        uint32_t flags;
        const char* side;
    } cases[] = {
        {"start of a right-to-left paragraph", FMT_ALIGN_START | FMT_DIR_RTL, "right"},
        {"end of a right-to-left paragraph", FMT_ALIGN_END | FMT_DIR_RTL, "left"},
        {"start of a left-to-right paragraph", FMT_ALIGN_START, "left"},
        {"end of a left-to-right paragraph", FMT_ALIGN_END, "right"},
        {"left stays left", FMT_ALIGN_LEFT | FMT_DIR_RTL, "left"},
        {"right stays right", FMT_ALIGN_RIGHT | FMT_DIR_RTL, "right"},
        {"center", FMT_ALIGN_CENTER | FMT_DIR_RTL, "center"},
        {"a justified last line goes to the start", FMT_ALIGN_JUSTIFY | FMT_DIR_RTL, "right"},
        {"text-align-last end", FMT_ALIGN_JUSTIFY | FMT_DIR_RTL | (FMT_ALIGN_END << 12), "left"},
        {"text-align-last start", FMT_ALIGN_JUSTIFY | FMT_DIR_RTL | (FMT_ALIGN_START << 12),
         "right"},
        {"text-align-last justify", FMT_ALIGN_JUSTIFY | FMT_DIR_RTL | (FMT_ALIGN_JUSTIFY << 12),
         "both"},
    };
    for (const Case& c : cases) {
        format("שלום עולם יפה", c.flags, width);
        ASSERT_EQ(text->lineCount(), 1u) << c.name;
        int left = text->lineInkLeft(0);
        int right = text->lineInkRight(0);
        std::string side = left <= 1 && right >= width - 1         ? "both"
                           : left <= 1                             ? "left"
                           : right >= width - 1                    ? "right"
                           : std::abs(left - (width - right)) <= 1 ? "center"
                                                                   : "nowhere";
        EXPECT_EQ(side, c.side) << c.name << " " << left << ".." << right;
    }
}

TEST_F(BidiLines, IndentAndJustifiedLinesTakeTheStartSide) {
    const int width = 300;
    format("אחת שתיים שלוש ארבע חמש שש שבע שמונה תשע עשר אחת שתיים שלוש ארבע חמש שש שבע",
           FMT_ALIGN_JUSTIFY | FMT_DIR_RTL, width, 40);
    ASSERT_GT(text->lineCount(), 2u);
    // The first line is indented on the right, the others fill the width.
    EXPECT_EQ(text->lineInkLeft(0), 0);
    EXPECT_EQ(text->lineInkRight(0), width - 40);
    EXPECT_EQ(text->lineInkLeft(1), 0);
    EXPECT_EQ(text->lineInkRight(1), width);
    // The last line is set at the start, the right.
    uint32_t last = text->lineCount() - 1;
    EXPECT_EQ(text->lineInkRight(last), width);
    EXPECT_GT(text->lineInkLeft(last), 0);
}

TEST_F(BidiLines, DrawnInkStaysWhereTheLineWasMeasured) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t flags;
    } cases[] = {
        {"Arabic", "مرحبا بالعالم، كيف الحال؟", FMT_DIR_RTL},
        {"Hebrew with a number and brackets", "ראה (עמוד 45) שם", FMT_DIR_RTL},
        {"English with Arabic", "see كتاب here", 0},
    };
    for (const Case& c : cases) {
        format(c.text, FMT_ALIGN_CENTER | c.flags, 500);
        ASSERT_EQ(text->lineCount(), 1u) << c.name;
        std::pair<int, int> ink = drawnInk(0);
        // Glyph bearings may reach a pixel or two past the advances.
        EXPECT_NEAR(ink.first, text->lineInkLeft(0), 3) << c.name;
        EXPECT_NEAR(ink.second, text->lineInkRight(0), 3) << c.name;
    }
}

TEST_F(BidiLines, JustifiedRightToLeftLinesAreDrawnAsMeasured) {
    // Broken by optimal fit, stretched to both edges, and each line's ink
    // drawn where it was measured.
    format(
        "كان يا ما كان في قديم الزمان، ملك حكيم يجلس في قصره الكبير ويفكر في مملكته. "
        "وفي كل صباح كان يخرج إلى الحديقة (الحمراء والبيضاء) ويسأل البستاني عنها ١٢٣ مرة.",
        FMT_ALIGN_JUSTIFY | FMT_DIR_RTL, 320);
    ASSERT_GT(text->lineCount(), 3u);
    for (uint32_t i = 0; i + 1 < text->lineCount(); ++i) {
        EXPECT_EQ(text->lineInkLeft(i), 0) << i;
        EXPECT_EQ(text->lineInkRight(i), 320) << i;
        std::pair<int, int> ink = drawnInk(i);
        EXPECT_NEAR(ink.first, 0, 3) << i;
        EXPECT_NEAR(ink.second, 320, 3) << i;
    }
}

TEST_F(BidiLines, LetterSpacedHebrewStillReadsFromTheRight) {
    texts.push_back(wide("שלום"));
    text.reset(new FormattedText);
    text->addText(nullptr, texts.back().c_str(), uint32_t(texts.back().length()), -1, -1,
                  font.get(), FMT_ALIGN_START | FMT_DIR_RTL, kFormatIntervalNormal, 0);
    text->setRunTypography(4, 0, nullptr);
    text->format(400, 0);
    BkRecordingDrawBuf buffer(400, 100);
    text->draw(&buffer, 0, 0, nullptr);
    // Letter by letter, in reading order: each glyph left of the one before.
    std::vector<int> xs;
    std::istringstream lines(buffer.transcript());
    for (std::string line; std::getline(lines, line);) {
        int x = 0, y = 0;
        if (sscanf(line.c_str(), "glyph %d %d", &x, &y) == 2) xs.push_back(x);
    }
    ASSERT_EQ(xs.size(), 4u);
    for (size_t i = 1; i < xs.size(); ++i)
        EXPECT_LT(xs[i], xs[i - 1]) << i;
}

TEST_F(BidiLines, SearchMarksOnRightToLeftTextAreFilled) {
    format("שלום עולם", FMT_ALIGN_START | FMT_DIR_RTL, 400);
    const FormattedLine& line = text->line(0);
    int left = text->lineInkLeft(0);
    int right = text->lineInkRight(0);
    // A range whose start (in reading order) lies right of its end.
    FormattedMark mark{right - 5, line.y, left + 5, line.y, FMT_MARK_SEARCH_HIT};
    std::vector<FormattedMark> marks{mark};
    BkColorDrawBuf buffer(400, line.height + 4);
    buffer.clear(0xFFFFFF);
    text->draw(&buffer, 0, 0, &marks);
    int hits = 0;
    for (int x = left + 5; x < right - 5; ++x)
        hits += buffer.getPixel(x, 1) == markColorOf(FMT_MARK_SEARCH_HIT);
    EXPECT_EQ(hits, right - left - 10);
    EXPECT_EQ(buffer.getPixel(left + 2, 1), 0xFFFFFFu);
}

TEST_F(BidiLines, MarksOverLineEndsCoverTheReadingSide) {
    format("אחת שתיים שלוש ארבע חמש שש שבע", FMT_ALIGN_START | FMT_DIR_RTL, 200);
    ASSERT_GE(text->lineCount(), 2u);
    const FormattedLine& first = text->line(0);
    const FormattedLine& second = text->line(1);
    int middle = 100;
    // From the middle of the first line to the middle of the second: the
    // left half of the first line (read after the start) and the right
    // half of the second.
    std::vector<FormattedMark> marks{{middle, first.y, middle, second.y, FMT_MARK_SELECTION}};
    BkColorDrawBuf buffer(200, text->height());
    buffer.clear(0xFFFFFF);
    text->draw(&buffer, 0, 0, &marks);
    uint32_t selected = markColorOf(FMT_MARK_SELECTION);
    int inFirst = first.y + 1;
    int inSecond = second.y + 1;
    EXPECT_EQ(buffer.getPixel(middle - 20, inFirst), selected);
    EXPECT_NE(buffer.getPixel(middle + 20, inFirst), selected);
    EXPECT_EQ(buffer.getPixel(middle + 20, inSecond), selected);
    EXPECT_NE(buffer.getPixel(middle - 20, inSecond), selected);
}

// ------------------------------------------------------------ books

class BidiBook : public ::testing::Test {
protected:
    void SetUp() override { setUpTestFonts(); }
    void open(const std::string& body, const std::string& head = std::string()) {
        EpubBuilder builder;
        builder.add("c1", "c1.xhtml", xhtml(body, head));
        load(builder.finish());
    }
    void load(const std::string& book) {
        bytes = book;
        view.reset(new BkDocView);
        ASSERT_TRUE(view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))));
        view->resize(600, 800);
    }
    ldomElement* byId(const char* id) const {
        ldomDocument* document = view->getDocument();
        uint32_t value = document->findValueIndex(lString16(("d1." + std::string(id)).c_str()));
        return value == lxmlDocBase::NO_VALUE_INDEX ? nullptr : document->getElementById(value);
    }
    // The formatter flags of the paragraph's first item.
    uint32_t paragraphFlags(const char* id) {
        ldomElement* block = byId(id);
        EXPECT_NE(block, nullptr) << id;
        if (!block) return 0;
        FormattedText formatted;
        formatFinalBlock(block, formatted, block->getFormatRecord()->width);
        return formatted.itemCount() ? formatted.item(0).flags : 0;
    }
    std::string bytes;
    std::unique_ptr<BkDocView> view;
};

TEST_F(BidiBook, DirectionComesFromDirCssAndTheFirstStrongCharacter) {
    open(
        "<p id='ltr'>שלום and more</p>"
        "<p id='dir' dir='rtl'>Hello</p>"
        "<div dir='rtl'><p id='inherited'>Hello</p></div>"
        "<p id='auto' dir='auto'>, שלום hello</p>"
        "<p id='css' style='direction: rtl'>Hello</p>"
        "<p id='plain' style='unicode-bidi: plaintext'>שלום</p>"
        "<p id='override' dir='rtl' style='unicode-bidi: bidi-override'>abc</p>");
    const uint32_t dirBits = FMT_DIR_RTL | FMT_DIR_AUTO | FMT_DIR_OVERRIDE;
    // An HTML paragraph without dir stays left to right, whatever its text.
    EXPECT_EQ(paragraphFlags("ltr") & dirBits, 0u);
    EXPECT_EQ(paragraphFlags("dir") & dirBits, uint32_t(FMT_DIR_RTL));
    EXPECT_EQ(paragraphFlags("inherited") & dirBits, uint32_t(FMT_DIR_RTL));
    EXPECT_EQ(paragraphFlags("auto") & dirBits, uint32_t(FMT_DIR_AUTO));
    EXPECT_EQ(paragraphFlags("css") & dirBits, uint32_t(FMT_DIR_RTL));
    EXPECT_EQ(paragraphFlags("plain") & dirBits, uint32_t(FMT_DIR_AUTO));
    EXPECT_EQ(paragraphFlags("override") & dirBits, uint32_t(FMT_DIR_RTL | FMT_DIR_OVERRIDE));
}

TEST_F(BidiBook, TheContentDocumentsDirSetsItsParagraphs) {
    EpubBuilder builder;
    builder.add("c1", "c1.xhtml",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html "
                "xmlns=\"http://www.w3.org/1999/xhtml\" dir=\"rtl\"><head><title>t</title>"
                "</head><body><p id='p'>Hello</p></body></html>");
    load(builder.finish());
    EXPECT_EQ(paragraphFlags("p") & FMT_DIR_RTL, uint32_t(FMT_DIR_RTL));
}

// The Hebrew and Arabic sample book: each paragraph's lines stand on the
// side its direction and alignment give.
TEST_F(BidiBook, TheSampleBookSetsEachBlockOnItsSide) {
    std::ifstream file(std::string(OMBREL_TEST_DATA) + "/epub/hebrew-arabic.epub",
                       std::ios::binary);
    ASSERT_TRUE(file.good());
    load(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    struct Case {
        const char* id;
        int document;
        const char* firstLine;  // where the block's first line stands
        const char* lastLine;
    } cases[] = {
        {"top", 1, "right", "right"},             // a heading: start, the right
        {"mixed", 1, "indented right", "right"},  // justified, the last line at the start
        {"end", 1, "left", "left"},               // text-align: end
        {"english", 1, "indented left", "left"},  // dir="ltr" inside the Hebrew document
        {"arabic", 2, "indented right", "right"},
    };
    for (const Case& c : cases) {
        ldomDocument* document = view->getDocument();
        std::string key = "d" + std::to_string(c.document) + "." + c.id;
        uint32_t value = document->findValueIndex(lString16(key.c_str()));
        ASSERT_NE(value, lxmlDocBase::NO_VALUE_INDEX) << key;
        ldomElement* block = document->getElementById(value);
        FormattedText formatted;
        int width = block->getFormatRecord()->width;
        formatFinalBlock(block, formatted, width);
        ASSERT_GT(formatted.lineCount(), 0u) << key;
        int indent = formatted.item(0).indent;
        auto sideOf = [&](uint32_t line) {
            int left = formatted.lineInkLeft(line);
            int right = formatted.lineInkRight(line);
            bool atLeft = left <= 1, atRight = right >= width - 1;
            if (indent > 2 && line == 0 && atLeft && std::abs(width - indent - right) <= 1)
                return std::string("indented right");
            if (indent > 2 && line == 0 && atRight && std::abs(left - indent) <= 1)
                return std::string("indented left");
            return std::string(atLeft && atRight ? "full"
                               : atLeft          ? "left"
                               : atRight         ? "right"
                                                 : "middle");
        };
        EXPECT_EQ(sideOf(0), c.firstLine) << key;
        EXPECT_EQ(sideOf(formatted.lineCount() - 1), c.lastLine) << key;
    }
}

TEST_F(BidiBook, InlineScopesEmbedIsolateAndOverride) {
    open(
        "<p id='p' dir='rtl'>אחת <span dir='ltr'>one two</span> שתיים "
        "<bdo dir='rtl' style='unicode-bidi: bidi-override'>abc</bdo></p>");
    ldomElement* block = byId("p");
    ASSERT_NE(block, nullptr);
    FormattedText formatted;
    formatFinalBlock(block, formatted, block->getFormatRecord()->width);
    ASSERT_EQ(formatted.lineCount(), 1u);
    const FormattedLine& line = formatted.line(0);
    std::vector<std::pair<int, std::string>> words;
    for (uint32_t k = 0; k < line.wordCount; ++k) {
        const FormattedWord& word = line.words[k];
        std::string chars = narrow(formatted.item(word.item).text + word.start, word.length);
        if (chars != " ") words.push_back({word.x, chars + ":" + std::to_string(word.level)});
    }
    std::sort(words.begin(), words.end());
    std::string shownWords;
    for (const auto& word : words)
        shownWords += word.second + " ";
    // The isolated English keeps its order; the overridden Latin is set
    // right to left (level 3: an override inside the paragraph's level).
    EXPECT_EQ(shownWords, "abc:3 שתיים:1 one:2 two:2 אחת:1 ");
}

TEST_F(BidiBook, PointsAndPointersAgreeOnAReorderedLine) {
    open("<p id='p' dir='rtl'>שלום עולם and English</p>");
    ldomElement* block = byId("p");
    ASSERT_NE(block, nullptr);
    ldomNode* textNode = block->childAt(0);
    ASSERT_TRUE(textNode->isText());
    int length = textLength(textNode);
    lString16 nodeText = textNode->getText(0);
    std::map<int, int> xs;
    for (int offset = 0; offset < length; ++offset) {
        bkPoint point = toPoint(DocPointer(textNode, offset));
        xs[offset] = point.x;
        // A click just inside the character's reading-order start finds it.
        bool rtl = offset < 10;  // the Hebrew words and the space between them
        DocPointer found =
            pointerAtPoint(view->getDocument(), rtl ? point.x - 2 : point.x + 2, point.y);
        if (nodeText[offset] == ' ') continue;  // a space's start is its word's end
        EXPECT_EQ(found.node, textNode) << offset;
        EXPECT_EQ(found.offset, offset) << offset;
    }
    // Hebrew characters advance leftwards, the English ones rightwards.
    EXPECT_GT(xs[0], xs[3]);
    EXPECT_GT(xs[5], xs[8]);
    EXPECT_LT(xs[11], xs[13]);
    // The Hebrew starts at the right, left of it stands the English.
    EXPECT_GT(xs[0], xs[11]);
    // The page's left edge, where the view asks for a page's first place,
    // stands for the line's start in reading order.
    DocPointer lineStart =
        pointerAtPoint(view->getDocument(), 0, toPoint(DocPointer(textNode, 0)).y);
    EXPECT_EQ(lineStart.node, textNode);
    EXPECT_EQ(lineStart.offset, 0);
}

}  // namespace
