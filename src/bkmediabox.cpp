#include "bkmediabox.h"

#include <algorithm>

#include "bkimage.h"

namespace {

// The control's colours: a light box with a dark frame, readable on white
// and sepia pages alike; the glyph in the frame's colour.
const uint32_t kControlFill = 0xECECEC;
const uint32_t kControlFrame = 0x505050;
const uint32_t kFailedGlyph = 0xA03030;

// A play triangle pointing right, or two pause bars, centred in `box`.
void drawGlyph(BkDrawBuf* buf, const bkRect& box, BkMediaState state) {
    int side = std::min(box.width(), box.height()) / 2;
    if (side < 4) return;
    int left = box.left + (box.width() - side) / 2;
    int top = box.top + (box.height() - side) / 2;
    if (state == BkMediaState::Playing) {
        int bar = std::max(1, side / 3);
        buf->fillRect(left, top, left + bar, top + side, kControlFrame);
        buf->fillRect(left + side - bar, top, left + side, top + side, kControlFrame);
        return;
    }
    uint32_t colour = state == BkMediaState::Failed ? kFailedGlyph : kControlFrame;
    // One row at a time: row y reaches as far right as its distance from
    // the nearer of the top and bottom edges allows.
    for (int y = 0; y < side; ++y) {
        int fromEdge = std::min(y, side - 1 - y);
        int reach = 1 + 2 * fromEdge;
        buf->fillRect(left, top + y, left + std::min(reach, side), top + y + 1, colour);
    }
}

void drawFrame(BkDrawBuf* buf, const bkRect& rect) {
    buf->fillRect(rect.left, rect.top, rect.right, rect.top + 1, kControlFrame);
    buf->fillRect(rect.left, rect.bottom - 1, rect.right, rect.bottom, kControlFrame);
    buf->fillRect(rect.left, rect.top, rect.left + 1, rect.bottom, kControlFrame);
    buf->fillRect(rect.right - 1, rect.top, rect.right, rect.bottom, kControlFrame);
}

// The words of the control: the label, then the place and the duration
// while playing or paused, the duration alone otherwise, or the failure,
// the label cut with an ellipsis where both do not fit in `width`.
void drawWords(BkDrawBuf* buf, const bkRect& area, const BkMediaInfo& info, BkFont* font) {
    lString16 tail;
    if (info.state == BkMediaState::Failed) {
        tail = lString16(L"cannot play");
    } else if (info.positionMs >= 0) {
        tail = formatMediaDuration(info.positionMs);
        if (info.durationMs >= 0) tail += lString16(" / ") + formatMediaDuration(info.durationMs);
    } else if (info.durationMs >= 0) {
        tail = formatMediaDuration(info.durationMs);
    }
    int gap = font->getCharWidth(' ') * 2;
    int tailWidth = tail.empty() ? 0 : font->getTextWidth(tail.c_str(), tail.length());
    int room = area.width() - (tail.empty() ? 0 : tailWidth + gap);
    lString16 label = info.label;
    static const lChar16 kEllipsis = 0x2026;
    int ellipsisWidth = font->getTextWidth(&kEllipsis, 1);
    int length = label.length();
    if (font->getTextWidth(label.c_str(), length) > room) {
        while (length > 0 && font->getTextWidth(label.c_str(), length) + ellipsisWidth > room)
            --length;
        label = label.substr(0, length);
        if (room >= ellipsisWidth) label.append(1, kEllipsis);
    }
    int y = area.top + (area.height() - font->getHeight()) / 2;
    if (!label.empty())
        font->DrawTextString(buf, area.left, y, label.c_str(), label.length(), '?', nullptr, false,
                             0);
    if (!tail.empty() && area.width() >= tailWidth)
        font->DrawTextString(buf, area.right - tailWidth, y, tail.c_str(), tail.length(), '?',
                             nullptr, false, 0);
}

// The poster picture of a video, null when it has none that opens.
BkImageSourceRef posterOf(const ldomNode* node, const lString16& poster) {
    if (poster.empty()) return BkImageSourceRef();
    const SharedRef<BkContainer>& resources = node->getDocument()->getResources();
    if (resources.isNull()) return BkImageSourceRef();
    SharedRef<BkStream> stream = resources->openStream(poster.c_str(), BK_OM_READ);
    if (stream.isNull()) return BkImageSourceRef();
    return createStreamImageSource(const_cast<ldomNode*>(node), stream);
}

// A video's poster filling `rect`, with a badge of the plain control's
// height in its middle (smaller on a small poster) holding the glyph.
void drawOverPoster(BkDrawBuf* buf, const bkRect& rect, BkImageSourceRef poster, BkMediaState state,
                    BkFont* font) {
    buf->drawImage(poster, rect.left, rect.top, rect.width(), rect.height());
    int side = std::min(rect.width(), rect.height()) / 2;
    if (font) side = std::min(side, font->getHeight() * kMediaControlHeightEm);
    int left = rect.left + (rect.width() - side) / 2;
    int top = rect.top + (rect.height() - side) / 2;
    bkRect badge(left, top, left + side, top + side);
    buf->fillRect(badge, kControlFill);
    drawFrame(buf, badge);
    drawGlyph(buf, badge, state);
}

}  // namespace

void getMediaControlSize(BkFont* font, int lineWidth, int* width, int* height) {
    int em = font ? font->getHeight() : 16;
    *width = std::max(kMediaControlMinSide, em * kMediaControlWidthEm);
    *height = std::max(kMediaControlMinSide, em * kMediaControlHeightEm);
    if (lineWidth > 0) *width = std::max(1, std::min(*width, lineWidth));
}

bool getMediaPosterSize(const ldomNode* node, int* width, int* height) {
    BkMediaInfo info = getMediaInfo(node);
    if (!info.video) return false;
    BkImageSourceRef poster = posterOf(node, info.poster);
    if (poster.isNull() || poster->getWidth() <= 0 || poster->getHeight() <= 0) return false;
    *width = poster->getWidth();
    *height = poster->getHeight();
    return true;
}

void drawMediaControl(BkDrawBuf* buf, const bkRect& rect, const ldomNode* node, BkFont* font) {
    if (rect.width() <= 2 || rect.height() <= 2) return;
    BkMediaInfo info = getMediaInfo(node);
    BkImageSourceRef poster = info.video ? posterOf(node, info.poster) : BkImageSourceRef();
    if (!poster.isNull() && poster->getWidth() > 0 && poster->getHeight() > 0)
        return drawOverPoster(buf, rect, poster, info.state, font);
    buf->fillRect(rect, kControlFill);
    drawFrame(buf, rect);
    int glyphSide = rect.height();
    bkRect glyph(rect.left, rect.top, rect.left + std::min(glyphSide, rect.width()), rect.bottom);
    drawGlyph(buf, glyph, info.state);
    if (!font) return;
    int padding = std::max(2, rect.height() / 6);
    bkRect words(glyph.right, rect.top, rect.right - padding, rect.bottom);
    if (words.width() > 0) drawWords(buf, words, info, font);
}
