// Text runs with letter and word spacing or synthesised small capitals:
// measured a word at a time from their fonts' own measures, and drawn from
// the same measures, so that what the line breaker counted is what is drawn.
#include <algorithm>
#include <vector>

#include "bktextfmt_imp.h"

namespace {

// The upper-case copy of a small-capitals run and the widths of a word
// being drawn, per thread and only grown.
thread_local std::vector<lChar16> capitals;
thread_local std::vector<uint16_t> drawWidths;
thread_local std::vector<uint8_t> drawFlags;

const lChar16 kHyphen = '-';

bool setAsSmallCapital(const SourceItem& item, lChar16 ch) {
    return item.capsFont && (charProps(ch) & CH_PROP_LOWER);
}

uint16_t saturated(int width) {
    return uint16_t(std::clamp(width, 0, 0xFFFF));
}

// The end of the piece of text[start..length) that one font measures: a run
// of characters that are all small capitals or all not.
int caseRunEnd(const SourceItem& item, const lChar16* text, int start, int length) {
    bool small = setAsSmallCapital(item, text[start]);
    int end = start + 1;
    while (end < length && setAsSmallCapital(item, text[end]) == small)
        ++end;
    return end;
}

// Turns the widths one font measured from 0 over text[0..length) into
// widths from `running` with the run's spacing; returns the width after it.
// A soft hyphen's width counts only at a line end after it.
int addSpacing(const SourceItem& item, const lChar16* text, int length, uint16_t* widths,
               int running) {
    int measured = 0;  // the font's width of the characters before
    for (int i = 0; i < length; ++i) {
        int advance = widths[i] - measured;
        if (text[i] == BK_SOFT_HYPHEN) {
            widths[i] = saturated(running + advance);
            continue;
        }
        measured = widths[i];
        int step = 0;
        if (text[i] == ' ')
            step = std::max(advance + item.letterSpacing + item.wordSpacing, 0);
        else if (advance > 0)  // a combining mark stays on its letter
            step = std::max(advance + item.letterSpacing, (advance + 1) / 2);
        running += step;
        widths[i] = saturated(running);
    }
    return running;
}

// One word with its trailing spaces, continuing from `running`.
int measureWord(const SourceItem& item, const lChar16* text, int length, uint16_t* widths,
                uint8_t* flags, int running) {
    for (int start = 0; start < length;) {
        int end = caseRunEnd(item, text, start, length);
        const lChar16* piece = text + start;
        BkFont* font = item.font;
        if (setAsSmallCapital(item, text[start])) {
            capitals.assign(piece, text + end);
            for (lChar16& ch : capitals)
                ch = upperCaseOf(ch);
            piece = capitals.data();
            font = item.capsFont;
        }
        font->measureText(piece, end - start, widths + start, flags + start, kFormatMaxWidth, '?');
        running = addSpacing(item, text + start, end - start, widths + start, running);
        start = end;
    }
    return running;
}

}  // namespace

int measureStyledRun(const SourceItem& item, const lChar16* text, int length, uint16_t* widths,
                     uint8_t* flags, int maxWidth) {
    if (!item.font || length <= 0) return 0;
    int running = 0;
    for (int start = 0; start < length;) {
        int wordEnd = start;
        while (wordEnd < length && text[wordEnd] != ' ')
            ++wordEnd;
        int end = wordEnd;
        while (end < length && text[end] == ' ')
            ++end;
        running =
            measureWord(item, text + start, end - start, widths + start, flags + start, running);
        if (running > maxWidth) {
            int fits = start;
            while (fits < end && widths[fits] <= maxWidth)
                ++fits;
            const BkHyphenator* hyphenator = item.font->getHyphenator();
            if (fits < end && hyphenator && wordEnd > start)
                hyphenator->hyphenate(text + start, wordEnd - start, widths + start, flags + start,
                                      item.font->getCharWidth(kHyphen), maxWidth);
            return fits;
        }
        start = end;
    }
    return length;
}

int itemTextWidth(const SourceItem& item, uint32_t start, int count) {
    if (!item.font || !item.text || count <= 0) return 0;
    count = std::min(count, int(item.length > start ? item.length - start : 0));
    if (count <= 0) return 0;
    if (!isStyledRun(item)) return item.font->getTextWidth(item.text + start, count);
    if (drawWidths.size() < size_t(count)) {
        drawWidths.resize(size_t(count));
        drawFlags.resize(size_t(count));
    }
    const lChar16* text = item.text + start;
    measureStyledRun(item, text, count, drawWidths.data(), drawFlags.data(), kFormatMaxWidth);
    int last = count - 1;
    while (last > 0 && text[last] == BK_SOFT_HYPHEN)
        --last;
    return text[last] == BK_SOFT_HYPHEN ? 0 : drawWidths[size_t(last)];
}

void drawStyledWord(BkDrawBuf* buf, const SourceItem& item, int x, int baseline,
                    const lChar16* text, int length, bool addHyphen) {
    if (!item.font || length <= 0) return;
    if (drawWidths.size() < size_t(length)) {
        drawWidths.resize(size_t(length));
        drawFlags.resize(size_t(length));
    }
    measureStyledRun(item, text, length, drawWidths.data(), drawFlags.data(), kFormatMaxWidth);
    bool spaced = item.letterSpacing != 0;
    // Right to left, the pieces stand from the word's right edge leftwards.
    bool rightToLeft = getShapingDirection() == BK_SHAPE_RTL;
    int total = 0;
    for (int i = 0; i < length; ++i)
        if (text[i] != BK_SOFT_HYPHEN) total = drawWidths[size_t(i)];
    int before = 0;  // the width of what comes before `start`, soft hyphens left out
    for (int start = 0; start < length;) {
        lChar16 first = text[start];
        int end = start + 1;
        if (first != ' ' && first != BK_SOFT_HYPHEN && !spaced) {
            bool small = setAsSmallCapital(item, first);
            while (end < length && text[end] != ' ' && text[end] != BK_SOFT_HYPHEN &&
                   setAsSmallCapital(item, text[end]) == small)
                ++end;
        }
        if (first != ' ' && first != BK_SOFT_HYPHEN) {
            const lChar16* piece = text + start;
            BkFont* font = item.font;
            if (setAsSmallCapital(item, first)) {
                capitals.assign(piece, text + end);
                for (lChar16& ch : capitals)
                    ch = upperCaseOf(ch);
                piece = capitals.data();
                font = item.capsFont;
            }
            int after = before;
            for (int i = start; i < end; ++i)
                if (text[i] != BK_SOFT_HYPHEN) after = drawWidths[size_t(i)];
            int left = rightToLeft ? x + total - after : x + before;
            font->DrawTextString(buf, left, baseline - font->getBaseline(), piece, end - start, '?',
                                 nullptr, false, 0);
        }
        for (int i = start; i < end; ++i)
            if (text[i] != BK_SOFT_HYPHEN) before = drawWidths[size_t(i)];
        start = end;
    }
    if (addHyphen)
        item.font->DrawTextString(buf, x + before, baseline - item.font->getBaseline(), &kHyphen, 1,
                                  '?', nullptr, false, 0);
}
