// Fonts that EPUB books embed: @font-face faces read from the archive in
// every format FreeType reads, obfuscated ones restored with the package's
// key, chosen by CSS font matching, used for their own document alone, and
// bad fonts falling back to the reader's faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bkdocfonts.h"
#include "bkdocview.h"
#include "bkdrawbuf.h"
#include "bkfont.h"
#include "doc_test_support.h"
#include "epub_fixture.h"

namespace {

const std::string kW3cTests = std::string(OMBREL_CORPUS) + "/../epub/w3c-tests/";
const std::string kSamples = std::string(OMBREL_CORPUS) + "/../epub/samples/";
const std::string kBuildFonts = std::string(OMBREL_BUILD_DIR) + "/fonts/";

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path) {
    // A file that cannot be opened leaves the stream failed, so nothing is copied and the result
    // is empty. Callers test for that instead of catching an error. Binary mode keeps font bytes
    // from being translated as line ends.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Gives "" for a missing file, as readFile does, so callers check the result before relying on it.
std::string w3cFont(const std::string& test, const std::string& name) {
    return readFile(kW3cTests + test + "/EPUB/fonts/" + name);
}

// Copies the bytes into a shared buffer of its own, so the caller's string may go away while a
// face still holds the data.
BkFontData fontData(const std::string& bytes) {
    return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

// These are names compared in the Algorithm attribute of encryption.xml, not addresses to fetch;
// each selects one of the two ways of deriving the key.
const char* const kObfuscationIdpf = "http://www.idpf.org/2008/embedding";
const char* const kObfuscationAdobe = "http://ns.adobe.com/pdf/enc#RC";

// `uri` is a path from the archive's root, such as OEBPS/fonts/f.ttf, unlike the url() in a sheet,
// which is relative to the sheet. Both arguments go in unescaped, so they must hold no XML special
// characters.
std::string encryptionXml(const char* algorithm, const std::string& uri) {
    return std::string(
               "<?xml version=\"1.0\"?><encryption "
               "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
               "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
               "<enc:EncryptionMethod Algorithm=\"") +
           algorithm + "\"/><enc:CipherData><enc:CipherReference URI=\"" + uri +
           "\"/></enc:CipherData></enc:EncryptedData></encryption>";
}

// A one-document book whose sheet declares `family` from fonts/f.ttf (when
// `fontBytes` is given) and whose <q id="q"> asks for it.
struct FontBook {
    std::string fontBytes;
    // This flag alone decides whether the entry is written. With empty `fontBytes` and the flag
    // set, the archive still gets an entry of 0 bytes, which the bad font test needs.
    bool withFont = true;
    std::string family = "Unusual";
    // Pasted as it stands after "src:", so it may hold several sources separated by commas, or a
    // local().
    std::string src = "url(fonts/f.ttf) format('truetype')";
    std::string identifier = "urn:book:1";
    std::string encryption;  // META-INF/encryption.xml; empty for none
    // Placed after the rules for `family`, so `family` stays the first one declared when thousands
    // of rules are added here.
    std::string extraCss;

    // Uses a new builder on each call and changes nothing in the struct, so a test can alter a
    // field and finish the same FontBook again.
    std::string finish() const {
        EpubBuilder book;
        book.metadata =
            "<dc:title>Fonts</dc:title><dc:language>en</dc:language>"
            "<dc:identifier id=\"uid\">" +
            identifier + "</dc:identifier>";
        // The generic serif after the family gives the text somewhere to go when the embedded face
        // is refused; the tests then expect a bundled face.
        std::string css = "@font-face { font-family: '" + family + "'; src: " + src + "; }\n" +
                          ".unusual { font-family: '" + family + "', serif; }\n" + extraCss;
        book.add("c1", "c1.xhtml",
                 xhtml("<p id=\"p\">Plain text, then <q id=\"q\" class=\"unusual\">This should "
                       "be an unusual font.</q></p>",
                       "<style>" + css + "</style>"));
        // The style sits in c1.xhtml under OEBPS, so its url(fonts/f.ttf) leads to this entry.
        if (withFont) book.extraEntries.push_back({"OEBPS/fonts/f.ttf", fontBytes});
        if (!encryption.empty())
            book.extraEntries.push_back({"META-INF/encryption.xml", encryption});
        return book.finish();
    }
};

// A view over bytes it keeps, laid out at 600 x 800.
struct OpenedBook {
    // Must stay declared before `view`. The constructor moves the data in here before the stream
    // is made over it, and members are destroyed in reverse order, so the view goes while these
    // bytes still exist.
    std::string bytes;
    std::unique_ptr<BkDocView> view;
    bool opened = false;

    explicit OpenedBook(std::string data, bool publisherFonts = true, BkEngine* engine = nullptr)
        : bytes(std::move(data)), view(engine ? new BkDocView(*engine) : new BkDocView()) {
        // Set before loading, so that the book is already opened under this setting; changing it
        // later is tested on its own.
        view->setPublisherFonts(publisherFonts);
        opened = view->loadDocument(
            createMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size())));
        // Done only after a successful load; the tests read fonts off the elements after this
        // layout.
        if (opened) view->resize(600, 800);
    }
    // The element of document 1 with this id; null when there is none.
    ldomElement* elementOf(const char* id) const {
        ldomDocument* document = view->getDocument();
        // Ids of the content documents share one merged document, so each carries its document's
        // prefix: "q" is looked up as "d1.q". A value missing from the table means that no element
        // has that id.
        uint32_t value = document->findValueIndex(lString16(("d1." + std::string(id)).c_str()));
        return value == lxmlDocBase::NO_VALUE_INDEX ? nullptr : document->getElementById(value);
    }
    // The face that element is drawn with.
    std::string faceOf(const char* id) const {
        // The markers stand in for null so that a failed comparison prints what was missing.
        // Neither begins like a bundled face, so isBundledFace fails on them too.
        ldomElement* element = elementOf(id);
        if (!element) return "<no element>";
        if (element->getFont().isNull()) return "<no font>";
        return element->getFont()->getTypeFace().c_str();
    }
    // The element must exist, as nothing is checked here; the caller asks faceOf for the same id
    // first. The pointer is borrowed from the element's own reference, so it must not be kept past
    // a restyle or a new book.
    BkFont* fontOf(const char* id) const { return elementOf(id)->getFont().get(); }
    size_t faceCount() const { return view->getEmbeddedFaces().size(); }
};

// rfind with position 0 matches at the start alone: "DejaVu Serif" and "Liberation Sans" pass,
// "Lobster" does not.
bool isBundledFace(const std::string& face) {
    return face.rfind("DejaVu", 0) == 0 || face.rfind("Liberation", 0) == 0;
}

class EpubFonts : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTestFonts();
        if (!std::filesystem::exists(kW3cTests)) GTEST_SKIP() << "no W3C tests beside the corpus";
        lobster = w3cFont("cnt-css-fonts_tt", "Lobster.ttf");
        // With the corpus folder present, a missing font is a failure and not a skip.
        ASSERT_FALSE(lobster.empty());
    }
    std::string lobster;  // a plain TrueType face, family "Lobster"
};

// ------------------------------------------------------------- formats

TEST_F(EpubFonts, EveryFormatFreeTypeReadsIsDrawnWithItsGlyphs) {
    struct Case {
        const char* test;
        const char* file;
        const char* format;
        const char* signature;  // the file's first four bytes
        const char* faceName;
    } cases[] = {
        {"cnt-css-fonts_tt", "Lobster.ttf", "truetype", "\x00\x01\x00\x00", "Lobster"},
        {"cnt-css-fonts_ot", "FrankyToys.otf", "opentype", "\x00\x01\x00\x00", "FRANKY TOYS RUS"},
        {"cnt-css-fonts_woff", "Pacifico.woff", "woff", "wOFF", "Pacifico"},
        {"cnt-css-fonts_woff2", "Macondo.woff2", "woff2", "wOF2", "Macondo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        FontBook book;
        book.fontBytes = w3cFont(c.test, c.file);
        // The length 4 is given because the TrueType signature begins with a zero byte; without it
        // the string would end at once and be empty. A file that could not be read gives "" on the
        // left and stops here too.
        ASSERT_EQ(book.fontBytes.substr(0, 4), std::string(c.signature, 4));
        // The entry keeps the name f.ttf in each case, so a WOFF2 file has to load despite its
        // extension.
        book.src = std::string("url(fonts/f.ttf) format('") + c.format + "')";
        OpenedBook opened(book.finish());
        ASSERT_TRUE(opened.opened);
        ASSERT_EQ(opened.faceCount(), 1u);
        EXPECT_EQ(opened.faceOf("q"), c.faceName);
        // A face name alone would not show that outlines can be read. 'T' is the first letter of
        // the quoted text, and a width above 0 means its glyph was really produced.
        glyphInfo glyph;
        EXPECT_TRUE(opened.fontOf("q")->getGlyphInfo('T', &glyph));
        EXPECT_GT(glyph.width, 0);
        // The text around keeps the reader's face.
        EXPECT_TRUE(isBundledFace(opened.faceOf("p"))) << opened.faceOf("p");
    }
}

// --------------------------------------------------------- obfuscation

TEST(EpubObfuscationKeys, IdpfKeyIsSha1OfTheUniqueIdentifierWithoutBlanks) {
    // Blanks go from the middle as well as the ends: " a b\tc\n" is hashed as "abc". The key is
    // the whole digest, 20 bytes.
    BkEpubPackage package;
    package.uniqueIdentifier = lString16(L" a b\tc\n");
    std::vector<uint8_t> key = epubObfuscationKey(BkEpubObfuscation::Idpf, package);
    // SHA-1 of "abc" (FIPS 180 test vector).
    const uint8_t expected[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(key, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(EpubObfuscationKeys, AdobeKeyIsTheUuidOfAnIdentifier) {
    // `keyBytes` is 16 when a uuid is found and 0 when none is usable. The second row finds it in
    // a later identifier, with the prefix in capitals and no hyphens. The last two differ in what
    // is wrong: one has 31 digits, the other has 32 characters of which the final g is no hex
    // digit.
    struct Case {
        const char* name;
        const wchar_t* unique;
        std::vector<const wchar_t*> all;
        size_t keyBytes;
    } cases[] = {
        {"unique identifier is the uuid",
         L"urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
         {L"urn:uuid:00112233-4455-6677-8899-aabbccddeeff"},
         16},
        {"a later identifier is the uuid",
         L"isbn:123",
         {L"isbn:123", L"URN:UUID:00112233445566778899AABBCCDDEEFF"},
         16},
        {"no uuid at all", L"isbn:123", {L"isbn:123"}, 0},
        {"uuid one digit short",
         L"urn:uuid:00112233-4455-6677-8899-aabbccddeef",
         {L"urn:uuid:00112233-4455-6677-8899-aabbccddeef"},
         0},
        {"uuid with a stray letter",
         L"urn:uuid:00112233-4455-6677-8899-aabbccddeefg",
         {L"urn:uuid:00112233-4455-6677-8899-aabbccddeefg"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BkEpubPackage package;
        package.uniqueIdentifier = lString16(c.unique);
        for (const wchar_t* id : c.all)
            package.identifiers.push_back(lString16(id));
        std::vector<uint8_t> key = epubObfuscationKey(BkEpubObfuscation::Adobe, package);
        // Stops the case on a wrong length, so the loop below checks just the bytes expected; with
        // an empty key it does nothing.
        ASSERT_EQ(key.size(), c.keyBytes);
        // The uuid is chosen so that byte i is i times 0x11: byte 1 is 0x11, byte 10 is 0xaa and
        // byte 15 is 0xff. A swapped or skipped byte shows at once.
        for (size_t i = 0; i < key.size(); ++i)
            EXPECT_EQ(key[i], uint8_t(i * 0x11));
    }
}

TEST_F(EpubFonts, IdpfObfuscatedFontIsRestoredWithTheRightKeyOnly) {
    std::string obfuscated = w3cFont("ocf-font_obfuscation", "Lobster.ttf");
    ASSERT_FALSE(obfuscated.empty());
    // Were the sample a plain font, it would load without a key and the cases below would say
    // nothing about restoring it.
    ASSERT_NE(obfuscated, lobster);
    // The rows vary one thing at a time: the right key, the same key from an identifier broken by
    // blanks, a wrong key, and no encryption.xml, where the scrambled bytes are taken as they are.
    // The last two must yield no face.
    struct Case {
        const char* name;
        const char* identifier;
        bool withEncryption;
        bool restored;
    } cases[] = {
        {"the key of the unique identifier", "ocf-font_obfuscation", true, true},
        {"blanks inside the identifier do not count", "ocf-font_\n    obfuscation", true, true},
        {"another identifier", "ocf-font_obfuscation-bis", true, false},
        {"no encryption.xml names the font", "ocf-font_obfuscation", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontBook book;
        book.fontBytes = obfuscated;
        book.identifier = c.identifier;
        if (c.withEncryption)
            book.encryption = encryptionXml(kObfuscationIdpf, "OEBPS/fonts/f.ttf");
        OpenedBook opened(book.finish());
        ASSERT_TRUE(opened.opened);
        EXPECT_EQ(opened.faceCount(), c.restored ? 1u : 0u);
        if (c.restored) {
            EXPECT_EQ(opened.faceOf("q"), "Lobster");
        } else {
            EXPECT_TRUE(isBundledFace(opened.faceOf("q"))) << opened.faceOf("q");
        }
        // An unusable font costs the book its face, not its pages.
        EXPECT_GT(opened.view->getPageCount(), 0);
    }
}

TEST_F(EpubFonts, AdobeObfuscatedFontIsRestoredWithTheUuid) {
    // Obfuscated here by the method's own description: the first 1024
    // bytes XORed with the 16 bytes of the uuid.
    const uint8_t uuid[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                              0x0f, 0xed, 0xcb, 0xa9, 0x87, 0x65, 0x43, 0x21};
    std::string obfuscated = lobster;
    // The key repeats every 16 bytes, so byte 17 is combined with uuid[1], 0x34. XOR undoes
    // itself, so the reader gets the original back with the same key. The font must have at least
    // 1024 bytes, as the loop does not check.
    for (size_t i = 0; i < 1024; ++i)
        obfuscated[i] = char(uint8_t(obfuscated[i]) ^ uuid[i % 16]);
    FontBook book;
    book.fontBytes = obfuscated;
    // The same 16 bytes as `uuid`, written as text; the two must be changed together.
    book.identifier = "urn:uuid:12345678-9abc-def0-0fed-cba987654321";
    book.encryption = encryptionXml(kObfuscationAdobe, "OEBPS/fonts/f.ttf");
    OpenedBook opened(book.finish());
    ASSERT_TRUE(opened.opened);
    ASSERT_EQ(opened.faceCount(), 1u);
    EXPECT_EQ(opened.faceOf("q"), "Lobster");

    // One digit changes, so key byte 15 is 0x22 instead of 0x21. One byte in 16 of the first 1024
    // comes back wrong, 64 in all, and that is enough for the font to be refused.
    book.identifier = "urn:uuid:12345678-9abc-def0-0fed-cba987654322";
    OpenedBook wrongKey(book.finish());
    ASSERT_TRUE(wrongKey.opened);
    EXPECT_EQ(wrongKey.faceCount(), 0u);
    EXPECT_TRUE(isBundledFace(wrongKey.faceOf("q")));
}

// ---------------------------------------------------------- bad fonts

TEST_F(EpubFonts, BadFontsAreSkippedAndTheTextKeepsTheUsualFaces) {
    // The first four rows spoil the bytes. The others keep Lobster whole and spoil only the
    // source, so a face appearing there would mean that a refused path or format had been
    // followed. The absolute path names the very place where the entry lies, and is still expected
    // to give no face.
    struct Case {
        const char* name;
        std::string bytes;
        std::string src;
    } cases[] = {
        {"a font of 0 bytes", "", "url(fonts/f.ttf)"},
        {"a truncated font", lobster.substr(0, 400), "url(fonts/f.ttf)"},
        {"bytes that are no font", std::string(5000, 'x'), "url(fonts/f.ttf)"},
        {"an entry over the size limit", std::string(kMaxEmbeddedFontBytes + 1, '\0'),
         "url(fonts/f.ttf)"},
        {"a missing entry", lobster, "url(fonts/none.ttf)"},
        {"a path climbing out of the archive", lobster, "url(../../../fonts/f.ttf)"},
        {"an absolute path", lobster, "url(/OEBPS/fonts/f.ttf)"},
        {"a file: URL", lobster, "url(file:///usr/share/fonts/f.ttf)"},
        {"only a format FreeType does not read", lobster,
         "url(fonts/f.ttf) format('embedded-opentype')"},
        {"a local() source only", lobster, "local('Lobster')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontBook book;
        book.fontBytes = c.bytes;
        book.src = c.src;
        OpenedBook opened(book.finish());
        ASSERT_TRUE(opened.opened);
        // Both checks are needed: no face is registered, and the text that asked for one is drawn
        // with a bundled face.
        EXPECT_EQ(opened.faceCount(), 0u);
        EXPECT_TRUE(isBundledFace(opened.faceOf("q"))) << opened.faceOf("q");
        EXPECT_GT(opened.view->getPageCount(), 0);
    }
}

TEST_F(EpubFonts, ALaterSourceServesWhenTheFirstFails) {
    FontBook book;
    book.fontBytes = lobster;
    // woff2 is a format the loader accepts, so the first source is not passed over for its format;
    // it fails because the archive has no such entry.
    book.src = "url(fonts/none.woff2) format('woff2'), url(fonts/f.ttf) format('truetype')";
    OpenedBook opened(book.finish());
    // One rule gives one face, however many sources it lists.
    ASSERT_EQ(opened.faceCount(), 1u);
    EXPECT_EQ(opened.faceOf("q"), "Lobster");
}

// Thousands of rules: faces stop at kMaxEmbeddedFaces and entry reads at
// kMaxEmbeddedFontReads, whatever the rules hold.
TEST_F(EpubFonts, ManyRulesStopAtTheLimits) {
    // Must exceed both limits, since the expected skipped counts are this number less the limit.
    const int kRules = 3000;
    ZipBuilder zip;
    zip.add("fonts/f.ttf", lobster);
    std::string bytes = zip.finish();
    // The stream is made over `bytes`, which therefore stays in scope as long as the archive.
    SharedRef<BkContainer> archive =
        openArchive(createMemoryStream(bytes.data(), uint32_t(bytes.size())));
    ASSERT_FALSE(archive.isNull());
    BkEpubPackage package;
    // The loader is called directly on a manager here, since its loaded, failed and skipped counts
    // are what the test compares.
    BkFreeTypeFontManager manager;
    ASSERT_TRUE(manager.Init(lString8(kBuildFonts.c_str())));

    std::vector<BkCssFontFace> sameFont, missingFonts;
    for (int i = 0; i < kRules; ++i) {
        BkCssFontFace face;
        // Each rule gets its own family, so the rules cannot be merged as repeats of one another.
        face.family = ("F" + std::to_string(i)).c_str();
        face.sources.push_back({lString8("fonts/f.ttf"), lString8(), lString8()});
        sameFont.push_back(face);
        // `sameFont` already holds its own copy of the face, so changing the url here affects only
        // the rule pushed next.
        face.sources[0].url = ("fonts/missing" + std::to_string(i) + ".ttf").c_str();
        missingFonts.push_back(face);
    }
    std::shared_ptr<BkEmbeddedFonts> fonts = manager.createEmbeddedFonts();
    BkEmbeddedFontsLoad load = loadEmbeddedFonts(*archive, package, sameFont, *fonts);
    EXPECT_EQ(load.loaded, kMaxEmbeddedFaces);
    EXPECT_EQ(load.skipped, kRules - kMaxEmbeddedFaces);
    EXPECT_EQ(int(fonts->getFaces().size()), kMaxEmbeddedFaces);

    // A fresh set, so that the faces of the first load do not count towards the second.
    fonts = manager.createEmbeddedFonts();
    load = loadEmbeddedFonts(*archive, package, missingFonts, *fonts);
    EXPECT_EQ(load.loaded, 0);
    // A read that finds nothing still uses up the allowance. Otherwise rules naming absent entries
    // would never reach a limit, as they add no face.
    EXPECT_EQ(load.failed, kMaxEmbeddedFontReads);
    EXPECT_EQ(load.skipped, kRules - kMaxEmbeddedFontReads);
}

TEST_F(EpubFonts, ABookWithThousandsOfRulesOpens) {
    FontBook book;
    book.fontBytes = lobster;
    for (int i = 0; i < 3000; ++i)
        book.extraCss +=
            "@font-face { font-family: 'F" + std::to_string(i) + "'; src: url(fonts/f.ttf); }\n";
    OpenedBook opened(book.finish());
    ASSERT_TRUE(opened.opened);
    // The sheet holds 3001 rules, the 3000 added and the one for "Unusual" before them.
    EXPECT_EQ(int(opened.faceCount()), kMaxEmbeddedFaces);
    EXPECT_EQ(opened.faceOf("q"), "Lobster");  // declared first, so within the limit
}

// Every chapter of a book often repeats the same rules in its own <style>.
TEST_F(EpubFonts, RulesRepeatedByEveryDocumentCountOnce) {
    EpubBuilder book;
    const std::string style =
        "<style>@font-face { font-family: Unusual; src: url(../fonts/f.ttf) }\n"
        ".unusual { font-family: Unusual }</style>";
    // Ten more documents than the face limit. If each repeat counted as a face, the limit would be
    // used up before the last document and its family would be lost.
    for (int i = 1; i <= kMaxEmbeddedFaces + 10; ++i)
        book.add("c" + std::to_string(i), "text/c" + std::to_string(i) + ".xhtml",
                 xhtml("<p class=\"unusual\">Chapter</p>", style));
    book.add("last", "text/last.xhtml",
             xhtml("<p id=\"p\" class=\"other\">Last</p>",
                   "<style>@font-face { font-family: Other; src: url(../fonts/f.ttf) }\n"
                   ".other { font-family: Other }</style>"));
    book.extraEntries.push_back({"OEBPS/fonts/f.ttf", lobster});
    OpenedBook opened(book.finish());
    ASSERT_TRUE(opened.opened);
    // One face for "Unusual" and one for "Other", though both come from the same font entry.
    EXPECT_EQ(opened.faceCount(), 2u);
}

// ------------------------------------------------------------ matching

class EmbeddedFontMatching : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager.Init(lString8(kBuildFonts.c_str())));
        // The one face the reader itself has here; the family list test needs it to show that a
        // reader's face earlier in the list ends the search.
        ASSERT_TRUE(manager.RegisterFont(lString8("DejaVuSans.ttf")));
        fonts = manager.createEmbeddedFonts();
        // One family from four files whose own names tell them apart.
        add("LiberationSans-Regular.ttf", 400, false);
        add("DejaVuSerif.ttf", 700, false);
        add("DejaVuSansMono.ttf", 400, true);
        add("LiberationMono-Regular.ttf", 200, false);
    }
    // Weight and slant come from the arguments, not from the font file: DejaVuSerif.ttf serves as
    // the 700 face. The file's own name then shows which of the four was picked.
    void add(const char* file, int weight, bool italic) {
        BkEmbeddedFaceInfo info;
        info.family = "Body";
        info.weight = weight;
        info.italic = italic;
        info.source = file;
        ASSERT_TRUE(fonts->addFace(info, fontData(readFile(kBuildFonts + file)))) << file;
    }
    std::string faceFor(int weight, bool italic, const char* names = "Body") {
        BkFontRef font =
            manager.GetEmbeddedFont(*fonts, 20, weight, italic, css_ff_serif, lString8(names));
        return font.isNull() ? "<none>" : font->getTypeFace().c_str();
    }

    // Declared before `fonts`, so the set is destroyed first and the manager that created it
    // afterwards.
    BkFreeTypeFontManager manager;
    std::shared_ptr<BkEmbeddedFonts> fonts;
};

TEST_F(EmbeddedFontMatching, SlantFirstThenTheWeightCssPrefers) {
    // The upright faces weigh 200, 400 and 700 and the one italic 400. Direction decides, not
    // distance: 300 lies midway between 200 and 400 and must take 200, because below 400 the
    // lighter side is tried first. Likewise 600 goes up to 700. For 700 italic the upright 700 is
    // passed over for the italic 400.
    struct Case {
        int weight;
        bool italic;
        const char* face;
        const char* why;
    } cases[] = {
        {400, false, "Liberation Sans", "exact"},
        {500, false, "Liberation Sans", "500: nothing up to 500, then lighter"},
        {450, false, "Liberation Sans", "450: lighter after nothing up to 500"},
        {300, false, "Liberation Mono", "below 400: lighter first"},
        {100, false, "Liberation Mono", "below 400, nothing lighter: the next heavier"},
        {600, false, "DejaVu Serif", "above 500: heavier first"},
        {900, false, "DejaVu Serif", "above 500, nothing heavier: the next lighter"},
        {700, true, "DejaVu Sans Mono", "the italic face before the right weight"},
        {400, true, "DejaVu Sans Mono", "italic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(faceFor(c.weight, c.italic), c.face) << c.why;
}

TEST_F(EmbeddedFontMatching, TheFirstAvailableFamilyOfTheListDecides) {
    // The list is read from left to right and the first family that can be had ends the search,
    // whoever owns it. So "'DejaVu Sans', Body" gives none although Body has faces.
    struct Case {
        const char* names;
        const char* face;
    } cases[] = {
        {"body", "Liberation Sans"},                         // family names fold case
        {"'Not Here', \"BODY\", serif", "Liberation Sans"},  // unknown names are passed over
        {"'DejaVu Sans', Body", "<none>"},                   // a face the reader has comes first
        {"serif", "<none>"},                                 // generic names are the reader's
        {"", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(faceFor(400, false, c.names), c.face) << c.names;
}

TEST_F(EmbeddedFontMatching, ALaterRuleWinsOverAnEqualOne) {
    // Same family, weight and slant as the Liberation Sans face from SetUp, so only the order of
    // adding can decide between them.
    add("DejaVuSans-Bold.ttf", 400, false);
    EXPECT_EQ(faceFor(400, false), "DejaVu Sans");
}

TEST_F(EmbeddedFontMatching, FontsOutliveTheirSet) {
    BkFontRef font = manager.GetEmbeddedFont(*fonts, 20, 400, false, css_ff_serif, "Body");
    ASSERT_FALSE(font.isNull());
    // Drops the fixture's reference to the set. The font must keep what it needs by itself, and
    // measuring text afterwards makes it use its face.
    fonts.reset();
    lChar16 text[] = {'B', 'o', 'd', 'y'};
    EXPECT_GT(font->getTextWidth(text, 4), 0);
}

// A word drawn in the font on a white page: its ink (the darkness summed)
// and its lean: how far right the ink of the upper half lies of the ink of
// the lower half, in pixels.
struct DrawnWord {
    long ink = 0;
    double lean = 0;
};

// Sums darkness by row first, then splits the word at its centre of ink and compares the mean
// column of the two halves. If the upper half averages column 52 and the lower 48, the lean is 4.
// Upright stems give about 0.
DrawnWord drawn(BkFont& font, const lChar16* text, int length) {
    const int width = 400, height = 80;
    BkColorDrawBuf page(width, height);
    page.clear(0xFFFFFF);
    font.DrawTextString(&page, 4, 4, text, length, '?', nullptr, false, 0);
    DrawnWord word;
    double rowSum = 0;
    std::vector<long> rowInk(height), rowX(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One colour channel is read: white is 255 and counts as 0, and a darker pixel counts
            // for more, so softened edges weigh in proportion.
            long dark = 255 - long(page.getPixel(x, y) & 0xFF);
            rowInk[y] += dark;
            rowX[y] += dark * x;
        }
    for (int y = 0; y < height; ++y) {
        word.ink += rowInk[y];
        rowSum += double(rowInk[y]) * y;
    }
    // An empty page returns zeros here, before the division by the ink below.
    if (word.ink == 0) return word;
    // The mean row weighted by ink, so the split follows the word wherever it lies on the page.
    // Equal ink in rows 10 and 13 gives 11.5, cut to 11: row 10 is upper and row 13 lower.
    int middle = int(rowSum / double(word.ink));
    double upperInk = 0, upperX = 0, lowerInk = 0, lowerX = 0;
    for (int y = 0; y < height; ++y) {
        (y < middle ? upperInk : lowerInk) += double(rowInk[y]);
        (y < middle ? upperX : lowerX) += double(rowX[y]);
    }
    // Ink lying in a single row leaves the upper half empty; the lean then stays 0 instead of
    // dividing by zero.
    if (upperInk > 0 && lowerInk > 0) word.lean = upperX / upperInk - lowerX / lowerInk;
    return word;
}

// A family without a bold or italic face: CSS draws bold thickened and
// italic slanted from the face it has, measured as that face.
TEST(EmbeddedFontSynthesis, BoldAndItalicAreMadeFromTheFaceThereIs) {
    BkFreeTypeFontManager manager;
    ASSERT_TRUE(manager.Init(lString8(kBuildFonts.c_str())));
    std::shared_ptr<BkEmbeddedFonts> fonts = manager.createEmbeddedFonts();
    BkEmbeddedFaceInfo info;
    info.family = "Solo";
    ASSERT_TRUE(
        fonts->addFace(info, fontData(readFile(kBuildFonts + "LiberationSans-Regular.ttf"))));
    // Mostly straight stems, so that the upright word leans hardly at all and a slant shows
    // clearly. The bowls of b and d face opposite ways and roughly offset each other.
    const lChar16 word[] = {'H', 'I', 'l', 'l', 'b', 'I', 'd', 'I', 'H', 'l', 'I', 'l'};
    const int length = int(sizeof word / sizeof word[0]);
    auto fontFor = [&](int weight, bool italic) {
        return manager.GetEmbeddedFont(*fonts, 32, weight, italic, css_ff_sans_serif, "Solo");
    };
    BkFontRef regular = fontFor(400, false), bold = fontFor(700, false),
              italic = fontFor(400, true), boldItalic = fontFor(700, true),
              semibold = fontFor(500, false);
    ASSERT_FALSE(regular.isNull() || bold.isNull() || italic.isNull() || boldItalic.isNull());
    DrawnWord plain = drawn(*regular, word, length);
    // Multiplying first keeps the integer arithmetic honest: for a plain ink of 1000 the bold must
    // exceed 1100, while 11 / 10 alone would be 1.
    EXPECT_GT(drawn(*bold, word, length).ink, plain.ink * 11 / 10);
    EXPECT_GT(drawn(*boldItalic, word, length).ink, plain.ink * 11 / 10);
    EXPECT_EQ(drawn(*semibold, word, length).ink, plain.ink);  // below 600 nothing is made
    // The slant moves the upper half of the stems right, adding little ink.
    DrawnWord slanted = drawn(*italic, word, length);
    EXPECT_NEAR(double(slanted.ink), double(plain.ink), plain.ink * 0.08);
    EXPECT_LT(std::abs(plain.lean), 0.5);
    EXPECT_GT(slanted.lean, 2.0);
    EXPECT_GT(drawn(*boldItalic, word, length).lean, 2.0);
    // Thickening and slanting must leave the advances alone, or made faces would break lines
    // differently from the face they come from.
    for (BkFontRef* made : {&bold, &italic, &boldItalic})
        EXPECT_EQ((*made)->getTextWidth(word, length), regular->getTextWidth(word, length));
}

// ------------------------------------------------------ one book alone

TEST_F(EpubFonts, ABooksFontsServeThatBookAlone) {
    FontBook withFont;
    withFont.fontBytes = lobster;
    // The family is the font's own name, so if the first book's face leaked, the second book would
    // find it by that name.
    withFont.family = "Lobster";
    FontBook namingIt = withFont;
    // The copy keeps its @font-face rule, whose url now leads to no entry.
    namingIt.withFont = false;  // asks for Lobster without bringing it

    // Two views of one engine context, side by side.
    OpenedBook first(withFont.finish());
    // Opened while the first book is still open, when its face is there to be found by mistake.
    OpenedBook second(namingIt.finish());
    ASSERT_TRUE(first.opened && second.opened);
    EXPECT_EQ(first.faceOf("q"), "Lobster");
    EXPECT_TRUE(isBundledFace(second.faceOf("q"))) << second.faceOf("q");

    // The first view opens the other book: the fonts went with the first.
    std::string bytes = namingIt.finish();
    ASSERT_TRUE(first.view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))));
    first.view->resize(600, 800);
    EXPECT_EQ(first.faceCount(), 0u);
    EXPECT_TRUE(isBundledFace(first.faceOf("q"))) << first.faceOf("q");
    // `bytes` is declared after `first` and so destroyed before it; closing here ends the view's
    // use of the document while the buffer still exists.
    first.view->close();
    EXPECT_EQ(first.faceCount(), 0u);
}

TEST_F(EpubFonts, PublisherFontsCanBeTurnedOffAndOnWithTheBookOpen) {
    FontBook book;
    book.fontBytes = lobster;
    OpenedBook opened(book.finish(), false);
    ASSERT_TRUE(opened.opened);
    EXPECT_EQ(opened.faceCount(), 0u);
    EXPECT_TRUE(isBundledFace(opened.faceOf("q")));

    // No reload or resize follows: the setting alone must bring the faces in and restyle the
    // elements, and the call below must undo both.
    opened.view->setPublisherFonts(true);
    EXPECT_EQ(opened.faceCount(), 1u);
    EXPECT_EQ(opened.faceOf("q"), "Lobster");

    opened.view->setPublisherFonts(false);
    EXPECT_EQ(opened.faceCount(), 0u);
    EXPECT_TRUE(isBundledFace(opened.faceOf("q")));
}

// The reader's own sheet (its text settings) restyles the book: the book's
// sheets, and with them its fonts, stay.
TEST_F(EpubFonts, RestylingKeepsTheBooksSheetsAndFonts) {
    FontBook book;
    book.fontBytes = lobster;
    book.extraCss = "p { font-family: 'Unusual' }\n";
    OpenedBook opened(book.finish());
    ASSERT_EQ(opened.faceOf("p"), "Lobster");
    // The new sheet is the default one with a rule added, so just the line height differs.
    opened.view->restyle(lString8(kDefaultStyleSheet) + "body { line-height: 200% }\n");
    EXPECT_EQ(opened.faceOf("p"), "Lobster");
    EXPECT_EQ(opened.faceOf("q"), "Lobster");
}

// Faces declared in a sheet that another one imports, each path relative
// to the sheet that names it.
TEST_F(EpubFonts, FacesOfImportedSheetsLoadFromTheirOwnFolder) {
    EpubBuilder book;
    book.add("c1", "text/c1.xhtml",
             xhtml("<p id=\"p\" class=\"unusual\">Imported</p>",
                   "<link rel=\"stylesheet\" href=\"../css/main.css\"/>"));
    book.extraEntries.push_back({"OEBPS/css/main.css",
                                 "@import \"faces/fonts.css\";\n"
                                 ".unusual { font-family: Unusual }\n"});
    book.extraEntries.push_back(
        {"OEBPS/css/faces/fonts.css",
         "@font-face { font-family: Unusual; src: url('../../fonts/f.ttf') }\n"});
    book.extraEntries.push_back({"OEBPS/fonts/f.ttf", lobster});
    OpenedBook opened(book.finish());
    ASSERT_TRUE(opened.opened);
    ASSERT_EQ(opened.faceCount(), 1u);
    // `source` is the path resolved within the archive. From OEBPS/css/faces, "../../fonts/f.ttf"
    // gives this entry; taken from main.css or from the document it would give fonts/f.ttf, which
    // the archive does not have.
    EXPECT_EQ(opened.view->getEmbeddedFaces()[0].source, "OEBPS/fonts/f.ttf");
    EXPECT_EQ(opened.faceOf("p"), "Lobster");
}

// Sheets that import each other many times over: each is read once, so the
// book opens at once instead of reading 40^5 sheets.
TEST_F(EpubFonts, ASheetImportedManyTimesIsReadOnce) {
    EpubBuilder book;
    book.add("c1", "c1.xhtml",
             xhtml("<p id=\"p\" class=\"unusual\">Imported</p>",
                   "<link rel=\"stylesheet\" href=\"s0.css\"/>"));
    const int kLevels = 5;
    // Sheets s0 to s4 each import the next one 40 times, which makes 102,400,000 ways down to s5.
    // Reading a sheet once must still apply it, so the face declared in s5 has to reach the
    // paragraph.
    for (int level = 0; level < kLevels; ++level) {
        std::string sheet;
        for (int i = 0; i < 40; ++i)
            sheet += "@import \"s" + std::to_string(level + 1) + ".css\";\n";
        book.extraEntries.push_back({"OEBPS/s" + std::to_string(level) + ".css", sheet});
    }
    book.extraEntries.push_back({"OEBPS/s" + std::to_string(kLevels) + ".css",
                                 "@font-face { font-family: Unusual; src: url(f.ttf) }\n.unusual { "
                                 "font-family: Unusual }"});
    book.extraEntries.push_back({"OEBPS/f.ttf", lobster});
    OpenedBook opened(book.finish());
    ASSERT_TRUE(opened.opened);
    EXPECT_EQ(opened.faceOf("p"), "Lobster");
}

TEST(EpubFontSamples, TheWasteLandIsSetInItsOwnFaces) {
    setUpTestFonts();
    std::string path = kSamples + "wasteland-otf.epub";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no EPUB samples beside the corpus";
    BkDocView view;
    ASSERT_TRUE(view.loadDocument(path.c_str()));
    view.resize(600, 800);
    std::vector<BkEmbeddedFaceInfo> faces = view.getEmbeddedFaces();
    ASSERT_EQ(faces.size(), 3u);
    std::string described;
    for (const BkEmbeddedFaceInfo& face : faces)
        described += std::string(face.family.c_str()) + " " + std::to_string(face.weight) +
                     (face.italic ? " italic" : "") + "; ";
    // The order counts as well as the content: the faces are expected in this sequence, with the
    // italic last.
    EXPECT_EQ(described, "OldStandard 400; OldStandard 700; OldStandard 400 italic; ");
    int own = 0;
    view.getDocument()->getRootNode()->forEachElement([&](ldomNode* node) {
        ldomElement* element = static_cast<ldomElement*>(node);
        // The sheet calls the family "OldStandard" while the font calls itself "Old Standard TT",
        // so a match here shows that the element has the embedded file's face.
        if (element->getFont().isNull() ||
            element->getFont()->getTypeFace() != lString8("Old Standard TT"))
            return;
        ++own;
    });
    EXPECT_GT(own, 100);
}

}  // namespace

// A face with none of the book's letters (the W3C emphasis test's face of
// marks has no hyphen): the hyphen at a broken line's end comes from the
// face standing in for its hyphen-minus, as measured and as drawn.
TEST(EmbeddedFontHyphen, AFaceWithoutAHyphenTakesOneFromAStandIn) {
    std::string marks = readFile(kW3cTests + "css-epub-text-emphasis/EPUB/KentenGeneric.otf");
    if (marks.empty()) GTEST_SKIP() << "no W3C tests beside the corpus";
    BkFreeTypeFontManager manager;
    ASSERT_TRUE(manager.Init(lString8(kBuildFonts.c_str())));
    ASSERT_TRUE(manager.RegisterFont(lString8("DejaVuSans.ttf")));
    std::shared_ptr<BkEmbeddedFonts> fonts = manager.createEmbeddedFonts();
    BkEmbeddedFaceInfo info;
    info.family = "Marks";
    ASSERT_TRUE(fonts->addFace(info, fontData(marks)));
    BkFontRef font =
        manager.GetEmbeddedFont(*fonts, 30, 400, false, css_ff_sans_serif, lString8("\"Marks\""));
    ASSERT_FALSE(font.isNull());
    ASSERT_EQ(font->getCharWidth('-'), 0) << "the face must lack the hyphen";

    const lChar16 word[] = {'a', BK_SOFT_HYPHEN, 'b'};
    uint16_t widths[3];
    uint8_t flags[3];
    font->measureText(word, 3, widths, flags, 1000, '?');
    // The widths are running totals, so the difference between these two is the room taken by the
    // soft hyphen itself.
    EXPECT_GT(widths[1], widths[0]) << "a hyphen at the soft hyphen takes room";

    // Draws the first letter alone, with or without the line-end hyphen, and gives the rightmost
    // column darker than mid-grey, or -1 for a page without ink.
    auto inkRight = [&](bool hyphen) {
        BkColorDrawBuf buf(200, 50);
        buf.clear(0xFFFFFF);
        font->DrawTextString(&buf, 0, 0, word, 1, '?', nullptr, hyphen, 0);
        int right = -1;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 200; ++x)
                if ((buf.getPixel(x, y) & 0xFF) < 128) right = std::max(right, x);
        return right;
    };
    // The margin rules out a softened edge: if the letter ends at column 14, the hyphen must reach
    // column 18 or beyond.
    EXPECT_GT(inkRight(true), inkRight(false) + 3);
}
