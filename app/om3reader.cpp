#include "om3reader.h"

#include <algorithm>

#include "bkcontainer.h"
#include "bkstream.h"
#include "bkxmlparser.h"
#include "ldomdocument.h"
#include "ldomwriter.h"

#if __has_include("omhistory.h")
#include "omhistory.h"
#define OM3_HAVE_HISTORY 1
#else
// Without the history module places are kept for the session only.
class FileHistory {};
#define OM3_HAVE_HISTORY 0
#endif

namespace {

const int kMarginX = 24;  // left and right page margin, pixels
const int kMarginY = 12;  // top and bottom page margin
const int kPageGap = 24;  // between two pages side by side
const int kHeaderFontSize = 16;
const int kParagraphGapDivisor = 3;               // a third of a line between paragraphs
const uint32_t kMaxBookBytes = 64 * 1024 * 1024;  // a plain-text book read whole

bool nameIs(const ldomElement* element, const char* name) {
    return element->elementName().compare(name) == 0;
}

const ldomElement* childElement(const ldomElement* parent, const char* name) {
    for (int i = 0; i < parent->childCount(); ++i) {
        ldomNode* child = parent->childAt(i);
        if (child->isElement() && nameIs(static_cast<ldomElement*>(child), name)) {
            return static_cast<ldomElement*>(child);
        }
    }
    return nullptr;
}

lString16 childText(const ldomElement* parent, const char* name) {
    const ldomElement* child = parent ? childElement(parent, name) : nullptr;
    lString16 text = child ? child->getText(' ') : lString16();
    text.collapseSpaces(false, false, false);
    return text;
}

bool isParagraphElement(const ldomElement* element) {
    static const char* const kNames[] = {"p", "v", "subtitle", "text-author", "td", "th"};
    for (const char* name : kNames) {
        if (nameIs(element, name)) return true;
    }
    return false;
}

// The paragraphs of a FictionBook tree in reading order, with their element
// paths ("/FictionBook/body[1]/section[2]/p[3]", indexes among same-named
// siblings from 1).
struct TreeReader {
    std::vector<lString16>* texts;
    std::vector<lString16>* paths;
    std::vector<bool>* headings;

    void walk(const ldomElement* element, const lString16& path, bool inTitle) {
        for (int i = 0; i < element->childCount(); ++i) {
            ldomNode* node = element->childAt(i);
            if (!node->isElement()) continue;
            const ldomElement* child = static_cast<ldomElement*>(node);
            if (nameIs(child, "binary") || nameIs(child, "description")) continue;
            lString16 childPath = path + "/" + child->elementName() + "[" +
                                  lString16::fromInt(sameNameIndex(element, i)) + "]";
            if (isParagraphElement(child) || nameIs(child, "empty-line")) {
                lString16 text = child->getText(' ');
                text.collapseSpaces(false, false, false);
                texts->push_back(text);
                paths->push_back(childPath);
                headings->push_back(inTitle || nameIs(child, "subtitle"));
            } else {
                walk(child, childPath, inTitle || nameIs(child, "title"));
            }
        }
    }

    static int sameNameIndex(const ldomElement* parent, int index) {
        uint16_t id = parent->childAt(index)->elementId();
        int n = 1;
        for (int i = 0; i < index; ++i) {
            ldomNode* node = parent->childAt(i);
            if (node->isElement() && node->elementId() == id) ++n;
        }
        return n;
    }
};

// The book stream of a file: the file itself, or the first entry of a ZIP
// archive whose name ends in ".fb2" or ".txt".
SharedRef<BkStream> openBook(const lString16& path) {
    SharedRef<BkStream> file = openFileStream(path.c_str(), BK_OM_READ);
    if (file.isNull()) return file;
    SharedRef<BkContainer> archive = openArchive(file);
    if (archive.isNull()) {
        file->setPos(0);
        return file;
    }
    for (int i = 0; i < archive->getObjectCount(); ++i) {
        const BkContainerItemInfo* item = archive->getObjectInfo(i);
        if (item->isContainer()) continue;
        lString16 name = item->getName();
        name.toLower();
        if (name.endsWith(lString16(".fb2")) || name.endsWith(lString16(".txt"))) {
            return archive->openStream(item->getName(), BK_OM_READ);
        }
    }
    return SharedRef<BkStream>();
}

bool readAll(const SharedRef<BkStream>& stream, lString8& out) {
    uint32_t size = stream->getSize();
    if (size == 0 || size > kMaxBookBytes) return false;
    lChar8* cells = out.prepareForWrite(int(size));
    uint32_t got = 0;
    stream->setPos(0);
    if (stream->read(cells, size, &got) != BK_RES_OK || got != size) return false;
    return true;
}

int currentMinute() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

om3reader::om3reader() : buffer(1, 1), history(new FileHistory()) {}

om3reader::~om3reader() = default;

bool om3reader::loadDocument(const lString16& path) {
    close();
    SharedRef<BkStream> stream = openBook(path);
    if (stream.isNull()) return false;
    fileName = path;
    SharedRef<BkStream> file = openFileStream(path.c_str(), BK_OM_READ);
    fileSize = file.isNull() ? 0 : file->getSize();

    std::vector<lString16> texts, paths;
    std::vector<bool> headings;
    ldomDocument document;
    ldomDocumentWriter writer(&document);
    BkXMLParser parser(stream, &writer);
    if (parser.CheckFormat()) {
        parser.Reset();
        if (!parser.Parse()) return false;
        const ldomElement* book = childElement(document.getRootNode(), "FictionBook");
        if (!book) return false;
        const ldomElement* description = childElement(book, "description");
        const ldomElement* info = description ? childElement(description, "title-info") : nullptr;
        title = childText(info, "book-title");
        const ldomElement* author = info ? childElement(info, "author") : nullptr;
        if (author) {
            static const char* const kParts[] = {"first-name", "middle-name", "last-name"};
            for (const char* part : kParts) {
                lString16 text = childText(author, part);
                if (text.empty()) continue;
                if (!authors.empty()) authors += ' ';
                authors += text;
            }
        }
        TreeReader reader{&texts, &paths, &headings};
        reader.walk(book, lString16("/FictionBook"), false);
    } else {
        lString8 bytes;
        if (!readAll(stream, bytes)) return false;
        lString16 text = decodeUtf8(bytes);
        int start = 0;
        for (int i = 0; i <= text.length(); ++i) {
            if (i < text.length() && text[i] != '\n') continue;
            lString16 line = text.substr(start, i - start);
            line.collapseSpaces(false, false, false);
            texts.push_back(line);
            paths.push_back(lString16("/line[") + lString16::fromInt(int(texts.size())) + "]");
            headings.push_back(false);
            start = i + 1;
        }
    }
    bool anyText = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        paragraphs.push_back(Paragraph{texts[i], paths[i], headings[i]});
        anyText = anyText || !texts[i].empty();
    }
    if (!anyText) {
        close();
        return false;
    }
    rendered = false;
    return true;
}

void om3reader::close() {
    paragraphs.clear();
    lines.clear();
    pageTops.clear();
    title.clear();
    authors.clear();
    series.clear();
    fileName.clear();
    fileSize = 0;
    pos = 0;
    columnHeight = 0;
    pendingPlace.clear();
    rendered = false;
}

void om3reader::setFontSize(int size) {
    if (size == fontSize) return;
    fontSize = std::max(8, std::min(size, 200));
    if (windowWidth > 0) layout();
}

void om3reader::zoom(int direction) {
    if (fontSizes.empty()) return;
    int next = fontSize;
    if (direction > 0) {
        for (int size : fontSizes) {
            if (size > fontSize) {
                next = size;
                break;
            }
        }
    } else {
        for (auto it = fontSizes.rbegin(); it != fontSizes.rend(); ++it) {
            if (*it < fontSize) {
                next = *it;
                break;
            }
        }
    }
    setFontSize(next);
}

void om3reader::setRotateAngle(int newAngle) {
    newAngle &= 3;
    if (newAngle == angle) return;
    angle = newAngle;
    if (windowWidth > 0) layout();
}

void om3reader::setViewMode(bool newPaged, int newPagesVisible) {
    int pages = newPaged ? (newPagesVisible == 1 ? 1 : 2) : 1;
    if (newPaged == paged && pages == pagesVisible) return;
    paged = newPaged;
    pagesVisible = pages;
    if (windowWidth > 0) layout();
}

void om3reader::setHeaderFlags(int flags) {
    if (flags == header) return;
    header = flags;
    if (windowWidth > 0) layout();
}

void om3reader::resize(int width, int height) {
    windowWidth = width;
    windowHeight = height;
    layout();
}

BkFontRef om3reader::textFont(bool heading) const {
    if (!fontMan) return BkFontRef();
    return fontMan->GetFont(heading ? fontSize * 5 / 4 : fontSize, heading ? 700 : 400, false, 0,
                            lString8("DejaVu Serif, Liberation Serif, DejaVu Sans"));
}

int om3reader::pageHeight() const {
    int sideHeight = (angle & 1) ? windowWidth : windowHeight;
    int headerHeight = (paged && header) ? kHeaderFontSize + 8 : 0;
    return std::max(1, sideHeight - headerHeight - 2 * kMarginY);
}

int om3reader::columnWidth() const {
    int sideWidth = (angle & 1) ? windowHeight : windowWidth;
    int pages = pagesShown();
    int width = (sideWidth - (pages - 1) * kPageGap) / pages - 2 * kMarginX;
    return std::max(16, width);
}

void om3reader::layout() {
    // Keep the place: the paragraph at the top of the view.
    lString16 place = pendingPlace;
    if (place.empty() && rendered && !lines.empty()) {
        place = paragraphs[lines[findLine(pos)].paragraph].path;
    }
    lines.clear();
    pageTops.clear();
    BkFontRef plain = textFont(false);
    BkFontRef bold = textFont(true);
    int y = 0;
    lineHeight = plain.isNull() ? fontSize : plain->getHeight();
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const BkFontRef& font = paragraphs[i].heading ? bold : plain;
        if (font.isNull()) break;
        layoutParagraph(int(i), font, columnWidth(), y);
        y += lineHeight / kParagraphGapDivisor;
    }
    columnHeight = y;
    // Pages end before the first line that would not fit whole.
    int limit = pageHeight();
    int pageTop = 0;
    pageTops.push_back(0);
    for (const Line& line : lines) {
        int height = paragraphs[line.paragraph].heading ? bold->getHeight() : lineHeight;
        if (line.y + height - pageTop > limit && line.y > pageTop) {
            pageTop = line.y;
            pageTops.push_back(pageTop);
        }
    }
    rendered = true;
    pos = 0;
    if (!place.empty()) {
        for (const Line& line : lines) {
            if (paragraphs[line.paragraph].path == place) {
                setPos(line.y);
                break;
            }
        }
    }
    pendingPlace.clear();
}

void om3reader::layoutParagraph(int index, const BkFontRef& font, int width, int& y) {
    const lString16& text = paragraphs[index].text;
    const int height = font->getHeight();
    const lChar16* cells = text.c_str();
    const int length = text.length();
    if (length == 0) {
        lines.push_back(Line{index, 0, 0, y});
        y += height;
        return;
    }
    int start = 0;
    while (start < length) {
        // Longest run of whole words that fits; a word wider than the line
        // is cut where it stops fitting.
        int end = start;
        int fit = start;
        while (end < length) {
            int wordEnd = end;
            while (wordEnd < length && cells[wordEnd] != ' ')
                ++wordEnd;
            if (font->getTextWidth(cells + start, wordEnd - start) > width) break;
            fit = wordEnd;
            end = wordEnd < length ? wordEnd + 1 : wordEnd;
        }
        if (fit == start) {
            fit = start + 1;
            while (fit < length && font->getTextWidth(cells + start, fit - start + 1) <= width)
                ++fit;
            end = fit;
        }
        lines.push_back(Line{index, start, fit - start, y});
        y += height;
        start = end;
        while (start < length && cells[start] == ' ')
            ++start;
    }
}

int om3reader::findLine(int y) const {
    auto it = std::upper_bound(lines.begin(), lines.end(), y,
                               [](int value, const Line& line) { return value < line.y; });
    if (it == lines.begin()) return 0;
    return int(it - lines.begin()) - 1;
}

void om3reader::setPos(int y) {
    if (paged) {
        auto it = std::upper_bound(pageTops.begin(), pageTops.end(), y);
        int page = it == pageTops.begin() ? 0 : int(it - pageTops.begin()) - 1;
        int lastFirst = std::max(0, int(pageTops.size()) - pagesShown());
        page = std::min(page, lastFirst);
        pos = pageTops.empty() ? 0 : pageTops[page];
        return;
    }
    int maxPos = std::max(0, columnHeight - pageHeight());
    pos = std::max(0, std::min(y, maxPos));
}

void om3reader::doCommand(int command, int param) {
    if (!rendered) return;
    int step = std::max(1, param);
    int page = 0;
    if (paged) {
        auto it = std::upper_bound(pageTops.begin(), pageTops.end(), pos);
        page = it == pageTops.begin() ? 0 : int(it - pageTops.begin()) - 1;
    }
    auto goPage = [&](int target) {
        target = std::max(0, std::min(target, int(pageTops.size()) - 1));
        setPos(pageTops[target]);
    };
    switch (command) {
        case OM3_CMD_BEGIN:
            setPos(0);
            break;
        case OM3_CMD_END:
            setPos(columnHeight);
            break;
        case OM3_CMD_LINE_UP:
        case OM3_CMD_PAGE_UP:
            if (paged) {
                goPage(page - pagesShown());
            } else {
                setPos(pos - step * (command == OM3_CMD_LINE_UP ? lineHeight : pageHeight()));
            }
            break;
        case OM3_CMD_LINE_DOWN:
        case OM3_CMD_PAGE_DOWN:
            if (paged) {
                if (page + pagesShown() < int(pageTops.size())) goPage(page + pagesShown());
            } else {
                setPos(pos + step * (command == OM3_CMD_LINE_DOWN ? lineHeight : pageHeight()));
            }
            break;
        case OM3_CMD_GO_POS:
            setPos(param);
            break;
        case OM3_CMD_ZOOM_IN:
            zoom(1);
            break;
        case OM3_CMD_ZOOM_OUT:
            zoom(-1);
            break;
        default:
            break;
    }
}

om3ScrollInfo om3reader::pageInfo() const {
    om3ScrollInfo info;
    if (!rendered || lines.empty()) return info;
    info.pos = pos;
    info.visible = pageHeight();
    info.maxPos = std::max(0, columnHeight - info.visible);
    if (paged) {
        auto it = std::upper_bound(pageTops.begin(), pageTops.end(), pos);
        int page = it == pageTops.begin() ? 0 : int(it - pageTops.begin()) - 1;
        info.text = lString16::fromInt(page + 1) + "/" + lString16::fromInt(int(pageTops.size()));
    } else {
        int percent = info.maxPos > 0 ? int(int64_t(pos) * 100 / info.maxPos) : 100;
        info.text = lString16::fromInt(percent) + "%";
    }
    return info;
}

bool om3reader::isClockOutdated() const {
    return (header & 16) && paged && drawnMinute != currentMinute();
}

void om3reader::draw() {
    int width = (angle & 1) ? windowHeight : windowWidth;
    int height = (angle & 1) ? windowWidth : windowHeight;
    if (width <= 0 || height <= 0) return;
    if (buffer.getWidth() != width || buffer.getHeight() != height) buffer.resize(width, height);
    buffer.clear(backgroundColor);
    buffer.setBackgroundColor(backgroundColor);
    buffer.setTextColor(textColor);
    int top = kMarginY;
    if (paged && header) {
        drawHeader(width);
        top += kHeaderFontSize + 8;
    }
    if (rendered && !lines.empty()) {
        if (paged) {
            auto it = std::upper_bound(pageTops.begin(), pageTops.end(), pos);
            size_t page = it == pageTops.begin() ? 0 : size_t(it - pageTops.begin()) - 1;
            int pageWidth = columnWidth() + 2 * kMarginX;
            for (int i = 0; i < pagesShown() && page + i < pageTops.size(); ++i) {
                int from = pageTops[page + i];
                int to = page + i + 1 < pageTops.size() ? pageTops[page + i + 1] : columnHeight;
                drawColumn(i * (pageWidth + kPageGap) + kMarginX, top, from, to - from);
            }
        } else {
            drawColumn(kMarginX, top, pos, pageHeight());
        }
    }
    if (angle) buffer.rotate(angle);
}

void om3reader::drawColumn(int left, int top, int fromY, int height) {
    BkFontRef plain = textFont(false);
    BkFontRef bold = textFont(true);
    if (plain.isNull() || bold.isNull()) return;
    int width = columnWidth();
    for (size_t i = size_t(findLine(fromY)); i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.y < fromY) continue;
        if (line.y >= fromY + height) break;
        const Paragraph& paragraph = paragraphs[line.paragraph];
        const BkFontRef& font = paragraph.heading ? bold : plain;
        if (line.y + font->getHeight() > fromY + height && line.y > fromY) break;
        const lChar16* text = paragraph.text.c_str() + line.start;
        int x = left;
        if (paragraph.heading) x += (width - font->getTextWidth(text, line.length)) / 2;
        font->DrawTextString(&buffer, x, top + line.y - fromY, text, line.length, '?', nullptr,
                             false, 0);
    }
}

void om3reader::drawHeader(int width) {
    drawnMinute = currentMinute();
    if (!fontMan) return;
    BkFontRef font = fontMan->GetFont(kHeaderFontSize, 400, false, 0, lString8("DejaVu Sans"));
    if (font.isNull()) return;
    lString16 left;
    if ((header & 4) && !authors.empty()) left = authors;
    if ((header & 8) && !title.empty()) left = left.empty() ? title : left + ". " + title;
    lString16 right;
    auto add = [&right](const lString16& part) {
        if (!right.empty()) right += lString16("   ");
        right += part;
    };
    om3ScrollInfo info = pageInfo();
    if (rendered && !lines.empty()) {
        auto it = std::upper_bound(pageTops.begin(), pageTops.end(), pos);
        int page = it == pageTops.begin() ? 0 : int(it - pageTops.begin()) - 1;
        if ((header & 3) == 3) {
            add(info.text);
        } else if (header & 1) {
            add(lString16::fromInt(page + 1));
        } else if (header & 2) {
            add(lString16::fromInt(int(pageTops.size())));
        }
    }
    if (header & 16) {
        char clock[8];
        snprintf(clock, sizeof(clock), "%02d:%02d", drawnMinute / 60 % 24, drawnMinute % 60);
        add(lString16(clock));
    }
    if ((header & 32) && batteryLevel >= 0) add(lString16::fromInt(batteryLevel) + "%");
    int rightWidth = font->getTextWidth(right.c_str(), right.length());
    int y = kMarginY / 2;
    font->DrawTextString(&buffer, kMarginX, y, left.c_str(), left.length(), '?', nullptr, false, 0);
    font->DrawTextString(&buffer, width - kMarginX - rightWidth, y, right.c_str(), right.length(),
                         '?', nullptr, false, 0);
    buffer.fillRect(kMarginX, y + kHeaderFontSize + 3, width - kMarginX, y + kHeaderFontSize + 4,
                    textColor);
}

#if OM3_HAVE_HISTORY

bool om3reader::loadHistory(const lString16& path) {
    return history->loadFromFile(path);
}

bool om3reader::saveHistory(const lString16& path) const {
    return history->saveToFile(path);
}

void om3reader::savePosition() {
    if (!isDocumentOpen() || fileName.empty()) return;
    lString16 place;
    if (rendered && !lines.empty()) place = paragraphs[lines[findLine(pos)].paragraph].path;
    Bookmark position =
        makeLastPosition(place, pos, std::max(1, columnHeight), int32_t(time(nullptr)));
    history->savePosition(fileName, int32_t(fileSize), title, authors, series, position);
}

void om3reader::restorePosition() {
    if (!isDocumentOpen() || fileName.empty()) return;
    lString16 place = history->restorePosition(fileName, int32_t(fileSize));
    if (place.empty()) return;
    pendingPlace = place;
    if (rendered) layout();
}

lString16 om3reader::lastBookPath() const {
    const FileHistoryRecord* record = history->getRecord(0);
    return record ? record->getFullPath() : lString16();
}

std::vector<om3RecentBook> om3reader::recentBooks() const {
    std::vector<om3RecentBook> books;
    for (int i = 0; i < history->getRecordCount(); ++i) {
        const FileHistoryRecord* record = history->getRecord(i);
        om3RecentBook book;
        book.fileName = record->fileName;
        book.filePath = record->filePath;
        book.title = record->title;
        book.authors = record->authors;
        book.series = record->series;
        book.percent = record->lastPos.percent;
        book.lastAccess = time_t(record->lastPos.timestamp);
        books.push_back(book);
    }
    return books;
}

#else

bool om3reader::loadHistory(const lString16&) {
    return false;
}
bool om3reader::saveHistory(const lString16&) const {
    return false;
}
void om3reader::savePosition() {}
void om3reader::restorePosition() {}
lString16 om3reader::lastBookPath() const {
    return lString16();
}
std::vector<om3RecentBook> om3reader::recentBooks() const {
    return {};
}

#endif
