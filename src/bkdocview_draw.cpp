// Drawing the view: the visible pages (or the scrolled column), one page
// into any buffer, the page header with its progress bar, battery, page
// numbers, clock, author and title, and the cover page.
#include <algorithm>
#include <ctime>
#include <vector>

#include "bkdocview.h"
#include "ldombinary.h"

namespace {

// Gray level of the light parts on gray buffers.
const uint32_t kGrayLight = 1;
const uint32_t kGrayEmptyCell = 2;
const uint8_t kProgressPattern[4] = {0xAA, 0x55, 0xAA, 0x55};
// A cover rectangle smaller than this on either side shows nothing.
const int kMinCoverSide = 130;
// Pictures need a picture area at least this high.
const int kMinCoverPictureHeight = 31;
// Line interval of the cover texts, in sixteenths.
const uint8_t kCoverInterval = 20;
// Batteries in headers up to this high lie; higher ones stand.
const int kLyingBatteryMaxHeight = 30;

bool isColourBuffer(BkDrawBuf* buf) {
    return buf->getBitsPerPixel() > 2;
}

int textWidth(BkFont* font, const lString16& text) {
    return font->getTextWidth(text.c_str(), text.length());
}

void drawText(BkDrawBuf* buf, BkFont* font, int x, int y, const lString16& text, uint32_t colour) {
    font->DrawTextString(buf, x, y, text.c_str(), text.length(), L'?', &colour, false, 0);
}

// The first picture of the book's cover page, empty when there is none.
BkImageSourceRef coverImage(ldomDocument* document) {
    static const lChar16* const kPath[] = {L"FictionBook", L"description", L"title-info",
                                           L"coverpage", L"image"};
    if (!document) return BkImageSourceRef();
    ldomNode* node = document->getRootNode();
    for (const lChar16* name : kPath) {
        uint16_t id = document->findElementId(name);
        ldomNode* next = nullptr;
        for (int i = 0; id && i < node->childCount() && !next; ++i) {
            ldomNode* child = node->childAt(i);
            if (child->isElement() && child->elementId() == id) next = child;
        }
        if (!next) return BkImageSourceRef();
        node = next;
    }
    return getObjectImage(node);
}

int coverFontSize(int width) {
    if (width >= 700) return 32;
    if (width > 499) return 26;
    if (width > 299) return 24;
    return 22;
}

}  // namespace

// ------------------------------------------------------------ the view

void BkDocView::draw() {
    draw(&drawBuffer);
    if (rotateAngle) drawBuffer.rotate(rotateAngle);
    turnToWindow(pageLinks);
    turnToWindow(noteLinks);
}

void BkDocView::draw(BkDrawBuf* buf) {
    pageLinks.clear();
    noteLinks.clear();
    buf->resize(dx, dy);
    buf->setBackgroundColor(backgroundColor);
    buf->setTextColor(textColor);
    buf->clear(backgroundColor);
    int visible = getVisiblePageCount();
    if (buf->getBitsPerPixel() == 32 && visible == 2)
        buf->fillRect(dx / 2, 0, dx / 2 + 1, dy, ((backgroundColor & 0xFCFCFC) + 0x404040) >> 1);
    if (!rendered || !document || baseFont.isNull()) return;
    int count = static_cast<int>(pages.size());
    if (pagedMode == 1) {
        int current = getCurPage();
        int shownCount = getPageCountEstimate();
        if (current < count)
            drawPage(buf, pages[current], &pageRects[0], shownCount, 1, &pageLinks);
        if (visible == 2 && current + 1 < count)
            drawPage(buf, pages[current + 1], &pageRects[1], shownCount, 1, &pageLinks);
    } else {
        buf->setClipRect(nullptr);
        if (count > 0 && pages[0].type == BK_PAGE_COVER && pos < pages[0].start + pages[0].height) {
            drawCoverTo(buf, bkRect(pageMargins.left, pageMargins.bottom - pos,
                                    dx - pageMargins.right, dy - pos - pageMargins.bottom));
        }
        BkLinkCollector collector(pageLinks, bkRect(0, 0, dx, dy), getCurPage());
        drawDocument(buf, document->getRootNode(), pageMargins.left, 0,
                     dx - pageMargins.left - pageMargins.right, dy, 0, -pos, &marks, &collector,
                     &formatCache);
    }
    if (isNoteShown()) {
        drawNotePopup(buf);
        drawFocusRing(buf, noteLinks);
    } else {
        drawFocusRing(buf, pageLinks);
    }
}

void BkDocView::drawPageTo(BkDrawBuf* buf, const BkPageRecord& page, const bkRect* rect,
                           int pageCount, int numberBase) {
    drawPage(buf, page, rect, pageCount, numberBase, nullptr);
}

// ------------------------------------------------------------ header geometry

int BkDocView::getProgressBarTop(int page) {
    bkRect rect;
    return getProgressBarRect(page, rect);
}

void BkDocView::getProgressBarRect(bkRect& rect) {
    getProgressBarRect(getVisiblePageCount() == 2 ? 1 : 2, rect);
}

int BkDocView::getProgressBarRect(int page, bkRect& rect) {
    getPageHeaderRect(page, rect);
    if (!rect.isEmpty()) rect.top = rect.bottom - 6;
    return rect.top;
}

void BkDocView::getPageRect(int page, bkRect& rect) {
    rect = (getVisiblePageCount() == 2 && (page & 1)) ? pageRects[1] : pageRects[0];
}

void BkDocView::getPageHeaderRect(int page, bkRect& rect) {
    getPageRect(page, rect);
    if (page == 0) {
        rect.bottom = 0;
        return;
    }
    rect = bkRect(rect.left + 4, rect.top + 4, rect.right - 4, rect.top + pageMargins.top - 4);
}

lString16 BkDocView::getTimeString() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    return lString16(text);
}

bool BkDocView::isClockOutdated() {
    return (headerFlags & PGHDR_CLOCK) && getTimeString() != clockText;
}

const std::vector<int>& BkDocView::getSectionBounds() {
    if (sectionBoundsValid) return sectionBounds;
    sectionBounds.assign(1, 0);
    ldomElement* body = getFirstBody();
    int height = getFullHeight();
    if (body && height > 0) {
        uint16_t sectionId = document->findElementId(L"section");
        for (int i = 0; i < body->childCount(); ++i) {
            ldomNode* child = body->childAt(i);
            if (!child->isElement() || child->elementId() != sectionId) continue;
            if (static_cast<int>(sectionBounds.size()) > kMaxSectionBounds) break;
            // While the layout is incomplete, the sections laid out so far.
            if (!isLaidOut(child)) break;
            int64_t top = child->absoluteRect().y;
            sectionBounds.push_back(toPercentHundredths(top, height));
        }
    }
    sectionBounds.push_back(PERCENT_HUNDREDTHS_FULL);
    sectionBoundsValid = true;
    return sectionBounds;
}

// ------------------------------------------------------------ the header

void BkDocView::drawPageHeader(BkDrawBuf* buf, const bkRect& rect, int pageIndex, int flags,
                               int pageCount) {
    if (rect.isEmpty()) return;
    bool colour = isColourBuffer(buf);
    uint32_t dark = colour ? headerTextColor : buf->getTextColor();
    uint32_t light = colour ? headerTrackColor : kGrayLight;
    uint32_t background = buf->getBackgroundColor();
    bool full = getVisiblePageCount() == 2 && (pageIndex & 1) == 0;
    int percent = full ? PERCENT_HUNDREDTHS_FULL : getPosPercent();
    int width = rect.width();
    int progress = static_cast<int>(fromPercentHundredths(percent, width));
    int b = rect.bottom + 2;
    int x = rect.left + progress;
    const std::vector<int>& bounds = full ? std::vector<int>() : getSectionBounds();
    if (colour) {
        buf->fillRect(rect.left, b - 3, x, b - 2, dark);
        buf->fillRect(rect.left, b - 1, x, b, dark);
        buf->fillRectPattern(rect.left, b - 2, x, b - 1, background, light, kProgressPattern);
        buf->fillRect(x, b - 3, rect.right, b - 2, light);
        buf->fillRect(x, b - 1, rect.right, b, light);
        if (!full) {
            buf->fillRect(x - 1, b - 1, x, b + 2, dark);
            buf->fillRect(x + 2, b - 1, x + 3, b + 2, dark);
            buf->fillRect(x - 1, b + 1, x + 3, b + 2, dark);
            buf->fillRect(x - 1, b - 5, x, b - 3, dark);
            buf->fillRect(x + 2, b - 5, x + 3, b - 3, dark);
            buf->fillRect(x - 1, b - 5, x + 3, b - 4, dark);
            for (int bound : bounds) {
                int sx = rect.left + static_cast<int>(fromPercentHundredths(bound, width - 1));
                buf->fillRect(sx, b - 3, sx + 2, b, background);
            }
        }
    } else {
        buf->fillRect(rect.left, b - 3, rect.right, b - 2, dark);
        buf->fillRect(rect.left, b - 1, rect.right, b, dark);
        if (!full) {
            for (int bound : bounds) {
                int sx = rect.left + static_cast<int>(fromPercentHundredths(bound, width - 1));
                buf->fillRect(sx, b - 3, sx + 2, b, background);
                buf->fillRect(sx, b - 2, sx + 2, b - 1, kGrayLight);
            }
            buf->fillRect(x - 2, b - 5, x + 2, b + 2, dark);
            buf->fillRect(x - 1, b - 4, x + 1, b + 1, kGrayLight);
        }
    }
    int right = rect.right;
    int gap = rect.height() / 2;
    if ((flags & PGHDR_BATTERY) && batteryLevel >= 0) {
        bkRect box(rect.left, rect.top + 1, rect.right - 3, rect.bottom - 2);
        bool standing = box.height() > kLyingBatteryMaxHeight;
        box.left = standing ? box.right - box.height() / 2 : box.right - kLyingBatteryMaxHeight;
        drawBattery(buf, box, standing);
        right = box.left - gap;
    }
    BkFont* font = infoFont.get();
    if (!font) return;
    uint32_t oldTextColor = buf->getTextColor();
    buf->setTextColor(dark);
    int y = rect.top + (rect.height() - font->getHeight()) * 2 / 3;
    if (pageCount > 0 && (flags & (PGHDR_PAGE_NUMBER | PGHDR_PAGE_COUNT))) {
        lString16 numbers;
        if (flags & PGHDR_PAGE_NUMBER) numbers = lString16::fromInt(pageIndex + 1);
        // While the screen layout is incomplete its page count is an estimate.
        if (flags & PGHDR_PAGE_COUNT)
            numbers += lString16(pendingLayout ? " / ~" : " / ") + lString16::fromInt(pageCount);
        int w = textWidth(font, numbers);
        drawText(buf, font, right - w, y, numbers, dark);
        right -= w + gap;
    }
    if (flags & PGHDR_CLOCK) {
        clockText = getTimeString();
        int w = textWidth(font, clockText) + 2;
        drawText(buf, font, right - w, y, clockText, dark);
        right -= w + gap;
    }
    lString16 bookTitle = (flags & PGHDR_TITLE) ? title : lString16();
    lString16 bookAuthors = (flags & PGHDR_AUTHOR) ? authors : lString16();
    lString16 text;
    if (bookTitle.empty() || bookAuthors.empty()) {
        text = bookTitle.empty() ? bookAuthors : bookTitle;
    } else if (width - 10 < textWidth(font, bookTitle) + textWidth(font, bookAuthors + ".") + 10) {
        text = (pageIndex & 1) ? bookTitle : bookAuthors;
    } else {
        text = bookAuthors + ".  " + bookTitle;
    }
    if (!text.empty()) {
        bkRect oldClip;
        buf->getClipRect(&oldClip);
        bkRect clip = oldClip;
        clip.right = std::min(clip.right, right - 10);
        if (clip.right > rect.left) {
            buf->setClipRect(&clip);
            drawText(buf, font, rect.left, y, fitText(text, font, clip.right - rect.left), dark);
            buf->setClipRect(&oldClip);
        }
    }
    buf->setTextColor(oldTextColor);
}

lString16 BkDocView::fitText(const lString16& text, BkFont* font, int width) {
    if (!font) return lString16();
    int length = text.length();
    if (textWidth(font, text) <= width) return text;
    if (length < 3) return lString16();
    // One measuring pass: the cumulative widths give every prefix.
    std::vector<uint16_t> widths(length);
    std::vector<uint8_t> flags(length);
    font->measureText(text.c_str(), length, widths.data(), flags.data(), kFormatMaxWidth, L'?');
    lString16 dots("...");
    int dotsWidth = textWidth(font, dots);
    for (int n = length - 1; n >= 2; --n) {
        if (widths[n - 1] + dotsWidth <= width) return text.substr(0, n) + dots;
    }
    return lString16();
}

void BkDocView::drawBattery(BkDrawBuf* buf, const bkRect& rect, bool vertical) {
    bool colour = isColourBuffer(buf);
    uint32_t frame = colour ? headerTextColor : kGrayLight;
    uint32_t empty = colour ? headerTrackColor : kGrayEmptyCell;
    int level = std::max(0, std::min(batteryLevel, 100));
    if (!vertical) {
        int w = (rect.width() - 4) / 4 * 4 + 3;
        if (w < 7) return;
        int right = rect.right - (rect.width() - w) / 2;
        int left = right - w;
        int top = rect.top;
        int bottom = rect.bottom;
        if (bottom - top > w / 2 + 1) {
            top += (bottom - top - (w / 2 + 1)) / 2;
            bottom = top + w / 2 + 1;
        }
        int c = (bottom - top) / 3;
        buf->fillRect(left + 4, top, right, top + 1, frame);
        buf->fillRect(left + 4, bottom - 1, right, bottom, frame);
        buf->fillRect(left + 4, top, left + 5, top + c, frame);
        buf->fillRect(left + 4, bottom - c, left + 5, bottom, frame);
        buf->fillRect(left, top + c - 1, left + 4, top + c, frame);
        buf->fillRect(left, bottom - c, left + 4, bottom - c + 1, frame);
        buf->fillRect(left, top + c - 1, left + 1, bottom - c + 1, frame);
        buf->fillRect(right - 1, top, right, bottom, frame);
        int filledFrom = right - (w - 4) * level / 100 - 2;
        for (int i = 0; i <= w - 5; ++i) {
            if (i % 4 == 3) continue;
            int x = right - 3 - i;
            bool nub = x < left + 6;
            buf->fillRect(x, nub ? top + c + 1 : top + 2, x + 1, nub ? bottom - c - 1 : bottom - 2,
                          x > filledFrom ? frame : empty);
        }
        return;
    }
    int h = (rect.height() - 4) / 4 * 4;
    if (h < 4) return;
    int bottom = rect.bottom - (rect.height() - h - 3) / 2;
    int top = bottom - h - 3;
    int left = rect.left;
    int right = rect.right;
    int c = rect.width() / 3;
    buf->fillRect(left, top + 4, left + 1, bottom, frame);
    buf->fillRect(right - 1, top + 4, right, bottom, frame);
    buf->fillRect(left, top + 4, left + c, top + 5, frame);
    buf->fillRect(right - c, top + 4, right, top + 5, frame);
    buf->fillRect(left + c - 1, top, left + c, top + 5, frame);
    buf->fillRect(right - c, top, right - c + 1, top + 5, frame);
    buf->fillRect(left + c - 1, top, right - c + 1, top + 1, frame);
    buf->fillRect(left, bottom - 1, right, bottom, frame);
    int filledFrom = bottom - (h - 1) * level / 100 - 2;
    for (int i = 0; i <= h - 2; ++i) {
        if (i % 4 == 3) continue;
        int y = bottom - 3 - i;
        bool nub = y < top + 6;
        buf->fillRect(nub ? left + c + 1 : left + 2, y, nub ? right - c - 1 : right - 2, y + 1,
                      y > filledFrom ? frame : empty);
    }
}

// ------------------------------------------------------------ the cover

void BkDocView::drawCoverTo(BkDrawBuf* buf, const bkRect& rect) {
    if (rect.width() < kMinCoverSide || rect.height() < kMinCoverSide || !hasFonts()) return;
    int size = coverFontSize(rect.width());
    lString8 face("Times New Roman");
    BkFontRef authorFont = engine.fonts().GetFont(size, 600, true, css_ff_serif, face);
    BkFontRef titleFont = engine.fonts().GetFont(size + 4, 600, false, css_ff_serif, face);
    BkFontRef seriesFont = engine.fonts().GetFont(size - 3, 300, true, css_ff_serif, face);
    lString16 coverTitle = title.empty() ? lString16("no title") : title;
    FormattedText text;
    if (!authors.empty())
        text.addText(nullptr, authors.c_str(), authors.length(), -1, -1, authorFont.get(),
                     FMT_ALIGN_CENTER, kCoverInterval, 0);
    text.addText(nullptr, coverTitle.c_str(), coverTitle.length(), -1, -1, titleFont.get(),
                 FMT_ALIGN_CENTER, kCoverInterval, 0);
    if (!series.empty())
        text.addText(nullptr, series.c_str(), series.length(), -1, -1, seriesFont.get(),
                     FMT_ALIGN_CENTER, kCoverInterval, 0);
    int textWidth = rect.width() - rect.width() / 3;
    int textHeight = text.format(textWidth, rect.height()) + 16;

    bkRect pictureArea = rect;
    pictureArea.bottom -= textHeight + 16;
    int textTop = rect.top;
    BkImageSourceRef picture = coverImage(document.get());
    int pictureWidth = picture.isNull() ? 0 : picture->getWidth();
    int pictureHeight = picture.isNull() ? 0 : picture->getHeight();
    if (pictureWidth > 0 && pictureHeight > 0 && pictureArea.height() >= kMinCoverPictureHeight) {
        int64_t factor = std::min(int64_t(pictureArea.width()) * 65536 / pictureWidth,
                                  int64_t(pictureArea.height()) * 65536 / pictureHeight);
        int drawnWidth = static_cast<int>(pictureWidth * factor >> 16);
        int drawnHeight = static_cast<int>(pictureHeight * factor >> 16);
        if (drawnWidth > rect.width()) drawnWidth = pictureArea.width();
        if (drawnHeight > rect.height()) drawnHeight = pictureArea.height();
        buf->drawImage(picture, pictureArea.left + (pictureArea.width() - drawnWidth) / 2,
                       pictureArea.top + (pictureArea.height() - drawnHeight) / 2, drawnWidth,
                       drawnHeight);
        textTop = pictureArea.bottom;
    }
    text.draw(buf, (rect.left + rect.right - textWidth) / 2,
              (textTop + rect.bottom - textHeight) / 2, nullptr);
}
