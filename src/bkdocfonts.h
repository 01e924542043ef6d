// The fonts an EPUB embeds: the faces its style sheets' @font-face rules
// name, read from the archive (obfuscated fonts restored first) into the
// document's own set of faces.
#ifndef OMBREL_BKDOCFONTS_H
#define OMBREL_BKDOCFONTS_H

#include <cstdint>
#include <vector>

#include "bkcontainer.h"
#include "bkcss.h"
#include "bkepub.h"
#include "bkfont.h"

// Font entries larger than this are not read: the largest real faces (CJK
// ones) stay below 20 MB.
const uint32_t kMaxEmbeddedFontBytes = 32u * 1024 * 1024;
// At most this many font entries are read for one document, whether they
// load or not, so that thousands of rules cost no more than this many reads.
const int kMaxEmbeddedFontReads = 256;

// What loading did, for the log and the tests.
struct BkEmbeddedFontsLoad {
    int loaded = 0;   // faces registered
    int failed = 0;   // rules none of whose sources gave a usable face
    int skipped = 0;  // rules left out at the limits (kMaxEmbeddedFaces, reads)
};

// Registers the faces of `rules` (the publication's own @font-face rules,
// in source order; their urls are archive paths) in `fonts`: for each rule
// the first url source that loads; local() sources and formats FreeType
// does not read (embedded-opentype, svg) are passed over. An entry that
// encryption.xml lists is restored with the package's key before it is
// opened. A font that fails is logged and skipped; nothing here fails the
// book. Every entry is read at most once, and a rule that repeats an
// earlier one (family, weight, slant and sources) adds nothing.
BkEmbeddedFontsLoad loadEmbeddedFonts(BkContainer& archive, const BkEpubPackage& package,
                                      const std::vector<BkCssFontFace>& rules,
                                      BkEmbeddedFonts& fonts);

#endif
