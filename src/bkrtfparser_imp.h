// Internals of the RTF importer shared by its .cpp files: the control-word
// table and the destinations. No public header includes this one.
#ifndef OMBREL_BKRTFPARSER_IMP_H
#define OMBREL_BKRTFPARSER_IMP_H

#include <cstdint>

#include "bkrtfparser.h"

enum BkRtfWordKind : uint8_t {
    RTF_WORD_CHARACTER,    // value: the character; 13 ends the paragraph
    RTF_WORD_PROPERTY,     // slot, value: the default without a parameter
    RTF_WORD_DESTINATION,  // value: one of BkRtfDestinationKind
    RTF_WORD_ACTION,       // value: the action code sent to the destination
};

enum BkRtfDestinationKind : int {
    RTF_DEST_SKIPPED = 0,       // the group's text is ignored
    RTF_DEST_UNICODE_TEXT = 1,  // \ud: plain text is kept again
    RTF_DEST_ANSI_TEXT = 2,     // \upr: plain text is dropped
    RTF_DEST_INFO_TITLE = 3,    // \title of the \info group: the book title
    RTF_DEST_INFO_AUTHOR = 4,   // \author of the \info group
};

// Action codes of BkRtfDestination::OnAction.
enum BkRtfAction : int {
    RTF_ACTION_END_PARAGRAPH = 0,
    RTF_ACTION_PARAGRAPH_DEFAULTS = 1,
    RTF_ACTION_END_DOCUMENT = 3,
};

struct BkRtfControlWord {
    const char* name;
    BkRtfWordKind kind;
    int8_t slot;  // property slot, -1 for the other kinds
    int32_t value;
};

// Sorted by name (byte-wise).
extern const BkRtfControlWord rtfControlWords[];
extern const int rtfControlWordCount;

// The entry of `name`, or null.
const BkRtfControlWord* findRtfControlWord(const char* name);

// Where the text of a group goes.
class BkRtfDestination {
public:
    virtual ~BkRtfDestination() {}
    virtual void OnAction(int code) = 0;
    virtual void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                        uint32_t flags) = 0;
};

// Swallows everything (tables, headers, pictures, unknown ignorable groups).
class BkRtfNullDestination : public BkRtfDestination {
public:
    void OnAction(int) override {}
    void OnText(const lChar16*, int, uint32_t, uint32_t, uint32_t) override {}
};

// Keeps the text of one document-information field (\title, \author).
// An \upr group gives a field twice, the ANSI form first (its text dropped)
// and the Unicode one inside \ud: the last non-empty value holds.
class BkRtfCaptureDestination : public BkRtfDestination {
public:
    void OnAction(int) override {}
    void OnText(const lChar16* chars, int length, uint32_t, uint32_t, uint32_t) override {
        current.append(chars, length);
    }
    // A new occurrence of the field begins.
    void startValue() {
        keepCurrent();
        current.clear();
    }
    // The value, trimmed; "" when the file gave none.
    lString16 value() {
        keepCurrent();
        return kept;
    }

private:
    void keepCurrent() {
        lString16 trimmed = current;
        trimmed.trim();
        if (!trimmed.empty()) kept = trimmed;
    }
    lString16 current;
    lString16 kept;
};

// Builds the book: sections, titles, paragraphs and inline runs.
class BkRtfDefDestination : public BkRtfDestination {
public:
    explicit BkRtfDefDestination(BkRtfParser* owner) : parser(owner) {}
    void OnAction(int code) override;
    void OnText(const lChar16* text, int length, uint32_t filePos, uint32_t fileLength,
                uint32_t flags) override;

private:
    void open(const lChar16* name);
    void close(const lChar16* name);

    BkRtfParser* parser;
    bool inSection = false;
    bool inTitle = false;
    bool inPara = false;
    bool lastWasSpace = false;
    bool titleAllowed = true;
    bool titleIsSubtitle = false;
};

#endif
