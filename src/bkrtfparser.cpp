// The RTF tokenizer, the group stack and the document destination.
#include "bkrtfparser.h"

#include <cstring>

#include "bkrtfparser_imp.h"

namespace {

// Slots of group stack entries that are not properties.
const int32_t GROUP_MARK = -1;
const int32_t DESTINATION_SLOT = -2;
// Bit of a mark's saved-slot mask for the destination.
const int32_t DESTINATION_SAVED_BIT = 1 << RTF_PROP_COUNT;
// Parameters are cut to this size (RTF's own are 16-bit; \binN is larger).
const int64_t MAX_PARAMETER = 0x7FFFFFFF;
const int INITIAL_CODE_PAGE = 1251;

const lChar16 SEPARATOR_TEXT[] = L"* * *";

bool isLetter(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool isDigit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

int hexValue(unsigned char byte) {
    if (isDigit(byte)) return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

void openElement(BkXMLParserCallback* callback, const lChar16* name) {
    callback->OnElementOpen(L"", name);
}

void closeElement(BkXMLParserCallback* callback, const lChar16* name) {
    callback->OnElementClose(L"", name);
}

}  // namespace

// ------------------------------------------------------- the destination

void BkRtfDefDestination::open(const lChar16* name) {
    openElement(parser->getCallback(), name);
}

void BkRtfDefDestination::close(const lChar16* name) {
    closeElement(parser->getCallback(), name);
}

void BkRtfDefDestination::OnAction(int code) {
    if (code == RTF_ACTION_PARAGRAPH_DEFAULTS) {
        parser->resetParagraphProperties();
        return;
    }
    if (code != RTF_ACTION_END_PARAGRAPH && code != RTF_ACTION_END_DOCUMENT) return;
    if (inPara) {
        close(L"p");
        inPara = false;
    }
    if (inTitle) {
        close(titleIsSubtitle ? L"subtitle" : L"title");
        inTitle = false;
    }
    if (code == RTF_ACTION_END_DOCUMENT && inSection) {
        close(L"section");
        inSection = false;
    }
}

void BkRtfDefDestination::OnText(const lChar16* chars, int length, uint32_t filePos,
                                 uint32_t fileLength, uint32_t flags) {
    lString16 run(chars, length);
    // A paragraph never starts with a space, so blanks between paragraphs
    // open nothing.
    run.collapseSpaces(inPara && !lastWasSpace, true, false);
    if (run.empty()) return;
    const bool centred = parser->getProperty(RTF_PROP_ALIGNMENT) == RTF_ALIGN_CENTRED;
    const bool separator = run == SEPARATOR_TEXT;
    // Rule: the first centred paragraph after text starts a new section;
    // the centred paragraphs that follow it are titles of the same section.
    if (!inPara && titleAllowed && centred && !separator) OnAction(RTF_ACTION_END_DOCUMENT);
    if (!inSection) {
        open(L"section");
        inSection = true;
    }
    if (!inPara && !inTitle && centred) {
        titleIsSubtitle = separator;
        open(titleIsSubtitle ? L"subtitle" : L"title");
        inTitle = true;
        titleAllowed = false;
    }
    if (!inPara) {
        if (!inTitle) titleAllowed = true;
        open(L"p");
        inPara = true;
        lastWasSpace = false;
    }
    const bool bold = parser->getProperty(RTF_PROP_BOLD) != 0;
    const bool italic = parser->getProperty(RTF_PROP_ITALIC) != 0;
    const lChar16* script = parser->getProperty(RTF_PROP_SUBSCRIPT)     ? L"sub"
                            : parser->getProperty(RTF_PROP_SUPERSCRIPT) ? L"sup"
                                                                        : nullptr;
    if (bold) open(L"strong");
    if (italic) open(L"emphasis");
    if (script) open(script);
    parser->getCallback()->OnText(run.c_str(), run.length(), filePos, fileLength, flags);
    if (script) close(script);
    if (italic) close(L"emphasis");
    if (bold) close(L"strong");
    lastWasSpace = run[run.length() - 1] == ' ';
}

// ------------------------------------------------------------ the parser

BkRtfParser::BkRtfParser(SharedRef<BkStream> input, BkXMLParserCallback* target)
    : BkFileParserBase(input), callback(target), skipped(new BkRtfNullDestination()) {
    resetState();
}

BkRtfParser::~BkRtfParser() {}

int BkRtfParser::controlWordCount() {
    return rtfControlWordCount;
}

const char* BkRtfParser::controlWordName(int index) {
    return rtfControlWords[index].name;
}

void BkRtfParser::resetState() {
    for (int32_t& value : properties)
        value = 0;
    properties[RTF_PROP_UNICODE_SKIP] = 1;
    properties[RTF_PROP_CODE_PAGE] = INITIAL_CODE_PAGE;
    codeTable = charsetTableByNumber(INITIAL_CODE_PAGE);
    groupStack.clear();
    innermostMark = -1;
    groupsBeyondStack = 0;
    document.reset(new BkRtfDefDestination(this));
    destination = document.get();
    infoTitle.reset(new BkRtfCaptureDestination());
    infoAuthor.reset(new BkRtfCaptureDestination());
    textLength = 0;
    unicodeSkipLeft = 0;
    binaryLeft = 0;
    nextWordIgnorable = false;
    structureError = false;
}

bool BkRtfParser::CheckFormat() {
    Reset();
    FillBuffer(50);
    const bool isRtf = bufLen >= 5 && memcmp(buf, "{\\rtf", 5) == 0;
    Reset();
    return isRtf;
}

bool BkRtfParser::Parse() {
    Reset();
    resetState();
    if (!callback) return false;
    if (text.empty()) text.resize(TEXT_BUFFER_CHARS);

    callback->OnParseStart(this);
    openElement(callback, L"?xml");
    callback->OnAttribute(L"", L"version", L"1.0");
    callback->OnAttribute(L"", L"encoding", L"utf-8");
    closeElement(callback, L"?xml");
    openElement(callback, L"FictionBook");
    openElement(callback, L"body");

    const bool readOk = parseLoop();

    flushText();
    // A truncated file leaves groups open: unwinding them brings the
    // document destination back, which then closes what it opened.
    while (!groupStack.empty())
        closeGroup();
    destination->OnAction(RTF_ACTION_END_DOCUMENT);
    closeElement(callback, L"body");
    writeDescription();
    closeElement(callback, L"FictionBook");
    callback->OnParseStop();
    std::vector<lChar16>().swap(text);
    return readOk;
}

bool BkRtfParser::parseLoop() {
    bool readOk = true;
    while (!stopFlag) {
        // After a failed read the bytes already buffered are still parsed;
        // the stream then counts as ended there.
        if (bufLen - bufPos <= REFILL_BELOW_BYTES && !FillBuffer(READ_STEP)) readOk = false;
        if (bufPos >= bufLen) break;
        if (binaryLeft > 0) {
            const uint32_t available = static_cast<uint32_t>(bufLen - bufPos);
            const uint32_t skip = binaryLeft < available ? binaryLeft : available;
            bufPos += static_cast<int>(skip);
            binaryLeft -= skip;
            continue;
        }
        tokenStartPos = GetFilePos();
        const unsigned char byte = buf[bufPos];
        if (byte == '{') {
            ++bufPos;
            flushText();
            openGroup();
        } else if (byte == '}') {
            ++bufPos;
            flushText();
            closeGroup();
        } else if (byte == '\\') {
            readBackslash();
        } else {
            ++bufPos;
            // Raw line breaks are layout of the file, not of the text.
            if (byte >= 32) addByte(byte);
        }
    }
    return readOk;
}

void BkRtfParser::readBackslash() {
    ++bufPos;
    if (bufPos >= bufLen) return;  // a lone backslash at the end
    const unsigned char next = buf[bufPos];
    if (next == '\'') {
        const int high = bufPos + 1 < bufLen ? hexValue(buf[bufPos + 1]) : -1;
        const int low = bufPos + 2 < bufLen ? hexValue(buf[bufPos + 2]) : -1;
        if (high >= 0 && low >= 0) {
            bufPos += 3;
            addByte(static_cast<unsigned>(high * 16 + low));
        } else {
            // Not a hexadecimal escape: kept as the text it is.
            ++bufPos;
            addByte('\\');
            addByte('\'');
        }
        return;
    }
    if (next == '*') {
        ++bufPos;
        nextWordIgnorable = true;
        return;
    }
    if (isLetter(next)) {
        readControlWord();
        return;
    }
    ++bufPos;
    if (next == '{' || next == '}' || next == '\\') {
        addByte(next);  // an escaped special character is text
        return;
    }
    const char name[2] = {static_cast<char>(next), 0};
    handleControlWord(name, false, 0);
}

void BkRtfParser::readControlWord() {
    char name[MAX_CONTROL_WORD + 1];
    int nameLength = 0;
    while (bufPos < bufLen && isLetter(buf[bufPos])) {
        if (nameLength < MAX_CONTROL_WORD) name[nameLength++] = static_cast<char>(buf[bufPos]);
        ++bufPos;
    }
    name[nameLength] = 0;
    bool hasParameter = false;
    bool negative = false;
    int64_t parameter = 0;
    if (bufPos + 1 < bufLen && buf[bufPos] == '-' && isDigit(buf[bufPos + 1])) {
        negative = true;
        ++bufPos;
    }
    while (bufPos < bufLen && isDigit(buf[bufPos])) {
        hasParameter = true;
        parameter = parameter * 10 + (buf[bufPos] - '0');
        if (parameter > MAX_PARAMETER) parameter = MAX_PARAMETER;
        ++bufPos;
    }
    if (bufPos < bufLen && buf[bufPos] == ' ') ++bufPos;  // the delimiter
    const int value = static_cast<int>(negative ? -parameter : parameter);
    if (strcmp(name, "u") == 0 && hasParameter) {
        nextWordIgnorable = false;
        addUnicode(value);
    } else if (strcmp(name, "bin") == 0) {
        // Raw picture bytes: whatever they hold is not markup.
        nextWordIgnorable = false;
        if (hasParameter && value > 0) binaryLeft = static_cast<uint32_t>(value);
    } else {
        handleControlWord(name, hasParameter, value);
    }
}

void BkRtfParser::handleControlWord(const char* name, bool hasParameter, int parameter) {
    const bool ignorable = nextWordIgnorable;
    nextWordIgnorable = false;
    const BkRtfControlWord* word = findRtfControlWord(name);
    if (!word) {
        if (ignorable) replaceDestination(skipped.get());
        return;
    }
    switch (word->kind) {
        case RTF_WORD_CHARACTER:
            if (word->value == 13) {
                addChar(13);
            } else {
                addFallbackChar(static_cast<lChar16>(word->value));
            }
            break;
        case RTF_WORD_PROPERTY:
            flushText();
            setProperty(word->slot, hasParameter ? parameter : word->value);
            break;
        case RTF_WORD_DESTINATION:
            if (word->value == RTF_DEST_SKIPPED) {
                replaceDestination(skipped.get());
            } else if (word->value == RTF_DEST_INFO_TITLE) {
                captureInfoField(infoTitle.get());
            } else if (word->value == RTF_DEST_INFO_AUTHOR) {
                captureInfoField(infoAuthor.get());
            } else {
                flushText();
                setProperty(RTF_PROP_DROP_TEXT, word->value == RTF_DEST_ANSI_TEXT ? 1 : 0);
            }
            break;
        case RTF_WORD_ACTION:
            flushText();
            destination->OnAction(word->value);
            break;
    }
}

// ------------------------------------------------------------------ text

void BkRtfParser::addByte(unsigned byte) {
    if (unicodeSkipLeft > 0) {
        --unicodeSkipLeft;
        return;
    }
    if (properties[RTF_PROP_DROP_TEXT]) return;
    const lChar16 ch = byte >= 0x80 ? codeTable[byte - 0x80] : static_cast<lChar16>(byte);
    if (ch) addChar(ch);
}

void BkRtfParser::addFallbackChar(lChar16 ch) {
    // A character word after \uN is part of its fallback text.
    if (unicodeSkipLeft > 0) {
        --unicodeSkipLeft;
        return;
    }
    addChar(ch);
}

void BkRtfParser::addUnicode(int parameter) {
    lChar16 ch = static_cast<lChar16>(parameter & 0xFFFF);
    // Characters beyond the Basic Multilingual Plane come as a surrogate
    // pair: one replacement character stands for both halves.
    if (ch >= 0xD800 && ch <= 0xDBFF) ch = 0xFFFD;
    if (ch != 0 && !(ch >= 0xDC00 && ch <= 0xDFFF)) addChar(ch);
    unicodeSkipLeft = properties[RTF_PROP_UNICODE_SKIP] > 0 ? properties[RTF_PROP_UNICODE_SKIP] : 0;
}

void BkRtfParser::addChar(lChar16 ch) {
    if (ch == 13 || textLength > TEXT_BUFFER_CHARS - 2) {
        flushText();
        destination->OnAction(RTF_ACTION_END_PARAGRAPH);
        if (ch == 13) return;
    }
    if (textLength == 0) textStartPos = tokenStartPos;
    text[textLength++] = ch;
}

void BkRtfParser::flushText() {
    if (textLength == 0) return;
    destination->OnText(text.data(), textLength, textStartPos, GetFilePos() - textStartPos, 0);
    textLength = 0;
}

// ---------------------------------------------------------------- groups

void BkRtfParser::openGroup() {
    unicodeSkipLeft = 0;  // a fallback never reaches past its group
    if (groupsBeyondStack > 0 || static_cast<int>(groupStack.size()) >= MAX_GROUP_STACK) {
        ++groupsBeyondStack;
        structureError = true;
        return;
    }
    // A mark's value records which slots its group has saved.
    groupStack.push_back({GROUP_MARK, 0, nullptr});
    innermostMark = static_cast<int>(groupStack.size()) - 1;
}

void BkRtfParser::closeGroup() {
    unicodeSkipLeft = 0;
    if (groupsBeyondStack > 0) {
        --groupsBeyondStack;
        return;
    }
    if (innermostMark < 0) {
        structureError = true;  // a "}" without its "{"
        return;
    }
    while (static_cast<int>(groupStack.size()) > innermostMark + 1) {
        const GroupEntry entry = groupStack.back();
        groupStack.pop_back();
        if (entry.slot == DESTINATION_SLOT) {
            destination = static_cast<BkRtfDestination*>(const_cast<void*>(entry.saved));
        } else {
            properties[entry.slot] = entry.value;
            if (entry.slot == RTF_PROP_CODE_PAGE)
                codeTable = static_cast<const lChar16*>(entry.saved);
        }
    }
    groupStack.pop_back();  // the mark
    // The enclosing group's mark lies below at most its saved slots.
    innermostMark = static_cast<int>(groupStack.size()) - 1;
    while (innermostMark >= 0 && groupStack[innermostMark].slot != GROUP_MARK)
        --innermostMark;
}

bool BkRtfParser::saveInGroup(int slot, int32_t value, const void* saved) {
    if (groupsBeyondStack > 0) {
        // Inside groups the stack could not hold: their changes could not
        // be undone, so they are not made.
        return false;
    }
    if (innermostMark < 0) return true;  // top level: nothing to restore later
    GroupEntry& mark = groupStack[innermostMark];
    const int32_t bit = slot == DESTINATION_SLOT ? DESTINATION_SAVED_BIT : (1 << slot);
    // The first value a group saves is the one its end restores, so each
    // slot is saved once per group and the stack stays bounded by depth.
    if (mark.value & bit) return true;
    if (static_cast<int>(groupStack.size()) >= MAX_GROUP_STACK) {
        structureError = true;
        return false;
    }
    mark.value |= bit;
    groupStack.push_back({slot, value, saved});
    return true;
}

void BkRtfParser::setProperty(int slot, int value) {
    if (slot == RTF_PROP_CODE_PAGE) {
        setCodePage(value);
        return;
    }
    if (!saveInGroup(slot, properties[slot], nullptr)) return;
    properties[slot] = value;
    if (slot == RTF_PROP_LANGUAGE || slot == RTF_PROP_DEFAULT_LANGUAGE) {
        setCodePage(codePageByLanguage(value));
    }
}

void BkRtfParser::setCodePage(int number) {
    if (!saveInGroup(RTF_PROP_CODE_PAGE, properties[RTF_PROP_CODE_PAGE], codeTable)) return;
    properties[RTF_PROP_CODE_PAGE] = number;
    codeTable = charsetTableByNumber(number);
}

void BkRtfParser::writeDescription() {
    lString16 title = infoTitle->value();
    lString16 author = infoAuthor->value();
    if (title.empty() && author.empty()) return;
    // After the body: the \info group is only known once the header is read.
    openElement(callback, L"description");
    openElement(callback, L"title-info");
    if (!author.empty()) {
        openElement(callback, L"author");
        openElement(callback, L"first-name");
        callback->OnText(author.c_str(), author.length(), 0, 0, 0);
        closeElement(callback, L"first-name");
        closeElement(callback, L"author");
    }
    if (!title.empty()) {
        openElement(callback, L"book-title");
        callback->OnText(title.c_str(), title.length(), 0, 0, 0);
        closeElement(callback, L"book-title");
    }
    closeElement(callback, L"title-info");
    closeElement(callback, L"description");
}

void BkRtfParser::captureInfoField(BkRtfCaptureDestination* field) {
    if (destination != skipped.get()) return;
    flushText();
    field->startValue();
    replaceDestination(field);
}

void BkRtfParser::replaceDestination(BkRtfDestination* replacement) {
    flushText();
    if (!saveInGroup(DESTINATION_SLOT, 0, destination)) return;
    destination = replacement;
}

void BkRtfParser::resetParagraphProperties() {
    for (int slot : {RTF_PROP_BOLD, RTF_PROP_SUBSCRIPT, RTF_PROP_SUPERSCRIPT, RTF_PROP_ITALIC,
                     RTF_PROP_UNUSED, RTF_PROP_ALIGNMENT}) {
        setProperty(slot, 0);
    }
    // Without a declared default language the code page of \ansicpg (or
    // the initial one) stays.
    if (properties[RTF_PROP_DEFAULT_LANGUAGE] != 0) {
        setProperty(RTF_PROP_LANGUAGE, properties[RTF_PROP_DEFAULT_LANGUAGE]);
    }
}
