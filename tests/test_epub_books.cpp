// Real EPUB publications: the sample collection opens with the right
// description, contents and cover, and pandoc's EPUB 2 and 3 versions of
// corpus books give the same text and the same contents shape as the
// FictionBook they were made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bkdocview.h"
#include "bkfont.h"
#include "doc_test_support.h"
#include "epub_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kSamples = std::string(OMBREL_CORPUS) + "/../epub/samples/";
const std::string kCorpusFb2 = std::string(OMBREL_CORPUS) + "/fb2/";

// The sample whose file name starts with `stem` (one only); "" when none.
std::string samplePath(const std::string& stem) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) != 0 || entry.path().extension() != ".epub") continue;
        if (!found.empty()) return "";
        found = entry.path().string();
    }
    return found;
}

int countEntries(const TocItem& item) {
    int count = 0;
    for (const auto& child : item.children)
        count += 1 + countEntries(*child);
    return count;
}

// The levels of the entries in reading order, relative to `item`: the shape.
void tocShape(const TocItem& item, std::string& out, int base = 0) {
    for (const auto& child : item.children) {
        out += std::to_string(child->level - base) + " ";
        tocShape(*child, out, base);
    }
}

bool hasClass(ldomNode* node, const char* name) {
    ldomDocument* document = node->getDocument();
    lString16 value = node->attributeValue(LDOM_ANY_NS, document->getAttrId(L"class"));
    return value == lString16(name);
}

// Pandoc's title page: the content document holding an h1 of class "title".
bool isPandocTitlePage(ldomNode* section) {
    bool titlePage = false;
    section->forEachElement([&](ldomNode* inner) {
        titlePage = titlePage || (inner->elementName() == L"h1" && hasClass(inner, "title"));
    });
    return titlePage;
}

// The shape of pandoc's contents as the FictionBook's: without the entry
// of its title page, and below the one entry it makes of the book's title.
std::string pandocTocShape(const TocItem& toc) {
    std::vector<const TocItem*> entries;
    for (const auto& child : toc.children) {
        ldomNode* section = child->position.node;
        while (section && section->parent() && section->parent()->elementName() != L"body")
            section = section->parent();
        if (!section || !isPandocTitlePage(section)) entries.push_back(child.get());
    }
    std::string shape;
    if (entries.size() == 1 && !entries[0]->children.empty()) {
        tocShape(*entries[0], shape, 1);
        return shape;
    }
    for (const TocItem* entry : entries) {
        shape += std::to_string(entry->level) + " ";
        tocShape(*entry, shape);
    }
    return shape;
}

// The body's text with the blanks collapsed, leaving out link texts (pandoc
// drops them when it reads a FictionBook) and pandoc's own title page (the
// content document holding an h1 of class "title").
std::string comparableText(ldomDocument* document) {
    DocPointer body = createPointer(document, lString16(L"/FictionBook/body"));
    if (body.isNull()) return std::string();
    uint16_t linkId = document->findElementId(L"a");
    std::string text;
    std::vector<ldomNode*> stack{body.node};
    while (!stack.empty()) {
        ldomNode* node = stack.back();
        stack.pop_back();
        if (node->isText()) {
            // Blanks collapse to one space as they come.
            for (char c : std::string(static_cast<ldomText*>(node)->getUtf8().c_str())) {
                bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                if (!blank)
                    text += c;
                else if (!text.empty() && text.back() != ' ')
                    text += ' ';
            }
            if (!text.empty() && text.back() != ' ') text += ' ';
            continue;
        }
        if (linkId && node->elementId() == linkId) continue;
        if (node->parent() == body.node && isPandocTitlePage(node)) continue;
        for (int i = node->childCount() - 1; i >= 0; --i) stack.push_back(node->childAt(i));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The pandoc EPUB of a corpus book, made once per build folder; empty when
// pandoc is not installed or fails.
std::string pandocEpub(const std::string& book, const std::string& version) {
    if (std::system("pandoc --version > /dev/null 2>&1") != 0) return std::string();
    fs::path folder = fs::path(OMBREL_BUILD_DIR) / "epub-pandoc";
    fs::create_directories(folder);
    fs::path out = folder / (book + "." + version + ".epub");
    if (fs::exists(out)) return out.string();
    fs::path partial = folder / (book + "." + version + ".part.epub");
    // All heading levels enter pandoc's contents, as they enter ours.
    std::string command = "pandoc --toc-depth=6 -f fb2 -t " + version + " '" + kCorpusFb2 + book +
                          ".fb2' -o '" + partial.string() + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    fs::rename(partial, out);
    return out.string();
}

}  // namespace

// ------------------------------------------------------------ the samples

TEST(EpubSamples, OpenWithTheirDescriptionContentsAndCover) {
    if (!fs::exists(kSamples)) GTEST_SKIP() << "no EPUB samples beside the corpus";
    setUpTestFonts();
    // Samples by the start of their file name; titles by their start too,
    // where the whole title adds nothing.
    struct Sample {
        const char* file;
        const char* title;
        const char* authors;
        const char* language;
        int contentsEntries;
        bool cover;
    } samples[] = {
        {"childrens-literature", "Children's Literature",
         "Charles Madison Curry, Erle Elsworth Clippinger", "en", 31, true},
        {"cole-voyage-of-life", "Thomas Cole - The Voyage of Life", "Jesse Dylan", "en-US", 7,
         true},
        {"epub30", "EPUB 3.0 ", "EPUB 3 Working Group", "en", 316, true},
        {"figure-gallery-bindings", "EPUB Figure Gallery", "E.L. Starr", "en-US", 1, true},
        {"georgia-cfi", "Georgia", "Various", "en-US", 10, true},
        {"haruko-html-jpeg", "ハルコさんの彼氏", "", "ja-jp", 2, true},
        {"hefty-water", "Hefty Water", "", "en", 4, false},
        {"israelsailing", "מפליגים בישראל", "אורי עידן", "he", 12, true},
        {"linear-algebra", "A First Course in Linear Algebra", "Robert A. Beezer", "en", 94, false},
        {"page-blanche", "Page Blanche", "Boulet", "fr", 2, true},
        {"regime-anticancer-arabic", "Le Vrai Régime anti-cancer",
         "Pr David Khayat, Nathalie Hutter-Lardeau", "ar", 3, true},
        {"sous-le-vent", "Sous le vent", "Jean-Bernard Pouy", "fr", 1, true},
        {"svg-in-spine", "SVG in Spine", "ePub Sample project", "en-US", 3, false},
        {"trees", "Trees", "", "en", 2, true},
        {"wasteland-otf", "The Waste Land", "T.S. Eliot", "en-US", 6, true},
    };
    for (const Sample& sample : samples) {
        BkDocView view;
        std::string path = samplePath(sample.file);
        ASSERT_TRUE(view.loadDocument(path.c_str())) << sample.file;
        EXPECT_EQ(view.getDocFormat(), BK_DOC_FORMAT_EPUB) << sample.file;
        EXPECT_EQ(utf8(view.getTitle()).rfind(sample.title, 0), 0u)
            << sample.file << ": " << utf8(view.getTitle());
        EXPECT_EQ(utf8(view.getAuthors()), sample.authors) << sample.file;
        EXPECT_EQ(utf8(view.getLanguage()), sample.language) << sample.file;
        view.resize(600, 800);
        EXPECT_EQ(countEntries(view.getToc()), sample.contentsEntries) << sample.file;
        bool cover = !view.getPages().empty() && view.getPages()[0].type == BK_PAGE_COVER &&
                     !createPointer(view.getDocument(),
                                    lString16(L"/FictionBook/description/title-info/coverpage"))
                          .isNull();
        EXPECT_EQ(cover, sample.cover) << sample.file;
        EXPECT_GT(view.getPageCount(), 1) << sample.file;
    }
}

// The sample whose content documents are all missing from the archive (its
// package lists them, the archive holds only the NCX, styles and a font) is
// refused with that reason rather than opened empty.
TEST(EpubSamples, APublicationWithoutContentIsRefusedWithTheReason) {
    std::string path = kSamples + "kusamakura-preview.epub";
    if (!fs::exists(path)) GTEST_SKIP() << "no EPUB samples beside the corpus";
    BkDocView view;
    EXPECT_FALSE(view.loadDocument(path.c_str()));
    EXPECT_EQ(view.getOpenError(), BkOpenError::NoContent);
}

// ------------------------------------------------------------ pandoc pairs

struct PandocPair {
    const char* book;
    const char* version;
};

class PandocPairs : public ::testing::TestWithParam<PandocPair> {};

TEST_P(PandocPairs, GiveTheTextAndContentsOfTheirFictionBook) {
    const PandocPair& pair = GetParam();
    std::string source = kCorpusFb2 + pair.book + ".fb2";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    std::string epub = pandocEpub(pair.book, pair.version);
    if (epub.empty()) GTEST_SKIP() << "pandoc is not installed or cannot convert " << pair.book;
    setUpTestFonts();
    BkDocView fb2;
    BkDocView converted;
    ASSERT_TRUE(fb2.loadDocument(source.c_str()));
    ASSERT_TRUE(converted.loadDocument(epub.c_str()));
    EXPECT_EQ(converted.getDocFormat(), BK_DOC_FORMAT_EPUB);
    EXPECT_EQ(comparableText(converted.getDocument()), comparableText(fb2.getDocument()));
    fb2.resize(600, 800);
    converted.resize(600, 800);
    std::string fb2Shape;
    tocShape(fb2.getToc(), fb2Shape);
    EXPECT_EQ(pandocTocShape(converted.getToc()), fb2Shape);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PandocPairs,
                         ::testing::Values(PandocPair{"clach04_sample-book", "epub2"},
                                           PandocPair{"clach04_sample-book", "epub3"},
                                           PandocPair{"anna-karenina_ru.pandoc.utf8", "epub2"},
                                           PandocPair{"anna-karenina_ru.pandoc.utf8", "epub3"}),
                         [](const ::testing::TestParamInfo<PandocPair>& info) {
                             std::string name =
                                 std::string(info.param.book) + "_" + info.param.version;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
