// At-rules: @font-face (each face a sheet declares, kept on the sheet for the
// font layer), @media blocks and @import; the others are skipped whole.
#include "bkcss.h"
#include "bkcss_imp.h"

using namespace bkcss_imp;

namespace {

// A quoted string (quotes removed) or a run of bare words up to one of the
// stop bytes, inner blanks folded to one. Leaves the cursor after it.
lString8 readWordsOrString(Cursor& c, const char* stops) {
    skipBlanks(c);
    lString8 text;
    if (!c.atEnd() && (*c.p == '"' || *c.p == '\'')) {
        const char* start = c.p + 1;
        skipQuoted(c);
        const char* stop = c.p > start && c.p[-1] == start[-1] ? c.p - 1 : c.p;
        text.assign(start, static_cast<int>(stop - start));
        return text;
    }
    bool pendingBlank = false;
    for (; !c.atEnd() && !strchr(stops, *c.p); ++c.p) {
        if (isBlank(*c.p)) {
            pendingBlank = !text.empty();
            continue;
        }
        if (pendingBlank) text += ' ';
        pendingBlank = false;
        text += *c.p;
    }
    return text;
}

// The first argument of "name(" (format("woff2", "woff") offers several);
// the cursor ends after the ")". False when the ")" is missing.
bool readFunctionArgument(Cursor& c, const char* name, lString8& argument) {
    Cursor n = c;
    if (!matchKeyword(n, name, true)) return false;
    argument = readWordsOrString(n, "),;}");
    while (!n.atEnd() && *n.p != ')' && *n.p != ';' && *n.p != '}')
        skipToken(n);
    if (n.atEnd() || *n.p != ')') return false;
    ++n.p;
    c = n;
    return true;
}

lString8 lowerAscii(const lString8& text) {
    lString8 lower;
    for (int i = 0; i < text.length(); ++i)
        lower += toLowerAscii(text[i]);
    return lower;
}

// One entry of a src list, up to its "," or the end of the value.
bool readFontSource(Cursor& c, BkCssFontSource& source) {
    skipBlanks(c);
    if (!readFunctionArgument(c, "url(", source.url) &&
        !readFunctionArgument(c, "local(", source.localName))
        return false;
    skipBlanks(c);
    lString8 format;
    if (readFunctionArgument(c, "format(", format)) source.format = lowerAscii(format);
    return !source.url.empty() || !source.localName.empty();
}

// Sources that do not parse are left out; the others keep their order.
void readSourceList(Cursor& c, std::vector<BkCssFontSource>& sources) {
    while (!c.atEnd() && *c.p != ';' && *c.p != '}') {
        BkCssFontSource source;
        if (readFontSource(c, source)) sources.push_back(source);
        while (!c.atEnd() && *c.p != ',' && *c.p != ';' && *c.p != '}')
            skipToken(c);
        if (!c.atEnd() && *c.p == ',') ++c.p;
    }
}

// "bold", "normal" or a number from 1 to 1000; -1 for anything else.
int readFontWeight(Cursor& c) {
    if (matchKeyword(c, "bold")) return 700;
    if (matchKeyword(c, "normal")) return 400;
    int weight = 0;
    for (; !c.atEnd() && isDigit(*c.p) && weight <= 1000; ++c.p)
        weight = weight * 10 + (*c.p - '0');
    return weight >= 1 && weight <= 1000 ? weight : -1;
}

void readFontFaceDeclaration(Cursor& c, BkCssFontFace& face) {
    if (matchKeyword(c, "font-family:")) {
        face.family = readWordsOrString(c, ";}");
    } else if (matchKeyword(c, "font-weight:")) {
        skipBlanks(c);
        int weight = readFontWeight(c);
        if (weight > 0) face.weight = weight;
    } else if (matchKeyword(c, "font-style:")) {
        skipBlanks(c);
        face.italic = matchKeyword(c, "italic") || matchKeyword(c, "oblique");
    } else if (matchKeyword(c, "src:")) {
        face.sources.clear();  // a later src replaces an earlier one
        readSourceList(c, face.sources);
    }
}

// From after "@font-face" to past its block.
void parseFontFace(Cursor& c, BkStyleSheet& sheet) {
    Cursor n = c;
    skipBlanks(n);
    if (n.atEnd() || *n.p != '{') return skipAtRule(c);
    ++n.p;
    BkCssFontFace face;
    forEachDeclaration(n, [&face](Cursor& at) { readFontFaceDeclaration(at, face); });
    c = n;
    if (!face.family.empty() && !face.sources.empty()) sheet.addFontFace(face);
}

// From after "@media": the list, then the block's rules under it. A block
// inside another @media block is skipped (the reader's books do not nest them).
void parseMedia(Cursor& c, BkStyleSheet& sheet, const ParseContext& context) {
    if (context.media >= 0) return skipAtRule(c);
    BkCssMediaList list = readMediaList(c);
    if (c.atEnd() || *c.p != '{') return skipAtRule(c);
    ++c.p;
    ParseContext inner = context;
    inner.media = sheet.addMedia(list);
    inner.nested = true;
    parseRules(c, sheet, inner);
}

// The sheet names of the imports being read, innermost last.
bool isBeingImported(const ParseContext* context, const lString8& name) {
    for (; context; context = context->importer)
        if (context->sheetName == name) return true;
    return false;
}

// From after "@import": "url" or url(...), an optional media list, ";".
void parseImport(Cursor& c, BkStyleSheet& sheet, const ParseContext& context) {
    skipBlanks(c);
    lString8 href;
    if (!readFunctionArgument(c, "url(", href)) href = readWordsOrString(c, ";{} ");
    BkCssMediaList media = readMediaList(c);
    bool ended = !c.atEnd() && *c.p == ';';
    skipAtRule(c);
    lString8 text, name;
    if (!ended || href.empty() || !context.loader || context.importDepth >= kCssMaxImportDepth ||
        !context.loader->loadSheet(href, context.sheetName, text, name) ||
        isBeingImported(&context, name))
        return;
    ParseContext inner;
    inner.loader = context.loader;
    inner.sheetName = name;
    inner.importDepth = context.importDepth + 1;
    inner.importer = &context;
    inner.media = context.media;
    if (!media.empty() && inner.media < 0) inner.media = sheet.addMedia(media);
    Cursor imported{text.c_str(), text.c_str() + text.length()};
    if (imported.startsWith("\xEF\xBB\xBF")) imported.p += 3;
    parseRules(imported, sheet, inner);
}

}  // namespace

void bkcss_imp::parseAtRule(Cursor& c, BkStyleSheet& sheet, const ParseContext& context) {
    Cursor n = c;
    ++n.p;
    if (matchKeyword(n, "font-face", true)) {
        c = n;
        parseFontFace(c, sheet);
    } else if (matchKeyword(n, "media", true)) {
        c = n;
        parseMedia(c, sheet, context);
    } else if (matchKeyword(n, "import", true)) {
        c = n;
        parseImport(c, sheet, context);
    } else {
        skipAtRule(c);
    }
}
