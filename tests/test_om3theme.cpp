// Page themes: readable header text on every theme, the day/night toggle and
// what it remembers, and settings from before themes keeping their colours.
#include <gtest/gtest.h>

#include "om3shell.h"
#include "om3theme.h"

namespace {

TEST(ThemeContrast, MatchesKnownRatios) {
    struct Case {
        uint32_t a, b;
        double ratio;
    } cases[] = {
        {0x000000, 0xFFFFFF, 21.0},  // the extremes
        {0x777777, 0x777777, 1.0},   // a colour on itself
        {0xA0A0A0, 0xFFFFE0, 2.57},  // the old header grey on the day page
        {0x767676, 0xFFFFFF, 4.54},  // the lightest grey that passes on white
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.05) << std::hex << c.a << " on " << c.b;
        EXPECT_NEAR(contrastRatio(c.b, c.a), c.ratio, 0.05) << "order does not matter";
    }
}

TEST(ThemeContrast, EveryThemeHasReadableHeaderAndText) {
    OMPropRef settings = newPropContainer();
    // Custom colours chosen badly: the header is made readable all the same.
    settings->setInt(om3key::themeCustomText, 0x202020);
    settings->setInt(om3key::themeCustomBackground, 0xF0F0F0);
    settings->setInt(om3key::themeCustomHeader, 0xE0E0E0);
    for (int i = 0; i < kThemeCount; ++i) {
        om3ThemeId id = om3ThemeId(i);
        om3Theme theme = themeColours(id, *settings);
        EXPECT_GE(contrastRatio(theme.headerText, theme.background), kMinHeaderContrast)
            << themeName(id);
        EXPECT_GE(contrastRatio(theme.text, theme.background), 7.0) << themeName(id);
    }
    om3Theme night = themeColours(om3ThemeId::Night, *settings);
    EXPECT_LT(night.background & 0xFF, 0x40) << "night is light text on a dark page";
}

TEST(ThemeContrast, ReadableOnMovesOnlyAsFarAsNeeded) {
    EXPECT_EQ(readableOn(0x000000, 0xFFFFFF, 4.5), 0x000000u);  // already readable
    uint32_t darkened = readableOn(0xC0C0C0, 0xFFFFFF, 4.5);
    EXPECT_GE(contrastRatio(darkened, 0xFFFFFF), 4.5);
    EXPECT_LT(contrastRatio(darkened, 0xFFFFFF), 6.0);
    uint32_t lightened = readableOn(0x303030, 0x101010, 4.5);
    EXPECT_GE(contrastRatio(lightened, 0x101010), 4.5);
}

TEST(ThemeSettings, ToggleGoesToNightAndBackToTheThemeBefore) {
    OMPropRef settings = newPropContainer();
    adoptTheme(*settings);
    EXPECT_EQ(currentTheme(*settings), om3ThemeId::Day);
    storeTheme(*settings, om3ThemeId::Sepia);
    storeTheme(*settings, toggledTheme(*settings));
    EXPECT_EQ(currentTheme(*settings), om3ThemeId::Night);
    om3Theme night = themeColours(om3ThemeId::Night, *settings);
    EXPECT_EQ(uint32_t(settings->getIntOr(om3key::backgroundColor, 0)), night.background);
    storeTheme(*settings, toggledTheme(*settings));
    EXPECT_EQ(currentTheme(*settings), om3ThemeId::Sepia);
}

TEST(ThemeSettings, ColoursFromBeforeThemesStay) {
    struct Case {
        const char* name;
        int text, background;
        om3ThemeId adopted;
    } cases[] = {
        {"the first colours are Day", kDefaultFontColor, kDefaultBackgroundColor, om3ThemeId::Day},
        {"hand-made night", 0xEEEEEE, 1118481, om3ThemeId::Custom},
    };
    for (const Case& c : cases) {
        OMPropRef settings = newPropContainer();
        settings->setInt(om3key::fontColor, c.text);
        settings->setInt(om3key::backgroundColor, c.background);
        adoptTheme(*settings);
        EXPECT_EQ(currentTheme(*settings), c.adopted) << c.name;
        // Choosing the adopted theme again leaves the page as it was.
        storeTheme(*settings, currentTheme(*settings));
        EXPECT_EQ(settings->getIntOr(om3key::fontColor, 0), c.text) << c.name;
        EXPECT_EQ(settings->getIntOr(om3key::backgroundColor, 0), c.background) << c.name;
    }
}

TEST(ThemeSettings, UnknownNameIsDay) {
    EXPECT_EQ(themeFromName(lString16("purple")), om3ThemeId::Day);
    EXPECT_EQ(themeFromName(lString16("night")), om3ThemeId::Night);
}

}  // namespace
