// A sheet of what the graphics layer draws without layout: text lines in
// several faces, sizes, weights and decorations, a scaled PNG and JPEG
// picture and the dummy, in a colour and in a 2-bit gray buffer. With
// OMBREL_TEST_PICTURES=1 the sheets are written as
// build/graphics-sheet-colour.png and -gray2.png to be looked at; the test
// checks that every band of the sheet received ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bkdrawbuf.h"
#include "bkengine.h"
#include "bkimage.h"
#include "bkstream.h"
#include "picture_output.h"

namespace fs = std::filesystem;

namespace {

const std::string kFontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
const std::string kImageDir = std::string(OMBREL_TEST_DATA) + "/img";
const int kSheetWidth = 640;
const int kSheetHeight = 560;

struct TextLine {
    const char* typeface;
    int size;
    int weight;
    bool italic;
    uint32_t decoration;
    const wchar_t* text;
};

const TextLine kLines[] = {
    {"DejaVu Sans", 16, 400, false, 0, L"DejaVu Sans 16 — the quick brown fox, съешь же ещё"},
    {"DejaVu Serif", 20, 700, false, 0, L"DejaVu Serif 20 bold — Ombrel reads books"},
    {"Liberation Serif", 24, 400, true, 0, L"Liberation Serif 24 italic — страница"},
    {"Liberation Sans", 18, 400, false, BK_TEXT_UNDERLINE, L"Liberation Sans 18 underlined"},
    {"Liberation Mono", 18, 400, false, BK_TEXT_LINE_THROUGH, L"Liberation Mono 18 struck out"},
    {"DejaVu Sans", 30, 700, true, BK_TEXT_UNDERLINE | BK_TEXT_OVERLINE, L"Sans 30 bold italic"},
};

const int kLineTop = 10;
const int kLineStep = 44;
const int kPictureTop = kLineTop + kLineStep * 6 + 10;
const int kPictureHeight = 180;

std::vector<std::string> ttfNamesInOrder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".ttf") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

BkImageSourceRef pictureFile(const std::string& name) {
    return createStreamImageSource(nullptr,
                                   openFileStream((kImageDir + "/" + name).c_str(), BK_OM_READ));
}

// Colour buffers take 0xRRGGBB; gray buffers take levels that count ink
// from 0 (white paper) to 3 (black).
void drawSheet(BkFontManager& fonts, BkDrawBuf& buf, uint32_t paper, uint32_t ink) {
    buf.clear(paper);
    buf.setTextColor(ink);
    int y = kLineTop;
    for (const TextLine& line : kLines) {
        BkFontRef font = fonts.GetFont(line.size, line.weight, line.italic, css_ff_sans_serif,
                                       lString8(line.typeface));
        ASSERT_FALSE(font.isNull()) << line.typeface;
        int length = static_cast<int>(wcslen(line.text));
        font->DrawTextString(&buf, 10, y, line.text, length, '?', nullptr, false, line.decoration);
        y += kLineStep;
    }
    buf.drawImage(pictureFile("drawing.png"), 10, kPictureTop, 200, kPictureHeight);
    buf.drawImage(pictureFile("photo.jpg"), 220, kPictureTop, 240, kPictureHeight);
    buf.drawImage(createDummyImageSource(nullptr, 150, kPictureHeight), 470, kPictureTop, 150,
                  kPictureHeight);
}

// True when some pixel of the band differs from white.
bool bandHasInk(BkDrawBuf& buf, int left, int top, int right, int bottom) {
    uint32_t white = buf.getPixel(kSheetWidth - 1, kSheetHeight - 1);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (buf.getPixel(x, y) != white) return true;
    return false;
}

void expectEveryBandInked(BkDrawBuf& buf) {
    for (int i = 0; i < 6; ++i) {
        int top = kLineTop + i * kLineStep;
        EXPECT_TRUE(bandHasInk(buf, 0, top, kSheetWidth, top + kLineStep)) << "text line " << i;
    }
    const int pictures[][2] = {{10, 210}, {220, 460}, {470, 620}};
    for (const auto& picture : pictures)
        EXPECT_TRUE(
            bandHasInk(buf, picture[0], kPictureTop, picture[1], kPictureTop + kPictureHeight))
            << "picture at x " << picture[0];
}

class GraphicsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kFontDir)) GTEST_SKIP() << "no fonts in " << kFontDir;
        ASSERT_TRUE(engine.initFonts(kFontDir.c_str()));
        for (const std::string& name : ttfNamesInOrder(kFontDir))
            engine.fonts().RegisterFont(name.c_str());
    }

    BkEngine engine;
};

}  // namespace

TEST_F(GraphicsSheet, ColourAndGrayBuffersShowEveryLineAndPicture) {
    BkColorDrawBuf colour(kSheetWidth, kSheetHeight);
    drawSheet(engine.fonts(), colour, 0xFFFFFF, 0x000060);
    expectEveryBandInked(colour);
    EXPECT_TRUE(keepPicture(colour, "graphics-sheet-colour.png"));

    BkGrayDrawBuf gray(kSheetWidth, kSheetHeight, 2);
    drawSheet(engine.fonts(), gray, 0, 3);
    expectEveryBandInked(gray);
    EXPECT_TRUE(keepPicture(gray, "graphics-sheet-gray2.png"));
}
