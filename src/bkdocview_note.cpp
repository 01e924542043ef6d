// The note pop-up: a box over the lower part of the window that shows a
// note's text as the book lays it out. The box's text area is exactly as
// wide as the page's text, so the note's own lines (styles, hyphenation,
// pictures) are drawn from the layout there is: opening a note lays nothing
// out.
#include <algorithm>

#include "bkdocview.h"

namespace {

// Space between the frame and the note's text, pixels.
const int kNotePadding = 8;
// Space between the pop-up and the window's lower edge.
const int kNoteBottomGap = 6;
const int kNoteFrameWidth = 1;
const char* const kGoToNoteLabel = "Go to note";
// At the foot's left while the note goes on below the box.
const lChar16* const kMoreBelowLabel = L"more below...";

// The background made a little darker (or lighter on a dark page), so the
// box stands out from the page under it.
uint32_t shade(uint32_t colour) {
    int sum = (colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF);
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int c = (colour >> shift) & 0xFF;
        c = sum > 3 * 128 ? c * 14 / 16 : c + (255 - c) / 6;
        result |= uint32_t(c) << shift;
    }
    return result;
}

// The block a note target stands for: itself, or, for an element inside a
// paragraph (an id on a span or an empty anchor), the paragraph around it,
// since only blocks have rows of their own.
ldomElement* noteBlockOf(ldomElement* target) {
    ldomElement* block = target;
    for (ldomElement* e = target->parent(); e; e = e->parent())
        if (e->getRenderingMethod() == ldomElement::RENDER_FINAL) block = e;
    return block;
}

// Gathers the note's links and finds the first line the text area's lower
// edge cuts, so that half a line is not left showing.
class NoteBlockObserver : public BkDrawnBlockObserver {
public:
    NoteBlockObserver(BkDrawnLinkList& links, const bkRect& area, int page)
        : links(links, area, page), bottom(area.bottom), cutTop(area.bottom) {}
    void blockDrawn(ldomElement* block, const FormattedText& text, int x, int y) override {
        links.blockDrawn(block, text, x, y);
        for (uint32_t l = 0; l < text.lineCount(); ++l) {
            int top = y + text.line(l).y;
            if (top < bottom && top + text.line(l).height > bottom) cutTop = std::min(cutTop, top);
        }
    }
    // The top of the first line cut by the lower edge; the edge when none is.
    int firstCutRow() const { return cutTop; }

private:
    BkLinkCollector links;
    int bottom;
    int cutTop;
};

}  // namespace

namespace {

// Drops the pieces that start at or below `row`, and links left without one.
void dropLinksBelow(BkDrawnLinkList& links, int row) {
    for (BkDrawnLink& link : links) {
        auto below = [row](const bkRect& piece) { return piece.top >= row; };
        link.pieces.erase(std::remove_if(link.pieces.begin(), link.pieces.end(), below),
                          link.pieces.end());
    }
    links.erase(std::remove_if(links.begin(), links.end(),
                               [](const BkDrawnLink& link) { return link.pieces.empty(); }),
                links.end());
}

}  // namespace

int BkDocView::noteTextHeight() const {
    if (noteShown.isNull() || !noteShown.node->isElement()) return 0;
    return std::max(noteShown.node->absoluteRect().height, 1);
}

void BkDocView::placeNotePopup() {
    int width = pageRects[0].width() - pageMargins.left - pageMargins.right;
    int left = getVisiblePageCount() == 2 ? (dx - width) / 2 : pageRects[0].left + pageMargins.left;
    int footHeight = infoFont.isNull() ? 0 : infoFont->getHeight() + 2 * kNotePadding / 2;
    int chrome = 2 * kNotePadding + footHeight + 2 * kNoteFrameWidth;
    int maxHeight = std::max(dy * kNotePopupHeightPercent / 100, chrome + 1);
    int textHeight = std::min(noteTextHeight(), maxHeight - chrome);
    int bottom = dy - kNoteBottomGap;
    int top = std::max(bottom - textHeight - chrome, 0);
    noteBox = bkRect(std::max(left - kNotePadding, 0), top,
                     std::min(left + width + kNotePadding, dx), bottom);
    noteTextArea = bkRect(left, top + kNoteFrameWidth + kNotePadding, left + width,
                          top + kNoteFrameWidth + kNotePadding + textHeight);
    noteFootArea = bkRect(noteBox.left + kNoteFrameWidth, bottom - kNoteFrameWidth - footHeight,
                          noteBox.right - kNoteFrameWidth, bottom - kNoteFrameWidth);
    int lastScroll = std::max(noteTextHeight() - textHeight, 0);
    noteScroll = std::max(0, std::min(noteScroll, lastScroll));
}

void BkDocView::drawNotePopup(BkDrawBuf* buf) {
    placeNotePopup();
    bkRect oldClip;
    buf->getClipRect(&oldClip);
    buf->setClipRect(nullptr);
    uint32_t paper = shade(backgroundColor);
    buf->fillRect(noteBox.left, noteBox.top, noteBox.right, noteBox.bottom, textColor);
    buf->fillRect(noteBox.left + kNoteFrameWidth, noteBox.top + kNoteFrameWidth,
                  noteBox.right - kNoteFrameWidth, noteBox.bottom - kNoteFrameWidth, paper);
    uint32_t oldBackground = buf->getBackgroundColor();
    buf->setBackgroundColor(paper);
    buf->setClipRect(&noteTextArea);
    int top = noteShown.node->absoluteRect().y + noteScroll;
    int page = std::max(getPageOfPointer(noteShown), 0);
    NoteBlockObserver observer(noteLinks, noteTextArea, page);
    drawDocument(buf, document->getRootNode(), noteTextArea.left, noteTextArea.top,
                 noteTextArea.width(), noteTextArea.height(), 0, -top, &marks, &observer);
    // A line cut by the lower edge is shown whole once scrolled to, not
    // half now; its links go with it. A line taller than the area (a
    // picture) stays, cut: there is no whole of it to wait for.
    int cut = observer.firstCutRow();
    if (cut > noteTextArea.top && cut < noteTextArea.bottom) {
        buf->fillRect(noteTextArea.left, cut, noteTextArea.right, noteTextArea.bottom, paper);
        dropLinksBelow(noteLinks, cut);
    }
    buf->setClipRect(&noteFootArea);
    buf->fillRect(noteFootArea.left, noteFootArea.top, noteFootArea.right,
                  noteFootArea.top + kNoteFrameWidth, shade(paper));
    if (!infoFont.isNull()) {
        int y = noteFootArea.top + kNotePadding / 2;
        lString16 label(kGoToNoteLabel);
        int x = noteFootArea.right - kNotePadding -
                infoFont->getTextWidth(label.c_str(), label.length());
        uint32_t colour = linkColor;
        infoFont->DrawTextString(buf, x, y, label.c_str(), label.length(), L'?', &colour, false, 0);
        if (noteScroll + noteTextArea.height() < noteTextHeight()) {
            lString16 more(kMoreBelowLabel);
            colour = textColor;
            infoFont->DrawTextString(buf, noteFootArea.left + kNotePadding, y, more.c_str(),
                                     more.length(), L'?', &colour, false, 0);
        }
    }
    buf->setBackgroundColor(oldBackground);
    buf->setClipRect(&oldClip);
}

bool BkDocView::showNote(const DocPointer& note) {
    if (!document || !rendered || note.isNull() || !note.node->isElement()) return false;
    if (toPoint(note).y < 0) return false;
    noteShown = DocPointer(noteBlockOf(static_cast<ldomElement*>(note.node)), 0);
    noteScroll = 0;
    focusedLink = -1;
    draw();
    return true;
}

void BkDocView::closeNote() {
    if (noteShown.isNull()) return;
    noteShown = DocPointer();
    noteBox = bkRect();
    focusedLink = -1;
    draw();
}

bool BkDocView::scrollNote(int pixels) {
    if (!isNoteShown()) return false;
    int before = noteScroll;
    noteScroll += pixels;
    placeNotePopup();
    if (noteScroll == before) return false;
    focusedLink = -1;
    draw();
    return true;
}

bool BkDocView::scrollNoteBy(BkDocViewCommand command, int param) {
    int line = fontSize * 3 / 2 * std::max(param, 1);
    int page = std::max(noteTextArea.height() - fontSize * 3 / 2, line);
    switch (command) {
        case BkDocViewCommand::LineUp:
            scrollNote(-line);
            return true;
        case BkDocViewCommand::LineDown:
            scrollNote(line);
            return true;
        case BkDocViewCommand::PageUp:
            scrollNote(-page);
            return true;
        case BkDocViewCommand::PageDown:
            scrollNote(page);
            return true;
        default:
            return false;
    }
}

BkDocView::NotePart BkDocView::getNotePartAt(bkPoint windowPoint) const {
    if (!isNoteShown()) return NotePart::Outside;
    bkPoint point = windowToArea(windowPoint);
    auto inside = [&](const bkRect& r) {
        return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
    };
    if (!inside(noteBox)) return NotePart::Outside;
    return inside(noteFootArea) ? NotePart::GoToNote : NotePart::Text;
}

bool BkDocView::goToShownNote() {
    if (!isNoteShown()) return false;
    DocPointer note = noteShown;
    noteShown = DocPointer();
    noteBox = bkRect();
    return jumpTo(note);
}
