// Document pointers: the text form both ways, document order, word and node
// ranges, merging of marked ranges, and the book's title, authors and series.
#include <gtest/gtest.h>

#include "doc_test_support.h"
#include "ldompointer.h"

namespace {

// The title text has a blank at each end, and getTitle is expected to return it without them. The
// first author has a middle name and the second has none, which both the initials and the relative
// path checks rely on.
const char* const kDescription =
    "<title-info><book-title> Saga of Steps </book-title>"
    "<author><first-name>Ivan</first-name><middle-name>Petrovich</middle-name>"
    "<last-name>Sidorov</last-name></author>"
    "<author><first-name>Anna</first-name><last-name>Karenina</last-name></author>"
    "<sequence name=\"Saga\" number=\"3\"/><lang>ru</lang></title-info>";

// The tests below count on this exact shape. "one two" is 7 characters long, with words at 0 to 3
// and 4 to 7. The last p of section 3 has three children: a text, the strong element and another
// text. The second body has two p children and no section. A change here shifts the ranks, offsets
// and ranges written out in the tables.
const char* const kBodies =
    "<body><section><p>Intro</p></section>"
    "<section><p>one two</p></section>"
    "<section><p>A</p><p>B<strong>b</strong>tail</p></section></body>"
    "<body name=\"notes\"><p>n1</p><p>n2</p></body>";

class PointerTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so every test gets a freshly parsed tree
    // and nothing one test does to the document reaches the next.
    void SetUp() override { document = parseXmlDocument(fictionBook(kDescription, kBodies)); }

    // A path that can't be resolved comes back as a null pointer, not as an error, so callers
    // check isNull() before they use the node.
    DocPointer at(const char* path) { return createPointer(document.get(), lString16(path)); }

    // Owns the whole tree. The node pointers the tests take out of it are plain pointers and are
    // valid only while this document lives.
    std::unique_ptr<ldomDocument> document;
};

// Each path goes through createPointer and back through toString and has to come out letter for
// letter. The table can therefore hold only the form toString writes: a rank where siblings share
// the name, and none where the step is the only one of its kind.
TEST_F(PointerTest, TextFormNamesStepsAndRanksOnlyNamesakes) {
    struct Case {
        const char* path;  // parsed, then written back
        const char* text;  // text of the node it names
    } cases[] = {
        // the only p of its section gets no rank
        {"/FictionBook/body[1]/section[2]/p", "one two"},
        {"/FictionBook/body[1]/section[3]/p[2]", "Bbtail"},
        // text children are ranked among text nodes only
        {"/FictionBook/body[1]/section[3]/p[2]/text()[2]", "tail"},
        {"/FictionBook/body[1]/section[3]/p[2]/strong/text()", "b"},
        {"/FictionBook/body[2]/p[1].0", "n1"},
        {"/FictionBook/body[1]/section[2]/p/text().5", "one two"},
        {"/FictionBook/description/title-info/lang", "ru"},
    };
    for (const Case& c : cases) {
        DocPointer pointer = at(c.path);
        // Stops the test here, because the next lines read the text and the path of the node.
        ASSERT_FALSE(pointer.isNull()) << c.path;
        // getText gives the whole text of the node and ignores the offset, so the path ending in
        // .5 still yields "one two". For an element the texts below it are joined: "B", "b" and
        // "tail" become "Bbtail".
        EXPECT_EQ(utf8(getText(pointer)), c.text) << c.path;
        EXPECT_EQ(utf8(toString(pointer)), c.path);
    }
    EXPECT_EQ(at("/FictionBook/body[1]/section[2]/p/text().5").offset, 5);
    // Without a dot part the offset is -1, which is not the same pointer as offset 0.
    EXPECT_EQ(at("/FictionBook/body[1]/section[2]/p").offset, -1);
}

TEST_F(PointerTest, EveryNodeSurvivesItsTextForm) {
    int visited = 0;
    document->getRootNode()->forEachNode([&](ldomNode* node) {
        // This return only leaves the lambda for the root node; the walk goes on to the nodes
        // below it.
        if (node->isRoot()) return;
        // -1 is written without an offset and 0 with one, so both text forms are tried on each
        // node. Offset 0 has to be accepted even where a node has no children.
        for (int offset : {-1, 0}) {
            DocPointer pointer(node, offset);
            lString16 form = toString(pointer);
            EXPECT_EQ(createPointer(document.get(), form), pointer) << utf8(form);
        }
        ++visited;
    });
    // Without this the test would also pass if the walk visited nothing.
    EXPECT_GT(visited, 20);
}

TEST_F(PointerTest, MalformedOrMissingPathsGiveAnEmptyPointer) {
    // The limits follow from the fixture: the text has 7 characters, so offset 8 is out of range,
    // and body[2] has two children, so offset 3 is. The last number doesn't fit in 32 bits and
    // must be refused, not wrapped to some smaller offset.
    const char* cases[] = {
        "/FictionBook/body[2]/p",                      // two p: a rank is needed
        "/FictionBook/body",                           // two bodies
        "/FictionBook/body[1]/section[2]/p/text().8",  // offset past the text
        "/FictionBook/body[2].3",                      // past the child count
        "/FictionBook/body[1]/section[4]",             // no such rank
        "/FictionBook/body[0]",                        // ranks start at 1
        "/FictionBook/body[x]",
        "/FictionBook/body[1",
        "/FictionBook/novel",      // a name the book does not use
        "/FictionBook.0/body[1]",  // the offset must come last
        "/FictionBook//body[1]",
        "FictionBook",
        "/FictionBook/body[1]/section[2]/p/text()/more",
        "/FictionBook.",
        "/FictionBook.99999999999",
    };
    for (const char* path : cases)
        EXPECT_TRUE(at(path).isNull()) << path;
    EXPECT_TRUE(createPointer(document.get(), lString16()).isNull());
    // Parsing does not grow the document's name map.
    EXPECT_EQ(document->findElementId(L"novel"), 0);
}

TEST_F(PointerTest, RelativePathsStartAtTheBaseNode) {
    DocPointer author = at("/FictionBook/description/title-info/author[2]");
    ASSERT_FALSE(author.isNull());
    // A relative path begins with a slash too, but its first step is looked up among the children
    // of the base node, here the second author.
    EXPECT_EQ(utf8(getText(relative(author, lString16(L"/first-name")))), "Anna");
    // The first author does have a middle name, so the null result shows that the search stays
    // below the base node.
    EXPECT_TRUE(relative(author, lString16(L"/middle-name")).isNull());
    // A null base gives a null result, even for a path that is well formed.
    EXPECT_TRUE(relative(DocPointer(), lString16(L"/first-name")).isNull());
}

TEST_F(PointerTest, PathsOrderPointersInDocumentOrder) {
    struct Case {
        const char* first;
        const char* second;
        // The sign expected from first.compare(second): -1 when first lies earlier, 0 when they
        // are equal, 1 when it lies later. In the container rows, section[2] is child 1 of the
        // body: offset 1 points just before it and gives -1, offset 2 points past it and gives 1.
        int order;
    } cases[] = {
        {"/FictionBook/body[1]/section[1]", "/FictionBook/body[1]/section[2]", -1},
        {"/FictionBook/body[1]/section[2]/p/text().2", "/FictionBook/body[1]/section[2]/p/text().5",
         -1},
        {"/FictionBook/body[1]/section[2]/p/text().5", "/FictionBook/body[1]/section[2]/p/text().5",
         0},
        // a container pointing before the child holding the other lies before it
        {"/FictionBook/body[1].1", "/FictionBook/body[1]/section[2]/p", -1},
        {"/FictionBook/body[1]", "/FictionBook/body[1]/section[2]/p", -1},
        // ... and after it once its offset passes that child
        {"/FictionBook/body[1].2", "/FictionBook/body[1]/section[2]/p", 1},
        {"/FictionBook/body[2]/p[1]", "/FictionBook/body[1]/section[3]/p[2]/strong", 1},
    };
    for (const Case& c : cases) {
        DocPointerPath a(at(c.first));
        DocPointerPath b(at(c.second));
        ASSERT_FALSE(a.isNull() || b.isNull()) << c.first << " " << c.second;
        EXPECT_EQ(a.compare(b), c.order) << c.first << " vs " << c.second;
        // The swapped comparison has to give the opposite sign, otherwise sorting by compare would
        // depend on the order of the arguments.
        EXPECT_EQ(b.compare(a), -c.order) << c.second << " vs " << c.first;
    }
}

TEST_F(PointerTest, WordRangeTakesTheWordAtOrBeforeTheOffset) {
    ldomNode* text = at("/FictionBook/body[1]/section[2]/p/text()").node;
    ASSERT_NE(text, nullptr);
    struct Case {
        int offset;
        // The first character of the word; end is one past its last. For offset 99 the clamp gives
        // 7, the end of the text, and the word ending there is 4 to 7. For -3 it gives 0 and the
        // word 0 to 3.
        int start;
        int end;
    } cases[] = {
        {5, 4, 7},              // on the w of "two"
        {3, 0, 3},              // on the blank: the word before it
        {0, 0, 3},  {4, 4, 7},  // the first letter of a word
        {7, 4, 7},              // the end of the text
        {-3, 0, 3},             // offsets are clamped to the text
        {99, 4, 7},
    };
    for (const Case& c : cases) {
        DocRange range;
        ASSERT_TRUE(getWordRange(DocPointer(text, c.offset), range)) << c.offset;
        EXPECT_EQ(range.start.getPointer(), DocPointer(text, c.start)) << c.offset;
        EXPECT_EQ(range.end.getPointer(), DocPointer(text, c.end)) << c.offset;
        EXPECT_EQ(range.flags, 0u);
    }
    DocRange untouched;
    // The parent is an element, not a text, so there is no word to find. The call returns false
    // and leaves the range passed in as it was, still null.
    EXPECT_FALSE(getWordRange(DocPointer(text->parent(), 0), untouched));
    EXPECT_TRUE(untouched.isNull());
}

TEST_F(PointerTest, NodeRangeSpansTextOrChildren) {
    DocPointer p = at("/FictionBook/body[1]/section[3]/p[2]");
    DocRange elementRange = getNodeRange(p.node);
    // An element's range is counted in children, so it ends at offset 3 here, while the range of a
    // text is counted in characters and ends at 4 for "tail".
    EXPECT_EQ(elementRange.end.getPointer(), DocPointer(p.node, 3));
    ldomNode* text = p.node->childAt(2);
    DocRange textRange = getNodeRange(text);
    EXPECT_EQ(textRange.start.getPointer(), DocPointer(text, 0));
    EXPECT_EQ(textRange.end.getPointer(), DocPointer(text, 4));
    EXPECT_TRUE(getNodeRange(nullptr).isNull());
}

TEST_F(PointerTest, RangesAreNullWhenEmptyOrBackwards) {
    ldomNode* text = at("/FictionBook/body[1]/section[2]/p/text()").node;
    // A range whose two ends are the same point is not null. It becomes null when the end lies
    // before the start, as with 3 and 2, or when the start is a null pointer.
    EXPECT_FALSE(DocRange(DocPointer(text, 2), DocPointer(text, 2), 0).isNull());
    EXPECT_TRUE(DocRange(DocPointer(text, 3), DocPointer(text, 2), 0).isNull());
    EXPECT_TRUE(DocRange(DocPointer(), DocPointer(text, 2), 0).isNull());
    DocRange left(DocPointer(text, 0), DocPointer(text, 3), 0);
    DocRange touching(DocPointer(text, 3), DocPointer(text, 7), 0);
    DocRange apart(DocPointer(text, 4), DocPointer(text, 7), 0);
    // Ranges that share just one point count as intersecting: 0 to 3 and 3 to 7 meet at 3. With a
    // start of 4 there is a gap of one character and they don't.
    EXPECT_TRUE(left.intersects(touching));
    EXPECT_FALSE(left.intersects(apart));
    EXPECT_FALSE(left.intersects(DocRange()));
}

// Ranges over one text node as (start, end, flags) triples.
struct Span {
    int start;
    int end;
    uint32_t flags;
    // gtest needs this to compare the vectors of spans below.
    bool operator==(const Span& o) const {
        return start == o.start && end == o.end && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
    // Flags are printed in hex, so 0x10001 shows as 10001. The switch back to dec is needed
    // because the setting stays on the stream and would turn the offsets of the next span into hex
    // as well.
    return out << "{" << s.start << "," << s.end << "," << std::hex << s.flags << std::dec << "}";
}

TEST_F(PointerTest, MergedRangesAreDisjointAndCarryTheFlagsOfTheirEntries) {
    ldomNode* text = at("/FictionBook/body[1]/section[2]/p/text()").node;
    // Turns the triples into ranges, merges them and turns the result back. Only the offsets are
    // read from the merged ranges, which is enough because all of them lie in the same text node.
    auto spans = [&](std::vector<Span> input) {
        DocRangeList list;
        for (const Span& s : input)
            list.push_back(DocRange(DocPointer(text, s.start), DocPointer(text, s.end), s.flags));
        std::vector<Span> out;
        for (const DocRange& r : mergeRanges(list))
            out.push_back({r.start.getPointer().offset, r.end.getPointer().offset, r.flags});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Span> input;
        // Pieces are cut at each start and end, and a piece carries the flags of all entries
        // covering it, joined by OR. Entries 0 to 5 with flag 1 and 3 to 7 with flag 2 are cut at
        // 3 and 5, which gives 1, then 1|2 = 3, then 2.
        std::vector<Span> merged;
    } cases[] = {
        {"nothing", {}, {}},
        {"one marked word stays as it is",
         {{4, 7, DOC_RANGE_MARKED_WORD}},
         {{4, 7, DOC_RANGE_MARKED_WORD}}},
        {"overlap is split and carries both flags",
         {{0, 5, 1}, {3, 7, 2}},
         {{0, 3, 1}, {3, 5, 3}, {5, 7, 2}}},
        {"the text between two entries is not marked",
         {{0, 2, 1}, {5, 7, 2}},
         {{0, 2, 1}, {5, 7, 2}}},
        {"an entry inside another",
         {{0, 7, 1}, {2, 4, 0x10000}},
         {{0, 2, 1}, {2, 4, 0x10001}, {4, 7, 1}}},
        {"later entries before earlier ones come out in order",
         {{5, 7, 2}, {0, 2, 1}},
         {{0, 2, 1}, {5, 7, 2}}},
        {"null entries add nothing", {{5, 3, 4}, {1, 2, 1}}, {{1, 2, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spans(c.input), c.merged) << c.name;
}

TEST_F(PointerTest, DescriptionGivesTitleAuthorsSeriesAndLanguage) {
    EXPECT_EQ(utf8(getTitle(document.get())), "Saga of Steps");
    // A middle name is cut to its first letter and a dot, so Petrovich becomes "P.". An author
    // without one gets no gap in its place, and authors are joined by a comma and a blank.
    EXPECT_EQ(utf8(getAuthors(document.get())), "Ivan P. Sidorov, Anna Karenina");
    EXPECT_EQ(utf8(getSeries(document.get())), "(Saga #3)");
    EXPECT_EQ(utf8(getLanguage(document.get())), "ru");
}

// One description getter applied to a book with this title-info content.
std::string describe(lString16 (*getter)(ldomDocument*), const std::string& titleInfo) {
    // A new document for each call keeps the rows of a table apart. The getter's result is
    // converted before doc is destroyed at the end of the function.
    auto doc = parseXmlDocument(fictionBook("<title-info>" + titleInfo + "</title-info>", ""));
    return utf8(getter(doc.get()));
}

TEST(DocumentInfo, AuthorNamesAreBuiltFromTheirParts) {
    struct Case {
        const char* titleInfo;
        // The initial is one character, not one byte: the Cyrillic middle name gives a letter that
        // takes two bytes in UTF-8. The nickname serves when the other name parts are absent, and
        // an author without any name adds neither text nor a comma.
        const char* authors;
    } cases[] = {
        {"<author><last-name>Tolstoy</last-name></author>", "Tolstoy"},
        {"<author><first-name>Lev</first-name></author>", "Lev"},
        {"<author><middle-name>Nikolayevich</middle-name><last-name>T</last-name></author>",
         "N. T"},
        {"<author><nickname>anonymous</nickname></author>", "anonymous"},
        {"<author></author><author><last-name>B</last-name></author>", "B"},
        {"<author><first-name>Лев</first-name><middle-name>Николаевич</middle-name>"
         "<last-name>Толстой</last-name></author>",
         "Лев Н. Толстой"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(getAuthors, c.titleInfo), c.authors) << c.titleInfo;
}

TEST(DocumentInfo, OnlyTheFirstSixteenAuthorsAreListed) {
    std::string info;
    std::string expected;
    for (int i = 1; i <= 20; ++i) {
        info += "<author><last-name>A" + std::to_string(i) + "</last-name></author>";
        // Builds the expected list up to the limit, with a comma before each name but the first.
        // The input has 20 authors, so the cut is put to the test only while DOC_MAX_AUTHORS is
        // below 20.
        if (i <= DOC_MAX_AUTHORS) expected += (i > 1 ? ", A" : "A") + std::to_string(i);
    }
    EXPECT_EQ(describe(getAuthors, info), expected);
}

TEST(DocumentInfo, SeriesNeedsANameAndTakesANumber) {
    struct Case {
        const char* titleInfo;
        // A number alone gives nothing, an empty number counts as none, and of two sequences the
        // first one is taken.
        const char* series;
    } cases[] = {
        {"<sequence name=\"Saga\" number=\"3\"/>", "(Saga #3)"},
        {"<sequence name=\"Saga\"/>", "(Saga)"},
        {"<sequence name=\"Saga\" number=\"\"/>", "(Saga)"},
        {"<sequence number=\"3\"/>", ""},
        {"<sequence name=\"First\"/><sequence name=\"Second\"/>", "(First)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(getSeries, c.titleInfo), c.series) << c.titleInfo;
}

TEST(DocumentInfo, BookWithoutDescriptionHasNone) {
    auto doc = parseXmlDocument(
        "<?xml version=\"1.0\"?><FictionBook><body><p>x</p></body>"
        "</FictionBook>");
    EXPECT_EQ(utf8(getTitle(doc.get())), "");
    EXPECT_EQ(utf8(getAuthors(doc.get())), "");
    EXPECT_EQ(utf8(getSeries(doc.get())), "");
    // A document nothing was loaded into has no FictionBook element at all, one step less than the
    // book above, and the getters still have to return an empty string.
    ldomDocument empty;
    EXPECT_EQ(utf8(getTitle(&empty)), "");
    EXPECT_EQ(utf8(getAuthors(&empty)), "");
}

TEST(DocumentInfo, FirstHeadingIsTheBodysTitleElseTheFirstSectionsOne) {
    struct Case {
        const char* name;
        const char* body;
        // The paragraphs of a title are joined by one blank, and runs of white space inside them
        // shrink to one, so a line break within "Chapter 1" vanishes. A title left empty by this
        // doesn't end the search, which goes on in the first section and, if need be, in the first
        // section inside that.
        const char* heading;
    } cases[] = {
        {"title of the body", "<body><title><p>Book</p><p>Two</p></title><p>x</p></body>",
         "Book Two"},
        {"title of the first section",
         "<body><section><title><p>  Chapter\n 1 </p></title><p>x</p></section></body>",
         "Chapter 1"},
        {"nested first sections",
         "<body><section><section><title><p>Deep</p></title></section></section></body>", "Deep"},
        {"an empty title is passed over",
         "<body><title><p> </p></title><section><title><p>Next</p></title></section></body>",
         "Next"},
        {"no heading at all", "<body><section><p>x</p></section></body>", ""},
    };
    for (const Case& c : cases) {
        auto doc = parseXmlDocument("<?xml version=\"1.0\"?><FictionBook>" + std::string(c.body) +
                                    "</FictionBook>");
        EXPECT_EQ(utf8(getFirstHeading(doc.get())), c.heading) << c.name;
    }
    ldomDocument empty;
    EXPECT_EQ(utf8(getFirstHeading(&empty)), "");
}

TEST(DocumentInfo, FileNameStemDropsFolderAndLastExtension) {
    struct Case {
        const char* path;
        // Both kinds of slash end a folder name, and only the last extension goes: book.fb2.zip
        // keeps its .fb2.
        const char* stem;
    } cases[] = {
        {"/books/War and Peace.fb2", "War and Peace"},
        {"C:\\books\\notes.txt", "notes"},
        {"book.fb2.zip", "book.fb2"},
        {"/books/.hidden", ".hidden"},  // a leading dot is no extension
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(fileNameStem(decodeUtf8(lString8(c.path)))), c.stem) << c.path;
}

}  // namespace
