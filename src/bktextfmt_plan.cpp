// The paragraph model of the optimal-fit breaker: a justified paragraph's
// runs measured once, turned into boxes, glue and penalties for each pass of
// the search, and the line ends the breaker chose turned back into positions
// in the runs. The measured widths stay until the next paragraph is planned,
// so that placing the lines need not measure them again.
#include <algorithm>

#include "bkcss.h"
#include "bklinebreak.h"
#include "bktextfmt_imp.h"

namespace {

// Breaker units: 1/64 pixel, so a space's stretch and shrink keep their
// fractions.
const int32_t kUnit = 64;
// A run is measured in chunks of this many pixels: measured widths are
// 16-bit.
const int kChunkWidth = 30000;
// A paragraph of more characters than this would hold more elements than
// the search takes: it is not measured for it at all.
const uint32_t kMaxPlannedCharacters = 8u * kBreakMaxElements;
const int32_t kHyphenPenalty = 50;
const int kLastLineMargin = 2;  // pixels
// Two letters before a point and two or three after it leave nothing to
// break in a shorter word.
const int kMinHyphenatedWord = 5;
// A line may end after a dash that joins two words, at a small cost.
const lChar16 kEmDash = 0x2014;
const lChar16 kEnDash = 0x2013;
const int32_t kDashPenalty = 30;
// Passes from strict to loose: a paragraph that can be set without hyphens
// and with spaces at most one stretch wide is set so (hyphens cost more
// than slightly wider spaces); otherwise hyphens and wider spaces in turn.
struct Pass {
    bool hyphenate;
    double tolerance;
};
const Pass kPasses[] = {{false, 1.0}, {true, 2.0}, {true, 10.0}};

struct ElementSource {
    uint32_t item;
    uint32_t pos;  // the character the element's break ends the line after
};

// The runs of the paragraph last planned: each item's characters as
// measureText gives them from the item's start (a soft hyphen's entry holds
// the line ending there, hyphen drawn), with their measure flags, no
// hyphenation point among them.
struct MeasuredParagraph {
    const SourceItem* items = nullptr;  // null: nothing measured
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t characters = 0;       // entries in use
    std::vector<uint32_t> starts;  // by item - first: its first entry
    std::vector<int32_t> widths;   // pixels; may hold more than `characters`
    std::vector<uint8_t> flags;
};

// The breaker's input and the scratch of measuring, kept per thread and
// only grown.
struct PlanScratch {
    MeasuredParagraph measured;
    std::vector<uint8_t> marked;  // the flags with a pass's hyphenation points
    std::vector<uint16_t> chunkWidths;
    std::vector<uint8_t> chunkFlags;
    std::vector<BkBreakElement> elements;
    std::vector<ElementSource> sources;
    std::vector<int> breaks;
    BkOptimalBreaker breaker;
};
thread_local PlanScratch planScratch;

bool isDigit(lChar16 ch) {
    return ch >= '0' && ch <= '9';
}

// Digits and the signs of URLs and e-mail addresses: a word that holds one
// is never hyphenated. All lie at or below the backslash, which most
// letters of a text do not.
bool blocksHyphenation(lChar16 ch) {
    return ch <= '\\' && (isDigit(ch) || ch == '@' || ch == '/' || ch == '\\');
}

// `blocked`: the word holds a character that blocksHyphenation.
bool mayHyphenate(const lChar16* word, int length, bool blocked) {
    if (blocked || length < kMinHyphenatedWord || length > kHyphenatorMaxWord) return false;
    return !(length > 4 && word[0] == 'w' && word[1] == 'w' && word[2] == 'w' && word[3] == '.');
}

// ------------------------------------------------------------ measuring

// Where a chunk measured from pos ends: after its last space when it does
// not reach the item's end (a word is never shaped in two pieces).
uint32_t chunkEnd(const SourceItem& item, uint32_t pos, int fits) {
    uint32_t remaining = item.length - pos;
    if (uint32_t(fits) >= remaining) return item.length;
    int cut = fits;
    while (cut > 0 && item.text[pos + cut - 1] != ' ')
        --cut;
    return pos + uint32_t(cut > 0 ? cut : std::max(fits, 1));
}

// The width carried past entry `last`: a soft hyphen's entry holds its
// hyphen, which later characters do not.
int32_t carriedWidth(const SourceItem& item, const int32_t* widths, uint32_t from, uint32_t last,
                     int32_t before) {
    for (uint32_t k = last + 1; k > from; --k)
        if (item.text[k - 1] != BK_SOFT_HYPHEN) return widths[k - 1];
    return before;
}

// Measures the item into its entries from `base` on.
void measureItem(const SourceItem& item, size_t base, const uint8_t* levels, PlanScratch& s) {
    MeasuredParagraph& measured = s.measured;
    int32_t* widths = measured.widths.data() + base;
    uint8_t* flags = measured.flags.data() + base;
    int32_t carried = 0;
    for (uint32_t pos = 0; pos < item.length;) {
        uint32_t remaining = item.length - pos;
        if (s.chunkWidths.size() < remaining + 1) {
            s.chunkWidths.resize(remaining + 1);
            s.chunkFlags.resize(remaining + 1);
        }
        int fits = measureByLevels(item.font, item.text + pos, int(remaining),
                                   levels ? levels + pos : nullptr, s.chunkWidths.data(),
                                   s.chunkFlags.data(), kChunkWidth);
        uint32_t end = chunkEnd(item, pos, fits);
        // Read through locals: the flags written could otherwise be the
        // vectors' own pointers, read again for every character.
        const uint16_t* chunkWidths = s.chunkWidths.data();
        const uint8_t* chunkFlags = s.chunkFlags.data();
        for (uint32_t k = pos; k < end; ++k) {
            widths[k] = carried + chunkWidths[k - pos];
            flags[k] = chunkFlags[k - pos] & uint8_t(~BK_MEASURE_HYPHEN_POINT);
        }
        carried = carriedWidth(item, widths, pos, end - 1, carried);
        pos = end;
    }
}

// The most characters the item holds without a space between them.
uint32_t longestWord(const SourceItem& item) {
    uint32_t longest = 0;
    uint32_t run = 0;
    for (uint32_t k = 0; k < item.length; ++k) {
        run = item.text[k] == ' ' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// False when the paragraph holds a picture or a run without a font, is too
// long for the search, or holds a word of more characters than the line has
// pixels: no line could hold it, and measuring it whole for each chunk
// would take time quadratic in its length.
bool measureParagraph(const SourceItem* items, uint32_t first, uint32_t end, int width,
                      const ParagraphBidi& bidi, PlanScratch& s) {
    MeasuredParagraph& measured = s.measured;
    measured.items = nullptr;
    uint64_t characters = 0;
    for (uint32_t i = first; i < end; ++i) {
        if ((items[i].flags & FMT_IMAGE) || !items[i].font) return false;
        if (isStyledRun(items[i])) return false;  // measured apart: first-fit sets it
        // Breaks between characters without spaces, and lines stretched
        // between characters, are first-fit's.
        if (items[i].flags & (FMT_EAST_ASIAN | FMT_WORD_BREAK_MASK | FMT_LINE_BREAK_MASK))
            return false;
        characters += items[i].length;
    }
    if (characters > kMaxPlannedCharacters) return false;
    for (uint32_t i = first; i < end; ++i)
        if (items[i].length > uint32_t(width) && longestWord(items[i]) > uint32_t(width))
            return false;
    // Only grown: every entry up to `characters` is written below.
    if (measured.widths.size() < characters) {
        measured.widths.resize(characters);
        measured.flags.resize(characters);
    }
    measured.characters = uint32_t(characters);
    measured.starts.clear();
    uint32_t base = 0;
    for (uint32_t i = first; i < end; ++i) {
        measured.starts.push_back(base);
        measureItem(items[i], base, bidi.levelsFrom(i, 0), s);
        base += items[i].length;
    }
    measured.items = items;
    measured.first = first;
    measured.end = end;
    return true;
}

// ------------------------------------------------------------ the model

bool hyphenatesAuto(const SourceItem& item) {
    return !(item.flags & (FMT_HYPHENS_MANUAL | FMT_HYPHENS_NONE)) &&
           item.font->getFontFamily() != css_ff_monospace && item.font->getHyphenator();
}

// The item's flags with every point the hyphenator allows marked, into the
// marked scratch.
const uint8_t* markPoints(const SourceItem& item, const uint8_t* flags, PlanScratch& s) {
    if (s.marked.size() < item.length) s.marked.resize(item.length);
    uint8_t* marked = s.marked.data();
    std::copy(flags, flags + item.length, marked);
    const BkHyphenator& hyphenator = *item.font->getHyphenator();
    const lChar16* text = item.text;
    for (uint32_t start = 0; start < item.length;) {
        if (text[start] == ' ') {
            ++start;
            continue;
        }
        // One walk finds the word's end and whether it may be hyphenated.
        uint32_t end = start;
        bool blocked = false;
        for (; end < item.length && text[end] != ' '; ++end)
            blocked |= blocksHyphenation(text[end]);
        if (mayHyphenate(text + start, int(end - start), blocked))
            hyphenator.markAllPoints(text + start, int(end - start), marked + start);
        start = end;
    }
    return marked;
}

// Builds the elements from the measured runs in one walk over their
// characters. A word's letters add up into one pending box, written out
// when a glue or penalty follows it, so most characters only add their
// width (a character of no or negative width adds nothing).
class ModelBuilder {
public:
    ModelBuilder(PlanScratch& s, size_t characters) : elements(s.elements), sources(s.sources) {
        elements.clear();
        sources.clear();
        // Every element but the indent's box ends at a character.
        elements.reserve(characters + 1);
        sources.reserve(characters + 1);
    }

    void addBox(int32_t width) {
        if (width > 0) pendingBox += width;
    }

    void addItem(const SourceItem& item, uint32_t index, const int32_t* widths,
                 const uint8_t* flags) {
        int32_t hyphenWidth = item.font->getCharWidth('-') * kUnit;
        bool softHyphensBreak = !(item.flags & FMT_HYPHENS_NONE);
        const uint8_t kBreakFlags = BK_MEASURE_SPACE | BK_MEASURE_HYPHEN_MINUS |
                                    BK_MEASURE_HYPHEN_POINT | BK_MEASURE_BREAK_AFTER;
        const lChar16* text = item.text;
        int32_t previous = 0;  // running width before character k, pixels
        for (uint32_t k = 0; k < item.length; ++k) {
            lChar16 ch = text[k];
            uint8_t flag = flags[k];
            if (!(flag & kBreakFlags) && ch != kEmDash && ch != kEnDash && ch != BK_SOFT_HYPHEN) {
                addBox((widths[k] - previous) * kUnit);  // the letters of a word
                previous = widths[k];
                continue;
            }
            if (ch == BK_SOFT_HYPHEN) {
                if (softHyphensBreak)
                    addPenalty(1, (widths[k] - previous) * kUnit, kHyphenPenalty, index, k);
                continue;
            }
            int32_t width = (widths[k] - previous) * kUnit;
            previous = widths[k];
            if (flag & BK_MEASURE_SPACE) {
                addSpace(width, index, k);
                continue;
            }
            addBox(width);
            // A dash or hyphen before a space breaks at the space: the
            // space would otherwise begin the next line.
            bool spaceFollows = k + 1 < item.length && text[k + 1] == ' ';
            if (spaceFollows) continue;
            if (ch == kEmDash || ch == kEnDash)
                addPenalty(0, 0, kDashPenalty, index, k);
            else if (flag & BK_MEASURE_HYPHEN_MINUS)
                addPenalty(1, 0, kHyphenPenalty, index, k);
            else if (flag & BK_MEASURE_HYPHEN_POINT)
                addPenalty(1, hyphenWidth, kHyphenPenalty, index, k).optional = 1;
        }
    }

    // Writes out the box the paragraph ends with.
    void finish() { flushBox(); }

private:
    void flushBox() {
        if (pendingBox == 0) return;
        append(BK_BOX, 0, 0).width = pendingBox;
        pendingBox = 0;
    }

    // The element and its source are filled in place: a whole record built
    // aside and copied in would be read back before its parts are written
    // out.
    BkBreakElement& append(uint8_t type, uint32_t item, uint32_t pos) {
        ElementSource& source = sources.emplace_back();
        source.item = item;
        source.pos = pos;
        BkBreakElement& element = elements.emplace_back();
        element.type = type;
        return element;
    }

    BkBreakElement& addPenalty(uint8_t flagged, int32_t width, int32_t cost, uint32_t item,
                               uint32_t pos) {
        flushBox();
        BkBreakElement& penalty = append(BK_PENALTY, item, pos);
        penalty.flagged = flagged;
        penalty.width = width;
        penalty.penalty = cost;
        return penalty;
    }

    // Spaces in a row are one glue; its break ends the line after the last.
    void addSpace(int32_t width, uint32_t index, uint32_t pos) {
        flushBox();
        if (!elements.empty() && elements.back().type == BK_GLUE) {
            BkBreakElement& glue = elements.back();
            glue.width += width;
            glue.stretch = glue.width / 2;
            glue.shrink = glue.width / 3;
            sources.back().item = index;
            sources.back().pos = pos;
            return;
        }
        BkBreakElement& glue = append(BK_GLUE, index, pos);
        glue.width = width;
        glue.stretch = width / 2;
        glue.shrink = width / 3;
    }

    std::vector<BkBreakElement>& elements;
    std::vector<ElementSource>& sources;
    int32_t pendingBox = 0;  // letters since the last glue or penalty, breaker units
};

// The elements of the measured paragraph; false when there are more than
// the search takes.
bool buildModel(const SourceItem* items, int indent, bool hyphenate, PlanScratch& s) {
    const MeasuredParagraph& measured = s.measured;
    ModelBuilder builder(s, measured.characters);
    builder.addBox(indent * kUnit);
    for (uint32_t i = measured.first; i < measured.end; ++i) {
        const SourceItem& item = items[i];
        uint32_t start = measured.starts[i - measured.first];
        const int32_t* widths = measured.widths.data() + start;
        const uint8_t* flags = measured.flags.data() + start;
        if (hyphenate && hyphenatesAuto(item)) flags = markPoints(item, flags, s);
        builder.addItem(item, i, widths, flags);
        if (s.elements.size() > size_t(kBreakMaxElements)) return false;
    }
    builder.finish();
    return s.elements.size() <= size_t(kBreakMaxElements);
}

}  // namespace

bool planParagraph(const SourceItem* items, uint32_t first, uint32_t end, int width, int indent,
                   const ParagraphBidi& bidi, std::vector<PlannedBreak>& plan) {
    PlanScratch& s = planScratch;
    plan.clear();
    s.measured.items = nullptr;
    if (width <= 0 || !measureParagraph(items, first, end, width, bidi, s)) return false;
    BkBreakParams params;
    params.lineWidth = width * kUnit;
    // A line that starts inside a hyphenated word is measured from there when
    // placed, so its kerning at the break may differ by a pixel or two from
    // the whole word's: the ragged last line keeps that much room, the
    // justified lines absorb it in their spaces.
    params.lastLineMargin = kLastLineMargin * kUnit;
    // One model serves every pass: the hyphenation points are in it as
    // optional breaks, which a pass without hyphenation passes over. A
    // paragraph whose points would make more elements than the search
    // takes is tried without them only.
    bool hyphenated = buildModel(items, indent, true, s);
    if (!hyphenated && !buildModel(items, indent, false, s)) return false;
    for (size_t p = 0; p < sizeof kPasses / sizeof kPasses[0]; ++p) {
        const Pass& pass = kPasses[p];
        if (pass.hyphenate && !hyphenated) break;
        params.optionalBreaks = pass.hyphenate;
        params.tolerance = pass.tolerance;
        const std::vector<BkBreakElement>& elements = s.elements;
        bool found = p == 0 ? s.breaker.run(elements.data(), int(elements.size()), params, s.breaks)
                            : s.breaker.rerun(params, s.breaks);
        if (!found) continue;
        for (int at : s.breaks) {
            if (at >= int(elements.size())) break;  // the paragraph end
            const ElementSource& source = s.sources[size_t(at)];
            lChar16 ch = items[source.item].text[source.pos];
            // A hyphen-minus or soft hyphen is its own mark at a line end.
            bool hyphen = elements[size_t(at)].type == BK_PENALTY && ch != '-' &&
                          ch != BK_SOFT_HYPHEN && ch != kEmDash && ch != kEnDash;
            plan.push_back(PlannedBreak{source.item, source.pos, hyphen});
        }
        return true;
    }
    return false;
}

bool plannedLineWidths(uint32_t item, uint32_t pos, uint32_t count, const ParagraphBidi& bidi,
                       uint16_t* widths, uint8_t* flags) {
    const MeasuredParagraph& measured = planScratch.measured;
    if (!measured.items || item < measured.first || item >= measured.end || count == 0)
        return false;
    const SourceItem& source = measured.items[item];
    if (pos + count > source.length) return false;
    // A piece of a word shapes on its own: the piece a line begins with
    // after a break inside a word, and the one it ends with before such a
    // break, are measured anew; the words between come from the plan.
    const lChar16* text = source.text + pos;
    uint32_t head = 0;  // characters of the piece the line begins with
    if (pos > 0 && text[-1] != ' ')
        while (head < count && text[head] != ' ')
            ++head;
    uint32_t tail = count;  // where the piece it ends with begins
    if (pos + count < source.length && text[count - 1] != ' ')
        while (tail > head && text[tail - 1] != ' ')
            --tail;
    if (head >= tail) return false;  // no whole word in between
    const uint8_t* levels = bidi.levelsFrom(item, pos);
    if (head > 0)
        measureByLevels(source.font, text, int(head), levels, widths, flags, kFormatMaxWidth);
    size_t at = measured.starts[item - measured.first] + pos;
    const int32_t* entries = measured.widths.data() + at;
    int32_t from = head > 0 ? entries[head - 1] : pos == 0 ? 0 : entries[-1];
    int32_t to = head > 0 ? widths[head - 1] : 0;
    int32_t shift = to - from;
    for (uint32_t k = head; k < tail; ++k)
        widths[k] = uint16_t(std::clamp(entries[k] + shift, 0, 0xFFFF));
    std::copy(measured.flags.data() + at + head, measured.flags.data() + at + tail, flags + head);
    if (tail == count) return true;
    measureByLevels(source.font, text + tail, int(count - tail), levels ? levels + tail : nullptr,
                    widths + tail, flags + tail, kFormatMaxWidth);
    for (uint32_t k = tail; k < count; ++k)
        widths[k] = uint16_t(std::min(widths[k] + widths[tail - 1], 0xFFFF));
    return true;
}
