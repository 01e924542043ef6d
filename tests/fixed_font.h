// A font for layout tests whose every character is `advance` pixels wide, so
// that expected positions can be worked out by hand. It measures like the
// engine's fonts (the word crossing the limit is measured whole and given to
// its hyphenator, when one is set) and logs what it draws instead of drawing glyphs.
#ifndef OMBREL_TESTS_FIXED_FONT_H
#define OMBREL_TESTS_FIXED_FONT_H

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bkfont.h"

// Offers a break with a hyphen after every character of a word.
class HyphenateEverywhere : public BkHyphenator {
public:
    bool hyphenate(const lChar16*, int length, uint16_t*, uint8_t* flags, int, int) const override {
        for (int i = 0; i + 1 < length; ++i)
            flags[i] |= BK_MEASURE_HYPHEN_POINT;
        return true;
    }
};

class FixedFont : public BkFont {
public:
    FixedFont(int advance = 10, int height = 20, int baseline = 16)
        : advance(advance), height(height), baseline(baseline) {}

    // What measuring hyphenates with; null: never. Lent.
    const BkHyphenator* hyphenator = nullptr;

    bool getGlyphInfo(lChar16, glyphInfo*) override { return false; }
    int measureText(const lChar16* text, int len, uint16_t* widths, uint8_t* flags, int maxWidth,
                    lChar16) override {
        if (len <= 0) return 0;
        int running = 0;
        int fits = len;
        for (int i = 0; i < len; ++i) {
            flags[i] = flagsOf(text[i]);
            widths[i] = uint16_t(std::min(running + advance, 0xFFFF));
            if (text[i] != BK_SOFT_HYPHEN) running += advance;
            if (running > maxWidth) {
                fits = i;
                break;
            }
        }
        if (fits == len) return fits;
        int start = fits;
        while (start > 0 && text[start - 1] != ' ')
            --start;
        int end = fits + 1;
        for (; end < len && text[end] != ' '; ++end) {
            flags[end] = flagsOf(text[end]);
            running += advance;
            widths[end] = uint16_t(std::min(running, 0xFFFF));
        }
        if (hyphenator)
            hyphenator->hyphenate(text + start, end - start, widths + start, flags + start, advance,
                                  maxWidth);
        return fits;
    }
    int getTextWidth(const lChar16*, int len) override { return len * advance; }
    bool getGlyphImage(lChar16, uint8_t*) override { return false; }
    int getBaseline() override { return baseline; }
    int getHeight() override { return height; }
    int getCharWidth(lChar16) override { return advance; }
    lString8 getTypeFace() const override { return lString8("Fixed"); }
    int getFontFamily() const override { return css_ff_monospace; }
    // Logs one line per call: "X,Y:text", then "-" for an added hyphen,
    // "~S" for a letter spacing of S (26.6), "/F" for decoration flags in hex
    // and "#RRGGBB" for a text colour other than black.
    void DrawTextString(BkDrawBuf* buf, int x, int y, const lChar16* text, int len, lChar16,
                        const uint32_t*, bool addHyphen, uint32_t flags,
                        int32_t letterSpacing = 0) override {
        drawn += std::to_string(x) + "," + std::to_string(y) + ":";
        for (int i = 0; i < len; ++i)
            drawn += char(text[i]);
        if (addHyphen) drawn += "-";
        if (letterSpacing) drawn += "~" + std::to_string(letterSpacing);
        if (flags) {
            char hex[16];
            snprintf(hex, sizeof(hex), "/%X", flags);
            drawn += hex;
        }
        if (buf->getTextColor() != 0) {
            char hex[16];
            snprintf(hex, sizeof(hex), "#%06X", buf->getTextColor());
            drawn += hex;
        }
        drawn += "\n";
    }
    bool isNull() const override { return false; }
    void clear() override {}

    std::string drawn;

private:
    static uint8_t flagsOf(lChar16 ch) {
        if (ch == ' ') return BK_MEASURE_SPACE | BK_MEASURE_BREAK_AFTER;
        if (ch == BK_SOFT_HYPHEN) return BK_MEASURE_BREAK_AFTER;
        if (ch == '-') return BK_MEASURE_HYPHEN_MINUS;
        return 0;
    }

    int advance;
    int height;
    int baseline;
};

// Hands out one FixedFont per pixel size (advance half the size) and
// remembers what was asked for.
class FixedFontManager : public BkFontManager {
public:
    void gc() override {}
    BkFontRef GetFont(int size, int weight, bool italic, int, const lString8&) override {
        requests.push_back(std::to_string(size) + "/" + std::to_string(weight) +
                           (italic ? "i" : ""));
        BkFontRef& font = fonts[size];
        if (font.isNull()) font = BkFontRef(new FixedFont(size / 2, size, size * 3 / 4));
        return font;
    }
    bool RegisterFont(const lString8&) override { return true; }
    bool Init(const lString8&) override { return true; }
    int GetFontCount() override { return 1; }
    void clearGlyphCache() override {}

    std::string drawnBy(int size) {
        BkFontRef& font = fonts[size];
        return font.isNull() ? std::string() : static_cast<FixedFont*>(font.get())->drawn;
    }
    void forgetDrawn() {
        for (auto& entry : fonts)
            if (!entry.second.isNull()) static_cast<FixedFont*>(entry.second.get())->drawn.clear();
    }

    std::map<int, BkFontRef> fonts;
    std::vector<std::string> requests;
};

#endif
