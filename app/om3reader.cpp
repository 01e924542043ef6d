#include "om3reader.h"

#include <algorithm>

#include "bkcss.h"
#include "bkdocview.h"
#include "ldomdocument.h"
#include "ldompointer.h"
#include "omhistory.h"

namespace {

const int kMarginX = 24;  // left and right page margin, pixels
const int kMarginY = 12;  // top and bottom page margin
const int kPageGap = 24;  // between two pages side by side
const int kHeaderFontSize = 16;
const int kHeaderHeight = kHeaderFontSize + 8;
const int kInterlinePercent = 100;
const int kMinFontSize = 8;
const int kMaxFontSize = 200;

int currentMinute() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

om3reader::om3reader() : doc(new BkDocView()), buffer(1, 1), history(new FileHistory()) {}

om3reader::~om3reader() = default;

void om3reader::setStyleSheet(const lString8& text) {
    doc->setStyleSheet(text);
}

bool om3reader::isDocumentOpen() const {
    return doc->isDocumentOpen();
}

bool om3reader::loadDocument(const lString16& path) {
    close();
    if (!doc->loadDocument(path) || !doc->isDocumentOpen() || !doc->getDocStyleSheet()) {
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
    blocks.clear();
    pages.clear();
    doc->close();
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
    size = std::max(kMinFontSize, std::min(size, kMaxFontSize));
    if (size == fontSize) return;
    fontSize = size;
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

int om3reader::pageHeight() const {
    int sideHeight = (angle & 1) ? windowWidth : windowHeight;
    int headerHeight = (paged && header) ? kHeaderHeight : 0;
    return std::max(1, sideHeight - headerHeight - 2 * kMarginY);
}

int om3reader::columnWidth() const {
    int sideWidth = (angle & 1) ? windowHeight : windowWidth;
    int shown = pagesShown();
    int width = (sideWidth - (shown - 1) * kPageGap) / shown - 2 * kMarginX;
    return std::max(16, width);
}

void om3reader::layout() {
    // Keep the place the reader went to last: laying out again from whatever
    // page the last layout showed would drift a little with every zoom.
    if (!pendingPlace.empty()) anchor = pendingPlace;
    if (anchor.empty() && rendered && !blocks.empty()) anchor = placeAt(pos);
    pendingPlace.clear();
    blocks.clear();
    pages.clear();
    columnHeight = 0;
    pos = 0;
    rendered = true;
    ldomDocument* document = doc->getDocument();
    if (!fontMan || !document || !doc->isDocumentOpen()) return;
    baseFont = fontMan->GetFont(fontSize, 400, false, css_ff_serif, lString8("DejaVu Serif"));
    if (baseFont.isNull()) return;
    BkPageSplitter splitter(&pages, pageHeight());
    columnHeight = renderDocument(document, *doc->getDocStyleSheet(), splitter, columnWidth(), 0,
                                  baseFont, kInterlinePercent);
    document->getRootNode()->forEachElement([this](ldomNode* node) {
        ldomElement* element = static_cast<ldomElement*>(node);
        // Inline elements inside a paragraph are final too: only the
        // paragraph itself has a place in the column.
        ldomElement* parent = element->parent();
        if (element->getRenderingMethod() == ldomElement::RENDER_FINAL &&
            !(parent && parent->getRenderingMethod() == ldomElement::RENDER_FINAL)) {
            blocks.push_back(Block{element->absoluteRect().y, node});
        }
    });
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.top < b.top; });
    setPos(anchor.empty() ? 0 : yOfPlace(anchor));
}

namespace {

// The text nodes below a node in document order, with where each one's text
// starts in their joined text; returns the joined length.
int collectTextNodes(ldomNode* node, std::vector<std::pair<ldomNode*, int>>& out, int start) {
    if (node->isText()) {
        out.emplace_back(node, start);
        return start + textLength(node);
    }
    for (int i = 0; i < node->childCount(); ++i)
        start = collectTextNodes(node->childAt(i), out, start);
    return start;
}

}  // namespace

lString16 om3reader::placeAt(int y) const {
    // The first paragraph starting in the view, else the one running through it.
    auto it = std::lower_bound(blocks.begin(), blocks.end(), y,
                               [](const Block& block, int value) { return block.top < value; });
    int visibleEnd = paged && !pages.empty() ? y + pages[pageAt(y)].height : y + pageHeight();
    if (it != blocks.end() && it->top < visibleEnd) return toString(DocPointer(it->node, -1));
    if (it == blocks.begin()) return lString16();
    --it;
    // A paragraph that started above: the character at the same fraction of
    // its text as y is of its height, rounded up so that the way back lands
    // on this page and not the one before.
    std::vector<std::pair<ldomNode*, int>> texts;
    int length = collectTextNodes(it->node, texts, 0);
    int height = static_cast<ldomElement*>(it->node)->absoluteRect().height;
    if (texts.empty() || length == 0 || height <= 0) return toString(DocPointer(it->node, -1));
    int64_t scaled = int64_t(y - it->top) * length;
    int character = int(std::min<int64_t>(length, (scaled + height - 1) / height));
    size_t piece = texts.size() - 1;
    while (piece > 0 && texts[piece].second > character)
        --piece;
    int offset = std::min(character - texts[piece].second, textLength(texts[piece].first));
    return toString(DocPointer(texts[piece].first, offset));
}

int om3reader::yOfPlace(const lString16& place) const {
    DocPointer pointer = createPointer(doc->getDocument(), place);
    // The paragraph holding the pointer: its outermost final element.
    ldomElement* paragraph = nullptr;
    ldomElement* shown = nullptr;  // else the nearest element that is shown
    for (ldomNode* node = pointer.node; node; node = node->parent()) {
        if (!node->isElement()) continue;
        ldomElement* element = static_cast<ldomElement*>(node);
        int method = element->getRenderingMethod();
        if (method == ldomElement::RENDER_FINAL) {
            paragraph = element;
        } else if (paragraph) {
            break;
        }
        if (!shown && method != ldomElement::RENDER_INVISIBLE) shown = element;
    }
    if (!paragraph) return shown ? shown->absoluteRect().y : 0;
    bkdomElementFormatRec rect = paragraph->absoluteRect();
    if (!pointer.node->isText()) return rect.y;
    std::vector<std::pair<ldomNode*, int>> texts;
    int length = collectTextNodes(paragraph, texts, 0);
    for (const auto& text : texts) {
        if (text.first != pointer.node || length == 0) continue;
        int character = text.second + std::max(0, int(pointer.offset));
        return rect.y + int(int64_t(character) * rect.height / length) + 1;
    }
    return rect.y;
}

int om3reader::pageAt(int y) const {
    return findPage(pages, y, 0);
}

void om3reader::setPos(int y) {
    if (paged) {
        if (pages.empty()) {
            pos = 0;
            return;
        }
        int lastFirst = std::max(0, int(pages.size()) - pagesShown());
        pos = pages[std::min(pageAt(y), lastFirst)].start;
        return;
    }
    int maxPos = std::max(0, columnHeight - pageHeight());
    pos = std::max(0, std::min(y, maxPos));
}

void om3reader::doCommand(int command, int param) {
    if (!rendered) return;
    int step = std::max(1, param);
    int page = pageAt(pos);
    int lineHeight = baseFont.isNull() ? fontSize : baseFont->getHeight();
    auto goPage = [&](int target) {
        if (pages.empty()) return;
        target = std::max(0, std::min(target, int(pages.size()) - 1));
        setPos(pages[target].start);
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
                if (page + pagesShown() < int(pages.size())) goPage(page + pagesShown());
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
    if (command != OM3_CMD_ZOOM_IN && command != OM3_CMD_ZOOM_OUT && !blocks.empty()) {
        anchor = placeAt(pos);
    }
}

om3ScrollInfo om3reader::pageInfo() const {
    om3ScrollInfo info;
    if (!rendered || pages.empty()) return info;
    info.pos = pos;
    info.visible = pageHeight();
    info.maxPos = std::max(0, columnHeight - info.visible);
    if (paged) {
        info.text =
            lString16::fromInt(pageAt(pos) + 1) + "/" + lString16::fromInt(int(pages.size()));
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
    bkRect whole(0, 0, width, height);
    buffer.setClipRect(&whole);
    buffer.clear(backgroundColor);
    buffer.setBackgroundColor(backgroundColor);
    buffer.setTextColor(textColor);
    int top = kMarginY;
    if (paged && header) {
        drawHeader(width);
        top += kHeaderHeight;
    }
    if (rendered && !pages.empty()) {
        if (paged) {
            int first = pageAt(pos);
            int pageWidth = columnWidth() + 2 * kMarginX;
            for (int i = 0; i < pagesShown() && first + i < int(pages.size()); ++i) {
                const BkPageRecord& page = pages[first + i];
                drawWindow(i * (pageWidth + kPageGap) + kMarginX, top, page.start, page.height);
            }
        } else {
            drawWindow(kMarginX, top, pos, pageHeight());
        }
    }
    buffer.setClipRect(&whole);
    if (angle) buffer.rotate(angle);
}

void om3reader::drawWindow(int left, int top, int fromY, int height) {
    ldomDocument* document = doc->getDocument();
    if (!document) return;
    int width = columnWidth();
    bkRect clip(left, top, left + width, top + height);
    buffer.setClipRect(&clip);
    drawDocument(&buffer, document->getRootNode(), left, top, width, height, 0, -fromY, nullptr);
}

void om3reader::drawHeader(int width) {
    drawnMinute = currentMinute();
    if (!fontMan) return;
    BkFontRef font =
        fontMan->GetFont(kHeaderFontSize, 400, false, css_ff_sans_serif, lString8("DejaVu Sans"));
    if (font.isNull()) return;
    lString16 left;
    if ((header & 4) && !authors.empty()) left = authors;
    if ((header & 8) && !title.empty()) left = left.empty() ? title : left + ". " + title;
    lString16 right;
    auto add = [&right](const lString16& part) {
        if (!right.empty()) right += lString16("   ");
        right += part;
    };
    if (rendered && !pages.empty()) {
        int page = pageAt(pos);
        if ((header & 3) == 3) {
            add(lString16::fromInt(page + 1) + "/" + lString16::fromInt(int(pages.size())));
        } else if (header & 1) {
            add(lString16::fromInt(page + 1));
        } else if (header & 2) {
            add(lString16::fromInt(int(pages.size())));
        }
    }
    if (header & 16) {
        char clock[8];
        snprintf(clock, sizeof(clock), "%02d:%02d", drawnMinute / 60 % 24, drawnMinute % 60);
        add(lString16(clock));
    }
    if ((header & 32) && batteryLevel >= 0) add(lString16::fromInt(batteryLevel) + "%");
    int rightWidth = font->getTextWidth(right.c_str(), right.length());
    int rightX = width - kMarginX - rightWidth;
    int y = kMarginY / 2;
    // The title gives way to the page number and clock on a narrow page.
    bkRect titleClip(kMarginX, 0, std::max(kMarginX, rightX - kMarginX), kHeaderHeight + kMarginY);
    buffer.setClipRect(&titleClip);
    font->DrawTextString(&buffer, kMarginX, y, left.c_str(), left.length(), '?', nullptr, false, 0);
    bkRect whole(0, 0, width, buffer.getHeight());
    buffer.setClipRect(&whole);
    font->DrawTextString(&buffer, rightX, y, right.c_str(), right.length(), '?', nullptr, false, 0);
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
    if (rendered && !blocks.empty()) place = anchor.empty() ? placeAt(pos) : anchor;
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
        book.lastRead = formatDate(*record, false);
        books.push_back(book);
    }
    return books;
}
