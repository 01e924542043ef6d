// Audio and video clips of EPUB books: which source an <audio> or <video>
// element plays, when its fallback content shows instead, sources that must
// never be played (outside the archive, unlisted, missing, data URLs), the
// control laid out in the line as a link to the shell, and its drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bkdocview.h"
#include "bkmediabox.h"
#include "doc_test_support.h"
#include "epub_fixture.h"
#include "opened_book.h"

namespace {

// The clips of the book's tree, in document order.
std::vector<BkMediaInfo> clipsOf(const OpenedBook& book) {
    std::vector<BkMediaInfo> found;
    book.document()->getRootNode()->forEachElement([&](ldomNode* node) {
        if (isMediaElement(node)) found.push_back(getMediaInfo(node));
    });
    return found;
}

// A publication whose content document holds `body`, beside clips of
// every sort: playable ones, one of a type nobody plays, one the manifest
// lists but the archive lacks, and one in the archive the manifest omits.
std::string bookWith(const std::string& body) {
    EpubBuilder epub;
    // The manifest names the clips relative to the content folder, while the archive entries below
    // carry OEBPS/ in front. The paths expected by the tests are the archive's, so aud/ok.mp3 is
    // reported as OEBPS/aud/ok.mp3.
    epub.add("c1", "c1.xhtml", xhtml(body));
    epub.extraManifest =
        "<item id='a1' href='aud/ok.mp3' media-type='audio/mpeg'/>"
        "<item id='a2' href='aud/ok.opus' media-type='audio/ogg; codecs=opus'/>"
        "<item id='a3' href='aud/doc.bin' media-type='application/octet-stream'/>"
        "<item id='a4' href='aud/gone.mp3' media-type='audio/mpeg'/>"
        "<item id='v1' href='vid/film.mp4' media-type='video/mp4'/>"
        "<item id='p1' href='poster.png' media-type='image/png'/>";
    // gone.mp3 is left out here although the manifest lists it, and outside.mp3 is here although
    // the manifest does not. The entries hold plain text, so a clip has to be chosen by its
    // listing and type, not by its content.
    for (const char* name :
         {"aud/ok.mp3", "aud/ok.opus", "aud/doc.bin", "vid/film.mp4", "outside.mp3", "poster.png"})
        epub.extraEntries.push_back({std::string("OEBPS/") + name, "bytes of a clip"});
    return epub.finish();
}

// A src on the element settles the matter, even when it cannot be played and a child could be.
// Without one the first playable child is taken: aud/doc.bin is passed over for its manifest type,
// and aud/ok.opus after it is played.
TEST(MediaImport, APlayableSourceHidesTheFallbackAndNoOtherDoes) {
    // 4 << 20 is 4194304 characters of valid base64 under a playable type, so neither the type nor
    // the coding is a reason to refuse it.
    const std::string huge = "data:audio/mpeg;base64," + std::string(4 << 20, 'Q');
    struct Case {
        const char* what;
        std::string markup;
        const char* played;  // archive path; "" when the fallback shows
    } cases[] = {
        {"src of a playable type", "<audio controls='' src='aud/ok.mp3'>No sound.</audio>",
         "OEBPS/aud/ok.mp3"},
        {"the first playable source child",
         "<audio><source src='aud/doc.bin'/><source src='aud/ok.opus' type='audio/ogg'/>"
         "No sound.</audio>",
         "OEBPS/aud/ok.opus"},
        {"a video", "<video src='vid/film.mp4'><p>No sound.</p></video>", "OEBPS/vid/film.mp4"},
        {"no source of a playable type",
         "<audio><source src='aud/doc.bin'/><p>No sound.</p></audio>", ""},
        {"src decides over the children",
         "<audio src='aud/doc.bin'><source src='aud/ok.mp3'/>"
         "No sound.</audio>",
         ""},
        {"above the archive root", "<audio src='../../../etc/ok.mp3'>No sound.</audio>", ""},
        {"an absolute path", "<audio src='/OEBPS/aud/ok.mp3'>No sound.</audio>", ""},
        {"listed but missing from the archive", "<audio src='aud/gone.mp3'>No sound.</audio>", ""},
        {"in the archive but not listed", "<audio src='outside.mp3'>No sound.</audio>", ""},
        {"on the web", "<audio src='http://example.com/ok.mp3'>No sound.</audio>", ""},
        {"a data URL of 4 MiB", "<audio src='" + huge + "'>No sound.</audio>", ""},
        {"no source at all", "<audio controls=''>No sound.</audio>", ""},
        {"a source element named like the tree's clip",
         "<media kind='audio' href='OEBPS/aud/ok.mp3' type='audio/mpeg'>No sound.</media>", ""},
    };
    for (const Case& c : cases) {
        // The words before and after the clip must survive in every case. What stands between them
        // shows whether the fallback was taken in.
        OpenedBook book(bookWith("<p>Before.</p>" + c.markup + "<p>After.</p>"));
        ASSERT_TRUE(book.opened) << c.what;
        std::vector<BkMediaInfo> clips = clipsOf(book);
        // Tests the first character: an empty string means that no clip is expected.
        if (*c.played) {
            ASSERT_EQ(clips.size(), 1u) << c.what;
            EXPECT_EQ(utf8(clips[0].path), c.played) << c.what;
            EXPECT_EQ(book.bodyText(), "Before. After.") << c.what;
        } else {
            EXPECT_TRUE(clips.empty()) << c.what;
            // The fallback is read as ordinary text, whether it stood directly in the element or
            // in a paragraph of its own.
            EXPECT_EQ(book.bodyText(), "Before. No sound. After.") << c.what;
        }
    }
}

TEST(MediaImport, TheDataOfARefusedDataUrlIsNotKept) {
    const std::string huge = "data:audio/mpeg;base64," + std::string(4 << 20, 'Q');
    OpenedBook book(bookWith("<audio src='" + huge + "'>No sound.</audio>"));
    ASSERT_TRUE(book.opened);
    // Adds up the lengths of the attribute values of all elements. The address alone has over 4
    // million characters, so a total below 4096 shows that it was not kept on any of them.
    size_t held = 0;
    book.document()->getRootNode()->forEachElement([&](ldomNode* node) {
        // An attribute holds the number of its value, and the text is looked up in the document. A
        // value used twice is counted twice, which can only make the check stricter.
        for (int i = 0; i < node->attributeCount(); ++i)
            held += size_t(book.document()->getValue(node->getAttribute(i)->valueIndex).length());
    });
    EXPECT_LT(held, 4096u);
}

// The label is the title, then the aria-label, then the last part of the path. The type is the
// manifest's, with its parameters: the opus clip has no type attribute here and still reports the
// codecs. A poster has to be listed like a clip, or it is dropped while the video stays.
TEST(MediaImport, LabelTypeKindAndPoster) {
    struct Case {
        const char* what;
        const char* markup;
        const char* label;
        const char* type;
        bool video;
        const char* poster;
    } cases[] = {
        {"the title first", "<audio src='aud/ok.mp3' title='Song' aria-label='Aria'/>", "Song",
         "audio/mpeg", false, ""},
        {"the aria-label without a title", "<audio src='aud/ok.mp3' aria-label='Aria'/>", "Aria",
         "audio/mpeg", false, ""},
        {"the file name without either", "<audio src='aud/ok.opus'/>", "ok.opus",
         "audio/ogg; codecs=opus", false, ""},
        {"a video's listed poster", "<video src='vid/film.mp4' poster='poster.png'/>", "film.mp4",
         "video/mp4", true, "OEBPS/poster.png"},
        {"an unlisted poster is dropped", "<video src='vid/film.mp4' poster='../x.png'/>",
         "film.mp4", "video/mp4", true, ""},
    };
    for (const Case& c : cases) {
        OpenedBook book(bookWith(c.markup));
        ASSERT_TRUE(book.opened) << c.what;
        std::vector<BkMediaInfo> clips = clipsOf(book);
        ASSERT_EQ(clips.size(), 1u) << c.what;
        EXPECT_EQ(utf8(clips[0].label), c.label) << c.what;
        EXPECT_EQ(utf8(clips[0].mediaType), c.type) << c.what;
        EXPECT_EQ(clips[0].video, c.video) << c.what;
        EXPECT_EQ(utf8(clips[0].poster), c.poster) << c.what;
        // The length is unknown until it is recorded later, and -1 stands for that.
        EXPECT_EQ(clips[0].durationMs, -1) << c.what;
    }
}

// Capitals, spaces and whatever follows the semicolon do not count. The name before it has to
// match as a whole, so audio/mpegx is refused although it begins like audio/mpeg.
TEST(MediaTypes, WhatThePlayerTakes) {
    struct Case {
        const char* type;
        bool playable;
    } cases[] = {
        {"audio/mpeg", true},
        {"audio/mp4", true},
        {"Audio/Ogg ; codecs=opus", true},
        {"audio/opus", true},
        {"video/mp4", true},
        {"video/webm", true},
        {"application/octet-stream", false},
        {"audio/mpegx", false},
        {"", false},
        {"image/png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlayableMediaType(wide(c.type)), c.playable) << c.type;
}

// The media links drawn on every page of the book laid out at width x 800.
BkDrawnLinkList mediaLinks(OpenedBook& book, int width) {
    // The size is set first, because the number of pages depends on the layout.
    book.view.resize(width, 800);
    BkDrawnLinkList found;
    for (int page = 0; page < book.view.getPageCount(); ++page) {
        // The list of links covers what is on show, so each page has to be visited. The links are
        // copied into the result and can be used after the view has moved on.
        book.view.goToPage(page);
        for (const BkDrawnLink& link : book.view.getPageLinks())
            if (resolveLink(link.anchor).kind == BkLinkKind::Media) found.push_back(link);
    }
    return found;
}

TEST(MediaControl, LaidOutAsALinkOfAFixedSizeHeldToTheLine) {
    setUpTestFonts();
    OpenedBook book(bookWith("<p>Listen: <audio src='aud/ok.mp3'>No sound.</audio> now.</p>"));
    ASSERT_TRUE(book.opened);
    BkDrawnLinkList wide = mediaLinks(book, 600);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(wide[0].pieces.size(), 1u);
    int width = 0, height = 0;
    getMediaControlSize(wide[0].anchor->getFont().get(), 0, &width, &height);
    // The width must be exactly the control's. The height may be larger, because a piece can cover
    // the full height of its line.
    EXPECT_EQ(wide[0].pieces[0].width(), width);
    EXPECT_GE(wide[0].pieces[0].height(), height);

    // At 160 pixels the control no longer fits at full width. It is made narrower and ends inside
    // the window, not cut off or drawn past the edge.
    BkDrawnLinkList narrow = mediaLinks(book, 160);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_LT(narrow[0].pieces[0].width(), width);
    EXPECT_LE(narrow[0].pieces[0].right, 160);

    BkLinkTarget target;
    BkDrawnLink chosen = narrow[0];
    // The view plays nothing itself: it answers Media and hands over the clip's archive path for
    // the shell to use.
    EXPECT_EQ(book.view.followLink(chosen, true, &target), BkDocView::LinkResult::Media);
    EXPECT_EQ(utf8(target.href), "OEBPS/aud/ok.mp3");
}

// Pixels of the control drawn into a buffer of its own size.
struct DrawnControl {
    int glyph = 0;  // dark pixels in the glyph's square (the left part)
    int red = 0;    // pixels of a red hue anywhere
    int words = 0;  // dark pixels right of the glyph: the label and what follows it
};

DrawnControl drawControl(ldomNode* clip, BkFont* font) {
    // The glyph's square is as wide as the control is high, so x = 48 is the border between the
    // glyph and the words.
    const int width = 300, height = 48;
    BkColorDrawBuf buf(width, height);
    // The ground is white, so each dark or red pixel counted below comes from the drawing.
    buf.clear(0xFFFFFF);
    drawMediaControl(&buf, bkRect(0, 0, width, height), clip, font);
    DrawnControl drawn;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = buf.getPixel(x, y);
            int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            // Red has to exceed both green and blue by more than 60: (200, 40, 40) counts, while a
            // grey such as (90, 90, 90) does not.
            if (r > g + 60 && r > b + 60) ++drawn.red;
            // The sum can reach 765. A grey of 128 gives 384 and counts as dark, one of 140 gives
            // 420 and does not.
            bool dark = r + g + b < 400;
            // Pixels 3 to 45 each way, so that marks along the edges do not count as part of the
            // glyph.
            if (x > 2 && x < height - 2 && y > 2 && y < height - 2 && dark) ++drawn.glyph;
            if (x >= height && y > 2 && y < height - 2 && dark) ++drawn.words;
        }
    return drawn;
}

TEST(MediaControl, TheDrawingFollowsTheStateTheShellRecords) {
    setUpTestFonts();
    OpenedBook book(bookWith("<audio src='aud/ok.mp3' title='Song'/>"));
    ASSERT_TRUE(book.opened);
    book.view.resize(600, 800);
    // The book holds a single clip, so the walk leaves exactly that one here.
    ldomNode* clip = nullptr;
    book.document()->getRootNode()->forEachElement([&](ldomNode* node) {
        if (isMediaElement(node)) clip = node;
    });
    ASSERT_NE(clip, nullptr);
    BkFont* font = static_cast<ldomElement*>(clip)->getFont().get();

    // Drawn before any state is recorded, as the measure for the later drawings.
    DrawnControl stopped = drawControl(clip, font);
    // 83000 ms are 1 minute 23 seconds, shown as 1:23.
    setMediaStatus(clip, BkMediaState::Playing, 83000);
    BkMediaInfo playing = getMediaInfo(clip);
    EXPECT_EQ(playing.state, BkMediaState::Playing);
    EXPECT_EQ(playing.durationMs, 83000);
    DrawnControl pause = drawControl(clip, font);
    // The duration -1 means "not known" and leaves the 83000 recorded before. The place of 12000
    // ms is new, so the text grows to "0:12 / 1:23".
    setMediaStatus(clip, BkMediaState::Playing, -1, 12000);
    EXPECT_EQ(getMediaInfo(clip).positionMs, 12000);
    EXPECT_EQ(getMediaInfo(clip).durationMs, 83000);
    DrawnControl placed = drawControl(clip, font);
    EXPECT_GT(placed.words, pause.words) << "\"0:12 / 1:23\" takes more ink than \"1:23\"";
    // The place is not kept the way the duration is: a call that gives none sets it back to -1.
    setMediaStatus(clip, BkMediaState::Failed, -1);
    EXPECT_EQ(getMediaInfo(clip).positionMs, -1) << "no place is kept without one given";
    EXPECT_EQ(getMediaInfo(clip).durationMs, 83000) << "an unknown duration keeps the known one";
    DrawnControl failed = drawControl(clip, font);

    // A triangle and two bars cover different areas; only failure is red.
    EXPECT_GT(stopped.glyph, 0);
    // The counts are compared, not the shapes, so it is enough that the two glyphs cover different
    // numbers of pixels.
    EXPECT_NE(pause.glyph, stopped.glyph);
    EXPECT_EQ(stopped.red, 0);
    EXPECT_EQ(pause.red, 0);
    EXPECT_GT(failed.red, 0);
    // Not a clip: nothing recorded, nothing read.
    setMediaStatus(book.document()->getRootNode(), BkMediaState::Playing, 5);
    EXPECT_EQ(getMediaInfo(book.document()->getRootNode()).durationMs, -1);
}

TEST(MediaControl, DurationsReadAsClockTimes) {
    // Parts of a second are cut off, not rounded: 999 ms read 0:00. Hours appear from 3600000 ms
    // on, and the minutes then get two digits: 36061000 ms are 10 hours, 1 minute and 1 second,
    // shown as 10:01:01. An unknown length of -1 gives no text.
    struct Case {
        int64_t ms;
        const char* shown;
    } cases[] = {{-1, ""},           {0, "0:00"},          {999, "0:00"},         {61000, "1:01"},
                 {3599000, "59:59"}, {3600000, "1:00:00"}, {36061000, "10:01:01"}};
    for (const Case& c : cases)
        EXPECT_EQ(utf8(formatMediaDuration(c.ms)), c.shown) << c.ms;
}

}  // namespace
