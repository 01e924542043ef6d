// Shaping words with HarfBuzz, and the bounded cache of shaped words.
#include "bkfont_shape.h"

#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstring>

struct BkShaper::Slot {
    uint32_t hash = 0;
    int16_t length = -1;  // -1: empty
    int16_t glyphCount = 0;
    uint32_t standIn = 0;
    lChar16 text[kShapeMaxCachedLength];
    int32_t ends[kShapeMaxCachedLength];
    BkShapedGlyph glyphs[kShapeMaxCachedGlyphs];
};

namespace {

uint32_t hashOf(const lChar16* text, int length) {
    uint32_t hash = 2166136261u;  // FNV-1a over the 16-bit cells
    for (int i = 0; i < length; ++i)
        hash = (hash ^ uint32_t(text[i] & 0xFFFF)) * 16777619u;
    return hash;
}

// With ligatures off the face's standard and contextual ligatures stay
// unused; kerning and mark placing remain.
const hb_feature_t kNoLigatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

}  // namespace

BkShaper::BkShaper() = default;

BkShaper::~BkShaper() {
    close();
}

void BkShaper::open(FT_Face face, int32_t loadFlags, bool useLigatures) {
    close();
    font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, loadFlags);
    buffer = hb_buffer_create();
    ligatures = useLigatures;
}

void BkShaper::close() {
    if (font) hb_font_destroy(font);
    if (buffer) hb_buffer_destroy(buffer);
    font = nullptr;
    buffer = nullptr;
    slots.reset();
}

void BkShaper::runHarfBuzz(const lChar16* text, int length) {
    hb_buffer_clear_contents(buffer);
    // Cells hold 0..0xFFFF (a wider value is no character): the same
    // values as UTF-32 code points.
    static_assert(sizeof(lChar16) == sizeof(uint32_t), "wide cells are 32-bit");
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text), length, 0, length);
    // Direction and script come from the text, so right-to-left and other
    // scripts are shaped by their own rules.
    hb_buffer_guess_segment_properties(buffer);
    if (ligatures)
        hb_shape(font, buffer, nullptr, 0);
    else
        hb_shape(font, buffer, kNoLigatures, 2);
}

// A cluster's advance is shared evenly by its characters (a ligature of
// "fi" gives each letter half), so a break inside it still measures about
// what is drawn before it.
void BkShaper::collect(int length, uint32_t standIn, int32_t standInAdvance, int32_t* ends,
                       BkShapedGlyph* glyphs) {
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // First the advance of each cluster lands on its first character; the
    // other characters keep kNotClusterStart.
    const int32_t kNotClusterStart = INT32_MIN;
    std::fill(ends, ends + length, kNotClusterStart);
    int32_t pen = 0;
    for (unsigned g = 0; g < count; ++g) {
        bool missing = info[g].codepoint == 0;
        int32_t advance = missing ? standInAdvance : pos[g].x_advance;
        glyphs[g].index = missing ? standIn : info[g].codepoint;
        glyphs[g].x = pen + (missing ? 0 : pos[g].x_offset);
        glyphs[g].y = missing ? 0 : pos[g].y_offset;
        pen += advance;
        uint32_t cluster = std::min<uint32_t>(info[g].cluster, uint32_t(length - 1));
        if (ends[cluster] == kNotClusterStart) ends[cluster] = 0;
        ends[cluster] += advance;
    }
    // Then each cluster's advance is spread over the characters it covers,
    // and turned into running ends.
    if (ends[0] == kNotClusterStart) ends[0] = 0;
    int32_t running = 0;
    for (int start = 0; start < length;) {
        int end = start + 1;
        while (end < length && ends[end] == kNotClusterStart)
            ++end;
        int32_t advance = ends[start];
        int chars = end - start;
        for (int k = 0; k < chars; ++k)
            ends[start + k] = running + int32_t(int64_t(advance) * (k + 1) / chars);
        running += advance;
        start = end;
    }
}

BkShaper::Slot* BkShaper::slotFor(int length, uint32_t hash) {
    if (length > kShapeMaxCachedLength) return nullptr;
    if (!slots) slots.reset(new Slot[kShapeCacheSlots]);
    return &slots[hash & (kShapeCacheSlots - 1)];
}

BkShapedWordView BkShaper::shape(const lChar16* text, int length, uint32_t standIn,
                                 int32_t standInAdvance) {
    BkShapedWordView view;
    if (!font || length <= 0) return view;
    uint32_t hash = hashOf(text, length);
    Slot* slot = slotFor(length, hash);
    if (slot && slot->length == length && slot->hash == hash && slot->standIn == standIn &&
        std::equal(text, text + length, slot->text)) {
        view.length = length;
        view.ends = slot->ends;
        view.glyphCount = slot->glyphCount;
        view.glyphs = slot->glyphs;
        return view;
    }
    runHarfBuzz(text, length);
    int glyphCount = int(hb_buffer_get_length(buffer));
    if (slot && glyphCount <= kShapeMaxCachedGlyphs) {
        collect(length, standIn, standInAdvance, slot->ends, slot->glyphs);
        slot->hash = hash;
        slot->length = int16_t(length);
        slot->glyphCount = int16_t(glyphCount);
        slot->standIn = standIn;
        std::copy(text, text + length, slot->text);
        view.ends = slot->ends;
        view.glyphs = slot->glyphs;
    } else {
        if (scratch.ends.size() < size_t(length)) scratch.ends.resize(length);
        if (scratch.glyphs.size() < size_t(glyphCount)) scratch.glyphs.resize(glyphCount);
        collect(length, standIn, standInAdvance, scratch.ends.data(), scratch.glyphs.data());
        view.ends = scratch.ends.data();
        view.glyphs = scratch.glyphs.data();
    }
    view.length = length;
    view.glyphCount = glyphCount;
    return view;
}
