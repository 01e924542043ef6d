// Finding text in a laid-out book: letter case of Latin and Cyrillic, Ё,
// phrases across inline elements, paragraphs and line ends, soft hyphens,
// hits that would overlap, empty and oversized patterns, what the layout
// hides, and hits mapped back to document pointers and context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bkdocview.h"
#include "bksearch.h"
#include "doc_test_support.h"
#include "laid_out_book.h"
#include "render_fixture.h"

namespace {

// UTF-8 bytes of U+00AD. Test texts join it with +, because a hex escape takes in following hex
// digits: written in one literal, the b of "break" or the a of "able" would become part of the
// escape.
const char* const kSoftHyphen = "\xC2\xAD";

// open() lays the book out and then indexes it, hitTexts() searches that index. The view comes
// from the base class; the index is this fixture's own and describes the document of the latest
// open().
class SearchTest : public LaidOutBookTest {
protected:
    // Lays out a book whose body is `body` in a window `width` wide and
    // indexes it.
    void open(const std::string& body, int width = 600) {
        // The title sits in the description, outside the body, so that a test can check that
        // searching for it finds nothing.
        openBook(fictionBook("<title-info><book-title>Hidden title</book-title></title-info>",
                             "<body>" + body + "</body>"),
                 width, 800);
        // Must follow openBook(): a document that was parsed but not laid out gives an empty
        // index, and an index of an earlier book would not describe this one.
        index = BkSearchIndex(view->getDocument());
    }

    // The hits' shown texts joined by "|".
    std::string hitTexts(const std::string& pattern, BkSearchOptions options = {}) {
        std::string joined;
        for (const BkSearchHit& hit : index.findAll(wide(pattern), options)) {
            if (!joined.empty()) joined += "|";
            // textAt() gives the text as the book shows it, not as the pattern was typed:
            // "natASHA" yields "Natasha|NATASHA|natasha". Comparing the joined string therefore
            // checks the place, order and letter case of the hits at once.
            joined += utf8(index.textAt(hit.start, hit.length));
        }
        return joined;
    }

    BkSearchIndex index;
};

struct MatchCase {
    const char* name;
    std::string body;
    std::string pattern;
    bool yoAsYe;
    // Also the source of the expected count, so no shown text may itself contain a bar.
    std::string hits;  // the shown text of each hit, "|" between
};

TEST_F(SearchTest, PatternsMatchWhatTheReaderSees) {
    const MatchCase cases[] = {
        {"Latin letters in any case", "<p>Natasha and NATASHA met natasha.</p>", "natASHA", false,
         "Natasha|NATASHA|natasha"},
        {"accented Latin letters fold with their partner", "<p>Natásha, NATÁSHA</p>", "natásha",
         false, "Natásha|NATÁSHA"},
        {"Cyrillic in any case", "<p>Левин, ЛЕВИН и левин</p>", "лЕвИн", false,
         "Левин|ЛЕВИН|левин"},
        {"Ё matches ё but not е by default", "<p>Ёлка, ёлка, елка</p>", "ёлка", false, "Ёлка|ёлка"},
        {"е and ё alike as an option", "<p>Ёлка, ёлка, елка</p>", "елка", true, "Ёлка|ёлка|елка"},
        {"a phrase from an emphasis into the plain text",
         "<p>He said <emphasis>good</emphasis> night and left</p>", "good night", false,
         "good night"},
        {"a phrase inside one word split by markup", "<p>un<strong>believ</strong>able</p>",
         "unbelievable", false, "unbelievable"},
        {"a phrase across two paragraphs", "<p>end of one</p><p>start of two</p>", "one start",
         false, "one start"},
        {"runs of blanks and line breaks are one space", "<p>wide  \n\t gap</p>", "wide gap", false,
         "wide gap"},
        {"a blank in the pattern matches a no-break space", "<p>10\xC2\xA0km</p>", "10 km", false,
         "10 km"},
        {"soft hyphens in the book are left out",
         std::string("<p>un") + kSoftHyphen + "break" + kSoftHyphen + "able</p>", "unbreakable",
         false, "unbreakable"},
        {"soft hyphens in the pattern are left out", "<p>unbreakable</p>",
         std::string("un") + kSoftHyphen + "breakable", false, "unbreakable"},
        {"hits do not overlap", "<p>aaaaa</p>", "aa", false, "aa|aa"},
        {"an empty pattern finds nothing", "<p>text</p>", "", false, ""},
        {"blanks alone find nothing", "<p>a b</p>", "   ", false, ""},
        {"a pattern longer than the book finds nothing", "<p>short</p>",
         "short text that the book does not hold", false, ""},
        {"the description is not searched", "<p>body text</p>", "hidden title", false, ""},
    };
    // Each case gets a freshly opened book, so no hits carry over. For "aa" in "aaaaa" the search
    // goes on after the end of a hit: hits at 0 and 2, and the fifth letter is left over.
    for (const MatchCase& c : cases) {
        open(c.body);
        BkSearchOptions options;
        options.yoAsYe = c.yoAsYe;
        EXPECT_EQ(hitTexts(c.pattern, options), c.hits) << c.name;
        // count() must agree with findAll(). The expected number is the bars plus one, "aa|aa"
        // giving 2; an empty string has to be handled apart, as it would otherwise count as one
        // hit.
        EXPECT_EQ(index.count(wide(c.pattern), options),
                  c.hits.empty() ? 0u : size_t(std::count(c.hits.begin(), c.hits.end(), '|') + 1))
            << c.name;
    }
}

// A narrow page breaks the word at its soft hyphen with a hyphen drawn at the
// line end; the word is still found whole.
TEST_F(SearchTest, AWordBrokenAtALineEndIsFoundWhole) {
    open(std::string("<p>xx extra") + kSoftHyphen + "ordinarily</p>", 200);
    EXPECT_EQ(hitTexts("extraordinarily"), "extraordinarily");
}

TEST_F(SearchTest, HitsMapToTheCharactersOfTheirNodes) {
    open("<p>He said <emphasis>good</emphasis> night and left</p><p>a good night</p>");
    // The first hit runs over two text nodes, the second lies inside one, so both ways of mapping
    // a range are covered.
    BkSearchHitList hits = index.findAll(wide("good night"), {});
    ASSERT_EQ(hits.size(), 2u);
    // The second argument is carried into the range's flags unchanged.
    DocRange first = index.rangeOf(hits[0], 7);
    EXPECT_EQ(first.flags, 7u);
    // Offset -1 makes the pointer stand for the whole node, so getText() returns its full text and
    // shows which node was hit.
    EXPECT_EQ(utf8(getText(DocPointer(first.start.getPointer().node, -1))), "good");
    EXPECT_EQ(first.start.getPointer().offset, 0);
    EXPECT_EQ(utf8(getText(DocPointer(first.end.getPointer().node, -1))), " night and left");
    // The end offset is exclusive and counts in the node where the hit ends: the blank and the
    // five letters of " night" make 6.
    EXPECT_EQ(first.end.getPointer().offset, 6);
    DocRange second = index.rangeOf(hits[1]);
    EXPECT_EQ(second.start.getPointer().node, second.end.getPointer().node);
    EXPECT_EQ(second.start.getPointer().offset, 2);
    // "good night" has 10 characters and starts after "a ", so it covers 2 up to, but not
    // including, 12.
    EXPECT_EQ(second.end.getPointer().offset, 12);
    // positionOf() undoes rangeOf(): the start pointer of a hit leads back to the index position
    // it came from.
    for (const BkSearchHit& hit : hits)
        EXPECT_EQ(index.positionOf(index.rangeOf(hit).start.getPointer()), hit.start);
    EXPECT_EQ(index.positionOf(DocPointer()), 0u);
}

TEST_F(SearchTest, ContextIsTheLineAroundTheHitInItsOwnCase) {
    // 49 characters come before the hit, enough for the context to be cut before it reaches "one
    // two".
    std::string before = "one two three four five six seven eight nine ten ";
    open("<p>" + before + "Natásha eleven twelve thirteen fourteen fifteen sixteen</p>");
    BkSearchHitList hits = index.findAll(wide("natásha"), {});
    ASSERT_EQ(hits.size(), 1u);
    std::string context = utf8(index.contextOf(hits[0]));
    EXPECT_NE(context.find("ten Natásha eleven"), std::string::npos) << context;
    EXPECT_EQ(context.find("one two"), std::string::npos) << context;
    // The size is in UTF-8 bytes. Beyond the context on both sides, 10 leaves room for the hit
    // itself, which takes 8 bytes because á needs two.
    EXPECT_LE(context.size(), 2u * kSearchContextChars + 10);
}

TEST_F(SearchTest, ALimitCutsTheListAndSaysSo) {
    open("<p>a a a a a</p>");
    bool truncated = false;
    EXPECT_EQ(index.findAll(wide("a"), {}, 3, &truncated).size(), 3u);
    EXPECT_TRUE(truncated);
    // A limit equal to the number of hits is not a cut. The flag is still true from the call
    // before, so findAll() has to write false itself and not merely leave it alone.
    EXPECT_EQ(index.findAll(wide("a"), {}, 5, &truncated).size(), 5u);
    EXPECT_FALSE(truncated);
}

TEST_F(SearchTest, AHugePatternOrAnUnrenderedBookFindsNothing) {
    open("<p>some text</p>");
    EXPECT_EQ(index.count(wide(std::string(100 * 1024, 'x')), {}), 0u);
    // The same book parsed once more without a layout; it has text, yet its index is empty.
    std::unique_ptr<ldomDocument> unrendered = parseXmlDocument(bytes);
    EXPECT_TRUE(BkSearchIndex(unrendered.get()).empty());
    EXPECT_TRUE(BkSearchIndex(nullptr).empty());
}

// Counted independently: the lower-cased text of every text node of the
// bodies, searched with std::u16string::find. The name has no blanks and
// the books no soft hyphens, so both counts must agree.
TEST_F(SearchTest, CountsInRealBooksEqualAnIndependentCount) {
    struct Book {
        const char* file;
        const char* word;
        // A floor for the independent count, so that two equal but far too small counts cannot
        // pass.
        size_t atLeast;
    };
    const Book books[] = {
        {"/fb2/war-and-peace_en.pandoc.fb2", "natásha", 1000},
        {"/fb2/anna-karenina_ru.pandoc.utf8.fb2", "левин", 1000},
    };
    for (const Book& book : books) {
        std::string path = std::string(OMBREL_CORPUS) + book.file;
        // Skipping leaves the whole test at the first missing file; the books after it are not
        // tried.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << OMBREL_CORPUS;
        view.reset(new BkDocView(*engine));
        ASSERT_TRUE(view->loadDocument(wide(path)));
        view->resize(600, 800);
        index = BkSearchIndex(view->getDocument());
        lString16 wordText = wide(book.word);
        std::u16string word(wordText.c_str(), wordText.c_str() + wordText.length());
        size_t expected = 0;
        ldomElement* root = view->getDocument()->getRootNode();
        uint16_t bodyId = view->getDocument()->findElementId(L"body");
        std::u16string text;
        root->forEachNode([&](ldomNode* node) {
            if (!node->isText()) return;
            // Climbs from the text node to the nearest body element, at whatever depth. The break
            // after it keeps text within nested bodies from being added twice, and text without a
            // body above it is left out.
            for (ldomElement* up = node->parent(); up; up = up->parent()) {
                if (up->elementId() != bodyId) continue;
                lString16 part = getText(DocPointer(node, -1));
                // Only the book's text is lower-cased here; the words in the table must already be
                // in lower case.
                part.toLower();
                for (int i = 0; i < part.length(); ++i)
                    text.push_back(char16_t(part[i]));
                // The line feed keeps a match from running from one node into the next. A name
                // split by markup would thus be missed here though the index finds it, so the
                // counts agree only while the names stand whole in their nodes.
                text.push_back(u'\n');
                break;
            }
        });
        // Steps on by the word's full length, so that overlapping matches are not counted, as in
        // the index.
        for (size_t at = text.find(word); at != std::u16string::npos;
             at = text.find(word, at + word.size()))
            ++expected;
        EXPECT_GE(expected, book.atLeast) << book.file;
        EXPECT_EQ(index.count(wide(book.word), {}), expected) << book.file;
    }
}

}  // namespace
