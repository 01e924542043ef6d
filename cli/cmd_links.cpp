// links BOOK: one line per link shown on the pages (--pages A-B), as the
// reader draws them: the 1-based page (the screen in scroll mode), the first
// piece's rectangle in window pixels "x,y,w,h", the kind (note, internal,
// external, refused) and the target: the 1-based page it leads to ("-" when
// its id names nothing or it is not laid out) or the address. Fields are
// separated by tabs.
#include <map>
#include <string>

#include "cli.h"

namespace {

// Addresses are shown at most this long, blanks and control characters as
// escapes, so a hostile href cannot garble the output.
const int kShownHrefLength = 1024;

std::string shownHref(const lString16& href) {
    lString16 shown;
    for (int i = 0; i < href.length() && i < kShownHrefLength; ++i) {
        lChar16 c = href[i];
        if (c < 0x21 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "%%%02X", unsigned(c) & 0xFF);
            shown += lString16(escape);
        } else {
            shown += c;
        }
    }
    if (href.length() > kShownHrefLength) shown += lString16("...");
    return encodeUtf8(shown).c_str();
}

// Pages of the targets met so far: finding a target's page formats its
// paragraph, and many links may lead into one long paragraph.
typedef std::map<const ldomNode*, int> TargetPages;

std::string targetText(BkDocView& view, const BkLinkTarget& target, TargetPages& pages) {
    if (target.kind == BkLinkKind::External || target.kind == BkLinkKind::Refused ||
        target.kind == BkLinkKind::Media)
        return shownHref(target.href);
    if (target.pointer.isNull()) return "-";
    auto known = pages.find(target.pointer.node);
    if (known == pages.end())
        known = pages.emplace(target.pointer.node, view.getPageOfPointer(target.pointer)).first;
    return known->second >= 0 ? std::to_string(known->second + 1) : std::string("-");
}

// The links drawn on page `index` (0-based) of the screen shown now, the
// screen's own number for scroll mode in `number`.
void writeLinks(BkDocView& view, int index, int number, TargetPages& pages) {
    for (const BkDrawnLink& link : view.getPageLinks()) {
        if (link.page != index || link.pieces.empty()) continue;
        const bkRect& piece = link.pieces.front();
        BkLinkTarget target = resolveLink(link.anchor);
        writeOut(std::to_string(number) + "\t" + std::to_string(piece.left) + "," +
                 std::to_string(piece.top) + "," + std::to_string(piece.width()) + "," +
                 std::to_string(piece.height()) + "\t" + linkKindName(target.kind) + "\t" +
                 targetText(view, target, pages) + "\n");
    }
}

void writePageLinks(BkDocView& view, const CliOptions& options) {
    TargetPages pages;
    int count = view.getPageCount();
    for (int page = 0; page < count; ++page) {
        if (options.lastPage > 0 && page + 1 > options.lastPage) break;
        if (!pageInRange(options, page + 1)) continue;
        view.goToPage(page);
        writeLinks(view, page, page + 1, pages);
    }
}

// Screens one window height apart, numbered as `render` names them.
void writeScrollLinks(BkDocView& view, const CliOptions& options) {
    TargetPages pages;
    forEachScrollScreen(view, options, [&](int number) {
        writeLinks(view, view.getCurPage(), number, pages);
        return true;
    });
}

int runLinks(const CliOptions& options) {
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        if (openLaidOutBook(view, options)) {
            if (view.getViewMode() == 1) {
                writePageLinks(view, options);
            } else {
                writeScrollLinks(view, options);
            }
            status = kExitOk;
        }
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand linksCommand = {
    "links", "BOOK",   "the links on the pages: page, x,y,w,h, kind, target",
    1,       runLinks, kOptType | kOptPage | kOptPages | kOptEngine};
