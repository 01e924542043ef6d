// The contents of an EPUB: the EPUB 3 navigation document's toc nav (nested
// ol/li lists) or the EPUB 2 NCX's navMap (nested navPoints).
#include "bkepub_imp.h"

using namespace bkepub;

namespace {

// Collects entries in document order with a bound on their number.
class NavCollector {
public:
    // The collector fills the caller's vector through a reference, so that vector must outlive it.
    explicit NavCollector(std::vector<BkEpubNavPoint>& entries) : entries(entries) {}

    void add(int level, const lString16& label, const lString16& path, const lString16& fragment) {
        // An entry with no label is dropped here, but the walkers still descend into its children,
        // which then keep their deeper level without a parent line. Once the limit is reached,
        // further calls do nothing.
        if (int(entries.size()) >= kEpubMaxNavEntries || label.empty()) return;
        BkEpubNavPoint point;
        // Deeper levels are flattened rather than dropped, so an entry below the depth limit
        // becomes a sibling at the last permitted level.
        point.level = std::min(level, kEpubMaxNavDepth);
        point.label = label;
        point.path = path;
        point.fragment = fragment;
        entries.push_back(point);
    }

private:
    std::vector<BkEpubNavPoint>& entries;
};

// Looks at direct children alone, so that an outer item does not pick up the link or sublist of an
// item nested in it. A null parent gives null, and `name` must be lower case because hasLocalName
// folds just the node's side.
ldomElement* firstChildNamed(ldomElement* parent, const char* name) {
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (hasLocalName(parent->childAt(i), name))
            return static_cast<ldomElement*>(parent->childAt(i));
    return nullptr;
}

// An entry's text; a picture standing for it gives its alt text, else its
// title (a contents line needs words).
lString16 entryLabel(ldomElement* heading) {
    // A null heading is allowed: it gives an empty label and no picture, and NavCollector::add
    // then drops the entry.
    lString16 label = collapsedText(heading);
    ldomElement* picture = label.empty() ? findDescendant(heading, "img") : nullptr;
    if (picture) label = attributeOf(picture, "alt");
    if (picture && label.trim().empty()) label = attributeOf(picture, "title");
    return label.collapseSpaces(false, false, false);
}

// ---- EPUB 3: <nav epub:type="toc"><ol><li><a href>label</a><ol>...</ol></li>

void readNavList(ldomElement* list, int level, const lString16& basePath, NavCollector& collector) {
    for (int i = 0; i < list->childCount(); ++i) {
        ldomNode* child = list->childAt(i);
        if (!hasLocalName(child, "li")) continue;
        ldomElement* item = static_cast<ldomElement*>(child);
        ldomElement* link = firstChildNamed(item, "a");
        // An item without a link may carry a plain heading in a span. It is kept with an empty
        // path, as a line that groups the entries below it.
        ldomElement* heading = link ? link : firstChildNamed(item, "span");
        lString16 fragment;
        lString16 path =
            link ? resolveEpubHref(basePath, attributeOf(link, "href"), &fragment) : lString16();
        collector.add(level, entryLabel(heading), path, fragment);
        if (ldomElement* sublist = firstChildNamed(item, "ol"))
            readNavList(sublist, level + 1, basePath, collector);
    }
}

bool readNavDocument(BkContainer& archive, const lString16& path,
                     std::vector<BkEpubNavPoint>& entries) {
    std::unique_ptr<ldomDocument> nav = readXmlEntry(archive, path);
    if (!nav) return false;
    NavCollector collector(entries);
    bool found = false;
    forEachDescendant(nav->getRootNode(), "nav", [&](ldomElement* element) {
        // The walk cannot be stopped early, so `found` makes it skip the navs after the first toc
        // one. The local name "type" matches epub:type, and a list of words such as "toc
        // landmarks" also counts.
        if (found || !hasWord(attributeOf(element, "type"), "toc")) return;
        found = true;
        if (ldomElement* list = findDescendant(element, "ol"))
            readNavList(list, 1, path, collector);
    });
    // A toc that yields no entries counts as a failure, which lets readEpubNavigation turn to the
    // NCX.
    return !entries.empty();
}

// ---- EPUB 2: <navMap><navPoint><navLabel><text/></navLabel><content src/>

void readNavPoints(ldomElement* parent, int level, const lString16& basePath,
                   NavCollector& collector) {
    // The parent's own entry is added before its children are read, which keeps the entries in
    // document order.
    for (int i = 0; i < parent->childCount(); ++i) {
        ldomNode* child = parent->childAt(i);
        if (!hasLocalName(child, "navpoint")) continue;
        ldomElement* point = static_cast<ldomElement*>(child);
        ldomElement* label = firstChildNamed(point, "navlabel");
        ldomElement* content = firstChildNamed(point, "content");
        lString16 fragment;
        lString16 path = resolveEpubHref(basePath, attributeOf(content, "src"), &fragment);
        collector.add(level, collapsedText(label), path, fragment);
        readNavPoints(point, level + 1, basePath, collector);
    }
}

bool readNcx(BkContainer& archive, const lString16& path, std::vector<BkEpubNavPoint>& entries) {
    std::unique_ptr<ldomDocument> ncx = readXmlEntry(archive, path);
    if (!ncx) return false;
    ldomElement* navMap = findDescendant(ncx->getRootNode(), "navmap");
    if (!navMap) return false;
    NavCollector collector(entries);
    readNavPoints(navMap, 1, path, collector);
    return !entries.empty();
}

}  // namespace

std::vector<BkEpubNavPoint> readEpubNavigation(BkContainer& archive, const BkEpubPackage& package) {
    std::vector<BkEpubNavPoint> entries;
    // The navigation document is preferred; the NCX is read when the first is not named or gives
    // no entries.
    if (!package.navPath.empty() && readNavDocument(archive, package.navPath, entries))
        return entries;
    entries.clear();
    if (!package.ncxPath.empty()) readNcx(archive, package.ncxPath, entries);
    return entries;
}
