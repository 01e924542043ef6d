// Media query lists of @media and @import, read and matched against the page.
#include "bkcss.h"
#include "bkcss_imp.h"

using namespace bkcss_imp;

namespace {

// Reads the text of a media query list into a BkCssMediaList and, as a separate step, tests such a
// list against a page size. Reading goes from the list to a query to a parenthesised feature, all
// moving one shared cursor, and stops on the brace or semicolon that ends the list, which stays
// for the caller. Nothing about the page is consulted while reading, so one list can be tested
// against several viewports. A list holds when one of its queries does, a query when its type and
// all its features do, with "not" turning that result round.
bool atListEnd(const Cursor& c) {
    return c.atEnd() || *c.p == '{' || *c.p == ';' || *c.p == '}';
}

// To the next "," of the list (consumed) or its end (not consumed).
void skipToNextQuery(Cursor& c) {
    // skipToken takes a quoted string or a comment as one unit, so a comma or brace inside it does
    // not end the query.
    while (!atListEnd(c) && *c.p != ',')
        skipToken(c);
    if (!c.atEnd() && *c.p == ',') ++c.p;
}

// Media lengths in em and rem are of the initial 16 px font.
bool readMediaLength(Cursor& c, int& pixels) {
    BkCssLength length;
    if (!readLength(c, cssf_bare_zero, length)) return false;
    if (length.type == css_val_px) {
        pixels = length.value;
    } else if (length.type == css_val_em || length.type == css_val_rem) {
        // The value counts 256ths of an em: 40em, held as 10240, gives 10240 * 16 / 256 = 640
        // pixels. Integer division drops any part of a pixel.
        pixels = length.value * 16 / 256;
    } else {
        return false;
    }
    return true;
}

// "(name: value)" from the "("; false for a feature this reader does not
// know, which makes its query fail.
bool readFeature(Cursor& c, BkCssMediaFeature& feature) {
    ++c.p;
    skipBlanks(c);
    static const struct {
        const char* name;
        BkCssMediaFeature::Kind kind;
    } kLengthFeatures[] = {{"min-width", BkCssMediaFeature::MinWidth},
                           {"max-width", BkCssMediaFeature::MaxWidth},
                           {"width", BkCssMediaFeature::Width},
                           {"min-height", BkCssMediaFeature::MinHeight},
                           {"max-height", BkCssMediaFeature::MaxHeight},
                           {"height", BkCssMediaFeature::Height},
                           {"min-device-width", BkCssMediaFeature::MinWidth},
                           {"max-device-width", BkCssMediaFeature::MaxWidth},
                           {"min-device-height", BkCssMediaFeature::MinHeight},
                           {"max-device-height", BkCssMediaFeature::MaxHeight}};
    bool known = false;
    for (const auto& candidate : kLengthFeatures) {
        // A failed match leaves the cursor in place, so the next name is tried on the same text.
        // The order of the names is free, since matchKeyword refuses a word that runs on into a
        // longer one.
        if (!matchKeyword(c, candidate.name, true)) continue;
        skipBlanks(c);
        if (c.atEnd() || *c.p != ':') return false;
        ++c.p;
        skipBlanks(c);
        feature.kind = candidate.kind;
        known = readMediaLength(c, feature.pixels);
        break;
    }
    if (!known && matchKeyword(c, "orientation", true)) {
        skipBlanks(c);
        if (c.atEnd() || *c.p != ':') return false;
        ++c.p;
        skipBlanks(c);
        // Orientation compares the two sides of the page, so it carries no length.
        feature.pixels = 0;
        if (matchKeyword(c, "portrait", true)) {
            feature.kind = BkCssMediaFeature::Portrait;
            known = true;
        } else if (matchKeyword(c, "landscape", true)) {
            feature.kind = BkCssMediaFeature::Landscape;
            known = true;
        }
    }
    skipBlanks(c);
    if (c.atEnd() || *c.p != ')') return false;
    ++c.p;
    return known;
}

// One query: [only|not] [type] [and (feature)]... or (feature) [and ...].
BkCssMediaQuery readQuery(Cursor& c) {
    BkCssMediaQuery query;
    skipBlanks(c);
    if (matchKeyword(c, "not", true))
        query.negated = true;
    else
        matchKeyword(c, "only", true);
    skipBlanks(c);
    bool expectFeature = false;
    if (!c.atEnd() && *c.p != '(') {
        // For another type, such as "print", the flag becomes false and the loop below steps over
        // the name, so that an "and" after it is still found.
        query.typeMatches = matchKeyword(c, "screen", true) || matchKeyword(c, "all", true);
        while (!c.atEnd() && isIdentChar(*c.p))
            ++c.p;  // any other type
    } else {
        expectFeature = true;
    }
    for (;;) {
        skipBlanks(c);
        if (atListEnd(c) || *c.p == ',') break;
        // Only a feature that opens the query may come without "and" before it.
        if (!expectFeature && !matchKeyword(c, "and", true)) {
            query.typeMatches = false;  // damaged: a query that never holds
            break;
        }
        skipBlanks(c);
        BkCssMediaFeature feature;
        if (c.atEnd() || *c.p != '(' || !readFeature(c, feature)) {
            query.typeMatches = false;
            break;
        }
        query.features.push_back(feature);
        expectFeature = false;
    }
    // Whatever a break above left unread is dropped here, so damage in one query does not reach
    // the one after the comma.
    skipToNextQuery(c);
    return query;
}

bool featureHolds(const BkCssMediaFeature& feature, const BkCssViewport& page) {
    switch (feature.kind) {
        case BkCssMediaFeature::MinWidth:
            return page.width >= feature.pixels;
        case BkCssMediaFeature::MaxWidth:
            return page.width <= feature.pixels;
        case BkCssMediaFeature::Width:
            return page.width == feature.pixels;
        case BkCssMediaFeature::MinHeight:
            return page.height >= feature.pixels;
        case BkCssMediaFeature::MaxHeight:
            return page.height <= feature.pixels;
        case BkCssMediaFeature::Height:
            return page.height == feature.pixels;
        case BkCssMediaFeature::Portrait:
            // A square page counts as portrait, and the strict comparison below keeps it from
            // being landscape too.
            return page.height >= page.width;
        case BkCssMediaFeature::Landscape:
            return page.width > page.height;
    }
    return false;
}

}  // namespace

// Each readQuery call stops past a comma or at the list end, so the loop always finishes. A
// trailing comma, as in "screen,", adds no empty query.
BkCssMediaList bkcss_imp::readMediaList(Cursor& c) {
    BkCssMediaList list;
    for (;;) {
        skipBlanks(c);
        if (atListEnd(c)) break;
        list.push_back(readQuery(c));
    }
    return list;
}

bool mediaListMatches(const BkCssMediaList& list, const BkCssViewport& viewport) {
    if (list.empty()) return true;  // "@media {" is for all media
    for (const BkCssMediaQuery& query : list) {
        bool holds = query.typeMatches;
        for (const BkCssMediaFeature& feature : query.features)
            holds = holds && featureHolds(feature, viewport);
        // With "not screen" both flags are true and the query fails; with "not print" the type is
        // false and the query holds.
        if (holds != query.negated) return true;
    }
    return false;
}
