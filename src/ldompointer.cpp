/*
 * Converts places in a document tree to text steps and back, puts them in document order, and
 * reads title, authors, series, language and first heading out of the same tree. The absolute and
 * the relative lookups share one parser, and most description functions go through it, so its rule
 * that an unranked step must match exactly one child holds for them too. Ordering rests on child
 * indexes collected when a path is set; range tests and merging use only that comparison. Failures
 * travel as empty pointers, which the text functions turn into empty strings, so callers can chain
 * lookups without checking each one.
 */
#include "ldompointer.h"

#include <algorithm>

namespace {

// The position of `child` among its parent's children, -1 for the root.
int childIndex(const ldomNode* child) {
    const ldomElement* parent = child->parent();
    if (!parent) return -1;
    int count = parent->childCount();
    for (int i = 0; i < count; ++i)
        if (parent->childAt(i) == child) return i;
    return -1;
}

// Siblings a step has to tell apart: elements with the same id, or text
// nodes.
bool sameStepKind(const ldomNode* node, const ldomNode* sibling) {
    if (node->isText()) return sibling->isText();
    return sibling->isElement() && sibling->elementId() == node->elementId();
}

// Appends "/name" or "/text()" for `node`, ranked when it has namesakes.
void appendStep(const ldomNode* node, lString16& out) {
    // The parent is used unchecked, so the root must not be passed in; toString stops before it.
    // The scan goes on after the node is found, because a later namesake also makes the rank
    // necessary: the first of two p children has to become "/p[1]", as a bare "/p" would not parse
    // back.
    const ldomElement* parent = node->parent();
    int rank = 0;
    int namesakes = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        const ldomNode* sibling = parent->childAt(i);
        if (!sameStepKind(node, sibling)) continue;
        ++namesakes;
        if (sibling == node) rank = namesakes;
    }
    out.append(L"/");
    if (node->isText()) {
        out.append(L"text()");
    } else {
        out.append(node->elementName());
    }
    if (namesakes >= 2) {
        out.append(L"[");
        out.append(lString16::fromInt(rank));
        out.append(L"]");
    }
}

bool isDigit(lChar16 ch) {
    return ch >= '0' && ch <= '9';
}

// Reads decimal digits at `pos`; false when there are none or the value
// does not fit an int.
bool readNumber(const lChar16* text, int& pos, int& value) {
    // Each digit is followed by the range check, so the 64-bit value cannot overflow however long
    // the digit run is. Leading zeros are accepted, and "007" gives 7. On success pos stands on
    // the first character after the digits; when the value is too large it has already moved, so
    // the caller has to give up.
    if (!isDigit(text[pos])) return false;
    int64_t number = 0;
    while (isDigit(text[pos])) {
        number = number * 10 + (text[pos++] - '0');
        if (number > 0x7FFFFFFF) return false;
    }
    value = static_cast<int>(number);
    return true;
}

// The child of `parent` a step names: the rank-th (1-based) among the
// children of this kind, or the only one when rank is 0.
ldomNode* findStepChild(const ldomElement* parent, bool textStep, uint16_t id, int rank) {
    // With two p children, rank 2 returns the second, rank 3 returns null, and rank 0 returns null
    // as soon as the second one is met, since the step would be ambiguous. Rank 1 also works for a
    // child without namesakes.
    ldomNode* found = nullptr;
    int seen = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        ldomNode* child = parent->childAt(i);
        bool kind = textStep ? child->isText() : child->isElement() && child->elementId() == id;
        if (!kind) continue;
        ++seen;
        if (rank > 0 && seen == rank) return child;
        if (rank == 0) {
            if (found) return nullptr;  // a step without rank must be unique
            found = child;
        }
    }
    return rank == 0 ? found : nullptr;
}

// The terminating 0 is in the set so that the name scan in parsePath cannot run past the end of
// the text.
bool endsName(lChar16 ch) {
    return ch == 0 || ch == '/' || ch == '.' || ch == '[';
}

// Walks the text form from `start`; empty pointer on any mismatch.
DocPointer parsePath(ldomNode* start, const lString16& form) {
    if (!start || form.empty()) return DocPointer();
    ldomDocument* document = start->getDocument();
    const lChar16* text = form.c_str();
    ldomNode* node = start;
    int pos = 0;
    // For "/body/p[2].5" the first pass reads body and stops at the slash, the second reads p,
    // then rank 2, and leaves pos on the dot, which ends the loop. A form that starts with a dot
    // skips the loop and sets an offset on the start node itself.
    while (text[pos] == '/') {
        ++pos;
        int nameStart = pos;
        while (!endsName(text[pos]))
            ++pos;
        // Refuses an empty name, as in "//", and a step below a text node. The element test must
        // come before the cast to ldomElement further down.
        if (pos == nameStart || !node->isElement()) return DocPointer();
        lString16 name(text + nameStart, pos - nameStart);
        bool textStep = name == "text()";
        uint16_t id = textStep ? 0 : document->findElementId(name.c_str());
        if (!textStep && id == 0) return DocPointer();
        int rank = 0;
        if (text[pos] == '[') {
            ++pos;
            // An explicit "[0]" is refused because rank 0 tells findStepChild that no rank was
            // written.
            if (!readNumber(text, pos, rank) || rank < 1 || text[pos] != ']') return DocPointer();
            ++pos;
        }
        node = findStepChild(static_cast<ldomElement*>(node), textStep, id, rank);
        if (!node) return DocPointer();
    }
    int offset = -1;
    if (text[pos] == '.') {
        ++pos;
        if (!readNumber(text, pos, offset)) return DocPointer();
        int limit = node->isText() ? textLength(node) : node->childCount();
        // An offset equal to the limit is accepted: it is the place after the last character or
        // child, which getNodeRange uses as its end.
        if (offset > limit) return DocPointer();
    }
    // Whatever is left over makes the whole form invalid, so "/body/p.5x" gives an empty pointer
    // instead of offset 5.
    if (text[pos] != 0) return DocPointer();
    return DocPointer(node, offset);
}

// Only these four characters separate words; a no-break space, for instance, counts as part of a
// word.
bool isBlank(lChar16 ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// The cast holds because the last step of the path is an element name, never "text()".
ldomElement* titleInfo(ldomDocument* document) {
    DocPointer info = createPointer(document, lString16(L"/FictionBook/description/title-info"));
    return info.isNull() ? nullptr : static_cast<ldomElement*>(info.node);
}

lString16 trimmedText(const DocPointer& pointer) {
    lString16 text = getText(pointer);
    return text.trim();
}

// "First M. Last" of one author element; the nickname when all are empty.
lString16 authorName(ldomElement* author) {
    // Only the node of the base matters to relative, so its offset of -1 has no effect. A part
    // that is missing comes back empty and adds neither text nor separator. "Ivan", "Petrovich"
    // and "Sidorov" give "Ivan P. Sidorov"; "Ivan" alone leaves a trailing space, which the final
    // trim removes.
    DocPointer base(author, -1);
    lString16 first = trimmedText(relative(base, lString16(L"/first-name")));
    lString16 middle = trimmedText(relative(base, lString16(L"/middle-name")));
    lString16 last = trimmedText(relative(base, lString16(L"/last-name")));
    lString16 name = first;
    if (!first.empty()) name.append(L" ");
    if (!middle.empty()) {
        name.append(1, middle[0]);
        name.append(L". ");
    }
    name.append(last);
    name.trim();
    if (name.empty()) name = trimmedText(relative(base, lString16(L"/nickname")));
    return name;
}

}  // namespace

// ------------------------------------------------------------ paths

void DocPointerPath::set(const DocPointer& newPointer) {
    // The indexes are gathered from the node upwards and then reversed, because compare needs the
    // one nearest the root first. They are a snapshot: if children are later added or removed
    // before a node on the way, the path must be set again to order correctly.
    pointer = newPointer;
    indexes.clear();
    for (const ldomNode* node = pointer.node; node && !node->isRoot(); node = node->parent())
        indexes.push_back(childIndex(node));
    std::reverse(indexes.begin(), indexes.end());
}

int DocPointerPath::compare(const DocPointerPath& other) const {
    // An empty path against a filled one gives 0 - 1 = -1, the reverse gives 1, and two empty ones
    // give 0.
    if (isNull() || other.isNull()) return int(other.isNull()) - int(isNull());
    size_t common = std::min(indexes.size(), other.indexes.size());
    for (size_t i = 0; i < common; ++i) {
        if (indexes[i] != other.indexes[i]) return indexes[i] < other.indexes[i] ? -1 : 1;
    }
    if (indexes.size() == other.indexes.size()) {
        if (pointer.offset == other.pointer.offset) return 0;
        return pointer.offset < other.pointer.offset ? -1 : 1;
    }
    // One node contains the other: the container lies after the contained
    // node only when its offset points past the child on the way there.
    if (indexes.size() < other.indexes.size())
        return pointer.offset > other.indexes[common] ? 1 : -1;
    // Here the other node is the container. With this at indexes 2, 3 and the other at index 2, an
    // offset of 3 there is not past child 3, so this lies after it and the result is 1; an offset
    // of 4 gives -1. An offset of -1 exceeds no index, so a container taken as itself precedes its
    // contents.
    return other.pointer.offset > indexes[common] ? -1 : 1;
}

bool DocRange::isNull() const {
    // Equal ends are not null: a zero-length range is valid, and mergeRanges has to drop it
    // separately.
    return start.isNull() || end.isNull() || start.compare(end) > 0;
}

bool DocRange::intersects(const DocRange& other) const {
    if (isNull() || other.isNull()) return false;
    return other.start.compare(end) <= 0 && start.compare(other.end) <= 0;
}

// ------------------------------------------------------------ text form

lString16 toString(const DocPointer& pointer) {
    if (pointer.isNull()) return lString16();
    std::vector<const ldomNode*> way;
    // Steps are collected from the node up to the root and written in reverse, since the form
    // reads from the root down.
    for (const ldomNode* node = pointer.node; !node->isRoot(); node = node->parent())
        way.push_back(node);
    lString16 form;
    for (auto step = way.rbegin(); step != way.rend(); ++step)
        appendStep(*step, form);
    if (pointer.offset >= 0) {
        form.append(L".");
        form.append(lString16::fromInt(pointer.offset));
    }
    return form;
}

DocPointer createPointer(ldomDocument* document, const lString16& text) {
    if (!document) return DocPointer();
    return parsePath(document->getRootNode(), text);
}

DocPointer relative(const DocPointer& base, const lString16& text) {
    return parsePath(base.node, text);
}

// ------------------------------------------------------- node contents

lString16 getText(const DocPointer& pointer) {
    if (pointer.isNull()) return lString16();
    return pointer.node->getText(0);
}

int textLength(const ldomNode* node) {
    if (!node || !node->isText()) return 0;
    // Text is stored as UTF-8 of 16-bit characters: every byte that is not
    // a continuation byte starts one character.
    ldomTextBytes utf8 = static_cast<const ldomText*>(node)->getUtf8();
    const char* bytes = utf8.c_str();
    int count = 0;
    for (int i = 0; i < utf8.length(); ++i)
        count += (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
    return count;
}

bool getWordRange(const DocPointer& pointer, DocRange& range) {
    if (pointer.isNull() || !pointer.node->isText()) return false;
    lString16 text = pointer.node->getText(0);
    int length = text.length();
    // Clamping turns an offset of -1 into 0 and one past the end into the length. In "foo bar",
    // offset 5 gives 4 to 7, and offset 3, on the blank, gives 0 to 3. The end is fixed before the
    // start moves back, so blanks between the word and the offset stay in the range. A blank at
    // offset 0 has no word before it and gives an empty range, still with true.
    int at = std::max(0, std::min(pointer.offset, length));
    int end = at;
    while (end < length && !isBlank(text[end]))
        ++end;
    int start = at;
    if (start > 0) {
        // On a blank (or past the end): step back over the blanks first, so
        // the word before them is taken.
        if (start == length || isBlank(text[start]))
            while (start > 0 && isBlank(text[start - 1]))
                --start;
        while (start > 0 && !isBlank(text[start - 1]))
            --start;
    }
    range = DocRange(DocPointer(pointer.node, start), DocPointer(pointer.node, end), 0);
    return true;
}

DocRange getNodeRange(ldomNode* node) {
    if (!node) return DocRange();
    int last = node->isText() ? textLength(node) : node->childCount();
    return DocRange(DocPointer(node, 0), DocPointer(node, last), 0);
}

DocRangeList mergeRanges(const DocRangeList& ranges) {
    DocRangeList entries;
    for (const DocRange& range : ranges)
        if (!range.isNull()) entries.push_back(range);
    // Also keeps front() below from being called on an empty list.
    if (entries.size() <= 1) return entries;

    struct Piece {
        DocRange range;
        bool covered;
    };
    // Starts with one uncovered piece spanning all entries and cuts it at the bounds of each entry
    // in turn. For 0 to 10 with flag 1 and 5 to 15 with flag 2, the first entry leaves 0-10
    // covered and 10-15 uncovered; the second yields 0-5 with 1, 5-10 with 3 and 10-15 with 2. The
    // pieces stay disjoint and in document order throughout, so no sort is needed.
    DocRange whole = entries.front();
    for (const DocRange& entry : entries) {
        if (entry.start < whole.start) whole.start = entry.start;
        if (whole.end < entry.end) whole.end = entry.end;
    }
    whole.flags = 0;
    std::vector<Piece> pieces{{whole, false}};
    for (const DocRange& entry : entries) {
        if (!(entry.start < entry.end)) continue;  // covers nothing
        std::vector<Piece> next;
        for (const Piece& piece : pieces) {
            const DocRange& r = piece.range;
            // A piece that merely touches the entry is kept whole, which avoids zero-length
            // pieces.
            if (!(r.start < entry.end) || !(entry.start < r.end)) {
                next.push_back(piece);
                continue;
            }
            DocRange inside = r;
            if (r.start < entry.start) {
                next.push_back({DocRange(r.start.getPointer(), entry.start.getPointer(), r.flags),
                                piece.covered});
                inside.start = entry.start;
            }
            if (entry.end < r.end) inside.end = entry.end;
            inside.flags = r.flags | entry.flags;
            next.push_back({inside, true});
            if (entry.end < r.end)
                next.push_back(
                    {DocRange(entry.end.getPointer(), r.end.getPointer(), r.flags), piece.covered});
        }
        pieces.swap(next);
    }
    DocRangeList merged;
    // Coverage has its own field because flags cannot show it: an entry may carry flags 0 and must
    // still be returned.
    for (const Piece& piece : pieces)
        if (piece.covered) merged.push_back(piece.range);
    return merged;
}

// ------------------------------------------------------- book description

lString16 getTitle(ldomDocument* document) {
    return trimmedText(
        createPointer(document, lString16(L"/FictionBook/description/title-info/book-title")));
}

lString16 headingText(const ldomElement* title) {
    lString16 text;
    // Children are read one by one because the text of the whole element would join its paragraphs
    // without a space. Children that hold only white space are skipped, so they add no extra
    // separator.
    for (int i = 0; i < title->childCount(); ++i) {
        lString16 part = title->childAt(i)->getText(0);
        part.collapseSpaces(false, false, false);
        part.trim();
        if (part.empty()) continue;
        if (!text.empty()) text += L' ';
        text += part;
    }
    return text;
}

namespace {

// The first child element of `parent` with the name id, null when none.
const ldomElement* firstChildNamed(const ldomElement* parent, uint16_t id) {
    for (int i = 0; i < parent->childCount(); ++i) {
        const ldomNode* child = parent->childAt(i);
        if (child->isElement() && child->elementId() == id)
            return static_cast<const ldomElement*>(child);
    }
    return nullptr;
}

}  // namespace

lString16 getFirstHeading(ldomDocument* document) {
    DocPointer body = createPointer(document, lString16(L"/FictionBook/body"));
    if (body.isNull() || !body.node->isElement()) return lString16();
    const uint16_t titleId = document->findElementId(L"title");
    const uint16_t sectionId = document->findElementId(L"section");
    const ldomElement* container = static_cast<const ldomElement*>(body.node);
    // Depth 0 is the body, and each further pass enters the first section of the current
    // container; later sections on the same level are not tried. A title whose text is empty
    // counts as none, and the descent goes on.
    for (int depth = 0; container && depth <= DOC_MAX_HEADING_DEPTH; ++depth) {
        const ldomElement* title = firstChildNamed(container, titleId);
        lString16 text = title ? headingText(title) : lString16();
        if (!text.empty()) return text;
        container = firstChildNamed(container, sectionId);
    }
    return lString16();
}

lString16 fileNameStem(const lString16& path) {
    int start = 0;
    for (int i = 0; i < path.length(); ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    lString16 name(path, start, path.length() - start);
    // The folder is already cut off, so dots in its name do not matter. The search starts at 1 so
    // that a leading dot is not taken for an extension: ".notes" stays whole, while "a.tar.gz"
    // gives "a.tar".
    int dot = -1;
    for (int i = 1; i < name.length(); ++i)
        if (name[i] == '.') dot = i;
    return dot > 0 ? lString16(name, 0, dot) : name;
}

lString16 getLanguage(ldomDocument* document) {
    return trimmedText(
        createPointer(document, lString16(L"/FictionBook/description/title-info/lang")));
}

lString16 getAuthors(ldomDocument* document) {
    ldomElement* info = titleInfo(document);
    if (!info) return lString16();
    uint16_t authorId = document->findElementId(L"author");
    lString16 authors;
    int listed = 0;
    for (int i = 0; i < info->childCount() && listed < DOC_MAX_AUTHORS; ++i) {
        ldomNode* child = info->childAt(i);
        if (!child->isElement() || child->elementId() != authorId) continue;
        // Counted before the name is known, so an author without any name still uses up one of the
        // places.
        ++listed;
        lString16 name = authorName(static_cast<ldomElement*>(child));
        if (name.empty()) continue;
        if (!authors.empty()) authors.append(L", ");
        authors.append(name);
    }
    return authors;
}

lString16 getSeries(ldomDocument* document) {
    ldomElement* info = titleInfo(document);
    if (!info) return lString16();
    uint16_t sequenceId = document->findElementId(L"sequence");
    for (int i = 0; i < info->childCount(); ++i) {
        ldomNode* child = info->childAt(i);
        if (!child->isElement() || child->elementId() != sequenceId) continue;
        lString16 name = child->attributeValue(0, document->getAttrId(L"name"));
        // The trim changes name itself, so the text appended below has no outer blanks; the number
        // is treated in the same way.
        if (name.trim().empty()) return lString16();
        lString16 series(L"(");
        series.append(name);
        lString16 number = child->attributeValue(0, document->getAttrId(L"number"));
        if (!number.trim().empty()) {
            series.append(L" #");
            series.append(number);
        }
        series.append(L")");
        return series;
    }
    return lString16();
}

void removeRangesFlagged(DocRangeList& ranges, uint32_t flags) {
    // A range goes when it shares at least one bit with flags, so flags of 0 remove nothing.
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [flags](const DocRange& r) { return (r.flags & flags) != 0; }),
                 ranges.end());
}
