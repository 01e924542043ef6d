// The document tree: element and text nodes owned by one ldomDocument, with
// element, attribute and namespace names interned as 16-bit ids in three name
// maps, attribute values interned in one value table, and an index from "id"
// values to their elements.
//
// Ownership: the document owns its root element; an element owns its
// children, its attribute array and its format record. Nodes come from the
// pools ldomElement::pmsHeap and ldomText::pmsHeap and live exactly as long as
// their parent. Text is kept as UTF-8 in the document's text store (one
// copy, no string per node) and converted to and from wide text at the
// interface. Nothing here throws; lookups that find nothing give an empty
// string, a null pointer or NO_VALUE_INDEX.
#ifndef OMBREL_LDOMDOCUMENT_H
#define OMBREL_LDOMDOCUMENT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bkcontainer.h"
#include "bklog.h"
#include "bkref.h"
#include "bkstring.h"
#include "ldomtextstore.h"

class ldomDocument;
class ldomElement;
class ldomNode;
class ldomText;
// Computed by the layers above the tree, which only holds them: a SharedRef
// deletes its object with the function recorded where it was made, so the
// tree copies and drops these references without knowing the types.
struct BkCssStyle;
class BkFont;
class BkEmbeddedFonts;

// ------------------------------------------------------- name tables

// One row of the static element vocabulary: what the tree and the styling
// know about an element before any style sheet is applied.
struct ldomElementType {
    enum Display : uint8_t { DISPLAY_INLINE = 1, DISPLAY_BLOCK = 2, DISPLAY_NONE = 17 };

    uint16_t id;
    const char* name;
    bool allowText;  // text content of the element is kept
    bool isObject;   // the element stands for an embedded picture
    uint8_t display;
    uint8_t whiteSpace;
};

// One row of a predefined attribute or namespace vocabulary.
struct ldomNameDef {
    uint16_t id;
    const char* name;
};

// The FictionBook vocabulary; each table ends with a row whose name is null.
extern const ldomElementType fb2ElementTypes[];
extern const ldomNameDef fb2AttributeNames[];
extern const ldomNameDef fb2NamespaceNames[];
// The vocabulary of books read from HTML: the FictionBook frame (description,
// body, section, image) and the HTML elements; used with the FictionBook
// attribute and namespace names.
extern const ldomElementType htmlElementTypes[];

// Maps wide names to 16-bit ids and back. Ids given by the predefined table
// are kept; a new name gets the next free id. An empty name is never found.
class ldomNameMap {
public:
    ldomNameMap(int initialIdRoom, uint16_t firstFreeId);

    // The id of `name`, adding it under the next free id when it is new.
    // Ids are 16-bit: once they run out, a further new name gets 0. Names are
    // kept in name order as they are added, so a book full of distinct names
    // costs no repeated sorting.
    uint16_t intern(const lChar16* name);
    uint16_t intern(const lString16& name) { return intern(name.c_str()); }
    // The id of `name`, 0 when it is not in the map.
    uint16_t find(const lChar16* name) const;
    // Adds `name` under `id` (predefined tables); an id already present keeps
    // its first name.
    void add(uint16_t id, const lString16& name, const void* data);

    // Empty for an id without a name.
    const lString16& nameOf(uint16_t id) const;
    // The data pointer stored with the id (element types), null when none.
    const void* dataOf(uint16_t id) const;
    // The id the next new name gets; above 0xFFFF once ids have run out.
    uint32_t nextFreeId() const { return freeId; }

private:
    struct Entry {
        lString16 name;
        const lChar16* chars = L"";  // name's cells, kept for fast comparison
        const void* data = nullptr;
    };
    // Position in sortedIds where `name` is or would be inserted.
    int lowerBound(const lChar16* name) const;
    void insertSorted(int position, uint16_t id, const lChar16* name, const void* data);

    std::vector<Entry> byId;          // indexed by id
    std::vector<uint16_t> sortedIds;  // ids of named entries, ordered by name
    uint32_t freeId;
};

// ------------------------------------------------------- nodes

// Layout result of one element, in pixels: x and y relative to the parent's
// content box, height without vertical margins. Allocated from pmsHeap.
struct bkdomElementFormatRec {
    int32_t x = 0;
    int32_t width = 0;
    int32_t y = 0;
    int32_t height = 0;

    static ObjectPool* pmsHeap;
    static void* operator new(size_t size);
    static void operator delete(void* item);
};

// One attribute of an element: ids into the document's name maps and an
// index into its value table. The value index is 32-bit so that books with
// more than 65,535 distinct attribute values keep every value.
struct ldomAttribute {
    uint16_t nsId;
    uint16_t attrId;
    uint32_t valueIndex;
};

// Namespace id that matches any namespace in attribute lookups.
const int LDOM_ANY_NS = -1;

typedef std::function<void(ldomNode*)> ldomNodeCallback;

class ldomNode {
public:
    enum Type : uint8_t { ELEMENT = 2, TEXT = 3 };

    virtual ~ldomNode() {}

    virtual ldomDocument* getDocument() const = 0;
    virtual int childCount() const = 0;
    virtual int attributeCount() const = 0;
    // The first attribute with this id and namespace (nsId LDOM_ANY_NS
    // matches any); empty when there is none.
    virtual lString16 attributeValue(int nsId, uint16_t attrId) const = 0;
    // The attribute at index; index must be below attributeCount().
    virtual const ldomAttribute* getAttribute(int index) const = 0;
    virtual bool hasAttribute(int nsId, uint16_t attrId) const = 0;
    virtual void setAttribute(uint16_t nsId, uint16_t attrId, const lString16& value) = 0;
    // The predefined type of the element's id, null when it has none.
    virtual const ldomElementType* getElementType() const = 0;
    virtual uint16_t elementId() const = 0;
    virtual uint16_t namespaceId() const = 0;
    virtual lString16 elementName() const = 0;
    virtual lString16 namespaceName() const = 0;
    // The text of the node and everything below it; a non-zero blockDelimiter
    // is put after each child element shown as a block, except the last child.
    virtual lString16 getText(lChar16 blockDelimiter) const = 0;
    virtual void setText(const lString16& text) = 0;
    // Lends the child at index; index must be below childCount().
    virtual ldomNode* childAt(int index) const = 0;
    // The element's box in document pixels (x and y summed over its
    // ancestors' format records); all zero for a text node.
    virtual bkdomElementFormatRec absoluteRect() const = 0;
    // The format record, created zeroed on first request (null for text).
    virtual bkdomElementFormatRec* getFormatRecord() = 0;
    // Replaces the format record (ownership passes to the element).
    virtual void setFormatRecord(bkdomElementFormatRec* record) = 0;
    // Calls `callback` on this element and every element below it, parents
    // before children, in document order; text nodes are skipped.
    virtual void forEachElement(const ldomNodeCallback& callback) = 0;
    // The same, text nodes included.
    virtual void forEachNode(const ldomNodeCallback& callback) = 0;

    ldomElement* parent() const { return parentNode; }
    bool isRoot() const { return parentNode == nullptr; }
    bool isText() const { return type == TEXT; }
    bool isElement() const { return type == ELEMENT; }
    // 0 for the root; saturates at 0xFFFF.
    int level() const { return depth; }

    // The node's place among its parent's children (0 for the root): kept
    // by addChild, so that sibling tests need no search.
    int indexInParent() const { return static_cast<int>(childIndex); }

protected:
    friend class ldomElement;  // moves nodes between parents (wrapChildren)
    ldomNode(ldomElement* parent, Type type);

    ldomElement* parentNode;
    Type type;
    uint16_t depth;
    uint32_t childIndex = 0;  // fills the padding after depth: nodes do not grow

    friend class ldomElement;
};

class ldomText : public ldomNode {
public:
    // A text node under `parent` holding the piece `storedBytes` of its
    // document's text store.
    ldomText(ldomElement* parent, const char* storedBytes);

    ldomDocument* getDocument() const override;
    int childCount() const override { return 0; }
    int attributeCount() const override { return 0; }
    lString16 attributeValue(int, uint16_t) const override { return lString16(); }
    const ldomAttribute* getAttribute(int) const override { return nullptr; }
    bool hasAttribute(int, uint16_t) const override { return false; }
    void setAttribute(uint16_t, uint16_t, const lString16&) override {}
    const ldomElementType* getElementType() const override { return nullptr; }
    uint16_t elementId() const override { return 0; }
    uint16_t namespaceId() const override { return 0; }
    lString16 elementName() const override { return lString16(); }
    lString16 namespaceName() const override { return lString16(); }
    lString16 getText(lChar16 blockDelimiter) const override;
    void setText(const lString16& text) override;
    ldomNode* childAt(int) const override { return nullptr; }
    bkdomElementFormatRec absoluteRect() const override { return bkdomElementFormatRec(); }
    bkdomElementFormatRec* getFormatRecord() override { return nullptr; }
    void setFormatRecord(bkdomElementFormatRec* record) override { delete record; }
    void forEachElement(const ldomNodeCallback&) override {}
    void forEachNode(const ldomNodeCallback& callback) override { callback(this); }

    // The text as stored, lent by the document's text store.
    ldomTextBytes getUtf8() const { return ldomTextBytes(chars); }

    static ObjectPool* pmsHeap;
    static void* operator new(size_t size);
    static void operator delete(void* item);

private:
    const char* chars;  // a piece of the document's text store
};

class ldomElement : public ldomNode {
public:
    // Rendering methods decided by the renderer.
    enum RenderingMethod { RENDER_INVISIBLE = 0, RENDER_BLOCK = 1, RENDER_FINAL = 2 };

    ldomElement(ldomDocument* document, ldomElement* parent, uint16_t nsId, uint16_t id);
    // Deletes every node below, without recursion.
    ~ldomElement() override;
    ldomElement(const ldomElement&) = delete;
    ldomElement& operator=(const ldomElement&) = delete;

    ldomDocument* getDocument() const override { return document; }
    int childCount() const override { return static_cast<int>(childTotal); }
    int attributeCount() const override { return attrCount; }
    lString16 attributeValue(int nsId, uint16_t attrId) const override;
    const ldomAttribute* getAttribute(int index) const override { return &attributes[index]; }
    bool hasAttribute(int nsId, uint16_t attrId) const override;
    // Interns the value; replaces the record with exactly this namespace and
    // id or appends one. An "id" attribute without namespace also enters the
    // document's id index (a later element with the same value wins).
    void setAttribute(uint16_t nsId, uint16_t attrId, const lString16& value) override;
    const ldomElementType* getElementType() const override;
    uint16_t elementId() const override { return id; }
    uint16_t namespaceId() const override { return nsId; }
    lString16 elementName() const override;
    lString16 namespaceName() const override;
    lString16 getText(lChar16 blockDelimiter) const override;
    void setText(const lString16&) override {}
    ldomNode* childAt(int index) const override {
        return childCapacity <= 1 ? onlyChild : children[index];
    }
    bkdomElementFormatRec absoluteRect() const override;
    bkdomElementFormatRec* getFormatRecord() override;
    void setFormatRecord(bkdomElementFormatRec* record) override;
    void forEachElement(const ldomNodeCallback& callback) override;
    void forEachNode(const ldomNodeCallback& callback) override;

    // A new child element at `position` (appended when -1 or past the end).
    ldomElement* insertElementAt(int position, uint16_t nsId, uint16_t id);
    // Moves the children [start, end) into a new element put in their place
    // and returns it; the moved nodes keep their order and go one level
    // deeper. Null (nothing moved) for an empty or out-of-range span.
    ldomElement* wrapChildren(int start, int end, uint16_t nsId, uint16_t id);
    // Gives back the child array's spare room: a builder calls it once the
    // element is complete (ldomDocumentWriter does on its end tag). Adding
    // children afterwards still works.
    void shrinkToFit();
    // A new text node appended as last child; never merged with a neighbour.
    ldomText* appendText(const lString16& text);
    ldomText* appendText(const lChar16* text, int length);

    // The computed style and font; empty until the element is styled.
    // `display` is the record's display value (css_display_t, whose block
    // and inline values are those of ldomElementType::Display); getText reads
    // it to place block delimiters without knowing the record's type.
    const SharedRef<BkCssStyle>& getStyle() const { return style; }
    void setStyle(const SharedRef<BkCssStyle>& newStyle, int display);
    const SharedRef<BkFont>& getFont() const { return font; }
    void setFont(const SharedRef<BkFont>& newFont);
    int getRenderingMethod() const { return renderingMethod; }
    void setRenderingMethod(int method) { renderingMethod = static_cast<uint8_t>(method); }

    static ObjectPool* pmsHeap;
    static void* operator new(size_t size);
    static void operator delete(void* item);

private:
    int findAttribute(int nsId, uint16_t attrId) const;  // index or -1
    // Whether the child shows as a block: its computed display, else its
    // type's default.
    static bool showsAsBlock(const ldomNode* child);

    // Puts `child` at `position` (the end when -1 or past it); takes ownership.
    void addChild(int position, ldomNode* child);
    // The child pointers, wherever they are kept.
    ldomNode** childSlots() { return childCapacity <= 1 ? &onlyChild : children; }
    // Makes room for at least `needed` children.
    void growChildren(uint32_t needed);
    // Gives the owned nodes their places as indexes, from `first` on.
    void renumberChildren(uint32_t first);

    // Ordered so that the small fields fill one word after the node base.
    uint16_t id;
    uint16_t nsId;
    uint16_t attrCount = 0;
    uint8_t renderingMethod = RENDER_INVISIBLE;
    uint8_t styledDisplay = 0;  // the style's display; 0 (inherit) when unstyled
    // malloc-ed, grows by 4 records: room for attrCount rounded up to a
    // multiple of 4 (at most 0xFFFF), so no capacity field is needed.
    ldomAttribute* attributes = nullptr;
    bkdomElementFormatRec* formatRecord = nullptr;
    // The owned children: one is held in place (most elements of a book have
    // one text child), more in a malloc-ed array.
    union {
        ldomNode* onlyChild;  // while childCapacity <= 1
        ldomNode** children = nullptr;
    };
    uint32_t childTotal = 0;
    uint32_t childCapacity = 0;
    ldomDocument* document;
    SharedRef<BkCssStyle> style;
    SharedRef<BkFont> font;
};

// ------------------------------------------------------- documents

// Name maps, value table and id index shared by the nodes of one document.
class lxmlDocBase {
public:
    // Value index that no value has.
    static constexpr uint32_t NO_VALUE_INDEX = 0xFFFFFFFFu;

    lxmlDocBase(const ldomElementType* elementTypes, const ldomNameDef* attributeNames,
                const ldomNameDef* namespaceNames);
    virtual ~lxmlDocBase() {}
    lxmlDocBase(const lxmlDocBase&) = delete;
    lxmlDocBase& operator=(const lxmlDocBase&) = delete;

    // Ids of names, adding new names under the next free id.
    uint16_t getElementId(const lChar16* name) { return elementNames.intern(name); }
    uint16_t getElementId(const lString16& name) { return elementNames.intern(name); }
    uint16_t getAttrId(const lChar16* name) { return attributeNames.intern(name); }
    uint16_t getAttrId(const lString16& name) { return attributeNames.intern(name); }
    uint16_t getNsId(const lChar16* name) { return namespaceNames.intern(name); }
    uint16_t getNsId(const lString16& name) { return namespaceNames.intern(name); }
    // The id of a name already interned, 0 when there is none.
    uint16_t findElementId(const lChar16* name) const { return elementNames.find(name); }
    uint16_t findAttrId(const lChar16* name) const { return attributeNames.find(name); }
    // Names of ids; empty for an unknown id.
    const lString16& getElementName(uint16_t id) const { return elementNames.nameOf(id); }
    const lString16& getAttrName(uint16_t id) const { return attributeNames.nameOf(id); }
    const lString16& getNsName(uint16_t id) const { return namespaceNames.nameOf(id); }
    // The predefined type of an element id, null when it has none.
    const ldomElementType* getElementType(uint16_t id) const;

    // The value's index in the value table, added when new.
    uint32_t getValueIndex(const lString16& value);
    // The value's index, NO_VALUE_INDEX when absent (nothing is added).
    uint32_t findValueIndex(const lString16& value) const;
    // The value at index; empty for an index out of range.
    const lString16& getValue(uint32_t index) const;
    int valueCount() const { return values.count(); }

    // The element whose "id" attribute has this value index, or null.
    ldomElement* getElementById(uint32_t valueIndex) const { return idIndex.get(valueIndex); }
    void setElementById(uint32_t valueIndex, ldomElement* element) {
        idIndex.set(valueIndex, element);
    }
    // Attribute id whose values feed the id index.
    uint16_t getIdAttrId() const { return idAttrId; }

private:
    ldomNameMap elementNames;
    ldomNameMap attributeNames;
    ldomNameMap namespaceNames;
    HashedStringList values;
    IntHashTable<ldomElement*> idIndex;
    uint16_t idAttrId;
};

class ldomDocument : public lxmlDocBase {
public:
    // An empty document (root only) with the FictionBook vocabulary.
    ldomDocument();
    // An empty document with the given vocabulary tables.
    ldomDocument(const ldomElementType* elementTypes, const ldomNameDef* attributeNames,
                 const ldomNameDef* namespaceNames);
    ~ldomDocument() override;

    // The root element: no parent, level 0, ids 0.
    ldomElement* getRootNode() const { return root; }
    // A number no other document of this run has had: what caches keyed by
    // node tell one document's nodes from a later one's at the same address.
    uint64_t getSerial() const { return serial; }

    // Set by the renderer: the style and font standing in for the parent of
    // the root and of its direct children.
    const SharedRef<BkCssStyle>& getDefaultStyle() const { return defaultStyle; }
    void setDefaultStyle(const SharedRef<BkCssStyle>& style);
    const SharedRef<BkFont>& getDefaultFont() const { return defaultFont; }
    void setDefaultFont(const SharedRef<BkFont>& font);
    // Set by styling: for a font that small-caps text uses, the font its
    // lower-case letters are set in as capitals (the same face, smaller).
    // Lent; null when the font has none. Cleared when the document is styled
    // again.
    BkFont* getSmallCapsFont(const BkFont* font) const;
    void setSmallCapsFont(const SharedRef<BkFont>& font, const SharedRef<BkFont>& small);
    void clearSmallCapsFonts() {
        smallCapsFonts.clear();
        markFonts.clear();
    }
    // Set by styling, cleared with the small capitals: for a font whose
    // text has emphasis marks, the font the marks are drawn in (the same
    // request at half the size). Lent; null when it has none.
    BkFont* getMarkFont(const BkFont* font) const;
    void setMarkFont(const SharedRef<BkFont>& font, const SharedRef<BkFont>& marks);

    // Set by the layout: a final block laid out beside a float, and the room
    // the float takes beside its first lines (pixels), so that every later
    // formatting of the block breaks its lines as the layout did.
    struct FloatBand {
        int32_t height, left, right;
    };
    const FloatBand* getFloatBand(const ldomElement* block) const;
    // A band of height 0 forgets the block's.
    void setFloatBand(const ldomElement* block, const FloatBand& band);
    void clearFloatBands() { floatBands.clear(); }

    // Set by the layout: whether a final block was laid out in a vertical
    // flow, its lines standing as columns; and the fonts that set a font's
    // characters in such lines, by font and text orientation (a handful per
    // book, made by the renderer, cleared when the document is styled).
    bool isVerticalBlock(const ldomElement* block) const {
        return !verticalBlocks.empty() && verticalBlocks.count(block) != 0;
    }
    void setVerticalBlock(const ldomElement* block, bool vertical) {
        if (vertical)
            verticalBlocks.insert(block);
        else if (!verticalBlocks.empty())
            verticalBlocks.erase(block);
    }
    BkFont* getVerticalFont(const BkFont* font, int orientation) const;
    void setVerticalFont(const SharedRef<BkFont>& font, int orientation,
                         const SharedRef<BkFont>& vertical);
    void clearVerticalFonts() { verticalFonts.clear(); }

    // Set by styling: the computed style and font of an element's
    // ::first-letter or ::first-line (part 1 or 2, as css_pseudo_element_t)
    // when a rule styles it. Null when none does; cleared when the document
    // is styled again.
    struct PartStyle {
        SharedRef<BkCssStyle> style;
        SharedRef<BkFont> font;
    };
    const PartStyle* getPartStyle(const ldomElement* element, int part) const;
    void setPartStyle(const ldomElement* element, int part, const PartStyle& style);
    void clearPartStyles() { partStyles.clear(); }
    bool hasPartStyles() const { return !partStyles.empty(); }

    // Page height in pixels, which limits picture heights.
    int pageHeight = 0;

    // The archive that pictures named by path (not by "#id") are read from:
    // an EPUB's container. Null for books that carry their pictures inside.
    const SharedRef<BkContainer>& getResources() const { return resources; }
    void setResources(const SharedRef<BkContainer>& container) { resources = container; }

    // Where the text nodes' bytes live; declared before the root so that it
    // outlives every node.
    ldomTextStore& getTextStore() { return textStore; }
    const ldomTextStore& getTextStore() const { return textStore; }

    // The fonts the document brings along (an EPUB's @font-face faces),
    // matched before the engine's own when it is styled; null for none.
    // They belong to this document alone and go with it.
    BkEmbeddedFonts* getEmbeddedFonts() const { return embeddedFonts.get(); }
    void setEmbeddedFonts(const std::shared_ptr<BkEmbeddedFonts>& fonts) { embeddedFonts = fonts; }

private:
    ldomTextStore textStore;
    ldomElement* root;
    SharedRef<BkContainer> resources;
    std::shared_ptr<BkEmbeddedFonts> embeddedFonts;
    uint64_t serial;
    SharedRef<BkCssStyle> defaultStyle;
    SharedRef<BkFont> defaultFont;
    // (font, its small capitals): a handful per book, searched in order.
    std::vector<std::pair<SharedRef<BkFont>, SharedRef<BkFont>>> smallCapsFonts;
    std::vector<std::pair<SharedRef<BkFont>, SharedRef<BkFont>>> markFonts;  // likewise
    std::unordered_map<const ldomElement*, FloatBand> floatBands;  // only blocks beside floats
    std::unordered_set<const ldomElement*> verticalBlocks;
    struct VerticalFont {
        SharedRef<BkFont> font;
        int orientation;
        SharedRef<BkFont> vertical;
    };
    std::vector<VerticalFont> verticalFonts;
    struct PartStyles {
        PartStyle firstLetter, firstLine;
    };
    std::unordered_map<const ldomElement*, PartStyles> partStyles;  // only elements with parts
};

#endif
