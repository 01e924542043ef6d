// The shaper's caches: a word taken from a cache shapes as it did when it
// was shaped, a word set from the tables of characters and pairs ends where
// HarfBuzz shaping it whole ends it, and the caches stay within the bytes
// their contract gives.
#include "bkfont_shape.h"

#include <gtest/gtest.h>
#include <hb-ft.h>
#include <hb.h>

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

// Many distinct words that must be shaped (ligatures, marks) fill the cache
// past every growth step and into replacements; each later look-up gives
// the word's own shaping.
TEST_F(ShaperTest, GrowingAndReplacingKeepsEachWordItsOwnShaping) {
    shaper.open(face, FT_LOAD_DEFAULT, true);
    reference.open(face, FT_LOAD_DEFAULT, true);
    std::vector<std::u32string> words;
    for (char32_t a = U'a'; a <= U'z'; ++a)
        for (char32_t b = U'a'; b <= U'z'; ++b) {
            for (char32_t c : {U'i', U'l', U'f'})
                words.push_back(std::u32string{a, U'f', c, b});
            for (char32_t c : {U'o', U'W', U'A', U'V'})
                words.push_back(std::u32string{a, U'\u0301', c, b});
        }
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

// HarfBuzz's own shaping of the whole word, each character one glyph:
// the 26.6 end of each character.
std::vector<int32_t> endsShapedWhole(FT_Face face, const std::u32string& word, bool ligatures) {
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(word.data()), int(word.size()), 0,
                        int(word.size()));
    hb_buffer_guess_segment_properties(buffer);
    const hb_feature_t apart[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(font, buffer, ligatures ? nullptr : apart, ligatures ? 0 : 2);
    unsigned count = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<int32_t> ends;
    int32_t pen = 0;
    for (unsigned g = 0; g < count; ++g)
        ends.push_back(pen += pos[g].x_advance);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    return ends;
}

// Which words the tables set, ligatures on and off: those they set end
// where the whole word shaped ends, to the 26.6 unit, and as shape() has
// them; the others are left to shaping.
TEST_F(ShaperTest, SimpleWordsEndWhereTheWholeWordShapedEnds) {
    struct Case {
        std::u32string word;
        bool ligatures;
        bool simple;
    } cases[] = {
        {U"AVATAR", true, true},                          // kerning pairs
        {U"before", true, true},                          // f before a letter it does not join
        {U"Wolfgangs", true, true},                       // the same, with kerning
        {U"Tf\u0416", true, true},                        // f before a Cyrillic letter
        {U"\u201CYes,\u201D", true, true},                // quotes and punctuation
        {U"\u0391\u03B8\u03AE\u03BD\u03B1", true, true},  // Greek
        {U"fit", true, false},                            // fi joins
        {U"office", true, false},                         // ff may join before a third letter
        {U"fluff", true, false},
        {U"office", false, true},  // ligatures off: letters apart
        {U"fluff", false, true},
        {U"e\u0301te\u0301", true, false},           // combining marks
        {U"x\uE000y", true, false},                  // a character the face lacks
        {U"co\u00ADop", true, false},                // a soft hyphen
        {U"\u05E9\u05DC\u05D5\u05DD", true, false},  // Hebrew
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word.begin(), c.word.end()) + (c.ligatures ? "" : " apart"));
        shaper.open(face, FT_LOAD_DEFAULT, c.ligatures);
        std::vector<lChar16> cells(c.word.begin(), c.word.end());
        // Asked twice: the second time from the tables the first one filled.
        for (int pass = 0; pass < 2; ++pass) {
            const int32_t* ends = shaper.simpleEnds(cells.data(), int(cells.size()));
            ASSERT_EQ(ends != nullptr, c.simple) << "pass " << pass;
            if (!ends) continue;
            std::vector<int32_t> set(ends, ends + cells.size());
            EXPECT_EQ(set, endsShapedWhole(face, c.word, c.ligatures));
            EXPECT_EQ(set, shapeWith(shaper, c.word).ends);
        }
    }
}

// Past the characters that get kerning ids, pairs are kept in the pair
// cache: after more other letters than there are ids, Latin words kern as
// a fresh shaper (which gives their letters ids) and HarfBuzz kern them.
TEST_F(ShaperTest, CharactersPastTheKerningIdsKernAsTheirFirstTime) {
    shaper.open(face, FT_LOAD_DEFAULT, true);
    std::u32string others;
    for (char32_t code = 0x100; code < 0x180; ++code)
        others.push_back(code);  // Latin Extended-A
    for (char32_t code = 0x400; code < 0x460; ++code)
        others.push_back(code);  // Cyrillic
    for (char32_t code = 0x391; code < 0x3CA; ++code)
        if (code != 0x3A2) others.push_back(code);  // Greek
    ASSERT_GT(others.size(), size_t(kShapeKerningIds));
    for (size_t i = 0; i + 1 < others.size(); ++i)
        shapeWith(shaper, others.substr(i, 2));
    for (std::u32string word : {U"AVATAR", U"Tokyo", U"WAVE", U"LTA", U"Yo"}) {
        SCOPED_TRACE(std::string(word.begin(), word.end()));
        ShapedWord shaped = shapeWith(shaper, word);
        EXPECT_TRUE(shaped == shapedFresh(word));
        EXPECT_EQ(shaped.ends, endsShapedWhole(face, word, true));
        EXPECT_TRUE(shapeWith(shaper, word) == shaped);
    }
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
