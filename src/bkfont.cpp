// The FreeType font manager: registration of font files, matching requests
// against the registered faces and the cache of open instances.
#include "bkfont.h"

#include <unistd.h>
#include <algorithm>

#include "bkfont_imp.h"
#include "bklog.h"

// ------------------------------------------------------- letter spacing

// As DrawTextString spaces each word: its last character moves by its
// length less one spacings, rounded once.
namespace {
// Font files become shared font instances of a given size. RegisterFont() records the usable faces
// of a file as definitions of any size and offers them to the engine as fallbacks. GetFont()
// scores those definitions and the instances already open against a request, and opens a face only
// when no open instance scores at least as well; until something is registered it returns a null
// font. Registered, embedded and fallback fonts share one engine with its FreeType library and
// glyph cache. The shaping direction is separate state, kept per thread and set for the length of
// a scope.
thread_local BkShapingDirection shapingDirection = BK_SHAPE_AUTO;
}  // namespace

BkShapingDirection getShapingDirection() {
    return shapingDirection;
}

// The earlier direction is kept and put back by the destructor, so scopes can nest as long as they
// end in reverse order. Other threads keep their own direction.
BkShapingDirectionScope::BkShapingDirectionScope(BkShapingDirection direction)
    : previous(shapingDirection) {
    shapingDirection = direction;
}

BkShapingDirectionScope::~BkShapingDirectionScope() {
    shapingDirection = previous;
}

int letterSpacingExtent(const lChar16* text, int len, int32_t spacing) {
    if (spacing == 0) return 0;
    int extent = 0;
    for (int i = 0; i < len;) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < len && text[end] != ' ')
            ++end;
        extent += pixelsOf26_6(int32_t(int64_t(spacing) * (end - i - 1)));
        i = end;
    }
    return extent;
}

// ------------------------------------------------------- font definitions

// Registration accepts only faces with these letters: Latin a, z, A, Z and
// Cyrillic А, Я, а, я.
static const lChar16 MANDATORY_CHARS[] = {'a', 'z', 'A', 'Z', 0x0410, 0x042F, 0x0430, 0x044F};

// -1 stands for "any" on either side.
static bool anyOrEqual(int a, int b) {
    return a == b || a == -1 || b == -1;
}

// The strike position is relative to the baseline, negative above it. A height of 40 with a
// baseline of 30 gives a thickness of 2 and a strike top of 20 - 1 - 30 = -11.
BkDecorationMetrics BkFont::getDecorationMetrics() {
    int height = getHeight();
    int thickness = height >= 31 ? 2 : 1;
    int strikeTop = height / 2 - thickness / 2 - getBaseline();
    return BkDecorationMetrics{thickness, thickness, strikeTop, thickness};
}

// Finds duplicates when faces are registered and instances added. Family, typeface and file name
// must be equal, and a face index of -1 is a wildcard only in the probe.
bool BkFontDef::matches(const BkFontDef& probe) const {
    return anyOrEqual(size, probe.size) && anyOrEqual(weight, probe.weight) &&
           anyOrEqual(italic, probe.italic) && family == probe.family &&
           typeface == probe.typeface && fileName == probe.fileName &&
           (faceIndex == probe.faceIndex || probe.faceIndex == -1);
}

// 256 for a perfect match (or "any"), else 256 * smaller / larger.
static int closeness(int a, int b) {
    if (a == -1 || b == -1 || a == b) return 256;
    // Sizes 12 and 16 give 256 * 12 / 16 = 192. Negative values other than -1 count as 0, and the
    // test on the larger value avoids a division by zero.
    int smaller = std::max(0, std::min(a, b));
    int larger = std::max(a, b);
    return larger > 0 ? 256 * smaller / larger : 0;
}

// The typeface decides first, then size; among faces of other typefaces the
// family (serif, sans-serif, monospace) outweighs weight and slant, so that a
// serif request for a face that is not installed gets a serif face.
int BkFontDef::score(const BkFontDef& request) const {
    // Without the typeface the parts reach at most 345600, so a typeface match, worth 25600000,
    // outweighs them all. A wrong family costs 38400, while weight 400 against 700 costs 11000 and
    // a wrong slant 25600, together 36600, which is still less.
    int sizeScore = closeness(size, request.size);
    int weightScore = closeness(weight, request.weight);
    int italicScore = anyOrEqual(italic, request.italic) ? 256 : 0;
    int familyScore = family == request.family ? 256 : 0;
    int typefaceScore = typeface == request.typeface ? 25600000 : 0;
    return 1000 * sizeScore + 100 * weightScore + 100 * italicScore + 150 * familyScore +
           typefaceScore;
}

// The format's conversions have to follow this argument order. The registration message ends
// before the height and passes 0 for it.
static void logDef(const char* format, const BkFontDef& def, int fontHeight) {
    OMLog::debug(format, def.fileName.c_str(), def.faceIndex, def.size, def.weight, def.italic,
                 def.family, def.typeface.c_str(), fontHeight);
}

// Splits a font-family style list: commas separate names, double or single
// quotes group (a comma inside belongs to the name), runs of blanks become
// one blank and the ends are trimmed. An empty list gives one empty name.
static void splitFontNames(const lString8& list, StringList8& names) {
    lString8 name;
    char quote = 0;
    bool pendingBlank = false;
    // Empty names are dropped, so doubled or trailing commas add nothing. A blank still pending is
    // dropped too, which trims the end of the name.
    auto finish = [&]() {
        if (!name.empty()) names.add(name);
        name.clear();
        pendingBlank = false;
    };
    for (const char* p = list.c_str(); *p; ++p) {
        char ch = *p;
        if (quote) {
            // Only the kind of quote that opened the group closes it; the other kind is an
            // ordinary character inside. An unclosed quote runs to the end of the list.
            if (ch == quote) {
                quote = 0;
                continue;
            }
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
            continue;
        } else if (ch == ',') {
            finish();
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            // A blank is only noted here and written once another character follows, so leading
            // blanks vanish and runs shrink to one, inside quotes as well.
            pendingBlank = !name.empty();
            continue;
        }
        if (pendingBlank) name += ' ';
        pendingBlank = false;
        name += ch;
    }
    finish();
    // The single empty name gives GetFont() one pass of scoring, so a request without a typeface
    // still finds a face by its other traits.
    if (names.count() == 0) names.add(lString8());
}

// ---------------------------------------------------------------- manager

BkFreeTypeFontManager::BkFreeTypeFontManager() : engine(BkFreeTypeEngine::create()) {}

BkFreeTypeFontManager::~BkFreeTypeFontManager() {
    // Instances go first; a font still referenced elsewhere keeps the engine.
    instances.clear();
    registered.clear();
    engine->release();
}

// Only stores the folder; the result tells whether the engine made in the constructor has a
// FreeType library, not whether the folder exists.
bool BkFreeTypeFontManager::Init(const lString8& dir) {
    fontDir = dir;
    return engine->library != nullptr;
}

int BkFreeTypeFontManager::GetFontCount() {
    return registered.count();
}

int BkFreeTypeFontManager::getInstanceCount() const {
    return instances.count();
}

BkGlyphCacheUsage BkFreeTypeFontManager::getGlyphCacheUsage() const {
    return engine->glyphCache.usage();
}

void BkFreeTypeFontManager::clearGlyphCache() {
    engine->glyphCache.clear();
}

lString8 BkFreeTypeFontManager::fullPath(const lString8& fileName) const {
    // An absolute name is a font outside the folder (one of the system's).
    if (fileName.c_str()[0] == '/') return fileName;
    lString8 path = fontDir;
    const char* dir = fontDir.c_str();
    // The emptiness test must come first, since the index of the last character would be -1 for an
    // empty folder. In that case the name is used as it is.
    if (!fontDir.empty() && dir[fontDir.length() - 1] != '/') path += '/';
    path += fileName;
    return path;
}

static bool hasMandatoryChars(FT_Face face) {
    // FreeType returns glyph index 0 for a character the face does not map.
    for (lChar16 ch : MANDATORY_CHARS)
        if (FT_Get_Char_Index(face, static_cast<FT_ULong>(ch)) == 0) return false;
    return true;
}

// Faces are classed by their family names: monospaced by the face flag,
// serif when the name says so ("DejaVu Serif", "Liberation Serif", "Times"),
// every other face sans-serif.
static int familyOf(FT_Face face, const lString8& typeface) {
    // The flag is tested before the name, so a fixed-width face with "Serif" in its name is still
    // monospace.
    if (face->face_flags & FT_FACE_FLAG_FIXED_WIDTH) return css_ff_monospace;
    // Excluding "Sans" keeps names that contain "Sans Serif" out of the serif class.
    bool namedSerif = typeface.find(lString8("Serif")) >= 0 && typeface.find(lString8("Sans")) < 0;
    if (namedSerif || typeface == "Times" || typeface == "Times New Roman") return css_ff_serif;
    return css_ff_sans_serif;
}

// Walks all faces of the file, since a collection holds several. True when at least one face was
// acceptable, even if it was already registered.
bool BkFreeTypeFontManager::RegisterFont(const lString8& fileName) {
    if (!engine->library) return false;
    lString8 path = fullPath(fileName);
    bool registeredAny = false;
    for (int index = 0;; ++index) {
        FT_Face face = nullptr;
        // Fails for an unreadable file at index 0, and also past the last face. The latter ends
        // the loop when the last face was skipped, because the skip bypasses the test at the
        // bottom.
        if (FT_New_Face(engine->library, path.c_str(), index, &face) != 0) return registeredAny;
        bool scalable = (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0;
        bool complete = hasMandatoryChars(face);
        if (!scalable || !complete) {
            OMLog::debug("    won't register font %s: %s", fileName.c_str(),
                         complete ? "font is not scalable" : "no mandatory characters in charset");
            FT_Done_Face(face);
            continue;
        }
        BkFontDef* def = new BkFontDef();
        // A scalable face serves any size, so its size part scores the full 256 for every request.
        def->size = -1;
        def->typeface = face->family_name ? face->family_name : "";
        def->family = familyOf(face, def->typeface);
        def->weight = weightOfFace(face);
        def->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
        def->fileName = fileName;
        def->faceIndex = index;
        logDef(
            "registering font: (file=%s[%d], size=%d, weight=%d, italic=%d, family=%d, "
            "typeface=%s)\n",
            *def, 0);
        bool known = false;
        for (int i = 0; i < registered.count() && !known; ++i)
            known = registered[i]->matches(*def);
        if (known) {
            delete def;
        } else {
            // Only a newly registered face is offered as a fallback, so registering a file twice
            // does not repeat the entry. The fallback gets the full path, while the definition
            // keeps the name as given and GetFont() resolves it later.
            engine->fallbacks.add(path, index, def->family, def->weight, def->italic != 0);
            registered.add(def);
        }
        registeredAny = true;
        // The face count has to be read before FT_Done_Face() frees the face.
        bool lastFace = index >= face->num_faces - 1;
        FT_Done_Face(face);
        if (lastFace) return true;
    }
}

// Checks only that the file is readable; it is not opened here, so true does not promise a usable
// font. The face is recorded as index 0, weight 400 and upright, and is not added to the
// registered list that GetFont() chooses from.
bool BkFreeTypeFontManager::addFallbackFont(const lString8& path, int family) {
    if (!engine->library || access(path.c_str(), R_OK) != 0) return false;
    engine->fallbacks.add(path, 0, family, 400, false);
    return true;
}

// Each path is tried on its own, so the result is how many were accepted and 0 when neither file
// is readable.
int addEastAsianFallbacks(BkFontManager& fonts) {
    static const struct {
        const char* path;
        int family;
    } kFaces[] = {
        {"/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", css_ff_serif},
        {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", css_ff_sans_serif},
    };
    int found = 0;
    for (const auto& face : kFaces)
        if (fonts.addFallbackFont(lString8(face.path), face.family)) ++found;
    return found;
}

bool BkFreeTypeFontManager::isMonochrome(int size) const {
    switch (antialiasMode) {
        case BK_ANTIALIAS_NEVER:
            return true;
        case BK_ANTIALIAS_LARGE_ONLY:
            // The minimum size itself is already antialiased; only smaller sizes are monochrome.
            return size < BK_ANTIALIAS_MIN_SIZE;
        default:
            return false;
    }
}

// Style sheets name the common faces of other systems; the shipped
// metric-compatible faces stand in for them. Each substitute follows its name
// in the list, so an installed original still wins the tie.
static void addSubstitutes(StringList8& names) {
    static const struct {
        const char* name;
        const char* substitute;
    } kSubstitutes[] = {
        {"Times New Roman", "Liberation Serif"},
        {"Times", "Liberation Serif"},
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
        {"Courier", "Liberation Mono"},
    };
    // The new list keeps each substitute right behind its name: "Arial, Georgia" becomes Arial,
    // Liberation Sans, Georgia. Building it apart also means added names are not looked up again.
    StringList8 withSubstitutes;
    for (int i = 0; i < names.count(); ++i) {
        withSubstitutes.add(names[i]);
        for (const auto& entry : kSubstitutes)
            if (names[i] == entry.name) withSubstitutes.add(lString8(entry.substitute));
    }
    names = withSubstitutes;
}

// The best-scoring entry of a list for the request; ties keep the earlier.
static int bestOf(const OwningPtrVector<BkFontDef>& list, const BkFontDef& request,
                  BkFontDef*& best, int bestScore) {
    // GetFont() calls this once for each name and passes in the score reached so far, so an
    // earlier name also wins ties against a later one. When nothing scores higher, best stays as
    // it was.
    for (int i = 0; i < list.count(); ++i) {
        int score = list[i]->score(request);
        if (score > bestScore) {
            bestScore = score;
            best = list[i];
        }
    }
    return bestScore;
}

// Gives a null font when nothing is registered or the chosen file fails to load; otherwise the
// nearest face is returned, however poor the match.
BkFontRef BkFreeTypeFontManager::GetFont(int size, int weight, bool italic, int family,
                                         const lString8& typeface) {
    size = std::clamp(size, BK_MIN_FONT_SIZE, BK_MAX_FONT_SIZE);
    OMLog::debug("GetFont(size=%d, weight=%d, italic=%d, family=%d, typeface='%s')\n", size, weight,
                 italic ? 1 : 0, family, typeface.c_str());
    if (registered.count() == 0) return BkFontRef();

    BkFontDef request{size,       weight, italic ? 1 : 0, family, lString8(),
                      lString8(), -1,     BkFontRef()};
    StringList8 names;
    splitFontNames(typeface, names);
    addSubstitutes(names);
    BkFontDef* bestRegistered = nullptr;
    BkFontDef* bestInstance = nullptr;
    int registeredScore = -1;
    int instanceScore = -1;
    for (int n = 0; n < names.count(); ++n) {
        request.typeface = names[n];
        registeredScore = bestOf(registered, request, bestRegistered, registeredScore);
        instanceScore = bestOf(instances, request, bestInstance, instanceScore);
    }
    // Scores are never negative and both lists start from -1, so with one face registered chosen
    // cannot be null. For size 16, an open instance at 12 scores 192000 for size against 256000
    // for its registered face, so a new size is opened; an instance at 16 ties and is reused.
    BkFontDef* chosen =
        bestInstance && instanceScore >= registeredScore ? bestInstance : bestRegistered;
    logDef(
        "   found item: (file=%s[%d], size=%d, weight=%d, italic=%d, family=%d, typeface=%s) "
        "FontRef=%d\n",
        *chosen, chosen->font.isNull() ? 0 : chosen->font->getHeight());
    // Registered definitions carry no font, so a font here means an instance was chosen.
    if (!chosen->font.isNull()) return chosen->font;

    BkFreeTypeFace* face = new BkFreeTypeFace(engine);
    if (!face->loadFromFile(fullPath(chosen->fileName).c_str(), chosen->faceIndex, size, family,
                            isMonochrome(size))) {
        delete face;
        return BkFontRef();
    }
    // From here the reference owns the face; before it, a failed load has to delete the face by
    // hand.
    BkFontRef font(face);
    BkFontDef* instance = new BkFontDef(*chosen);
    instance->size = size;
    instance->font = font;
    // A matching entry takes the new font in place and the spare definition is deleted; otherwise
    // the list takes ownership of it.
    for (int i = 0; i < instances.count(); ++i) {
        if (instances[i]->matches(*instance)) {
            instances[i]->font = font;
            delete instance;
            return font;
        }
    }
    instances.add(instance);
    return font;
}

std::shared_ptr<BkEmbeddedFonts> BkFreeTypeFontManager::createEmbeddedFonts() {
    return std::make_shared<BkEmbeddedFonts>(engine);
}

// Walks the names in the order of the style. At each name an embedded family wins over a
// registered typeface, but a registered typeface named earlier ends the search with a null font:
// for "A, B" with A registered and B embedded, the result is null. Substitute names are not tried
// here.
BkFontRef BkFreeTypeFontManager::GetEmbeddedFont(BkEmbeddedFonts& embedded, int size, int weight,
                                                 bool italic, int family,
                                                 const lString8& typeface) {
    if (embedded.getFaces().empty()) return BkFontRef();
    size = std::clamp(size, BK_MIN_FONT_SIZE, BK_MAX_FONT_SIZE);
    StringList8 names;
    splitFontNames(typeface, names);
    for (int n = 0; n < names.count(); ++n) {
        if (embedded.hasFamily(names[n]))
            return embedded.openFont(names[n], size, weight, italic, family, isMonochrome(size));
        for (int i = 0; i < registered.count(); ++i)
            if (registered[i]->typeface == names[n]) return BkFontRef();
    }
    return BkFontRef();
}

// A count of 1 means that only the instance list still holds the font. Going backwards keeps the
// indexes still to be visited valid after a removal.
void BkFreeTypeFontManager::gc() {
    for (int i = instances.count() - 1; i >= 0; --i)
        if (instances[i]->font.getRefCount() == 1) instances.remove(i, 1);
}

void BkFreeTypeFontManager::SetAntialiasMode(int mode) {
    antialiasMode = mode;
    // Unused instances are dropped first so that only fonts in use are switched. The glyph cache
    // is emptied because its bitmaps were made under the old mode.
    gc();
    clearGlyphCache();
    for (int i = 0; i < instances.count(); ++i) {
        BkFont* font = instances[i]->font.get();
        font->setBitmapMode(isMonochrome(font->getHeight()));
    }
}

void BkFreeTypeFontManager::setHyphenator(const BkHyphenator* newHyphenator) {
    BkFontManager::setHyphenator(newHyphenator);
    // The engine keeps the bare pointer, so the hyphenator has to stay alive while it is set.
    engine->hyphenator = newHyphenator;
}

void BkFreeTypeFontManager::setLigatures(bool on) {
    // An unchanged setting returns early and so leaves the shaping generation alone.
    if (on == ligatures) return;
    BkFontManager::setLigatures(on);
    engine->ligatures = on;
    // The new number sets later shaping apart from results made under the old ligature setting.
    ++engine->shapingGeneration;
}

void BkHyphenator::markAllPoints(const lChar16* text, int length, uint8_t* flags) const {
    uint16_t widths[kHyphenatorMaxWord];
    // The width buffer holds kHyphenatorMaxWord entries, so a longer word would overrun it. Such a
    // word, or an empty one, leaves flags untouched, and the caller has to set them beforehand.
    if (length <= 0 || length > kHyphenatorMaxWord) return;
    std::fill(widths, widths + length, uint16_t(0));
    // Zero character widths against a limit of 0xFFFF keep the line width from ruling out a point.
    hyphenate(text, length, widths, flags, 0, 0xFFFF);
}
