/*
 * Collects the facts of the open book as rows, in the order they are to be shown. A shared helper
 * drops empty values and isolates the rest by direction, so a missing fact leaves no row.
 */
#include "bookinforows.h"

std::vector<om3InfoRow> bookInfoRows(const BkDocView& view) {
    std::vector<om3InfoRow> rows;
    if (!view.isDocumentOpen()) return rows;
    auto add = [&rows](const char* label, const lString16& value, BkTextDirection direction) {
        if (!value.empty()) rows.push_back({label, isolateText(value, direction), direction});
    };
    auto addLatin = [&add](const char* label, const lString16& value) {
        add(label, value, BkTextDirection::Ltr);
    };
    add("Title", view.getTitle(), view.getTitleDirection());
    add("Authors", view.getAuthors(), view.getAuthorsDirection());
    add("Series", view.getSeries(), firstStrongDirection(view.getSeries()));
    addLatin("Language", view.getLanguage());
    lString16 format(docFormatName(view.getDocFormat()));
    format.toUpper();
    // Joined after the upper-casing, so the version keeps its own case: "fb2" and "2.1" would give
    // "FB2 2.1".
    if (!view.getFormatVersion().empty()) format += lString16(" ") + view.getFormatVersion();
    addLatin("Format", format);
    bool rightToLeft = view.getPageProgression() == BkTextDirection::Rtl;
    addLatin("Pages turn", lString16(rightToLeft ? "right to left" : "left to right"));
    return rows;
}
