// Links of a book: which text is a link, where it leads, and where its
// pieces were drawn.
//
// A link is an `a` element with an href attribute in any namespace
// (FictionBook's l:href and xlink:href, plain href), or the control of a
// clip (a `media` element, bkmedia), which the shell plays. Its kind follows from
// the href and the target: "#id" is internal, a note when the anchor says
// type="note" or the target lies in a notes body; http, https and mailto
// addresses are external; anything else (file:, javascript:, data:, a bare
// path) is refused, so that no address of a book ever starts a program
// unchecked.
//
// Pieces are gathered while a page is drawn (BkLinkCollector watches the
// final blocks drawDocument formats anyway), so finding the links
// of a page costs no layout of its own. Pieces are in the buffer's pixels.
// Links lend their anchor elements: they are valid while the document and
// its layout live.
#ifndef OMBREL_BKLINKS_H
#define OMBREL_BKLINKS_H

#include <cstdint>
#include <vector>

#include "bkdrawbuf.h"
#include "bkrender.h"
#include "bkstring.h"
#include "ldomdocument.h"
#include "ldompointer.h"

enum class BkLinkKind {
    Note,      // an internal link to a note
    Internal,  // another place of the book
    External,  // http, https or mailto: opened only after the reader agrees
    Refused,   // a scheme the reader never opens (file:, javascript:, data:, ...)
    Media,     // the control of an audio or video clip: its href is the clip's archive path
};

// "note", "internal", "external", "refused", "media".
const char* linkKindName(BkLinkKind kind);

// Hrefs longer than this are refused whole: no real address is that long,
// and a hostile one must not reach a launcher or the status line.
const int kMaxLinkHrefLength = 8192;

// Where a link leads.
struct BkLinkTarget {
    BkLinkKind kind = BkLinkKind::Refused;
    // Internal and note links: the target element (offset 0); null when no
    // element has the id.
    DocPointer pointer;
    // The href as written (an external address, "#id", ...).
    lString16 href;
};

// The link anchor the node lies in: the nearest `a` or `media` element with an href at
// or above it, looking no higher than `limit` (null: up to the root). Null
// when there is none.
ldomElement* findLinkAnchor(ldomNode* node, const ldomElement* limit);
// The anchor's href value (any namespace), lent from the document's value
// table; empty when it has none.
const lString16& linkHrefOf(const ldomElement* anchor);
// Kind and target of the anchor. "#id" is looked up in the document's id
// index (of two elements with one id, the later); an empty or unknown id gives an
// internal link with a null pointer.
BkLinkTarget resolveLink(const ldomElement* anchor);
// The kind an href alone decides: External, Refused, or Internal for "#id"
// (a note is told by the anchor and the target: resolveLink).
BkLinkKind linkKindOfHref(const lString16& href);

// One link as drawn: its anchor and the rectangles of its text on the
// buffer, one a line, in reading order (a link that wraps has two).
struct BkDrawnLink {
    ldomElement* anchor = nullptr;
    int page = 0;  // the page it was drawn on, set by the caller
    std::vector<bkRect> pieces;
};
typedef std::vector<BkDrawnLink> BkDrawnLinkList;

// Gathers the links of the blocks drawn into `clip` (buffer pixels): words
// on lines outside it are passed over. Consecutive words of one anchor on
// one line make one piece; a link cut by a page break is two links, one on
// each page.
class BkLinkCollector : public BkDrawnBlockObserver {
public:
    BkLinkCollector(BkDrawnLinkList& links, const bkRect& clip, int page)
        : links(links), clip(clip), page(page) {}
    void blockDrawn(ldomElement* block, const FormattedText& text, int x, int y) override;

private:
    BkDrawnLinkList& links;
    bkRect clip;
    int page;
};

// The link with a piece holding the point, null when none does.
const BkDrawnLink* findLinkAt(const BkDrawnLinkList& links, bkPoint point);

#endif
