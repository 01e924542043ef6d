// Shaping words with HarfBuzz, and the bounded cache of shaped words.
#include "bkfont_shape.h"

#include "bkfont.h"

#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstring>

// One shaped word: 300 bytes. The text is kept in 16-bit cells (a word
// with a wider cell is not kept), the ends and glyphs as the view lends them.
struct BkShaper::Slot {
    uint32_t hash = 0;
    uint32_t standIn = 0;
    int8_t length = -1;  // -1: empty
    uint8_t glyphCount = 0;
    uint8_t direction = 0;  // BkShapingDirection it was shaped in
    uint16_t text[kShapeMaxCachedLength];
    int32_t ends[kShapeMaxCachedLength];
    BkShapedGlyph glyphs[kShapeMaxCachedGlyphs];
};
static_assert(kShapeMaxCachedLength < 128 && kShapeMaxCachedGlyphs < 256,
              "lengths fit the slot's byte fields");

struct BkShaper::CharPage {
    BkShapedChar chars[kShapeCharPageSize] = {};
};

struct BkShaper::PairSlot {
    uint32_t key = 0xFFFFFFFF;  // first << 16 | second; never two real cells
    int32_t kerning = 0;
};

namespace {

// Blocks whose text these faces shape by advances and pair kerning alone.
bool isSimpleCharacter(lChar16 ch) {
    if (ch < 0x300) return ch != 0xAD;           // Latin, without the soft hyphen
    if (ch >= 0x370 && ch < 0x400) return true;  // Greek
    if (ch >= 0x400 && ch < 0x530) return ch < 0x483 || ch > 0x489;  // Cyrillic, no marks
    return ch >= 0x2010 && ch < 0x2070;  // dashes, quotes, general punctuation
}

// "f" before a letter may form a ligature (ff, fi, fl, ffi, ...).
bool mayFormLigature(lChar16 ch, lChar16 next) {
    return ch == 'f' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
}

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
    slotCount = 0;
    slotsTaken = 0;
    pairs.reset();
    for (std::unique_ptr<CharPage>& page : charPages)
        page.reset();
}

uint32_t BkShaper::verticalGlyph(lChar16 ch) {
    if (!font) return 0;
    hb_buffer_clear_contents(buffer);
    uint32_t code = ch;
    hb_buffer_add_utf32(buffer, &code, 1, 0, 1);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    return count == 1 ? info[0].codepoint : 0;
}

void BkShaper::runHarfBuzz(const lChar16* text, int length, int direction) {
    hb_buffer_clear_contents(buffer);
    // Cells hold 0..0xFFFF (a wider value is no character): the same
    // values as UTF-32 code points.
    static_assert(sizeof(lChar16) == sizeof(uint32_t), "wide cells are 32-bit");
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text), length, 0, length);
    // Direction and script come from the text, so right-to-left and other
    // scripts are shaped by their own rules.
    hb_buffer_guess_segment_properties(buffer);
    // A run of a bidirectional paragraph is set as its level says; the
    // script stays the guessed one, so Arabic still joins. Right to left,
    // HarfBuzz mirrors brackets.
    if (direction == BK_SHAPE_RTL) hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
    if (direction == BK_SHAPE_LTR) hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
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

BkShaper::Slot* BkShaper::slotFor(const lChar16* text, int length, uint32_t hash) {
    if (length > kShapeMaxCachedLength) return nullptr;
    for (int i = 0; i < length; ++i)
        if (uint32_t(text[i]) > 0xFFFF) return nullptr;
    if (!slots) {
        slots.reset(new Slot[kShapeCacheMinSlots]);
        slotCount = kShapeCacheMinSlots;
    }
    return &slots[hash & uint32_t(slotCount - 1)];
}

void BkShaper::growSlots() {
    if (slotsTaken * 2 <= slotCount || slotCount >= kShapeCacheMaxSlots) return;
    int grownCount = slotCount * 2;
    std::unique_ptr<Slot[]> grown(new Slot[grownCount]);
    // Words in distinct slots differ in their low hash bits, so they land
    // in distinct slots of the doubled table.
    for (int i = 0; i < slotCount; ++i)
        if (slots[i].length >= 0) grown[slots[i].hash & uint32_t(grownCount - 1)] = slots[i];
    slots = std::move(grown);
    slotCount = grownCount;
}

size_t BkShaper::heldBytes() const {
    size_t bytes = size_t(slotCount) * sizeof(Slot);
    if (pairs) bytes += kShapePairSlots * sizeof(PairSlot);
    for (const std::unique_ptr<CharPage>& page : charPages)
        if (page) bytes += sizeof(CharPage);
    return bytes;
}

size_t BkShaper::worstCaseBytes() {
    const size_t pageCount = sizeof(charPages) / sizeof(charPages[0]);
    return kShapeCacheMaxSlots * sizeof(Slot) + kShapePairSlots * sizeof(PairSlot) +
           pageCount * sizeof(CharPage);
}

bool BkShaper::holds(const Slot& slot, const lChar16* text, int length, uint32_t hash,
                     uint32_t standIn, int direction) {
    return slot.length == length && slot.hash == hash && slot.standIn == standIn &&
           slot.direction == direction &&
           std::equal(text, text + length, slot.text,
                      [](lChar16 cell, uint16_t kept) { return uint32_t(cell) == kept; });
}

BkShapedWordView BkShaper::shape(const lChar16* text, int length, uint32_t standIn,
                                 int32_t standInAdvance, int direction) {
    BkShapedWordView view;
    if (!font || length <= 0) return view;
    // Simple words are left-to-right letters: set right to left they would
    // have to be reversed.
    if (direction != BK_SHAPE_RTL && shapeSimple(text, length, view)) return view;
    uint32_t hash = hashOf(text, length) ^ uint32_t(direction) * 0x9E3779B9u;
    Slot* slot = slotFor(text, length, hash);
    if (slot && holds(*slot, text, length, hash, standIn, direction)) {
        view.length = length;
        view.ends = slot->ends;
        view.glyphCount = slot->glyphCount;
        view.glyphs = slot->glyphs;
        return view;
    }
    runHarfBuzz(text, length, direction);
    int glyphCount = int(hb_buffer_get_length(buffer));
    if (slot && glyphCount <= kShapeMaxCachedGlyphs) {
        if (slot->length < 0) {
            ++slotsTaken;
            growSlots();
            slot = &slots[hash & uint32_t(slotCount - 1)];
        }
        collect(length, standIn, standInAdvance, slot->ends, slot->glyphs);
        slot->hash = hash;
        slot->length = int8_t(length);
        slot->glyphCount = uint8_t(glyphCount);
        slot->standIn = standIn;
        slot->direction = uint8_t(direction);
        std::transform(text, text + length, slot->text,
                       [](lChar16 cell) { return uint16_t(cell); });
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

const BkShapedChar& BkShaper::charOf(lChar16 ch) {
    uint32_t code = uint32_t(ch) & 0xFFFF;
    std::unique_ptr<CharPage>& pageSlot = charPages[code / kShapeCharPageSize];
    if (!pageSlot) pageSlot.reset(new CharPage);
    BkShapedChar& entry = pageSlot->chars[code % kShapeCharPageSize];
    if (entry.known) return entry;
    lChar16 alone[1] = {lChar16(code)};
    runHarfBuzz(alone, 1, BK_SHAPE_AUTO);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // A character that shapes to other than one glyph of its own is left
    // to shaping whole words: glyph 0 sends it there.
    bool single =
        count == 1 && info[0].codepoint != 0 && pos[0].x_offset == 0 && pos[0].y_offset == 0;
    entry.glyph = single ? info[0].codepoint : 0;
    entry.advance = single ? pos[0].x_advance : 0;
    entry.known = true;
    return entry;
}

int32_t BkShaper::kerningOf(lChar16 first, lChar16 second) {
    uint32_t key = (uint32_t(first) & 0xFFFF) << 16 | (uint32_t(second) & 0xFFFF);
    if (!pairs) pairs.reset(new PairSlot[kShapePairSlots]);
    PairSlot& slot = pairs[(key * 2654435761u) >> 19 & (kShapePairSlots - 1)];
    if (slot.key == key) return slot.kerning;
    lChar16 pair[2] = {first, second};
    runHarfBuzz(pair, 2, BK_SHAPE_AUTO);
    unsigned count = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // The pair adjustment lands on the first glyph's advance.
    slot.kerning = count == 2 ? pos[0].x_advance - charOf(first).advance : 0;
    slot.key = key;
    return slot.kerning;
}

bool BkShaper::shapeSimple(const lChar16* text, int length, BkShapedWordView& view) {
    if (scratch.ends.size() < size_t(length)) scratch.ends.resize(length);
    if (scratch.glyphs.size() < size_t(length)) scratch.glyphs.resize(length);
    int32_t pen = 0;
    for (int i = 0; i < length; ++i) {
        lChar16 ch = text[i];
        if (!isSimpleCharacter(ch)) return false;
        const BkShapedChar& shaped = charOf(ch);
        if (shaped.glyph == 0) return false;
        if (i > 0) {
            if (ligatures && mayFormLigature(text[i - 1], ch)) return false;
            // The pair adjustment of the glyph before moves this one.
            pen += kerningOf(text[i - 1], ch);
            scratch.ends[i - 1] = pen;
        }
        scratch.glyphs[i] = BkShapedGlyph{shaped.glyph, pen, 0};
        pen += shaped.advance;
    }
    scratch.ends[length - 1] = pen;
    view.length = length;
    view.ends = scratch.ends.data();
    view.glyphCount = length;
    view.glyphs = scratch.glyphs.data();
    return true;
}
