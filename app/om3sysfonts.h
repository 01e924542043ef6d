// The typefaces a reader can choose: the ones bundled with the program and
// the system's scalable fonts, as fontconfig lists them. The bundled fonts
// stay the default and the fallback; a system face is registered with the
// engine only when it is chosen.
#ifndef OMBREL_OM3SYSFONTS_H
#define OMBREL_OM3SYSFONTS_H

#include <string>
#include <vector>

class BkFontManager;

struct om3FontFamily {
    std::string name;                // family name, UTF-8
    bool bundled = false;            // in the program's font folder
    std::vector<std::string> files;  // absolute paths of its faces
};

// The families of `bundledDir` (which the engine has registered already)
// and of the system, each once, in name order; empty when fontconfig cannot
// be set up. Only TrueType and OpenType faces are listed.
std::vector<om3FontFamily> listFontFamilies(const std::string& bundledDir);

// Registers every face of the named family unless it is bundled (those are
// registered at start-up). False when the family is unknown or no face of
// it registers; the engine then goes on with its fallback face.
bool registerFontFamily(BkFontManager& fonts, const std::vector<om3FontFamily>& families,
                        const std::string& name);

#endif
