/*
 * Resolves a theme to its colours and keeps the theme name and the page's colour keys in step.
 * Fixed themes come from the table; Custom is computed from the settings, with its header text
 * pushed to a readable contrast. storeTheme writes the name and copies the colours into the page
 * keys. On settings without a theme name adoptTheme must run before storeTheme, which would
 * overwrite the page colours that adoptTheme preserves. toggledTheme only works out the next
 * theme; storing it is a separate step.
 */
#include "om3theme.h"

#include <cmath>

#include "om3shell.h"

namespace om3key {
const char* const themeName = "page.theme";
const char* const themeCustomText = "page.theme.custom.text.color";
const char* const themeCustomBackground = "page.theme.custom.background.color";
const char* const themeCustomHeader = "page.theme.custom.header.color";
const char* const themeDayName = "page.theme.day";
}  // namespace om3key

namespace {

// The colours follow the field order of om3Theme: text, background, header text, track. The zeros
// in the Custom row are never handed out, because themeColours computes that theme instead.
struct ThemeRow {
    om3ThemeId id;
    const char* name;
    const char* label;
    om3Theme colours;
};

// Header texts reach at least 4.5:1 on their page (checked by the tests):
// Day 6.6:1, Sepia 5.6:1, Night 7.2:1.
const ThemeRow kThemes[kThemeCount] = {
    {om3ThemeId::Day, "day", "Day", {0x000060, 0xFFFFE0, 0x5C5C5C, 0xD0D0D0}},
    {om3ThemeId::Sepia, "sepia", "Sepia", {0x3B2A1A, 0xF4ECD8, 0x6B5A44, 0xD8CCB0}},
    {om3ThemeId::Night, "night", "Night", {0xC8C8C0, 0x111111, 0xA0A0A0, 0x3A3A3A}},
    {om3ThemeId::Custom, "custom", "Custom", {0, 0, 0, 0}},
};

// An id without a row gets the first one, so Day must stay at the top of the table.
const ThemeRow& rowOf(om3ThemeId id) {
    for (const ThemeRow& row : kThemes)
        if (row.id == id) return row;
    return kThemes[0];
}

// Undoes the sRGB encoding of one channel, 0 to 255, giving linear light from 0 to 1; near black
// the curve is a straight line.
double channelLuminance(uint32_t value) {
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(uint32_t rgb) {
    return 0.2126 * channelLuminance((rgb >> 16) & 0xFF) +
           0.7152 * channelLuminance((rgb >> 8) & 0xFF) + 0.0722 * channelLuminance(rgb & 0xFF);
}

// The colour mixed with `target` by `step` / 16.
uint32_t mixTowards(uint32_t colour, uint32_t target, int step) {
    uint32_t mixed = 0;
    // Channels are mixed separately and signed, so a falling one cannot borrow from its neighbour.
    // Division truncates towards zero: from 255 to 0 at step 4 gives 255 - 63 = 192. Step 16 lands
    // exactly on the target.
    for (int shift = 0; shift <= 16; shift += 8) {
        int from = (colour >> shift) & 0xFF;
        int to = (target >> shift) & 0xFF;
        mixed |= uint32_t(from + (to - from) * step / 16) << shift;
    }
    return mixed;
}

// The mask drops anything above the 24 colour bits, including the sign bits of a negative setting.
uint32_t colourSetting(const OMPropAccessor& settings, const char* key, uint32_t fallback) {
    return uint32_t(settings.getIntOr(key, int(fallback))) & 0xFFFFFF;
}

}  // namespace

const char* themeName(om3ThemeId id) {
    return rowOf(id).name;
}

const char* themeLabel(om3ThemeId id) {
    return rowOf(id).label;
}

om3ThemeId themeFromName(const lString16& name) {
    for (const ThemeRow& row : kThemes)
        if (name == lString16(row.name)) return row.id;
    return om3ThemeId::Day;
}

double contrastRatio(uint32_t a, uint32_t b) {
    double la = luminance(a);
    double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

uint32_t readableOn(uint32_t colour, uint32_t background, double ratio) {
    // Black and white contrast equally with a background of luminance about 0.179. Choosing the
    // farther one can always reach about 4.5:1, which covers kMinHeaderContrast.
    uint32_t target = luminance(background) > 0.18 ? 0x000000 : 0xFFFFFF;
    // Step 0 tries the colour itself, so one that is already readable comes back unchanged. A
    // ratio out of reach ends with plain black or white.
    for (int step = 0; step <= 16; ++step) {
        uint32_t candidate = mixTowards(colour, target, step);
        if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
    return target;
}

om3Theme themeColours(om3ThemeId id, const OMPropAccessor& settings) {
    if (id != om3ThemeId::Custom) return rowOf(id).colours;
    const om3Theme& day = rowOf(om3ThemeId::Day).colours;
    om3Theme custom;
    custom.text = colourSetting(settings, om3key::themeCustomText, day.text);
    custom.background = colourSetting(settings, om3key::themeCustomBackground, day.background);
    // The correction happens on reading and the stored header colour stays as chosen. The
    // background must be set first, as the track below needs both.
    custom.headerText =
        readableOn(colourSetting(settings, om3key::themeCustomHeader, day.headerText),
                   custom.background, kMinHeaderContrast);
    // A quarter of the way to the header text: black on white gives 0xC0C0C0.
    custom.headerTrack = mixTowards(custom.background, custom.headerText, 4);
    return custom;
}

void adoptTheme(OMPropAccessor& settings) {
    const om3Theme& day = rowOf(om3ThemeId::Day).colours;
    // Done before the early return, so settings that already name a theme get this key as well.
    if (!settings.contains(om3key::themeCustomHeader))
        settings.setInt(om3key::themeCustomHeader, int(day.headerText));
    if (settings.contains(om3key::themeName)) return;
    uint32_t text = colourSetting(settings, om3key::fontColor, day.text);
    uint32_t background = colourSetting(settings, om3key::backgroundColor, day.background);
    settings.setInt(om3key::themeCustomText, int(text));
    settings.setInt(om3key::themeCustomBackground, int(background));
    // Both colours must match Day's; a change to either one makes the page Custom.
    bool dayPage = text == day.text && background == day.background;
    settings.setString(om3key::themeName,
                       themeName(dayPage ? om3ThemeId::Day : om3ThemeId::Custom));
}

om3ThemeId currentTheme(const OMPropAccessor& settings) {
    return themeFromName(settings.getStringOr(om3key::themeName, "day"));
}

void storeTheme(OMPropAccessor& settings, om3ThemeId id) {
    // Read before the name is overwritten. Storing Night while in Night leaves the remembered
    // theme alone.
    om3ThemeId previous = currentTheme(settings);
    if (previous != om3ThemeId::Night && id == om3ThemeId::Night)
        settings.setString(om3key::themeDayName, themeName(previous));
    settings.setString(om3key::themeName, themeName(id));
    om3Theme colours = themeColours(id, settings);
    settings.setInt(om3key::fontColor, int(colours.text));
    settings.setInt(om3key::backgroundColor, int(colours.background));
}

om3ThemeId toggledTheme(const OMPropAccessor& settings) {
    if (currentTheme(settings) != om3ThemeId::Night) return om3ThemeId::Night;
    om3ThemeId back = themeFromName(settings.getStringOr(om3key::themeDayName, "day"));
    // A remembered "night" would leave the toggle stuck, so it counts as Day.
    return back == om3ThemeId::Night ? om3ThemeId::Day : back;
}
