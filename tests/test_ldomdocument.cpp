// The document tree: name maps, attributes and the value table, the id
// index, text kept as UTF-8, tree walks and very deep trees.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bkcss.h"
#include "ldomdocument.h"

namespace {

// Builds documents by hand with insertElementAt, appendText and setAttribute, then checks what the
// tree reports about names, values, text, places and layout offsets. Names are turned into numeric
// ids by the document's maps, and the tests mostly pass those numbers directly: 10 is body, 11 is
// p, 24 is emphasis. Each test creates its own documents, so ids and values start afresh; the node
// pools, in contrast, are reached through static members. The two helpers convert between the
// document's wide strings and UTF-8 for comparison.
std::string utf8(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    return std::string(bytes.c_str(), bytes.length());
}

lString16 wide(const char* utf8Text) {
    // The length counts bytes, not characters: an em dash takes three.
    return decodeUtf8(utf8Text, static_cast<int>(strlen(utf8Text)));
}

}  // namespace

TEST(ldomDocument, NameMapsStartWithTheFictionBookVocabulary) {
    ldomDocument doc;
    struct Case {
        const char* name;
        uint16_t id;
        bool allowText;
        uint8_t display;
    } elements[] = {
        {"?xml", 1, false, ldomElementType::DISPLAY_BLOCK},
        {"FictionBook", 3, false, ldomElementType::DISPLAY_BLOCK},
        {"genre", 4, true, ldomElementType::DISPLAY_NONE},
        {"p", 11, true, ldomElementType::DISPLAY_BLOCK},
        {"image", 13, false, ldomElementType::DISPLAY_BLOCK},
        {"emphasis", 24, true, ldomElementType::DISPLAY_INLINE},
        {"description", 44, false, ldomElementType::DISPLAY_NONE},
        {"keywords", 64, true, ldomElementType::DISPLAY_BLOCK},
    };
    for (const Case& c : elements) {
        // Asking for a built-in name must find its fixed row; a name taken as new would get an id
        // from 128 upwards.
        EXPECT_EQ(doc.getElementId(lString16(c.name)), c.id) << c.name;
        const ldomElementType* type = doc.getElementType(c.id);
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(type->allowText, c.allowText) << c.name;
        EXPECT_EQ(type->display, c.display) << c.name;
        // Among these rows image, id 13, is the one object.
        EXPECT_EQ(type->isObject, c.id == 13) << c.name;
        EXPECT_EQ(utf8(doc.getElementName(c.id)), c.name);
    }
    // Elements, attributes and namespaces are numbered separately, so one number can stand for a
    // different name in each map.
    EXPECT_EQ(doc.getAttrId(lString16("href")), 6);
    EXPECT_EQ(doc.getAttrId(lString16("content-type")), 22);
    EXPECT_EQ(doc.getNsId(lString16("xlink")), 4);
    EXPECT_EQ(doc.getNsId(lString16("xs")), 5);
    // Attribute 1 without a namespace is what the id index listens to; later tests set it by this
    // number.
    EXPECT_EQ(doc.getIdAttrId(), 1);
}

// Two rows of one id would make two elements one: the later name's element
// would be read as the earlier's (a bdo styled as an audio clip).
TEST(ldomDocument, VocabulariesGiveEachElementAnIdOfItsOwn) {
    // Each table ends with a row whose name is null, which stops the inner loop. The set is made
    // anew for each table, so an id may occur in both vocabularies but not twice in one.
    for (const ldomElementType* table : {fb2ElementTypes, htmlElementTypes}) {
        std::set<uint16_t> ids;
        for (const ldomElementType* row = table; row->name; ++row)
            EXPECT_TRUE(ids.insert(row->id).second) << row->name << " " << row->id;
    }
}

TEST(ldomDocument, NewNamesGetTheNextFreeIds) {
    ldomDocument doc;
    // New names are numbered from 128 for elements, 512 for attributes and 32 for namespaces,
    // above the built-in rows. Asking again for a known name uses up no id, so "illustration"
    // stays 128.
    EXPECT_EQ(doc.getElementId(lString16("illustration")), 128);
    EXPECT_EQ(doc.getElementId(lString16("note")), 129);
    EXPECT_EQ(doc.getElementId(lString16("illustration")), 128);
    // A name added at run time has an id but no type row, so code that looks up types must expect
    // null.
    EXPECT_EQ(doc.getElementType(128), nullptr);
    EXPECT_EQ(doc.getAttrId(lString16("alt")), 512);
    EXPECT_EQ(doc.getNsId(lString16("dc")), 32);
    EXPECT_EQ(utf8(doc.getElementName(129)), "note");
    // Empty names and unknown ids.
    EXPECT_EQ(doc.getElementId(lString16()), 0);
    // 100 lies in the gap below the first new id and 60000 far above the last one used; both give
    // an empty name.
    EXPECT_TRUE(doc.getElementName(100).empty());
    EXPECT_TRUE(doc.getElementName(60000).empty());
    // The find call looks a name up without adding it, and 0 stands for not found.
    EXPECT_EQ(doc.findElementId(L"never-seen"), 0);
}

TEST(ldomDocument, NameIdsStopAtSixteenBits) {
    // The second argument is the first id handed out, so two names use up the 16-bit range.
    ldomNameMap map(4, 0xFFFE);
    EXPECT_EQ(map.intern(L"a"), 0xFFFE);
    EXPECT_EQ(map.intern(L"b"), 0xFFFF);
    EXPECT_EQ(map.intern(L"c"), 0);  // out of ids: no name, no wrap-around
    // A full map still finds the names it already holds.
    EXPECT_EQ(map.intern(L"a"), 0xFFFE);
    EXPECT_EQ(utf8(map.nameOf(0xFFFF)), "b");
}

TEST(ldomDocument, AttributesMatchByNamespaceAndId) {
    ldomDocument doc;
    ldomElement* link = doc.getRootNode()->insertElementAt(-1, 0, doc.getElementId(lString16("a")));
    // Namespace 4 is xlink and attribute 6 is href, as the vocabulary test shows.
    link->setAttribute(4, 6, lString16("#note1"));
    EXPECT_EQ(link->attributeCount(), 1);
    EXPECT_EQ(link->getAttribute(0)->nsId, 4);
    EXPECT_EQ(link->getAttribute(0)->attrId, 6);
    EXPECT_EQ(utf8(link->attributeValue(LDOM_ANY_NS, 6)), "#note1");
    // Namespace 0 is a namespace of its own here, not a wildcard: it does not match the xlink
    // attribute. LDOM_ANY_NS is the wildcard.
    EXPECT_TRUE(link->attributeValue(0, 6).empty());
    EXPECT_TRUE(link->hasAttribute(4, 6));
    EXPECT_FALSE(link->hasAttribute(0, 6));

    // Same namespace and id replaces; another namespace adds a record.
    link->setAttribute(4, 6, lString16("#note2"));
    link->setAttribute(0, 6, lString16("plain"));
    EXPECT_EQ(link->attributeCount(), 2);
    EXPECT_EQ(utf8(link->attributeValue(4, 6)), "#note2");
    EXPECT_EQ(utf8(link->attributeValue(LDOM_ANY_NS, 6)), "#note2");  // first record wins
    EXPECT_EQ(utf8(link->attributeValue(0, 6)), "plain");

    // The array grows past its first four records.
    for (uint16_t id = 100; id < 110; ++id)
        link->setAttribute(0, id, lString16::fromInt(id));
    // Two href records from above and ten new ones; the loop below checks that growing the array
    // lost no value.
    EXPECT_EQ(link->attributeCount(), 12);
    for (uint16_t id = 100; id < 110; ++id)
        EXPECT_EQ(link->attributeValue(0, id).toInt(), id);
}

TEST(ldomDocument, EqualValuesAreStoredOnce) {
    ldomDocument doc;
    ldomElement* root = doc.getRootNode();
    ldomElement* a = root->insertElementAt(-1, 0, 11);
    ldomElement* b = root->insertElementAt(-1, 0, 11);
    a->setAttribute(0, 7, lString16("note"));
    b->setAttribute(0, 7, lString16("note"));
    // Equal texts share one index, so two attribute values can be compared by number.
    EXPECT_EQ(a->getAttribute(0)->valueIndex, b->getAttribute(0)->valueIndex);
    EXPECT_EQ(doc.valueCount(), 1);
    EXPECT_EQ(doc.findValueIndex(lString16("note")), a->getAttribute(0)->valueIndex);
    EXPECT_EQ(doc.findValueIndex(lString16("absent")), lxmlDocBase::NO_VALUE_INDEX);
    // Looking for "absent" must not have stored it.
    EXPECT_EQ(doc.valueCount(), 1);
    // An index that was never given out yields an empty string.
    EXPECT_TRUE(doc.getValue(12345).empty());
}

TEST(ldomDocument, MoreThanSixteenBitsOfValuesStayCorrect) {
    ldomDocument doc;
    ldomElement* body = doc.getRootNode()->insertElementAt(-1, 0, 10);
    // More than 65536 values, so an index cut to 16 bits would wrap: 65536 would come back as 0
    // and fetch "s0".
    const int count = 70000;
    for (int i = 0; i < count; ++i) {
        ldomElement* section = body->insertElementAt(-1, 0, 16);
        // Attribute 1 is the id, so every value also enters its section in the id index.
        section->setAttribute(0, 1, lString16("s") + lString16::fromInt(i));
    }
    // The picks stand on both sides of the 16-bit limit, with the first and the last value added.
    for (int i : {0, 65534, 65535, 65536, count - 1}) {
        ldomElement* section = static_cast<ldomElement*>(body->childAt(i));
        lString16 expected = lString16("s") + lString16::fromInt(i);
        EXPECT_TRUE(section->attributeValue(0, 1) == expected) << i;
        uint32_t index = doc.findValueIndex(expected);
        // Values are numbered from 0 in order of first use, and no two are equal here, so section
        // i has value index i.
        EXPECT_EQ(index, static_cast<uint32_t>(i));
        EXPECT_EQ(doc.getElementById(index), section) << i;
    }
}

TEST(ldomDocument, IdIndexKeepsTheLaterElement) {
    ldomDocument doc;
    ldomElement* root = doc.getRootNode();
    ldomElement* first = root->insertElementAt(-1, 0, 16);
    ldomElement* second = root->insertElementAt(-1, 0, 16);
    ldomElement* other = root->insertElementAt(-1, 0, 16);
    first->setAttribute(0, doc.getIdAttrId(), lString16("n1"));
    // The two elements share one value index, and the later setAttribute call takes over its
    // entry.
    second->setAttribute(0, doc.getIdAttrId(), lString16("n1"));
    other->setAttribute(4, doc.getIdAttrId(), lString16("n2"));  // namespaced: not an id
    EXPECT_EQ(doc.getElementById(doc.findValueIndex(lString16("n1"))), second);
    // "n2" is in the value table, so the lookup has a valid index and still finds no element.
    EXPECT_EQ(doc.getElementById(doc.findValueIndex(lString16("n2"))), nullptr);
}

TEST(ldomDocument, TextIsStoredAsUtf8) {
    ldomDocument doc;
    ldomElement* p = doc.getRootNode()->insertElementAt(-1, 0, 11);
    ldomText* text = p->appendText(wide("Война \xE2\x80\x94 a"));
    EXPECT_EQ(std::string(text->getUtf8().c_str()), "Война \xE2\x80\x94 a");
    EXPECT_EQ(utf8(text->getText(0)), "Война \xE2\x80\x94 a");
    EXPECT_EQ(text->getDocument(), &doc);
    EXPECT_EQ(text->parent(), p);
    // The root is level 0, p is 1 and the text in it is 2.
    EXPECT_EQ(text->level(), 2);
    text->setText(lString16("new"));
    EXPECT_EQ(utf8(p->getText(0)), "new");
    // Text is never merged with the node before it.
    p->appendText(lString16("er"));
    // The pieces stay two nodes; p's own getText joins them to "newer", with nothing between them
    // for delimiter 0.
    EXPECT_EQ(p->childCount(), 2);
    EXPECT_EQ(utf8(p->getText(0)), "newer");
}

TEST(ldomDocument, LongMixedTextIsStoredAsUtf8) {
    // Runs of ASCII longer and shorter than a block, between other scripts.
    lString16 text;
    // The number has one to three digits, so the ASCII runs differ in length and the other
    // characters do not fall at a fixed distance.
    for (int i = 0; i < 200; ++i) {
        text.append(lString16("abcdefghijklmnopqrstuvwxyz "));
        // This character takes two bytes in UTF-8 and the dash three, so byte length and character
        // count drift apart.
        text.append(1, 0x416);   // Cyrillic Zhe
        text.append(1, 0x2014);  // em dash
        text.append(lString16::fromInt(i));
    }
    ldomDocument doc;
    ldomText* node = doc.getRootNode()->insertElementAt(-1, 0, 11)->appendText(text);
    lString8 expected = encodeUtf8(text);
    EXPECT_EQ(std::string(node->getUtf8().c_str()), std::string(expected.c_str()));
    EXPECT_TRUE(node->getText(0) == text);
}

TEST(ldomDocument, StoredTextStaysPutAcrossBlocks) {
    // Pieces of every size class: empty, small ones filling several shared
    // blocks, and ones larger than a shared block takes. Every piece must
    // keep its bytes, its length and its terminator after all the others
    // were added, and the store must take little more than the text.
    ldomDocument doc;
    ldomElement* p = doc.getRootNode()->insertElementAt(-1, 0, 11);
    // The expected text is a copy of its own, so damage in the store cannot change both sides of
    // the comparison.
    std::vector<std::pair<ldomText*, std::string>> stored;
    size_t textBytes = 0;
    for (int i = 0; i < 3000; ++i) {
        // Six pieces, at every 500th i, have 70000 to 72500 characters. The others have (i * 37) %
        // 600, at most 599, and sometimes none: i = 600 gives 0.
        size_t size = i % 500 == 0 ? 70000 + i : (i * 37) % 600;
        // The letter changes from piece to piece, so bytes overwritten by a neighbour show up. All
        // are ASCII, which makes characters and bytes equal in number.
        std::string chars(size, char('a' + i % 26));
        if (size > 3) chars[size / 2] = ' ';
        lString16 wideChars(chars.c_str());
        stored.emplace_back(p->appendText(wideChars), chars);
        textBytes += size;
    }
    // Checked in a second loop, after all pieces are stored, because a later addition could move
    // or overwrite an earlier one.
    for (const auto& [node, chars] : stored) {
        ldomTextBytes bytes = node->getUtf8();
        ASSERT_EQ(int(chars.size()), bytes.length());
        EXPECT_EQ(chars.empty(), bytes.empty());
        EXPECT_EQ(0, memcmp(chars.data(), bytes.c_str(), chars.size()));
        // The terminator stands just past the length and is not counted in it.
        EXPECT_EQ(0, bytes.c_str()[chars.size()]);
    }
    size_t reserved = doc.getTextStore().bytesReserved();
    EXPECT_GE(reserved, textBytes);
    // An eighth of the text plus 64 KB is the allowance for terminators and unused block ends.
    EXPECT_LT(reserved, textBytes + textBytes / 8 + 64 * 1024);
}

// Every child's recorded place matches where it stands.
void expectPlacesKept(ldomElement* element) {
    for (int i = 0; i < element->childCount(); ++i) {
        EXPECT_EQ(i, element->childAt(i)->indexInParent()) << "child " << i;
        EXPECT_EQ(element, element->childAt(i)->parent()) << "child " << i;
    }
}

TEST(ldomDocument, ChildArraysKeepOrderAndPlacesThroughEveryChange) {
    // One child held in place, then an array; inserted in the middle,
    // shrunk, grown again, and wrapped: children stay in order and know
    // their places.
    ldomDocument doc;
    ldomElement* body = doc.getRootNode()->insertElementAt(-1, 0, 16);
    body->appendText(lString16("t0"));
    body->shrinkToFit();
    ASSERT_EQ(1, body->childCount());
    EXPECT_EQ("t0", utf8(body->childAt(0)->getText(0)));
    // Six more texts make seven children, so the single child has to move into an array without
    // losing its place.
    for (int i = 1; i < 7; ++i)
        body->appendText(lString16::fromInt(i));
    // The new element is empty: it takes index 2 and pushes the texts from "2" on one place back,
    // but adds nothing to getText.
    ldomElement* inserted = body->insertElementAt(2, 0, 11);
    // Shrinking just before an append makes the array grow again from a tight fit.
    body->shrinkToFit();
    body->appendText(lString16("7"));
    EXPECT_EQ(9, body->childCount());
    EXPECT_EQ(inserted, body->childAt(2));
    EXPECT_EQ("t01234567", utf8(body->getText(0)));
    expectPlacesKept(body);

    // The range excludes its end: children 3, 4 and 5, the texts "2", "3" and "4", move into the
    // wrapper. Nine children less three plus the wrapper leave seven.
    ldomElement* wrapper = body->wrapChildren(3, 6, 0, 23);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(7, body->childCount());
    EXPECT_EQ(wrapper, body->childAt(3));
    EXPECT_EQ("t01234567", utf8(body->getText(0)));
    expectPlacesKept(body);
    expectPlacesKept(wrapper);
    EXPECT_EQ("234", utf8(wrapper->getText(0)));
    // body is level 1 and the wrapper 2, so the moved texts must have gone from 2 to 3.
    EXPECT_EQ(3, wrapper->childAt(0)->level());

    // An element left with one child after shrinking holds it in place.
    ldomElement* single = body->insertElementAt(-1, 0, 11);
    single->appendText(lString16("a"));
    single->appendText(lString16("b"));
    // Wrapping both children leaves single with the wrapper as its one child, which sets up the
    // shrink to a child held in place.
    EXPECT_EQ(single, single->wrapChildren(0, 2, 0, 23)->parent());
    single->shrinkToFit();
    ASSERT_EQ(1, single->childCount());
    EXPECT_EQ("ab", utf8(single->getText(0)));
    expectPlacesKept(body);
}

TEST(ldomDocument, GetTextPutsDelimitersAfterBlocks) {
    ldomDocument doc;
    ldomElement* section = doc.getRootNode()->insertElementAt(-1, 0, 16);
    ldomElement* p1 = section->insertElementAt(-1, 0, 11);
    p1->appendText(lString16("a"));
    ldomElement* strong = p1->insertElementAt(-1, 0, 23);
    strong->appendText(lString16("b"));
    p1->appendText(lString16("c"));
    ldomElement* p2 = section->insertElementAt(-1, 0, 11);
    p2->appendText(lString16("d"));

    EXPECT_EQ(utf8(p1->getText(0)), "abc");
    EXPECT_EQ(utf8(p1->getText('\n')), "abc");  // strong is inline
    EXPECT_EQ(utf8(section->getText(0)), "abcd");
    EXPECT_EQ(utf8(section->getText('\n')), "abc\nd");  // none after the last child

    // A computed style overrides the element's default display.
    SharedRef<BkCssStyle> block(new BkCssStyle());
    block->display = css_d_block;
    // strong now counts as a block, so a delimiter follows its "b". None precedes it, which is why
    // "a" and "b" stay joined.
    strong->setStyle(block, block->display);
    EXPECT_EQ(utf8(p1->getText('|')), "ab|c");
}

TEST(ldomDocument, InsertedElementsTakeTheirPlaceAndLevel) {
    ldomDocument doc;
    ldomElement* root = doc.getRootNode();
    EXPECT_TRUE(root->isRoot());
    EXPECT_EQ(root->level(), 0);
    // -1 appends. The next call, at index 0, pushes b to place 1, and 99, past the end, appends as
    // well.
    ldomElement* b = root->insertElementAt(-1, 0, 2);
    ldomElement* a = root->insertElementAt(0, 0, 1);
    ldomElement* c = root->insertElementAt(99, 0, 3);
    EXPECT_EQ(root->childAt(0), a);
    EXPECT_EQ(root->childAt(1), b);
    EXPECT_EQ(root->childAt(2), c);
    // Namespace 3 and element 26 are built-in ids; the checks below read them back as names.
    ldomElement* inner = b->insertElementAt(-1, 3, 26);
    EXPECT_EQ(inner->level(), 2);
    EXPECT_EQ(inner->parent(), b);
    EXPECT_EQ(utf8(inner->elementName()), "a");
    EXPECT_EQ(utf8(inner->namespaceName()), "xmlns");
    EXPECT_EQ(inner->getDocument(), &doc);
}

TEST(ldomDocument, WalksVisitInDocumentOrder) {
    ldomDocument doc;
    ldomElement* body = doc.getRootNode()->insertElementAt(-1, 0, 10);
    ldomElement* p = body->insertElementAt(-1, 0, 11);
    p->appendText(lString16("x"));
    p->insertElementAt(-1, 0, 24)->appendText(lString16("y"));
    body->insertElementAt(-1, 0, 37);
    std::vector<std::string> elements;
    // The walk starts with the element it is called on and leaves out text nodes.
    body->forEachElement([&](ldomNode* node) { elements.push_back(utf8(node->elementName())); });
    EXPECT_EQ(elements, (std::vector<std::string>{"body", "p", "emphasis", "empty-line"}));
    std::vector<std::string> nodes;
    body->forEachNode([&](ldomNode* node) {
        // The quotes keep a text apart from an element of the same name.
        nodes.push_back(node->isText() ? "'" + utf8(node->getText(0)) + "'"
                                       : utf8(node->elementName()));
    });
    EXPECT_EQ(nodes,
              (std::vector<std::string>{"body", "p", "'x'", "emphasis", "'y'", "empty-line"}));
}

TEST(ldomDocument, AbsoluteRectSumsTheAncestorsOffsets) {
    ldomDocument doc;
    ldomElement* body = doc.getRootNode()->insertElementAt(-1, 0, 10);
    ldomElement* section = body->insertElementAt(-1, 0, 16);
    ldomElement* p = section->insertElementAt(-1, 0, 11);
    *body->getFormatRecord() = bkdomElementFormatRec{10, 500, 20, 900};
    *p->getFormatRecord() = bkdomElementFormatRec{3, 400, 7, 30};  // section has none
    // The records above are written as x, width, y, height. x is 10 + 3 and y is 20 + 7; the
    // section between adds nothing, and the size is p's own.
    bkdomElementFormatRec rect = p->absoluteRect();
    EXPECT_EQ(rect.x, 13);
    EXPECT_EQ(rect.y, 27);
    EXPECT_EQ(rect.width, 400);
    EXPECT_EQ(rect.height, 30);
    EXPECT_EQ(section->absoluteRect().width, 0);

    bkdomElementFormatRec* replacement = new bkdomElementFormatRec();
    replacement->width = 77;
    // The element keeps this very pointer, not a copy, and the test does not delete it.
    p->setFormatRecord(replacement);
    EXPECT_EQ(p->getFormatRecord(), replacement);
    EXPECT_EQ(p->absoluteRect().width, 77);
}

TEST(ldomDocument, VeryDeepTreesAreWalkedAndFreedWithoutRecursion) {
    // Far beyond the 65535 levels that 16 bits can count, and deep enough that one stack frame per
    // level could exhaust the stack.
    const int depth = 200000;
    // Created with new so that freeing the tree is a step of the test.
    ldomDocument* doc = new ldomDocument();
    ldomElement* element = doc->getRootNode();
    for (int i = 0; i < depth; ++i)
        element = element->insertElementAt(-1, 0, 24);
    element->appendText(lString16("deep"));
    EXPECT_EQ(element->level(), 0xFFFF);  // levels saturate
    int visited = 0;
    doc->getRootNode()->forEachElement([&](ldomNode*) { ++visited; });
    // The root is visited too, hence one more than the depth; the text node is not an element.
    EXPECT_EQ(visited, depth + 1);
    // Each emphasis is inline and an only child, so no delimiter is added on the way up.
    EXPECT_EQ(utf8(doc->getRootNode()->getText('\n')), "deep");
    delete doc;
}

TEST(ldomDocument, NodesComeFromTheirPools) {
    ldomDocument doc;
    ldomElement* p = doc.getRootNode()->insertElementAt(-1, 0, 11);
    ldomText* text = p->appendText(lString16("x"));
    ASSERT_NE(ldomElement::pmsHeap, nullptr);
    ASSERT_NE(ldomText::pmsHeap, nullptr);
    // A pool is a list of slices, and an item belongs to it when its address lies in one of them,
    // end excluded.
    auto inPool = [](const ObjectPool* pool, const void* item) {
        for (int i = 0; i < pool->getSliceCount(); ++i) {
            const PoolSlice* s = pool->getSlice(i);
            if (item >= s->begin && item < s->end) return true;
        }
        return false;
    };
    EXPECT_TRUE(inPool(ldomElement::pmsHeap, p));
    EXPECT_TRUE(inPool(ldomText::pmsHeap, text));
    // The record was never set here, so the element has to supply one from the pool by itself.
    EXPECT_TRUE(inPool(bkdomElementFormatRec::pmsHeap, p->getFormatRecord()));
}
