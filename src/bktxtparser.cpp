// Plain text: the line reader, the layout detection and the paragraph rules.
#include "bktxtparser.h"

#include <climits>

#include "bklog.h"

namespace {

const int TAB_WIDTH = 8;
// A paragraph of the empty-line layout spans at most this many lines more
// than its first; the indented layout one line less.
const int MAX_PARA_EXTRA_LINES = 30;
// Refill the queue when this many lines or fewer follow the current one.
const int REFILL_LOOKAHEAD = 30;
const int REFILL_BATCH = 200;
const int PARA_PER_LINE_BATCH = 100;
// Layout detection needs at least this many lines (and non-empty lines).
const int MIN_LINES_FOR_LAYOUT = 10;
// Wider average lines mean one paragraph per line.
const int MAX_AVERAGE_RIGHT = 79;
// More than this percentage of indented (empty) lines selects the layout.
const int LAYOUT_PERCENT = 5;
// Text shorter than this, alone between empty lines, is a title.
const int MAX_SINGLE_LINE_TITLE = 70;
// The first two paragraphs are titles when no longer than this.
const int MAX_OPENING_TITLE = 49;
// Paragraphs shorter than this are titles.
const int MIN_TEXT_PARAGRAPH = 4;
// Heading lines are shorter than this.
const int MAX_HEADING_LENGTH = 80;
// A heading word followed by neither a number nor the end of the line
// makes a heading only in a line of at most this many words.
const int MAX_HEADING_WORDS = 3;

const lChar16 SEPARATOR_TEXT[] = L"* * *";

bool isBlank(lChar16 ch) {
    return ch == ' ' || ch == '\t';
}

bool isLetter(lChar16 ch) {
    return (charProps(ch) & (CH_PROP_UPPER | CH_PROP_LOWER)) != 0;
}

// Dialogue and short sentences: a line that starts with a dash or ends
// like a sentence is prose, even alone between empty lines.
bool looksLikeProse(const lString16& text) {
    lString16 trimmed(text);
    trimmed.trim();
    if (trimmed.empty()) return false;
    static const lChar16 openings[] = L"-\x2013\x2014";
    static const lChar16 endings[] = L".,!?;:)]\x2026\x00BB\"\x201D\x2019";
    for (const lChar16* p = openings; *p; ++p) {
        if (trimmed[0] == *p) return true;
    }
    for (const lChar16* p = endings; *p; ++p) {
        if (trimmed[trimmed.length() - 1] == *p) return true;
    }
    return false;
}

bool isSeparator(const lString16& text) {
    return text == SEPARATOR_TEXT;
}

void open(BkXMLParserCallback* callback, const lChar16* name) {
    callback->OnElementOpen(L"", name);
}

void close(BkXMLParserCallback* callback, const lChar16* name) {
    callback->OnElementClose(L"", name);
}

void openClose(BkXMLParserCallback* callback, const lChar16* name, const lString16& text,
               uint32_t flags) {
    open(callback, name);
    if (!text.empty()) callback->OnText(text.c_str(), text.length(), 0, 0, flags);
    close(callback, name);
}

// Removes separator and heading marks from the line's cells (see
// BkTextFileLine::LINE_MARKED); returns the flag when the line was marked.
uint32_t unmarkLine(lChar16* cells, int& length) {
    int first = 0;
    while (first < length && isBlank(cells[first]))
        ++first;
    if (first == length) return 0;
    if (cells[first] == 0x14 && cells[length - 1] == 0x15 && length - 1 > first) {
        int kept = length - 1 - (first + 1);
        for (int i = 0; i < kept; ++i)
            cells[i] = cells[first + 1 + i];
        length = kept;
        return BkTextFileLine::LINE_MARKED;
    }
    const lChar16 mark = cells[first];
    if (mark != '*' && mark != '-' && mark != '=') return 0;
    for (int i = first + 1; i < length; ++i) {
        if (cells[i] != mark && !isBlank(cells[i])) return 0;
    }
    length = 0;
    for (const lChar16* p = SEPARATOR_TEXT; *p; ++p)
        cells[length++] = *p;
    return BkTextFileLine::LINE_MARKED;
}

void measureLine(const lChar16* cells, int length, BkTextFileLine& line) {
    int column = 0;
    int left = -1;
    int right = 0;
    for (int i = 0; i < length; ++i) {
        if (cells[i] == '\t') {
            column = (column / TAB_WIDTH + 1) * TAB_WIDTH;
            continue;
        }
        if (cells[i] != ' ') {
            if (left < 0) left = column;
            right = column + 1;
        }
        ++column;
    }
    line.lpos = static_cast<uint16_t>(left < 0 ? 0 : left);
    line.rpos = static_cast<uint16_t>(right);
}

bool isRomanDigit(lChar16 ch) {
    return ch == 'i' || ch == 'v' || ch == 'x' || ch == 'l' || ch == 'c' || ch == 'd' || ch == 'm';
}

// Numbers written out as words, lower case, as headings spell them
// ("CHAPTER ONE", "Часть вторая").
const lChar16* const kNumberWords[] = {
    L"one",
    L"two",
    L"three",
    L"four",
    L"five",
    L"six",
    L"seven",
    L"eight",
    L"nine",
    L"ten",
    L"eleven",
    L"twelve",
    L"thirteen",
    L"fourteen",
    L"fifteen",
    L"sixteen",
    L"seventeen",
    L"eighteen",
    L"nineteen",
    L"twenty",
    L"first",
    L"second",
    L"third",
    L"fourth",
    L"fifth",
    L"sixth",
    L"seventh",
    L"eighth",
    L"ninth",
    L"tenth",
    L"last",
    L"\x043F\x0435\x0440\x0432\x0430\x044F",                    // первая
    L"\x0432\x0442\x043E\x0440\x0430\x044F",                    // вторая
    L"\x0442\x0440\x0435\x0442\x044C\x044F",                    // третья
    L"\x0447\x0435\x0442\x0432\x0435\x0440\x0442\x0430\x044F",  // четвертая
    L"\x043F\x044F\x0442\x0430\x044F",                          // пятая
    L"\x043F\x0435\x0440\x0432\x044B\x0439",                    // первый
    L"\x0432\x0442\x043E\x0440\x043E\x0439",                    // второй
    L"\x0442\x0440\x0435\x0442\x0438\x0439",                    // третий
};

bool isDigit(lChar16 ch) {
    return ch >= '0' && ch <= '9';
}

enum NumberKind { NO_NUMBER, NUMERAL, NUMBER_WORD };

// The number that starts at `pos` of the lower-cased text: digits or a Roman
// numeral (NUMERAL), a number word (NUMBER_WORD), or none. A number stands
// whole: no letter follows it. `end` gets the position after it.
NumberKind numberAt(const lString16& text, int pos, int& end) {
    const int length = text.length();
    end = pos;
    while (end < length && isDigit(text[end]))
        ++end;
    if (end == pos) {
        while (end < length && isRomanDigit(text[end]))
            ++end;
    }
    if (end > pos && (end == length || !isLetter(text[end]))) return NUMERAL;
    for (const lChar16* word : kNumberWords) {
        int i = 0;
        while (word[i] && pos + i < length && text[pos + i] == word[i])
            ++i;
        if (!word[i] && (pos + i == length || !isLetter(text[pos + i]))) {
            end = pos + i;
            return NUMBER_WORD;
        }
    }
    return NO_NUMBER;
}

// Whether only blanks and punctuation (no letter or digit) follow `pos`.
bool nothingMoreFrom(const lString16& text, int pos) {
    for (int i = pos; i < text.length(); ++i) {
        if (isLetter(text[i]) || isDigit(text[i])) return false;
    }
    return true;
}

// Whether a separating mark (".", ":", a dash) comes right after `pos`,
// blanks aside: "ONE. THE BEGINNING", "Two: a title".
bool separatorAt(const lString16& text, int pos) {
    while (pos < text.length() && isBlank(text[pos]))
        ++pos;
    if (pos >= text.length()) return false;
    lChar16 ch = text[pos];
    return ch == '.' || ch == ':' || ch == '-' || ch == 0x2013 || ch == 0x2014;
}

// Whether the lower-cased `text` begins with `word` (lower case) standing
// whole and followed by what a heading has. A line that began with a capital
// letter (`capitalised`) may go on after the word with: nothing; digits or a
// Roman numeral and anything ("Chapter 5", "Part I. Youth"); a number word
// alone or before a separating mark ("CHAPTER ONE. THE BEGINNING"); or at
// most MAX_HEADING_WORDS words in all ("Chapter the Last"). A line in lower
// case only with a number and nothing else ("chapter 2", "глава 5").
// Wrapped prose that happens to start with the word ("Part of the evening
// was spent ...", "Part one of the plan ...") does not qualify.
bool isHeadingWith(const lString16& text, const lChar16* word, bool capitalised) {
    const int length = text.length();
    int pos = 0;
    for (; word[pos]; ++pos) {
        if (pos >= length || text[pos] != word[pos]) return false;
    }
    if (pos < length && isLetter(text[pos])) return false;
    while (pos < length && !isLetter(text[pos]) && !isDigit(text[pos]))
        ++pos;
    if (pos == length) return capitalised;
    int end = pos;
    NumberKind number = numberAt(text, pos, end);
    if (!capitalised) return number != NO_NUMBER && nothingMoreFrom(text, end);
    if (number == NUMERAL) return true;
    if (number == NUMBER_WORD && (nothingMoreFrom(text, end) || separatorAt(text, end)))
        return true;
    int words = 0;
    for (int i = 0; i < length; ++i) {
        if (!isBlank(text[i]) && (i == 0 || isBlank(text[i - 1]))) ++words;
    }
    return words <= MAX_HEADING_WORDS;
}

}  // namespace

// ---------------------------------------------------------------- headings

int detectHeadingLevel(const lString16& text) {
    lString16 trimmed(text);
    trimmed.trim();
    const int length = trimmed.length();
    if (length == 0 || length >= MAX_HEADING_LENGTH) return 0;
    if (trimmed[0] >= '0' && trimmed[0] <= '9') {
        int dots = 0;
        for (int i = 0; i < length; ++i) {
            if (trimmed[i] == '.') {
                ++dots;
            } else if (trimmed[i] < '0' || trimmed[i] > '9') {
                return 0;
            }
        }
        return 4 + dots;
    }
    // Wrapped prose such as "particularly ..." or "part of his mind ..."
    // stays prose: a line in lower case needs a number after the word.
    const bool capitalised = (charProps(trimmed[0]) & CH_PROP_UPPER) != 0;
    struct HeadingWord {
        const lChar16* word;
        int level;
    };
    static const HeadingWord words[] = {
        {L"volume", 1},
        {L"vol", 1},
        {L"\x0442\x043E\x043C", 1},  // том
        {L"part", 2},
        {L"\x0447\x0430\x0441\x0442\x044C", 2},  // часть
        {L"chapter", 3},
        {L"\x0433\x043B\x0430\x0432\x0430", 3},  // глава
    };
    trimmed.toLower();
    for (const HeadingWord& heading : words) {
        if (isHeadingWith(trimmed, heading.word, capitalised)) return heading.level;
    }
    return 0;
}

// ------------------------------------------------------------- the reader

BkTextParser::BkTextParser(SharedRef<BkStream> input, BkXMLParserCallback* target)
    : BkTextFileBase(input) {
    SetCallback(target);
}

bool BkTextParser::ReadLine(int maxLength, BkTextFileLine& line) {
    // Room for maxLength characters of the widest encoding, so that the
    // loop below rarely has to refill.
    const int lookahead = 4 * maxLength + 16;
    if (bufLen - bufPos < lookahead) FillBuffer(lookahead < REFILL_STEP ? REFILL_STEP : lookahead);
    if (bufPos >= bufLen) return false;
    if (static_cast<int>(lineCells.size()) < maxLength) lineCells.resize(maxLength);
    lChar16* cells = lineCells.data();

    uint32_t start = GetFilePos();
    uint32_t flags = 0;
    int length = 0;
    int breakLength = 0;  // characters up to the last blank, 0 when none
    uint32_t breakPos = 0;
    for (;;) {
        if (bufPos >= bufLen) {
            RefillIfLow();
            if (bufPos >= bufLen) {
                flags |= BkTextFileLine::LINE_EOL;
                break;
            }
        }
        const uint32_t before = GetFilePos();
        const lChar16 ch = ReadChar();
        if (ch == '\r' || ch == '\n') {
            // CR LF and LF CR are one break; a second identical one is not.
            const lChar16 pair = ch == '\r' ? '\n' : '\r';
            const uint32_t after = GetFilePos();
            if (bufPos < bufLen || (RefillIfLow() && bufPos < bufLen)) {
                if (ReadChar() != pair) SeekFilePos(after);
            }
            flags |= BkTextFileLine::LINE_EOL;
            break;
        }
        if (length == maxLength) {
            SeekFilePos(before);
            if (breakLength > 0) {
                length = breakLength;
                SeekFilePos(breakPos);
            }
            break;
        }
        if (ch == 0xFEFF && before == 0) {
            start = GetFilePos();  // the byte order mark is not text
            continue;
        }
        if (ch == 0) continue;
        cells[length++] = ch;
        if (isBlank(ch)) {
            breakLength = length;
            breakPos = GetFilePos();
        }
    }
    line.fpos = start;
    line.fsize = GetFilePos() - start;
    flags |= unmarkLine(cells, length);
    line.flags = flags;
    line.text.assign(cells, length);
    measureLine(cells, length, line);
    return true;
}

bool BkTextParser::CheckFormat() {
    Reset();
    if (!AutodetectEncoding()) return false;
    encodingDetected = true;
    Reset();
    FillBuffer(CHECK_SAMPLE_SIZE);
    int decoded = 0;
    int blanks = 0;
    bool accepted = true;
    const int sampleEnd = bufLen < CHECK_SAMPLE_SIZE ? bufLen : CHECK_SAMPLE_SIZE;
    while (decoded < CHECK_SAMPLE_SIZE && bufFileOffset == 0 && bufPos < sampleEnd) {
        const lChar16 ch = ReadChar();
        ++decoded;
        if (ch > 32) continue;
        if (ch == ' ' || ch == '\t') {
            ++blanks;
            continue;
        }
        // Bell, backspace, line and page breaks and the marks some old
        // texts carry are allowed; other control characters mean binary data.
        if (ch != 7 && ch != 8 && ch != 10 && ch != 12 && ch != 13 && ch != 20 && ch != 21 &&
            ch != 30) {
            accepted = false;
            break;
        }
    }
    Reset();
    return accepted && decoded > CHECK_MIN_CHARS && blanks >= decoded / 16;
}

bool BkTextParser::Parse() {
    Reset();
    if (!encodingDetected) {
        AutodetectEncoding();
        encodingDetected = true;
    }
    BkXMLParserCallback* target = GetCallback();
    if (!target) return false;
    BkTextLineQueue queue(this, MAX_LINE_LENGTH);
    queue.ReadLines(BkTextLineQueue::FIRST_BATCH_LINES);
    queue.detectFormatFlags();

    target->OnParseStart(this);
    open(target, L"?xml");
    target->OnAttribute(L"", L"version", L"1.0");
    target->OnAttribute(L"", L"encoding", charsetName.c_str());
    target->OnEncodingSet(charsetName.c_str(), GetCharsetTable());
    close(target, L"?xml");
    open(target, L"FictionBook");
    open(target, L"description");
    open(target, L"title-info");
    queue.detectBookDescription(target);
    close(target, L"title-info");
    close(target, L"description");
    open(target, L"body");
    queue.doTextImport(target);
    close(target, L"body");
    close(target, L"FictionBook");
    target->OnParseStop();
    return true;
}

// --------------------------------------------------------- the line queue

BkTextLineQueue::BkTextLineQueue(BkTextParser* source, int maxLength)
    : file(source), maxLineLength(maxLength) {}

bool BkTextLineQueue::ReadLines(int wanted) {
    int read = 0;
    while (read < wanted && !endReached) {
        BkTextFileLine next;
        if (!file->ReadLine(maxLineLength, next)) {
            endReached = true;
            break;
        }
        lines.add(new BkTextFileLine(std::move(next)));
        ++read;
    }
    return read > 0;
}

void BkTextLineQueue::RemoveLines(int wanted) {
    const int n = wanted < count() ? wanted : count();
    if (n <= 0) return;
    lines.remove(0, n);
    removedCount += n;
}

void BkTextLineQueue::detectFormatFlags() {
    formatFlags = TEXT_FORMAT_DEFAULT;
    const int n = count();
    if (n < MIN_LINES_FOR_LAYOUT) return;
    int emptyLines = 0;
    int nonEmptyLines = 0;
    int64_t sumRight = 0;
    minLeft = INT_MAX;
    maxRight = 0;
    for (int i = 0; i < n; ++i) {
        const BkTextFileLine* current = lines[i];
        if (current->isEmpty()) {
            ++emptyLines;
            continue;
        }
        ++nonEmptyLines;
        if (current->lpos < minLeft) minLeft = current->lpos;
        if (current->rpos > maxRight) maxRight = current->rpos;
        sumRight += current->rpos;
    }
    if (nonEmptyLines < MIN_LINES_FOR_LAYOUT) {
        minLeft = 0;
        formatFlags = 0;
        return;
    }
    int indented = 0;
    for (int i = 0; i < n; ++i) {
        if (lines[i]->lpos > minLeft) ++indented;
    }
    // Averages over all lines, empty ones included.
    if (sumRight / n > MAX_AVERAGE_RIGHT) {
        formatFlags = 0;
        return;
    }
    const int indentPercent = indented * 100 / n;
    const int emptyPercent = emptyLines * 100 / n;
    int flags = (emptyPercent > LAYOUT_PERCENT ? TEXT_FORMAT_EMPTY_LINE_PARAS : 0) |
                (indentPercent > LAYOUT_PERCENT ? TEXT_FORMAT_INDENTED_PARAS : 0);
    OMLog::debug("detectFormatFlags() min_left=%d, max_right=%d, ident=%d, empty=%d, flags=%d",
                 minLeft, maxRight, indentPercent, emptyPercent, flags);
    formatFlags = flags ? flags : TEXT_FORMAT_DEFAULT;
}

// ------------------------------------------------------ book description

namespace {

// Header openings: the old form and the current one.
const lChar16* const GUTENBERG_OPENINGS[] = {
    L"the project gutenberg etext of ",
    L"the project gutenberg ebook of ",
};
const lChar16 GUTENBERG_BY[] = L", by ";

int gutenbergOpeningLength(const lString16& line) {
    lString16 lowered(line);
    lowered.toLower();
    for (const lChar16* opening : GUTENBERG_OPENINGS) {
        if (lowered.startsWith(lString16(opening))) return lString16(opening).length();
    }
    return 0;
}

// The last line of the header: the old "*END*" line or the current
// "*** START OF ..." line.
bool endsGutenbergHeader(const lString16& text) {
    if (text.startsWith(lString16(L"*END*"))) return true;
    lString16 trimmed(text);
    trimmed.trim();
    return trimmed.startsWith(lString16(L"***")) && trimmed.find(lString16(L"START OF")) > 0;
}

}  // namespace

bool BkTextLineQueue::findGutenbergHeader() {
    int first = 0;
    while (first < count() && lines[first]->isEmpty())
        ++first;
    if (first == count()) return false;
    lString16 text(lines[first]->text);
    text.trim();
    const int opening = gutenbergOpeningLength(text);
    if (opening == 0) return false;
    lString16 rest(text, opening, text.length());
    const int by = rest.find(lString16(GUTENBERG_BY));
    if (by <= 0) return false;
    bookTitle = lString16(rest, 0, by);
    bookTitle.trim();
    bookAuthors = lString16(rest, by + lString16(GUTENBERG_BY).length(), rest.length());
    bookAuthors.trim();
    const int limit = count() < GUTENBERG_HEADER_LINES ? count() : GUTENBERG_HEADER_LINES;
    for (int i = first; i < limit; ++i) {
        if (!endsGutenbergHeader(lines[i]->text)) continue;
        int bodyStart = i + 1;
        while (bodyStart < count() && lines[bodyStart]->isEmpty())
            ++bodyStart;
        RemoveLines(bodyStart);
        break;
    }
    return true;
}

void BkTextLineQueue::findAuthorTitleLine() {
    int first = 0;
    while (first < count() && lines[first]->isEmpty())
        ++first;
    if (first < count()) {
        lString16 text(lines[first]->text);
        text.trim();
        const int dot = text.find(lString16(L". "));
        if (dot > 0) {
            lString16 title(text, dot + 2, text.length());
            title.trim();
            if (!title.empty() && !(charProps(title[title.length() - 1]) & CH_PROP_PUNCT)) {
                bookAuthors = lString16(text, 0, dot);
                bookTitle = title;
                return;
            }
        }
    }
    // No title line: the document view names the book (first heading, else
    // the file name).
    bookTitle.clear();
    bookAuthors.clear();
}

void BkTextLineQueue::emitAuthors(BkXMLParserCallback* callback) {
    StringList16 authors;
    split(bookAuthors, ',', true, authors);
    for (int i = 0; i < authors.count(); ++i) {
        StringList16 words;
        split(authors[i], ' ', true, words);
        lString16 firstName, middleName, lastName;
        if (words.count() > 0) firstName = words[0];
        if (words.count() == 2) lastName = words[1];
        if (words.count() >= 3) {
            middleName = words[1];
            lastName = words[2];
        }
        open(callback, L"author");
        openClose(callback, L"first-name", firstName, TEXT_PARA_FLAGS);
        openClose(callback, L"middle-name", middleName, TEXT_PARA_FLAGS);
        openClose(callback, L"last-name", lastName, TEXT_PARA_FLAGS);
        close(callback, L"author");
    }
}

void BkTextLineQueue::detectBookDescription(BkXMLParserCallback* callback) {
    if (!findGutenbergHeader()) findAuthorTitleLine();
    emitAuthors(callback);
    openClose(callback, L"book-title", bookTitle, 0);
}

// ------------------------------------------------------------- paragraphs

void BkTextLineQueue::refillBefore(int& index, int batch) {
    if (endReached || count() - 1 - index > REFILL_LOOKAHEAD) return;
    const int drop = index - 1;
    if (drop > 0) {
        RemoveLines(drop);
        index -= drop;
    }
    ReadLines(batch);
}

void BkTextLineQueue::closeSection(BkXMLParserCallback* callback) {
    if (!inSection) return;
    close(callback, L"section");
    inSection = false;
}

void BkTextLineQueue::doTextImport(BkXMLParserCallback* callback) {
    if (formatFlags & TEXT_FORMAT_INDENTED_PARAS) {
        DoIdentParaImport(callback);
    } else if (formatFlags & TEXT_FORMAT_EMPTY_LINE_PARAS) {
        DoEmptyLineParaImport(callback);
    } else {
        DoParaPerLineImport(callback);
    }
    closeSection(callback);
}

void BkTextLineQueue::importParagraphs(BkXMLParserCallback* callback, int batch,
                                       int (BkTextLineQueue::*lastLineOf)(int) const) {
    for (int first = 0; !file->IsStopped();) {
        refillBefore(first, batch);
        if (first >= count()) break;
        const int last = (this->*lastLineOf)(first);
        addPara(first, last, callback);
        first = last + 1;
    }
}

int BkTextLineQueue::lastOfEmptyLinePara(int first) const {
    int last = first;
    if (isHeading(first)) return last;
    // Up to and including the first empty line; a heading line stays for a
    // paragraph of its own.
    while (!lines[last]->isEmpty() && last + 1 < count() && last < first + MAX_PARA_EXTRA_LINES &&
           !isHeading(last + 1)) {
        ++last;
    }
    return last;
}

int BkTextLineQueue::lastOfIndentedPara(int first) const {
    int last = first;
    if (lines[first]->isEmpty() || isHeading(first)) return last;
    // Continuation lines are not indented beyond the left margin; an empty
    // line ends the paragraph and is left for the next.
    while (last + 1 < count() && last + 1 < first + MAX_PARA_EXTRA_LINES) {
        const BkTextFileLine* next = lines[last + 1];
        if (next->isEmpty() || next->lpos > minLeft || isHeading(last + 1)) break;
        ++last;
    }
    return last;
}

int BkTextLineQueue::lastOfLinePara(int first) const {
    return first;
}

void BkTextLineQueue::DoEmptyLineParaImport(BkXMLParserCallback* callback) {
    OMLog::debug("DoEmptyLineParaImport()");
    importParagraphs(callback, REFILL_BATCH, &BkTextLineQueue::lastOfEmptyLinePara);
}

void BkTextLineQueue::DoIdentParaImport(BkXMLParserCallback* callback) {
    OMLog::debug("DoIdentParaImport()");
    importParagraphs(callback, REFILL_BATCH, &BkTextLineQueue::lastOfIndentedPara);
}

void BkTextLineQueue::DoParaPerLineImport(BkXMLParserCallback* callback) {
    OMLog::debug("DoParaPerLineImport()");
    importParagraphs(callback, PARA_PER_LINE_BATCH, &BkTextLineQueue::lastOfLinePara);
}

void BkTextLineQueue::addPara(int first, int last, BkXMLParserCallback* callback) {
    // The paragraph's own lines: trailing empty lines (the separator of the
    // empty-line layout) do not count.
    int lastText = last;
    while (lastText > first && lines[lastText]->isEmpty())
        --lastText;
    const bool oneLine = lastText == first;
    const BkTextFileLine* head = lines[first];

    int length = 0;
    for (int i = first; i <= last; ++i)
        length += lines[i]->text.length() + 1;
    lString16 text;
    text.reserve(length);
    for (int i = first; i <= last; ++i) {
        text.append(lines[i]->text);
        text.append(1, '\n');
    }
    const uint32_t filePos = head->fpos;
    const uint32_t fileSize = lines[last]->fpos + lines[last]->fsize - filePos;

    // Rule: a short line alone between empty lines is a title, unless it
    // reads as a line of dialogue or a sentence (books that put empty lines
    // between all paragraphs have many of those).
    const bool singleLineTitle = oneLine && lastText + 1 < count() && !looksLikeProse(head->text) &&
                                 !((formatFlags & TEXT_FORMAT_INDENTED_PARAS) && head->lpos == 0) &&
                                 lines[lastText + 1]->isEmpty() &&
                                 (first == 0 || lines[first - 1]->isEmpty()) &&
                                 head->text.length() < MAX_SINGLE_LINE_TITLE;

    text.collapseSpaces(false, false, true);

    bool isTitle;
    if (oneLine && text.length() < MIN_TEXT_PARAGRAPH) {
        isTitle = true;
    } else {
        isTitle = (paraCount <= 1 && text.length() <= MAX_OPENING_TITLE) ||
                  (oneLine && (head->flags & BkTextFileLine::LINE_MARKED));
    }
    isTitle = isTitle || detectHeadingLevel(text) > 0 || singleLineTitle;

    if (text.empty()) {
        if (!((formatFlags & TEXT_FORMAT_EMPTY_LINE_PARAS) && isTitle)) {
            open(callback, L"empty-line");
            close(callback, L"empty-line");
        }
        return;
    }

    const lChar16* wrapper = nullptr;
    if (isTitle && !isSeparator(text)) {
        if (!inTitle) {
            closeSection(callback);
            open(callback, L"section");
            inSection = true;
        }
        inTitle = true;
        wrapper = L"title";
    } else if (isTitle) {
        inTitle = false;
        wrapper = L"subtitle";
    } else {
        inTitle = false;
    }
    if (wrapper) open(callback, wrapper);
    open(callback, L"p");
    callback->OnText(text.c_str(), text.length(), filePos, fileSize, TEXT_PARA_FLAGS);
    close(callback, L"p");
    if (wrapper) close(callback, wrapper);
    ++paraCount;
}
