// Embedded pictures: base64 bodies read as streams (split, dirty, cut short),
// the stream's read and seek rules, and the href lookup to a real picture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bkimage.h"
#include "doc_test_support.h"
#include "ldombinary.h"
#include "stream_test_support.h"

namespace {

// Checks how the base64 text of a binary element turns into a byte stream, and how a picture
// element's href leads to a decoded image. The encoder here turns known bytes into text,
// BinaryFixture places text in a document's binary element, and decode() reads the stream made
// from that element to its end. The image tests parse whole books instead and pass their nodes to
// findBinaryElement, getObjectImage and createNodeImageSource. Two of them read a picture from the
// test data folder.
std::string base64(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap to a huge number
    // for strings shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep a negative char from filling the upper bits. Three bytes make 24 bits,
        // cut into four sextets from the top: "Man" gives 19, 22, 5 and 46, which is TWFu.
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(v >> shift) & 63];
    }
    // One byte is left over: its 8 bits are filled up with zeros to two sextets, so "M" becomes
    // TQ==. No mask is needed after the shift by 18, as v has at most 24 bits.
    if (i + 1 == bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        out = out + alphabet[v >> 18] + alphabet[(v >> 12) & 63] + "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes are left over: 16 bits fill up to three sextets, so "Ma" becomes TWE=.
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out = out + alphabet[v >> 18] + alphabet[(v >> 12) & 63] + alphabet[(v >> 6) & 63] + "=";
    }
    return out;
}

// A file that cannot be opened gives an empty string, not an error.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

// A binary element holding one text node per piece.
struct BinaryFixture {
    ldomDocument document;
    ldomElement* binary;
    explicit BinaryFixture(const std::vector<std::string>& pieces) {
        binary = document.getRootNode()->insertElementAt(-1, 0, document.getElementId(L"binary"));
        for (const std::string& piece : pieces)
            binary->appendText(wide(piece));
    }
};

std::string decode(const std::vector<std::string>& pieces) {
    // Declared before the stream, so the stream reference is released before the document it was
    // made from goes away.
    BinaryFixture fixture(pieces);
    SharedRef<BkStream> stream = createBinaryStream(fixture.binary);
    // The marker keeps "no stream at all" apart from a stream that has no bytes.
    if (stream.isNull()) return "<none>";
    std::string bytes = readAll(*stream);
    // The size has to match the bytes delivered for dirty text too, so it cannot follow from the
    // text's length: "T*W-F.u" has seven characters and three bytes.
    EXPECT_EQ(bytes.size(), stream->getSize()) << pieces[0];
    return bytes;
}

TEST(Base64Stream, DecodesWhatItCanOfDirtySplitAndCutBodies) {
    struct Case {
        const char* name;
        // A break between pieces may fall inside a group of four characters, as in "TW", "Fu".
        std::vector<std::string> pieces;
        // Leftover sextets give only whole bytes: two hold 12 bits and make one byte, three hold
        // 18 and make two, one holds 6 and makes none. In the case above 127 the literal is split
        // after \xA9, because the F that follows would be read as another hex digit.
        std::string bytes;
    } cases[] = {
        {"three bytes", {"TWFu"}, "Man"},
        {"one padding sign", {"TWE="}, "Ma"},
        {"two padding signs", {"TQ=="}, "M"},
        {"line breaks and blanks", {"\n  TW\r\nFu \t TWE=\n"}, "ManMa"},
        {"characters outside the alphabet", {"T*W-F.u"}, "Man"},
        {"characters above 127",
         {"TW\xC3\xA9"
          "Fu\xE2\x80\x94"},
         "Man"},
        {"split over text nodes", {"TW", "Fu", "TW", "E="}, "ManMa"},
        {"cut after two sextets", {"TWFuTW"}, "ManM"},
        {"cut after three sextets", {"TWFuTWE"}, "ManMa"},
        {"a lone sextet makes no byte", {"TWFuT"}, "Man"},
        {"padding ends the data", {"TWE=TWFu"}, "Ma"},
        {"empty", {""}, "<none>"},
        {"only garbage", {"***\n"}, "<none>"},
        {"only padding", {"===="}, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.pieces), c.bytes) << c.name;
}

TEST(Base64Stream, LongBodiesDecodeAcrossBufferRefills) {
    std::string bytes;
    // The largest product, 4999 * 7919 = 39587081, fits an int. The cast keeps its low byte, so
    // values above 127 occur as well.
    for (int i = 0; i < 5000; ++i)
        bytes += char((i * 7919) >> 3);
    std::string text = base64(bytes);
    std::vector<std::string> lines;
    // The 5000 bytes make 6668 characters, here 88 text nodes with a line break each; the second
    // check below gives the same text as one node.
    for (size_t i = 0; i < text.size(); i += 76)
        lines.push_back(text.substr(i, 76) + "\n");
    EXPECT_EQ(decode(lines), bytes);
    EXPECT_EQ(decode({text}), bytes);
}

TEST(Base64Stream, ReadsFailOnlyAtTheEndAndSeeksBothWays) {
    // There are 36 characters, each different, so the one read tells the position it came from.
    std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
    BinaryFixture fixture({base64(bytes)});
    SharedRef<BkStream> stream = createBinaryStream(fixture.binary);
    ASSERT_FALSE(stream.isNull());
    EXPECT_EQ(stream->getSize(), bytes.size());
    EXPECT_EQ(stream->write("x", 1, nullptr), BK_RES_NOT_IMPLEMENTED);
    EXPECT_EQ(stream->setSize(3), BK_RES_NOT_IMPLEMENTED);

    char out[64] = {};
    uint32_t got = 0;
    EXPECT_EQ(stream->seek(30, BK_SEEK_SET, nullptr), BK_RES_OK);
    // a short read that reaches the end succeeds with what came
    EXPECT_EQ(stream->read(out, 10, &got), BK_RES_OK);
    EXPECT_EQ(std::string(out, got), "uvwxyz");
    // The end is reported as soon as the last byte is taken, before any read has failed.
    EXPECT_TRUE(stream->eof());
    // a read at the end fails
    EXPECT_EQ(stream->read(out, 1, &got), BK_RES_FAIL);
    // The failing read must reset the count, which still held 6 from the read before.
    EXPECT_EQ(got, 0u);

    struct Seek {
        int64_t offset;
        BkSeekOrigin origin;
        BkStreamResult result;
        uint32_t pos;  // position afterwards
        // 0 means that nothing is read: after the failed seek to 37 the position is still 36, the
        // end.
        char next;     // byte read there
    } seeks[] = {
        {3, BK_SEEK_SET, BK_RES_OK, 3, '3'},  // backward: decoding starts again
        {5, BK_SEEK_CUR, BK_RES_OK, 9, '9'},      {-2, BK_SEEK_END, BK_RES_OK, 34, 'y'},
        {-40, BK_SEEK_CUR, BK_RES_FAIL, 35, 'z'},  // before 0: position kept
        {37, BK_SEEK_SET, BK_RES_FAIL, 36, 0},     // past the size
        {0, BK_SEEK_SET, BK_RES_OK, 0, '0'},
    };
    // The rows depend on their order, because each read moves the position one further. After the
    // first row it is 4, so 5 from there gives 9; -2 from the end gives 34, and the read leaves 35
    // for the row that fails.
    for (const Seek& s : seeks) {
        EXPECT_EQ(stream->seek(s.offset, s.origin, nullptr), s.result) << s.offset;
        EXPECT_EQ(stream->getPos(), s.pos) << s.offset;
        if (s.next) {
            ASSERT_EQ(stream->read(out, 1, &got), BK_RES_OK);
            EXPECT_EQ(out[0], s.next) << s.offset;
        }
    }
}

// A book with a picture element per href and two binaries.
std::string pictureBook(const std::string& images, const std::string& png) {
    // The images land in section s1, whose id lets a case point at an element that is no binary.
    // The body of "text" decodes to "Text", which is no picture, and "blank" has no data.
    return fictionBook("<title-info><book-title>P</book-title></title-info>",
                       "<body><section id=\"s1\">" + images +
                           "</section></body>"
                           "<binary id=\"cover.jpg\" content-type=\"image/png\">" +
                           base64(png) +
                           "</binary><binary id=\"text\">VGV4dA==</binary>"
                           "<binary id=\"blank\"></binary>");
}

TEST(ObjectImage, HrefLeadsToTheBinaryAndItsPicture) {
    std::string png = fileBytes(OMBREL_TEST_DATA "/img/drawing.png");
    // With no picture data the cover would be an empty binary, so the test stops here.
    ASSERT_FALSE(png.empty());
    struct Case {
        const char* image;
        const char* binaryId;  // null: no binary is found
    } cases[] = {
        {"<image l:href=\"#cover.jpg\"/>", "cover.jpg"},
        {"<image xlink:href=\"#cover.jpg\"/>", "cover.jpg"},
        {"<image href=\"#cover.jpg\"/>", "cover.jpg"},
        {"<image xl:href=\"#cover.jpg\"/>", "cover.jpg"},
        {"<image l:href=\"#text\"/>", "text"},
        {"<image l:href=\"cover.jpg\"/>", nullptr},  // no number sign
        {"<image l:href=\"#\"/>", nullptr},
        {"<image l:href=\"\"/>", nullptr},
        {"<image l:href=\"#missing\"/>", nullptr},
        {"<image l:href=\"#s1\"/>", nullptr},         // an id of some other element
        {"<p l:href=\"#cover.jpg\">x</p>", nullptr},  // not a picture element
    };
    for (const Case& c : cases) {
        auto doc = parseXmlDocument(pictureBook(c.image, png));
        // The chain follows the shape of the parsed book: the root's second child is the book
        // element, its second child the body, and the section comes first in that.
        ldomNode* section = doc->getRootNode()->childAt(1)->childAt(1)->childAt(0);
        // A stray text node would move the picture element away from index 0.
        ASSERT_EQ(section->childCount(), 1) << c.image;
        ldomElement* binary = findBinaryElement(section->childAt(0));
        if (!c.binaryId) {
            EXPECT_EQ(binary, nullptr) << c.image;
            EXPECT_TRUE(getObjectImage(section->childAt(0)).isNull()) << c.image;
            continue;
        }
        ASSERT_NE(binary, nullptr) << c.image;
        EXPECT_EQ(utf8(binary->attributeValue(0, doc->getAttrId(L"id"))), c.binaryId);
    }
}

TEST(ObjectImage, PictureComesWithItsSizeAndUnknownDataGetsTheDummy) {
    std::string png = fileBytes(OMBREL_TEST_DATA "/img/drawing.png");
    auto doc =
        parseXmlDocument(pictureBook("<image l:href=\"#cover.jpg\"/><image l:href=\"#text\"/>"
                                     "<image l:href=\"#blank\"/>",
                                     png));
    ldomNode* section = doc->getRootNode()->childAt(1)->childAt(1)->childAt(0);
    BkImageSourceRef picture = getObjectImage(section->childAt(0));
    ASSERT_FALSE(picture.isNull());
    // The same bytes decoded from plain memory serve as the measure, so the picture's size is not
    // written into the test.
    SharedRef<BkStream> direct = createMemoryStream(png.data(), uint32_t(png.size()));
    BkImageSourceRef reference = createStreamImageSource(nullptr, direct);
    ASSERT_FALSE(reference.isNull());
    // Two pictures of width 0 would agree as well, so the width is first shown to be positive.
    EXPECT_GT(picture->getWidth(), 0);
    EXPECT_EQ(picture->getWidth(), reference->getWidth());
    EXPECT_EQ(picture->getHeight(), reference->getHeight());
    // The source node is the binary that holds the data, not the image element that refers to it.
    EXPECT_EQ(picture->getSourceNode(), findBinaryElement(section->childAt(0)));

    // Data in no known format still gives an image, of the dummy's size; a null reference is left
    // for the case of no data.
    BkImageSourceRef unknown = getObjectImage(section->childAt(1));
    ASSERT_FALSE(unknown.isNull());
    EXPECT_EQ(unknown->getWidth(), kUnknownImageSize);
    // an empty binary gives no stream and so no picture
    EXPECT_TRUE(getObjectImage(section->childAt(2)).isNull());
}

TEST(NodeImage, BinaryElementsOfADocumentGivePictures) {
    // "Qk0AAAAAAAA=" is the start of a BMP: an unknown format.
    const std::string xml = fictionBook("",
                                        "<body><p>text</p></body>"
                                        "<binary id=\"a\">Qk0AAA\nAAAAA=</binary>"
                                        "<binary id=\"b\"></binary>");
    auto doc = parseXmlDocument(xml);
    // Taking the last child finds the book element whatever precedes it under the root. In it the
    // body is child 1 and the two binaries are children 2 and 3.
    ldomNode* root = doc->getRootNode()->childAt(doc->getRootNode()->childCount() - 1);
    ASSERT_GE(root->childCount(), 4);
    ldomNode* withData = root->childAt(2);
    BkImageSourceRef image = createNodeImageSource(withData);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image->getSourceNode(), withData);
    EXPECT_TRUE(image->getSourceStream().isNull());  // the dummy keeps no data
    EXPECT_EQ(image->getWidth(), kUnknownImageSize);
    EXPECT_TRUE(createNodeImageSource(root->childAt(3)).isNull());  // no data
    ldomNode* paragraph = root->childAt(1)->childAt(0);
    EXPECT_TRUE(createNodeImageSource(paragraph->childAt(0)).isNull());  // a text node
    EXPECT_TRUE(createNodeImageSource(nullptr).isNull());
}

}  // namespace
