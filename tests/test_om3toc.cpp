// The contents entry the contents dialog selects for the place being read.
#include <gtest/gtest.h>

#include <string>

#include "doc_test_support.h"
#include "tocnearest.h"

namespace {

// Paths are compared step by step from the root, and an offset such as ".5" is no step. In the
// first row FictionBook, body and section[3] agree and p[2] has no partner, so the count is 3. An
// empty path shares nothing, and neither do paths that differ in their first step.
TEST(TocNearest, CommonStepsCountWholeStepsOnly) {
    struct Case {
        const char* a;
        const char* b;
        int steps;
    } cases[] = {
        {"/FictionBook/body/section[3]/p[2].5", "/FictionBook/body/section[3].0", 3},
        {"/FictionBook/body/section[3]/p[2].5", "/FictionBook/body/section[3]/section[1].0", 3},
        {"/FictionBook/body/section[12]/p.0", "/FictionBook/body/section[1].0", 2},  // rank 1 vs 12
        {"/FictionBook/body/section[1]", "/FictionBook/body/section[1]", 3},
        {"/a/my.tag/p.3", "/a/my.tag.0", 2},  // a '.' inside a name is not an offset
        {"", "/FictionBook/body.0", 0},
        {"/FictionBook/body", "", 0},
        {"/x/y", "/z/y", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.steps, commonPathSteps(wide(c.a), wide(c.b))) << c.a << " | " << c.b;
}

// The fixture holds a parsed book and a contents tree over it. The raw pointers point into the
// document and the tree, so tests compare entries by address.
class TocNearestTest : public ::testing::Test {
protected:
    // Chapters 1..3; chapter 3 has subsections 3.1 and 3.2 and an opening
    // paragraph; chapter 2 starts with a part at its own place.
    void SetUp() override {
        xml = fictionBook("",
                          "<body>"
                          "<section><p>one</p></section>"
                          "<section><section><p>two-a</p></section></section>"
                          "<section><p>intro</p><section><p>x</p></section>"
                          "<section><p>first</p><p>second</p></section></section>"
                          "</body>");
        document = parseXmlDocument(xml);
        uint16_t bodyId = document->findElementId(L"body");
        document->getRootNode()->forEachElement([&](ldomNode* node) {
            // The search visits further elements after a match, so the test for an empty body
            // keeps the first one found.
            if (!body && node->elementId() == bodyId) body = static_cast<ldomElement*>(node);
        });
        // A fatal failure in SetUp makes GoogleTest skip the test's own body.
        ASSERT_NE(nullptr, body);
        for (int i = 0; i < 3; ++i)
            chapters[i] = root.addChild(wide("Chapter " + std::to_string(i + 1)),
                                        DocPointer(child(body, i), 0));
        // The part of chapter 2 is listed with the chapter's own position.
        partOfTwo = chapters[1]->addChild(wide("2.1"), DocPointer(child(body, 1), 0));
        // Element 0 of chapter 3 is its opening paragraph, so part i is element i + 1: 3.1 is
        // element 1 and 3.2 is element 2.
        for (int i = 0; i < 2; ++i)
            parts[i] = chapters[2]->addChild(wide("3." + std::to_string(i + 1)),
                                             DocPointer(child(child(body, 2), i + 1), 0));
    }

    static ldomElement* child(ldomNode* node, int elementIndex) {
        for (int i = 0; node && i < node->childCount(); ++i) {
            // The index goes down for elements alone, as the && stops at a text node. A null node
            // skips the loop and gives null, so calls can be nested.
            if (node->childAt(i)->isElement() && elementIndex-- == 0)
                return static_cast<ldomElement*>(node->childAt(i));
        }
        return nullptr;
    }

    std::string xml;
    std::unique_ptr<ldomDocument> document;
    ldomElement* body = nullptr;
    // Declared after the document, so the tree and the places in it are destroyed first.
    TocItem root;
    TocItem* chapters[3] = {};
    TocItem* partOfTwo = nullptr;
    TocItem* parts[2] = {};
};

TEST_F(TocNearestTest, PicksTheEntryHoldingThePlace) {
    ldomElement* chapter3 = child(body, 2);
    // Within chapter 3, element 0 is the opening paragraph and element 1 is part 3.1, so element 2
    // is part 3.2.
    ldomElement* second = child(child(chapter3, 2), 1);  // "second" of subsection 3.2
    struct Case {
        const char* name;
        DocPointer place;
        const TocItem* expected;
    } cases[] = {
        {"inside the third chapter's second part", DocPointer(second->childAt(0), 2), parts[1]},
        {"in the third chapter's opening text", DocPointer(child(chapter3, 0), 0), chapters[2]},
        {"two entries at one place: the first", DocPointer(child(child(body, 1), 0), 0),
         chapters[1]},
        {"first chapter", DocPointer(child(child(body, 0), 0), 0), chapters[0]},
        {"no place: the first entry", DocPointer(), chapters[0]},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, nearestTocEntry(root, c.place)) << c.name;
}

// An empty tree has no first entry to fall back on, so the answer for a null place is null here
// instead of chapter 1.
TEST(TocNearest, NoEntriesGiveNone) {
    TocItem root;
    EXPECT_EQ(nullptr, nearestTocEntry(root, DocPointer()));
}

}  // namespace
