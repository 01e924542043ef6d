// The glyph LRU shared by all faces, each face's glyph index, the width
// table and the FreeType engine that owns the library.
#include <cstdlib>
#include <cstring>

#include "bkfont_imp.h"

// ------------------------------------------------------------------ glyph

// Bookkeeping charged per glyph on top of its bitmap.
static const int GLYPH_OVERHEAD = 31;

// Header and bitmap share one malloc block, so a glyph must be freed through destroy. Only the
// fields before the bitmap are zeroed, and the caller fills in the pixels. A 10 by 12 glyph has
// 120 bitmap bytes and is charged 120 + 31 = 151. Returns null when memory runs out.
BkGlyph* BkGlyph::create(uint16_t ch, int width, int height) {
    size_t bitmapSize = static_cast<size_t>(width) * height;
    BkGlyph* glyph = static_cast<BkGlyph*>(malloc(offsetof(BkGlyph, bitmap) + bitmapSize + 1));
    if (!glyph) return nullptr;
    memset(glyph, 0, offsetof(BkGlyph, bitmap));
    glyph->ch = ch;
    glyph->width = static_cast<int16_t>(width);
    glyph->height = static_cast<int16_t>(height);
    glyph->cacheSize = static_cast<int>(bitmapSize) + GLYPH_OVERHEAD;
    return glyph;
}

void BkGlyph::destroy(BkGlyph* glyph) {
    free(glyph);
}

// ------------------------------------------------------------ glyph lists

// A glyph sits in two doubly linked lists (the global LRU and its face's);
// these work on either, chosen by the pair of link members.
template <BkGlyph* BkGlyph::*Prev, BkGlyph* BkGlyph::*Next>
struct GlyphList {
    // The glyph must be in this list: a null link is read as being at that end, so head or tail is
    // overwritten. Unlinking the sole glyph leaves both null.
    static void unlink(BkGlyph* glyph, BkGlyph*& head, BkGlyph*& tail) {
        if (glyph->*Prev)
            (glyph->*Prev)->*Next = glyph->*Next;
        else
            head = glyph->*Next;
        if (glyph->*Next)
            (glyph->*Next)->*Prev = glyph->*Prev;
        else
            tail = glyph->*Prev;
        glyph->*Prev = glyph->*Next = nullptr;
    }
    static void pushFront(BkGlyph* glyph, BkGlyph*& head, BkGlyph*& tail) {
        glyph->*Prev = nullptr;
        glyph->*Next = head;
        if (head)
            head->*Prev = glyph;
        else
            tail = glyph;
        head = glyph;
    }
};

typedef GlyphList<&BkGlyph::prevUsed, &BkGlyph::nextUsed> UsageList;
typedef GlyphList<&BkGlyph::prevInFace, &BkGlyph::nextInFace> FaceList;

// ------------------------------------------------------------ glyph cache

void BkGlyphCache::unlink(BkGlyph* glyph) {
    UsageList::unlink(glyph, head, tail);
}

void BkGlyphCache::pushFront(BkGlyph* glyph) {
    UsageList::pushFront(glyph, head, tail);
}

// Evicts the least recently used glyphs, whichever face owns them, until the new one fits. With
// maxSize 1000 and size 900, a glyph of 151 evicts until size is at most 849. One larger than
// maxSize empties the cache and is still added.
void BkGlyphCache::add(BkGlyph* glyph) {
    while (tail && size + glyph->cacheSize > maxSize)
        remove(tail);
    pushFront(glyph);
    size += glyph->cacheSize;
    ++count;
}

void BkGlyphCache::touch(BkGlyph* glyph) {
    if (glyph == head) return;
    unlink(glyph);
    pushFront(glyph);
}

void BkGlyphCache::remove(BkGlyph* glyph) {
    unlink(glyph);
    // The owner drops its list links and page entry before the memory is freed; otherwise find
    // would return a dangling pointer.
    glyph->owner->unlink(glyph);
    size -= glyph->cacheSize;
    --count;
    BkGlyph::destroy(glyph);
}

void BkGlyphCache::clear() {
    while (head)
        remove(head);
}

// ------------------------------------------------------ per-face glyphs

BkFaceGlyphs::~BkFaceGlyphs() {
    // Must precede freeing the pages, because removing a glyph writes to its page entry.
    clear();
    for (BkGlyph** page : pages)
        free(page);
}

// A hit also becomes the most recently used glyph. The pointer lasts only until a later add evicts
// it.
BkGlyph* BkFaceGlyphs::find(uint16_t ch) {
    BkGlyph** page = pages[ch >> PAGE_BITS];
    BkGlyph* glyph = page ? page[ch & (PAGE_SIZE - 1)] : nullptr;
    if (glyph) cache->touch(glyph);
    return glyph;
}

// Call only after find has missed: removing an older glyph of the same character would null the
// new one's entry.
void BkFaceGlyphs::add(BkGlyph* glyph) {
    BkGlyph**& page = pages[glyph->ch >> PAGE_BITS];
    if (!page) page = static_cast<BkGlyph**>(calloc(PAGE_SIZE, sizeof(BkGlyph*)));
    page[glyph->ch & (PAGE_SIZE - 1)] = glyph;
    glyph->owner = this;
    FaceList::pushFront(glyph, head, tail);
    cache->add(glyph);
}

void BkFaceGlyphs::unlink(BkGlyph* glyph) {
    FaceList::unlink(glyph, head, tail);
    pages[glyph->ch >> PAGE_BITS][glyph->ch & (PAGE_SIZE - 1)] = nullptr;
}

void BkFaceGlyphs::clear() {
    // Removal calls back into unlink, which advances head, so the loop ends.
    while (head)
        cache->remove(head);
}

// ------------------------------------------------------------ width table

void BkWidthTable::set(uint16_t ch, uint16_t width) {
    uint16_t*& page = pages[ch >> BkFaceGlyphs::PAGE_BITS];
    if (!page) {
        page = static_cast<uint16_t*>(malloc(BkFaceGlyphs::PAGE_SIZE * sizeof(uint16_t)));
        // Zero is a valid cached width, so unset entries need a marker of their own.
        for (int i = 0; i < BkFaceGlyphs::PAGE_SIZE; ++i)
            page[i] = UNKNOWN;
    }
    page[ch & (BkFaceGlyphs::PAGE_SIZE - 1)] = width;
}

void BkWidthTable::clear() {
    for (uint16_t*& page : pages) {
        free(page);
        page = nullptr;
    }
}

// ----------------------------------------------------------------- engine

BkFreeTypeEngine* BkFreeTypeEngine::create() {
    BkFreeTypeEngine* engine = new BkFreeTypeEngine();
    // The engine is returned even if this fails; faces then refuse to load on the null library.
    if (FT_Init_FreeType(&engine->library) != 0) engine->library = nullptr;
    return engine;
}

void BkFreeTypeEngine::release() {
    if (--holders == 0) delete this;
}

BkFreeTypeEngine::~BkFreeTypeEngine() {
    // Removal writes through each glyph's owner, so any owner of a remaining glyph must still be
    // alive here.
    glyphCache.clear();
    fallbacks.clear();  // its faces belong to the library
    if (library) FT_Done_FreeType(library);
}
