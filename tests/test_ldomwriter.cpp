// Building the tree from parser events: nesting and its repairs, the text
// rule of each element, the depth limit, small fixture books and every
// FictionBook of the corpus.
#include <gtest/gtest.h>
#include <malloc.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ldomwriter.h"

namespace {

std::string utf8(const lString16& text) {
    lString8 bytes = encodeUtf8(text);
    // The length is passed along so that the copy doesn't depend on a terminating zero.
    return std::string(bytes.c_str(), bytes.length());
}

// The tree in a compact form: (name ns:attr=value 'text' (child ...)).
void dump(const ldomNode* node, std::string& out) {
    // The quotes show where one text node ends and the next begins, so two nodes 'a' 'b' can be
    // told from a single 'ab'.
    if (node->isText()) {
        out += "'" + utf8(node->getText(0)) + "'";
        return;
    }
    const ldomElement* element = static_cast<const ldomElement*>(node);
    ldomDocument* doc = element->getDocument();
    out += "(";
    // Namespace id 0 means the name has no prefix, and nothing is written before it. The same
    // holds for attributes below.
    if (element->namespaceId()) out += utf8(element->namespaceName()) + ":";
    out += utf8(element->elementName());
    for (int i = 0; i < element->attributeCount(); ++i) {
        const ldomAttribute* a = element->getAttribute(i);
        out += " ";
        if (a->nsId) out += utf8(doc->getNsName(a->nsId)) + ":";
        // The attribute itself stores only numbers. Its name and value are looked up in the
        // document's tables, so the dump needs the document as well as the node.
        out += utf8(doc->getAttrName(a->attrId)) + "=" + utf8(doc->getValue(a->valueIndex));
    }
    for (int i = 0; i < element->childCount(); ++i) {
        out += " ";
        // Recurses once per level of the tree, which the writer keeps to MAX_ELEMENT_DEPTH levels
        // of elements.
        dump(element->childAt(i), out);
    }
    out += ")";
}

// Leaves out the element itself, so that for the root the dump begins with what the parser events
// created. Siblings are parted by one blank.
std::string dumpChildren(const ldomElement* element) {
    std::string out;
    for (int i = 0; i < element->childCount(); ++i) {
        if (i) out += " ";
        dump(element->childAt(i), out);
    }
    return out;
}

// Plays a script of events: "<name", "</name", "@name=value", "text".
std::string play(const std::vector<std::string>& script, bool* mismatch = nullptr) {
    ldomDocument doc;
    ldomDocumentWriter writer(&doc);
    writer.OnParseStart(nullptr);
    for (const std::string& step : script) {
        lString16 arg = decodeUtf8(step.c_str(), static_cast<int>(step.size()));
        // Has to be tested before the single '<', since an end tag begins with that character too
        // and would be played as an opening.
        if (step.rfind("</", 0) == 0) {
            writer.OnElementClose(L"", arg.c_str() + 2);
        } else if (step[0] == '<') {
            writer.OnElementOpen(L"", arg.c_str() + 1);
        } else if (step[0] == '@') {
            // For "@id=n1" the sign is at 3, so the name is the 2 characters from 1 on. The count
            // given for the value is longer than what is left and is cut at the end of the string.
            int eq = arg.find(lString16("="));
            lString16 name(arg, 1, eq - 1);
            lString16 value(arg, eq + 1, arg.length());
            writer.OnAttribute(L"", name.c_str(), value.c_str());
        } else {
            // Anything else is text, so a script can't play a text that begins with '<' or '@'.
            writer.OnText(arg.c_str(), arg.length(), 0, 0, 0);
        }
    }
    writer.OnParseStop();
    // Read after OnParseStop, when the writer has seen the whole script.
    if (mismatch) *mismatch = writer.hadMismatch();
    return dumpChildren(doc.getRootNode());
}

// The caller owns the document and keeps the tree; the writer and the parser live only for this
// call. The result is the parser's own, and the tree has to be examined separately.
bool loadBook(const std::string& bytes, ldomDocument& doc) {
    ldomDocumentWriter writer(&doc);
    BkXMLParser parser(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                       &writer);
    return parser.Parse();
}

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, which matters for books in different encodings. A
    // file that can't be opened gives an empty string, and the callers use that to fail or to
    // skip.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The last element child of the root: the book's FictionBook element.
const ldomElement* bookElement(const ldomDocument& doc) {
    const ldomElement* root = doc.getRootNode();
    // Goes backwards because the XML declaration is also stored as an element and stands before
    // the book. With (?xml) and (FictionBook) under the root, the first one met is FictionBook.
    // The result is null if the root has no element child.
    for (int i = root->childCount() - 1; i >= 0; --i) {
        if (root->childAt(i)->isElement()) return static_cast<const ldomElement*>(root->childAt(i));
    }
    return nullptr;
}

}  // namespace

TEST(ldomDocumentWriter, EventsBuildTheTree) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string expected;
        // True in the rows where an end tag doesn't name the innermost open element. If that name
        // is open further out, everything inside it is closed along with it: after "</p" with
        // strong still open, the text "b" lands in the section, which drops it. If the name isn't
        // open at all, the tag changes nothing in the tree.
        bool mismatch;
    } cases[] = {
        {"text directly in a section is dropped",
         {"<section", "x", "<p", "y", "</p", "</section"},
         "(section (p 'y'))",
         false},
        {"closing an outer element closes the inner ones",
         {"<section", "<p", "<strong", "a", "</p", "b", "</section"},
         "(section (p (strong 'a')))",
         true},
        {"closing an outer element of a text keeper",
         {"<p", "<emphasis", "<strong", "a", "</emphasis", "b", "</p"},
         "(p (emphasis (strong 'a')) 'b')",
         true},
        {"end tag of an element that is not open",
         {"<p", "a", "</emphasis", "b", "</p"},
         "(p 'a' 'b')",
         true},
        {"end tag of a name never seen", {"<p", "</nothing", "a", "</p"}, "(p 'a')", true},
        {"end tags beyond the root are ignored",
         {"</p", "<p", "a", "</p", "</body"},
         "(p 'a')",
         true},
        {"attribute after text lands on the open element",
         {"<p", "a", "@id=n1", "</p"},
         "(p id=n1 'a')",
         false},
        {"unknown element keeps its text",
         {"<body", "<note", "hello", "</note", "</body"},
         "(body (note 'hello'))",
         false},
        {"white space only text is kept", {"<p", " ", "</p"}, "(p ' ')", false},
        {"consecutive texts stay separate nodes", {"<p", "a", "b", "</p"}, "(p 'a' 'b')", false},
        {"declaration element before the book",
         {"<?xml", "@version=1.0", "@encoding=utf-8", "</?xml", "<FictionBook", "</FictionBook"},
         "(?xml version=1.0 encoding=utf-8) (FictionBook)",
         false},
    };
    for (const Case& c : cases) {
        // Reset for each row, so that a result can't carry over from the row before.
        bool mismatch = false;
        EXPECT_EQ(play(c.script, &mismatch), c.expected) << c.name;
        EXPECT_EQ(mismatch, c.mismatch) << c.name;
    }
}

TEST(ldomDocumentWriter, NamespacedNamesGetNamespaceIds) {
    ldomDocument doc;
    ldomDocumentWriter writer(&doc);
    writer.OnParseStart(nullptr);
    writer.OnElementOpen(L"l", L"a");
    writer.OnAttribute(L"xlink", L"href", L"#n1");
    writer.OnAttribute(L"", L"type", L"note");
    writer.OnElementClose(L"l", L"a");
    writer.OnParseStop();
    const ldomElement* a = static_cast<const ldomElement*>(doc.getRootNode()->childAt(0));
    // The ids here and below are written as numbers, so the test also fails if the built-in names
    // are renumbered. The prefixes l and xlink are namespaces of their own, with ids 1 and 4.
    EXPECT_EQ(a->namespaceId(), 1);
    EXPECT_EQ(a->elementId(), 26);
    EXPECT_EQ(utf8(a->attributeValue(4, 6)), "#n1");
    // An attribute without a prefix is looked up with namespace 0, not with the namespace of its
    // element.
    EXPECT_EQ(utf8(a->attributeValue(0, 7)), "note");
}

TEST(ldomDocumentWriter, NestingStopsAtTheDepthLimit) {
    const int extra = 10;
    ldomDocument doc;
    ldomDocumentWriter writer(&doc);
    writer.OnParseStart(nullptr);
    // Opens ten elements more than the limit allows, each followed by an attribute. The surplus
    // ones don't become nodes, and the chain counted below ends at exactly the limit.
    for (int i = 0; i < ldomDocumentWriter::MAX_ELEMENT_DEPTH + extra; ++i) {
        writer.OnElementOpen(L"", L"emphasis");
        writer.OnAttribute(L"", L"class", L"c");
    }
    // Comes while the surplus elements are open, and is expected in the deepest element that was
    // kept, not lost with them.
    writer.OnText(L"deep", 4, 0, 0, 0);
    // As many end tags as there were openings, surplus ones included, bring the writer back to the
    // root. The p that follows is therefore the root's second child.
    for (int i = 0; i < ldomDocumentWriter::MAX_ELEMENT_DEPTH + extra; ++i) {
        writer.OnElementClose(L"", L"emphasis");
    }
    writer.OnElementOpen(L"", L"p");  // back at the top
    writer.OnParseStop();

    const ldomElement* root = doc.getRootNode();
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->childAt(1)->elementId(), 11);
    const ldomNode* node = root->childAt(0);
    // Starts at 1 because node already is the first element of the chain. The loop then goes down
    // as long as the first child is an element and stops at the one that holds the text.
    int levels = 1;
    while (node->childCount() > 0 && node->childAt(0)->isElement()) {
        EXPECT_EQ(node->attributeCount(), 1);
        node = node->childAt(0);
        ++levels;
    }
    EXPECT_EQ(levels, ldomDocumentWriter::MAX_ELEMENT_DEPTH);
    // The root's own children are at level 1, so the level of the deepest element equals the
    // number of elements in the chain.
    EXPECT_EQ(node->level(), ldomDocumentWriter::MAX_ELEMENT_DEPTH);
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(utf8(node->childAt(0)->getText(0)), "deep");
}

TEST(ldomDocumentWriter, ThousandsOfNestedTagsLoad) {
    std::string book = "<?xml version=\"1.0\"?><FictionBook><body>";
    // Opens 100,000 elements and closes none of them. The parse still has to succeed, with the
    // depth of the tree held by the writer's limit and not by the input.
    for (int i = 0; i < 50000; ++i)
        book += "<section><p>";
    book += "end";
    ldomDocument doc;
    ASSERT_TRUE(loadBook(book, doc));
    const ldomElement* fb = bookElement(doc);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(utf8(fb->elementName()), "FictionBook");
    // The text comes after all the dropped openings, so finding it shows that loading went on to
    // the end of the input.
    EXPECT_EQ(utf8(fb->getText(0)), "end");
}

TEST(ldomDocumentWriter, FixtureBooksLoadIntoTheirTrees) {
    struct Case {
        const char* file;
        // The dump is in UTF-8 whatever the encoding of the book, so the row for windows-1251
        // spells its letters as UTF-8 bytes.
        std::string expected;
    } cases[] = {
        {"pretty-printed.fb2",
         "(?xml version=1.0 encoding=utf-8) "
         "(FictionBook xmlns=http://www.gribuser.ru/xml/fictionbook/2.0 "
         "xmlns:l=http://www.w3.org/1999/xlink "
         "(description (title-info (genre 'prose') (book-title 'Tabs & Lines'))) "
         "(body (section id=s1 (title (p 'One')) "
         "(p 'First line of text, with a note' (a l:href=#n1 type=note '[1]') '.') "
         "(empty-line) (p 'Dash \xE2\x80\x94 and it\x27s done'))) "
         "(body name=notes (section id=n1 (p 'The note.'))))"},
        {"windows-1251.fb2",
         "(?xml version=1.0 encoding=windows-1251) "
         "(FictionBook (body (section (p '\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
         "caf\xC3\xA9!') (p "
         "'\xC2\xAB\xD0\xA5\xD0\xBE\xD1\x80\xD0\xBE\xD1\x88\xD0\xBE\xC2\xBB'))))"},
        {"broken-markup.fb2",
         "(?xml version=1.0) "
         "(FictionBook (body (section (p 'Plain ' (emphasis 'open ' (strong 'inner'))) "
         "(p 'after ' 'stray') (p 'kept ' (a l:href=#x 'link') ' tail'))))"},
    };
    for (const Case& c : cases) {
        std::string bytes = readFile(std::string(OMBREL_TEST_DATA) + "/fb2/" + c.file);
        // A missing fixture reads as an empty string; this reports it as such before the parser
        // gets to run on nothing.
        ASSERT_FALSE(bytes.empty()) << c.file;
        ldomDocument doc;
        ASSERT_TRUE(loadBook(bytes, doc)) << c.file;
        EXPECT_EQ(dumpChildren(doc.getRootNode()), c.expected) << c.file;
    }
}

namespace {

int countOccurrences(const std::string& text, const std::string& pattern) {
    int count = 0;
    // Each search starts one character after the last hit, so overlapping matches would count too.
    // The patterns used below begin with '<' and have no other, so they can't overlap.
    for (size_t pos = text.find(pattern); pos != std::string::npos;
         pos = text.find(pattern, pos + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> corpusBooks() {
    std::vector<std::string> books;
    std::string folder = std::string(OMBREL_CORPUS) + "/fb2";
    DIR* dir = opendir(folder.c_str());
    // Without the folder the list is empty, which makes the corpus test skip instead of fail.
    if (!dir) return books;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The size check keeps the subtraction from going below zero and leaves out a file named
        // just ".fb2".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fb2") == 0) {
            books.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    // readdir gives names in no fixed order; sorting makes the books come up in the same order on
    // each run.
    std::sort(books.begin(), books.end());
    return books;
}

}  // namespace

TEST(ldomDocumentWriter, CorpusBooksLoadWithTheirStructure) {
    std::vector<std::string> books = corpusBooks();
    if (books.empty()) GTEST_SKIP() << "no corpus at " << OMBREL_CORPUS;
    for (const std::string& path : books) {
        std::string bytes = readFile(path);
        // The format check has a parser and a stream of its own, and no writer. loadBook then
        // makes new ones, so loading starts at the first byte whatever the check has read.
        BkXMLParser checker(createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())),
                            nullptr);
        EXPECT_TRUE(checker.CheckFormat()) << path;
        ldomDocument doc;
        ASSERT_TRUE(loadBook(bytes, doc)) << path;
        const ldomElement* fb = bookElement(doc);
        ASSERT_NE(fb, nullptr) << path;
        EXPECT_EQ(utf8(fb->elementName()), "FictionBook") << path;
        // Every tag of the file became an element of the same name.
        for (const char* name : {"section", "p", "body", "binary", "v", "a"}) {
            int elements = 0;
            // Elements are compared by id, so the name is looked up once per book and not for each
            // node.
            uint16_t id = doc.getElementId(lString16(name));
            doc.getRootNode()->forEachElement([&](ldomNode* node) {
                if (node->elementId() == id) ++elements;
            });
            std::string tag = std::string("<") + name;
            // The character after the name keeps "<p" from counting longer names that begin with
            // p, and end tags don't match because their '<' is followed by a slash. The count
            // relies on tag names in the corpus being followed by one of these three characters.
            int tags = countOccurrences(bytes, tag + ">") + countOccurrences(bytes, tag + " ") +
                       countOccurrences(bytes, tag + "/");
            EXPECT_EQ(elements, tags) << path << " " << name;
        }
        bool hasBody = false;
        for (int i = 0; i < fb->childCount(); ++i) {
            hasBody = hasBody || fb->childAt(i)->elementId() == 10;
        }
        EXPECT_TRUE(hasBody) << path;
    }
}

TEST(ldomDocumentWriter, CorpusTextIsDecodedInEveryEncoding) {
    // The same novel in UTF-8 and in windows-1251 gives the same text.
    std::string folder = std::string(OMBREL_CORPUS) + "/fb2/";
    std::string utf8Book = readFile(folder + "evgeniy-onegin_ru.pandoc.utf8.fb2");
    std::string cp1251Book = readFile(folder + "evgeniy-onegin_ru.xmllint.cp1251.fb2");
    // Both files are needed for the comparison, so the test is skipped if either is missing.
    if (utf8Book.empty() || cp1251Book.empty()) GTEST_SKIP() << "no corpus";
    ldomDocument a;
    ldomDocument b;
    ASSERT_TRUE(loadBook(utf8Book, a));
    ASSERT_TRUE(loadBook(cp1251Book, b));
    auto bodyText = [](const ldomDocument& doc) {
        const ldomElement* fb = bookElement(doc);
        for (int i = 0; i < fb->childCount(); ++i) {
            // Returns at the first body, so later ones don't take part. The blank is passed as the
            // separator between pieces of text, so that words of neighbouring paragraphs don't run
            // together.
            if (fb->childAt(i)->elementId() == 10) return utf8(fb->childAt(i)->getText(' '));
        }
        return std::string();
    };
    std::string textA = bodyText(a);
    // Two empty texts would be equal as well, so the length and a known word are checked before
    // the texts are compared.
    EXPECT_GT(textA.size(), 100000u);
    EXPECT_NE(textA.find("\xD0\x9E\xD0\xBD\xD0\xB5\xD0\xB3\xD0\xB8\xD0\xBD"), std::string::npos);
    EXPECT_EQ(textA, bodyText(b));
}

TEST(ldomDocumentWriter, LargestCorpusBookTreeStaysSmall) {
    std::string bytes = readFile(std::string(OMBREL_CORPUS) + "/fb2/war-and-peace_en.pandoc.fb2");
    if (bytes.empty()) GTEST_SKIP() << "no corpus";
    // Taken after the file was read, so the buffer with its bytes is not part of the difference.
    // mallinfo2 belongs to glibc, and uordblks is the number of bytes its allocator has in use.
    size_t before = mallinfo2().uordblks;
    // Made on the heap so that the document object itself is counted along with its nodes.
    ldomDocument* doc = new ldomDocument();
    ASSERT_TRUE(loadBook(bytes, *doc));
    // The parser and writer are gone once loadBook has returned, so what remains is the memory
    // held by the tree. It has to be read before the delete below.
    size_t treeBytes = mallinfo2().uordblks - before;
    // The limit grows with the book: a file of 3 MB may take up to 6 MB as a tree.
    EXPECT_LE(treeBytes, 2 * bytes.size());
    delete doc;
}
