// The forgiving XML reader for FictionBook books and the event interface
// that every book importer reports through.
//
// BkXMLParser is a streaming, non-validating tokenizer: it never reports an
// error for malformed markup (unreadable tags are skipped, unmatched tags are
// passed on as they come), decodes character entities and character
// references in text and attribute values, collapses white space (except inside `code` and `pre`,
// whose line breaks and spaces stay as written, CR LF and CR read as LF), and
// switches its decoder when the XML declaration names an encoding. Comments are skipped whole and
// character data sections become text. Markup is read byte by byte, so the
// input must be ASCII-compatible (UTF-8 or a single-byte code page).
#ifndef OMBREL_BKXMLPARSER_H
#define OMBREL_BKXMLPARSER_H

#include <cstdint>
#include <vector>

#include "bkencoding.h"
#include "bkstring.h"

// Receiver of a book importer's events. Names and values are wide C strings
// valid only during the call; a namespace prefix is empty when absent.
class BkXMLParserCallback {
public:
    // Reserved: nothing calls these.
    virtual uint32_t GetCallbackFlags() { return 0; }
    virtual void SetCallbackFlags(uint32_t) {}
    // The decoder changed to `charsetName`; `table` is its 128 characters for
    // bytes 0x80..0xFF, or null for a Unicode encoding.
    virtual void OnEncodingSet(const lChar16* charsetName, const lChar16* table) {
        (void)charsetName;
        (void)table;
    }
    // The parser that feeds this callback (lent for the parse).
    virtual void OnParseStart(BkFileFormatParser* feedingParser) { parser = feedingParser; }
    virtual void OnParseStop() = 0;
    virtual void OnElementOpen(const lChar16* nsPrefix, const lChar16* name) = 0;
    virtual void OnElementClose(const lChar16* nsPrefix, const lChar16* name) = 0;
    virtual void OnAttribute(const lChar16* nsPrefix, const lChar16* name,
                             const lChar16* value) = 0;
    // `length` characters of text (not terminated) that began at byte
    // `filePos` of the file and took `fileLength` bytes there. The XML parser
    // passes flags 0; other importers define their own bits.
    virtual void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                        uint32_t flags) = 0;
    // A tag whose name begins as a name but is not one ("<p::p>") was
    // skipped. Only readers that judge well-formedness care.
    virtual void OnMalformedTag() {}
    virtual ~BkXMLParserCallback() {}

protected:
    BkFileFormatParser* parser = nullptr;
};

class BkXMLParser : public BkTextFileBase {
public:
    // Text reaches the callback in pieces of at most about this many
    // characters, cut after white space so that words stay whole.
    static constexpr int TEXT_PIECE_CHARS = 8192;
    // CheckFormat looks at this many bytes and characters from the start.
    static constexpr int CHECK_SAMPLE_SIZE = 8192;
    // Longer element or attribute names make their tag unreadable (skipped).
    static constexpr int MAX_NAME_CHARS = 256;

    // Reads `stream` (shared) and reports to `callback` (lent, not owned).
    // Decodes UTF-8 until a charset is set or the XML declaration names one.
    BkXMLParser(SharedRef<BkStream> stream, BkXMLParserCallback* callback);

    // Whether the start of the stream is an XML declaration followed by a
    // FictionBook element, with more than 100 characters in the sample.
    bool CheckFormat() override;
    // Emits the events of the whole stream; false only when reading failed
    // (OnParseStop is called either way).
    bool Parse() override;
    void Reset() override;
    // Switches the decoder and tells the callback (OnEncodingSet).
    void SetCharset(const lChar16* name) override;
    // A stored flag that the parser itself does not consult.
    void SetFlag(bool value) override { flag = value; }
    bool GetFlag() override { return flag; }

private:
    enum State {
        BEFORE_FIRST_TAG = 0,
        AFTER_LESS_THAN = 1,
        IN_START_TAG = 2,
        IN_TEXT = 3,
    };

    void readTagStart();
    void readInsideStartTag();
    bool readText();  // false on a read error
    // Text inside a preformatted element: blanks kept, line ends made LF.
    bool readPreformattedText();
    // Keeps preformattedDepth up to date for the element just named.
    void notePreformatted(bool opening);
    int codeUnitBytes() const;  // bytes of one ASCII character in the encoding
    // A comment or data section that never closes would swallow the rest of
    // the book: without its "-->" / "]]>" ahead, the reader resumes after
    // the next ">" instead.
    void skipComment();
    void readCharacterData();
    // Whether `marker` occurs ahead of the reader, which stays where it is.
    // `noneFrom` remembers the earliest position from which a search found
    // nothing, so that many unclosed sections cost one scan, not one each.
    bool markerAhead(const char* marker, uint32_t& noneFrom);
    // Steps past the next ">" (to the end when there is none).
    void resumeAfterGreaterThan();
    bool readName(std::vector<lChar16>& prefix, std::vector<lChar16>& name);
    void readAttributeValue();
    // Delivers the first `count` accumulated characters, which took the
    // bytes up to `endFilePos`, and keeps the rest for the next piece.
    void deliverText(int count, uint32_t endFilePos);
    bool haveBytes(int count);
    bool startsWith(const char* bytes);

    bool flag = true;
    State state = BEFORE_FIRST_TAG;
    bool inXmlDeclaration = false;
    // Reused buffers (terminated wide strings), so no event allocates.
    std::vector<lChar16> elementPrefix;
    std::vector<lChar16> elementName;
    std::vector<lChar16> attrPrefix;
    std::vector<lChar16> attrName;
    std::vector<lChar16> attrValue;
    std::vector<lChar16> text;  // TEXT_PIECE_CHARS + 1 cells
    int textLength = 0;
    bool textHasReference = false;  // the accumulated text holds a "&"
    uint32_t textStartPos = 0;      // file position of the first accumulated byte
    // Open `code` and `pre` elements: while above 0, text keeps its white space.
    int preformattedDepth = 0;
    uint32_t noCommentEndFrom = UINT32_MAX;  // see markerAhead
    uint32_t noDataEndFrom = UINT32_MAX;
};

// Bit of preprocessText's flags: keep line breaks and runs of spaces.
constexpr uint32_t PREPROCESS_PREFORMATTED = 1;

// Processes text in place and returns its new length: references are
// decoded ("&amp;", "&#8212;", "&#x2014;"; unknown or malformed ones stay as
// written, a reference to code 0 vanishes, codes outside 0..0xFFFF become
// U+FFFD); NUL characters are dropped. Without PREPROCESS_PREFORMATTED tab,
// CR and LF become spaces and runs of spaces collapse to one (a leading
// space is kept); with it CR LF and a lone CR become LF and spaces are kept.
int preprocessText(lChar16* buffer, int length, uint32_t flags);

// The length of a reference begun but not ended at the end of `text`: the
// characters from its "&" on, 0 when the text does not end inside one.
int partialReferenceLength(const lChar16* text, int length);

// A character entity that text may use by name.
struct BkXMLEntity {
    const char* name;
    uint16_t code;
};

constexpr int BK_XML_ENTITY_COUNT = 252;
// The HTML 4.01 character entities (Latin-1, special and symbol sets).
extern const BkXMLEntity bkXMLEntities[BK_XML_ENTITY_COUNT];

// The character of the entity `name` (`length` characters, case-sensitive):
// one of bkXMLEntities, or "apos"; 0 when there is none.
lChar16 findXMLEntity(const lChar16* name, int length);

#endif
