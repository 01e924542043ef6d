// Links and jumps as a reader meets them, in a 600 x 800 view with the
// reader's fonts: hit-testing a click on a page of 500 links, opening a note
// pop-up in Evgeniy Onegin (drawing the page with the note over it), and the
// back jump after a note was followed (the page left drawn again). Without
// the corpus a synthetic book with notes stands in for Onegin.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../tests/render_fixture.h"
#include "bkdocview.h"
#include "bkengine.h"

namespace {

const int kLinksOnPage = 500;

std::string bookWithNotes() {
    std::string book =
        readWholeFile(std::string(OMBREL_CORPUS) + "/fb2/evgeniy-onegin_ru.pandoc.utf8.fb2");
    if (!book.empty()) return book;
    std::string body = "<section>";
    std::string notes;
    for (int n = 1; n <= 80; ++n) {
        body += "<p>A stanza line with a note<a l:href=\"#n" + std::to_string(n) +
                "\" type=\"note\">[" + std::to_string(n) + "]</a> and more words.</p>";
        notes += "<section id=\"n" + std::to_string(n) + "\"><title><p>" + std::to_string(n) +
                 "</p></title><p>The note's text, a sentence or two long.</p></section>";
    }
    return fb2Book(body + "</section></body><body name=\"notes\">" + notes);
}

// 500 one-letter links on the first page, in small type.
std::string pageOfLinks() {
    std::string body = "<section><p>";
    for (int i = 0; i < kLinksOnPage; ++i)
        body += "<a l:href=\"#end\">" + std::to_string(i % 10) + "</a> ";
    return fb2Book(body + "</p></section><section id=\"end\"><p>End.</p></section>");
}

// The reader's fonts and dictionary in a context of the benchmarks' own;
// null when the fonts are not there.
BkEngine* readerEngine() {
    static BkEngine* engine = [] {
        BkEngine* made = new BkEngine();  // lives to the end of the process
        std::string fontDir = std::string(OMBREL_BUILD_DIR) + "/fonts";
        if (!made->initFonts(fontDir.c_str())) return static_cast<BkEngine*>(nullptr);
        for (const auto& entry : std::filesystem::directory_iterator(fontDir))
            if (entry.path().extension() == ".ttf")
                made->fonts().RegisterFont(entry.path().filename().string().c_str());
        made->loadHyphenation(
            openFileStream(OMBREL_BUILD_DIR "/Russian_EnUS_hyphen_(Ulda).pdb", BK_OM_READ));
        return made;
    }();
    return engine;
}

// A view of the book at the reader's default size, laid out; null when the
// engine or the book is not there. The bytes must outlive the view.
std::unique_ptr<BkDocView> openView(const std::string& bytes, int fontSize) {
    BkEngine* engine = readerEngine();
    if (!engine || engine->fonts().GetFontCount() == 0) return nullptr;
    std::unique_ptr<BkDocView> view(new BkDocView(*engine));
    view->setFontSizes({fontSize}, false);
    view->setFontSize(fontSize);
    if (!view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))))
        return nullptr;
    view->resize(600, 800);
    return view->isRendered() ? std::move(view) : nullptr;
}

void BM_HitTestOnAPageOf500Links(benchmark::State& state) {
    static const std::string bytes = pageOfLinks();
    std::unique_ptr<BkDocView> view = openView(bytes, 14);
    if (!view) return state.SkipWithError("no fonts");
    view->goToPage(1);
    const BkDrawnLinkList& links = view->getPageLinks();
    if (links.size() < kLinksOnPage) return state.SkipWithError("fewer links on the page");
    // The last link: a click the search meets last.
    const bkRect& piece = links.back().pieces.back();
    bkPoint click(piece.left + 1, piece.top + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(view->getLinkAt(click));
    state.counters["links"] = double(links.size());
}
BENCHMARK(BM_HitTestOnAPageOf500Links)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The first note reference of Onegin, its page shown.
const BkDrawnLink* firstNoteLink(BkDocView& view) {
    for (int page = 0; page < view.getPageCount(); ++page) {
        view.goToPage(page);
        for (const BkDrawnLink& link : view.getPageLinks())
            if (resolveLink(link.anchor).kind == BkLinkKind::Note) return &link;
    }
    return nullptr;
}

// Onegin laid out with its first note reference's page shown; false, with
// the benchmark skipped, when the engine or the link is not there.
bool openAtFirstNote(benchmark::State& state, std::unique_ptr<BkDocView>& view, BkDrawnLink& link) {
    static const std::string bytes = bookWithNotes();
    view = openView(bytes, 28);
    if (!view) {
        state.SkipWithError("no fonts");
        return false;
    }
    const BkDrawnLink* found = firstNoteLink(*view);
    if (!found) {
        state.SkipWithError("no note link");
        return false;
    }
    link = *found;
    return true;
}

void BM_OpenNotePopupInOnegin(benchmark::State& state) {
    std::unique_ptr<BkDocView> view;
    BkDrawnLink link;
    if (!openAtFirstNote(state, view, link)) return;
    for (auto _ : state) {
        view->followLink(link, true);  // resolves, draws the page and the note
        state.PauseTiming();
        view->closeNote();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenNotePopupInOnegin)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_BackJumpAfterANote(benchmark::State& state) {
    std::unique_ptr<BkDocView> view;
    BkDrawnLink link;
    if (!openAtFirstNote(state, view, link)) return;
    for (auto _ : state) {
        state.PauseTiming();
        view->followLink(link, false);  // the jump to the note, laid out already
        state.ResumeTiming();
        view->goBack();  // finds the place, shows and draws its page
    }
}
BENCHMARK(BM_BackJumpAfterANote)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
