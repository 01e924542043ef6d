// Faults found by fuzzing and hostile inputs, each kept with the input that
// showed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bkdocview.h"
#include "bkrender.h"

namespace {

BkFontRef bookFont(BkEngine& engine) {
    std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
    if (!std::filesystem::exists(fontDir) || !engine.initFonts(lString8(fontDir.c_str())))
        return BkFontRef();
    engine.fonts().RegisterFont(lString8("DejaVuSerif.ttf"));
    return engine.fonts().GetFont(18, 400, false, css_ff_serif, lString8("DejaVu Serif"));
}

// Sections nested far below the layout depth limit end up in one final block
// holding a long run of paragraphs without their own paragraph start. Each
// line break there used to search back to the block's start: this 1.2 MB
// book took over ten seconds to lay out, growing with the square of its
// length (a 2.4 MB one half a minute). Every one of its lines must be there.
TEST(Regressions, DeeplyNestedSectionsLayOutEveryLine) {
    BkEngine engine;
    BkFontRef font = bookFont(engine);
    if (font.isNull()) GTEST_SKIP() << "no fonts in the build";
    const int depth = 100000;
    std::string book = "<?xml version=\"1.0\"?><FictionBook><body>";
    for (int i = 0; i < depth; ++i)
        book += "<section><p>x";
    for (int i = 0; i < depth; ++i)
        book += "</p></section>";
    book += "</body></FictionBook>";
    BkDocView view(engine);
    ASSERT_TRUE(view.loadDocument(createMemoryStream(book.data(), uint32_t(book.size()))));
    const int pageHeight = 240;
    BkPageList pages;
    BkPageSplitter splitter(&pages, pageHeight);
    int end = renderDocument(engine, view.getDocument(), *view.getDocStyleSheet(), splitter, 300, 0,
                             font, 100);
    EXPECT_GE(end, depth * font->getHeight());
    ASSERT_GE(pages.size(), size_t(depth / (pageHeight / font->getHeight())));
    BkColorDrawBuf buf(300, pageHeight);
    const BkPageRecord& last = pages.back();
    drawDocument(&buf, view.getDocument()->getRootNode(), 0, 0, 300, last.height, 0, -last.start,
                 nullptr);
    font = BkFontRef();
}

}  // namespace
