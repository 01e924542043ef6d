// The engine context: the services a document view styles, measures, draws
// and exports with. It owns a font manager, the hyphenation of its fonts and
// the style records shared between elements, and lends them to the views
// built on it. Two contexts share nothing of these, so views with different
// fonts and dictionaries live side by side, each context used by one thread
// at a time.
//
// Measuring, styling and drawing keep no state of their own outside the
// context, the document and the draw buffer. Still process-wide below this
// layer, and not synchronised: the memory pools of the tree nodes, of
// SharedRef counter records and of string chunks, the counts of the shared
// empty reference and strings (all plain counters, to keep the hot paths
// free of atomics), the installed logger and the fatal error handler. A
// second thread needs the pools and counters made safe before it styles or
// lays out.
#ifndef OMBREL_BKENGINE_H
#define OMBREL_BKENGINE_H

#include <memory>

#include "bkfont.h"
#include "bkhyph.h"
#include "bkref.h"
#include "bkstring.h"
#include "bkstyle.h"

class BkStream;
class ldomDocument;
class ldomElement;

// Synthesised small capitals: the lower-case letters of small-caps text are
// set as capitals at this share of the text's font size, where the capitals
// of most faces come out near the height of their lower-case letters.
const int kSmallCapsPercent = 75;
// Emphasis marks are drawn at this share of their text's font size.
const int kEmphasisMarkPercent = 50;

class BkEngine {
public:
    // A FreeType font manager with no font directory and no fonts;
    // measuring does not hyphenate until loadHyphenation.
    BkEngine();
    // The same with another font manager (owned from here on).
    explicit BkEngine(std::unique_ptr<BkFontManager> fontManager);
    // Fonts still referenced elsewhere stay usable (without hyphenation).
    ~BkEngine();
    BkEngine(const BkEngine&) = delete;
    BkEngine& operator=(const BkEngine&) = delete;

    // The context of views made without one: the reader's and the
    // command-line tool's. Made on first use; releaseDefaultInstance frees it
    // (before destroyAllPools), and a later use makes a fresh one.
    static BkEngine& defaultInstance();
    static void releaseDefaultInstance();

    // Replaces the font manager by a new one for `fontDir` (no fonts
    // registered yet, the hyphenation kept); the result of its Init.
    bool initFonts(const lString8& fontDir);
    BkFontManager& fonts() { return *fontManager; }

    // Turns hyphenation on for this context's fonts: with the dictionary read
    // from `stream`, or, when that fails (null, unreadable, damaged; false),
    // by the vowel-consonant rule.
    bool loadHyphenation(const SharedRef<BkStream>& stream);
    // Drops the dictionary; measuring goes on hyphenating by the rule.
    void unloadHyphenation() { hyphenation.unloadDictionary(); }
    // Turns hyphenation off (lines break between words only) or on again,
    // keeping the dictionary; views lay out anew to show it.
    void setHyphenating(bool on);
    bool isHyphenating() const { return hyphenating; }
    // The loaded dictionary, null when there is none. Lent.
    HyphMan* getHyphDictionary() const { return hyphenation.getDictionary(); }

    // The font for a style's request: from `embedded` (a document's own
    // faces) when the request names one of its families first, else the
    // manager's; null when the manager has none.
    BkFontRef requestFont(const BkFontRequest& request, BkEmbeddedFonts* embedded = nullptr);

    // Styles every element forEachStyledElement visits, parents first: its
    // style (initFormatData), then its font: the parent's when the request
    // would be the same, else the manager's, falling back to the parent's
    // when the manager gives none (text is still drawn, in the wrong size
    // rather than not at all). The document's embedded fonts are matched
    // before the manager's faces. For the root's children the document's
    // default style and font stand in for the parent's; call after setting
    // them.
    void styleDocument(ldomDocument* document, const BkStyleSheet& sheet);

private:
    class FontsAsked;
    void assignFont(ldomDocument* document, ldomElement* element, FontsAsked& fonts);
    void assignSmallCapsFont(ldomDocument* document, const BkFontRef& font, const BkCssStyle& style,
                             FontsAsked& fonts);
    void assignMarkFont(ldomDocument* document, const BkFontRef& font, const BkCssStyle& style,
                        FontsAsked& fonts);
    void styleParts(ldomDocument* document, ldomElement* element, const BkStyleSheet& sheet,
                    FontsAsked& fonts);

    BkHyphenation hyphenation;
    bool hyphenating = false;
    std::unique_ptr<BkFontManager> fontManager;
    BkStyleCache styles;
};

// The record that stands in for the parent of the document's root and of its
// direct children, from the render's base font (see documentDefaultStyle).
BkCssStyle documentDefaultStyle(BkFont& baseFont, int interlinePercent);

#endif
