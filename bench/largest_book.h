// What the whole-book benchmarks share: an engine context with the fonts
// and the hyphenation dictionary of the build, and the book they read: War and Peace from the
// corpus, or, without the corpus, a synthetic book of similar size (its paragraphs name Natásha, so
// that searches find something in it too).
#ifndef OMBREL_BENCH_LARGEST_BOOK_H
#define OMBREL_BENCH_LARGEST_BOOK_H

#include <filesystem>
#include <string>

#include "../tests/render_fixture.h"
#include "bkengine.h"

// Registers the build's fonts in `engine` and loads its dictionary; false
// when the fonts cannot be used.
inline bool setUpBenchEngine(BkEngine& engine) {
    std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
    if (!engine.initFonts(fontDir.c_str())) return false;
    for (const auto& entry : std::filesystem::directory_iterator(fontDir))
        if (entry.path().extension() == ".ttf")
            engine.fonts().RegisterFont(entry.path().filename().string().c_str());
    engine.loadHyphenation(
        openFileStream(OMBREL_BUILD_DIR "/Russian_EnUS_hyphen_(Ulda).pdb", BK_OM_READ));
    return true;
}

inline std::string largestBook() {
    std::string book =
        readWholeFile(std::string(OMBREL_CORPUS) + "/fb2/war-and-peace_en.pandoc.fb2");
    if (!book.empty()) return book;
    std::string body;
    for (int chapter = 0; chapter < 400; ++chapter) {
        body += "<section><title><p>Chapter</p></title>";
        for (int p = 0; p < 40; ++p)
            body +=
                "<p>Well, Prince, so Genoa and Lucca are now just family estates of the "
                "Buonapartes, said Natásha. But I warn you, if you don't tell me that this "
                "means war, if you still try to defend the infamies and horrors perpetrated "
                "by that Antichrist, I will have nothing more to do with you.</p>";
        body += "</section>";
    }
    return fb2Book(body);
}

#endif
