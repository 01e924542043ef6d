// Faces that stand in for characters a face lacks: the registered faces as
// candidates, and each face's choice among them, kept per character so that
// measuring and drawing ask once.
#include <cstdlib>

#include "bkbreaks.h"
#include "bkfont_imp.h"

// ------------------------------------------------------------- candidates

void BkFallbackFaces::add(const lString8& path, int faceIndex, int family, int weight,
                          bool italic) {
    candidates.push_back(Candidate{path, faceIndex, family, weight, italic, nullptr});
}

bool BkFallbackFaces::hasGlyph(FT_Library library, Candidate& candidate, uint32_t ch) {
    if (!candidate.probe &&
        FT_New_Face(library, candidate.path.c_str(), candidate.faceIndex, &candidate.probe) != 0)
        candidate.probe = nullptr;
    return candidate.probe && FT_Get_Char_Index(candidate.probe, ch) != 0;
}

// Family outranks slant, slant outranks weight (at most 900 apart).
static int suitability(const BkFallbackFaces::Candidate& candidate, int family, int weight,
                       bool italic) {
    int score = -std::abs(candidate.weight - weight);
    if (candidate.italic == italic) score += 1000;
    if (candidate.family == family) score += 2000;
    return score;
}

int BkFallbackFaces::find(FT_Library library, uint32_t ch, int family, int weight, bool italic) {
    int best = -1;
    int bestScore = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        int score = suitability(candidates[i], family, weight, italic);
        if (best >= 0 && score <= bestScore) continue;
        if (!hasGlyph(library, candidates[i], ch)) continue;
        best = int(i);
        bestScore = score;
    }
    return best;
}

void BkFallbackFaces::clear() {
    for (Candidate& candidate : candidates)
        if (candidate.probe) FT_Done_Face(candidate.probe);
    candidates.clear();
}

// ------------------------------------------------------ a face's choices

BkFreeTypeFace* BkFreeTypeFace::faceServing(lChar16 ch) {
    if (!looksForFallbacks || ch == BK_SOFT_HYPHEN) return this;
    if (glyphAdvance(static_cast<uint32_t>(ch)) != NO_GLYPH) return this;
    uint32_t code = static_cast<uint32_t>(ch);
    if (code > 0xFFFF) return this;
    uint16_t chosen = fallbackOf.get(static_cast<uint16_t>(code));
    if (chosen == BkWidthTable::UNKNOWN) {
        chosen = findFallback(code);
        fallbackOf.set(static_cast<uint16_t>(code), chosen);
    }
    return chosen == BkWidthTable::NO_GLYPH ? this : fallbackFaces[chosen].face.get();
}

// Ideographs and kana are shaped one at a time (with the marks on them):
// they neither kern nor join, and a text of them has no spaces that would
// cut it into words the shaper's cache sees again.
static bool endsShapedRun(lChar16 before, lChar16 after) {
    return isEastAsianChar(before) && breakClassOf(after) != BK_BC_CM;
}

bool BkFreeTypeFace::canDraw(lChar16 ch) {
    if (!face || static_cast<uint32_t>(ch) > 0xFFFF) return false;
    return faceServing(ch)->glyphAdvance(static_cast<uint32_t>(ch)) != NO_GLYPH;
}

int BkFreeTypeFace::runEnd(const lChar16* text, int from, int to, BkFreeTypeFace*& server) {
    server = faceServing(text[from]);
    int end = from + 1;
    while (end < to && !endsShapedRun(text[end - 1], text[end]) && faceServing(text[end]) == server)
        ++end;
    return end;
}

uint16_t BkFreeTypeFace::findFallback(uint32_t code) {
    bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    int candidate =
        engine->fallbacks.find(engine->library, code, family, weightOfFace(face), italic);
    if (candidate < 0) return BkWidthTable::NO_GLYPH;
    for (size_t i = 0; i < fallbackFaces.size(); ++i)
        if (fallbackFaces[i].candidate == candidate) return static_cast<uint16_t>(i);
    if (fallbackFaces.size() >= BkWidthTable::MAX_WIDTH) return BkWidthTable::NO_GLYPH;
    const BkFallbackFaces::Candidate& source = engine->fallbacks.at(candidate);
    std::unique_ptr<BkFreeTypeFace> opened(new BkFreeTypeFace(engine));
    opened->looksForFallbacks = false;
    if (!opened->loadFromFile(source.path.c_str(), source.faceIndex, height, family, monochrome))
        return BkWidthTable::NO_GLYPH;
    fallbackFaces.push_back(Fallback{candidate, std::move(opened)});
    return static_cast<uint16_t>(fallbackFaces.size() - 1);
}
