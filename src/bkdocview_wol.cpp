// The WOL export: the book laid out again for the device's screen, its cover
// and pages drawn into gray buffers and handed to the WOL writer with a
// contents of the titled sections.
#include <algorithm>

#include "bkdocview.h"
#include "bkwolwriter.h"

namespace {

// The device shows its own clock and battery.
const int kExportHiddenHeaderFlags = PGHDR_CLOCK | PGHDR_BATTERY;
const int kMaxWolTocLevels = 3;

// Writes contents entries for the sections of the export layout.
class WolContents {
public:
    // `firstWritten` is the list index of the first page given to the
    // writer (1 after a cover page): the writer counts pages from there.
    WolContents(BkWolWriter& writer, const BkPageList& pages, int firstWritten, int maxLevel)
        : writer(writer), pages(pages), firstWritten(firstWritten), maxLevel(maxLevel) {}

    // The entries of `parent`'s children at `level` and below. A section
    // without a page is left out with its subsections.
    void write(const TocItem& parent, int level) {
        if (level > kMaxWolTocLevels) return;  // maxLevel is clamped; keeps `numbers` in bounds
        int count = std::min(static_cast<int>(parent.children.size()), kMaxWolTocSectionsPerLevel);
        int written = 0;
        for (int i = 0; i < count; ++i) {
            const TocItem& item = *parent.children[size_t(i)];
            int page = writtenPageOf(item.position);
            if (page < 0) continue;
            numbers[level - 1] = ++written;
            writer.addTocItem(numbers[0], level > 1 ? numbers[1] : 0, level > 2 ? numbers[2] : 0,
                              page, item.name);
            if (level < maxLevel) write(item, level + 1);
        }
    }

private:
    // The writer's index of the page the section starts on; -1 for none.
    int writtenPageOf(const DocPointer& position) const {
        bkPoint point = toPoint(position);
        if (point.y < 0 || pages.empty()) return -1;
        return std::max(0, findPage(pages, point.y, 0) - firstWritten);
    }

    BkWolWriter& writer;
    const BkPageList& pages;
    int firstWritten;
    int maxLevel;
    int numbers[kMaxWolTocLevels] = {0, 0, 0};
};

}  // namespace

const char* describeExportError(BkExportError error) {
    switch (error) {
        case BkExportError::None:
            return "";
        case BkExportError::NoBook:
            return "nothing to export: no book is open";
        case BkExportError::NoPages:
            return "nothing to export: the book has no pages";
        case BkExportError::WriteFailed:
            return "the file cannot be written";
    }
    return "";
}

bool BkDocView::exportWolFile(const lString16& fileName, bool gray, int tocLevels,
                              const BkExportProgress& progress) {
    // A writer opened and dropped would still write a file: check first.
    exportError = BkExportError::NoBook;
    if (!isDocumentOpen() || !hasFonts()) return false;
    exportError = BkExportError::WriteFailed;
    BkWolWriter writer;
    if (!writer.openFile(fileName)) return false;
    return writeWolBook(writer, gray, tocLevels, progress);
}

bool BkDocView::exportWolFile(const char* utf8FileName, bool gray, int tocLevels,
                              const BkExportProgress& progress) {
    return exportWolFile(decodeUtf8(lString8(utf8FileName)), gray, tocLevels, progress);
}

bool BkDocView::exportWolFile(const SharedRef<BkStream>& stream, bool gray, int tocLevels,
                              const BkExportProgress& progress) {
    exportError = BkExportError::NoBook;
    if (!isDocumentOpen() || !hasFonts()) return false;
    exportError = BkExportError::WriteFailed;
    BkWolWriter writer;
    if (!writer.open(stream)) return false;
    return writeWolBook(writer, gray, tocLevels, progress);
}

bool BkDocView::writeWolBook(BkWolWriter& writer, bool gray, int tocLevels,
                             const BkExportProgress& progress) {
    const int screenWidth = dx, screenHeight = dy, screenFlags = headerFlags, screenPos = pos;
    const bool screenRendered = rendered;
    dx = kWolScreenWidth;
    dy = kWolScreenHeight;
    headerFlags &= ~kExportHiddenHeaderFlags;
    BkPageList exportPages;
    bool ok = render(kWolScreenWidth - pageMargins.left - pageMargins.right,
                     kWolScreenHeight - pageMargins.top - pageMargins.bottom, &exportPages);
    ok = ok && writer.addBookInfo(title, "-", authors, "-", "-", "-", "-", "-", lString16());

    BkGrayDrawBuf cover(kWolScreenWidth, kWolScreenHeight, 2);
    drawCoverTo(&cover, bkRect(0, 0, kWolScreenWidth, kWolScreenHeight));
    ok = ok && writer.addCoverImage(cover);

    // The cover page of the list is the cover picture; page numbers in the
    // headers then count from the first text page.
    bool coverListed = !exportPages.empty() && exportPages[0].type == BK_PAGE_COVER;
    int firstWritten = coverListed ? 1 : 0;
    int pageCount = static_cast<int>(exportPages.size());
    // A file of a cover alone is no book for the device; the writer then
    // leaves no file behind.
    bool noPages = ok && pageCount <= firstWritten;
    if (noPages) ok = false;
    BkGrayDrawBuf page(kWolScreenWidth, kWolScreenHeight, gray ? 2 : 1);
    for (int i = firstWritten; ok && i < pageCount; ++i) {
        page.clear(page.getWhiteColor());
        // The header's progress mark shows this page's place.
        pos = exportPages[size_t(i)].start;
        drawPageTo(&page, exportPages[size_t(i)], nullptr, pageCount, coverListed ? 0 : 1);
        if (gray) page.invert();
        ok = writer.addImage(page);
        // A cancelled book fails, so that close() writes nothing.
        if (ok && progress && !progress(i + 1 - firstWritten, pageCount - firstWritten)) {
            writer.abandon();
            ok = false;
        }
    }

    if (ok) {
        int levels = std::max(1, std::min(tocLevels, kMaxWolTocLevels));
        WolContents(writer, exportPages, firstWritten, levels).write(toc, 1);
    }
    ok = writer.close() && ok;
    exportError = ok        ? BkExportError::None
                  : noPages ? BkExportError::NoPages
                            : BkExportError::WriteFailed;

    dx = screenWidth;
    dy = screenHeight;
    headerFlags = screenFlags;
    pos = screenPos;
    if (screenRendered) {
        layoutScreen();
    } else {
        // The tree holds the export layout, which no screen page refers to.
        updatePageRects();
        rendered = false;
    }
    return ok;
}
