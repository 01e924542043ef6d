// Characters of vertical lines: which stand upright and which lie turned a
// quarter clockwise (Unicode's Vertical_Orientation property and the text
// orientation a style asks for), and the fonts that measure and draw a run
// that way for lines laid out across a frame the page turns a quarter
// clockwise (bkdocview_vertical): turned characters are simply set as in
// horizontal text, upright ones take their vertical forms, advances and
// places, and a combined run stands across the column in one em.
//
// Units: pixels.
#ifndef OMBREL_BKVERTICAL_H
#define OMBREL_BKVERTICAL_H

#include <cstdint>

#include "bkfont.h"

// Unicode's Vertical_Orientation: R turned, U upright, Tu upright in a
// vertical form where the face has one, Tr the vertical form where the face
// has one, else turned.
enum BkVerticalOrientation : uint8_t { BK_VO_R, BK_VO_U, BK_VO_TU, BK_VO_TR };

// The property of a character; R for everything outside the table (Latin,
// Greek, Cyrillic, Arabic and the rest of the alphabetic scripts).
BkVerticalOrientation verticalOrientationOf(lChar16 ch);

// How a run stands in a vertical line.
enum BkTextOrientation {
    BK_ORIENT_MIXED,     // by the property: CJK upright, the rest turned
    BK_ORIENT_UPRIGHT,   // every character upright, Latin letters stacked
    BK_ORIENT_SIDEWAYS,  // every character turned, as a horizontal line
    BK_ORIENT_COMBINE,   // the whole run set across the column in one em
};

// A combined run wider than one em is squeezed to one em; one of more than
// this many characters is set as a mixed run instead (CSS combines a few
// digits or letters; a long one would be squeezed past reading).
const int kVerticalMaxCombined = 4;

// A font that measures and draws its base font's text for a vertical line
// in the given orientation. Holds the base font; measuring keeps the base
// font's measure flags (spaces, breaks), so lines break where they would.
// Null for a null base font.
BkFontRef createVerticalFont(const BkFontRef& base, BkTextOrientation orientation);

// The font a vertical font sets its text with; `font` itself for any other
// font (and null for null). Lent.
BkFont* verticalFontBase(BkFont* font);

#endif
