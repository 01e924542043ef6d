// The faces a document brings along: registered from memory, chosen among
// by CSS font matching, and the fonts opened from them.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "bkfont_imp.h"
#include "bklog.h"

namespace {

// Bold from this weight up; a lighter face asked for it is thickened.
const int kSynthesisBoldWeight = 600;

char foldAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
}

bool sameFamily(const lString8& a, const lString8& b) {
    if (a.length() != b.length()) return false;
    for (int i = 0; i < a.length(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// How far a face's weight is from the wanted one in the order CSS tries
// weights (lower ranks first). Wanted 400..500: the heavier ones up to 500,
// then the lighter ones going down, then the heavier ones past 500 going up.
// Wanted below 400: lighter going down, then heavier going up. Wanted above
// 500: heavier going up, then lighter going down.
int weightRank(int wanted, int weight) {
    const int span = 2000;  // more than any distance of weights 1..1000
    if (weight == wanted) return 0;
    if (wanted >= 400 && wanted <= 500) {
        if (weight > wanted && weight <= 500) return weight - wanted;
        if (weight < wanted) return span + (wanted - weight);
        return 2 * span + (weight - wanted);
    }
    bool lighterFirst = wanted < 400;
    bool lighter = weight < wanted;
    int distance = std::abs(weight - wanted);
    return lighter == lighterFirst ? distance : span + distance;
}

bool isWoff(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && bytes[0] == 'w' && bytes[1] == 'O' && bytes[2] == 'F' &&
           (bytes[3] == 'F' || bytes[3] == '2');
}

// A WOFF or WOFF2 face reads from the TrueType or OpenType data FreeType
// unpacked: every size opened later then starts from that, instead of
// inflating the file again. The bytes as given for anything else.
BkFontData unpackedData(FT_Face face, const BkFontData& bytes) {
    FT_Stream stream = face->stream;
    if (!isWoff(*bytes) || !stream || !stream->base || stream->size < 12) return bytes;
    return std::make_shared<const std::vector<uint8_t>>(stream->base, stream->base + stream->size);
}

}  // namespace

BkEmbeddedFonts::BkEmbeddedFonts(BkFreeTypeEngine* engine) : engine(engine) {
    engine->retain();
}

BkEmbeddedFonts::~BkEmbeddedFonts() {
    instances.clear();  // a font still referenced elsewhere keeps the engine
    engine->release();
}

bool BkEmbeddedFonts::addFace(const BkEmbeddedFaceInfo& info, const BkFontData& bytes) {
    if (int(faces.size()) >= kMaxEmbeddedFaces || !bytes || bytes->empty() || !engine->library)
        return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(engine->library, bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) {
        OMLog::warn("embedded font %s cannot be read", info.source.c_str());
        return false;
    }
    bool scalable = (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0;
    bool mapped = face->charmap != nullptr && face->num_glyphs > 1;
    BkEmbeddedFaceInfo registered = info;
    registered.faceName = face->family_name ? face->family_name : "";
    BkFontData kept = scalable ? unpackedData(face, bytes) : bytes;
    FT_Done_Face(face);
    if (!scalable || !mapped) {
        OMLog::warn("embedded font %s has no scalable glyphs for characters", info.source.c_str());
        return false;
    }
    faces.push_back(registered);
    data.push_back(kept);
    return true;
}

bool BkEmbeddedFonts::hasFamily(const lString8& family) const {
    for (const BkEmbeddedFaceInfo& face : faces)
        if (sameFamily(face.family, family)) return true;
    return false;
}

size_t BkEmbeddedFonts::chooseFace(const lString8& family, int weight, bool italic) const {
    bool slantFound = false;
    for (const BkEmbeddedFaceInfo& face : faces)
        slantFound = slantFound || (sameFamily(face.family, family) && face.italic == italic);
    size_t best = faces.size();
    int bestRank = INT_MAX;
    // Later rules with the same description win, as in CSS.
    for (size_t i = 0; i < faces.size(); ++i) {
        const BkEmbeddedFaceInfo& face = faces[i];
        if (!sameFamily(face.family, family)) continue;
        if (slantFound && face.italic != italic) continue;  // that slant first
        int rank = weightRank(weight, face.weight);
        if (rank <= bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

BkFontRef BkEmbeddedFonts::openFont(const lString8& family, int size, int weight, bool italic,
                                    int cssFamily, bool monochrome) {
    size_t chosen = chooseFace(family, weight, italic);
    if (chosen >= faces.size()) return BkFontRef();
    bool synthBold = weight >= kSynthesisBoldWeight && faces[chosen].weight < kSynthesisBoldWeight;
    bool synthItalic = italic && !faces[chosen].italic;
    for (Instance& instance : instances) {
        if (instance.face != chosen || instance.size != size || instance.cssFamily != cssFamily ||
            instance.synthBold != synthBold || instance.synthItalic != synthItalic)
            continue;
        // The antialiasing mode may have changed since it was opened.
        if (instance.font->getBitmapMode() != monochrome) instance.font->setBitmapMode(monochrome);
        return instance.font;
    }
    std::unique_ptr<BkFreeTypeFace> face(new BkFreeTypeFace(engine));
    if (!face->loadFromMemory(data[chosen], 0, size, cssFamily, monochrome, faces[chosen].source))
        return BkFontRef();
    face->setSynthesis(synthBold, synthItalic);
    BkFontRef font(face.release());
    instances.push_back(Instance{chosen, size, cssFamily, synthBold, synthItalic, font});
    return font;
}

void BkEmbeddedFonts::gc() {
    instances.erase(
        std::remove_if(instances.begin(), instances.end(),
                       [](const Instance& instance) { return instance.font.getRefCount() == 1; }),
        instances.end());
}
