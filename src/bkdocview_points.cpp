// Pointers and document coordinates: where a pointer's character is laid
// out, which character lies at a point, and selections as pixel ranges.
//
// These need the layout, so they live with the view rather than with the
// pointers: a final block is formatted again to find its lines and words.
#include <algorithm>
#include <climits>
#include <vector>

#include "bkdocview.h"

namespace {

const bkPoint kNoPoint(-1, -1);

bool isLaidOut(const ldomElement* element) {
    return element->getRenderingMethod() != ldomElement::RENDER_INVISIBLE &&
           !element->getStyle().isNull();
}

// The first (or last) text node at or below `node`, null when none.
ldomText* edgeTextNode(ldomNode* node, bool last) {
    if (node->isText()) return static_cast<ldomText*>(node);
    int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        ldomText* found = edgeTextNode(node->childAt(last ? count - 1 - i : i), last);
        if (found) return found;
    }
    return nullptr;
}

int childIndexOf(const ldomElement* parent, const ldomNode* child) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->childAt(i) == child) return i;
    return 0;
}

// A text item may have dropped the blanks that opened its node's text:
// this many characters of the node come before the item's first one.
int skippedChars(const SourceItem& item) {
    return std::max(textLength(item.node) - static_cast<int>(item.length), 0);
}

// The x in the line of the place `advance` pixels into the word in reading
// order: from its left edge, or from its right edge in right-to-left text.
int placeInWord(const FormattedWord& word, int advance) {
    return (word.level & 1) ? word.x + word.width - advance : word.x + advance;
}

// The word of the line under x (relative to the line): the one holding it,
// else the nearest. Words stand in visual order by their x, not by index.
uint32_t wordAtX(const FormattedLine& line, int x) {
    uint32_t nearest = 0;
    int nearestDistance = INT_MAX;
    for (uint32_t w = 0; w < line.wordCount; ++w) {
        const FormattedWord& word = line.words[w];
        int distance = x < word.x                 ? word.x - x
                       : x >= word.x + word.width ? x - (word.x + word.width) + 1
                                                  : 0;
        if (distance < nearestDistance) {
            nearest = w;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Where `offset` of `textNode` lies in the formatted block (relative to the
// block); false when the node has no word in it.
bool locateInBlock(const FormattedText& text, ldomNode* textNode, int offset, bkPoint& point,
                   int& lineTop) {
    const FormattedLine* lastLine = nullptr;
    const FormattedWord* lastWord = nullptr;
    for (uint32_t l = 0; l < text.lineCount(); ++l) {
        const FormattedLine& line = text.line(l);
        for (uint32_t w = 0; w < line.wordCount; ++w) {
            const FormattedWord& word = line.words[w];
            const SourceItem& item = text.item(word.item);
            if (item.node != textNode || (word.flags & FMT_WORD_IMAGE)) continue;
            int start = static_cast<int>(word.start) + skippedChars(item);
            if (offset < start + static_cast<int>(word.length)) {
                int before = std::max(offset - start, 0);
                const lChar16* chars = item.text + word.start;
                int width = item.font ? itemTextWidth(item, word.start, before) +
                                            letterSpacingExtent(chars, before, line.letterSpacing)
                                      : 0;
                point = bkPoint(line.x + placeInWord(word, width),
                                line.y + line.baseline + word.yShift);
                lineTop = line.y;
                return true;
            }
            lastLine = &line;
            lastWord = &word;
        }
    }
    if (!lastWord) return false;
    // At the very end of the text: just after its last word.
    const SourceItem& item = text.item(lastWord->item);
    const lChar16* chars = item.text + lastWord->start;
    int length = int(lastWord->length);
    int width = item.font ? itemTextWidth(item, lastWord->start, length) +
                                letterSpacingExtent(chars, length, lastLine->letterSpacing)
                          : lastWord->width;
    point = bkPoint(lastLine->x + placeInWord(*lastWord, width),
                    lastLine->y + lastLine->baseline + lastWord->yShift);
    lineTop = lastLine->y;
    return true;
}

bkPoint pointInFinalBlock(ldomElement* block, const DocPointer& pointer, int* lineTop) {
    bkdomElementFormatRec box = block->absoluteRect();
    if (lineTop) *lineTop = box.y;
    ldomNode* textNode = pointer.node;
    int offset = pointer.offset;
    if (!textNode->isText()) {
        int count = textNode->childCount();
        if (count == 0) {
            textNode = nullptr;
        } else if (offset < count) {
            textNode = edgeTextNode(textNode->childAt(std::max(offset, 0)), false);
            offset = 0;
        } else {
            textNode = edgeTextNode(textNode->childAt(count - 1), true);
            offset = textNode ? textLength(textNode) : 0;
        }
    }
    if (!textNode) return bkPoint(box.x, box.y);
    FormattedText text;
    formatFinalBlock(block, text, std::max(box.width, 0));
    bkPoint point;
    int top = 0;
    if (!locateInBlock(text, textNode, std::max(offset, 0), point, top))
        return bkPoint(box.x, box.y);
    if (lineTop) *lineTop = box.y + top;
    return bkPoint(box.x + point.x, box.y + point.y);
}

// The pointer of a point inside a formatted final block (relative point).
DocPointer pointerInFinalBlock(ldomElement* block, int x, int y) {
    FormattedText text;
    formatFinalBlock(block, text, std::max(block->getFormatRecord()->width, 0));
    if (text.lineCount() == 0) return DocPointer(block, 0);
    uint32_t l = 0;
    while (l + 1 < text.lineCount() && text.line(l).y + text.line(l).height <= y)
        ++l;
    const FormattedLine& line = text.line(l);
    if (line.wordCount == 0) return DocPointer(block, 0);
    int lineX = x - line.x;
    // A point at or before a right-to-left line's left edge (the page's own
    // left edge, where the view asks for a page's first position) stands
    // for the line's start, as a left-to-right line's does.
    bool lineStart = lineX <= 0 && (line.paragraph & FMT_LINE_RTL);
    const FormattedWord& word = line.words[lineStart ? 0 : wordAtX(line, lineX)];
    const SourceItem& item = text.item(word.item);
    if (word.flags & FMT_WORD_IMAGE) {
        ldomElement* parent = item.node->parent();
        if (!parent) return DocPointer(item.node, 0);
        int index = childIndexOf(parent, item.node);
        return DocPointer(parent, lineX >= word.x + word.width / 2 ? index + 1 : index);
    }
    // Characters whose middle lies before the point in reading order.
    int inWord = (word.level & 1) ? word.x + word.width - lineX : lineX - word.x;
    int count = 0;
    // Measured as the formatter set them (spacing, small capitals, a loose
    // line's letters further apart); a click measures one word.
    const lChar16* chars = item.text + word.start;
    int length = item.font ? static_cast<int>(word.length) : 0;
    for (int previous = 0; !lineStart && count < length; ++count) {
        int next = itemTextWidth(item, word.start, count + 1) +
                   letterSpacingExtent(chars, count + 1, line.letterSpacing);
        if ((previous + next) / 2 >= inWord) break;
        previous = next;
    }
    return DocPointer(item.node, static_cast<int>(word.start) + skippedChars(item) + count);
}

// The laid-out child of `element` (at `box` in the document) that holds the
// point: of those whose rows hold y the one whose columns also hold x (table
// cells stand side by side), else the first; when none holds y, the first
// one below it, so that a place in a gap is never taken back to the start of
// the enclosing section. Null when there is none.
ldomElement* childAtPoint(ldomElement* element, const bkdomElementFormatRec& box, int x, int y,
                          bkdomElementFormatRec& childBox) {
    ldomElement* holder = nullptr;
    ldomElement* below = nullptr;
    bkdomElementFormatRec belowBox;
    for (int i = 0; i < element->childCount(); ++i) {
        ldomNode* node = element->childAt(i);
        if (!node->isElement()) continue;
        ldomElement* child = static_cast<ldomElement*>(node);
        if (!isLaidOut(child) || child->getFormatRecord()->height <= 0) continue;
        bkdomElementFormatRec candidate = *child->getFormatRecord();
        candidate.x += box.x;
        candidate.y += box.y;
        if (candidate.y <= y && y < candidate.y + candidate.height) {
            if (!holder) {
                holder = child;
                childBox = candidate;
            }
            if (candidate.x <= x && x < candidate.x + candidate.width) {
                childBox = candidate;
                return child;
            }
        } else if (!below && !holder && candidate.y > y) {
            below = child;
            belowBox = candidate;
        }
    }
    if (holder) return holder;
    if (below) childBox = belowBox;
    return below;
}

}  // namespace

ldomElement* mainElementOf(ldomDocument* document) {
    if (!document) return nullptr;
    ldomElement* root = document->getRootNode();
    for (int i = root->childCount() - 1; i >= 0; --i)
        if (root->childAt(i)->isElement()) return static_cast<ldomElement*>(root->childAt(i));
    return nullptr;
}

bkPoint toPoint(const DocPointer& pointer, int* lineTop) {
    if (pointer.isNull()) return kNoPoint;
    ldomElement* element =
        pointer.node->isText() ? pointer.node->parent() : static_cast<ldomElement*>(pointer.node);
    ldomElement* main = mainElementOf(element ? element->getDocument() : nullptr);
    if (!main) return kNoPoint;
    ldomElement* finalBlock = nullptr;
    bool insideMain = false;
    for (ldomElement* e = element; e; e = e->parent()) {
        if (!isLaidOut(e)) return kNoPoint;
        if (!finalBlock && e->getRenderingMethod() == ldomElement::RENDER_FINAL) finalBlock = e;
        if (e == main) {
            insideMain = true;
            break;
        }
    }
    if (!insideMain) return kNoPoint;
    if (finalBlock) return pointInFinalBlock(finalBlock, pointer, lineTop);
    bkdomElementFormatRec box = element->absoluteRect();
    bkPoint point(box.x, box.y);
    int count = element->childCount();
    if (pointer.node == element && pointer.offset >= 0 && count > 0) {
        if (pointer.offset < count && element->childAt(pointer.offset)->isElement()) {
            bkdomElementFormatRec child = element->childAt(pointer.offset)->absoluteRect();
            point = bkPoint(child.x, child.y);
        } else if (pointer.offset >= count) {
            bkdomElementFormatRec child = element->childAt(count - 1)->absoluteRect();
            if (element->childAt(count - 1)->isElement())
                point = bkPoint(child.x + child.width, child.y + child.height);
        }
    }
    if (lineTop) *lineTop = point.y;
    return point;
}

DocPointer pointerAtPoint(ldomDocument* document, int x, int y) {
    ldomElement* element = mainElementOf(document);
    if (!element || !isLaidOut(element)) return DocPointer();
    bkdomElementFormatRec box = element->absoluteRect();
    while (element->getRenderingMethod() != ldomElement::RENDER_FINAL) {
        bkdomElementFormatRec childBox;
        ldomElement* child = childAtPoint(element, box, x, y, childBox);
        if (!child) break;
        // A point in the gap above a block stands for the block's top.
        y = std::max(y, childBox.y);
        element = child;
        box = childBox;
    }
    if (element->getRenderingMethod() == ldomElement::RENDER_FINAL)
        return pointerInFinalBlock(element, x - box.x, y - box.y);
    if (y < box.y + box.height / 2) return DocPointer(element, 0);
    return DocPointer(element, element->childCount());
}

MarkedRangeList toMarkedRanges(const DocRangeList& ranges) {
    MarkedRangeList result;
    for (const DocRange& range : ranges) {
        bkPoint start = toPoint(range.start.getPointer());
        bkPoint end = toPoint(range.end.getPointer());
        if (start.y < 0 || end.y < 0) continue;
        MarkedRange mark{start.x, start.y, end.x, end.y, range.flags};
        if (mark.endY < mark.startY || (mark.endY == mark.startY && mark.startX >= mark.endX))
            continue;
        result.push_back(mark);
    }
    return result;
}
