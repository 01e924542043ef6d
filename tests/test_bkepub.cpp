// EPUB publications and HTML files: paths, the package, the contents, the
// content documents in the tree, refusals, and hostile archives.
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>

#include "bkdocview.h"
#include "bkepub.h"
#include "bkfont.h"
#include "bkgzip.h"
#include "doc_test_support.h"
#include "epub_fixture.h"
#include "opened_book.h"

namespace {

// The shape of a contents tree: one line per entry, indented by level.
void tocLines(const TocItem& item, std::string& out) {
    // The item passed in is not written itself, only what lies below it, so the nameless root
    // leaves no line. Its children have level 1 and start at the margin: level 1 gives (1 - 1) * 2
    // = 0 blanks, level 2 gives 2. Each child's line is written before the call goes down into its
    // own children, which keeps reading order. Text is appended to `out`, so a caller that reuses
    // a string must clear it first.
    for (const auto& child : item.children) {
        out += std::string(size_t(child->level - 1) * 2, ' ') + utf8(child->name) + "\n";
        tocLines(*child, out);
    }
}

}  // namespace

// ------------------------------------------------------------ paths

TEST(EpubPaths, HrefsResolveInsideTheArchiveOnly) {
    // One row per href as it would stand in the document `base`. The base's own file name is
    // dropped before joining: "OEBPS/text/ch1.xhtml" with "../images/a.png" leaves "OEBPS/text/",
    // goes up to "OEBPS/" and ends at "OEBPS/images/a.png".
    struct Case {
        const char* base;
        const char* href;
        const char* path;  // "" when refused
        // Expected without its '#' and with percent escapes decoded, as "note%203" becomes "note
        // 3". It does not matter in rows whose path is refused.
        const char* fragment;
    } cases[] = {
        {"OEBPS/text/ch1.xhtml", "ch2.xhtml", "OEBPS/text/ch2.xhtml", ""},
        {"OEBPS/text/ch1.xhtml", "../images/a.png", "OEBPS/images/a.png", ""},
        {"OEBPS/text/ch1.xhtml", "./ch2.xhtml#note%203", "OEBPS/text/ch2.xhtml", "note 3"},
        {"OEBPS/text/ch1.xhtml", "#n1", "OEBPS/text/ch1.xhtml", "n1"},
        // percent escapes are UTF-8
        {"a.xhtml", "%C3%A9t%C3%A9.xhtml", "été.xhtml", ""},
        // case is kept exactly
        {"OEBPS/a.xhtml", "Images/B.PNG", "OEBPS/Images/B.PNG", ""},
        // a query is not part of the path
        {"a.xhtml", "b.xhtml?x=1#y", "b.xhtml", "y"},
        // climbing above the root, absolute paths, URLs and backslashes
        {"OEBPS/a.xhtml", "../../etc/passwd", "", ""},
        {"a.xhtml", "../b.xhtml", "", ""},
        {"a.xhtml", "/etc/passwd", "", ""},
        {"a.xhtml", "file:///etc/passwd", "", ""},
        {"a.xhtml", "http://example.com/b.xhtml", "", ""},
        {"a.xhtml", "..\\b.xhtml", "", ""},
        {"a.xhtml", "%2E%2E/%2E%2E/b", "", ""},
    };
    // The escaped row "%2E%2E/%2E%2E/b" holds the resolver to an order of work: the escapes must
    // be decoded before climbing is judged, or the dots would pass as an ordinary folder name.
    for (const Case& c : cases) {
        lString16 fragment;
        lString16 path = resolveEpubHref(wide(c.base), wide(c.href), &fragment);
        EXPECT_EQ(utf8(path), c.path) << c.base << " + " << c.href;
        // A refused href makes no promise about what is left in `fragment`, so it is compared only
        // where a path is expected.
        if (*c.path) {
            EXPECT_EQ(utf8(fragment), c.fragment) << c.href;
        }
    }
}

// ------------------------------------------------------------ the package

TEST(EpubPackage, MetadataCreatorsSeriesAndCover) {
    EpubBuilder epub;
    // EPUB 3 says little on the elements themselves: a separate meta refines an element by its id.
    // The subtitle stands first here, so a reader that took the first dc:title would fail; the
    // "main" refinement of t0 has to decide. Bob Second has no role at all and still counts as an
    // author.
    epub.metadata =
        "<dc:title id=\"t1\">The Subtitle</dc:title><dc:title id=\"t0\">The Title</dc:title>"
        "<meta refines=\"#t0\" property=\"title-type\">main</meta>"
        "<dc:creator id=\"c1\">Ann Author</dc:creator>"
        "<meta refines=\"#c1\" property=\"role\">aut</meta>"
        "<dc:creator id=\"c2\">Ivan Illustrator</dc:creator>"
        "<meta refines=\"#c2\" property=\"role\">ill</meta>"
        "<dc:creator>Bob Second</dc:creator>"
        "<dc:language>de</dc:language><dc:identifier id=\"uid\">urn:x:1</dc:identifier>"
        "<meta property=\"belongs-to-collection\" id=\"s\">The Saga</meta>"
        "<meta refines=\"#s\" property=\"collection-type\">series</meta>"
        "<meta refines=\"#s\" property=\"group-position\">2</meta>";
    epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
    epub.extraManifest =
        "<item id=\"cov\" href=\"img/cover.jpg\" media-type=\"image/jpeg\" "
        "properties=\"cover-image\"/>";
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.view.getDocFormat(), BK_DOC_FORMAT_EPUB);
    EXPECT_EQ(utf8(book.view.getFormatVersion()), "3.0");
    EXPECT_EQ(utf8(book.view.getTitle()), "The Title");
    EXPECT_EQ(utf8(book.view.getAuthors()), "Ann Author, Bob Second");  // not the illustrator
    EXPECT_EQ(utf8(book.view.getLanguage()), "de");
    // The name comes from the collection and the number from the group-position that refines the
    // same id, joined into one display string.
    EXPECT_EQ(utf8(book.view.getSeries()), "(The Saga #2)");
    // The publication is turned into the same tree a FictionBook has, so the cover is looked up at
    // the FictionBook path for cover pages.
    ldomNode* cover = book.nodeAt("/FictionBook/description/title-info/coverpage/image");
    ASSERT_NE(cover, nullptr);
    // The manifest's href is relative to the package file. The tree holds the full archive path
    // instead, so "img/cover.jpg" is expected with "OEBPS/" in front.
    EXPECT_EQ(utf8(cover->attributeValue(book.document()->getNsId(L"l"),
                                         book.document()->getAttrId(L"href"))),
              "OEBPS/img/cover.jpg");
}

// The EPUB 2 way of saying the same things: roles are attributes on the creator, and the series
// and cover are name/content metas. The cover meta gives a manifest id, not a path, so it has to
// be looked up: "cimg" leads to "c.png" and that to "OEBPS/c.png".
TEST(EpubPackage, Epub2RolesCalibreSeriesAndMetaCover) {
    EpubBuilder epub;
    epub.version = "2.0";
    epub.metadata =
        "<dc:title>Old Book</dc:title><dc:creator opf:role=\"edt\">Ed Editor</dc:creator>"
        "<dc:creator opf:role=\"aut\">Al Author</dc:creator><dc:language>fr</dc:language>"
        "<meta name=\"calibre:series\" content=\"Cycle\"/>"
        "<meta name=\"calibre:series_index\" content=\"3.0\"/>"
        "<meta name=\"cover\" content=\"cimg\"/>";
    epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
    epub.extraManifest = "<item id=\"cimg\" href=\"c.png\" media-type=\"image/png\"/>";
    // The package is read directly first, because it keeps details the view no longer shows, such
    // as the editor and the separate series number. The same bytes are then opened as a book to
    // check what the view makes of them.
    BkEpubPackage package;
    std::string bytes = epub.finish();
    SharedRef<BkContainer> archive =
        openArchive(createMemoryStream(bytes.data(), uint32_t(bytes.size())));
    ASSERT_FALSE(archive.isNull());
    ASSERT_TRUE(readEpubPackage(*archive, findEpubPackagePath(*archive), package));
    EXPECT_EQ(utf8(package.version), "2.0");
    // Both creators are kept here with their roles. Leaving out the editor is a later step, seen
    // below in the view's authors.
    ASSERT_EQ(package.creators.size(), 2u);
    EXPECT_EQ(utf8(package.creators[0].role), "edt");
    EXPECT_EQ(utf8(package.series), "Cycle");
    // The index is written "3.0" in the metadata, and the needless fraction is dropped before it
    // is shown.
    EXPECT_EQ(utf8(package.seriesIndex), "3");
    EXPECT_EQ(utf8(package.coverPath), "OEBPS/c.png");
    OpenedBook book(bytes);
    EXPECT_EQ(utf8(book.view.getAuthors()), "Al Author");
    EXPECT_EQ(utf8(book.view.getSeries()), "(Cycle #3)");
}

TEST(EpubPackage, SpineOrderPutsNonLinearItemsLastAndBoundsRepeats) {
    EpubBuilder epub;
    epub.add("a", "a.xhtml", xhtml("<p id=\"x\">Alpha</p>"));
    epub.add("n", "n.xhtml", xhtml("<p>Notes</p>"));
    // back() is the document added last, so this setting must follow its own add() and come before
    // the next one.
    epub.documents.back().linear = false;
    epub.add("b", "b.xhtml", xhtml("<p>Beta <a id=\"l\" href=\"a.xhtml#x\">a</a></p>"));
    // a repeated item, an itemref to nothing in the manifest, and a spine
    // that cycles through one item far more often than it may be read
    epub.extraSpine = "<itemref idref=\"a\"/><itemref idref=\"ghost\"/>";
    // Together with b's own place in the spine this asks for b 51 times.
    for (int i = 0; i < 50; ++i)
        epub.extraSpine += "<itemref idref=\"b\"/>";
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    // The four "Beta a" show where the repeats stop: one from b's own itemref and three from the
    // fifty added ones, while both readings of Alpha are kept. The ghost itemref leaves no trace,
    // and Notes moves to the end although it was added second. Section numbers follow this reading
    // order, so a is d1 and b's first reading is d2.
    EXPECT_EQ(book.bodyText(), "Alpha Beta a Alpha Beta a Beta a Beta a Notes");
    // a link to a repeated item leads to its first reading
    EXPECT_EQ(book.attribute("d2.l", "l", "href"), "#d1.x");
}

// A chain of two steps: book.json names the item "xml", which is no page either and names "page".
// The two later items are not in the spine, so the page can only be reached through the chain, and
// its text is expected once.
TEST(EpubPackage, ForeignSpineItemsGiveWayToTheirFallback) {
    EpubBuilder epub;
    epub.add("json", "book.json", "{\"text\": \"not a page\"}");
    epub.documents.back().mediaType = "application/json";
    epub.documents.back().fallback = "xml";
    epub.add("xml", "book.xml", "<data>not a page either</data>");
    epub.documents.back().mediaType = "application/x-custom+xml";
    epub.documents.back().fallback = "page";
    epub.documents.back().inSpine = false;
    epub.add("page", "page.xhtml", xhtml("<p>The fallback</p>"));
    epub.documents.back().inSpine = false;
    // a picture of a foreign format is replaced by its fallback
    epub.documents[2].content = xhtml("<p>The fallback<img src=\"star.psd\" alt=\"star\"/></p>");
    // The document names star.psd, whose manifest item points on to the PNG by id. The href in the
    // tree must be that of the fallback, or the view would be asked for a format it is not given
    // here as readable.
    epub.extraManifest =
        "<item id=\"psd\" href=\"star.psd\" media-type=\"image/psd\" fallback=\"png\"/>"
        "<item id=\"png\" href=\"star.png\" media-type=\"image/png\"/>";
    // a chain that loops ends without a page and is skipped
    epub.add("loop", "loop.bin", "x");
    epub.documents.back().mediaType = "x/y";
    // The item is its own fallback, the shortest possible loop. Following it without a limit or a
    // record of visited items would not end.
    epub.documents.back().fallback = "loop";
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.bodyText(), "The fallback");
    ldomNode* picture = book.nodeAt("/FictionBook/body/section/p/image");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(utf8(picture->attributeValue(book.document()->getNsId(L"l"),
                                           book.document()->getAttrId(L"href"))),
              "OEBPS/star.png");
}

// Plain XML can be read for its text, but that is the last resort. The first item has a fallback
// page, which wins over its own words; the second has none, so its own text is used.
TEST(EpubPackage, XmlInTheSpineIsReadForItsTextOnlyWithoutAFallback) {
    EpubBuilder epub;
    epub.add("xml", "novel.xml", "<novel><para>the XML itself</para></novel>");
    epub.documents.back().mediaType = "application/xml";
    epub.documents.back().fallback = "page";
    epub.add("page", "page.xhtml", xhtml("<p>the fallback page</p>"));
    epub.documents.back().inSpine = false;
    epub.add("bare", "bare.xml", "<notes><para>bare XML</para></notes>");
    epub.documents.back().mediaType = "text/xml";
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.bodyText(), "the fallback page bare XML");
}

// ------------------------------------------------------------ content

TEST(EpubContent, IdsAndLinksAreUniqueAcrossDocuments) {
    // Ids need only be unique within one content document, but the whole book becomes one tree.
    // Each document's section is called "d" and its number, and the ids within it get that name
    // and a dot in front: "top" becomes "d1.top" in the first and "d2.top" in the second. Links
    // have to be rewritten by the same rule.
    EpubBuilder epub;
    // The links cover another document with and without a fragment, the same document, the web,
    // and two targets that lead nowhere. From OEBPS/text/ the path "../../outside.xhtml" climbs
    // just to the archive's root, not above it, but no document of the book has that name.
    epub.add("c1", "text/c1.xhtml",
             xhtml("<h1 id=\"top\">One</h1><p>See <a id=\"r1\" href=\"c2.xhtml#note3\" "
                   "epub:type=\"noteref\">3</a>, <a id=\"r2\" href=\"c2.xhtml\">next</a>, "
                   "<a id=\"r3\" href=\"#top\">top</a>, <a id=\"r4\" "
                   "href=\"http://example.com/\">web</a>, <a id=\"r5\" "
                   "href=\"../../outside.xhtml\">out</a>, <a id=\"r6\" "
                   "href=\"file:///etc/passwd\">file</a>.</p>"));
    epub.add("c2", "text/c2.xhtml",
             xhtml("<h1 id=\"top\">Two</h1><aside id=\"note3\" epub:type=\"footnote\">"
                   "<p>The note.</p></aside>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    EXPECT_NE(book.byId("d1"), nullptr);
    EXPECT_NE(book.byId("d2.top"), nullptr);
    EXPECT_EQ(utf8(book.byId("d1.top")->getText(0)), "One");  // not overwritten by d2's "top"
    EXPECT_EQ(book.attribute("d1.r1", "l", "href"), "#d2.note3");
    // The noteref type of the EPUB link becomes the plain type "note" on the link in the tree. The
    // target keeps its own type in the epub namespace, as the last check of this test shows.
    EXPECT_EQ(book.attribute("d1.r1", nullptr, "type"), "note");
    // A link without a fragment leads to the section of the whole document, whose id is the bare
    // "d2".
    EXPECT_EQ(book.attribute("d1.r2", "l", "href"), "#d2");
    EXPECT_EQ(book.attribute("d1.r3", "l", "href"), "#d1.top");
    EXPECT_EQ(book.attribute("d1.r4", "l", "href"), "http://example.com/");
    // Neither this target nor the file URL below may be followed, so no href is left. The link's
    // words stay in the text.
    EXPECT_EQ(book.attribute("d1.r5", "l", "href"), "");
    EXPECT_EQ(book.attribute("d1.r6", "l", "href"), "");
    EXPECT_EQ(book.attribute("d2.note3", "epub", "type"), "footnote");
}

TEST(EpubContent, HtmlVocabularyInTheTree) {
    EpubBuilder epub;
    // One page with a sample of nearly everything the converter treats in its own way. The order
    // of the paragraphs matters, since the checks below count them: the pictures are in the third
    // p.
    epub.add("c1", "c1.xhtml",
             xhtml("<p>caf&eacute; &mdash; &#x41;&amp; <q>quoted</q></p>"
                   "<ol start=\"3\"><li>three</li><li>four</li></ol>"
                   "<ol type=\"i\"><li>one</li><li>two</li></ol><ul><li>dot</li></ul>"
                   "<p>Line<br/>break</p><pre>  keep\n   spaces</pre>"
                   "<p><img src=\"pic.png\" alt=\"A picture\"/><img src=\"v.svg\" alt=\"Vector\"/>"
                   "<img src=\"../../x.png\" alt=\"Gone\"/></p>"
                   "<unknown-tag>kept text</unknown-tag><script>var x = 1;</script>"
                   "<p hidden=\"hidden\">hidden text</p>"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/><text>Label</text></svg>",
                   "<style>p { color: red }</style>"));
    // Only two of the three pictures are listed. The third, "../../x.png", climbs above the root
    // from OEBPS/, so it is replaced by its alt text and does not count as an image.
    epub.extraManifest =
        "<item id=\"pic\" href=\"pic.png\" media-type=\"image/png\"/>"
        "<item id=\"v\" href=\"v.svg\" media-type=\"image/svg+xml\"/>";
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    std::string text = book.bodyText();
    EXPECT_NE(text.find("café — A& “quoted”"), std::string::npos) << text;
    EXPECT_NE(text.find("three four one two dot"), std::string::npos) << text;  // markers are drawn
    EXPECT_NE(text.find("kept text"), std::string::npos);
    EXPECT_NE(text.find("Vector"), std::string::npos);  // an SVG picture keeps its alt text
    EXPECT_NE(text.find("Gone"), std::string::npos);    // so does a picture outside the book
    EXPECT_NE(text.find("Label"), std::string::npos);
    // Scripts, hidden elements and styles go with their contents, whereas an unknown tag loses
    // nothing: "kept text" must still be found above.
    EXPECT_EQ(text.find("var x"), std::string::npos);
    EXPECT_EQ(text.find("hidden text"), std::string::npos);
    EXPECT_EQ(text.find("color"), std::string::npos);  // the style element is not text
    // Checked by its path, since the text of the body as a whole has its blanks collapsed and
    // could not show that the two leading blanks and the line break survive.
    EXPECT_EQ(book.textAt("/FictionBook/body/section/pre"), "  keep\n   spaces");
    auto hrefAt = [&](const char* path) {
        ldomNode* image = book.nodeAt(path);
        return image ? utf8(image->attributeValue(book.document()->getNsId(L"l"),
                                                  book.document()->getAttrId(L"href")))
                     : std::string("<none>");
    };
    EXPECT_EQ(hrefAt("/FictionBook/body/section/p[3]/image[1]"), "OEBPS/pic.png");
    EXPECT_EQ(hrefAt("/FictionBook/body/section/p[3]/image[2]"), "OEBPS/v.svg");
    // For an SVG picture the alt text lies inside the image element as its text, so it can stand
    // in when the drawing fails.
    EXPECT_EQ(book.textAt("/FictionBook/body/section/p[3]/image[2]"), "Vector");
}

// Draws every page of the book laid out at 600 x 800 into a new `Buffer`
// and hands it to `look`.
template <typename Buffer, typename Look>
void drawEveryPage(OpenedBook& book, Look look) {
    // The size must be set before the pages are counted, because the page count follows from the
    // layout. It has to match the buffer's size below.
    book.view.resize(600, 800);
    for (int page = 0; page < book.view.getPageCount(); ++page) {
        book.view.goToPage(page);
        // A new buffer for each page, so nothing drawn on one page is counted again on the next.
        Buffer buf(600, 800);
        book.view.draw(&buf);
        look(buf);
    }
}

// Counts pixels that equal the colour exactly. Blended shades at edges are left out, so callers
// compare with a limit below the full area of a shape. The comparison adds 1 or 0 to the count.
int pixelsOfColourOnPages(OpenedBook& book, uint32_t colour) {
    int count = 0;
    drawEveryPage<BkColorDrawBuf>(book, [&](BkColorDrawBuf& buf) {
        for (int y = 0; y < buf.getHeight(); ++y)
            for (int x = 0; x < buf.getWidth(); ++x)
                count += buf.getPixel(x, y) == colour;
    });
    return count;
}

// Counts the drawing calls, not the pixels: the recording buffer keeps a transcript, and each
// "image " in it is taken as one picture. The search goes on one character after the last find, so
// it moves forward until nothing is left.
int picturesOnPages(OpenedBook& book) {
    int count = 0;
    drawEveryPage<BkRecordingDrawBuf>(book, [&](BkRecordingDrawBuf& buf) {
        const std::string& drawn = buf.transcript();
        for (size_t at = drawn.find("image "); at != std::string::npos;
             at = drawn.find("image ", at + 1))
            ++count;
    });
    return count;
}

TEST(EpubContent, SvgPicturesAreDrawnAndThoseThatCannotBeShowTheirWords) {
    setUpTestFonts();
    // The square gets its red only through the gradient, whose single stop fills the whole shape.
    // Red pixels therefore prove that url(#g) was resolved, and not merely that a rect was drawn.
    const std::string square =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
        "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#FF0000\"/></linearGradient>"
        "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/><text y=\"50\">Square</text>"
        "</svg>";
    // The broken file is the square cut after 60 characters, which ends inside the height
    // attribute of the root tag, so there is no drawing to show. The prose row must show no red
    // although its rect is red, for its words replace the whole drawing.
    struct Case {
        const char* name;
        std::string body;
        std::string pictureFile;  // OEBPS/pic.svg
        bool lenient;             // an HTML page instead of XHTML
        // Whether the drawing itself appears. It decides both checks on the pages: red pixels with
        // one picture, or no red and no picture.
        bool drawn;
        const char* words;  // in the book's text either way
    } cases[] = {
        {"inline", "<p>before</p>" + square + "<p>after</p>", "", false, true, "Square"},
        // HTML lower-cases names; the drawing keeps linearGradient as written.
        {"inline in HTML", "<P>before</P>" + square, "", true, true, "Square"},
        {"file", "<p><img src=\"pic.svg\" alt=\"A square\"/></p>", square, false, true, "A square"},
        {"broken file", "<p><img src=\"pic.svg\" alt=\"A square\"/></p>", square.substr(0, 60),
         false, false, "A square"},
        // A page of prose set as SVG text is set anew as text: spans on one
        // line join (a word cut in two), a span on the next line is a word.
        {"prose",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
         "<rect width=\"100\" height=\"100\" fill=\"#FF0000\"/><text><tspan y=\"10\">" +
             std::string(40, 'x') + std::string(" words of a page set as text, line by line, ") +
             std::string(150, 'y') + " and at last l’autre av</tspan><tspan y=\"10\">ec Thierry" +
             "</tspan><tspan y=\"20\">Bellefroid</tspan></text></svg>",
         "", false, false, "l’autre avec Thierry Bellefroid"},
        // The page's style sheet styles the drawing's shapes, its url(#id)
        // naming the drawing's own gradient.
        {"styled by the page",
         "<style>.shape { fill: url(#red) }</style>"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
         "<linearGradient id=\"red\"><stop offset=\"0\" stop-color=\"#FF0000\"/>"
         "</linearGradient><rect class=\"shape\" width=\"100\" height=\"100\"/>"
         "<text y=\"50\">Styled</text></svg>",
         "", false, true, "Styled"},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        if (c.lenient) {
            epub.add("c1", "c1.html", "<html><body>" + c.body + "</body></html>");
            // The media type makes this page go through the lenient HTML reader; the same markup
            // as XHTML would be held to XML's rules.
            epub.documents.back().mediaType = "text/html";
        } else {
            epub.add("c1", "c1.xhtml", xhtml(c.body));
        }
        // The picture needs both an archive entry and a manifest item, since pictures the manifest
        // does not list are not shown.
        if (!c.pictureFile.empty()) {
            epub.extraEntries.push_back({"OEBPS/pic.svg", c.pictureFile});
            epub.extraManifest = "<item id=\"pic\" href=\"pic.svg\" media-type=\"image/svg+xml\"/>";
        }
        OpenedBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.name;
        EXPECT_NE(book.bodyText().find(c.words), std::string::npos) << c.name;
        // The square covers 100 x 100 = 10 000 pixels at its own size. More than 2500 are asked
        // for, which leaves room for the label drawn over it and for blended edges.
        int red = pixelsOfColourOnPages(book, 0xFF0000);
        if (c.drawn)
            EXPECT_GT(red, 50 * 50) << c.name;
        else
            EXPECT_EQ(red, 0) << c.name;
        // Laid out as a picture, or as its words in its place.
        EXPECT_EQ(picturesOnPages(book), c.drawn ? 1 : 0) << c.name;
    }
}

TEST(EpubContent, SvgFilesShowTheBooksPicturesButNothingOutsideTheBook) {
    // A drawing frames a picture beside it in the book (here a red SVG) or
    // names one outside the archive: the first is drawn, the second never.
    setUpTestFonts();
    // Both the frame and the picture in it have the same root element and size, so a framed square
    // fills its frame.
    auto svgFile = [](const std::string& content) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\">" +
               content + "</svg>";
    };
    // From OEBPS/frame.svg the second href goes up to the root and then one step further, out of
    // the archive.
    for (const char* href : {"Images/red.svg", "../../outside/red.svg"}) {
        EpubBuilder epub;
        epub.add("c1", "c1.xhtml", xhtml("<p><img src=\"frame.svg\" alt=\"Frame\"/></p>"));
        epub.extraEntries.push_back(
            {"OEBPS/frame.svg",
             svgFile(std::string("<image width=\"100\" height=\"100\" xlink:href=\"") + href +
                     "\"/>")});
        std::string red = svgFile("<rect width=\"100\" height=\"100\" fill=\"#FF0000\"/>");
        epub.extraEntries.push_back({"OEBPS/Images/red.svg", red});
        // The archive does hold an entry with the name the climbing href would have if the step
        // above the root were merely ignored. A resolver that stopped at the root instead of
        // refusing would find it and draw red, and the test would fail.
        epub.extraEntries.push_back({"outside/red.svg", red});
        epub.extraManifest =
            "<item id=\"frame\" href=\"frame.svg\" media-type=\"image/svg+xml\"/>"
            "<item id=\"red\" href=\"Images/red.svg\" media-type=\"image/svg+xml\"/>";
        OpenedBook book(epub.finish());
        ASSERT_TRUE(book.opened);
        int shown = pixelsOfColourOnPages(book, 0xFF0000);
        // The leading dot tells the climbing href from the one inside the book.
        if (href[0] == '.')
            EXPECT_EQ(shown, 0) << href;
        else
            EXPECT_GT(shown, 50 * 50) << href;
    }
}

// Formulas are flattened into a line of text, with sup and sub elements for the scripts. In the
// plain text the position is lost, so "(a + b)" squared reads "(a + b)2"; a second string records
// which characters were raised or lowered.
TEST(EpubContent, MathReadsAsTextWithPowersAndIndexes) {
    struct Case {
        const char* math;
        const char* text;     // the formula's text, blanks collapsed
        const char* scripts;  // the sup and sub elements' texts in order, "^x" / "_x"
    };
    // The rows show the signs that are added where the markup has none: mfenced gets round
    // brackets by default, a fraction gets a slash, a root gets brackets and its index after a
    // comma, as in √(z, 3). A single separator serves between all fenced items, giving "[p;q;r]".
    // Annotations repeat the formula in another form and are left out, as is mspace.
    const Case cases[] = {
        {"<mrow><mi>x</mi><mo>=</mo><msup><mfenced><mrow><mi>a</mi><mo>+</mo><mi>b</mi>"
         "</mrow></mfenced><mn>2</mn></msup></mrow>",
         "x = (a + b)2", "^2"},
        {"<msub><mi>a</mi><mi>i</mi></msub><mo>,</mo><msubsup><mo>&#x222B;</mo><mn>0</mn>"
         "<mn>1</mn></msubsup>",
         "ai, \xE2\x88\xAB"
         " 01",
         "_i_0^1"},
        {"<mfrac><mn>1</mn><mi>n</mi></mfrac><msqrt><mi>y</mi></msqrt>"
         "<mroot><mi>z</mi><mn>3</mn></mroot>",
         "1/n\xE2\x88\x9A(y)\xE2\x88\x9A(z, 3)", ""},
        {"<mfenced open=\"[\" close=\"]\" separators=\";\"><mi>p</mi><mi>q</mi><mi>r</mi>"
         "</mfenced>",
         "[p;q;r]", ""},
        {"<semantics><mi>e</mi><annotation encoding=\"TeX\">e</annotation>"
         "<annotation-xml><mi>E</mi></annotation-xml></semantics><mspace width=\"1em\"/>",
         "e", ""},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        // The line breaks and blanks around the formula are there to be ignored: the expected text
        // has only the one blank after "f:".
        epub.add("c1", "c1.xhtml",
                 xhtml(std::string("<p>f: <math xmlns=\"http://www.w3.org/1998/Math/MathML\">\n ") +
                       c.math + "\n </math></p>"));
        OpenedBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.math;
        EXPECT_EQ(book.bodyText(), std::string("f: ") + c.text) << c.math;
        std::string scripts;
        // The visit runs in document order, so msubsup gives its lower script before its upper
        // one: "_0^1".
        book.nodeAt("/FictionBook/body/section/p/math")->forEachElement([&](ldomNode* node) {
            std::string name = utf8(node->elementName());
            if (name == "sup" || name == "sub")
                scripts += (name == "sup" ? "^" : "_") + utf8(node->getText(0));
        });
        EXPECT_EQ(scripts, c.scripts) << c.math;
    }
}

// A page that breaks XML's rules is still read as far as possible, with a note in front that names
// the fault. The last two rows guard against false alarms: valid markup of many kinds, and HTML,
// where open paragraphs are allowed.
TEST(EpubContent, PagesThatAreNotWellFormedOpenUnderADamageNote) {
    struct Case {
        const char* name;
        std::string page;
        const char* mediaType;
        // Only part of the note is compared, so its wording around the fault may change.
        const char* fault;  // in the note; "" when there is no note
    };
    const Case cases[] = {
        {"unclosed paragraph", xhtml("<p>one</p><p>two"), "application/xhtml+xml",
         "the end tag </body> closes <p>"},
        {"end tag of another element", xhtml("<p><em>one</p>"), "application/xhtml+xml",
         "the end tag </p> closes <em>"},
        {"a name that is not one", xhtml("<p::p>one</p::p>"), "application/xhtml+xml",
         "a tag's name is not a valid name"},
        {"cut short", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>one</p>",
         "application/xhtml+xml", "the document ends with elements left open"},
        {"well-formed with every kind of markup",
         "<?xml version=\"1.0\"?><!DOCTYPE html>" +
             xhtml("<!-- a <b> comment --><p>one<br/><img src=\"x.png\" alt=\"\"/></p>"
                   "<![CDATA[ <i> ]]><svg xmlns=\"http://www.w3.org/2000/svg\"><g/></svg>"),
         "application/xhtml+xml", ""},
        {"lenient HTML has no faults", "<html><body><p>one<p>two<br></body></html>", "text/html",
         ""},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        epub.add("c1", "c1.xhtml", c.page);
        epub.documents.back().mediaType = c.mediaType;
        // A sound page after the damaged one shows that the fault neither stops the book nor
        // spreads.
        epub.add("c2", "c2.xhtml", xhtml("<p>next page</p>"));
        OpenedBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.name;
        std::string text = book.bodyText();
        EXPECT_NE(text.find("one"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("next page"), std::string::npos) << c.name;
        // The note opens the damaged page and no other.
        ldomElement* section = book.byId("d1");
        // Without this check an empty section would make the childAt(0) below read a child that is
        // not there.
        ASSERT_TRUE(section && section->childCount() > 0) << c.name;
        ldomNode* first = section->childAt(0);
        std::string note = first->isElement() && utf8(first->elementName()) == "damage-note"
                               ? utf8(first->getText(0))
                               : "<none>";
        if (*c.fault) {
            EXPECT_NE(note.find("This page is damaged"), std::string::npos)
                << c.name << ": " << note;
            EXPECT_NE(note.find(c.fault), std::string::npos) << c.name << ": " << note;
        } else {
            EXPECT_EQ(note, "<none>") << c.name;
        }
        const char* notice = "This page is damaged";
        EXPECT_EQ(text.find(notice), *c.fault ? 0 : std::string::npos) << c.name;
        // First and last find being equal means the notice occurs at most once. For a page without
        // a note both are npos, which are equal too.
        EXPECT_EQ(text.rfind(notice), text.find(notice)) << c.name;
    }
}

// The manifest decides which pictures belong to the book. The listed one becomes an image and its
// alt text stays out of the body; the stray one leaves only its alt text, so the paragraph has no
// second image.
TEST(EpubContent, PicturesOutsideTheManifestAreNotShown) {
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml",
             xhtml("<p><img src=\"listed.png\" alt=\"listed\"/><img src=\"stray.png\" "
                   "alt=\"stray picture\"/></p>"));
    epub.extraManifest = "<item id=\"pic\" href=\"listed.png\" media-type=\"image/png\"/>";
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    EXPECT_NE(book.nodeAt("/FictionBook/body/section/p/image"), nullptr);
    EXPECT_EQ(book.nodeAt("/FictionBook/body/section/p/image[2]"), nullptr);
    EXPECT_EQ(book.bodyText(), "stray picture");
}

// The marker an item shows is the style sheets' to decide (the drawing of
// each list-style-type from start and value is the layout's, tested there):
// the default sheet numbers ol, bullets ul and follows ol's type, and the
// publication's sheet overrides both.
TEST(EpubContent, ListMarkersComeFromTheStyleSheets) {
    setUpTestFonts();
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml",
             xhtml("<ol id=\"l1\" start=\"3\"><li id=\"i1\">three</li></ol><ol type=\"i\">"
                   "<li id=\"i2\">one</li></ol><ol type=\"A\"><li id=\"i3\">A</li></ol><ul>"
                   "<li id=\"i4\">dot<ul><li id=\"i5\">circle</li></ul></li></ul><ul "
                   "class=\"plain\"><li id=\"i6\">plain</li></ul><nav><ol><li id=\"i7\">entry"
                   "</li></ol></nav>",
                   "<style>.plain { list-style-type: none } nav ol { list-style: none }</style>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    // The styles are asked for after the book has been laid out at a size, and each item's style
    // is checked for null before use.
    book.view.resize(600, 800);
    // In the order of the ids i1 to i7. The first three follow the ol and its type attribute, the
    // next two the depth of the nested ul, and the last two the page's own sheet, by class and by
    // the nav rule.
    const int expected[] = {css_lst_decimal, css_lst_lower_roman, css_lst_upper_alpha, css_lst_disc,
                            css_lst_circle,  css_lst_none,        css_lst_none};
    for (int i = 0; i < 7; ++i) {
        std::string id = "d1.i" + std::to_string(i + 1);
        ldomElement* item = book.byId(id.c_str());
        ASSERT_NE(item, nullptr) << id;
        const SharedRef<BkCssStyle>& style = item->getStyle();
        ASSERT_FALSE(style.isNull()) << id;
        // Hiding the marker must not change the kind of box: items with the style none are still
        // list items.
        EXPECT_EQ(style->display, css_d_list_item) << id;
        EXPECT_EQ(style->listStyleType, expected[i]) << id;
    }
    // No numbers or bullets appear, because markers are drawn and not put in the text. The "A" is
    // the word inside the third item.
    EXPECT_EQ(book.bodyText(), "three one A dot circle plain entry");
    EXPECT_EQ(book.attribute("d1.l1", nullptr, "start"), "3");  // for the layout to count from
}

// The lines in a code element depend on the pre around it. If the default sheet set white-space on
// code itself, the inherited value would be lost; the second code element, outside a pre, checks
// that it is not preserved everywhere.
TEST(EpubContent, CodeInsidePreKeepsItsLines) {
    setUpTestFonts();
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml",
             xhtml("<pre><code>int a;\n  int b;</code></pre><p><code>x</code></p>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    book.view.resize(600, 800);
    // A missing node gives -1, so a wrong path fails the comparison instead of being followed. The
    // cast is sound only for paths that name an element.
    auto whiteSpaceAt = [&](const char* path) {
        ldomNode* node = book.nodeAt(path);
        return node ? static_cast<ldomElement*>(node)->getStyle()->whiteSpace : -1;
    };
    EXPECT_EQ(whiteSpaceAt("/FictionBook/body/section/pre/code"), css_ws_pre);
    EXPECT_EQ(whiteSpaceAt("/FictionBook/body/section/p/code"), css_ws_normal);
}

TEST(EpubContent, LenientHtmlClosesWhatHtmlLeavesOpen) {
    // A bare HTML file, not an archive. Its last paragraph is in windows-1251, one byte to a
    // letter, and the text can only come out right if the charset in the META is honoured. The end
    // tags for P and LI are left out as HTML allows.
    std::string page =
        "<!DOCTYPE html><HTML><HEAD><TITLE>Old Page</TITLE>"
        "<META charset=\"windows-1251\"></HEAD><BODY>"
        "<P>first<P>second<BR>line<UL><LI>a<LI>b</UL><P>\xCF\xF0\xE8\xE2\xE5\xF2</BODY></HTML>";
    OpenedBook book(page);
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.view.getDocFormat(), BK_DOC_FORMAT_HTML);
    EXPECT_EQ(utf8(book.view.getTitle()), "Old Page");
    // The second P has closed the first, so there is a p[2]. The BR between the words adds no
    // character to the text, hence "secondline".
    EXPECT_EQ(book.textAt("/FictionBook/body/section/p[2]"), "secondline");
    EXPECT_EQ(book.textAt("/FictionBook/body/section/ul/li[2]"), "b");
    EXPECT_NE(book.bodyText().find("Привет"), std::string::npos) << book.bodyText();
}

TEST(EpubContent, MixedBlocksAndTextAreBothLaidOut) {
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml", xhtml("<div>before<p>para</p>after</div>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    // The lookup is cast before the null check; the cast keeps null as null, so the check still
    // holds.
    ldomElement* div = static_cast<ldomElement*>(book.nodeAt("/FictionBook/body/section/div"));
    ASSERT_NE(div, nullptr);
    std::string shape;
    for (int i = 0; i < div->childCount(); ++i)
        if (div->childAt(i)->isElement()) shape += utf8(div->childAt(i)->elementName()) + " ";
    // Loose text beside a block cannot be laid out as one paragraph with it. Each stretch of such
    // text is wrapped in a "run" element, so the div has only blocks as children: "before", the p,
    // then "after".
    EXPECT_EQ(shape, "run p run ");
    // The wrapper is put in after the text had its place, so the levels must be right as well: the
    // run is one below the div and its text two below.
    EXPECT_EQ(div->childAt(0)->level(), div->level() + 1);
    EXPECT_EQ(div->childAt(0)->childAt(0)->level(), div->level() + 2);
}

// ------------------------------------------------------------ contents

TEST(EpubContents, NavDocumentNestedListsPointIntoDocuments) {
    setUpTestFonts();
    EpubBuilder epub;
    // The landmarks list has the same shape as the contents but another epub:type, and must not be
    // mixed in.
    epub.add("nav", "nav.xhtml",
             xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"c1.xhtml\">Part</a><ol>"
                   "<li><a href=\"c1.xhtml#s2\">Chapter</a></li></ol></li>"
                   "<li><span>Heading only</span><ol><li><a href=\"c2.xhtml\">Two</a></li>"
                   "</ol></li><li><a href=\"missing.xhtml\">Gone</a></li></ol></nav>"
                   "<nav epub:type=\"landmarks\"><ol><li><a href=\"c1.xhtml\">Landmark</a></li>"
                   "</ol></nav>"));
    // The property in the manifest marks this document as the navigation; its file name plays no
    // part in the expectation. It is kept out of the spine, so its lists do not become a page of
    // the book.
    epub.documents.back().properties = "nav";
    epub.documents.back().inSpine = false;
    epub.add("c1", "c1.xhtml", xhtml("<h1>P</h1><h2 id=\"s2\">C</h2>"));
    epub.add("c2", "c2.xhtml", xhtml("<p>two</p>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    book.view.resize(600, 800);
    std::string shape;
    tocLines(book.view.getToc(), shape);
    // An entry whose target is missing is dropped, while one that had no link from the start is
    // kept as a heading for those below it.
    EXPECT_EQ(shape, "Part\n  Chapter\nHeading only\n  Two\n");
    // The path through the children is Part, then Chapter. Its href has a fragment, so the
    // position has to be the h2 with that id and not the start of c1.
    const TocItem& chapter = *book.view.getToc().children[0]->children[0];
    EXPECT_EQ(utf8(chapter.position.node->getText(0)), "C");
}

// The sources for a contents tree in their order of preference after the nav document: an NCX,
// then the headings of the text. The first book has headings too, "One" among them, and the NCX
// must win over them.
TEST(EpubContents, NcxWhenThereIsNoNavDocumentAndHeadingsWhenThereIsNeither) {
    setUpTestFonts();
    EpubBuilder epub;
    epub.version = "2.0";
    epub.add("ncx", "toc.ncx",
             "<?xml version=\"1.0\"?><ncx><navMap><navPoint><navLabel><text>First</text>"
             "</navLabel><content src=\"c1.xhtml\"/><navPoint><navLabel><text>Inner</text>"
             "</navLabel><content src=\"c1.xhtml#in\"/></navPoint></navPoint></navMap></ncx>");
    epub.documents.back().mediaType = "application/x-dtbncx+xml";
    epub.documents.back().inSpine = false;
    epub.add("c1", "c1.xhtml", xhtml("<h1>One</h1><p id=\"in\">x</p>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    book.view.resize(600, 800);
    std::string shape;
    tocLines(book.view.getToc(), shape);
    EXPECT_EQ(shape, "First\n  Inner\n");

    // A page opened on its own has no package and so no written contents. Its h2 is placed below
    // the h1 before it, and the next h1 returns to the top level.
    OpenedBook page(xhtml("<h1>Top</h1><p>a</p><h2>Sub</h2><p>b</p><h1>Next</h1>"));
    ASSERT_TRUE(page.opened);
    page.view.resize(600, 800);
    // The helper appends, so the first book's lines must go before the second shape is built.
    shape.clear();
    tocLines(page.view.getToc(), shape);
    EXPECT_EQ(shape, "Top\n  Sub\nNext\n");
}

// ------------------------------------------------------------ refusals and damage

TEST(EpubRefusals, ProtectedBooksAreRefusedWithTheReason) {
    // Encryption alone is no ground for refusal. When the listed methods are only the two for
    // scrambled fonts, the text can still be read and the book opens; a cipher from any other
    // list, or a rights file, refuses it as Protected.
    struct Case {
        const char* name;
        const char* entry;
        const char* content;
        bool refused;
    } cases[] = {
        {"AES-encrypted chapter", "META-INF/encryption.xml",
         "<encryption><EncryptedData><EncryptionMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/></EncryptedData></encryption>",
         true},
        {"rights file", "META-INF/rights.xml", "<rights/>", true},
        {"fonts obfuscated only", "META-INF/encryption.xml",
         "<encryption><EncryptedData><EncryptionMethod "
         "Algorithm=\"http://www.idpf.org/2008/embedding\"/></EncryptedData><EncryptedData>"
         "<EncryptionMethod Algorithm=\"http://ns.adobe.com/pdf/enc#RC\"/></EncryptedData>"
         "</encryption>",
         false},
    };
    for (const Case& c : cases) {
        EpubBuilder epub;
        epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
        epub.extraEntries.push_back({c.entry, c.content});
        OpenedBook book(epub.finish());
        EXPECT_EQ(book.opened, !c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(book.view.getOpenError(), BkOpenError::Protected) << c.name;
        }
    }
}

// What counts is whether anything readable is left. A missing chapter or container is bridged; a
// container that leads nowhere is Damaged, and a package with no pages gets its own reason,
// NoContent.
TEST(EpubRefusals, DamagedPublicationsOpenWhatCanBeRead) {
    struct Case {
        const char* name;
        EpubBuilder epub;
        bool opens;
        const char* text;
        // The usual reason, so a row need set it only when another is expected. It is looked at
        // only when the book does not open.
        BkOpenError refusal = BkOpenError::Damaged;
    };
    std::vector<Case> cases;
    {
        Case c{"no container: the package is found by its name", {}, true, "Text"};
        c.epub.withContainer = false;
        c.epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
        cases.push_back(c);
    }
    {
        Case c{"container pointing nowhere", {}, false, ""};
        // The container will name this path. The archive's entry is renamed after packing, in the
        // loop below, so the two no longer agree.
        c.epub.packagePath = "OEBPS/content.opf";
        c.epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
        cases.push_back(c);
    }
    {
        Case c{"spine items missing from the archive", {}, true, "Kept"};
        // The document is listed in the manifest and the spine but has no content. The expected
        // text is "Kept" alone, so it must add nothing to the book, not even a blank.
        c.epub.add("c1", "c1.xhtml", "");
        c.epub.add("c2", "c2.xhtml", xhtml("<p>Kept</p>"));
        cases.push_back(c);
    }
    {
        Case c{"only a mimetype and a package without pages", {}, false, ""};
        c.epub.withContainer = false;
        c.refusal = BkOpenError::NoContent;
        cases.push_back(c);
    }
    {
        Case c{"no mimetype, compressed or not", {}, true, "Text"};
        c.epub.withMimetype = false;
        c.epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
        cases.push_back(c);
    }
    for (Case& c : cases) {
        std::string bytes = c.epub.finish();
        // The row is found by its name, so the text here and in the table must be changed
        // together.
        if (std::string(c.name) == "container pointing nowhere") {
            // rename the package entry so the container's path names nothing
            size_t at;
            // Both names have 17 characters, so no size or offset in the archive shifts. The new
            // name does not contain the old one, which lets the search come to an end.
            while ((at = bytes.find("OEBPS/content.opf")) != std::string::npos)
                bytes.replace(at, 17, "OEBPS/package.xml");
        }
        OpenedBook book(bytes);
        EXPECT_EQ(book.opened, c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(book.bodyText(), c.text) << c.name;
        }
        if (!c.opens) {
            EXPECT_EQ(book.view.getOpenError(), c.refusal) << c.name;
        }
    }
}

// Containers an EPUB may not be: entries packed with another method than
// Deflate, and one segment of a split archive (its end record names another
// disk). Each is refused with its own reason, not as a damaged book.
TEST(EpubRefusals, ForeignPackingAndSplitArchivesAreRefusedWithTheirReason) {
    EpubBuilder bzip2;
    bzip2.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
    // The third value is the packing method, 12 being bzip2 in the ZIP format. The entry is not in
    // the manifest and no page uses it, yet it is enough to refuse the book.
    bzip2.extraEntries.push_back({"OEBPS/notes.txt", "BZh91AY&SY", 12});
    OpenedBook packed(bzip2.finish());
    EXPECT_FALSE(packed.opened);
    EXPECT_EQ(packed.view.getOpenError(), BkOpenError::UnknownPacking);

    // The tail of a split archive: entry data of the segments before, then
    // the end record naming disk 2, whose directory starts on disk 1.
    std::string segment(300, 'x');
    // After the four signature bytes come 16-bit fields, low byte first: this disk 2, directory on
    // disk 1, one entry here and one in all. Then follow the directory's size, 46, its offset and
    // the length of the comment, both 0.
    const unsigned char end[22] = {0x50, 0x4B, 0x05, 0x06, 2, 0, 1, 0, 1, 0, 1,
                                   0,    46,   0,    0,    0, 0, 0, 0, 0, 0, 0};
    // The record has zero bytes in it, so it is appended by length; as a C string it would end at
    // the first zero.
    segment.append(reinterpret_cast<const char*>(end), sizeof end);
    OpenedBook split(segment);
    EXPECT_FALSE(split.opened);
    EXPECT_EQ(split.view.getOpenError(), BkOpenError::SplitArchive);

    // A whole archive's end record names disk 0 on both counts: it opens.
    EpubBuilder whole;
    whole.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
    std::string bytes = whole.finish();
    SharedRef<BkStream> stream = createMemoryStream(bytes.data(), uint32_t(bytes.size()));
    // The test for a split archive is also asked directly, since a book that opens shows only that
    // the whole path worked.
    EXPECT_FALSE(isSplitZipSegment(*stream));
    EXPECT_TRUE(OpenedBook(bytes).opened);
}

TEST(EpubHostile, LargeSpinesAndPackagesOpen) {
    EpubBuilder many;
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        many.add("c" + n, "c" + n + ".xhtml", xhtml("<p>" + n + "</p>"));
    }
    OpenedBook manyBook(many.finish());
    ASSERT_TRUE(manyBook.opened);
    // The sections are numbered from 1, so the document made with i = 9999 is d10000. Finding it
    // shows that no limit cut off the end of the spine.
    EXPECT_NE(manyBook.byId("d10000"), nullptr);

    // A 5 MB package: metadata padded with a long description.
    EpubBuilder large;
    // Appended with +=, which keeps the metadata the builder starts with.
    large.metadata += "<dc:description>" + std::string(5 * 1024 * 1024, 'x') + "</dc:description>";
    large.add("c1", "c1.xhtml", xhtml("<p>Big package</p>"));
    OpenedBook largeBook(large.finish());
    ASSERT_TRUE(largeBook.opened);
    EXPECT_EQ(largeBook.bodyText(), "Big package");
}

// Two costs are at stake: the depth of the tree, which recursive code would follow down, and the
// search for a matching open element at each end tag. With 100 000 of both, an unbounded search
// would take 10 000 million steps.
TEST(EpubHostile, DeepNestingAndUnmatchedEndTagsStayBounded) {
    // 100 000 unclosed elements, then as many end tags that close nothing:
    // each end tag searches the open elements, which stay few.
    std::string body;
    for (int i = 0; i < 100000; ++i)
        body += "<div>";
    body += "deep";
    for (int i = 0; i < 100000; ++i)
        body += "</span>";
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml", xhtml(body));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.bodyText(), "deep");
}

TEST(EpubHostile, TraversalAndAbsoluteNamesNeverLeaveTheArchive) {
    EpubBuilder epub;
    // These two names are hostile in the package itself, while the third document has them in its
    // picture and style sheet links. The book must open on the one good page.
    epub.add("c1", "../../../etc/passwd", "");
    epub.add("c2", "/etc/hostname", "");
    epub.add("c3", "ok.xhtml",
             xhtml("<p>Fine<img src=\"/etc/passwd\" alt=\"abs\"/><img src=\"../../../etc/x.png\" "
                   "alt=\"up\"/></p><link rel=\"stylesheet\" href=\"../../../etc/passwd\"/>"));
    OpenedBook book(epub.finish());
    ASSERT_TRUE(book.opened);
    // The two pictures leave their alt texts, set directly after the word before them, since
    // nothing in the markup separates them.
    EXPECT_EQ(book.bodyText(), "Fineabsup");
    // The text alone would not show an image element kept beside its alt text, so the tree is
    // searched for objects as well. Nodes without an element type are passed over before the flag
    // is read.
    book.document()->getRootNode()->forEachElement([&](ldomNode* node) {
        if (!node->getElementType() || !node->getElementType()->isObject) return;
        ADD_FAILURE() << "a picture outside the archive was kept";
    });
}

TEST(EpubHostile, AZipBombEntryIsNotUnpacked) {
    // A content document declared far larger than an entry may unpack to.
    EpubBuilder epub;
    epub.add("c1", "c1.xhtml", xhtml("<p>Small</p>"));
    epub.add("c2", "bomb.xhtml", "");
    std::string bytes = epub.finish();
    ZipBuilder zip;
    ZipEntry bomb;
    bomb.name = "OEBPS/bomb.xhtml";
    bomb.data = std::string(1024 * 1024, ' ');
    zip.add(bomb);
    // a real archive with the bomb entry's declared size raised past the limit
    EpubBuilder withBomb = epub;
    // The entry carries the name of the book's second document, so the spine leads the reader
    // straight to it.
    withBomb.extraEntries.push_back(bomb);
    bytes = withBomb.finish();
    // The name stands before the entry's data and again in the central directory at the end of the
    // archive; searching from the back finds the directory's copy.
    size_t central = bytes.rfind("OEBPS/bomb.xhtml");
    ASSERT_NE(central, std::string::npos);
    // A directory record has 46 fixed bytes before the name, with the unpacked size at offset 24.
    // If the name begins at 1000, the record begins at 954 and the size at 978. One byte over the
    // limit is declared, although the data is only 1 MB, so the refusal has to come from the
    // declared size.
    patchLE32(bytes, central - 46 + 24, BK_ZIP_MAX_ENTRY_BYTES + 1);
    OpenedBook book(bytes);
    ASSERT_TRUE(book.opened);
    // Only the oversized entry is given up; the page before it is read as usual.
    EXPECT_EQ(book.bodyText(), "Small");
}

// ------------------------------------------------------------ gzip

TEST(Gzip, PackedBooksOpenWhateverTheirName) {
    std::string fb2 = fictionBook("<title-info><book-title>Packed</book-title></title-info>",
                                  "<body><section><p>Inside gzip</p></section></body>");
    // Only bytes are handed over, with no file name to go by, so the format has to be recognised
    // from the content after unpacking.
    OpenedBook packed(gzipData(fb2));
    ASSERT_TRUE(packed.opened);
    EXPECT_EQ(packed.view.getDocFormat(), BK_DOC_FORMAT_FB2);
    EXPECT_EQ(utf8(packed.view.getTitle()), "Packed");

    OpenedBook html(gzipData("<html><body><p>Web page</p></body></html>"));
    ASSERT_TRUE(html.opened);
    EXPECT_EQ(html.bodyText(), "Web page");

    // Two members one after the other read as one file.
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += "A line of plain text, number " + std::to_string(i) + ".\n";
    // Gzip allows several members in a row in one file. Stopping at the end of the first would
    // lose the last line.
    OpenedBook text(gzipData(lines) + gzipData("The second member.\n"));
    ASSERT_TRUE(text.opened);
    EXPECT_EQ(text.view.getDocFormat(), BK_DOC_FORMAT_TXT);
    EXPECT_NE(text.bodyText().find("The second member."), std::string::npos);
}

TEST(Gzip, CutDataYieldsWhatCameBeforeTheCut) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    std::string packed = gzipData(text);
    // Half of the packed bytes: the data breaks off in the middle and the checksum and length at
    // the end are gone, so neither can be relied on here.
    std::string cut = packed.substr(0, packed.size() / 2);
    SharedRef<BkStream> unpacked =
        openGzipStream(createMemoryStream(cut.data(), uint32_t(cut.size())));
    ASSERT_FALSE(unpacked.isNull());
    // The stream must report the size of what could be unpacked, not of the whole text. How much
    // that is depends on the packing, so it is only held between nothing and everything.
    uint32_t size = unpacked->getSize();
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, text.size());
    std::string head(size, '\0');
    uint32_t got = 0;
    unpacked->read(&head[0], size, &got);
    // What is recovered has to be an exact beginning of the text, with no stray bytes at the cut.
    EXPECT_EQ(head, text.substr(0, size));

    // The gzip signature and the Deflate method are right, but nothing usable follows. With no
    // byte recovered there is no stream at all, unlike the cut file above, and the book is
    // reported as Damaged.
    std::string garbage = "\x1F\x8B\x08" + std::string(100, '\xFF');
    EXPECT_TRUE(
        openGzipStream(createMemoryStream(garbage.data(), uint32_t(garbage.size()))).isNull());
    OpenedBook book(garbage);
    EXPECT_FALSE(book.opened);
    EXPECT_EQ(book.view.getOpenError(), BkOpenError::Damaged);
}

// The direction of the title and the first author: own dir, else the
// package's, else the first strong character; the pages turn by the spine,
// else by the package's dir, else by the language.
TEST(EpubPackage, MetadataDirectionsAndPageProgression) {
    // The two titles differ in what comes first. The colon and blank have no strong direction, so
    // here the Latin letters before them decide for ltr; in the next one the Hebrew letters decide
    // for rtl.
    const char* hebrewAfterLatin = "CSS: \xD7\x94\xD7\xA8\xD7\xA4\xD7\xAA\xD7\xA7\xD7\x94";
    const char* hebrewFirst = "\xD7\x94\xD7\xA8\xD7\xA4\xD7\xAA\xD7\xA7\xD7\x94 CSS";
    struct Case {
        const char* name;
        // The package, title, creator and spine fields are raw attributes pasted into the tag, so
        // each begins with a blank unless empty.
        std::string package, title, titleText, creator, spine, language;
        // The title's language comes from its own xml:lang or else the package's. The book's
        // dc:language does not fill it, which is why most rows expect "".
        const char *titleDirection, *authorsDirection, *progression, *titleLanguage;
    } cases[] = {
        {"nothing declared", "", "", hebrewAfterLatin, "", "", "en", "ltr", "ltr", "ltr", ""},
        {"first strong Hebrew", "", "", hebrewFirst, "", "", "en", "rtl", "ltr", "ltr", ""},
        {"own rtl over package ltr", " dir=\"ltr\"", " dir=\"rtl\"", hebrewAfterLatin, "", "", "en",
         "rtl", "ltr", "ltr", ""},
        {"inherited from the package", " dir=\"rtl\" xml:lang=\"ar\"", "", hebrewAfterLatin, "", "",
         "ar", "rtl", "rtl", "rtl", "ar"},
        {"auto beats the package", " dir=\"rtl\"", " dir=\"auto\" xml:lang=\"he\"",
         hebrewAfterLatin, "", "", "en", "ltr", "rtl", "rtl", "he"},
        {"creator's own", "", "", "Title", " dir=\"rtl\"", "", "en", "ltr", "rtl", "ltr", ""},
        {"bad value is no value", " dir=\"rtl\"", " dir=\"sideways\"", "Title", "", "", "en", "rtl",
         "rtl", "rtl", ""},
        {"spine rtl", "", "", "Title", "", " page-progression-direction=\"rtl\"", "en", "ltr",
         "ltr", "rtl", ""},
        {"spine ltr over a Hebrew book", "", "", "Title", "", " page-progression-direction=\"ltr\"",
         "he", "ltr", "ltr", "ltr", ""},
        {"spine default: the language", "", "", "Title", "",
         " page-progression-direction=\"default\"", "he", "ltr", "ltr", "rtl", ""},
        {"package ltr over the language", " dir=\"ltr\"", "", "Title", "", "", "fa", "ltr", "ltr",
         "ltr", ""},
    };
    // Title, author and pages are decided apart from one another. In the "auto" row the package
    // says rtl: the author and the pages take that, while the title's own auto turns to its first
    // strong letter, the C of "CSS", and gives ltr.
    for (const Case& c : cases) {
        EpubBuilder epub;
        epub.packageAttributes = c.package;
        epub.spineAttributes = c.spine;
        // The editor stands before the author and has no direction of its own, so taking the first
        // creator would give the wrong answer in the row where the author has dir="rtl".
        epub.metadata = "<dc:title" + c.title + ">" + c.titleText + "</dc:title>" +
                        "<dc:creator opf:role=\"edt\">Ed Editor</dc:creator>" + "<dc:creator" +
                        c.creator + ">Dave Cramer</dc:creator><dc:language>" + c.language +
                        "</dc:language>";
        epub.add("c1", "c1.xhtml", xhtml("<p>Text</p>"));
        OpenedBook book(epub.finish());
        ASSERT_TRUE(book.opened) << c.name;
        EXPECT_EQ(utf8(book.view.getTitle()), c.titleText) << c.name;
        EXPECT_STREQ(directionName(book.view.getTitleDirection()), c.titleDirection) << c.name;
        // the editor is no author: the author's own direction counts
        EXPECT_STREQ(directionName(book.view.getAuthorsDirection()), c.authorsDirection) << c.name;
        // The "default" value of the spine counts as nothing said, so Hebrew as the language gives
        // rtl. A spine or package that says ltr outright wins over a language written from right
        // to left.
        EXPECT_STREQ(directionName(book.view.getPageProgression()), c.progression) << c.name;
        EXPECT_EQ(utf8(book.view.getTitleLanguage()), c.titleLanguage) << c.name;
    }
}
