/*
 * Decides what a node links to and remembers where link text was drawn. resolveLink reads the href
 * through linkHrefOf, sorts it with linkKindOfHref and, for "#id", looks the target up and may
 * turn Internal into Note. While a page is drawn, blockDrawn asks findLinkAnchor for the anchor
 * behind each run of words and hands rectangles to addPiece, which extends the last entry of the
 * caller's list or starts a new one. findLinkAt then searches that list for a point.
 */
#include "bklinks.h"

#include <algorithm>

#include "bkmedia.h"

namespace {

// Gives the functions that return a reference something lasting to refer to when there is no
// value; a local string would be gone by the time the caller read it.
const lString16& emptyText() {
    static const lString16 empty;
    return empty;
}

bool startsWithNoCase(const lString16& text, const char* prefix) {
    int i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.length()) return false;
        lChar16 c = text[i];
        if (c >= 'A' && c <= 'Z') c = lChar16(c - 'A' + 'a');
        if (c != lChar16(prefix[i])) return false;
    }
    return true;
}

// The attribute's value without a copy; empty when the element lacks it.
const lString16& attributeText(const ldomElement* element, uint16_t attrId) {
    // Id 0 is taken to mean that the document does not know the name, so there is nothing to scan
    // for.
    if (attrId == 0) return emptyText();
    for (int i = 0; i < element->attributeCount(); ++i) {
        const ldomAttribute* attribute = element->getAttribute(i);
        // The namespace is not compared, which lets l:href and plain href both match; with several
        // matches the first in attribute order wins.
        if (attribute->attrId == attrId)
            return element->getDocument()->getValue(attribute->valueIndex);
    }
    return emptyText();
}

uint16_t knownAttrId(const ldomDocument* document, const lChar16* name) {
    return document->findAttrId(name);
}

// A body named "notes" (or "comments", FictionBook's other note body)
// holds notes.
bool insideNotesBody(const ldomElement* element) {
    ldomDocument* document = element->getDocument();
    uint16_t bodyId = document->findElementId(L"body");
    uint16_t nameId = knownAttrId(document, L"name");
    for (const ldomElement* e = element; e; e = e->parent()) {
        if (e->elementId() != bodyId) continue;
        lString16 name = attributeText(e, nameId);
        name.toLower();
        // The nearest body settles the answer, even when it has no name; bodies further out are
        // not consulted.
        return name == "notes" || name == "comments";
    }
    return false;
}

}  // namespace

const char* linkKindName(BkLinkKind kind) {
    switch (kind) {
        case BkLinkKind::Note:
            return "note";
        case BkLinkKind::Internal:
            return "internal";
        case BkLinkKind::External:
            return "external";
        case BkLinkKind::Refused:
            return "refused";
        case BkLinkKind::Media:
            return "media";
    }
    // Reached just for a value outside the enum, since each enumerator returns above.
    return "refused";
}

ldomElement* findLinkAnchor(ldomNode* node, const ldomElement* limit) {
    if (!node) return nullptr;
    ldomDocument* document = node->getDocument();
    uint16_t anchorId = document->findElementId(L"a");
    // A text node cannot be an anchor, so the climb starts at its parent; an element is itself the
    // first candidate.
    ldomElement* element = node->isElement() ? static_cast<ldomElement*>(node) : node->parent();
    for (; element; element = element->parent()) {
        // Without the test for 0, a document that has no `a` could match elements whose own id is
        // 0. Media elements are still found in that case.
        bool anchor = anchorId != 0 && element->elementId() == anchorId;
        if ((anchor || isMediaElement(element)) && !linkHrefOf(element).empty()) return element;
        // Tested after the element itself, so `limit` can be the anchor. An `a` without an href
        // does not end the climb, and an outer link may still be found.
        if (element == limit) break;
    }
    return nullptr;
}

const lString16& linkHrefOf(const ldomElement* anchor) {
    if (!anchor) return emptyText();
    return attributeText(anchor, knownAttrId(anchor->getDocument(), L"href"));
}

BkLinkKind linkKindOfHref(const lString16& href) {
    // Must come before href[0] is read. A length of 8192 still passes, 8193 is refused.
    if (href.empty() || href.length() > kMaxLinkHrefLength) return BkLinkKind::Refused;
    if (href[0] == '#') return BkLinkKind::Internal;
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (startsWithNoCase(href, scheme)) return BkLinkKind::External;
    return BkLinkKind::Refused;
}

BkLinkTarget resolveLink(const ldomElement* anchor) {
    BkLinkTarget target;
    if (!anchor) return target;
    target.href = linkHrefOf(anchor);
    // A clip's href is an archive path, which linkKindOfHref would refuse, so clips are settled
    // before it is asked.
    if (isMediaElement(anchor)) {
        target.kind = BkLinkKind::Media;
        return target;
    }
    target.kind = linkKindOfHref(target.href);
    if (target.kind != BkLinkKind::Internal) return target;
    ldomDocument* document = anchor->getDocument();
    // For "#n1" this takes the 2 characters "n1". A bare "#" gives an empty id, which skips the
    // lookup and leaves the pointer null.
    lString16 id = target.href.substr(1, target.href.length() - 1);
    uint32_t value = id.empty() ? lxmlDocBase::NO_VALUE_INDEX : document->findValueIndex(id);
    ldomElement* element =
        value == lxmlDocBase::NO_VALUE_INDEX ? nullptr : document->getElementById(value);
    if (element) target.pointer = DocPointer(element, 0);
    lString16 type = attributeText(anchor, knownAttrId(document, L"type"));
    type.toLower();
    // The anchor's type is enough by itself, so a Note may come with a null pointer; callers have
    // to check it.
    if (type == "note" || (element && insideNotesBody(element))) target.kind = BkLinkKind::Note;
    return target;
}

// ------------------------------------------------------------ drawn pieces

namespace {

// The word's extent without its trailing blanks (stretched or not), with
// what its line's letter spacing adds.
int inkWidth(const FormattedWord& word, const SourceItem& item, int32_t letterSpacing) {
    // Images and items without font or text have no characters to measure, so the width from
    // layout is used as it is.
    if ((word.flags & FMT_WORD_IMAGE) || !item.font || !item.text) return word.width;
    int length = static_cast<int>(word.length);
    // A word of 5 characters ending in one blank is measured over 4. A word of blanks alone ends
    // at length 0.
    while (length > 0 && item.text[word.start + length - 1] == ' ')
        --length;
    const lChar16* chars = item.text + word.start;
    return itemTextWidth(item, word.start, length) +
           letterSpacingExtent(chars, length, letterSpacing);
}

void addPiece(BkDrawnLinkList& links, ldomElement* anchor, int page, const bkRect& piece,
              bool sameLine) {
    // Looks at the last entry alone: words of anchors A, B, A give three entries, the two of A
    // staying apart.
    if (links.empty() || links.back().anchor != anchor || links.back().page != page) {
        // Each new entry starts with one piece, which is what allows pieces.back() further down.
        links.push_back(BkDrawnLink{anchor, page, {piece}});
        return;
    }
    std::vector<bkRect>& pieces = links.back().pieces;
    if (sameLine && pieces.back().top == piece.top) {
        // Right-to-left words of a link follow each other leftwards.
        pieces.back().left = std::min(pieces.back().left, piece.left);
        // The two rectangles become their common span: 100..140 and 145..180 give 100..180, so the
        // gap between the words belongs to the link too.
        pieces.back().right = std::max(pieces.back().right, piece.right);
    } else {
        pieces.push_back(piece);
    }
}

}  // namespace

void BkLinkCollector::blockDrawn(ldomElement* block, const FormattedText& text, int x, int y) {
    // Stands for "no item looked up yet", so the first word triggers a lookup. Neighbouring words
    // of one item then share the result instead of climbing the tree again.
    uint32_t cachedItem = UINT32_MAX;
    ldomElement* anchor = nullptr;
    for (uint32_t l = 0; l < text.lineCount(); ++l) {
        const FormattedLine& line = text.line(l);
        // The line's middle decides, not its edges. A line at 90 with height 20 has its middle at
        // 100: a clip starting at 100 takes it, one ending at 100 does not, so adjoining clips
        // never both take it.
        int middle = y + line.y + line.height / 2;
        if (middle < clip.top || middle >= clip.bottom) continue;
        // Reset for each line, so the first word of a line never widens a piece of the line
        // before.
        ldomElement* previousAnchor = nullptr;
        for (uint32_t w = 0; w < line.wordCount; ++w) {
            const FormattedWord& word = line.words[w];
            if (word.item != cachedItem) {
                cachedItem = word.item;
                anchor = findLinkAnchor(text.item(word.item).node, block);
            }
            if (!anchor) {
                // After an unlinked word, the next word of the same anchor starts a new rectangle
                // rather than stretching across the gap.
                previousAnchor = nullptr;
                continue;
            }
            int left = x + line.x + word.x;
            // Top and bottom come from the line, not the word, so words of different sizes share
            // one top, as addPiece needs to join them.
            bkRect piece(left, y + line.y,
                         left + inkWidth(word, text.item(word.item), line.letterSpacing),
                         y + line.y + line.height);
            addPiece(links, anchor, page, piece, previousAnchor == anchor);
            previousAnchor = anchor;
        }
    }
}

// Right and bottom edges lie outside a piece, and the first match in drawing order wins. The
// result points into `links` and goes stale once that list is changed.
const BkDrawnLink* findLinkAt(const BkDrawnLinkList& links, bkPoint point) {
    for (const BkDrawnLink& link : links) {
        for (const bkRect& piece : link.pieces) {
            if (point.x >= piece.left && point.x < piece.right && point.y >= piece.top &&
                point.y < piece.bottom)
                return &link;
        }
    }
    return nullptr;
}
