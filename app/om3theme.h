// Page colour themes: Day (the reader's first colours), Sepia, Night and a
// Custom one the reader picks, each giving the page text, background and
// header colours; the settings keys that store the choice; and the contrast
// ratio that keeps header text readable. No window is needed here.
#ifndef OMBREL_OM3THEME_H
#define OMBREL_OM3THEME_H

#include <cstdint>

#include "omprops.h"

// Colours are 0xRRGGBB.
struct om3Theme {
    uint32_t text;
    uint32_t background;
    uint32_t headerText;   // page header text and progress bar
    uint32_t headerTrack;  // the progress bar's unread part
};

enum class om3ThemeId { Day = 0, Sepia = 1, Night = 2, Custom = 3 };
const int kThemeCount = 4;

namespace om3key {
extern const char* const themeName;  // "day", "sepia", "night", "custom"
// The Custom theme's colours. The page itself is drawn in the colours of
// font.color.default and background.color.default, which every theme sets.
extern const char* const themeCustomText;
extern const char* const themeCustomBackground;
extern const char* const themeCustomHeader;
// The theme the day/night toggle goes back to from Night.
extern const char* const themeDayName;
}  // namespace om3key

// Header text must reach this contrast against the page (WCAG AA).
const double kMinHeaderContrast = 4.5;

// The name stored in the settings and shown in the Options dialog.
const char* themeName(om3ThemeId id);
const char* themeLabel(om3ThemeId id);
// The id of a stored name; Day for an unknown one.
om3ThemeId themeFromName(const lString16& name);

// The fixed colours of Day, Sepia and Night. Custom: the custom colours of
// the settings (Day's where missing), with the header text darkened or
// lightened until it reaches kMinHeaderContrast.
om3Theme themeColours(om3ThemeId id, const OMPropAccessor& settings);
// Gives settings without a theme key one. The page keys are then what an
// older version (or a hand edit) left: they become the custom colours, and
// a page that differs from Day's becomes the Custom theme, so its colours
// stay. A missing custom header colour is Day's.
void adoptTheme(OMPropAccessor& settings);
om3ThemeId currentTheme(const OMPropAccessor& settings);
// Writes the theme and its page colours into the settings.
void storeTheme(OMPropAccessor& settings, om3ThemeId id);
// The day/night toggle: Night from any other theme (which is remembered),
// back to the remembered one from Night.
om3ThemeId toggledTheme(const OMPropAccessor& settings);

// Relative luminance contrast of two colours, 1 .. 21.
double contrastRatio(uint32_t a, uint32_t b);
// `colour` moved towards black or white (whichever the background is far
// from) until it reaches `ratio` against `background`.
uint32_t readableOn(uint32_t colour, uint32_t background, double ratio);

#endif
