// The engine context: its font manager, hyphenation and style cache, and the
// styling of a document with them.
#include "bkengine.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "ldomdocument.h"

static_assert(kStyleMaxFontSize == BK_MAX_FONT_SIZE,
              "computed font sizes stop where the font manager stops");

namespace {

std::unique_ptr<BkEngine>& defaultSlot() {
    static std::unique_ptr<BkEngine> engine;
    return engine;
}

}  // namespace

// The fonts asked for while one document is styled (its own faces first,
// as requestFont). A font look-up scores every registered face, and a book
// asks for the same few fonts (body text, titles, emphasis) over and over.
class BkEngine::FontsAsked {
public:
    FontsAsked(BkEngine& engine, BkEmbeddedFonts* embedded) : engine(engine), embedded(embedded) {}
    BkFontRef get(const BkFontRequest& request) {
        Key key{request.size, request.weight, request.italic, request.family,
                std::string(request.typeface.c_str(), request.typeface.length())};
        auto known = fonts.find(key);
        if (known != fonts.end()) return known->second;
        BkFontRef font = engine.requestFont(request, embedded);
        fonts.emplace(std::move(key), font);
        return font;
    }

private:
    typedef std::tuple<int, int, bool, int, std::string> Key;
    BkEngine& engine;
    BkEmbeddedFonts* embedded;  // lent, may be null
    std::map<Key, BkFontRef> fonts;
};

BkEngine::BkEngine() : fontManager(new BkFreeTypeFontManager()) {}

BkEngine::BkEngine(std::unique_ptr<BkFontManager> manager) : fontManager(std::move(manager)) {}

BkEngine::~BkEngine() {
    // Fonts may outlive their manager; they must not call a dictionary that
    // goes with this context.
    fontManager->setHyphenator(nullptr);
}

BkEngine& BkEngine::defaultInstance() {
    std::unique_ptr<BkEngine>& engine = defaultSlot();
    if (!engine) engine.reset(new BkEngine());
    return *engine;
}

void BkEngine::releaseDefaultInstance() {
    defaultSlot().reset();
}

bool BkEngine::initFonts(const lString8& fontDir) {
    fontManager->setHyphenator(nullptr);
    fontManager.reset(new BkFreeTypeFontManager());
    if (hyphenating) fontManager->setHyphenator(&hyphenation);
    return fontManager->Init(fontDir);
}

bool BkEngine::loadHyphenation(const SharedRef<BkStream>& stream) {
    hyphenating = true;
    fontManager->setHyphenator(&hyphenation);
    return hyphenation.loadDictionary(stream);
}

void BkEngine::setHyphenating(bool on) {
    hyphenating = on;
    fontManager->setHyphenator(on ? &hyphenation : nullptr);
}

BkFontRef BkEngine::requestFont(const BkFontRequest& request, BkEmbeddedFonts* embedded) {
    if (embedded) {
        BkFontRef font =
            fontManager->GetEmbeddedFont(*embedded, request.size, request.weight, request.italic,
                                         request.family, request.typeface);
        if (!font.isNull()) return font;
    }
    return fontManager->GetFont(request.size, request.weight, request.italic, request.family,
                                request.typeface);
}

void BkEngine::styleDocument(ldomDocument* document, const BkStyleSheet& sheet) {
    resetSiblingCounts();  // the new tree may reuse the memory of an old one
    document->clearSmallCapsFonts();
    document->clearVerticalFonts();
    document->clearPartStyles();
    bool parts = sheet.firstPseudoSelector() != nullptr;
    FontsAsked fonts(*this, document->getEmbeddedFonts());
    forEachStyledElement(document, [&](ldomNode* node) {
        initFormatData(node, sheet, styles);
        ldomElement* element = static_cast<ldomElement*>(node);
        assignFont(document, element, fonts);
        if (parts) styleParts(document, element, sheet, fonts);
    });
}

void BkEngine::assignFont(ldomDocument* document, ldomElement* element, FontsAsked& fonts) {
    ldomElement* parent = element->parent();
    bool topLevel = parent->isRoot();
    const SharedRef<BkCssStyle>& parentStyle =
        topLevel ? document->getDefaultStyle() : parent->getStyle();
    const BkFontRef& parentFont = topLevel ? document->getDefaultFont() : parent->getFont();
    const BkCssStyle& style = *element->getStyle();
    // A parent left unstyled (no render defaults yet) passes everything on as
    // unset rather than failing.
    bool parentsFont =
        parentStyle.isNull() ? sameFont(style, BkCssStyle()) : sameFont(style, *parentStyle);
    BkFontRef font;
    if (!parentsFont) font = fonts.get(fontRequestOf(style));
    element->setFont(font.isNull() ? parentFont : font);
    if (style.fontVariant == css_fv_small_caps)
        assignSmallCapsFont(document, element->getFont(), style, fonts);
    assignMarkFont(document, element->getFont(), style, fonts);
}

// ::first-letter and ::first-line: a style that inherits from the element's,
// and its font (the element's when they ask for the same one).
void BkEngine::styleParts(ldomDocument* document, ldomElement* element, const BkStyleSheet& sheet,
                          FontsAsked& fonts) {
    const SharedRef<BkCssStyle>& own = element->getStyle();
    if (own.isNull()) return;
    for (int part : {int(css_pe_first_letter), int(css_pe_first_line)}) {
        BkCssStyle style;
        if (!applyPseudoElement<ldomNode>(sheet, element, part, style)) continue;
        inheritStyle(style, *own, &sheet.getViewport());
        ldomDocument::PartStyle partStyle{SharedRef<BkCssStyle>(new BkCssStyle(style)),
                                          element->getFont()};
        if (!sameFont(style, *own)) {
            BkFontRef font = fonts.get(fontRequestOf(style));
            if (!font.isNull()) partStyle.font = font;
        }
        if (style.fontVariant == css_fv_small_caps)
            assignSmallCapsFont(document, partStyle.font, style, fonts);
        assignMarkFont(document, partStyle.font, style, fonts);
        document->setPartStyle(element, part, partStyle);
    }
}

// Small capitals are synthesised: the lower-case letters are set as capitals
// of the same face at kSmallCapsPercent of the size.
void BkEngine::assignSmallCapsFont(ldomDocument* document, const BkFontRef& font,
                                   const BkCssStyle& style, FontsAsked& fonts) {
    if (font.isNull() || document->getSmallCapsFont(font.get())) return;
    BkFontRequest request = fontRequestOf(style);
    request.size = std::max(1, font->getHeight() * kSmallCapsPercent / 100);
    document->setSmallCapsFont(font, fonts.get(request));
}

// The marks are drawn from the text's own family, where fonts made for
// them have their shapes; a face without them leaves them to the faces
// that stand in for missing characters.
void BkEngine::assignMarkFont(ldomDocument* document, const BkFontRef& font,
                              const BkCssStyle& style, FontsAsked& fonts) {
    int shape = emphasisShapeOf(style.emphasisStyle);
    if (shape == css_em_inherit || shape == css_em_none) return;
    if (font.isNull() || document->getMarkFont(font.get())) return;
    BkFontRequest request = fontRequestOf(style);
    request.size = std::max(1, font->getHeight() * kEmphasisMarkPercent / 100);
    document->setMarkFont(font, fonts.get(request));
}

BkCssStyle documentDefaultStyle(BkFont& baseFont, int interlinePercent) {
    return documentDefaultStyle(baseFont.getFontFamily(), baseFont.getTypeFace(),
                                baseFont.getHeight(), interlinePercent);
}
