// Fonts on the TrueType files the build ships in build/fonts: registration,
// the matching score, instances, measuring, the glyph cache and drawing.
#include "bkfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bkdrawbuf.h"
#include "bklog.h"

namespace fs = std::filesystem;

namespace {

// The macros expand to string literals set by the build; wrapping the first operand in std::string
// makes the + a concatenation.
const std::string kFontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
const std::string kFixtureDir = std::string(OMBREL_TEST_DATA) + "/fonts";

// Collects debug messages so tests can read what registration and matching
// decided.
class CapturingLog : public OMLog {
public:
    // The level is raised to DEBUG because the registration and matching messages that the tests
    // read are debug output. The sink is borrowed, so the string must outlive the logger.
    explicit CapturingLog(std::string* sink) : sink(sink) { level = OMLog::DEBUG; }
    void log(const char*, const char* format, va_list args) override {
        char line[1024];
        // A message longer than 1023 characters is cut, never overrun. Each message then ends with
        // a newline, so the sink reads as one line per message.
        vsnprintf(line, sizeof line, format, args);
        *sink += line;
        *sink += '\n';
    }

private:
    std::string* sink;
};

std::vector<std::string> ttfNamesInOrder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".ttf") names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and the order of registration can decide between faces that
    // match equally well. Sorting makes the expected files in the matching tests repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger goes in before the manager is created so that initialisation and registration
        // are captured too. The log is emptied at the end of SetUp(), leaving each test with its
        // own messages only.
        OMLog::setLogger(new CapturingLog(&log));
        fonts.reset(new BkFreeTypeFontManager());
        ASSERT_TRUE(fonts->Init(kFontDir.c_str()));
        for (const std::string& name : ttfNamesInOrder(kFontDir))
            fonts->RegisterFont(name.c_str());
        ASSERT_GT(fonts->GetFontCount(), 0) << "no fonts in " << kFontDir;
        log.clear();
    }
    void TearDown() override {
        // The order matters: the manager goes while the logger still works, and the logger is
        // taken out while the string it writes to still exists. Left to the destructors, `log`,
        // declared after `fonts`, would be destroyed first.
        fonts.reset();
        OMLog::setLogger(nullptr);
    }

    BkFreeTypeFontManager* manager() { return fonts.get(); }

    std::unique_ptr<BkFreeTypeFontManager> fonts;

    BkFontRef font(const char* typeface, int size, int weight = 400, bool italic = false) {
        // The family is sans-serif even when a test names a serif or monospace face, so in those
        // tests the typeface name has to outweigh the family.
        return fonts->GetFont(size, weight, italic, css_ff_sans_serif, typeface);
    }

    // The file the manager picked, read from its "found item" line.
    std::string chosenFile(const char* typeface, int weight, bool italic,
                           int family = css_ff_sans_serif) {
        // Emptying the log first makes the search below find the line of this request and not of
        // an earlier one.
        log.clear();
        fonts->GetFont(20, weight, italic, family, typeface);
        size_t at = log.find("found item: (file=");
        if (at == std::string::npos) return "";
        at += strlen("found item: (file=");
        // The name runs up to the bracket of the face index: "found item: (file=DejaVuSans.ttf[0],
        // ..." gives "DejaVuSans.ttf". If no such line was logged, the result is an empty string,
        // which equals none of the expected names.
        return log.substr(at, log.find('[', at) - at);
    }

    std::string log;
};

// Bounding box of the pixels that differ from white.
struct InkBox {
    // The start values lie beyond any real pixel, so the first ink pixel replaces all four. Right
    // and bottom are one past the last pixel: a single pixel at (3, 4) gives left 3, top 4, right
    // 4, bottom 5. A box that met no ink keeps right at -1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

InkBox inkOf(BkDrawBuf& buf) {
    InkBox box;
    // The buffer is asked for its white because the function serves colour and gray buffers alike,
    // and their pixel values needn't agree.
    uint32_t white = buf.getWhiteColor();
    for (int y = 0; y < buf.getHeight(); ++y)
        for (int x = 0; x < buf.getWidth(); ++x)
            if (buf.getPixel(x, y) != white) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

std::vector<uint32_t> pixelsOf(BkDrawBuf& buf) {
    std::vector<uint32_t> pixels;
    // Row by row, so two vectors from buffers of equal size are equal exactly when every pixel is.
    for (int y = 0; y < buf.getHeight(); ++y)
        for (int x = 0; x < buf.getWidth(); ++x)
            pixels.push_back(buf.getPixel(x, y));
    return pixels;
}

// The pixels of one string drawn in black on white.
std::vector<uint32_t> drawn(BkFont& font, const std::wstring& text, bool addHyphen = false) {
    // A new buffer of a fixed size for each call keeps the results comparable with one another.
    // Ink beyond 200 by 60 pixels is lost, so the strings have to stay short.
    BkColorDrawBuf buf(200, 60);
    buf.clear(0xFFFFFF);
    font.DrawTextString(&buf, 5, 5, text.c_str(), static_cast<int>(text.size()), '?', nullptr,
                        addHyphen, 0);
    return pixelsOf(buf);
}

std::vector<std::string> fillLines(const std::string& transcript) {
    std::vector<std::string> fills;
    std::istringstream lines(transcript);
    // rfind() with position 0 can match only at the start of the line, which makes it a test for
    // the prefix.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("fill ", 0) == 0) fills.push_back(line);
    return fills;
}

}  // namespace

// ------------------------------------------------------------ registration

TEST_F(FontTest, RegistrationKeepsOnlyScalableFacesWithLatinAndCyrillic) {
    struct Case {
        const char* file;
        bool registered;
        const char* reason;  // logged for a refused face, null otherwise
    } cases[] = {
        {"DejaVuMathTeXGyre.ttf", false, "no mandatory characters in charset"},  // no Cyrillic
        {"bitmap-cyrillic.bdf", false, "font is not scalable"},
        {"not-a-font.ttf", false, nullptr},
        {"DejaVuSans.ttf", true, nullptr},
    };
    // A manager of its own keeps the fixtures apart from the shipped fonts of SetUp(). Its
    // messages still reach `log`, since the logger is set for all managers.
    BkFreeTypeFontManager fixtures;
    for (const Case& c : cases) {
        // A file found in the fixture folder is taken from there, otherwise from the fonts of the
        // build. Init() is therefore called anew for each case, while the faces registered so far
        // stay in the count; hence the comparison with `before`.
        std::string dir = fs::exists(kFixtureDir + "/" + c.file) ? kFixtureDir : kFontDir;
        ASSERT_TRUE(fixtures.Init(dir.c_str()));
        log.clear();
        int before = fixtures.GetFontCount();
        EXPECT_EQ(fixtures.RegisterFont(c.file), c.registered) << c.file;
        EXPECT_EQ(fixtures.GetFontCount() - before, c.registered ? 1 : 0) << c.file;
        if (c.reason) {
            std::string expected =
                std::string("    won't register font ") + c.file + ": " + c.reason;
            EXPECT_NE(log.find(expected), std::string::npos) << log;
        }
    }
}

TEST_F(FontTest, RegisteringAFileAgainAddsNoDuplicate) {
    int count = fonts->GetFontCount();
    // SetUp() has registered this file already. Asking again must still report success, because
    // the face is available, while the count stays put.
    EXPECT_TRUE(fonts->RegisterFont("LiberationSans-Regular.ttf"));
    EXPECT_EQ(fonts->GetFontCount(), count);
}

TEST_F(FontTest, RegistrationLogsTheDefinition) {
    BkFreeTypeFontManager fixtures;
    fixtures.Init(kFontDir.c_str());
    fixtures.RegisterFont("LiberationMono-BoldItalic.ttf");
    // The definition of a scalable face carries size -1 instead of a pixel size. The number in
    // brackets is the index of the face within its file.
    EXPECT_NE(log.find("registering font: (file=LiberationMono-BoldItalic.ttf[0], size=-1, "
                       "weight=700, italic=1, family=5, typeface=Liberation Mono)"),
              std::string::npos)
        << log;
}

// A collection built from three Liberation Mono styles: each face is its own
// definition with its own index.
std::string readFile(const std::string& path) {
    // A file that can't be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Reads a big-endian number of up to four bytes; the bytes 01 02 give 0x0102, which is 258. The
// cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the higher bits. The
// caller makes sure that the range lies inside the string.
uint32_t be(const std::string& s, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | static_cast<uint8_t>(s[at + i]);
    return value;
}
// Overwrites four bytes that must exist already; the string doesn't grow. Offsets can thus be
// filled in after room was left for them.
void putBe32(std::string& s, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(value >> (24 - 8 * i));
}
std::string collectionOf(const std::vector<std::string>& fonts) {
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end. These eight bytes are the collection's tag and its version.
    std::string out("ttcf\0\1\0\0", 8);
    // Room for the number of fonts and one offset per font, filled in as the positions become
    // known. With three fonts the header takes 8 + 4 + 12 = 24 bytes, so the first font starts at
    // offset 24.
    out.append(4 + 4 * fonts.size(), '\0');
    putBe32(out, 8, static_cast<uint32_t>(fonts.size()));
    for (size_t f = 0; f < fonts.size(); ++f) {
        const std::string& font = fonts[f];
        putBe32(out, 12 + 4 * f, static_cast<uint32_t>(out.size()));
        uint32_t tableCount = be(font, 4, 2);
        size_t directory = out.size();
        // The font's header of 12 bytes and its directory of 16 bytes per table are copied as they
        // are. Their table offsets count from the start of the single font file and would be wrong
        // here until the loop below rewrites them.
        out.append(font, 0, 12 + 16 * tableCount);
        for (uint32_t t = 0; t < tableCount; ++t) {
            // Tables start at multiples of four. A size of 30 gets (4 - 2) % 4 = 2 zero bytes; a
            // size of 32 gets none, thanks to the outer remainder.
            out.append((4 - out.size() % 4) % 4, '\0');
            size_t record = 12 + 16 * t;
            // In a collection, table offsets count from the start of the whole file, so the record
            // gets the current size of `out`. The offset sits 8 bytes into the record and the
            // length 12.
            putBe32(out, directory + record + 8, static_cast<uint32_t>(out.size()));
            // The old offset and length are read from the source font and not from `out`, where
            // the offset has just been replaced.
            out.append(font, be(font, record + 8, 4), be(font, record + 12, 4));
        }
    }
    return out;
}

TEST_F(FontTest, CollectionRegistersEachFaceWithItsIndex) {
    std::string dir = ::testing::TempDir() + "/bkfont-collection";
    fs::create_directories(dir);
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before RegisterFont() reads it.
    std::ofstream(dir + "/mono.ttc", std::ios::binary)
        << collectionOf({readFile(kFontDir + "/LiberationMono-Regular.ttf"),
                         readFile(kFontDir + "/LiberationMono-Bold.ttf"),
                         readFile(kFontDir + "/LiberationMono-Italic.ttf")});
    BkFreeTypeFontManager fixtures;
    fixtures.Init(dir.c_str());
    EXPECT_TRUE(fixtures.RegisterFont("mono.ttc"));
    EXPECT_EQ(fixtures.GetFontCount(), 3);
    // The upright and the italic face are both logged with weight 300, though callers ask for
    // regular text with 400.
    for (const char* entry : {"mono.ttc[0], size=-1, weight=300, italic=0",
                              "mono.ttc[1], size=-1, weight=700, italic=0",
                              "mono.ttc[2], size=-1, weight=300, italic=1"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
    log.clear();
    // Matching has to carry the face index along: the file name is the same for all three faces,
    // and only [1] is the bold one.
    BkFontRef bold = fixtures.GetFont(20, 700, false, css_ff_monospace, "Liberation Mono");
    ASSERT_FALSE(bold.isNull());
    EXPECT_NE(log.find("found item: (file=mono.ttc[1]"), std::string::npos) << log;
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- matching

TEST_F(FontTest, MatchingPicksTheBestScoredFace) {
    // The row without a name has to stay first, because the rows after it open fonts. The other
    // rows name a face, which settles the choice.
    struct Case {
        const char* typeface;
        int weight;
        bool italic;
        const char* file;
    } cases[] = {
        // no name at all, asked while no instance is open (an open instance
        // scoring as well would win): the first regular face in name order
        {"", 400, false, "DejaVuSans.ttf"},
        {"Liberation Sans", 400, false, "LiberationSans-Regular.ttf"},
        // weight 600: bold scores 219, regular 128
        {"Liberation Sans", 600, false, "LiberationSans-Bold.ttf"},
        {"Liberation Sans", 400, true, "LiberationSans-Italic.ttf"},
        {"Liberation Sans", 900, true, "LiberationSans-BoldItalic.ttf"},
        // an unknown first name: the second one decides
        {"Palatino, Liberation Serif", 400, false, "LiberationSerif-Regular.ttf"},
        // common faces of other systems get their shipped stand-ins
        {"Arial", 400, false, "LiberationSans-Regular.ttf"},
        {"Times New Roman, serif", 700, false, "LiberationSerif-Bold.ttf"},
        {"Courier New", 400, true, "LiberationMono-Italic.ttf"},
        // quotes group, blanks collapse, family keywords match no face
        {"'Liberation   Mono', serif", 400, false, "LiberationMono-Regular.ttf"},
        {"\"DejaVu Serif\"", 700, false, "DejaVuSerif-Bold.ttf"},
        // the shipped folder holds no second regular "DejaVu Sans" before it
        {"DejaVu Sans", 400, false, "DejaVuSans.ttf"},
        // two known names tie: the earlier name keeps its face
        {"Liberation Sans, DejaVu Serif", 400, false, "LiberationSans-Regular.ttf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosenFile(c.typeface, c.weight, c.italic), c.file)
            << c.typeface << " " << c.weight << (c.italic ? " italic" : "");
}

TEST_F(FontTest, FamilyDecidesAmongFacesOfOtherTypefaces) {
    struct Case {
        int family;
        int weight;
        const char* file;
    } cases[] = {
        {css_ff_serif, 400, "DejaVuSerif.ttf"},
        {css_ff_serif, 700, "DejaVuSerif-Bold.ttf"},
        {css_ff_monospace, 400, "DejaVuSansMono.ttf"},
        {css_ff_sans_serif, 700, "DejaVuSans-Bold.ttf"},
    };
    // No registered face has this name, so family and weight are all that is left to choose by.
    // Both the DejaVu and the Liberation faces cover these families, and the expected files are
    // the ones that SetUp() registers earlier.
    for (const Case& c : cases)
        EXPECT_EQ(chosenFile("Unknown Face", c.weight, false, c.family), c.file)
            << "family " << c.family << " weight " << c.weight;
}

TEST_F(FontTest, MatchingLogsTheRequestAndTheChoice) {
    font("Liberation Sans", 18, 700, true);
    EXPECT_NE(log.find("GetFont(size=18, weight=700, italic=1, family=2, "
                       "typeface='Liberation Sans')"),
              std::string::npos)
        << log;
    // chosenFile() parses this same line, so a change to its wording breaks the matching tests as
    // well.
    EXPECT_NE(log.find("   found item: (file=LiberationSans-BoldItalic.ttf[0], size=-1, "
                       "weight=700, italic=1, family=2, typeface=Liberation Sans) FontRef=0"),
              std::string::npos)
        << log;
}

TEST_F(FontTest, InstancesAreSharedPerSizeAndDroppedWhenUnused) {
    BkFontRef first = font("Liberation Serif", 20);
    BkFontRef again = font("Liberation Serif", 20, 300);  // regular weight answers both
    BkFontRef larger = font("Liberation Serif", 30);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(), larger.get());
    EXPECT_EQ(first->getHeight(), 20);
    EXPECT_EQ(larger->getHeight(), 30);
    // Three references but two instances: the 20 pixel one is shared by `first` and `again`.
    EXPECT_EQ(manager()->getInstanceCount(), 2);

    larger = BkFontRef();
    // Only the 30 pixel instance has lost its last reference, so gc() drops that one. The instance
    // at 20 must survive unchanged, as the same object is handed out again below.
    fonts->gc();
    EXPECT_EQ(manager()->getInstanceCount(), 1);
    EXPECT_EQ(font("Liberation Serif", 20).get(), first.get());
}

TEST_F(FontTest, OpenedFaceReportsItsMetrics) {
    BkFontRef serif = fonts->GetFont(24, 400, false, css_ff_serif, "DejaVu Serif");
    ASSERT_FALSE(serif.isNull());
    EXPECT_EQ(serif->getTypeFace(), "DejaVu Serif");
    EXPECT_EQ(serif->getFontFamily(), css_ff_serif);  // the requested family
    EXPECT_EQ(serif->getHeight(), 24);
    EXPECT_GT(serif->getBaseline(), 12);
    EXPECT_LT(serif->getBaseline(), 24);
    EXPECT_FALSE(serif->isNull());
    // clear() empties the font but leaves the reference usable: the object then reports itself as
    // null, and measuring answers 0 instead of failing.
    serif->clear();
    EXPECT_TRUE(!*serif);
    EXPECT_EQ(serif->getTextWidth(L"abc", 3), 0);
}

TEST_F(FontTest, RequestedSizeIsHeldToTheLimits) {
    struct Case {
        int requested;
        int height;
    } cases[] = {
        {0, BK_MIN_FONT_SIZE},
        {-5, BK_MIN_FONT_SIZE},
        {BK_MAX_FONT_SIZE, BK_MAX_FONT_SIZE},
        {BK_MAX_FONT_SIZE + 1, BK_MAX_FONT_SIZE},
        {100000, BK_MAX_FONT_SIZE},
    };
    // A size out of range is moved to the nearest limit and never refused, so callers get a font
    // even for zero or negative sizes.
    for (const Case& c : cases) {
        BkFontRef f = font("Liberation Sans", c.requested);
        ASSERT_FALSE(f.isNull()) << c.requested;
        EXPECT_EQ(f->getHeight(), c.height) << c.requested;
    }
}

TEST(FontManagerTest, WithoutRegisteredFontsThereIsNoFont) {
    // This is a plain TEST without the fixture, so no font gets registered. Both lookups must then
    // answer with a null reference or false.
    BkFreeTypeFontManager fonts;
    ASSERT_TRUE(fonts.Init(""));
    EXPECT_EQ(fonts.GetFontCount(), 0);
    EXPECT_TRUE(fonts.GetFont(20, 400, false, 2, "Liberation Sans").isNull());
    EXPECT_FALSE(fonts.RegisterFont("no-such-file.ttf"));
}

// --------------------------------------------------------------- measuring

TEST_F(FontTest, MeasureTextGivesCumulativeWidthsAndFlags) {
    BkFontRef mono = font("Liberation Mono", 20);
    int w = mono->getCharWidth('a');
    int shy = mono->getCharWidth(BK_SOFT_HYPHEN);
    ASSERT_GT(w, 0);
    // The hexadecimal escape ends at the '-', which is no hexadecimal digit. The six characters
    // are a, space, b, soft hyphen, hyphen-minus and c.
    const wchar_t text[] = L"a b\x00AD-c";
    uint16_t widths[6];
    uint8_t flags[6];
    // Every width is a multiple of w in a monospace face, which makes the sums exact. If w and shy
    // were both 12, the widths would be 12, 24, 36, 48, 48 and 60: the hyphen-minus continues from
    // 36, as if the soft hyphen weren't there.
    ASSERT_EQ(mono->measureText(text, 6, widths, flags, 1000, '?'), 6);
    // The soft hyphen's width shows at its own position only.
    std::vector<uint16_t> expectedWidths = {uint16_t(w),     uint16_t(2 * w),
                                            uint16_t(3 * w), uint16_t(3 * w + shy),
                                            uint16_t(4 * w), uint16_t(5 * w)};
    std::vector<uint8_t> expectedFlags = {0,
                                          BK_MEASURE_SPACE | BK_MEASURE_BREAK_AFTER,
                                          0,
                                          BK_MEASURE_BREAK_AFTER,
                                          BK_MEASURE_HYPHEN_MINUS,
                                          0};
    EXPECT_EQ(std::vector<uint16_t>(widths, widths + 6), expectedWidths);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 6), expectedFlags);
}

TEST_F(FontTest, MeasureTextStopsAtTheFirstCharacterThatDoesNotFit) {
    BkFontRef mono = font("Liberation Mono", 20);
    int w = mono->getCharWidth('a');
    struct Case {
        int maxWidth;
        int fits;
    } cases[] = {
        {0, 0}, {w - 1, 0}, {w, 1}, {4 * w - 1, 3}, {10 * w, 10}, {100 * w, 10},
    };
    const wchar_t* word = L"abcdefghij";  // one word wider than most limits
    uint16_t widths[10];
    uint8_t flags[10];
    // A character fits when its cumulative width is at most the limit. With w = 12, a limit of 47
    // takes three characters, since the fourth ends at 48. There is no minimum of one character: a
    // limit of w - 1 gives 0, which callers have to expect.
    for (const Case& c : cases)
        EXPECT_EQ(mono->measureText(word, 10, widths, flags, c.maxWidth, '?'), c.fits)
            << c.maxWidth;
    EXPECT_EQ(mono->measureText(word, 0, widths, flags, 100, '?'), 0);
}

TEST_F(FontTest, MissingCharactersTakeTheDefaultCharacter) {
    BkFontRef mono = font("Liberation Mono", 20);
    int w = mono->getCharWidth('a');
    // The array has no terminating zero, so its length is passed. The value 0x10400 needs a
    // wchar_t of 32 bits.
    const wchar_t text[] = {0x4E00, 0x10400, -7, 'a'};  // CJK, outside the BMP, invalid
    uint16_t widths[4];
    uint8_t flags[4];
    ASSERT_EQ(mono->measureText(text, 4, widths, flags, 1000, '?'), 4);
    // Each of the three characters is measured as '?', which is as wide as any other in this face,
    // so the 'a' ends at 4 * w.
    EXPECT_EQ(widths[3], 4 * w);
    // getCharWidth() doesn't substitute: it answers 0 for a character the face lacks. Later tests
    // use that to find out what a face is missing.
    EXPECT_EQ(mono->getCharWidth(0x4E00), 0);
    EXPECT_EQ(mono->getCharWidth(0x10400), 0);
    glyphInfo info;
    EXPECT_FALSE(mono->getGlyphInfo(0x4E00, &info));
}

TEST_F(FontTest, TextWidthCountsTheWholeTextWithoutSoftHyphens) {
    BkFontRef mono = font("Liberation Mono", 12);
    int w = mono->getCharWidth('i');
    // The literal is split because 'c' and 'd' are hexadecimal digits and would otherwise become
    // part of the escape.
    EXPECT_EQ(mono->getTextWidth(L"ab\x00AD"
                                 L"cd",
                                 5),
              4 * w);
    EXPECT_EQ(mono->getTextWidth(L"x", 0), 0);
    std::wstring longLine(3000, L'i');  // far beyond 2048 characters and pixels
    EXPECT_EQ(mono->getTextWidth(longLine.c_str(), 3000), 3000 * w);
}

TEST_F(FontTest, ProportionalWidthsFollowTheShapedAdvances) {
    BkFontRef sans = font("DejaVu Sans", 30);
    const wchar_t text[] = L"Wil\x0416";
    uint16_t widths[4];
    uint8_t flags[4];
    ASSERT_EQ(sans->measureText(text, 4, widths, flags, 1000, '?'), 4);
    // Shaped advances are the face's own in 26.6, rounded where they add
    // up: each character lands within a pixel of its hinted advance.
    int running = 0;
    for (int i = 0; i < 4; ++i) {
        glyphInfo info;
        ASSERT_TRUE(sans->getGlyphInfo(text[i], &info));
        running += info.width;
        // The tolerance grows by one pixel per character, because each hinted advance in `running`
        // is rounded by itself and the differences can add up.
        EXPECT_NEAR(widths[i], running, i + 1) << i;
    }
    EXPECT_GT(sans->getCharWidth('W'), sans->getCharWidth('i'));
    EXPECT_EQ(sans->getTextWidth(text, 4), widths[3]);
}

// Width of a text as measured, each character alone summed when `apart`.
int measuredWidth(BkFont& font, const std::wstring& text, bool apart = false) {
    if (!apart) return font.getTextWidth(text.c_str(), int(text.size()));
    int sum = 0;
    // A letter measured alone has no neighbour to be kerned with, so the sum is the width without
    // kerning.
    for (wchar_t ch : text)
        sum += font.getTextWidth(&ch, 1);
    return sum;
}

TEST_F(FontTest, KernedPairsMeasureNarrowerThanTheirLetters) {
    struct Case {
        const char* name;
        const char* typeface;
        std::wstring text;
        int atLeast;  // pixels the face's kerning takes off at 40 px
    } cases[] = {
        {"AV pairs in a sans face", "DejaVu Sans", L"AVAVAV", 5},
        {"To in a sans face", "DejaVu Sans", L"To", 1},
        {"To in a serif face", "Liberation Serif", L"To", 1},
        {"Te in a serif face", "Liberation Serif", L"Te", 1},
    };
    for (const Case& c : cases) {
        BkFontRef face = font(c.typeface, 40);
        ASSERT_FALSE(face.isNull()) << c.name;
        // If the letters of AVAVAV came to 170 pixels one by one, the whole text could measure 165
        // at most. The width of the joined text has to shrink, not merely differ.
        EXPECT_LE(measuredWidth(*face, c.text), measuredWidth(*face, c.text, true) - c.atLeast)
            << c.name;
    }
}

// Columns of `buf` holding ink darker than mid-gray: first and one past last.
std::pair<int, int> inkColumns(BkColorDrawBuf& buf) {
    // The threshold leaves out the pale edge pixels of smooth glyphs, which inkOf() would count.
    // Reading the lowest byte is enough for black on white. A buffer without ink gives {width, 0},
    // with first greater than last.
    int first = buf.getWidth(), last = -1;
    for (int y = 0; y < buf.getHeight(); ++y)
        for (int x = 0; x < buf.getWidth(); ++x)
            if ((buf.getPixel(x, y) & 0xFF) < 0x80) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last + 1};
}

// A text drawn at (10, 0) in black on white into `buf`.
void drawAt10(BkFont& face, const std::wstring& text, BkColorDrawBuf& buf) {
    // The buffer is cleared and its text colour set on each call, so nothing remains from an
    // earlier drawing.
    buf.clear(0xFFFFFF);
    buf.setTextColor(0x000000);
    face.DrawTextString(&buf, 10, 0, text.c_str(), int(text.size()), '?', nullptr, false, 0);
}

std::pair<int, int> drawnInk(BkFont& face, const std::wstring& text) {
    BkColorDrawBuf buf(400, 60);
    drawAt10(face, text, buf);
    return inkColumns(buf);
}

TEST_F(FontTest, DrawnKernedTextEndsWhereItMeasures) {
    BkFontRef sans = font("DejaVu Sans", 40);
    std::wstring text = L"AVAVAV To";
    int width = measuredWidth(*sans, text);
    std::pair<int, int> ink = drawnInk(*sans, text);
    // The 'o' has side bearings of a few pixels on either side.
    EXPECT_GE(ink.first, 10);
    // The ink may not pass the measured end and may fall short of it by 6 pixels at most. For a
    // width of 180 it has to end between 184 and 190.
    EXPECT_LE(ink.second, 10 + width);
    EXPECT_GE(ink.second, 10 + width - 6);
}

TEST_F(FontTest, LetterSpacingMovesTheGlyphsByWhatItAdds) {
    BkFontRef sans = font("DejaVu Sans", 40);
    std::wstring text = L"AVAVAV To";
    // 40/64 pixel between letters: five gaps in the first word, one in
    // the second, each word's rounded once.
    const int32_t spacing = 40;
    // The spacing is in 1/64 pixel. Five gaps make 200/64 = 3.125, rounded to 3; the single gap of
    // the second word makes 40/64 = 0.625, rounded to 1. The space between the words adds nothing.
    int extent = letterSpacingExtent(text.c_str(), int(text.size()), spacing);
    EXPECT_EQ(3 + 1, extent);
    EXPECT_EQ(0, letterSpacingExtent(text.c_str(), int(text.size()), 0));
    std::pair<int, int> plain = drawnInk(*sans, text);
    BkColorDrawBuf buf(400, 60);
    buf.clear(0xFFFFFF);
    buf.setTextColor(0x000000);
    sans->DrawTextString(&buf, 10, 0, text.c_str(), int(text.size()), '?', nullptr, false, 0,
                         spacing);
    std::pair<int, int> spaced = inkColumns(buf);
    EXPECT_EQ(plain.first, spaced.first);  // the first glyph stays
    // The last glyph moves by the extent, give or take its own rounding.
    EXPECT_NEAR(plain.second + extent, spaced.second, 1);
}

// U+2200 FOR ALL: in the DejaVu faces, not in the Liberation faces.
const wchar_t kForAll = 0x2200;

InkBox inkBoxOf(BkFont& face, const std::wstring& text) {
    BkColorDrawBuf buf(400, 60);
    drawAt10(face, text, buf);
    return inkOf(buf);
}

TEST_F(FontTest, MissingCharacterComesFromAFaceOfTheSameKind) {
    struct Case {
        const char* name;
        const char* typeface;
        int family;
        const char* lender;  // the registered face of the same kind that has the character
    } cases[] = {
        {"serif", "Liberation Serif", css_ff_serif, "DejaVu Serif"},
        {"sans-serif", "Liberation Sans", css_ff_sans_serif, "DejaVu Sans"},
        {"monospace", "Liberation Mono", css_ff_monospace, "DejaVu Sans Mono"},
    };
    for (const Case& c : cases) {
        BkFontRef chosen = fonts->GetFont(30, 400, false, c.family, c.typeface);
        BkFontRef lender = fonts->GetFont(30, 400, false, c.family, c.lender);
        ASSERT_EQ(chosen->getTypeFace(), c.typeface) << c.name;
        ASSERT_EQ(lender->getTypeFace(), c.lender) << c.name;
        // The test means something only if the chosen face lacks the character, and getCharWidth()
        // shows that because it doesn't look in other faces.
        ASSERT_EQ(chosen->getCharWidth(kForAll), 0) << c.name << ": the face must lack it";
        std::wstring text = {'x', kForAll, 'x'};
        uint16_t widths[3];
        uint8_t flags[3];
        ASSERT_EQ(chosen->measureText(text.c_str(), 3, widths, flags, 1000, '?'), 3) << c.name;
        // Subtracting the width up to the first x leaves the advance of the borrowed character
        // alone, which must be the lender's own.
        EXPECT_EQ(widths[1] - widths[0], lender->getTextWidth(&kForAll, 1)) << c.name;
        EXPECT_EQ(chosen->getTextWidth(text.c_str(), 3), widths[2]) << c.name;
        // The lender's glyph is drawn, not the "?" that stood in before.
        InkBox drawn = inkBoxOf(*chosen, std::wstring(1, kForAll));
        InkBox lent = inkBoxOf(*lender, std::wstring(1, kForAll));
        // Only the sizes of the two boxes are compared, as the faces may place their baselines at
        // different heights.
        EXPECT_EQ(drawn.right - drawn.left, lent.right - lent.left) << c.name;
        EXPECT_EQ(drawn.bottom - drawn.top, lent.bottom - lent.top) << c.name;
    }
}

// Letters, dashes and quotes are mostly set from the face's own tables; one
// of those blocks that the face lacks still comes from the face that has it,
// in a word with the face's own letters around it.
TEST_F(FontTest, MissingLetterOfTheCommonBlocksComesFromAnotherFace) {
    BkFontRef serif = fonts->GetFont(30, 400, false, css_ff_serif, "Liberation Serif");
    BkFontRef lender = fonts->GetFont(30, 400, false, css_ff_serif, "DejaVu Serif");
    ASSERT_EQ(lender->getTypeFace(), "DejaVu Serif");
    lChar16 missing = 0;
    // The search takes the last candidate that the lender has and the serif face lacks, so the
    // test doesn't depend on the exact coverage of the installed faces. If none qualifies, the
    // assertion below says so.
    for (lChar16 code : {0x4C0, 0x4F6, 0x4FF, 0x2047, 0x2049, 0x204A, 0x2051, 0x2056})
        if (serif->getCharWidth(code) == 0 && lender->getCharWidth(code) > 0) missing = code;
    ASSERT_NE(missing, 0) << "no letter of those blocks that only the lender has";
    // The missing letter stands once inside a word and once as a word by itself, since both have
    // to find the lender.
    std::wstring text = {'a', 'b', missing, 'c', ' ', missing};
    uint16_t widths[6];
    uint8_t flags[6];
    ASSERT_EQ(serif->measureText(text.c_str(), 6, widths, flags, 1000, '?'), 6);
    EXPECT_EQ(widths[2] - widths[1], lender->getTextWidth(&missing, 1));
    EXPECT_EQ(widths[5] - widths[4], lender->getTextWidth(&missing, 1));
    EXPECT_EQ(serif->getTextWidth(text.c_str(), 6), widths[5]);
}

TEST_F(FontTest, BorrowedCharactersDrawWhereTheyMeasure) {
    BkFontRef serif = fonts->GetFont(40, 400, false, css_ff_serif, "Liberation Serif");
    std::wstring text = {'a', kForAll, kForAll, 'b', ' ', kForAll, 'x'};
    // This is the text as it would look with '?' in place of each missing character. A different
    // width shows that the lender's advances were used.
    std::wstring unborrowed = L"a??b ?x";
    int width = measuredWidth(*serif, text);
    EXPECT_NE(width, measuredWidth(*serif, unborrowed));
    std::pair<int, int> ink = drawnInk(*serif, text);
    EXPECT_LE(ink.second, 10 + width);
    EXPECT_GE(ink.second, 10 + width - 6);
    // Where the borrowed glyphs end the next letter starts, as measured.
    uint16_t widths[7];
    uint8_t flags[7];
    ASSERT_EQ(serif->measureText(text.c_str(), 7, widths, flags, 1000, '?'), 7);
    EXPECT_EQ(widths[6], width);
    // The first three characters end with the second borrowed glyph, so its ink has to end near
    // widths[2], where the 'b' starts.
    std::pair<int, int> head = drawnInk(*serif, text.substr(0, 3));
    EXPECT_LE(head.second, 10 + widths[2]);
    EXPECT_GE(head.second, 10 + widths[2] - 6);
}

TEST_F(FontTest, BorrowedCharactersFollowTheBitmapMode) {
    BkFontRef serif = fonts->GetFont(20, 400, false, css_ff_serif, "Liberation Serif");
    std::wstring text = {'a', kForAll, 'b'};
    std::vector<uint32_t> smooth = drawn(*serif, text);
    // The mode is set on the serif face alone, and the glyph taken from the lender has to follow
    // it.
    serif->setBitmapMode(true);
    std::vector<uint32_t> mono = drawn(*serif, text);
    int grays = 0;
    for (uint32_t pixel : mono)
        grays += pixel != 0xFFFFFF && pixel != 0x000000;
    // Each comparison adds 1 for a pixel that is neither black nor white. One smooth glyph among
    // the three would leave such pixels along its edges.
    EXPECT_EQ(grays, 0);
    EXPECT_NE(smooth, mono);
}

TEST_F(FontTest, LigaturesFollowTheManagerSetting) {
    // DejaVu Sans joins "fi" into one glyph, whose drawing differs from the
    // two letters set apart; measuring and drawing switch together.
    std::wstring text = L"fifl";
    BkColorDrawBuf joined(200, 60), apart(200, 60);
    for (BkColorDrawBuf* buf : {&joined, &apart}) {
        // The setting is changed before the font is requested and used. It is on for `joined` and
        // off for `apart`, and so it ends up off, as checked after the loop.
        fonts->setLigatures(buf == &joined);
        BkFontRef sans = font("DejaVu Sans", 40);
        buf->clear(0xFFFFFF);
        buf->setTextColor(0x000000);
        sans->DrawTextString(buf, 10, 0, text.c_str(), int(text.size()), '?', nullptr, false, 0);
        std::pair<int, int> ink = inkColumns(*buf);
        EXPECT_LE(ink.second, 10 + measuredWidth(*sans, text) + 2);
    }
    EXPECT_TRUE(fonts->getLigatures() == false);
    int differing = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            differing += joined.getPixel(x, y) != apart.getPixel(x, y);
    // More than 20 pixels have to differ, so a stray edge pixel doesn't pass for a ligature.
    EXPECT_GT(differing, 20);
}

// What a hyphenator last received.
struct HyphenatorCall {
    std::wstring word;
    std::vector<uint16_t> widths;
    int hyphenWidth = 0;
    int maxWidth = 0;
    int calls = 0;
};
class RecordingHyphenator : public BkHyphenator {
public:
    // hyphenate() is const in the interface, so the record has to be mutable to be written from
    // there.
    mutable HyphenatorCall last;

    bool hyphenate(const lChar16* text, int length, uint16_t* widths, uint8_t* flags,
                   int hyphenWidth, int maxWidth) const override {
        // The text and the widths are copied, so the test can inspect them after measureText() has
        // returned.
        last.word.assign(text, length);
        last.widths.assign(widths, widths + length);
        last.hyphenWidth = hyphenWidth;
        last.maxWidth = maxWidth;
        ++last.calls;
        // The index counts from the start of the word, so this allows a break after its second
        // character. The words in the test all have at least two. Returning true reports that a
        // break was marked.
        flags[1] |= BK_MEASURE_HYPHEN_POINT;
        return true;
    }
};

TEST_F(FontTest, HyphenatorGetsTheWordThatCrossesTheLimit) {
    BkFontRef mono = font("Liberation Mono", 20);
    int w = mono->getCharWidth('a');
    // In the first row, ten characters are "one two th": the limit falls inside the word that
    // starts at index 8, and the hyphenator must receive that word in full, without the spaces
    // around it. In the third row the comma isn't passed along.
    struct Case {
        const wchar_t* text;
        int maxChars;  // the limit, in characters
        const wchar_t* word;
        int wordStart;
    } cases[] = {
        {L"one two threefour five", 10, L"threefour", 8},
        {L"threefour five", 3, L"threefour", 0},
        {L"one threefour, more", 6, L"threefour", 4},
        {L"one ab\x00AD"
         L"cdef",
         5, L"ab\x00AD", 4},      // a soft hyphen ends the word
        {L"one two", 4, L"", 4},  // the limit falls on the space
    };
    RecordingHyphenator recording;
    fonts->setHyphenator(&recording);
    for (const Case& c : cases) {
        // The record is emptied for every case; otherwise a case without a call would show the
        // word of the case before.
        recording.last = HyphenatorCall();
        int len = static_cast<int>(wcslen(c.text));
        std::vector<uint16_t> widths(len);
        std::vector<uint8_t> flags(len);
        int fits = mono->measureText(c.text, len, widths.data(), flags.data(), c.maxChars * w, '?');
        EXPECT_EQ(fits, c.maxChars) << c.text;
        EXPECT_EQ(recording.last.word, c.word) << c.text;
        // No word was passed in the case where the limit falls on the space, so there is nothing
        // more to compare.
        if (recording.last.word.empty()) continue;
        EXPECT_EQ(recording.last.hyphenWidth, mono->getCharWidth(BK_SOFT_HYPHEN));
        EXPECT_EQ(recording.last.maxWidth, c.maxChars * w);
        // The whole word is measured, past the limit too, cumulatively from the text start.
        for (size_t k = 0; k < recording.last.word.size(); ++k) {
            // The width at a soft hyphen includes the hyphen itself and doesn't follow the formula
            // below.
            if (recording.last.word[k] == BK_SOFT_HYPHEN) continue;
            // For "threefour" at index 8, its first letter has to end at (8 + 0 + 1) * w = 9 * w,
            // and its last at 17 * w, well beyond the limit of 10 * w.
            EXPECT_EQ(recording.last.widths[k], (c.wordStart + k + 1) * w) << c.text << " " << k;
        }
        // The flag that the hyphenator set at index 1 of the word has to turn up in the caller's
        // array at the word's own position.
        EXPECT_TRUE(flags[c.wordStart + 1] & BK_MEASURE_HYPHEN_POINT) << c.text;
    }
    recording.last = HyphenatorCall();
    uint16_t widths[3];
    uint8_t flags[3];
    mono->measureText(L"abc", 3, widths, flags, 1000, '?');
    EXPECT_EQ(recording.last.calls, 0) << "text that fits is not hyphenated";
}

// ------------------------------------------------------------- glyph cache

TEST_F(FontTest, GlyphCacheStaysWithinItsLimit) {
    // Glyphs at 200 pixels are large enough for the 29 letters to outgrow the cache together,
    // while each still fits by itself.
    BkFontRef large = font("DejaVu Serif", 200);
    BkColorDrawBuf buf(400, 250);
    std::wstring letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\x0416\x0429\x042E";
    std::vector<uint32_t> firstA;
    for (size_t i = 0; i < letters.size(); ++i) {
        buf.clear(0xFFFFFF);
        large->DrawTextString(&buf, 0, 0, &letters[i], 1, '?', nullptr, false, 0);
        // The picture of the first letter is kept while its glyph is fresh, to compare it with the
        // one rendered after eviction.
        if (i == 0) firstA = pixelsOf(buf);
        BkGlyphCacheUsage usage = manager()->getGlyphCacheUsage();
        EXPECT_LE(usage.size, BK_GLYPH_CACHE_MAX_SIZE);
    }
    BkGlyphCacheUsage usage = manager()->getGlyphCacheUsage();
    // Each letter added a different glyph, so a count below 29 means that some were removed to
    // make room.
    EXPECT_LT(usage.glyphCount, static_cast<int>(letters.size())) << "nothing was evicted";
    EXPECT_GT(usage.glyphCount, 0);
    // The evicted first glyph renders again, pixel for pixel.
    buf.clear(0xFFFFFF);
    large->DrawTextString(&buf, 0, 0, L"A", 1, '?', nullptr, false, 0);
    EXPECT_EQ(pixelsOf(buf), firstA);
}

TEST_F(FontTest, GlyphLargerThanTheCacheIsHeldAlone) {
    BkFontRef small = font("DejaVu Sans", 20);
    BkColorDrawBuf buf(100, 40);
    small->DrawTextString(&buf, 0, 0, L"abc", 3, '?', nullptr, false, 0);
    EXPECT_EQ(manager()->getGlyphCacheUsage().glyphCount, 3);
    BkFontRef huge = font("DejaVu Sans", BK_MAX_FONT_SIZE);
    // The buffer is far smaller than this glyph, but the glyph is rendered and cached as a whole.
    huge->DrawTextString(&buf, 0, 0, L"W", 1, '?', nullptr, false, 0);
    BkGlyphCacheUsage usage = manager()->getGlyphCacheUsage();
    // The limit yields to a single glyph that exceeds it: the three small glyphs are removed and
    // the large one stays alone. The cache is shared by the faces of the manager, so one face can
    // push out the glyphs of another.
    EXPECT_EQ(usage.glyphCount, 1);
    EXPECT_GT(usage.size, BK_GLYPH_CACHE_MAX_SIZE);
    // The next glyph ends the exception: the oversized one is removed and the size is back within
    // the limit.
    small->DrawTextString(&buf, 0, 0, L"a", 1, '?', nullptr, false, 0);
    usage = manager()->getGlyphCacheUsage();
    EXPECT_EQ(usage.glyphCount, 1);
    EXPECT_LE(usage.size, BK_GLYPH_CACHE_MAX_SIZE);
}

TEST_F(FontTest, GlyphsGoWithTheirFaceAndWithClearing) {
    BkFontRef sans = font("DejaVu Sans", 20);
    BkColorDrawBuf buf(100, 40);
    sans->DrawTextString(&buf, 0, 0, L"hello", 5, '?', nullptr, false, 0);
    EXPECT_EQ(manager()->getGlyphCacheUsage().glyphCount, 4);  // h, e, l, o
    fonts->clearGlyphCache();
    EXPECT_EQ(manager()->getGlyphCacheUsage().glyphCount, 0);
    EXPECT_EQ(manager()->getGlyphCacheUsage().size, 0);

    sans->DrawTextString(&buf, 0, 0, L"hello", 5, '?', nullptr, false, 0);
    sans = BkFontRef();
    // Dropping the reference leaves the instance to gc(), and its cached glyphs have to go with
    // it.
    fonts->gc();
    EXPECT_EQ(manager()->getGlyphCacheUsage().glyphCount, 0);
    EXPECT_EQ(manager()->getGlyphCacheUsage().size, 0);
}

TEST_F(FontTest, FontOutlivingTheManagerStillDraws) {
    BkFontRef sans = font("DejaVu Sans", 20);
    // The reference keeps the face alive, together with whatever drawing and measuring need from
    // the library and the glyph cache. TearDown() resets the pointer again, which does nothing
    // when it is already empty.
    fonts.reset();
    BkColorDrawBuf buf(100, 40);
    buf.clear(0xFFFFFF);
    sans->DrawTextString(&buf, 2, 2, L"ok", 2, '?', nullptr, false, 0);
    EXPECT_FALSE(inkOf(buf).empty());
    uint16_t widths[2];
    uint8_t flags[2];
    EXPECT_EQ(sans->measureText(L"ok", 2, widths, flags, 100, '?'), 2);
}

// ----------------------------------------------------------------- drawing

TEST_F(FontTest, GlyphInkLandsOnTheBaselineAtItsBearing) {
    BkFontRef sans = font("Liberation Sans", 40);
    glyphInfo info;
    ASSERT_TRUE(sans->getGlyphInfo('H', &info));
    const int x = 20, y = 10;
    int baselineRow = y + sans->getBaseline();
    BkColorDrawBuf colour(200, 80);
    BkGrayDrawBuf gray(200, 80, 2);
    for (BkDrawBuf* buf : std::initializer_list<BkDrawBuf*>{&colour, &gray}) {
        buf->clear(buf->getWhiteColor());
        sans->DrawTextString(buf, x, y, L"H", 1, '?', nullptr, false, 0);
        InkBox ink = inkOf(*buf);
        // originX is the distance from the pen to the ink, originY the height of the ink above the
        // baseline. With a baseline of 30 and an originY of 29, the baseline row is 10 + 30 = 40
        // and the ink starts at row 11. The tolerance of one pixel is for smooth edges.
        EXPECT_NEAR(ink.left, x + info.originX, 1);
        EXPECT_NEAR(ink.right, x + info.originX + info.blackBoxX, 1);
        EXPECT_NEAR(ink.top, baselineRow - info.originY, 1);
        EXPECT_EQ(ink.bottom, baselineRow);  // H sits on the baseline
        // The middle of the left stem is full ink.
        EXPECT_EQ(buf->getPixel(ink.left + 1, (ink.top + ink.bottom) / 2), buf->getBlackColor());
    }
}

TEST_F(FontTest, TextAdvancesByTheMeasuredWidths) {
    BkFontRef serif = font("DejaVu Serif", 30);
    BkRecordingDrawBuf buf(400, 100);
    serif->DrawTextString(&buf, 10, 0, L"AV", 2, '?', nullptr, false, 0);
    glyphInfo a;
    serif->getGlyphInfo('A', &a);
    std::istringstream lines(buf.transcript());
    std::string line;
    int glyphX[2], n = 0;
    // Only lines starting with "glyph" and a number advance n, so other entries of the transcript
    // are passed over. The loop ends with the second glyph.
    while (std::getline(lines, line) && n < 2)
        if (sscanf(line.c_str(), "glyph %d", &glyphX[n]) == 1) ++n;
    ASSERT_EQ(n, 2) << buf.transcript();
    glyphInfo v;
    serif->getGlyphInfo('V', &v);
    // A recorded position already includes the bearing of its glyph, so the distance is the
    // advance of A corrected by the difference of the bearings. With an advance of 22 and bearings
    // of 1 for A and 0 for V, that is 21.
    EXPECT_NEAR(glyphX[1] - glyphX[0], a.width + v.originX - a.originX, 1);
}

TEST_F(FontTest, SoftHyphenIsDrawnOnlyAtTheEnd) {
    BkFontRef sans = font("DejaVu Sans", 24);
    std::vector<uint32_t> plain = drawn(*sans, L"abcd");
    // The literal is split so that the 'c' and 'd' don't extend the escape.
    EXPECT_EQ(drawn(*sans,
                    L"ab\x00AD"
                    L"cd"),
              plain)
        << "inner soft hyphen shows nothing";
    // A soft hyphen at the end of the text counts as a line broken there, so it shows. The checks
    // below tie it to addHyphen, which must not add a second one.
    std::vector<uint32_t> broken = drawn(*sans, L"ab\x00AD");
    EXPECT_NE(broken, drawn(*sans, L"ab"));
    EXPECT_EQ(drawn(*sans, L"ab", true), broken) << "addHyphen draws the same hyphen";
    EXPECT_EQ(drawn(*sans, L"ab\x00AD", true), broken) << "one hyphen, not two";
}

TEST_F(FontTest, DecorationsAreFilledRelativeToBaselineAndHeight) {
    struct Case {
        int size;
        uint32_t flags;
        int top;  // relative to the baseline (B) or the line top (T)
        bool fromBaseline;
        int thickness;
    } cases[] = {
        {32, BK_TEXT_UNDERLINE, 2, true, 2},  // 2 pixels thick, 2 below the baseline
        {16, BK_TEXT_UNDERLINE, 1, true, 1},
        {30, BK_TEXT_BLINK, 1, true, 1},
        {32, BK_TEXT_OVERLINE, 2, false, 2},
        {32, BK_TEXT_LINE_THROUGH, 15, false, 2},  // 32 / 2 - 2 / 2
        {21, BK_TEXT_LINE_THROUGH, 10, false, 1},
    };
    // The blink flag is expected to give a line below the baseline, as the underline does. In the
    // last row the height of 21 gives 21 / 2 - 1 / 2 = 10 - 0 = 10 in integer division.
    for (const Case& c : cases) {
        BkFontRef sans = font("DejaVu Sans", c.size);
        BkRecordingDrawBuf buf(400, 200);
        buf.setTextColor(0x123456);
        const int x = 10, y = 50;
        sans->DrawTextString(&buf, x, y, L"ab", 2, '?', nullptr, false, c.flags);
        int top = (c.fromBaseline ? y + sans->getBaseline() : y) + c.top;
        char expected[80];
        // The line starts at the pen position and ends at the measured width, in the text colour
        // written as six hexadecimal digits.
        snprintf(expected, sizeof expected, "fill %d %d %d %d #123456", x, top,
                 x + sans->getTextWidth(L"ab", 2), top + c.thickness);
        // Comparing the whole list also shows that a flag draws exactly one line.
        EXPECT_EQ(fillLines(buf.transcript()), std::vector<std::string>{expected})
            << c.size << " " << std::hex << c.flags;
    }
}

TEST_F(FontTest, TextOutsideTheClipIsNotDrawn) {
    BkFontRef sans = font("DejaVu Sans", 20);
    BkRecordingDrawBuf buf(200, 200);
    bkRect clip(0, 50, 200, 100);
    buf.setClipRect(&clip);
    // The transcript is emptied so that it holds only what the text calls below produce.
    buf.clearTranscript();
    for (int y : {100, 150, 50 - 21}) {
        sans->DrawTextString(&buf, 0, y, L"x", 1, '?', nullptr, false, BK_TEXT_UNDERLINE);
        EXPECT_EQ(buf.transcript(), "") << y;
    }
    // At y = 30 the line reaches 50, the top of the clip, and that is enough for it to be drawn.
    sans->DrawTextString(&buf, 0, 50 - 20, L"x", 1, '?', nullptr, false, 0);
    EXPECT_NE(buf.transcript(), "");
}

TEST_F(FontTest, PaletteGivesTheInk) {
    BkFontRef sans = font("DejaVu Sans", 30);
    BkColorDrawBuf buf(100, 50);
    buf.clear(0xFFFFFF);
    const uint32_t red = 0xFF0000;
    // The palette is passed by pointer, and its first entry is used as ink; no text colour is set
    // on the buffer.
    sans->DrawTextString(&buf, 5, 5, L"I", 1, '?', &red, false, 0);
    InkBox ink = inkOf(buf);
    ASSERT_FALSE(ink.empty());
    // One column inside the left edge, halfway down, the stem is fully covered, so the colour
    // isn't blended with the background.
    EXPECT_EQ(buf.getPixel(ink.left + 1, (ink.top + ink.bottom) / 2), red);
}

TEST_F(FontTest, AntialiasModeDecidesMonochromeRendering) {
    struct Case {
        int mode;
        int size;
        bool monochrome;
    } cases[] = {
        {BK_ANTIALIAS_NEVER, 30, true},
        {BK_ANTIALIAS_LARGE_ONLY, BK_ANTIALIAS_MIN_SIZE - 1, true},
        {BK_ANTIALIAS_LARGE_ONLY, BK_ANTIALIAS_MIN_SIZE, false},
        {BK_ANTIALIAS_ALWAYS, 12, false},
    };
    for (const Case& c : cases) {
        // This font is opened before the mode changes and the DejaVu Sans one in the loop after
        // it. Both have to follow the mode: instances already open are switched, not just new
        // ones.
        BkFontRef kept = font("DejaVu Serif", c.size);  // an instance switched by the mode
        fonts->SetAntialiasMode(c.mode);
        EXPECT_EQ(fonts->GetAntialiasMode(), c.mode);
        for (BkFontRef f : {kept, font("DejaVu Sans", c.size)}) {
            EXPECT_EQ(f->getBitmapMode(), c.monochrome) << c.mode << " " << c.size;
            BkColorDrawBuf buf(300, 60);
            buf.clear(0xFFFFFF);
            f->DrawTextString(&buf, 2, 2, L"Ogre", 4, '?', nullptr, false, 0);
            // A pixel that is neither black nor white can come only from smoothing, so its
            // presence tells the two kinds of rendering apart.
            bool partial = false;
            for (uint32_t p : pixelsOf(buf))
                partial |= p != 0 && p != 0xFFFFFF;
            EXPECT_EQ(partial, !c.monochrome) << c.mode << " " << c.size;
        }
    }
}

TEST_F(FontTest, BitmapModeSwitchKeepsMeasuringConsistentWithDrawing) {
    BkFontRef sans = font("DejaVu Sans", 15);
    // Going back to the first mode in the third round shows that no advances from the mode before
    // are left over.
    for (bool mono : {true, false, true}) {
        sans->setBitmapMode(mono);
        BkRecordingDrawBuf buf(400, 50);
        // The underline spans the advance of the drawn text, which makes that advance readable
        // from the transcript.
        sans->DrawTextString(&buf, 0, 0, L"mm", 2, '?', nullptr, false, BK_TEXT_UNDERLINE);
        std::vector<std::string> fills = fillLines(buf.transcript());
        ASSERT_EQ(fills.size(), 1u);
        int left, top, right;
        sscanf(fills[0].c_str(), "fill %d %d %d", &left, &top, &right);
        EXPECT_EQ(right - left, sans->getTextWidth(L"mm", 2)) << mono;
    }
}

TEST_F(FontTest, GlyphInfoHoldsLargeMetricsToItsFields) {
    BkFontRef huge = font("DejaVu Sans", BK_MAX_FONT_SIZE);
    glyphInfo info;
    ASSERT_TRUE(huge->getGlyphInfo('W', &info));
    // The width and box fields stop at 255. Wrapping would turn an advance of 300 into 44, which
    // looks valid. getCharWidth() isn't bound to that limit, so large sizes have to be measured
    // with it.
    EXPECT_EQ(info.width, 255);  // the advance is far wider: held, not wrapped
    EXPECT_EQ(info.blackBoxX, 255);
    EXPECT_GT(huge->getCharWidth('W'), 255);
}

// Truncated copies of a real font: registration refuses them or the face
// measures and draws what it can; nothing crashes.
TEST_F(FontTest, DamagedFontFilesNeverCrash) {
    std::string whole = readFile(kFontDir + "/DejaVuSans.ttf");
    std::string dir = ::testing::TempDir() + "/bkfont-damaged";
    fs::create_directories(dir);
    BkFreeTypeFontManager damaged;
    damaged.Init(dir.c_str());
    // The cuts run from an empty file, through the bare 12-byte header, to a font that lacks just
    // its last 1000 bytes, so reading breaks off at different stages.
    for (size_t length : {size_t(0), size_t(12), size_t(300), size_t(20000), whole.size() / 2,
                          whole.size() - 1000}) {
        std::string name = "cut-" + std::to_string(length) + ".ttf";
        std::ofstream(dir + "/" + name, std::ios::binary) << whole.substr(0, length);
        // The result is ignored on purpose: a cut file may be refused or accepted, and either is
        // fine.
        damaged.RegisterFont(name.c_str());
    }
    for (int weight : {300, 700}) {
        BkFontRef f = damaged.GetFont(24, weight, false, css_ff_sans_serif, "DejaVu Sans");
        // No usable face is a valid outcome too. If there is one, measuring with a tight limit and
        // drawing with a hyphen and an underline run most of the code that reads from it.
        if (f.isNull()) continue;
        const wchar_t text[] = L"Damaged \x0416\x0418 font";
        uint16_t widths[14];
        uint8_t flags[14];
        f->measureText(text, 14, widths, flags, 100, '?');
        BkColorDrawBuf buf(300, 40);
        f->DrawTextString(&buf, 0, 0, text, 14, '?', nullptr, true, BK_TEXT_UNDERLINE);
    }
    fs::remove_all(dir);
}
