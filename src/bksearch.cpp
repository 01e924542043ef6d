// The search index: built in one walk over the shown tree, searched with a
// Horspool scan over its folded characters. Mapping an index position back
// to a node walks that one node again with the same folding, so the index
// keeps one 16-bit cell per character and one small record per text node.
#include "bksearch.h"

#include <algorithm>

#include "bkcss.h"

namespace {

const lChar16 SOFT_HYPHEN = 0xAD;
const lChar16 ZERO_WIDTH_SPACE = 0x200B;
const lChar16 NO_BREAK_SPACE = 0xA0;
const lChar16 LOWER_YO = 0x451;
const lChar16 LOWER_YE = 0x435;

// The node's characters through blank folding: `keep(shown, offset)` gets
// each character the index holds, with its offset in the node; it returns
// false to stop. `afterSpace` carries the state from one node to the next.
template <typename Keep>
void foldNode(const ldomText* node, bool& afterSpace, Keep&& keep) {
    ldomTextBytes utf8 = node->getUtf8();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
    const unsigned char* end = p + utf8.length();
    lChar16 ch = 0;
    for (int offset = 0; p < end && decodeUtf8Char<Utf8Errors::TRUST>(p, end, ch); ++offset) {
        if (ch == SOFT_HYPHEN || ch == ZERO_WIDTH_SPACE) continue;
        if (isBlankChar(ch)) {
            if (afterSpace) continue;
            afterSpace = true;
            ch = ' ';
        } else {
            afterSpace = false;
        }
        if (!keep(ch, offset)) return;
    }
}

// Lower case with ASCII, most of an English book, decided inline.
inline lChar16 lowerOf(lChar16 ch) {
    if (ch < 0x80) return uint32_t(ch - 'A') < 26u ? ch + ('a' - 'A') : ch;
    return lowerCaseOf(ch);
}

struct PlainChars {
    char16_t operator()(char16_t ch) const { return ch; }
};
struct YoAsYe {
    char16_t operator()(char16_t ch) const { return ch == LOWER_YO ? LOWER_YE : ch; }
};

// Horspool's scan for `pattern` in `text`, characters compared after `map`;
// `onHit(start)` for each hit, returning false to stop. The shift table is
// indexed by the low byte, each entry the smallest shift of the characters
// sharing it, so a shift never passes over a hit.
template <typename Map, typename OnHit>
void scan(const std::vector<char16_t>& text, const std::vector<char16_t>& pattern, Map map,
          OnHit&& onHit) {
    const size_t n = text.size();
    const size_t m = pattern.size();
    if (m == 0 || m > n) return;
    size_t shift[256];
    std::fill(shift, shift + 256, m);
    for (size_t i = 0; i + 1 < m; ++i)
        shift[pattern[i] & 0xFF] = m - 1 - i;
    const char16_t last = pattern[m - 1];
    size_t pos = 0;
    while (pos <= n - m) {
        char16_t tail = map(text[pos + m - 1]);
        if (tail == last) {
            size_t j = m - 1;
            while (j > 0 && map(text[pos + j - 1]) == pattern[j - 1])
                --j;
            if (j == 0) {
                if (!onHit(pos)) return;
                pos += m;  // hits do not overlap
                continue;
            }
        }
        pos += shift[tail & 0xFF];
    }
}

// The pattern folded like the index; with yoAsYe ё is written as е.
std::vector<char16_t> foldPattern(const lString16& pattern, bool yoAsYe) {
    std::vector<char16_t> folded;
    folded.reserve(pattern.length());
    bool afterSpace = false;
    for (int i = 0; i < pattern.length(); ++i) {
        lChar16 ch = foldSearchChar(pattern[i]);
        if (ch == 0 || (ch == ' ' && afterSpace)) continue;
        afterSpace = ch == ' ';
        if (yoAsYe && ch == LOWER_YO) ch = LOWER_YE;
        folded.push_back(static_cast<char16_t>(ch));
    }
    if (folded.size() == 1 && folded[0] == u' ') folded.clear();  // blanks only
    return folded;
}

// Scans for the folded pattern; returns its length in index characters.
template <typename OnHit>
uint32_t searchFolded(const std::vector<char16_t>& text, const lString16& pattern,
                      const BkSearchOptions& options, OnHit&& onHit) {
    std::vector<char16_t> folded = foldPattern(pattern, options.yoAsYe);
    if (options.yoAsYe)
        scan(text, folded, YoAsYe(), onHit);
    else
        scan(text, folded, PlainChars(), onHit);
    return static_cast<uint32_t>(folded.size());
}

}  // namespace

bool isBlankChar(lChar16 ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == NO_BREAK_SPACE;
}

bool isShownElement(const ldomElement* element) {
    return element->isRoot() || (element->getRenderingMethod() != ldomElement::RENDER_INVISIBLE &&
                                 !element->getStyle().isNull());
}

bool isBlockElement(const ldomElement* element) {
    return element->isRoot() || element->getStyle().isNull() ||
           element->getStyle()->display != css_d_inline;
}

lChar16 foldSearchChar(lChar16 ch) {
    if (ch == SOFT_HYPHEN || ch == ZERO_WIDTH_SPACE) return 0;
    if (isBlankChar(ch)) return ' ';
    return lowerOf(ch);
}

// ------------------------------------------------------------- building

BkSearchIndex::BkSearchIndex(ldomDocument* document) {
    if (!document || !document->getRootNode()) return;
    struct Frame {
        ldomElement* element;
        int next;
    };
    bool afterSpace = true;  // blanks before the first text are dropped
    auto blockEdge = [&]() {
        if (afterSpace) return;
        text.push_back(u' ');
        afterSpace = true;
    };
    std::vector<Frame> stack;
    stack.push_back({document->getRootNode(), 0});  // the root holds the book
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.element->childCount()) {
            if (isBlockElement(top.element)) blockEdge();
            stack.pop_back();
            continue;
        }
        ldomNode* child = top.element->childAt(top.next++);
        if (child->isText()) {
            ldomText* node = static_cast<ldomText*>(child);
            Segment segment{node, size(), afterSpace};
            foldNode(node, afterSpace, [&](lChar16 ch, int) {
                text.push_back(static_cast<char16_t>(lowerOf(ch)));
                return true;
            });
            if (text.size() > segment.start) segments.push_back(segment);
            continue;
        }
        ldomElement* element = static_cast<ldomElement*>(child);
        if (!isShownElement(element)) continue;
        if (isBlockElement(element)) blockEdge();
        stack.push_back({element, 0});  // `top` is not used past this point
    }
}

// ------------------------------------------------------------- searching

BkSearchHitList BkSearchIndex::findAll(const lString16& pattern, const BkSearchOptions& options,
                                       size_t limit, bool* truncated) const {
    BkSearchHitList hits;
    bool cut = false;
    uint32_t length = searchFolded(text, pattern, options, [&](size_t start) {
        if (hits.size() >= limit) {
            cut = true;
            return false;
        }
        hits.push_back({static_cast<uint32_t>(start), 0});
        return true;
    });
    for (BkSearchHit& hit : hits)
        hit.length = length;
    if (truncated) *truncated = cut;
    return hits;
}

size_t BkSearchIndex::count(const lString16& pattern, const BkSearchOptions& options) const {
    size_t total = 0;
    searchFolded(text, pattern, options, [&](size_t) {
        ++total;
        return true;
    });
    return total;
}

// ------------------------------------------------------------- positions

int BkSearchIndex::segmentAt(uint32_t pos) const {
    auto after = std::upper_bound(segments.begin(), segments.end(), pos,
                                  [](uint32_t value, const Segment& s) { return value < s.start; });
    return static_cast<int>(after - segments.begin()) - 1;
}

int BkSearchIndex::nodeOffsetOf(int index, uint32_t pos, bool after) const {
    const Segment& segment = segments[index];
    bool afterSpace = segment.afterSpace;
    uint32_t at = segment.start;
    int found = -1;
    foldNode(segment.node, afterSpace, [&](lChar16, int offset) {
        if (at++ < pos) return true;
        found = after ? offset + 1 : offset;
        return false;
    });
    return found;
}

DocPointer BkSearchIndex::pointerAt(uint32_t pos, bool after) const {
    if (segments.empty()) return DocPointer();
    int index = std::max(segmentAt(pos), 0);
    int offset = nodeOffsetOf(index, pos, after);
    if (offset >= 0) return DocPointer(segments[index].node, offset);
    // The space between blocks: a start takes the next text, an end the
    // text before it.
    if (!after && index + 1 < static_cast<int>(segments.size()))
        return DocPointer(segments[index + 1].node,
                          std::max(nodeOffsetOf(index + 1, segments[index + 1].start, false), 0));
    return DocPointer(segments[index].node, textLength(segments[index].node));
}

DocRange BkSearchIndex::rangeOf(const BkSearchHit& hit, uint32_t flags) const {
    if (hit.length == 0) return DocRange();
    return DocRange(pointerAt(hit.start, false), pointerAt(hit.start + hit.length - 1, true),
                    flags);
}

uint32_t BkSearchIndex::positionOf(const DocPointer& pointer) const {
    if (pointer.isNull() || segments.empty()) return 0;
    DocPointerPath target(pointer);
    auto after = std::upper_bound(segments.begin(), segments.end(), target,
                                  [](const DocPointerPath& value, const Segment& s) {
                                      return value < DocPointerPath(DocPointer(s.node, 0));
                                  });
    int index = static_cast<int>(after - segments.begin()) - 1;
    if (index < 0) return 0;
    const Segment& segment = segments[index];
    uint32_t next =
        index + 1 < static_cast<int>(segments.size()) ? segments[index + 1].start : size();
    if (segment.node != pointer.node) return next;
    bool afterSpace = segment.afterSpace;
    uint32_t at = segment.start;
    uint32_t found = next;
    foldNode(segment.node, afterSpace, [&](lChar16, int offset) {
        if (offset < pointer.offset) {
            ++at;
            return true;
        }
        found = at;
        return false;
    });
    return found;
}

// ------------------------------------------------------------- showing

lString16 BkSearchIndex::textAt(uint32_t start, uint32_t length) const {
    lString16 result;
    if (start >= size() || segments.empty()) return result;
    uint32_t end = std::min<uint64_t>(uint64_t(start) + length, size());
    for (int index = std::max(segmentAt(start), 0);
         index < static_cast<int>(segments.size()) && segments[index].start < end; ++index) {
        const Segment& segment = segments[index];
        bool afterSpace = segment.afterSpace;
        uint32_t at = segment.start;
        foldNode(segment.node, afterSpace, [&](lChar16 ch, int) {
            if (at >= start) result.append(1, ch);
            return ++at < end;
        });
        // The spaces between this text and the next one are block edges.
        uint32_t next =
            index + 1 < static_cast<int>(segments.size()) ? segments[index + 1].start : size();
        for (; at < std::min(next, end); ++at)
            if (at >= start) result.append(1, ' ');
    }
    return result;
}

lString16 BkSearchIndex::contextOf(const BkSearchHit& hit) const {
    uint32_t before = std::min<uint32_t>(hit.start, kSearchContextChars);
    lString16 context = textAt(hit.start - before, before + hit.length + kSearchContextChars);
    // Whole words only at the cut ends.
    const int slack = kSearchContextChars / 3;
    int first = 0;
    if (before == uint32_t(kSearchContextChars)) {
        for (int i = 0; i < slack && i < context.length(); ++i)
            if (context[i] == ' ') {
                first = i + 1;
                break;
            }
    }
    int last = context.length();
    uint32_t hitEnd = before + hit.length;
    if (hit.start + hit.length + kSearchContextChars < size()) {
        for (int i = context.length() - 1; i > context.length() - slack && i > int(hitEnd); --i)
            if (context[i] == ' ') {
                last = i;
                break;
            }
    }
    return context.substr(first, last - first).trim();
}
