// Internals of the text formatter shared by its .cpp files. No public
// header includes this one.
#ifndef OMBREL_BKTEXTFMT_IMP_H
#define OMBREL_BKTEXTFMT_IMP_H

#include <cstdint>
#include <vector>

#include "bktextfmt.h"

// A line end chosen ahead for a paragraph: the line ends after character
// `pos` of item `item`; `hyphen` when a hyphen is drawn there.
struct PlannedBreak {
    uint32_t item;
    uint32_t pos;
    bool hyphen;
};

// Chooses the line ends of the justified paragraph items[first..end) for
// lines of `width` pixels by optimal fit, the first line starting `indent`
// pixels in. False (plan empty) when the paragraph holds a picture or a run
// without a font, is too long for the search, or no choice keeps every
// line's spaces between their shrink and the loosest stretch allowed; the
// caller then breaks it first-fit.
class ParagraphBidi;
// The paragraph's words are measured by their levels (`bidi`, analysed for
// this paragraph), as they are drawn.
bool planParagraph(const SourceItem* items, uint32_t first, uint32_t end, int width, int indent,
                   const ParagraphBidi& bidi, std::vector<PlannedBreak>& plan);

// Whether the text run is measured and drawn apart from its font's own
// measuring: letter or word spacing, or synthesised small capitals.
inline bool isStyledRun(const SourceItem& item) {
    return item.letterSpacing != 0 || item.wordSpacing != 0 || item.capsFont != nullptr;
}

// Measures text[0..length) of a styled run (a part of item.text) as
// BkFont::measureText does: cumulative widths with the run's spacing, the
// measure flags, the number of characters that fit in `maxWidth`, and the
// word that crosses the limit measured whole and handed to the font's
// hyphenator. Work stops after that word. A space's step is never negative
// and a letter's never less than half its advance, so that negative spacing
// cannot pile glyphs onto each other.
int measureStyledRun(const SourceItem& item, const lChar16* text, int length, uint16_t* widths,
                     uint8_t* flags, int maxWidth);

// Draws a word of a styled run with its baseline at `baseline` and its left
// edge at x: letter by letter where letters are spaced, else in runs of one
// font; small capitals from item.capsFont. Spaces and soft hyphens draw
// nothing; `addHyphen` appends a hyphen.
void drawStyledWord(BkDrawBuf* buf, const SourceItem& item, int x, int baseline,
                    const lChar16* text, int length, bool addHyphen);

// The widths and measure flags of characters pos..pos+count-1 of item
// `item` as measureText gives them from pos (widths cumulative from there),
// out of the paragraph planned last on this thread, so that placing its
// lines measures little again: a piece of a word the characters begin or
// end with shapes on its own and is measured anew. False, when that
// paragraph does not hold the item or was not planned, or the characters
// hold no whole word.
bool plannedLineWidths(uint32_t item, uint32_t pos, uint32_t count, const ParagraphBidi& bidi,
                       uint16_t* widths, uint8_t* flags);

// Measures text[0..length) with `font` as BkFont::measureText does. With
// `levels` (one a character; null: none) it measures in pieces of one level
// each, shaped in that level's direction: the words are cut at level
// changes when drawn, so each drawn piece measures what it was measured.
int measureByLevels(BkFont* font, const lChar16* text, int length, const uint8_t* levels,
                    uint16_t* widths, uint8_t* flags, int maxWidth);

// The directions of one paragraph while it is broken into lines: its base
// direction and, when it holds text that the bidirectional algorithm must
// place, the level of each of its characters. Paragraphs of left-to-right
// text alone take none (the fast path: a scan of their characters).
class ParagraphBidi {
public:
    // Analyses items[first..end): base direction from the first item's
    // FMT_DIR_ flags, levels when the paragraph needs them. Inline scopes
    // (FMT_BIDI_SCOPE items) become the algorithm's controls around their
    // items; deeper nesting than the algorithm keeps is ignored by it.
    void analyse(const SourceItem* items, uint32_t first, uint32_t end);
    bool rightToLeft() const { return rtl; }
    // Whether the characters carry levels (else all stand at level 0).
    bool leveled() const { return withLevels; }
    // The level of character `pos` of item `item` (an item analysed last).
    uint8_t levelAt(uint32_t item, uint32_t pos) const {
        return withLevels ? levels[itemStart[item - firstItem] + pos] : 0;
    }
    // The levels of item `item` from character `pos` on; null without levels.
    const uint8_t* levelsFrom(uint32_t item, uint32_t pos) const {
        return withLevels ? levels + itemStart[item - firstItem] + pos : nullptr;
    }

private:
    bool needsLevels(const SourceItem* items, uint32_t first, uint32_t end) const;
    void collectText(const SourceItem* items, uint32_t first, uint32_t end);

    bool rtl = false;
    bool withLevels = false;
    uint32_t firstItem = 0;
    std::vector<uint32_t> itemStart;  // by item - firstItem: its first character in `chars`
    std::vector<lChar16> chars;       // the paragraph's text with scope controls
    const uint8_t* levels = nullptr;  // by character of `chars`
};

// The room a run's emphasis marks and an underline off its face's place
// take beyond its font, in pixels from its baseline: `above` up to the top
// of marks or an underline over it, `below` down to the bottom of marks or
// an underline below its descenders; 0 where they take none. Drawing puts
// them exactly there.
struct DecorationRoom {
    int above;
    int below;
};
DecorationRoom decorationRoomOf(const SourceItem& item, const FormattedDecoration& decoration);

#endif
