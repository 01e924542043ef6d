/*
 * Turns fontconfig's flat list of faces into families and hands the files of a chosen family to
 * the font manager. listFontFamilies queries a configuration of its own, drops faces of other
 * formats and groups the rest by family name; registerFontFamily then searches that list. Nothing
 * is kept between calls, so the caller holds the list for as long as it wants to register from it.
 */
#include "om3sysfonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>

#include "bkfont.h"

namespace {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetFree {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct ConfigFree {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

// The string returned belongs to the pattern and is not freed here. "CFF" is what fontconfig
// reports for OpenType faces with PostScript outlines; a face without a format is rejected.
bool isTrueTypeOrOpenType(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    std::string name(reinterpret_cast<const char*>(format));
    return name == "TrueType" || name == "CFF";
}

// An empty prefix matches nothing; otherwise an empty bundledDir would mark every family as
// bundled and registerFontFamily would register none.
bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<om3FontFamily> listFontFamilies(const std::string& bundledDir) {
    // A configuration of our own: the system's fonts and the program's
    // folder, without touching the process-wide one other libraries use.
    std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    if (!bundledDir.empty())
        FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(bundledDir.c_str()));
    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    std::unique_ptr<FcObjectSet, ObjectSetFree> objects(
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_FONTFORMAT, nullptr));
    std::unique_ptr<FcFontSet, FontSetFree> fonts(
        FcFontList(config.get(), pattern.get(), objects.get()));
    if (!fonts) return {};
    std::map<std::string, om3FontFamily> byName;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        // Index 0 takes the first family name alone, so a face with several names is listed once.
        if (!isTrueTypeOrOpenType(font) ||
            FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
            continue;
        }
        std::string name(reinterpret_cast<const char*>(family));
        std::string path(reinterpret_cast<const char*>(file));
        om3FontFamily& entry = byName[name];
        entry.name = name;
        // One bundled face marks the whole family, whatever order its faces arrive in.
        entry.bundled = entry.bundled || startsWith(path, bundledDir);
        entry.files.push_back(path);
    }
    std::vector<om3FontFamily> families;
    for (auto& named : byName) {
        // The map already orders the names; sorting the paths makes the registration order
        // independent of fontconfig's listing.
        std::sort(named.second.files.begin(), named.second.files.end());
        families.push_back(std::move(named.second));
    }
    return families;
}

bool registerFontFamily(BkFontManager& fonts, const std::vector<om3FontFamily>& families,
                        const std::string& name) {
    for (const om3FontFamily& family : families) {
        if (family.name != name) continue;
        if (family.bundled) return true;
        bool registered = false;
        // RegisterFont stands left of the ||, so it runs for every file even after one has
        // succeeded.
        for (const std::string& file : family.files)
            registered = fonts.RegisterFont(lString8(file.c_str())) || registered;
        return registered;
    }
    return false;
}
