// The RTF importer: a tokenizer over the raw bytes of a Rich Text Format
// file that emits the events of a FictionBook. Paragraphs become "p",
// centred paragraphs become section titles (a centred "* * *" a subtitle),
// bold, italic, subscript and superscript runs become "strong", "emphasis",
// "sub" and "sup"; the book title and author come from the \title and
// \author fields of the document information (none when it lacks them).
//
// Groups save and restore the character and paragraph properties and the
// destination; font and colour tables, style sheets, headers, footers,
// footnotes, pictures, document information and unknown ignorable groups
// are skipped. Bytes above 0x7F ("\'hh" or raw) are decoded through the
// code page of the current \ansicpg, \fcharset or \lang; "\uN" gives the
// character N and skips the \ucN fallback characters after it.
//
// Hostile input: nesting is tracked on a bounded stack (MAX_GROUP_STACK),
// never by recursion; deeper groups are counted and balanced, their
// property changes ignored.
#ifndef OMBREL_BKRTFPARSER_H
#define OMBREL_BKRTFPARSER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bkencoding.h"
#include "bkxmlparser.h"

class BkRtfDestination;
class BkRtfDefDestination;
class BkRtfCaptureDestination;

// Property slots of the RTF state (values are signed 32-bit).
enum BkRtfProperty : int {
    RTF_PROP_BOLD = 0,
    RTF_PROP_SUBSCRIPT = 1,
    RTF_PROP_SUPERSCRIPT = 2,
    RTF_PROP_ITALIC = 3,
    RTF_PROP_UNUSED = 4,
    RTF_PROP_UNICODE_SKIP = 5,  // fallback characters after each \uN (\ucN)
    RTF_PROP_DROP_TEXT = 6,     // plain text is dropped (inside \upr)
    RTF_PROP_CODE_PAGE = 7,     // code page number last selected
    RTF_PROP_LANGUAGE = 8,
    RTF_PROP_DEFAULT_LANGUAGE = 9,  // 0 until the file declares one
    RTF_PROP_ALIGNMENT = 10,        // 0 left, 1 centred, 2 justified, 3 right
    RTF_PROP_COUNT = 11,
};

const int RTF_ALIGN_CENTRED = 1;

class BkRtfParser : public BkFileParserBase {
public:
    // Entries of the group stack: one per open group plus one per property
    // or destination a group changed. Groups opened beyond it are counted
    // only, so that their closing braces still match.
    static const int MAX_GROUP_STACK = 16384;
    // Text gathered before it goes to the destination; a longer run of
    // text without a paragraph end is cut into paragraphs of this size.
    static const int TEXT_BUFFER_CHARS = 65536;
    // Longer control words are cut (the rest of their letters is skipped).
    static const int MAX_CONTROL_WORD = 32;
    // The byte window is refilled by READ_STEP bytes whenever no more than
    // REFILL_BELOW_BYTES unread bytes remain.
    static const int READ_STEP = 65536;
    static const int REFILL_BELOW_BYTES = 32767;

    // Reads `stream` (shared) and reports to `callback` (lent, not owned).
    BkRtfParser(SharedRef<BkStream> stream, BkXMLParserCallback* callback);
    ~BkRtfParser() override;

    // Whether the stream begins with "{\rtf"; leaves the parser reset.
    bool CheckFormat() override;
    // Emits the whole document; false only when reading failed (the events
    // are closed either way and OnParseStop is sent).
    bool Parse() override;

    // Whether the last Parse met a "}" without its "{" or filled the group
    // stack. Parsing goes on in both cases.
    bool hadStructureError() const { return structureError; }

    // --- for the destinations
    int getProperty(int slot) const { return properties[slot]; }
    BkXMLParserCallback* getCallback() const { return callback; }
    // Paragraph defaults (\pard): no bold, italic, subscript, superscript,
    // left aligned, the default language.
    void resetParagraphProperties();

    // The control-word table, exposed for its order test.
    static int controlWordCount();
    static const char* controlWordName(int index);

private:
    struct GroupEntry {
        int32_t slot;       // a property, GROUP_MARK or DESTINATION_SLOT
        int32_t value;      // previous value; for a mark, the bits of the slots saved
        const void* saved;  // previous table or destination, else null
    };

    void resetState();
    bool parseLoop();  // false on a read error
    void readBackslash();
    void readControlWord();
    void handleControlWord(const char* name, bool hasParameter, int parameter);
    void addByte(unsigned byte);
    void addFallbackChar(lChar16 ch);
    void addChar(lChar16 ch);
    void addUnicode(int parameter);
    void flushText();
    void openGroup();
    void closeGroup();
    void setProperty(int slot, int value);
    void setCodePage(int number);
    void replaceDestination(BkRtfDestination* replacement);
    // Starts a document-information field: only inside a skipped group.
    void captureInfoField(BkRtfCaptureDestination* field);
    // The description: the \info title and author, when there are any.
    void writeDescription();
    // Saves `slot` (or the destination) in the innermost group once.
    bool saveInGroup(int slot, int32_t value, const void* saved);

    BkXMLParserCallback* callback;
    int32_t properties[RTF_PROP_COUNT];
    const lChar16* codeTable;  // 128 characters for bytes 0x80..0xFF
    std::vector<GroupEntry> groupStack;
    int innermostMark = -1;     // index of the innermost group mark, -1 at top level
    int groupsBeyondStack = 0;  // open groups that found the stack full
    std::unique_ptr<BkRtfDefDestination> document;
    std::unique_ptr<BkRtfDestination> skipped;  // the one null destination
    // \title and \author of the \info group; the last non-empty one holds.
    std::unique_ptr<BkRtfCaptureDestination> infoTitle;
    std::unique_ptr<BkRtfCaptureDestination> infoAuthor;
    BkRtfDestination* destination = nullptr;  // current: document or skipped
    std::vector<lChar16> text;                // TEXT_BUFFER_CHARS cells
    int textLength = 0;
    uint32_t textStartPos = 0;
    uint32_t tokenStartPos = 0;  // file position of the token being read
    int unicodeSkipLeft = 0;     // fallback characters still to drop
    uint32_t binaryLeft = 0;     // raw bytes of \binN still to skip
    bool nextWordIgnorable = false;
    bool structureError = false;
};

#endif
