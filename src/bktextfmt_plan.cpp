// The paragraph model of the optimal-fit breaker: a justified paragraph's
// runs measured and turned into boxes, glue and penalties, then the line
// ends the breaker chose turned back into positions in the runs.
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

// The breaker's input and the scratch of measuring, kept per thread and
// only grown.
struct PlanScratch {
    std::vector<BkBreakElement> elements;
    std::vector<ElementSource> sources;
    std::vector<uint16_t> widths;
    std::vector<uint8_t> flags;
    std::vector<int> breaks;
    BkOptimalBreaker breaker;
};
thread_local PlanScratch scratch;

bool isDigit(lChar16 ch) {
    return ch >= '0' && ch <= '9';
}

// URLs, e-mail addresses and words with digits are never hyphenated.
bool mayHyphenate(const lChar16* word, int length) {
    if (length < kMinHyphenatedWord || length > kHyphenatorMaxWord) return false;
    for (int i = 0; i < length; ++i) {
        lChar16 ch = word[i];
        if (isDigit(ch) || ch == '@' || ch == '/' || ch == '\\') return false;
    }
    return !(length > 4 && word[0] == 'w' && word[1] == 'w' && word[2] == 'w' && word[3] == '.');
}

class ModelBuilder {
public:
    explicit ModelBuilder(bool hyphenate) : hyphenate(hyphenate) {
        scratch.elements.clear();
        scratch.sources.clear();
    }

    void addBox(int32_t width) {
        if (width <= 0) return;
        if (!scratch.elements.empty() && scratch.elements.back().type == BK_BOX) {
            scratch.elements.back().width += width;
            return;
        }
        push(BkBreakElement{BK_BOX, 0, width, 0, 0, 0}, 0, 0);
    }

    // Adds a run's text; false when it cannot be measured.
    bool addRun(const SourceItem& item, uint32_t index) {
        if (!item.font) return false;
        hyphenWidth = item.font->getCharWidth('-') * kUnit;
        const BkHyphenator* hyphenator = hyphenate ? item.font->getHyphenator() : nullptr;
        if (item.font->getFontFamily() == css_ff_monospace) hyphenator = nullptr;
        for (uint32_t pos = 0; pos < item.length;) {
            uint32_t end = measureChunk(item, pos);
            if (hyphenator) markPoints(*hyphenator, item.text + pos, int(end - pos));
            addChunk(item, index, pos, end);
            pos = end;
        }
        return true;
    }

private:
    void push(const BkBreakElement& element, uint32_t item, uint32_t pos) {
        scratch.elements.push_back(element);
        scratch.sources.push_back(ElementSource{item, pos});
    }

    // Measures item.text[pos..] into the scratch arrays (relative to pos)
    // and returns where the chunk ends: after its last space when the
    // chunk does not reach the end.
    uint32_t measureChunk(const SourceItem& item, uint32_t pos) {
        uint32_t remaining = item.length - pos;
        if (scratch.widths.size() < remaining + 1) {
            scratch.widths.resize(remaining + 1);
            scratch.flags.resize(remaining + 1);
        }
        int fits = item.font->measureText(item.text + pos, int(remaining), scratch.widths.data(),
                                          scratch.flags.data(), kChunkWidth, '?');
        if (uint32_t(fits) >= remaining) return item.length;
        int cut = fits;
        while (cut > 0 && item.text[pos + cut - 1] != ' ')
            --cut;
        return pos + uint32_t(cut > 0 ? cut : std::max(fits, 1));
    }

    // Measuring marks at most the point of a word crossing its limit; the
    // breaker weighs every point, so the marks are made anew per word.
    void markPoints(const BkHyphenator& hyphenator, const lChar16* text, int length) {
        uint8_t* flags = scratch.flags.data();
        for (int i = 0; i < length; ++i)
            flags[i] &= uint8_t(~BK_MEASURE_HYPHEN_POINT);
        for (int start = 0; start < length;) {
            if (text[start] == ' ') {
                ++start;
                continue;
            }
            int end = start;
            while (end < length && text[end] != ' ')
                ++end;
            if (mayHyphenate(text + start, end - start))
                hyphenator.markAllPoints(text + start, end - start, flags + start);
            start = end;
        }
    }

    void addChunk(const SourceItem& item, uint32_t index, uint32_t pos, uint32_t end) {
        const uint16_t* widths = scratch.widths.data();
        const uint8_t* flags = scratch.flags.data();
        int32_t previous = 0;  // running width before character k, pixels
        for (uint32_t k = 0; k < end - pos; ++k) {
            lChar16 ch = item.text[pos + k];
            uint8_t flag = flags[k];
            if (ch == BK_SOFT_HYPHEN) {
                push(BkBreakElement{BK_PENALTY, 1, (widths[k] - previous) * kUnit, 0, 0,
                                    kHyphenPenalty},
                     index, pos + k);
                continue;
            }
            int32_t width = (widths[k] - previous) * kUnit;
            previous = widths[k];
            if (flag & BK_MEASURE_SPACE) {
                addSpace(width, index, pos + k);
                continue;
            }
            addBox(width);
            // A dash or hyphen before a space breaks at the space: the
            // space would otherwise begin the next line.
            bool spaceFollows = pos + k + 1 < item.length && item.text[pos + k + 1] == ' ';
            if (spaceFollows) continue;
            if (ch == kEmDash || ch == kEnDash)
                push(BkBreakElement{BK_PENALTY, 0, 0, 0, 0, kDashPenalty}, index, pos + k);
            else if (flag & BK_MEASURE_HYPHEN_MINUS)
                push(BkBreakElement{BK_PENALTY, 1, 0, 0, 0, kHyphenPenalty}, index, pos + k);
            else if (flag & BK_MEASURE_HYPHEN_POINT)
                push(BkBreakElement{BK_PENALTY, 1, hyphenWidth, 0, 0, kHyphenPenalty}, index,
                     pos + k);
        }
    }

    // Spaces in a row are one glue; its break ends the line after the last.
    void addSpace(int32_t width, uint32_t index, uint32_t pos) {
        if (!scratch.elements.empty() && scratch.elements.back().type == BK_GLUE) {
            BkBreakElement& glue = scratch.elements.back();
            glue.width += width;
            glue.stretch = glue.width / 2;
            glue.shrink = glue.width / 3;
            scratch.sources.back() = ElementSource{index, pos};
            return;
        }
        push(BkBreakElement{BK_GLUE, 0, width, width / 2, width / 3, 0}, index, pos);
    }

    bool hyphenate;
    int32_t hyphenWidth = 0;
};

bool buildModel(const SourceItem* items, uint32_t first, uint32_t end, int indent, bool hyphenate) {
    ModelBuilder builder(hyphenate);
    builder.addBox(indent * kUnit);
    for (uint32_t i = first; i < end; ++i) {
        if (items[i].flags & FMT_IMAGE) return false;
        if (isStyledRun(items[i])) return false;  // measured apart: first-fit sets it
        if (!builder.addRun(items[i], i)) return false;
        if (scratch.elements.size() > size_t(kBreakMaxElements)) return false;
    }
    return true;
}

}  // namespace

bool planParagraph(const SourceItem* items, uint32_t first, uint32_t end, int width, int indent,
                   std::vector<PlannedBreak>& plan) {
    plan.clear();
    if (width <= 0) return false;
    BkBreakParams params;
    params.lineWidth = width * kUnit;
    // A line that starts inside a hyphenated word is measured from there when
    // placed, so its kerning at the break may differ by a pixel or two from
    // the whole word's: the ragged last line keeps that much room, the
    // justified lines absorb it in their spaces.
    params.lastLineMargin = kLastLineMargin * kUnit;
    bool modelHyphenated = false;
    for (size_t p = 0; p < sizeof kPasses / sizeof kPasses[0]; ++p) {
        const Pass& pass = kPasses[p];
        bool rebuild = p == 0 || pass.hyphenate != modelHyphenated;
        if (rebuild && !buildModel(items, first, end, indent, pass.hyphenate)) return false;
        modelHyphenated = pass.hyphenate;
        params.tolerance = pass.tolerance;
        const std::vector<BkBreakElement>& elements = scratch.elements;
        if (!scratch.breaker.run(elements.data(), int(elements.size()), params, scratch.breaks))
            continue;
        for (int at : scratch.breaks) {
            if (at >= int(elements.size())) break;  // the paragraph end
            const ElementSource& source = scratch.sources[size_t(at)];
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
