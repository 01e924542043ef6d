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

// A character of the simple blocks as the face shapes it alone.
struct BkShaper::SimpleChar {
    uint32_t glyph;
    int32_t advance;    // 26.6
    uint8_t state;      // kCharKnown, kCharSingleGlyph, kCharOwnGlyph
    uint8_t kerningId;  // 1..kShapeKerningIds, or 0: its pairs go to the pair cache
};

struct BkShaper::PairSlot {
    uint32_t key = 0xFFFFFFFF;  // first << 16 | second; never two real cells
    int32_t kerning = 0;
};

namespace {

const uint8_t kCharKnown = 1;        // shaped alone
const uint8_t kCharSingleGlyph = 2;  // to one glyph of its own, not moved
const uint8_t kCharOwnGlyph = 4;     // the face's character map has it

const int32_t kUnknownKerning = INT32_MIN;

// The blocks whose text these faces shape by advances and pair kerning
// alone: Latin, Greek and Cyrillic below kCyrillicEnd, indexed by code,
// then dashes, quotes and general punctuation packed after them. The
// combining marks among the first (and the soft hyphen) are entered as
// known and never simple when the table is made.
const uint32_t kCyrillicEnd = 0x530;
const uint32_t kPunctuationStart = 0x2010;
const uint32_t kPunctuationEnd = 0x2070;
const int kSimpleChars = int(kCyrillicEnd + (kPunctuationEnd - kPunctuationStart));

bool isMarkAmongSimple(uint32_t code) {
    return code == 0xAD || (code >= 0x300 && code < 0x370) || (code >= 0x483 && code <= 0x489);
}

// Where ch sits in the table; -1 outside its blocks.
inline int simpleIndexOf(lChar16 ch) {
    uint32_t code = uint32_t(ch);
    if (code < kCyrillicEnd) return int(code);
    if (code - kPunctuationStart < kPunctuationEnd - kPunctuationStart)
        return int(kCyrillicEnd + (code - kPunctuationStart));
    return -1;
}

// "f" before a letter may form a ligature (ff, fi, fl, ffi, ...).
bool mayFormLigature(lChar16 ch, lChar16 next) {
    return ch == 'f' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
}

// Stands in a kerning row for a pair that may join while ligatures are on:
// the word holding it is shaped whole.
const int32_t kJoiningPair = INT32_MIN + 1;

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

void BkShaper::open(FT_Face shapedFace, int32_t loadFlags, bool useLigatures) {
    close();
    face = shapedFace;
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
    face = nullptr;
    slots.reset();
    slotCount = 0;
    slotsTaken = 0;
    simpleChars.reset();
    kerningIdsGiven = 0;
    for (std::unique_ptr<int32_t[]>& row : kerningRows)
        row.reset();
    pairs.reset();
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

// A row holds a column for every kerning id, 0 unused.
const size_t kKerningRowBytes = (kShapeKerningIds + 1) * sizeof(int32_t);

size_t BkShaper::heldBytes() const {
    size_t bytes = size_t(slotCount) * sizeof(Slot);
    if (simpleChars) bytes += kSimpleChars * sizeof(SimpleChar);
    for (const std::unique_ptr<int32_t[]>& row : kerningRows)
        if (row) bytes += kKerningRowBytes;
    if (pairs) bytes += kShapePairSlots * sizeof(PairSlot);
    return bytes;
}

size_t BkShaper::worstCaseBytes() {
    return kShapeCacheMaxSlots * sizeof(Slot) + kSimpleChars * sizeof(SimpleChar) +
           kShapeKerningIds * kKerningRowBytes + kShapePairSlots * sizeof(PairSlot);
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

void BkShaper::learn(SimpleChar& entry, lChar16 ch) {
    runHarfBuzz(&ch, 1, BK_SHAPE_AUTO);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // A character that shapes to other than one glyph of its own is left
    // to shaping whole words.
    bool single =
        count == 1 && info[0].codepoint != 0 && pos[0].x_offset == 0 && pos[0].y_offset == 0;
    entry.glyph = single ? info[0].codepoint : 0;
    entry.advance = single ? pos[0].x_advance : 0;
    entry.state = kCharKnown;
    if (!single) return;
    entry.state |= kCharSingleGlyph;
    // HarfBuzz may find a glyph the character map lacks (a symbol face's
    // private-use copy): then a fallback face may be the one to draw it.
    if (FT_Get_Char_Index(face, FT_ULong(uint32_t(ch))) != 0) entry.state |= kCharOwnGlyph;
    if (kerningIdsGiven < kShapeKerningIds) entry.kerningId = uint8_t(++kerningIdsGiven);
}

// An "f" before a letter forms no ligature when the pair shapes to the two
// glyphs the letters have alone; "ff" always counts as joining, as the
// face may join it only before a third letter (ffi, ffl).
int32_t BkShaper::shapePair(lChar16 first, const SimpleChar& before, lChar16 second,
                            const SimpleChar& after) {
    lChar16 pair[2] = {first, second};
    runHarfBuzz(pair, 2, BK_SHAPE_AUTO);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    if (ligatures && mayFormLigature(first, second)) {
        bool apart = count == 2 && first != second && info[0].codepoint == before.glyph &&
                     info[1].codepoint == after.glyph;
        if (!apart) return kJoiningPair;
    }
    // The pair adjustment lands on the first glyph's advance.
    return count == 2 ? pos[0].x_advance - before.advance : 0;
}

int32_t BkShaper::learnKerning(lChar16 first, const SimpleChar& before, lChar16 second,
                               const SimpleChar& after) {
    if (!before.kerningId || !after.kerningId) {
        uint32_t key = (uint32_t(first) & 0xFFFF) << 16 | (uint32_t(second) & 0xFFFF);
        if (!pairs) pairs.reset(new PairSlot[kShapePairSlots]);
        PairSlot& slot = pairs[(key * 2654435761u) >> 19 & (kShapePairSlots - 1)];
        if (slot.key != key) {
            slot.kerning = shapePair(first, before, second, after);
            slot.key = key;
        }
        return slot.kerning;
    }
    std::unique_ptr<int32_t[]>& row = kerningRows[before.kerningId];
    if (!row) {
        row.reset(new int32_t[kShapeKerningIds + 1]);
        std::fill(row.get(), row.get() + kShapeKerningIds + 1, kUnknownKerning);
    }
    int32_t& kerning = row[after.kerningId];
    if (kerning == kUnknownKerning) kerning = shapePair(first, before, second, after);
    return kerning;
}

BkShaper::SimpleChar* BkShaper::simpleTable() {
    if (simpleChars) return simpleChars.get();
    simpleChars.reset(new SimpleChar[kSimpleChars]());
    for (uint32_t code = 0; code < kCyrillicEnd; ++code)
        if (isMarkAmongSimple(code)) simpleChars[code].state = kCharKnown;
    return simpleChars.get();
}

inline const BkShaper::SimpleChar* BkShaper::simpleEntry(SimpleChar* table, lChar16 ch,
                                                         uint8_t required) {
    int index = simpleIndexOf(ch);
    if (index < 0) return nullptr;
    SimpleChar& entry = table[index];
    if ((entry.state & required) == required) return &entry;
    if (entry.state & kCharKnown) return nullptr;
    learn(entry, ch);
    return (entry.state & required) == required ? &entry : nullptr;
}

// Row 0 and every row's column 0 stay unknown, so a character without an
// id always reaches learnKerning and the pair cache.
template <bool kWithGlyphs>
bool BkShaper::setSimple(const lChar16* text, int length, uint8_t required, int32_t* ends,
                         BkShapedGlyph* glyphs) {
    SimpleChar* table = simpleTable();
    required |= kCharKnown | kCharSingleGlyph;
    const SimpleChar* before = simpleEntry(table, text[0], required);
    if (!before) return false;
    if (kWithGlyphs) glyphs[0] = BkShapedGlyph{before->glyph, 0, 0};
    int32_t pen = before->advance;
    for (int i = 1; i < length; ++i) {
        const SimpleChar* shaped = simpleEntry(table, text[i], required);
        if (!shaped) return false;
        // The pair adjustment of the glyph before moves this one.
        const int32_t* row = kerningRows[before->kerningId].get();
        int32_t kerning = row ? row[shaped->kerningId] : kUnknownKerning;
        if (kerning <= kJoiningPair) {
            kerning = learnKerning(text[i - 1], *before, text[i], *shaped);
            if (kerning == kJoiningPair) return false;
        }
        pen += kerning;
        ends[i - 1] = pen;
        if (kWithGlyphs) glyphs[i] = BkShapedGlyph{shaped->glyph, pen, 0};
        pen += shaped->advance;
        before = shaped;
    }
    ends[length - 1] = pen;
    return true;
}

bool BkShaper::shapeSimple(const lChar16* text, int length, BkShapedWordView& view) {
    if (scratch.ends.size() < size_t(length)) scratch.ends.resize(length);
    if (scratch.glyphs.size() < size_t(length)) scratch.glyphs.resize(length);
    if (!setSimple<true>(text, length, 0, scratch.ends.data(), scratch.glyphs.data())) return false;
    view.length = length;
    view.ends = scratch.ends.data();
    view.glyphCount = length;
    view.glyphs = scratch.glyphs.data();
    return true;
}

const int32_t* BkShaper::simpleEnds(const lChar16* text, int length) {
    if (!font || length <= 0) return nullptr;
    if (scratch.ends.size() < size_t(length)) scratch.ends.resize(length);
    int32_t* ends = scratch.ends.data();
    return setSimple<false>(text, length, kCharOwnGlyph, ends, nullptr) ? ends : nullptr;
}
