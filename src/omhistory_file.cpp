// The history file: writing it as XML text and reading it back through the
// XML parser with a callback that follows where in the file it is.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bkstream.h"
#include "bkxmlparser.h"
#include "omhistory.h"
#include "omprops.h"

namespace {

// ------------------------------------------------------------------ writing

// Appends `text` escaped for the XML reader, which decodes entities and
// decimal references but folds tab, CR, LF and runs of spaces into one space
// and drops raw NULs. A raw space is written only after a character that is
// not a space, so the reader never folds it.
void appendEscapedText(lString16& out, const lString16& text) {
    int count = text.length();
    for (int i = 0; i < count; ++i) {
        lChar16 ch = text[i];
        switch (ch) {
            case 0:
                continue;  // no form survives the reader
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case ' ':
                if (i == 0 || text[i - 1] != ' ') {
                    out += ch;
                    continue;
                }
                break;
            default:
                // Control characters and lone surrogate halves (which have no
                // UTF-8 form) go as references.
                if (ch >= 0x20 && ch != 0x7F && (ch < 0xD800 || ch > 0xDFFF)) {
                    out += ch;
                    continue;
                }
        }
        char reference[16];
        snprintf(reference, sizeof reference, "&#%u;", unsigned(ch));
        out += reference;
    }
}

class HistoryWriter {
public:
    std::string text;

    // One line at `level` (two spaces each), ending in CR LF.
    void line(int level, const char* markup) {
        text.append(size_t(level) * 2, ' ');
        text += markup;
        text += "\r\n";
    }

    // <name>text</name>, or <name/> for an empty text.
    void field(int level, const char* name, const lString16& value) {
        text.append(size_t(level) * 2, ' ');
        text += '<';
        text += name;
        if (value.empty()) {
            text += "/>\r\n";
            return;
        }
        lString16 escaped;
        appendEscapedText(escaped, value);
        lString8 utf8 = encodeUtf8(escaped);
        text += '>';
        text.append(utf8.c_str(), size_t(utf8.length()));
        text += "</";
        text += name;
        text += ">\r\n";
    }

    void bookmark(const Bookmark& mark) {
        int percent = clampPercentHundredths(mark.percent);
        char start[128];
        snprintf(start, sizeof start,
                 "<bookmark type=\"%s\" percent=\"%d.%02d%%\" timestamp=\"%d\">",
                 bookmarkTypeName(mark.type), percent / 100, percent % 100, int(mark.timestamp));
        line(3, start);
        field(4, "start-point", mark.startPoint);
        field(4, "end-point", mark.endPoint);
        field(4, "header-text", mark.headerText);
        field(4, "selection-text", mark.selectionText);
        field(4, "comment-text", mark.commentText);
        line(3, "</bookmark>");
    }

    void record(const FileHistoryRecord& file) {
        line(1, "<file>");
        line(2, "<file-info>");
        field(3, "doc-title", file.title);
        field(3, "doc-author", file.authors);
        field(3, "doc-series", file.series);
        field(3, "doc-filename", file.fileName);
        field(3, "doc-filepath", file.filePath);
        field(3, "doc-filesize", lString16::fromInt(file.fileSize));
        line(2, "</file-info>");
        line(2, "<bookmark-list>");
        bookmark(file.lastPos);
        for (const Bookmark& mark : file.bookmarks)
            bookmark(mark);
        line(2, "</bookmark-list>");
        line(1, "</file>");
    }
};

std::string formatHistoryText(const FileHistory& history) {
    HistoryWriter writer;
    writer.text = "\xEF\xBB\xBF";
    writer.line(0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    writer.line(0, "<FictionBookMarks>");
    for (int i = 0; i < history.getRecordCount(); ++i)
        writer.record(*history.getRecord(i));
    writer.line(0, "</FictionBookMarks>");
    return writer.text;
}

// ------------------------------------------------------------------ reading

// Decimal digits with an optional leading '-'; false when there are none or
// the value does not fit 32 bits.
bool parseDecimal(const lChar16*& text, int32_t& value) {
    bool negative = *text == '-';
    const lChar16* digits = text + (negative ? 1 : 0);
    int64_t magnitude = 0;
    const lChar16* p = digits;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > int64_t(INT32_MAX) + 1) return false;
    }
    if (p == digits) return false;
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) return false;
    value = int32_t(signedValue);
    text = p;
    return true;
}

// "45", "45.6" (tenths) or "45.67", any '%' after it ignored; kept within
// 0..PERCENT_HUNDREDTHS_FULL. False, leaving `percent`, when no number starts the text.
bool parsePercent(const lChar16* text, int32_t& percent) {
    int32_t whole = 0;
    if (!parseDecimal(text, whole)) return false;
    int fraction = 0;
    if (*text == '.' && text[1] >= '0' && text[1] <= '9') {
        fraction = (text[1] - '0') * 10;
        if (text[2] >= '0' && text[2] <= '9') fraction += text[2] - '0';
    }
    int64_t value = int64_t(whole) * 100 + (whole < 0 ? -fraction : fraction);
    percent = clampPercentHundredths(value);
    return true;
}

// Whether the wide name equals the ASCII name.
bool sameName(const lChar16* name, const char* ascii) {
    while (*ascii && *name == lChar16(*ascii)) {
        ++name;
        ++ascii;
    }
    return *name == 0 && *ascii == 0;
}

int32_t typeFromName(const lChar16* name) {
    for (int32_t type = BOOKMARK_LASTPOS; type <= BOOKMARK_CORRECTION; ++type) {
        if (sameName(name, bookmarkTypeName(type))) return type;
    }
    return BOOKMARK_UNKNOWN;
}

// Follows the element structure of the history file. States nest in the
// order of the file's elements; an element that does not belong where it
// opens is skipped with everything inside it. A closing tag that matches an
// enclosing element also ends everything opened inside it, so a lost closing
// tag costs nothing more than the element it belonged to.
class OMHistoryFileParserCallback : public BkXMLParserCallback {
public:
    explicit OMHistoryFileParserCallback(OwningPtrVector<FileHistoryRecord>& target)
        : records(target) {}

    bool sawRoot() const { return rootSeen; }

    void OnParseStop() override {
        // The data ended inside an element: keep what was complete.
        while (depth > 0)
            leaveState(true);
    }

    void OnElementOpen(const lChar16* nsPrefix, const lChar16* name) override {
        State next = NONE;
        if (skipped.empty() && !*nsPrefix) next = stateEnteredBy(current(), name);
        if (next == NONE || depth == kMaxDepth) {
            if (skipped.size() < kMaxSkippedDepth)
                skipped.push_back(lString16(name));
            else
                ++skippedBeyondLimit;
            return;
        }
        enterState(next);
    }

    void OnElementClose(const lChar16* nsPrefix, const lChar16* name) override {
        if (skippedBeyondLimit > 0) {
            --skippedBeyondLimit;
            return;
        }
        if (!skipped.empty() && skipped.back() == name) {
            skipped.pop_back();
            return;
        }
        if (*nsPrefix) return;
        int level = depth;
        while (level > 0 && !closes(stack[level - 1], name))
            --level;
        if (level == 0) return;  // a stray closing tag
        skipped.clear();
        while (depth >= level)
            leaveState(false);
    }

    void OnAttribute(const lChar16* nsPrefix, const lChar16* name, const lChar16* value) override {
        if (current() != IN_BOOKMARK || !skipped.empty() || *nsPrefix) return;
        if (sameName(name, "type")) {
            bookmark.type = typeFromName(value);
        } else if (sameName(name, "percent")) {
            parsePercent(value, bookmark.percent);
        } else if (sameName(name, "timestamp")) {
            parseDecimal(value, bookmark.timestamp);
        }
    }

    void OnText(const lChar16* text, int length, uint32_t, uint32_t, uint32_t) override {
        if (!skipped.empty()) return;
        lString16* field = currentField();
        if (field) field->append(text, length);
    }

private:
    enum State {
        NONE,
        IN_LIST,
        IN_FILE,
        IN_FILE_INFO,
        IN_BOOKMARK_LIST,
        IN_BOOKMARK,
        IN_START_POINT,
        IN_END_POINT,
        IN_HEADER_TEXT,
        IN_SELECTION_TEXT,
        IN_COMMENT_TEXT,
        IN_TITLE,
        IN_AUTHOR,
        IN_SERIES,
        IN_FILE_NAME,
        IN_FILE_PATH,
        IN_FILE_SIZE,
    };

    struct Transition {
        State from;
        const char* element;
        State to;
    };

    static constexpr Transition kTransitions[] = {
        {NONE, "FictionBookMarks", IN_LIST},
        {IN_LIST, "file", IN_FILE},
        {IN_FILE, "file-info", IN_FILE_INFO},
        {IN_FILE, "bookmark-list", IN_BOOKMARK_LIST},
        {IN_BOOKMARK_LIST, "bookmark", IN_BOOKMARK},
        {IN_BOOKMARK, "start-point", IN_START_POINT},
        {IN_BOOKMARK, "end-point", IN_END_POINT},
        {IN_BOOKMARK, "header-text", IN_HEADER_TEXT},
        {IN_BOOKMARK, "selection-text", IN_SELECTION_TEXT},
        {IN_BOOKMARK, "comment-text", IN_COMMENT_TEXT},
        {IN_FILE_INFO, "doc-title", IN_TITLE},
        {IN_FILE_INFO, "doc-author", IN_AUTHOR},
        {IN_FILE_INFO, "doc-series", IN_SERIES},
        {IN_FILE_INFO, "doc-filename", IN_FILE_NAME},
        {IN_FILE_INFO, "doc-filepath", IN_FILE_PATH},
        {IN_FILE_INFO, "doc-filesize", IN_FILE_SIZE},
    };

    // The deepest nesting of the file's own elements.
    static const int kMaxDepth = 6;
    // Skipped elements whose names are remembered to match their closing
    // tags; deeper ones are only counted.
    static const size_t kMaxSkippedDepth = 256;

    static State stateEnteredBy(State from, const lChar16* name) {
        for (const Transition& transition : kTransitions) {
            if (transition.from == from && sameName(name, transition.element)) {
                return transition.to;
            }
        }
        return NONE;
    }

    static bool closes(State state, const lChar16* name) {
        for (const Transition& transition : kTransitions) {
            if (transition.to == state) return sameName(name, transition.element);
        }
        return false;
    }

    State current() const { return depth ? stack[depth - 1] : NONE; }

    lString16* currentField() {
        switch (current()) {
            case IN_START_POINT:
                return &bookmark.startPoint;
            case IN_END_POINT:
                return &bookmark.endPoint;
            case IN_HEADER_TEXT:
                return &bookmark.headerText;
            case IN_SELECTION_TEXT:
                return &bookmark.selectionText;
            case IN_COMMENT_TEXT:
                return &bookmark.commentText;
            case IN_TITLE:
                return &record.title;
            case IN_AUTHOR:
                return &record.authors;
            case IN_SERIES:
                return &record.series;
            case IN_FILE_NAME:
                return &record.fileName;
            case IN_FILE_PATH:
                return &record.filePath;
            case IN_FILE_SIZE:
                return &sizeText;
            default:
                return nullptr;
        }
    }

    void enterState(State next) {
        switch (next) {
            case IN_LIST:
                rootSeen = true;
                break;
            case IN_FILE:
                record = FileHistoryRecord();
                fileInfoComplete = false;
                break;
            case IN_BOOKMARK:
                bookmark = Bookmark();
                bookmark.type = BOOKMARK_UNKNOWN;  // until a type attribute names one
                break;
            case IN_FILE_SIZE:
                sizeText.clear();
                break;
            default:
                break;
        }
        stack[depth++] = next;
    }

    // Ends the innermost state. `truncated`: the data ended inside it.
    void leaveState(bool truncated) {
        State state = stack[--depth];
        switch (state) {
            case IN_FILE_SIZE: {
                const lChar16* digits = sizeText.c_str();
                parseDecimal(digits, record.fileSize);
                break;
            }
            case IN_FILE_INFO:
                fileInfoComplete = !truncated;
                break;
            case IN_BOOKMARK:
                if (!truncated) keepBookmark();
                break;
            case IN_FILE:
                if (!truncated || fileInfoComplete) keepRecord();
                break;
            default:
                break;
        }
    }

    void keepBookmark() {
        if (bookmark.type == BOOKMARK_LASTPOS) {
            record.lastPos = bookmark;
        } else if (bookmarkCount < kMaxHistoryBookmarks) {
            record.bookmarks.push_back(bookmark);
            ++bookmarkCount;
        } else {
            warnOnce(bookmarksLimitWarned, "bookmarks");
        }
    }

    void keepRecord() {
        if (recordCount >= kMaxHistoryRecords) {
            warnOnce(recordsLimitWarned, "records");
            return;
        }
        records.add(new FileHistoryRecord(record));
        ++recordCount;
    }

    static void warnOnce(bool& warned, const char* what) {
        if (warned) return;
        warned = true;
        OMLog::warn("history file: too many %s, the rest is skipped", what);
    }

    OwningPtrVector<FileHistoryRecord>& records;
    State stack[kMaxDepth] = {};
    int depth = 0;
    std::vector<lString16> skipped;  // names of the open skipped elements
    int skippedBeyondLimit = 0;
    bool rootSeen = false;
    FileHistoryRecord record;  // the record being read
    bool fileInfoComplete = false;
    Bookmark bookmark;  // the bookmark being read
    lString16 sizeText;
    int recordCount = 0;
    int bookmarkCount = 0;
    bool recordsLimitWarned = false;
    bool bookmarksLimitWarned = false;
};

constexpr OMHistoryFileParserCallback::Transition OMHistoryFileParserCallback::kTransitions[];

}  // namespace

bool FileHistory::load(const SharedRef<BkStream>& stream) {
    if (stream.isNull()) return false;
    int mode = stream->getMode();
    if (mode != BK_OM_READ && mode != BK_OM_READ_WRITE) return false;
    SharedRef<BkStream> input = stream;
    uint32_t size = stream->getSize();
    if (size != BK_POS_ERROR && size > kMaxHistoryFileBytes) {
        OMLog::warn("history file longer than %u bytes: the rest is ignored", kMaxHistoryFileBytes);
        input = SharedRef<BkStream>(new BkStreamFragment(stream, 0, kMaxHistoryFileBytes));
    }
    OMHistoryFileParserCallback callback(records);
    BkXMLParser parser(input, &callback);
    bool readWhole = parser.Parse();
    return readWhole && callback.sawRoot();
}

bool FileHistory::save(const SharedRef<BkStream>& stream) const {
    std::string text = formatHistoryText(*this);
    return writeWholeText(stream, text.data(), text.size());
}

namespace {

// Writes all of `count` bytes to the descriptor; false when it takes fewer.
bool writeAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, data, count);
        if (written <= 0) return false;
        data += written;
        count -= size_t(written);
    }
    return true;
}

// Copies the stream from its start into the replacement's file in pieces
// (a damaged file may be of any size); the number of bytes copied, or -1 on a
// read or write error.
int64_t copyStream(BkStream& stream, const OMFileReplacement& replacement) {
    if (stream.setPos(0) != 0) return -1;
    char buffer[64 * 1024];
    int64_t copied = 0;
    for (;;) {
        uint32_t got = 0;
        stream.read(buffer, sizeof buffer, &got);
        if (got == 0) break;
        if (!writeAll(replacement.fd, buffer, got)) return -1;
        copied += got;
    }
    uint32_t size = stream.getSize();
    return size == BK_POS_ERROR || copied == int64_t(size) ? copied : -1;
}

// Keeps the bytes of the history file at `path`, unreadable or not read to
// its end, as `path` + ".bak" (replacing an older copy), so the next save
// cannot wipe the reader's history for good. An empty file holds nothing and
// leaves an older copy.
void keepCopy(const lString16& path, BkStream& stream) {
    if (stream.getSize() == 0) return;
    lString16 copyPath = path + ".bak";
    OMFileReplacement copy;
    bool kept = false;
    if (beginFileReplacement(copyPath, copy)) {
        if (copyStream(stream, copy) > 0)
            kept = commitFileReplacement(copy);
        else
            abandonFileReplacement(copy);
    }
    if (kept)
        OMLog::warn("history file not wholly read: kept a copy as %s",
                    encodeUtf8(copyPath).c_str());
    else
        OMLog::warn("history file not wholly read and no copy could be kept");
}

}  // namespace

bool FileHistory::loadFromFile(const lString16& path) {
    if (path.empty()) return false;
    SharedRef<BkStream> stream = openFileStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) return false;
    bool loaded = load(stream);
    uint32_t size = stream->getSize();
    bool partlyRead = size != BK_POS_ERROR && size > kMaxHistoryFileBytes;
    if (!loaded || partlyRead) keepCopy(path, *stream);
    return loaded;
}

bool FileHistory::saveToFile(const lString16& path) const {
    std::string text = formatHistoryText(*this);
    return replaceFileWhole(path, text.data(), text.size());
}
