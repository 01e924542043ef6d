#include "om3reader.h"

#include <algorithm>

#include "bkdocview.h"
#include "ldomdocument.h"
#include "ldompointer.h"

#include "omhistory.h"

namespace {

const int kMarginX = 24;  // left and right page margin, pixels
const int kMarginY = 12;  // top and bottom page margin
const int kPageGap = 24;  // between two pages side by side
const int kHeaderFontSize = 16;
const int kParagraphGapDivisor = 3;  // a third of a line between paragraphs

bool nameIs(const ldomElement* element, const char* name) {
    return element->elementName().compare(name) == 0;
}

bool isParagraphElement(const ldomElement* element) {
    static const char* const kNames[] = {"p",  "v",  "subtitle",  "text-author",
                                         "td", "th", "empty-line"};
    for (const char* name : kNames) {
        if (nameIs(element, name)) return true;
    }
    return false;
}

bool isSkippedElement(const ldomElement* element) {
    return nameIs(element, "binary") || nameIs(element, "description") ||
           nameIs(element, "stylesheet");
}

int currentMinute() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

om3reader::om3reader() : doc(new BkDocView()), buffer(1, 1), history(new FileHistory()) {}

om3reader::~om3reader() = default;

void om3reader::collectParagraphs(ldomNode* node, bool inTitle) {
    for (int i = 0; i < node->childCount(); ++i) {
        ldomNode* child = node->childAt(i);
        if (!child->isElement()) continue;
        const ldomElement* element = static_cast<const ldomElement*>(child);
        if (isSkippedElement(element)) continue;
        if (isParagraphElement(element)) {
            Paragraph paragraph;
            paragraph.node = child;
            paragraph.heading = inTitle || nameIs(element, "subtitle");
            appendText(child, paragraph);
            paragraphs.push_back(paragraph);
        } else {
            collectParagraphs(child, inTitle || nameIs(element, "title"));
        }
    }
}

void om3reader::setStyleSheet(const lString8& text) {
    doc->setStyleSheet(text);
}

void om3reader::appendText(ldomNode* node, Paragraph& paragraph) {
    if (node->isText()) {
        lString16 text = node->getText(0);
        // Line ends and tabs become spaces one for one, so that an index
        // into the paragraph text stays an offset into its text node.
        lChar16* cells = text.modify();
        for (int i = 0; i < text.length(); ++i) {
            if (cells[i] == '\n' || cells[i] == '\r' || cells[i] == '\t') cells[i] = ' ';
        }
        paragraph.pieces.push_back(TextPiece{node, paragraph.text.length()});
        paragraph.text += text;
        return;
    }
    for (int i = 0; i < node->childCount(); ++i)
        appendText(node->childAt(i), paragraph);
}

bool om3reader::loadDocument(const lString16& path) {
    close();
    if (!doc->loadDocument(path) || !doc->getDocument()) {
        doc->close();
        return false;
    }
    collectParagraphs(doc->getDocument()->getRootNode(), false);
    bool anyText = false;
    for (const Paragraph& paragraph : paragraphs)
        anyText = anyText || !paragraph.text.empty();
    if (!anyText) {
        close();
        return false;
    }
    fileName = path;
    fileSize = doc->getFileSize();
    title = doc->getTitle();
    authors = doc->getAuthors();
    series = doc->getSeries();
    return true;
}

void om3reader::close() {
    paragraphs.clear();
    doc->close();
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
    anchor.clear();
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
    // Keep the place the reader went to last: relaying out from whatever
    // page the last layout showed would drift a little with every zoom.
    if (!pendingPlace.empty()) anchor = pendingPlace;
    if (anchor.empty() && rendered && !lines.empty()) anchor = placeAt(pos);
    lString16 place = anchor;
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
    if (!place.empty()) setPos(yOfPlace(place));
    pendingPlace.clear();
}

void om3reader::layoutParagraph(int index, const BkFontRef& font, int width, int& y) {
    const lString16& text = paragraphs[index].text;
    const int height = font->getHeight();
    const lChar16* cells = text.c_str();
    const int length = text.length();
    int start = 0;
    while (start < length && cells[start] == ' ')
        ++start;
    if (start == length) {
        lines.push_back(Line{index, 0, 0, y});
        y += height;
        return;
    }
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

lString16 om3reader::placeAt(int y) const {
    const Line& line = lines[findLine(y)];
    const Paragraph& paragraph = paragraphs[line.paragraph];
    for (size_t i = paragraph.pieces.size(); i-- > 0;) {
        const TextPiece& piece = paragraph.pieces[i];
        if (piece.start <= line.start) {
            return toString(DocPointer(piece.node, line.start - piece.start));
        }
    }
    return toString(DocPointer(paragraph.node, -1));
}

int om3reader::yOfPlace(const lString16& place) const {
    DocPointer pointer = createPointer(doc->getDocument(), place);
    if (pointer.isNull()) return 0;
    if (pointer.node->isText()) {
        for (size_t p = 0; p < paragraphs.size(); ++p) {
            for (const TextPiece& piece : paragraphs[p].pieces) {
                if (piece.node != pointer.node) continue;
                // The last line of the paragraph starting at or before the offset.
                int character = piece.start + std::max(0, int(pointer.offset));
                int y = -1;
                for (const Line& line : lines) {
                    if (line.paragraph == int(p) && (y < 0 || line.start <= character)) y = line.y;
                }
                return std::max(0, y);
            }
        }
    }
    // The paragraph that is or holds the pointer's node.
    for (ldomNode* node = pointer.node; node; node = node->parent()) {
        for (const Line& line : lines) {
            if (paragraphs[line.paragraph].node == node) return line.y;
        }
    }
    return 0;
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
    if (command != OM3_CMD_ZOOM_IN && command != OM3_CMD_ZOOM_OUT && !lines.empty()) {
        anchor = placeAt(pos);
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

bool om3reader::loadHistory(const lString16& path) {
    return history->loadFromFile(path);
}

bool om3reader::saveHistory(const lString16& path) const {
    return history->saveToFile(path);
}

void om3reader::savePosition() {
    if (!isDocumentOpen() || fileName.empty()) return;
    lString16 place;
    if (rendered && !lines.empty()) place = anchor.empty() ? placeAt(pos) : anchor;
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
