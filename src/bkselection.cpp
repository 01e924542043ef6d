// Range text walks the shown tree once, in document order, and keeps the
// text nodes that lie within the range; pointers are compared by their
// paths, so element pointers (between blocks) work as well as text ones.
#include "bkselection.h"

#include "bksearch.h"

#include <algorithm>

namespace {

// Builds the text: a pending break or space is written only when a visible
// character follows, so the text never starts or ends with either.
class PlainText {
public:
    // Leaving one paragraph and entering the next both call this, yet one line feed comes out,
    // because the edge only sets what is pending. It replaces a pending space, and an edge before
    // the first visible character is dropped.
    void blockEdge() { pending = result.empty() ? 0 : '\n'; }
    void add(lChar16 ch) {
        if (foldSearchChar(ch) == 0) return;  // soft hyphens and the like
        if (isBlankChar(ch)) {
            // A blank never overrides a pending line feed: "a", space, edge, space, "b" gives
            // "a\nb".
            if (pending == 0 && !result.empty()) pending = ' ';
            return;
        }
        if (pending) result.append(1, pending);
        pending = 0;
        result.append(1, ch);
    }
    const lString16& text() const { return result; }

private:
    lString16 result;
    lChar16 pending = 0;
};

}  // namespace

lString16 getRangeText(const DocRange& range) {
    if (range.isNull()) return lString16();
    ldomNode* node = range.start.getPointer().node;
    ldomDocument* document = node->getDocument();
    if (!document) return lString16();
    struct Frame {
        ldomElement* element;
        int next;
    };
    PlainText text;
    std::vector<Frame> stack{{document->getRootNode(), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        // The stack holds each open element with the index of its next child. A block gives an
        // edge on leaving as well as on entry, so text that follows a nested block inside the same
        // parent is separated from it too.
        if (top.next >= top.element->childCount()) {
            if (isBlockElement(top.element)) text.blockEdge();
            stack.pop_back();
            continue;
        }
        ldomNode* child = top.element->childAt(top.next++);
        if (child->isElement()) {
            ldomElement* element = static_cast<ldomElement*>(child);
            // Not pushing the element leaves out its whole subtree.
            if (!isShownElement(element)) continue;
            if (isBlockElement(element)) text.blockEdge();
            stack.push_back({element, 0});  // `top` is not used past this point
            continue;
        }
        int length = textLength(child);
        DocPointerPath nodeStart(DocPointer(child, 0));
        DocPointerPath nodeEnd(DocPointer(child, length));
        // Both tests are strict, so a node holding an endpoint at its very edge passes, and the
        // clipping below takes nothing from it. The walk follows document order, so once a node
        // starts after the range's end no later one can match and the loop stops.
        if (nodeEnd < range.start) continue;
        if (range.end < nodeStart) break;
        // Only a node that itself holds an endpoint is clipped. With both endpoints in one node at
        // offsets 3 and 8, characters 3 to 7 are added.
        int from = child == range.start.getPointer().node ? range.start.getPointer().offset : 0;
        int to = child == range.end.getPointer().node ? range.end.getPointer().offset : length;
        lString16 part = getText(DocPointer(child, -1));
        for (int i = std::max(from, 0); i < std::min(to, part.length()); ++i)
            text.add(part[i]);
    }
    return text.text();
}

DocRange pageRange(const BkDocView& view, int index) {
    const BkPageList& pages = view.getPages();
    if (index < 0 || index >= int(pages.size())) return DocRange();
    ldomDocument* document = view.getDocument();
    const BkPageRecord& page = pages[index];
    DocPointer start = pointerAtPoint(document, 0, page.start);
    // The last page has no following page top to stop at, so it ends after the last child of the
    // main element.
    DocPointer end =
        index + 1 < int(pages.size())
            ? pointerAtPoint(document, 0, page.start + page.height)
            : DocPointer(mainElementOf(document),
                         mainElementOf(document) ? mainElementOf(document)->childCount() : 0);
    return DocRange(start, end, DOC_RANGE_SELECTION);
}

DocRange shownRange(const BkDocView& view) {
    if (!view.isRendered() || view.getPageCount() == 0) return DocRange();
    if (view.getViewMode() == 0) {
        ldomDocument* document = view.getDocument();
        return DocRange(pointerAtPoint(document, 0, view.getPos()),
                        pointerAtPoint(document, 0, view.getPos() + view.getPageAreaHeight()), 0);
    }
    int first = view.getCurPage();
    // The minimum covers a view with room for more pages than remain: at index 7 of 8 pages with
    // two visible, min(9, 8) - 1 gives 7.
    int last = std::min(first + view.getVisiblePageCount(), view.getPageCount()) - 1;
    DocRange range(pageRange(view, first).start.getPointer(),
                   pageRange(view, last).end.getPointer(), 0);
    return range;
}

void BkSelection::begin(const DocPointer& point) {
    anchor = point;
    range = DocRange();
}

void BkSelection::extendTo(const DocPointer& point) {
    if (point.isNull()) return;
    if (anchor.isNull()) anchor = point;
    DocPointerPath a(anchor);
    // Only the ends of the range are put in order; the anchor stays where it was, so the pointer
    // can cross it and come back. getRangeText relies on the start not lying after the end.
    DocPointerPath b(point);
    range = a <= b ? DocRange(anchor, point, DOC_RANGE_SELECTION)
                   : DocRange(point, anchor, DOC_RANGE_SELECTION);
}

void BkSelection::select(const DocRange& whole) {
    anchor = whole.start.getPointer();
    range = whole;
    range.flags = DOC_RANGE_SELECTION;
}

// A mark already placed in a view stays there until markIn is called again.
void BkSelection::clear() {
    anchor = DocPointer();
    range = DocRange();
}

void BkSelection::markIn(BkDocView& view) const {
    // Removal comes before the test for emptiness, so marking an empty selection erases the
    // earlier mark.
    removeRangesFlagged(view.getSelections(), DOC_RANGE_SELECTION);
    if (!empty()) view.getSelections().push_back(range);
    view.updateMarks();
}
