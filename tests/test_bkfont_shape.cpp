// The shaper's caches: a word taken from a cache shapes as it did when it
// was shaped, and the caches stay within the bytes their contract gives.
#include "bkfont_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kSansPath = std::string(OMBREL_BUILD_DIR) + "/fonts/DejaVuSans.ttf";

// A shaped word copied out of the view, which lives only until the next call.
struct ShapedWord {
    std::vector<int32_t> ends;
    std::vector<uint32_t> glyphs;
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;
    bool operator==(const ShapedWord& other) const {
        return ends == other.ends && glyphs == other.glyphs && xs == other.xs && ys == other.ys;
    }
};

class ShaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, kSansPath.c_str(), 0, &face), 0) << kSansPath;
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 20), 0);
    }
    void TearDown() override {
        shaper.close();
        reference.close();
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    static ShapedWord shapeWith(BkShaper& with, const std::u32string& word) {
        std::vector<lChar16> cells(word.begin(), word.end());
        BkShapedWordView view = with.shape(cells.data(), int(cells.size()), 3, 640);
        ShapedWord shaped;
        shaped.ends.assign(view.ends, view.ends + view.length);
        for (int i = 0; i < view.glyphCount; ++i) {
            shaped.glyphs.push_back(view.glyphs[i].index);
            shaped.xs.push_back(view.glyphs[i].x);
            shaped.ys.push_back(view.glyphs[i].y);
        }
        return shaped;
    }
    // The word as shaped by a shaper that has never seen it: reopened each
    // time, so every cache starts empty.
    ShapedWord shapedFresh(const std::u32string& word) {
        reference.open(face, FT_LOAD_DEFAULT, true);
        return shapeWith(reference, word);
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    BkShaper shaper;
    BkShaper reference;
};

// Words of every path: set from advances and kerning, kept in the word
// cache (ligatures, marks, characters the face lacks) and too long to keep.
const std::u32string kWords[] = {
    U"AVATAR",                            // kerning pairs
    U"office",                            // ffi ligature
    U"fluff",                             // fl and ff
    U"before",                            // f before a letter
    U"e\u0301te\u0301",                   // combining marks
    U"Tf\u0416\uE000x",                   // Cyrillic and a character the face lacks
    U"Wolfgangs",                         // ligature candidate with kerning
    U"effectiveness-fluffiness",          // longer than a slot holds
    U"Verfassungsfeindlichkeitsaffaire",  // long, many ligatures
    U"\u05E9\u05DC\u05D5\u05DD",          // right to left
};

TEST_F(ShaperTest, KeptWordsShapeAsWhenFirstShaped) {
    shaper.open(face, FT_LOAD_DEFAULT, true);
    for (const std::u32string& word : kWords) {
        SCOPED_TRACE(&word - kWords);
        ShapedWord first = shapeWith(shaper, word);
        ASSERT_EQ(first.ends.size(), word.size());
        EXPECT_FALSE(first.glyphs.empty());
        EXPECT_TRUE(shapeWith(shaper, word) == first);
        EXPECT_TRUE(shapedFresh(word) == first);
    }
    // Shaped again after the others: what each slot holds is still its own.
    for (const std::u32string& word : kWords)
        EXPECT_TRUE(shapeWith(shaper, word) == shapedFresh(word));
}

// Many distinct ligature words fill the cache past every growth step and
// into replacements; each later look-up gives the word's own shaping.
TEST_F(ShaperTest, GrowingAndReplacingKeepsEachWordItsOwnShaping) {
    shaper.open(face, FT_LOAD_DEFAULT, true);
    reference.open(face, FT_LOAD_DEFAULT, true);
    std::vector<std::u32string> words;
    for (char32_t a = U'a'; a <= U'z'; ++a)
        for (char32_t b = U'a'; b <= U'z'; ++b)
            for (char32_t c : {U'i', U'l', U'f', U'o', U'W', U'A', U'V'})
                words.push_back(std::u32string{a, U'f', c, b});
    ASSERT_GT(words.size(), size_t(kShapeCacheMaxSlots));
    std::vector<ShapedWord> expected;
    for (const std::u32string& word : words)
        expected.push_back(shapeWith(reference, word));
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_TRUE(shapeWith(shaper, words[i]) == expected[i]) << i << " pass " << pass;
    for (size_t i = words.size(); i-- > 0;)
        ASSERT_TRUE(shapeWith(shaper, words[i]) == expected[i]) << i;
}

TEST_F(ShaperTest, CachesStayWithinTheirWorstCase) {
    shaper.open(face, FT_LOAD_DEFAULT, true);
    EXPECT_EQ(shaper.heldBytes(), 0u);
    // A few words keep the word cache at its smallest.
    shapeWith(shaper, U"office");
    size_t few = shaper.heldBytes();
    EXPECT_GT(few, 0u);
    EXPECT_LT(few, BkShaper::worstCaseBytes() / 2);
    // Words over the whole 16-bit range, of every path.
    std::u32string word(3, U'x');
    for (char32_t code = 0x21; code < 0x10000; code += 7) {
        word = {code, U'f', char32_t(U'a' + code % 26)};
        shapeWith(shaper, word);
        EXPECT_LE(shaper.heldBytes(), BkShaper::worstCaseBytes());
    }
    EXPECT_LE(BkShaper::worstCaseBytes(), size_t(2) << 20);
    shaper.close();
    EXPECT_EQ(shaper.heldBytes(), 0u);
}

}  // namespace
