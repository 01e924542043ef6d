// Links on the view: gathering them as pages are drawn, turning them into
// window pixels, the link under a point, keyboard focus among them, the
// link colour, and following a link to its target.
#include <cstdio>

#include "bkdocview.h"

namespace {

// The ring around the focused link: its width and its gap to the text.
const int kFocusRingWidth = 2;
const int kFocusRingGap = 1;

// The four strips lie inside `rect`, so the frame grows inwards and a caller wanting a gap must
// enlarge the rectangle first.
void frameRect(BkDrawBuf* buf, const bkRect& rect, int width, uint32_t colour) {
    buf->fillRect(rect.left, rect.top, rect.right, rect.top + width, colour);
    buf->fillRect(rect.left, rect.bottom - width, rect.right, rect.bottom, colour);
    buf->fillRect(rect.left, rect.top, rect.left + width, rect.bottom, colour);
    buf->fillRect(rect.right - width, rect.top, rect.right, rect.bottom, colour);
}

// A page area rectangle in the window, for a view turned by `angle`
// quarter turns clockwise over an area of width x height.
bkRect turnRect(const bkRect& r, int angle, int width, int height) {
    // `width` and `height` are those of the area before turning. Opposite edges trade places so
    // that left stays below right and top below bottom: at angle 1 with height 800, (10, 20, 110,
    // 40) becomes (760, 10, 780, 110).
    switch (angle) {
        case 1:
            return bkRect(height - r.bottom, r.left, height - r.top, r.right);
        case 2:
            return bkRect(width - r.right, height - r.bottom, width - r.left, height - r.top);
        case 3:
            return bkRect(r.top, width - r.right, r.bottom, width - r.left);
        default:
            return r;
    }
}

}  // namespace

// The link rule comes after the user's sheet, so at equal specificity it wins by order. 0xFF gives
// `#0000FF`; the mask keeps the number to six digits.
lString8 BkDocView::viewStyleSheet() const {
    char rule[64];
    snprintf(rule, sizeof rule, "\na { color: #%06X }\n", linkColor & 0xFFFFFF);
    return styleSheet + lString8(rule);
}

// The top byte is dropped before comparing, so colours differing only there cause no new layout.
// Clearing the sheet loses the book's own rules too, hence they are applied again before the
// relayout.
void BkDocView::setLinkColor(uint32_t colour) {
    colour &= 0xFFFFFF;
    if (colour == linkColor) return;
    linkColor = colour;
    if (!document || !docStyleSheet) return;
    docStyleSheet->clear();
    parseStyleSheet(*docStyleSheet, viewStyleSheet());
    applyBookStyleSheet();
    relayout();
}

// Changes the list in place, so a list must be turned just once after it is gathered.
void BkDocView::turnToWindow(BkDrawnLinkList& links) const {
    if (rotateAngle == 0) return;
    for (BkDrawnLink& link : links)
        for (bkRect& piece : link.pieces)
            piece = turnRect(piece, rotateAngle, dx, dy);
}

// `focusedLink` is an index into whichever list this returns, which is why showNote() and
// closeNote() reset it when the list changes.
const BkDrawnLinkList& BkDocView::focusableLinks() const {
    return isNoteShown() ? noteLinks : pageLinks;
}

const BkDrawnLink* BkDocView::getLinkAt(bkPoint windowPoint) const {
    return findLinkAt(focusableLinks(), windowPoint);
}

bool BkDocView::focusNextLink(bool backward) {
    int count = static_cast<int>(focusableLinks().size());
    if (count == 0) {
        focusedLink = -1;
        return false;
    }
    if (focusedLink < 0 || focusedLink >= count) {
        focusedLink = backward ? count - 1 : 0;
    } else {
        // Adding `count - 1` steps back without going negative: with 5 links, from 0 it gives 4.
        focusedLink = (focusedLink + (backward ? count - 1 : 1)) % count;
    }
    draw();  // the ring is drawn with the page
    return true;
}

// The pointer leads into the view's own list and holds only until that list changes.
const BkDrawnLink* BkDocView::getFocusedLink() const {
    const BkDrawnLinkList& links = focusableLinks();
    if (focusedLink < 0 || focusedLink >= static_cast<int>(links.size())) return nullptr;
    return &links[focusedLink];
}

BkDocView::LinkResult BkDocView::followLink(const BkDrawnLink& link, bool notesInPopup,
                                            BkLinkTarget* target) {
    // `link` may belong to a list that a redraw changes, so it is read here, before anything below
    // draws.
    BkLinkTarget resolved = resolveLink(link.anchor);
    if (target) *target = resolved;
    switch (resolved.kind) {
        case BkLinkKind::External:
            return LinkResult::External;
        case BkLinkKind::Refused:
            return LinkResult::Refused;
        case BkLinkKind::Media:
            return LinkResult::Media;
        default:
            break;
    }
    if (resolved.pointer.isNull()) return LinkResult::Missing;
    if (resolved.kind == BkLinkKind::Note && notesInPopup) {
        return showNote(resolved.pointer) ? LinkResult::NoteShown : LinkResult::NotShown;
    }
    // jumpTo() returns early for a target already in view, which would leave the pop-up open over
    // it.
    closeNote();
    return jumpTo(resolved.pointer) ? LinkResult::Jumped : LinkResult::NotShown;
}

// ------------------------------------------------------------ drawing

void BkDocView::drawPage(BkDrawBuf* buf, const BkPageRecord& page, const bkRect* rect,
                         int pageCount, int numberBase, BkDrawnLinkList* links) {
    bkRect frame = rect ? *rect : bkRect(0, 0, buf->getWidth(), buf->getHeight());
    bool cover = page.type == BK_PAGE_COVER;
    // A horizontal page ends at its own height, not at the frame's margin, so the clip hides rows
    // that belong to the next page.
    bkRect area(frame.left + pageMargins.left, frame.top + pageMargins.top,
                frame.right - pageMargins.right, frame.top + pageMargins.top + page.height);
    if (page.flow != BK_FLOW_HORIZONTAL)
        area.bottom = std::max(area.top, frame.bottom - pageMargins.bottom);
    // A cover has no header, so the bottom margin serves at the top too; setHeaderFlags() makes
    // the top one larger for the header.
    if (cover)
        area = bkRect(frame.left + pageMargins.left, frame.top + pageMargins.bottom,
                      frame.right - pageMargins.right, frame.bottom - pageMargins.bottom);
    bool fixed = page.type == BK_PAGE_FIXED;
    if (fixed)
        area = bkRect(frame.left + pageMargins.left, frame.top + pageMargins.top,
                      frame.right - pageMargins.right, frame.bottom - pageMargins.bottom);
    if (headerFlags != 0 && !cover) {
        int flags = headerFlags;
        // Two pages side by side share one header: the odd index drops the author, the even one
        // the bits of 0x3B.
        if (getVisiblePageCount() == 2) flags &= (page.index & 1) ? ~PGHDR_AUTHOR : ~0x3B;
        bkRect header;
        getPageHeaderRect(page.index, header);
        drawPageHeader(buf, header, page.index + numberBase - 1, flags, pageCount + numberBase - 1);
    }
    if (!document) return;
    bkRect oldClip;
    buf->getClipRect(&oldClip);
    buf->setClipRect(&area);
    if (cover) {
        drawCoverTo(buf, area);
    } else if (fixed) {
        drawFixedPage(buf, page, area, links);
    } else if (page.flow != BK_FLOW_HORIZONTAL) {
        drawVerticalPage(buf, page, area, links);
    } else {
        // The collector needs some list to refer to; when `links` is null, `noteLinks` fills that
        // place and the collector is not passed on.
        BkLinkCollector collector(links ? *links : noteLinks, area, page.index);
        drawDocument(buf, document->getRootNode(), area.left, area.top, area.width(), page.height,
                     0, -page.start, &marks, links ? &collector : nullptr, &formatCache);
    }
    buf->setClipRect(&oldClip);
}

// Rings the focused link of the list that was just drawn (page area pixels).
void BkDocView::drawFocusRing(BkDrawBuf* buf, const BkDrawnLinkList& links) {
    // The index is checked against the list given, which may be shorter than the one it was set
    // for.
    if (focusedLink < 0 || focusedLink >= static_cast<int>(links.size())) return;
    for (bkRect piece : links[focusedLink].pieces) {
        int grow = kFocusRingWidth + kFocusRingGap;
        // Widened only sideways, leaving the rows above and below alone: a piece from 10 to 50
        // becomes 7 to 53, with side strips at 7-9 and 51-53 and one pixel free beside the text.
        // `piece` is a copy, so hit testing keeps the true bounds.
        piece = bkRect(piece.left - grow, piece.top, piece.right + grow, piece.bottom);
        frameRect(buf, piece, kFocusRingWidth, linkColor);
    }
}
