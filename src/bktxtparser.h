// The plain-text importer: turns a text file of unknown encoding and layout
// into the events of a FictionBook (declaration, description with authors
// and book title, body with sections, titles, subtitles, paragraphs and
// empty lines).
//
// The encoding is detected from the first bytes; the file is then read as a
// queue of lines of at most MAX_LINE_LENGTH characters. The first batch of
// lines decides how paragraphs are laid out (one per line, starting with an
// indented line, or separated by empty lines). Headings ("Chapter 1",
// "Часть вторая", "12.3") and short lines between empty lines become section
// titles; separator lines ("* * *", "-----", "=====") become subtitles.
//
// Memory stays bounded by the line queue, not by the size of the book.
#ifndef OMBREL_BKTXTPARSER_H
#define OMBREL_BKTXTPARSER_H

#include <cstdint>
#include <vector>

#include "bkencoding.h"
#include "bkref.h"
#include "bkstring.h"
#include "bkxmlparser.h"

// One line of the file. Columns count one per character, a tab advancing to
// the next multiple of 8.
struct BkTextFileLine {
    // The line ended at a line break or at the end of the file.
    static const uint32_t LINE_EOL = 1;
    // A separator line (its text is then "* * *") or a heading marked with
    // the characters 0x14 ... 0x15 (the markers are removed).
    static const uint32_t LINE_MARKED = 0x2000;

    uint32_t fpos = 0;   // file position of the first byte
    uint32_t fsize = 0;  // bytes in the file, line break included
    uint32_t flags = 0;
    lString16 text;     // without the line break
    uint16_t lpos = 0;  // column of the first non-blank character, 0 when blank
    uint16_t rpos = 0;  // column after the last non-blank character, 0 when blank

    bool isEmpty() const { return lpos == rpos; }
};

// Layouts found by the line queue (bits).
enum BkTextFormatFlags : int {
    TEXT_FORMAT_PARA_PER_LINE = 1,
    TEXT_FORMAT_INDENTED_PARAS = 2,
    TEXT_FORMAT_EMPTY_LINE_PARAS = 4,
    TEXT_FORMAT_NO_LAYOUT = 16,
    TEXT_FORMAT_DEFAULT = TEXT_FORMAT_PARA_PER_LINE | TEXT_FORMAT_NO_LAYOUT,
};

// Flags passed with OnText: paragraph text and author names are to have
// spaces collapsed and line-end hyphens dropped; the book title carries 0.
const uint32_t TEXT_PARA_FLAGS = 0x24;

// The heading level of a line (leading and trailing blanks ignored, under
// 80 characters): 1 volume ("volume", "vol", "том"), 2 part ("part",
// "часть"), 3 chapter ("chapter", "глава") when the line starts with a
// capital letter and the word stands whole, followed by the end of the
// line, a number (digits or Roman numerals) or at most two more words
// ("CHAPTER XII.", "Часть первая"); 4 + the number of dots for a line of
// only digits and dots that starts with a digit ("12.3" is 5); otherwise 0.
int detectHeadingLevel(const lString16& text);

class BkTextParser;

// The lines of the file being imported, with what was learnt from them.
// Holds at most the first batch (FIRST_BATCH_LINES) plus one refill.
class BkTextLineQueue {
public:
    static const int FIRST_BATCH_LINES = 2000;
    // Lines examined for the end of a Project Gutenberg header.
    static const int GUTENBERG_HEADER_LINES = 500;

    // Reads through `file` (lent; it must outlive the queue).
    BkTextLineQueue(BkTextParser* file, int maxLineLength);

    // Appends up to `count` lines; false when the end of the file came
    // before the first of them.
    bool ReadLines(int count);
    // Deletes the first min(count, size) lines.
    void RemoveLines(int count);
    // Chooses the layout from the lines in the queue (see BkTextFormatFlags).
    void detectFormatFlags();
    // Emits the authors and the book title, found in a Project Gutenberg
    // header, in an "Author. Title" first line, or else taken from the file
    // name; drops a recognised header from the queue.
    void detectBookDescription(BkXMLParserCallback* callback);
    // Emits the body's content for the rest of the file.
    void doTextImport(BkXMLParserCallback* callback);

    int count() const { return lines.count(); }
    const BkTextFileLine* line(int index) const { return lines[index]; }
    int getFormatFlags() const { return formatFlags; }
    int getRemovedCount() const { return removedCount; }
    const lString16& getBookTitle() const { return bookTitle; }
    const lString16& getBookAuthors() const { return bookAuthors; }

private:
    void DoEmptyLineParaImport(BkXMLParserCallback* callback);
    void DoIdentParaImport(BkXMLParserCallback* callback);
    void DoParaPerLineImport(BkXMLParserCallback* callback);
    // The loop of the three layouts: paragraph after paragraph, the queue
    // refilled by `batch` lines, each paragraph ending at `lastLineOf`.
    void importParagraphs(BkXMLParserCallback* callback, int batch,
                          int (BkTextLineQueue::*lastLineOf)(int) const);
    int lastOfEmptyLinePara(int first) const;
    int lastOfIndentedPara(int first) const;
    int lastOfLinePara(int first) const;
    // Emits lines first..last (inclusive) as one paragraph.
    void addPara(int first, int last, BkXMLParserCallback* callback);
    // Before a paragraph at `index`: when few lines remain after it, drops
    // the lines before it (keeping the one just before, which the title
    // rule looks at) and reads `batch` more. Adjusts `index`.
    void refillBefore(int& index, int batch);
    bool isHeading(int index) const { return detectHeadingLevel(lines[index]->text) > 0; }
    bool findGutenbergHeader();
    void findAuthorTitleLine();
    void emitAuthors(BkXMLParserCallback* callback);
    void closeSection(BkXMLParserCallback* callback);

    BkTextParser* file;
    OwningPtrVector<BkTextFileLine> lines;
    int removedCount = 0;
    int maxLineLength;
    bool endReached = false;
    lString16 bookTitle;
    lString16 bookAuthors;
    int formatFlags = TEXT_FORMAT_DEFAULT;
    int minLeft = 0;
    int maxRight = 0;
    int paraCount = 0;  // non-empty paragraphs emitted
    bool inTitle = false;
    bool inSection = false;
};

class BkTextParser : public BkTextFileBase {
public:
    // Lines longer than this are wrapped (after their last blank, if any).
    static const int MAX_LINE_LENGTH = 2000;
    // CheckFormat looks at this many bytes and characters from the start.
    static const int CHECK_SAMPLE_SIZE = 16384;
    // CheckFormat wants more decoded characters than this.
    static const int CHECK_MIN_CHARS = 100;

    // Reads `stream` (shared) and reports to `callback` (lent, not owned).
    BkTextParser(SharedRef<BkStream> stream, BkXMLParserCallback* callback);

    // Detects the encoding and accepts text: enough characters, blanks
    // among them, and no control characters other than line and page
    // breaks and a few others that old texts use. Leaves the parser reset
    // with the detected charset selected.
    bool CheckFormat() override;
    // Emits the whole book from the start of the stream (detecting the
    // encoding first when CheckFormat has not). True: a read error only
    // ends the text early. Stop ends the body early; the open elements are
    // still closed and OnParseStop is sent.
    bool Parse() override;

    // Reads the next line at the reader position into `line`; false (and
    // `line` untouched) at the end of the input. See BkTextFileLine.
    bool ReadLine(int maxLength, BkTextFileLine& line);

private:
    bool encodingDetected = false;
    std::vector<lChar16> lineCells;  // reused by ReadLine
};

#endif
