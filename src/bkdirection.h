// The direction of the short texts a book is known by outside its pages
// (its title, its authors' names) and of the book as a whole: a `dir`
// attribute read, inherited or resolved by the text's first strong
// character; a language tag's script; the text wrapped in Unicode isolates
// so that whatever lays it out (the window manager, a list, a dialog) sets
// it in that direction; and its display order for one line (GNU FriBidi).
//
// The page text's own bidi is the formatter's business; these functions
// work on one line of a few hundred characters and allocate freely.
#ifndef OMBREL_BKDIRECTION_H
#define OMBREL_BKDIRECTION_H

#include "bkstring.h"

// A resolved base direction.
enum class BkTextDirection { Ltr, Rtl };

// What a `dir` attribute says. Unset: absent or a value outside the three.
enum class BkDeclaredDirection { Unset, Ltr, Rtl, Auto };

// "ltr", "rtl".
const char* directionName(BkTextDirection direction);

// The value of a `dir` attribute: "ltr", "rtl" or "auto" in any letter case
// with blanks around; anything else is Unset (an invalid value is ignored,
// as if absent).
BkDeclaredDirection parseDirAttribute(const lString16& value);

// The direction of the text's first strong character (left-to-right
// letters; Hebrew, Arabic and the other right-to-left scripts), skipping
// what isolates (LRI, RLI, FSI ... PDI) enclose; `fallback` when there is
// none.
BkTextDirection firstStrongDirection(const lString16& text,
                                     BkTextDirection fallback = BkTextDirection::Ltr);

// The base direction of a text whose own `dir` says `own` inside an element
// whose `dir` says `inherited`: the nearest of the two that is ltr or rtl;
// auto (or neither set) resolves by the text's first strong character,
// left to right without one.
BkTextDirection resolveDirection(BkDeclaredDirection own, BkDeclaredDirection inherited,
                                 const lString16& text);

// Whether a BCP 47 tag names a language written right to left ("ar",
// "he-IL", "fa", "ur", "yi" ...) or a right-to-left script ("ku-Arab",
// "az-Arab"); a Latin or Cyrillic script subtag wins over the language
// ("ku-Latn"). Case is ignored; an empty tag is not.
bool isRightToLeftLanguage(const lString16& tag);

// The text as one isolate of the direction (RLI or LRI, the text, PDI),
// with the text's own embeddings and isolates balanced first: a closing
// mark without its opening one is left out and the marks left open are
// closed, so nothing inside leaks out into what surrounds the isolate.
lString16 isolateText(const lString16& text, BkTextDirection direction);

// The text in display order, left to right, as one line of the base
// direction: the Unicode bidi algorithm (FriBidi) with mirrored brackets,
// the explicit directional marks taken out.
lString16 visualOrder(const lString16& text, BkTextDirection direction);

#endif
