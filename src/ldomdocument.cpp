/*
 * Builds and holds the tree of a book in memory, with names and attribute values kept as numbers
 * and text as UTF-8 in a store that belongs to the document. New nodes are created with their
 * parent and then linked by addChild, which keeps each child's index equal to its place. Walks,
 * text extraction and deletion use work lists of their own instead of recursion, so deep trees do
 * not exhaust the stack. The document owns the root, the root owns everything below it, and side
 * tables hold the rarer data for elements and fonts.
 */
#include "ldomdocument.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

// A book holds one node per paragraph and per run of text: the records stay
// this small (64-bit builds), or every book grows with them.
static_assert(sizeof(void*) != 8 || (sizeof(ldomText) == 32 && sizeof(ldomElement) == 88),
              "node records keep their packed size");

ObjectPool* ldomElement::pmsHeap = nullptr;
ObjectPool* ldomText::pmsHeap = nullptr;
ObjectPool* bkdomElementFormatRec::pmsHeap = nullptr;

namespace {

// Pool-backed allocation shared by the node classes. An object of another
// size (a derived class) falls back to the general heap, and so does its
// release, since no slice of the pool holds it.
void* allocateFrom(ObjectPool*& pool, size_t itemSize, size_t size) {
    // The pool is made on the first allocation, so a class that is never used costs nothing.
    if (!pool) pool = ObjectPool::create(itemSize, &pool);
    if (size != pool->getItemSize()) return ::operator new(size);
    return pool->allocate();
}

void releaseTo(ObjectPool* pool, void* item) {
    if (!item) return;
    if (!pool || !pool->release(item)) ::operator delete(item);
}

// Sign of the difference between two terminated wide strings.
int compareWide(const lChar16* a, const lChar16* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // The loop also stops where one string ends, so a shorter name sorts before a longer one that
    // begins with it: "a" before "ab".
    if (*a == *b) return 0;
    return *a < *b ? -1 : 1;
}

// Encodes the text into the store: one pass into a reused scratch buffer of
// the worst-case size, then one exactly sized copy into the store. A scratch
// buffer grown past kKeptScratchBytes by a huge piece is given back after it.
const char* storeUtf8(ldomTextStore& store, const lChar16* text, int length) {
    const size_t kKeptScratchBytes = 256 * 1024;
    static thread_local std::vector<char> scratch;
    if (length <= 0) return store.add(nullptr, 0);
    // Widened before the multiplication, so that a long text cannot overflow an int.
    const size_t worstCase = static_cast<size_t>(length) * UTF8_MAX_PER_CELL;
    if (scratch.size() < worstCase) scratch.resize(worstCase);
    int bytes = encodeUtf8Into(text, length, scratch.data());
    const char* stored = store.add(scratch.data(), bytes);
    // Swapping with an empty vector gives the memory back, which clear() would not. It must follow
    // store.add, which reads from the buffer.
    if (scratch.size() > kKeptScratchBytes) std::vector<char>().swap(scratch);
    return stored;
}

uint16_t levelBelow(const ldomElement* parent) {
    if (!parent) return 0;
    // The level stays at 0xFFFF in deeper trees instead of wrapping round to 0.
    return parent->level() < 0xFFFF ? static_cast<uint16_t>(parent->level() + 1) : 0xFFFF;
}

}  // namespace

// ------------------------------------------------------- name maps

ldomNameMap::ldomNameMap(int initialIdRoom, uint16_t firstFreeId) : freeId(firstFreeId) {
    byId.reserve(initialIdRoom);
}

// Returns the place in sortedIds of the first name not less than `name`, or the size when there is
// none. It serves both as the spot to test for a match and as the spot to insert: with "body" and
// "p" present, "image" gives 1.
int ldomNameMap::lowerBound(const lChar16* name) const {
    int lo = 0;
    int hi = static_cast<int>(sortedIds.size());
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (compareWide(byId[sortedIds[mid]].chars, name) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

uint16_t ldomNameMap::find(const lChar16* name) const {
    // Id 0 stands for "no name", which is why empty names get it and add refuses it.
    if (!name || !*name) return 0;
    int pos = lowerBound(name);
    if (pos < static_cast<int>(sortedIds.size()) &&
        compareWide(byId[sortedIds[pos]].chars, name) == 0) {
        return sortedIds[pos];
    }
    return 0;
}

// `position` must come from lowerBound with no insertion in between, or the order that the binary
// search relies on is lost.
void ldomNameMap::insertSorted(int position, uint16_t id, const lChar16* name, const void* data) {
    if (id >= byId.size()) byId.resize(id + 1);
    byId[id].name = lString16(name);
    // Points at the entry's own string, not at the caller's, which may be gone by the next search.
    byId[id].chars = byId[id].name.c_str();
    byId[id].data = data;
    sortedIds.insert(sortedIds.begin() + position, id);
}

uint16_t ldomNameMap::intern(const lChar16* name) {
    if (!name || !*name) return 0;
    int pos = lowerBound(name);
    if (pos < static_cast<int>(sortedIds.size()) &&
        compareWide(byId[sortedIds[pos]].chars, name) == 0) {
        return sortedIds[pos];
    }
    // freeId is wider than an id: after 65535 is handed out it stands at 65536, and from then on a
    // new name gets 0 while known names still resolve.
    if (freeId > 0xFFFF) return 0;
    uint16_t id = static_cast<uint16_t>(freeId++);
    insertSorted(pos, id, name, nullptr);
    return id;
}

void ldomNameMap::add(uint16_t id, const lString16& name, const void* data) {
    if (name.empty() || id == 0) return;
    // The first definition wins: neither an id in use nor a name already present is redefined.
    if (id < byId.size() && !byId[id].name.empty()) return;
    int pos = lowerBound(name.c_str());
    if (pos < static_cast<int>(sortedIds.size()) &&
        compareWide(byId[sortedIds[pos]].chars, name.c_str()) == 0) {
        return;  // the name already has an id
    }
    insertSorted(pos, id, name.c_str(), data);
    // Keeps interned ids clear of the defined ones: defining id 200 in a map that would hand out
    // 128 next moves it on to 201.
    if (id >= freeId) freeId = id + 1u;
}

const lString16& ldomNameMap::nameOf(uint16_t id) const {
    // Ids that were skipped have blank entries, so a gap and an id past the end both give an empty
    // name.
    return id < byId.size() ? byId[id].name : lString16::empty_str;
}

const void* ldomNameMap::dataOf(uint16_t id) const {
    return id < byId.size() ? byId[id].data : nullptr;
}

// ------------------------------------------------------- pooled records

void* bkdomElementFormatRec::operator new(size_t size) {
    return allocateFrom(pmsHeap, sizeof(bkdomElementFormatRec), size);
}

void bkdomElementFormatRec::operator delete(void* item) {
    releaseTo(pmsHeap, item);
}

void* ldomText::operator new(size_t size) {
    return allocateFrom(pmsHeap, sizeof(ldomText), size);
}

void ldomText::operator delete(void* item) {
    releaseTo(pmsHeap, item);
}

void* ldomElement::operator new(size_t size) {
    return allocateFrom(pmsHeap, sizeof(ldomElement), size);
}

void ldomElement::operator delete(void* item) {
    releaseTo(pmsHeap, item);
}

// ------------------------------------------------------- nodes

ldomNode::ldomNode(ldomElement* parent, Type nodeType)
    : parentNode(parent), type(nodeType), depth(levelBelow(parent)) {}

// `storedBytes` must come from the document's text store, as storeUtf8 returns it: the pointer is
// kept and the bytes are not copied.
ldomText::ldomText(ldomElement* parent, const char* storedBytes)
    : ldomNode(parent, TEXT), chars(storedBytes) {}

// A text node has no document pointer of its own, which keeps the record small; it asks its
// parent, so a node without one gets null.
ldomDocument* ldomText::getDocument() const {
    return parentNode ? parentNode->getDocument() : nullptr;
}

lString16 ldomText::getText(lChar16) const {
    ldomTextBytes utf8 = getUtf8();
    return decodeUtf8(utf8.c_str(), utf8.length());
}

// Needs a node with a parent, since the store is reached through it. The new text is added to the
// store as a fresh piece; the old one is not given back here.
void ldomText::setText(const lString16& newText) {
    chars = storeUtf8(parentNode->getDocument()->getTextStore(), newText.c_str(), newText.length());
}

// Sets the parent and the level but does not enter the element in the parent's child array; that
// is left to addChild.
ldomElement::ldomElement(ldomDocument* owner, ldomElement* parent, uint16_t elementNsId,
                         uint16_t elementId)
    : ldomNode(parent, ELEMENT), id(elementId), nsId(elementNsId), document(owner) {}

ldomElement::~ldomElement() {
    // Deep trees must not recurse: collect the descendants in one work list
    // and empty each element's child array before deleting it.
    ldomNode** slots = childSlots();
    std::vector<ldomNode*> pending(slots, slots + childTotal);
    // A capacity of 0 or 1 means the child pointer sits in the record itself and there is no array
    // to free.
    if (childCapacity > 1) free(children);
    while (!pending.empty()) {
        ldomNode* node = pending.back();
        pending.pop_back();
        if (node->isElement()) {
            ldomElement* element = static_cast<ldomElement*>(node);
            ldomNode** grandChildren = element->childSlots();
            pending.insert(pending.end(), grandChildren, grandChildren + element->childTotal);
            // With the count at 0 the element's own destructor finds no children to delete again.
            // The capacity is left alone, so that it still frees its array.
            element->childTotal = 0;
        }
        delete node;
    }
    free(attributes);
    delete formatRecord;
}

// Capacity goes 0, 1, 4, 8 and on by doubling. The single child is held in the record because so
// many elements have just one run of text.
void ldomElement::growChildren(uint32_t needed) {
    if (needed <= childCapacity) return;
    if (needed == 1) {
        childCapacity = 1;  // held in place
        return;
    }
    uint32_t capacity = std::max<uint32_t>(childCapacity * 2, 4);
    while (capacity < needed)
        capacity *= 2;
    ldomNode** array;
    if (childCapacity <= 1) {
        // There is no array yet that realloc could extend, so the child held in place is copied
        // over by hand.
        array = static_cast<ldomNode**>(malloc(sizeof(ldomNode*) * capacity));
        if (array && childTotal == 1) array[0] = onlyChild;
    } else {
        array = static_cast<ldomNode**>(realloc(children, sizeof(ldomNode*) * capacity));
    }
    if (!array) raiseFatalError(-1, "Out of memory for child nodes");
    children = array;
    childCapacity = capacity;
}

// Trims the spare room once children have settled. Five children in room for eight end up with
// room for five, and since the array then counts as full, the next addChild grows it again.
void ldomElement::shrinkToFit() {
    if (childCapacity <= 1 || childTotal == childCapacity) return;
    if (childTotal <= 1) {
        // An array can be left with one child, for example after wrapChildren has put all of them
        // under one wrapper; that child moves back into the record.
        ldomNode* only = childTotal == 1 ? children[0] : nullptr;
        free(children);
        onlyChild = only;
        childCapacity = childTotal;
        return;
    }
    ldomNode** array = static_cast<ldomNode**>(realloc(children, sizeof(ldomNode*) * childTotal));
    if (!array) return;  // the larger array stays valid
    children = array;
    childCapacity = childTotal;
}

// Children before `first` have kept their places, so appending renumbers one node while inserting
// at the front renumbers all of them.
void ldomElement::renumberChildren(uint32_t first) {
    ldomNode** slots = childSlots();
    for (uint32_t i = first; i < childTotal; ++i)
        slots[i]->childIndex = i;
}

// A negative position, or one past the end, appends. The child must have been created with this
// element as its parent, because neither parent nor level is set here.
void ldomElement::addChild(int position, ldomNode* child) {
    if (childTotal == childCapacity) growChildren(childTotal + 1);
    uint32_t at = position < 0 || static_cast<uint32_t>(position) > childTotal
                      ? childTotal
                      : static_cast<uint32_t>(position);
    // Fetched after growing, which may have moved the array.
    ldomNode** slots = childSlots();
    memmove(slots + at + 1, slots + at, sizeof(ldomNode*) * (childTotal - at));
    slots[at] = child;
    ++childTotal;
    renumberChildren(at);
}

// Moves the children from `start` up to but not including `end` under a new element that takes
// their place. With five children, wrapping 1 to 4 leaves the first, the wrapper and the last: 5 -
// (4 - 1 - 1) = 3. An empty or out-of-range span changes nothing and returns null.
ldomElement* ldomElement::wrapChildren(int start, int end, uint16_t wrapperNsId,
                                       uint16_t wrapperId) {
    if (start < 0 || end > static_cast<int>(childTotal) || start >= end) return nullptr;
    ldomElement* wrapper = new ldomElement(document, this, wrapperNsId, wrapperId);
    // Stays valid throughout, since the loop grows the wrapper's array and not this one.
    ldomNode** slots = childSlots();
    for (int i = start; i < end; ++i) {
        ldomNode* moved = slots[i];
        moved->parentNode = wrapper;
        wrapper->addChild(-1, moved);
    }
    // The moved subtrees go one level deeper (parents are visited first).
    for (int i = 0; i < wrapper->childCount(); ++i)
        wrapper->childAt(i)->forEachNode(
            [](ldomNode* node) { node->depth = levelBelow(node->parentNode); });
    slots[start] = wrapper;
    memmove(slots + start + 1, slots + end, sizeof(ldomNode*) * (childTotal - end));
    childTotal -= static_cast<uint32_t>(end - start - 1);
    // The wrapper and the children after it have new places.
    renumberChildren(static_cast<uint32_t>(start));
    return wrapper;
}

int ldomElement::findAttribute(int attrNsId, uint16_t attrId) const {
    for (int i = 0; i < attrCount; ++i) {
        const ldomAttribute& a = attributes[i];
        // With LDOM_ANY_NS the attribute that was added first wins.
        if (a.attrId == attrId && (attrNsId == LDOM_ANY_NS || a.nsId == attrNsId)) return i;
    }
    return -1;
}

lString16 ldomElement::attributeValue(int attrNsId, uint16_t attrId) const {
    int index = findAttribute(attrNsId, attrId);
    // A missing attribute and an empty value look alike to the caller; hasAttribute tells them
    // apart.
    if (index < 0) return lString16();
    return document->getValue(attributes[index].valueIndex);
}

bool ldomElement::hasAttribute(int attrNsId, uint16_t attrId) const {
    return findAttribute(attrNsId, attrId) >= 0;
}

void ldomElement::setAttribute(uint16_t attrNsId, uint16_t attrId, const lString16& value) {
    uint32_t valueIndex = document->getValueIndex(value);
    int index = -1;
    for (int i = 0; i < attrCount; ++i) {
        if (attributes[i].nsId == attrNsId && attributes[i].attrId == attrId) {
            index = i;
            break;
        }
    }
    if (index >= 0) {
        attributes[index].valueIndex = valueIndex;
    } else if (attrCount < 0xFFFF) {
        // The capacity is not stored but follows from the count, rounded up to a multiple of 4.
        // Counts 0, 4 and 8 therefore mean a full array, and code that changes the array's size
        // must keep to this.
        if (attrCount % 4 == 0) {  // the array is full
            int capacity = std::min(attrCount + 4, 0xFFFF);
            void* grown = realloc(attributes, sizeof(ldomAttribute) * capacity);
            if (!grown) raiseFatalError(-1, "Out of memory for attributes");
            attributes = static_cast<ldomAttribute*>(grown);
        }
        attributes[attrCount++] = ldomAttribute{attrNsId, attrId, valueIndex};
    }
    // An id without a namespace is also entered in the document's index, where getElementById
    // finds it by the number of its value. References such as "#id" depend on this step.
    if (attrNsId == 0 && attrId == document->getIdAttrId()) {
        document->setElementById(valueIndex, this);
    }
}

const ldomElementType* ldomElement::getElementType() const {
    return document->getElementType(id);
}

lString16 ldomElement::elementName() const {
    return document->getElementName(id);
}

lString16 ldomElement::namespaceName() const {
    return document->getNsName(nsId);
}

// `child` must be an element, as the cast is not checked. The display noted by setStyle comes
// first, then that of the element type, and an element without a type counts as inline.
bool ldomElement::showsAsBlock(const ldomNode* child) {
    const ldomElement* element = static_cast<const ldomElement*>(child);
    int display = element->styledDisplay;
    if (display == 0) {  // unstyled, or the style leaves it to the type
        const ldomElementType* type = element->getElementType();
        display = type ? type->display : static_cast<int>(ldomElementType::DISPLAY_INLINE);
    }
    return display == ldomElementType::DISPLAY_BLOCK;
}

lString16 ldomElement::getText(lChar16 blockDelimiter) const {
    struct Frame {
        const ldomElement* element;
        int next;  // index of the next child to visit
    };
    // Room for everything first: strings grow exactly, so appending piece by
    // piece to a long text would copy it over and over. UTF-8 bytes bound
    // the characters, the elements bound the delimiters.
    int room = 0;
    const_cast<ldomElement*>(this)->forEachNode([&room](ldomNode* node) {
        room += node->isText() ? static_cast<ldomText*>(node)->getUtf8().length() : 1;
    });
    lString16 result;
    result.reserve(room);
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.element->childCount()) {
            // Read before pop_back, which ends the life of the frame that `top` refers to.
            const ldomElement* done = top.element;
            stack.pop_back();
            // The delimiter goes between a block and whatever follows it in the same parent, not
            // after the last child: two paragraphs "ab" and "cd" give "ab", the delimiter, "cd".
            if (blockDelimiter && !stack.empty() &&
                stack.back().next < stack.back().element->childCount() && showsAsBlock(done)) {
                result.append(1, blockDelimiter);
            }
            continue;
        }
        // `next` moves on before the push below, since growing the stack may move the frames and
        // leave `top` dangling.
        const ldomNode* child = top.element->childAt(top.next++);
        if (child->isText()) {
            ldomTextBytes utf8 = static_cast<const ldomText*>(child)->getUtf8();
            result.append(decodeUtf8(utf8.c_str(), utf8.length()));
        } else {
            stack.push_back({static_cast<const ldomElement*>(child), 0});
        }
    }
    return result;
}

bkdomElementFormatRec ldomElement::absoluteRect() const {
    bkdomElementFormatRec rect;
    if (formatRecord) {
        rect.width = formatRecord->width;
        rect.height = formatRecord->height;
    }
    // Each record's x and y count from the enclosing element, so the offsets of all ancestors are
    // summed: 10 inside a block at 20 gives 30. Elements without a record add nothing, and none is
    // created for them.
    for (const ldomElement* e = this; e; e = e->parent()) {
        if (e->formatRecord) {
            rect.x += e->formatRecord->x;
            rect.y += e->formatRecord->y;
        }
    }
    return rect;
}

// Creates the record on first request, so asking for it changes the element.
bkdomElementFormatRec* ldomElement::getFormatRecord() {
    if (!formatRecord) formatRecord = new bkdomElementFormatRec();
    return formatRecord;
}

// Takes ownership of the record, which must come from `new`; null drops the present one. Without
// the test for the same pointer the record would be deleted and then kept.
void ldomElement::setFormatRecord(bkdomElementFormatRec* record) {
    if (record == formatRecord) return;
    delete formatRecord;
    formatRecord = record;
}

namespace {

// Visits `start` and its descendants in document order without recursion;
// text nodes are visited only when `withText` is set.
void walkTree(ldomElement* start, bool withText, const ldomNodeCallback& callback) {
    struct Frame {
        ldomElement* element;
        int next;
    };
    callback(start);
    std::vector<Frame> stack{{start, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.element->childCount()) {
            stack.pop_back();
            continue;
        }
        ldomNode* child = top.element->childAt(top.next++);
        if (child->isText()) {
            if (withText) callback(child);
        } else {
            // The callback runs before the child's own children are looked at, so children it adds
            // below that node are visited too. It must not delete the node, which is used again
            // right after.
            callback(child);
            stack.push_back({static_cast<ldomElement*>(child), 0});
        }
    }
}

}  // namespace

void ldomElement::forEachElement(const ldomNodeCallback& callback) {
    walkTree(this, false, callback);
}

void ldomElement::forEachNode(const ldomNodeCallback& callback) {
    walkTree(this, true, callback);
}

ldomElement* ldomElement::insertElementAt(int position, uint16_t childNsId, uint16_t childId) {
    ldomElement* element = new ldomElement(document, this, childNsId, childId);
    addChild(position, element);
    return element;
}

ldomText* ldomElement::appendText(const lChar16* text, int length) {
    // A length of 0 or less still makes a node, and neighbouring pieces are not merged.
    ldomText* node = new ldomText(this, storeUtf8(document->getTextStore(), text, length));
    addChild(-1, node);
    return node;
}

void ldomElement::setStyle(const SharedRef<BkCssStyle>& newStyle, int display) {
    style = newStyle;
    // The display is noted beside the style so that showsAsBlock need not look into it; without a
    // style it returns to 0, which leaves the choice to the element type.
    styledDisplay = newStyle.isNull() ? 0 : static_cast<uint8_t>(display);
}

void ldomElement::setFont(const SharedRef<BkFont>& newFont) {
    font = newFont;
}

ldomText* ldomElement::appendText(const lString16& text) {
    return appendText(text.c_str(), text.length());
}

// ------------------------------------------------------- documents

lxmlDocBase::lxmlDocBase(const ldomElementType* elementTypes, const ldomNameDef* attrDefs,
                         const ldomNameDef* nsDefs)
    : elementNames(257, 128),
      attributeNames(1025, 512),
      namespaceNames(65, 32),
      values(256),
      idIndex(1024) {
    // Each table ends with an entry whose name is null, and a null table counts as empty. The
    // entry's address is kept as the name's data, so the table must outlive the document.
    for (const ldomElementType* t = elementTypes; t && t->name; ++t) {
        elementNames.add(t->id, lString16(t->name), t);
    }
    for (const ldomNameDef* d = attrDefs; d && d->name; ++d) {
        attributeNames.add(d->id, lString16(d->name), nullptr);
    }
    for (const ldomNameDef* d = nsDefs; d && d->name; ++d) {
        namespaceNames.add(d->id, lString16(d->name), nullptr);
    }
    // Done after the tables are read, so that an id they give to "id" is kept; otherwise it takes
    // the next free one.
    idAttrId = attributeNames.intern(L"id");
}

const ldomElementType* lxmlDocBase::getElementType(uint16_t id) const {
    return static_cast<const ldomElementType*>(elementNames.dataOf(id));
}

uint32_t lxmlDocBase::getValueIndex(const lString16& value) {
    return static_cast<uint32_t>(values.add(value));
}

uint32_t lxmlDocBase::findValueIndex(const lString16& value) const {
    int index = values.find(value);
    return index < 0 ? NO_VALUE_INDEX : static_cast<uint32_t>(index);
}

const lString16& lxmlDocBase::getValue(uint32_t index) const {
    if (index >= static_cast<uint32_t>(values.count())) return lString16::empty_str;
    return values[static_cast<int>(index)];
}

namespace {

uint64_t nextDocumentSerial() {
    // Atomic so that documents made on different threads get different numbers. The first is 1.
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

}  // namespace

ldomDocument::ldomDocument()
    : ldomDocument(fb2ElementTypes, fb2AttributeNames, fb2NamespaceNames) {}

// The root has no name, namespace or parent and so stands at level 0. It receives `this` while the
// document is still being built, which works because the element's constructor just stores the
// pointer.
ldomDocument::ldomDocument(const ldomElementType* elementTypes, const ldomNameDef* attrDefs,
                           const ldomNameDef* nsDefs)
    : lxmlDocBase(elementTypes, attrDefs, nsDefs),
      root(new ldomElement(this, nullptr, 0, 0)),
      serial(nextDocumentSerial()) {}

ldomDocument::~ldomDocument() {
    // Runs while the document's members still exist, since those are destroyed after this body.
    delete root;
}

void ldomDocument::setDefaultStyle(const SharedRef<BkCssStyle>& style) {
    defaultStyle = style;
}

void ldomDocument::setDefaultFont(const SharedRef<BkFont>& font) {
    defaultFont = font;
}

BkFont* ldomDocument::getSmallCapsFont(const BkFont* font) const {
    // Fonts are matched by address. Each entry holds a reference to its font, so the address
    // cannot pass to another font while the entry exists.
    for (const auto& entry : smallCapsFonts)
        if (entry.first.get() == font) return entry.second.get();
    return nullptr;
}

BkFont* ldomDocument::getMarkFont(const BkFont* font) const {
    for (const auto& entry : markFonts)
        if (entry.first.get() == font) return entry.second.get();
    return nullptr;
}

void ldomDocument::setMarkFont(const SharedRef<BkFont>& font, const SharedRef<BkFont>& marks) {
    // The first partner registered for a font stays; later calls for the same font are ignored.
    if (font.isNull() || marks.isNull() || getMarkFont(font.get())) return;
    markFonts.emplace_back(font, marks);
}

const ldomDocument::FloatBand* ldomDocument::getFloatBand(const ldomElement* block) const {
    if (floatBands.empty()) return nullptr;
    auto found = floatBands.find(block);
    return found == floatBands.end() ? nullptr : &found->second;
}

void ldomDocument::setFloatBand(const ldomElement* block, const FloatBand& band) {
    // A band without height removes the entry, so a block found in the table has a band of
    // positive height.
    if (band.height > 0)
        floatBands[block] = band;
    else if (!floatBands.empty())
        floatBands.erase(block);
}

const ldomDocument::PartStyle* ldomDocument::getPartStyle(const ldomElement* element,
                                                          int part) const {
    if (partStyles.empty()) return nullptr;
    auto found = partStyles.find(element);
    if (found == partStyles.end()) return nullptr;
    // Part 1 is the first letter, any other number the first line. A part whose style is null
    // counts as not set.
    const PartStyle& style = part == 1 ? found->second.firstLetter : found->second.firstLine;
    return style.style.isNull() ? nullptr : &style;
}

void ldomDocument::setPartStyle(const ldomElement* element, int part, const PartStyle& style) {
    // Creates the entry for both parts at once; the one not assigned keeps its null style, which
    // getPartStyle reports as absent.
    PartStyles& styles = partStyles[element];
    (part == 1 ? styles.firstLetter : styles.firstLine) = style;
}

BkFont* ldomDocument::getVerticalFont(const BkFont* font, int orientation) const {
    for (const VerticalFont& entry : verticalFonts)
        if (entry.font.get() == font && entry.orientation == orientation)
            return entry.vertical.get();
    return nullptr;
}

void ldomDocument::setVerticalFont(const SharedRef<BkFont>& font, int orientation,
                                   const SharedRef<BkFont>& vertical) {
    // The pair of font and orientation is the key, so one font can have a different partner for
    // each orientation.
    if (font.isNull() || vertical.isNull() || getVerticalFont(font.get(), orientation)) return;
    verticalFonts.push_back(VerticalFont{font, orientation, vertical});
}

void ldomDocument::setSmallCapsFont(const SharedRef<BkFont>& font, const SharedRef<BkFont>& small) {
    if (font.isNull() || small.isNull() || getSmallCapsFont(font.get())) return;
    smallCapsFonts.emplace_back(font, small);
}
