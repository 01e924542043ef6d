// The fonts and the hyphenation dictionary the build makes, for tests that
// lay books out as the reader does.
#ifndef OMBREL_TESTS_BUILD_RESOURCES_H
#define OMBREL_TESTS_BUILD_RESOURCES_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bkengine.h"
#include "bkstream.h"

const std::string kBuildFontDir = std::string(OMBREL_BUILD_DIR) + "/fonts/";
const std::string kBuildDictionary =
    std::string(OMBREL_BUILD_DIR) + "/Russian_EnUS_hyphen_(Ulda).pdb";

// Registers every font of the build in name order, as the reader does, and
// loads the dictionary; false when either is missing.
inline bool loadBuildResources(BkEngine& engine) {
    if (!engine.initFonts(lString8(kBuildFontDir.c_str()))) return false;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kBuildFontDir))
        if (entry.path().extension() == ".ttf") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        engine.fonts().RegisterFont(lString8(name.c_str()));
    if (engine.fonts().GetFontCount() == 0) return false;
    SharedRef<BkStream> dictionary = openFileStream(kBuildDictionary.c_str(), BK_OM_READ);
    return !dictionary.isNull() && engine.loadHyphenation(dictionary);
}

#endif
