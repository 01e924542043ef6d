// typeset BOOK: how well the book is set at the options' size, from the
// layout's own lines, as "key: value" lines: justified rows, rows whose
// median word gap exceeds 1.5 and 2 times the natural space, the widest
// gap, rows wider than their column, lines a paragraph leaves alone at the
// top (widows) or the bottom (orphans) of a page, hyphenated lines and runs
// of more than two of them in a row.
//
// lines BOOK: the layout's lines themselves, one an output line with tab
// separated fields: the 1-based page, "left,right,width" (the first word's
// start and the ink's end, in pixels from the column's left edge, and the
// column's width), "-" when the line ends in a hyphen ("" otherwise), and
// the line's text as drawn (a line broken at a hyphenation point or a soft
// hyphen shows the hyphen).
#include <algorithm>
#include <string>
#include <vector>

#include "bkrender.h"
#include "cli.h"

namespace {

struct TypesetFigures {
    long justifiedRows = 0;
    long rowsOver150 = 0;
    long rowsOver200 = 0;
    int widestGap = 0;
    long overfullRows = 0;
    long widows = 0;
    long orphans = 0;
    long hyphenatedLines = 0;
    long hyphenRunsOverTwo = 0;
    int longestHyphenRun = 0;
};

int trailingSpaces(const SourceItem& item, const FormattedWord& word) {
    int count = 0;
    for (uint32_t k = word.length; k > 0 && item.text[word.start + k - 1] == ' '; --k)
        ++count;
    return count;
}

int naturalSpace(const SourceItem& item, const FormattedWord& word) {
    return item.font ? item.font->getCharWidth(' ') * trailingSpaces(item, word) : 0;
}

bool endsWithHyphen(const FormattedText& text, const FormattedLine& line) {
    const FormattedWord& last = line.words[line.wordCount - 1];
    if (last.flags & FMT_WORD_HYPHEN_POINT) return true;
    if (last.flags & FMT_WORD_IMAGE || last.length == 0) return false;
    lChar16 ch = text.item(last.item).text[last.start + last.length - 1];
    return ch == BK_SOFT_HYPHEN;
}

bool endsParagraph(const FormattedText& text, uint32_t index) {
    if (index + 1 >= text.lineCount()) return true;
    const FormattedLine& next = text.line(index + 1);
    const FormattedWord& first = next.words[0];
    return first.start == 0 && (text.item(first.item).flags & FMT_ALIGN_MASK) != 0;
}

// Word gaps of a justified row, as multiples of the natural space.
void countGaps(const FormattedText& text, const FormattedLine& line, TypesetFigures& figures) {
    std::vector<double> ratios;
    for (uint32_t k = 0; k + 1 < line.wordCount; ++k) {
        const FormattedWord& word = line.words[k];
        if (!(word.flags & FMT_WORD_SPACE) || (word.flags & FMT_WORD_IMAGE)) continue;
        const SourceItem& item = text.item(word.item);
        int natural = naturalSpace(item, word);
        if (natural <= 0) continue;
        int gap = line.words[k + 1].x - word.x - (word.width - natural);
        figures.widestGap = std::max(figures.widestGap, gap);
        ratios.push_back(double(gap) / natural);
    }
    if (ratios.empty()) return;
    ++figures.justifiedRows;
    std::sort(ratios.begin(), ratios.end());
    double middle = ratios[ratios.size() / 2];
    if (middle > 1.5) ++figures.rowsOver150;
    if (middle > 2.0) ++figures.rowsOver200;
}

int pageOf(const BkPageList& pages, int y) {
    auto found = std::upper_bound(
        pages.begin(), pages.end(), y,
        [](int row, const BkPageRecord& page) { return row < page.start + page.height; });
    return int(found - pages.begin());
}

void countBlock(const FormattedText& text, int top, const BkPageList& pages,
                TypesetFigures& figures, int& hyphenRun) {
    uint32_t count = text.lineCount();
    for (uint32_t i = 0; i < count; ++i) {
        const FormattedLine& line = text.line(i);
        if (line.wordCount == 0) continue;
        if (text.lineInkRight(i) > text.width()) ++figures.overfullRows;
        if ((line.paragraph & 0xFF) == FMT_ALIGN_JUSTIFY && !endsParagraph(text, i))
            countGaps(text, line, figures);
        if (endsWithHyphen(text, line)) {
            ++figures.hyphenatedLines;
            if (++hyphenRun == 3) ++figures.hyphenRunsOverTwo;
            figures.longestHyphenRun = std::max(figures.longestHyphenRun, hyphenRun);
        } else {
            hyphenRun = 0;
        }
    }
    if (count < 2) return;
    auto page = [&](uint32_t i) { return pageOf(pages, top + text.line(i).y); };
    if (page(0) != page(1)) ++figures.orphans;
    if (page(count - 1) != page(count - 2)) ++figures.widows;
}

void writeCount(const char* key, long value) {
    writeOut(std::string(key) + ": " + std::to_string(value) + "\n");
}

void writePercent(const char* key, long part, long whole) {
    char line[96];
    snprintf(line, sizeof line, "%s: %ld (%.1f %%)\n", key, part,
             whole > 0 ? 100.0 * part / whole : 0.0);
    writeOut(std::string(line));
}

// Calls `visit` with each paragraph block's lines and its top, in order.
template <typename Visit>
void forEachFormattedBlock(BkDocView& view, Visit visit) {
    view.getDocument()->getRootNode()->forEachNode([&](ldomNode* node) {
        if (node->isText() || node->isRoot()) return;
        ldomElement* element = static_cast<ldomElement*>(node);
        if (element->getRenderingMethod() != ldomElement::RENDER_FINAL) return;
        bkdomElementFormatRec box = element->absoluteRect();
        if (box.width <= 0) return;
        FormattedText text;
        formatFinalBlock(element, text, box.width);
        visit(text, box.y);
    });
}

// The text a line shows: its words as drawn, tabs and line ends as spaces
// so that the line stays one field.
std::string lineText(const FormattedText& text, const FormattedLine& line) {
    lString16 shown;
    for (uint32_t k = 0; k < line.wordCount; ++k) {
        const FormattedWord& word = line.words[k];
        if (word.flags & FMT_WORD_IMAGE) continue;
        const lChar16* chars = text.item(word.item).text + word.start;
        for (uint32_t c = 0; c < word.length; ++c)
            if (chars[c] != BK_SOFT_HYPHEN) shown += chars[c] < 0x20 ? lChar16(' ') : chars[c];
    }
    if (endsWithHyphen(text, line)) shown += lChar16('-');
    return encodeUtf8(shown).c_str();
}

int runLines(const CliOptions& options) {
    BkDocView view;
    if (!setUpEngine(options)) return kExitFailed;
    if (!openLaidOutBook(view, options)) return kExitFailed;
    const BkPageList& pages = view.getPages();
    forEachFormattedBlock(view, [&](const FormattedText& text, int top) {
        for (uint32_t i = 0; i < text.lineCount(); ++i) {
            const FormattedLine& line = text.line(i);
            if (line.wordCount == 0) continue;
            int page = pageOf(pages, top + line.y) + 1;
            if (!pageInRange(options, page)) continue;
            writeOut(std::to_string(page) + "\t" + std::to_string(text.lineInkLeft(i)) + "," +
                     std::to_string(text.lineInkRight(i)) + "," + std::to_string(text.width()) +
                     "\t" + (endsWithHyphen(text, line) ? "-" : "") + "\t" + lineText(text, line) +
                     "\n");
        }
    });
    return kExitOk;
}

int runTypeset(const CliOptions& options) {
    BkDocView view;
    if (!setUpEngine(options)) return kExitFailed;
    if (!openLaidOutBook(view, options)) return kExitFailed;
    TypesetFigures figures;
    int hyphenRun = 0;
    const BkPageList& pages = view.getPages();
    forEachFormattedBlock(view, [&](const FormattedText& text, int top) {
        countBlock(text, top, pages, figures, hyphenRun);
    });
    writeCount("pages", long(pages.size()));
    writeCount("justified-rows", figures.justifiedRows);
    writePercent("rows-gap-over-1.5", figures.rowsOver150, figures.justifiedRows);
    writePercent("rows-gap-over-2", figures.rowsOver200, figures.justifiedRows);
    writeCount("widest-gap-px", figures.widestGap);
    writeCount("overfull-rows", figures.overfullRows);
    writeCount("widows", figures.widows);
    writeCount("orphans", figures.orphans);
    writeCount("hyphenated-lines", figures.hyphenatedLines);
    writeCount("hyphen-runs-over-2", figures.hyphenRunsOverTwo);
    writeCount("longest-hyphen-run", figures.longestHyphenRun);
    return kExitOk;
}

}  // namespace

const CliCommand typesetCommand = {
    "typeset",
    "BOOK",
    "how well the book is set: justified rows, wide gaps, overfull rows, widows, orphans, "
    "hyphenated lines",
    1,
    runTypeset,
    kOptType | kOptPage | kOptEngine};

const CliCommand linesCommand = {
    "lines", "BOOK",   "the laid-out lines: page, left,right,width, hyphen, text",
    1,       runLines, kOptType | kOptPage | kOptPages | kOptEngine};
