// The reader's text settings (typefaces, line spacing, margins, alignment,
// first-line indent, hyphenation, ligatures, the book's fonts) as settings keys with their
// defaults, and what they become for the engine: style rules that follow the program's own style
// sheet, and the page margins. No window is needed here.
#ifndef OMBREL_OM3TEXTSTYLE_H
#define OMBREL_OM3TEXTSTYLE_H

#include "bkdrawbuf.h"
#include "bkstring.h"
#include "omprops.h"

namespace om3key {
extern const char* const textBodyFace;     // family name; "" the book's own choice
extern const char* const textHeadingFace;  // family name; "" the book's own choice
extern const char* const textInterline;    // line height, percent
extern const char* const textMargin;       // page margins, pixels
extern const char* const textJustify;      // justified lines
extern const char* const textIndent;       // first-line indent of paragraphs
extern const char* const textHyphenation;  // words broken at line ends
extern const char* const textLigatures;    // the face's standard ligatures (fi, fl)
extern const char* const textBookFonts;    // an EPUB's own fonts where its sheets ask
}  // namespace om3key

// Defaults: what the built-in style sheet and page give.
const int kDefaultTextInterline = 140;
const int kMinTextInterline = 100;
const int kMaxTextInterline = 250;
const int kDefaultTextMargin = 18;
const int kMinTextMargin = 0;
const int kMaxTextMargin = 120;

// Writes each text key the settings lack with its default.
void fillTextDefaults(OMPropAccessor& settings);

// Style rules for the text settings that differ from the defaults (none when
// all are the defaults, so the program's style sheet alone decides). Face
// names are quoted; a name with a quotation mark or a backslash is left out.
lString8 textStyleRules(const OMPropAccessor& settings);

// The page margins for the setting: the margin on three sides, and the room
// the page header needs above the top margin.
bkRect pageMarginsFor(const OMPropAccessor& settings);

// True when one of the keys above differs between the two settings.
bool textSettingsDiffer(const OMPropAccessor& a, const OMPropAccessor& b);

#endif
