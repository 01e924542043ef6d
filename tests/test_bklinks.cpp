// Links: which href leads where (kinds, ids in any namespace, missing and
// repeated ids, links inside notes, hostile addresses), where the pieces of
// each link are drawn in every layout (wrapped, two pages, turned, scroll),
// following links, and the note pop-up.
#include "bklinks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bkdocview.h"
#include "bkengine.h"
#include "doc_test_support.h"
#include "fixed_view_test.h"

namespace {

// Both prefixes are bound to the same namespace address, so l:href and xlink:href in the cases
// below name the same attribute.
const char* const kNamespaces =
    "xmlns:l=\"http://www.w3.org/1999/xlink\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// The text goes in unescaped, so callers must pass well-formed markup with its own escapes, as the
// data case does with &lt;. The second body is written when there are notes, and its name matters:
// the case "into the notes body" has no type attribute and still expects a note.
std::string linkBook(const std::string& body, const std::string& notes = "") {
    std::string book = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook ") +
                       kNamespaces +
                       "><description><title-info><book-title>Links</book-title></title-info>"
                       "</description><body>" +
                       body + "</body>";
    if (!notes.empty()) book += "<body name=\"notes\">" + notes + "</body>";
    return book + "</FictionBook>";
}

// The anchors of the document in document order.
std::vector<ldomElement*> anchorsOf(ldomDocument* document) {
    std::vector<ldomElement*> anchors;
    // The name is turned into its number once, and each element is then compared by number.
    uint16_t anchorId = document->findElementId(L"a");
    document->getRootNode()->forEachElement([&](ldomNode* node) {
        if (node->elementId() == anchorId) anchors.push_back(static_cast<ldomElement*>(node));
    });
    return anchors;
}

// Gives "-" for a null pointer, so a table row can state "no target" in the same column as an id.
// The node is cast without a check, so the pointer must stand at an element, not at a text. The id
// is looked up under any namespace.
std::string idOf(const DocPointer& pointer) {
    if (pointer.isNull()) return "-";
    ldomElement* element = static_cast<ldomElement*>(pointer.node);
    return utf8(element->attributeValue(LDOM_ANY_NS, element->getDocument()->getAttrId(L"id")));
}

TEST(LinkTargets, HrefsResolveToTheirKindAndTarget) {
    // The address has a web scheme and is 19 + 65536 characters long. By its scheme it would be
    // external, so the refusal expected below can come from its length alone.
    std::string hugeHref = "http://example.org/" + std::string(64 * 1024, 'x');
    struct Case {
        const char* name;
        std::string anchor;
        const char* kind;
        const char* target;  // id of the target element, "-" for none
    } cases[] = {
        {"l:href to a section", "<a l:href=\"#s2\">x</a>", "internal", "s2"},
        {"xlink:href", "<a xlink:href=\"#s2\">x</a>", "internal", "s2"},
        {"plain href", "<a href=\"#s2\">x</a>", "internal", "s2"},
        {"typed note", "<a l:href=\"#s2\" type=\"note\">x</a>", "note", "s2"},
        {"into the notes body", "<a l:href=\"#n1\">x</a>", "note", "n1"},
        {"missing id", "<a l:href=\"#nowhere\">x</a>", "internal", "-"},
        {"empty id", "<a l:href=\"#\">x</a>", "internal", "-"},
        {"repeated id: the later element", "<a l:href=\"#twice\">x</a>", "internal", "twice"},
        {"web address", "<a l:href=\"https://example.org/a?b=c\">x</a>", "external", "-"},
        {"scheme in capitals", "<a l:href=\"HTTP://EXAMPLE.ORG\">x</a>", "external", "-"},
        {"mail address", "<a l:href=\"mailto:someone@example.org\">x</a>", "external", "-"},
        {"local file", "<a l:href=\"file:///etc/passwd\">x</a>", "refused", "-"},
        {"script", "<a l:href=\"javascript:alert(1)\">x</a>", "refused", "-"},
        {"data", "<a l:href=\"data:text/html,&lt;b&gt;\">x</a>", "refused", "-"},
        {"another file without id", "<a l:href=\"chapter2.html\">x</a>", "refused", "-"},
        {"64 KB address", "<a l:href=\"" + hugeHref + "\">x</a>", "refused", "-"},
    };
    // Each row gets a fresh document. Its anchor stands in the first section, the possible targets
    // come later in the main body, and the notes body holds a link of its own.
    for (const Case& c : cases) {
        std::string xml = linkBook(
            "<section id=\"s1\"><p>" + c.anchor +
                "</p></section><section id=\"s2\"><p id=\"twice\">first</p><p>two</p></section>"
                "<section><p id=\"twice\">second</p></section>",
            "<section id=\"n1\"><p>Note one <a l:href=\"#n2\" type=\"note\">2</a></p></section>"
            "<section id=\"n2\"><p>Note two</p></section>");
        std::unique_ptr<ldomDocument> document = parseXmlDocument(xml);
        std::vector<ldomElement*> anchors = anchorsOf(document.get());
        // There must be two anchors at least: the row's own comes first in document order and the
        // one inside note n1 comes last. The code below picks them by these positions.
        ASSERT_GE(anchors.size(), 2u) << c.name;
        BkLinkTarget target = resolveLink(anchors[0]);
        EXPECT_STREQ(linkKindName(target.kind), c.kind) << c.name;
        EXPECT_EQ(idOf(target.pointer), c.target) << c.name;
        // Both paragraphs carry the id "twice", so the id cannot tell which one was found; their
        // texts "first" and "second" can. The row is recognised by the start of its name, so the
        // name has to go on beginning with "repeated".
        if (std::string(c.name).find("repeated") == 0) {
            EXPECT_EQ(utf8(getText(target.pointer)), "second") << c.name;
        }
        // The note's own link leads to the other note.
        BkLinkTarget inNote = resolveLink(anchors.back());
        EXPECT_EQ(inNote.kind, BkLinkKind::Note);
        EXPECT_EQ(idOf(inNote.pointer), "n2");
    }
}

TEST(LinkTargets, AddressesUpToTheLengthLimitAreOpened) {
    std::string atLimit = "https://example.org/";
    // Pads the 20 characters of the address until the whole is exactly kMaxLinkHrefLength long.
    // The subtraction is unsigned, so the limit must not be below 20.
    atLimit += std::string(kMaxLinkHrefLength - atLimit.size(), 'x');
    EXPECT_EQ(linkKindOfHref(wide(atLimit)), BkLinkKind::External);
    EXPECT_EQ(linkKindOfHref(wide(atLimit + "x")), BkLinkKind::Refused);
    // An empty href is refused, while "#" with nothing after it counts as internal in the table
    // above.
    EXPECT_EQ(linkKindOfHref(lString16()), BkLinkKind::Refused);
}

TEST(LinkTargets, OnlyAnchorsWithAnHrefAreLinks) {
    std::unique_ptr<ldomDocument> document = parseXmlDocument(
        linkBook("<p><a>no href</a> <a l:href=\"#p\"><strong>bold</strong> text</a></p>"));
    std::vector<ldomElement*> anchors = anchorsOf(document.get());
    ASSERT_EQ(anchors.size(), 2u);
    // Both searches start from a text node, as a hit on the page would. The second has to climb
    // from the text through the strong element to reach its anchor. With the strong element as the
    // limit, the climb ends one step short of the anchor and finds nothing.
    ldomNode* plain = anchors[0]->childAt(0);
    ldomNode* bold = anchors[1]->childAt(0)->childAt(0);
    EXPECT_EQ(findLinkAnchor(plain, nullptr), nullptr);
    EXPECT_EQ(findLinkAnchor(bold, nullptr), anchors[1]);
    // The search stops at the limit.
    EXPECT_EQ(findLinkAnchor(bold, static_cast<ldomElement*>(anchors[1]->childAt(0))), nullptr);
}

// ------------------------------------------------------------ the view

class LinkViewTest : public FixedViewTest {
protected:
    // Loads the book from the member `bytes`, whose buffer lives as long as the fixture and not
    // just for this call. The size is set after loading, and the view must then be laid out before
    // a test asks for links. A failed ASSERT leaves this helper but not the calling test.
    void open(const std::string& xml, int width = 600, int height = 800) {
        bytes = xml;
        view.reset(new BkDocView(*engine));
        // Without a cover the text starts on page 0, where the tests look for their first links.
        view->setShowCover(false);
        ASSERT_TRUE(view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))));
        view->resize(width, height);
        ASSERT_TRUE(view->isRendered());
    }

    // Every piece of every link shown lies over its own link's text: the
    // window point at its middle turns back into a place inside the anchor.
    void expectPiecesOverTheirText(const char* layout) {
        // With no links the loops below would check nothing and pass, so an empty list is a
        // failure.
        ASSERT_FALSE(view->getPageLinks().empty()) << layout;
        for (const BkDrawnLink& link : view->getPageLinks()) {
            for (const bkRect& piece : link.pieces) {
                // The middle keeps clear of the edges, where rounding or a neighbouring link could
                // give another answer.
                bkPoint middle((piece.left + piece.right) / 2, (piece.top + piece.bottom) / 2);
                DocPointer place = view->getBookmarkAtPoint(middle);
                ASSERT_FALSE(place.isNull()) << layout;
                EXPECT_EQ(findLinkAnchor(place.node, nullptr), link.anchor) << layout;
                // Addresses are compared, so getLinkAt has to return an entry of the very list
                // that getPageLinks hands out, not an equal copy.
                EXPECT_EQ(view->getLinkAt(middle), &link) << layout;
            }
        }
    }

    std::string bytes;
};

// Paragraphs of filler with a link of several words in each.
std::string paragraphsWithLinks(int count) {
    // All the links lead to the section "end" behind the filler, so with enough paragraphs
    // following one moves the view forward.
    std::string body = "<section id=\"top\">";
    for (int i = 0; i < count; ++i) {
        body += "<p>Filler words before the link " + std::to_string(i) +
                " <a l:href=\"#end\">link words that run on over the end of the line</a>"
                " and after it.</p>";
    }
    return body + "</section><section id=\"end\"><p>The end.</p></section>";
}

TEST_F(LinkViewTest, AWrappedLinkHasAPieceOnEachLine) {
    open(linkBook(paragraphsWithLinks(1)));
    ASSERT_EQ(view->getPageLinks().size(), 1u);
    const BkDrawnLink& link = view->getPageLinks()[0];
    // The link begins after the filler words and breaks once at 600 pixels. Its second piece
    // therefore lies lower and starts further left, at the beginning of the next line.
    ASSERT_EQ(link.pieces.size(), 2u);
    EXPECT_GT(link.pieces[1].top, link.pieces[0].top);
    EXPECT_LT(link.pieces[1].left, link.pieces[0].left);
    EXPECT_EQ(link.page, 0);
    expectPiecesOverTheirText("one page");
    // A point in the corner of the page, away from the text, finds no link.
    EXPECT_EQ(view->getLinkAt(bkPoint(1, 1)), nullptr);
}

TEST_F(LinkViewTest, PiecesLieOverTheirTextInEveryLayout) {
    open(linkBook(paragraphsWithLinks(40)), 1200, 800);
    ASSERT_EQ(view->getVisiblePageCount(), 2);
    // 600 is half of the window's width of 1200. The flag starts as false, so a right page without
    // links fails as well.
    bool rightPage = false;
    for (const BkDrawnLink& link : view->getPageLinks())
        if (link.page == view->getCurPage() + 1) rightPage = link.pieces[0].left >= 600;
    EXPECT_TRUE(rightPage) << "no link of the right page lies on its half";
    expectPiecesOverTheirText("two pages");
    // One view goes through all the layouts without being reopened. Pieces kept from the layout
    // before would miss their text and be caught.
    for (int angle : {1, 2, 3}) {
        view->setRotateAngle(angle);
        expectPiecesOverTheirText(("turned " + std::to_string(angle)).c_str());
    }
    // The turn is undone first, so the scroll view is checked on its own.
    view->setRotateAngle(0);
    view->setViewMode(0, 1);
    // 333 is no multiple of the window's height of 800, so the pieces have to take account of a
    // scroll offset that is not a page boundary.
    view->doCommand(BkDocViewCommand::GoToPos, 333);
    expectPiecesOverTheirText("scroll");
}

TEST_F(LinkViewTest, FollowingALinkJumpsAndBackReturns) {
    open(linkBook(paragraphsWithLinks(40)));
    int before = view->getPos();
    // The link is copied because the view's list describes the page on show, and the jump changes
    // that page.
    BkDrawnLink link = view->getPageLinks()[0];
    BkLinkTarget target;
    EXPECT_EQ(view->followLink(link, true, &target), BkDocView::LinkResult::Jumped);
    EXPECT_EQ(idOf(target.pointer), "end");
    // The jump has to end on the page that holds the target, and going back has to restore the
    // exact position, not just the page.
    EXPECT_EQ(view->getCurPage(), view->getPageOfPointer(target.pointer));
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getPos(), before);
}

TEST_F(LinkViewTest, LinksThatLeadNowhereMoveNothing) {
    // The four links stand in the order missing, self, script, hidden, and the numbers 0 to 3
    // below rely on it. The last id does exist, but on an element that is not laid out, so the
    // answer is NotShown and not Missing.
    std::string xml = linkBook(
        "<p><a l:href=\"#gone\">missing</a> <a l:href=\"#p\">self</a>"
        " <a l:href=\"javascript:x()\">script</a> <a l:href=\"#info\">hidden</a></p>"
        "<p id=\"p\">text</p>");
    // An id in the description, which is not laid out.
    xml.replace(xml.find("<title-info>"), 12, "<title-info id=\"info\">");
    open(xml);
    // A copy of the list, so the four entries stay the same while links are followed.
    BkDrawnLinkList links = view->getPageLinks();
    ASSERT_EQ(links.size(), 4u);
    int pos = view->getPos();
    EXPECT_EQ(view->followLink(links[0], true), BkDocView::LinkResult::Missing);
    EXPECT_EQ(view->followLink(links[2], true), BkDocView::LinkResult::Refused);
    EXPECT_EQ(view->followLink(links[3], true), BkDocView::LinkResult::NotShown);
    // A link that leads nowhere must not leave a place to go back to, or Back would appear to do
    // nothing.
    EXPECT_FALSE(view->canGoBack());
    // A link to its own page, followed again and again, is no jump at all.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(view->followLink(links[1], true), BkDocView::LinkResult::Jumped);
    // Following the link to its own page reports Jumped each time, yet five rounds add nothing to
    // the history and do not move the page.
    EXPECT_FALSE(view->canGoBack());
    EXPECT_EQ(view->getPos(), pos);
}

TEST_F(LinkViewTest, TabRingsTheLinksInTurn) {
    open(linkBook(paragraphsWithLinks(3)));
    ASSERT_EQ(view->getPageLinks().size(), 3u);
    EXPECT_EQ(view->getFocusedLink(), nullptr);
    ASSERT_TRUE(view->focusNextLink(false));
    EXPECT_EQ(view->getFocusedLink()->anchor, view->getPageLinks()[0].anchor);
    // The argument true goes backwards. With three links the focus moves from 0 round to 2 and
    // then to 1.
    view->focusNextLink(true);
    view->focusNextLink(true);
    EXPECT_EQ(view->getFocusedLink()->anchor, view->getPageLinks()[1].anchor);
    // The ring is drawn in the link colour around the link.
    const bkRect& piece = view->getFocusedLink()->pieces[0];
    // The point lies 3 pixels left of the piece, outside the text, so the colour can only be the
    // ring's. The mask drops the top byte, which is no part of the colour.
    EXPECT_EQ(view->getDrawBuffer().getPixel(piece.left - 3, piece.top + 2) & 0xFFFFFF,
              kDefaultLinkColor);
    // The focus belongs to the page on show, and a page step clears it.
    view->doCommand(BkDocViewCommand::PageDown, 1);
    EXPECT_EQ(view->getFocusedLink(), nullptr);
}

// ------------------------------------------------------------ notes

std::string notesBook(const std::string& noteText) {
    // The two references are the first links of the book: link 0 opens n1 and link 1 opens n2.
    std::string body =
        "<section><p>Text with a note<a l:href=\"#n1\" type=\"note\">1</a> and a "
        "second<a l:href=\"#n2\" type=\"note\">2</a>.</p>";
    // The filler pushes the notes body off the first page, so a jump to a note changes the
    // position while a pop-up does not.
    for (int i = 0; i < 60; ++i)
        body += "<p>More text to fill the pages of the book " + std::to_string(i) + ".</p>";
    body += "</section>";
    // Note n1 ends with a link to itself, which gives the tests a link inside an open note and a
    // possible endless round.
    return linkBook(body, "<section id=\"n1\"><p>" + noteText +
                              " <a l:href=\"#n1\">self</a></p></section>"
                              "<section id=\"n2\"><p>Second note.</p></section>");
}

TEST_F(LinkViewTest, ANoteOpensOverThePageAndClosesAgain) {
    open(notesBook("The first note."));
    BkDrawnLinkList links = view->getPageLinks();
    ASSERT_EQ(links.size(), 2u);
    int pos = view->getPos();
    EXPECT_EQ(view->followLink(links[0], true), BkDocView::LinkResult::NoteShown);
    ASSERT_TRUE(view->isNoteShown());
    // Opening a note is not a move: the position stays and nothing is added to the history.
    EXPECT_EQ(view->getPos(), pos);
    EXPECT_FALSE(view->canGoBack());
    const bkRect& box = view->getNoteBox();
    // The box may take at most the given percentage of the window's height of 800.
    EXPECT_LE(box.height(), 800 * kNotePopupHeightPercent / 100);
    // The upper left of the box is text, its lower right is the button that goes to the note, and
    // a point in the window's corner is outside.
    EXPECT_EQ(view->getNotePartAt(bkPoint(box.left + 20, box.top + 20)), BkDocView::NotePart::Text);
    EXPECT_EQ(view->getNotePartAt(bkPoint(box.right - 20, box.bottom - 5)),
              BkDocView::NotePart::GoToNote);
    EXPECT_EQ(view->getNotePartAt(bkPoint(5, 5)), BkDocView::NotePart::Outside);
    // The note's text is drawn in the box, its link among the links a
    // point finds while the note is open.
    std::string drawn = manager->drawnBy(26);
    // The search runs from the end because the page was drawn before the note, so the last match
    // is the newest drawing.
    size_t self = drawn.rfind(":self");
    ASSERT_NE(self, std::string::npos);
    EXPECT_NE(drawn.rfind(":first"), std::string::npos);
    int x = 0, baseline = 0;
    // Steps back to the start of the record that holds "self" and reads the two numbers there. If
    // it is the first record, rfind gives npos, and npos + 1 wraps to 0, the start of the string.
    ASSERT_EQ(sscanf(drawn.c_str() + drawn.rfind('\n', self) + 1, "%d,%d", &x, &baseline), 2);
    EXPECT_GT(baseline, box.top);
    // The recorded point is the left end of the baseline; 2 to the right and 5 up lies inside the
    // word.
    const BkDrawnLink* selfLink = view->getLinkAt(bkPoint(x + 2, baseline - 5));
    ASSERT_NE(selfLink, nullptr);
    EXPECT_EQ(view->getLinkAt(bkPoint(links[0].pieces[0].left + 1, links[0].pieces[0].top + 1)),
              nullptr)
        << "the page's links are not followed while a note is open";
    // It leads to the note itself: opening it again loops nowhere.
    EXPECT_EQ(view->followLink(*selfLink, true), BkDocView::LinkResult::NoteShown);
    view->closeNote();
    EXPECT_FALSE(view->isNoteShown());
    EXPECT_EQ(view->getPos(), pos);
}

TEST_F(LinkViewTest, ANoteOnAnInlineTargetShowsItsParagraph) {
    open(linkBook("<p>See<a l:href=\"#inline\" type=\"note\">1</a>.</p>",
                  "<p>Before. <strong id=\"inline\">Marked</strong> words of the note.</p>"));
    // The target is a strong element within a paragraph. The note shown is the whole paragraph, so
    // the reader also gets the words around the marked one.
    ASSERT_EQ(view->followLink(view->getPageLinks()[0], true), BkDocView::LinkResult::NoteShown);
    EXPECT_EQ(utf8(getText(view->getShownNote())), "Before. Marked words of the note.");
    EXPECT_GT(view->getNoteBox().height(), 26);
}

TEST_F(LinkViewTest, GoToNoteJumpsThereAndBackReturns) {
    open(notesBook("The first note."));
    int pos = view->getPos();
    ASSERT_EQ(view->followLink(view->getPageLinks()[1], true), BkDocView::LinkResult::NoteShown);
    // Going to the note closes the pop-up and moves the view. Unlike opening the pop-up, this is a
    // jump that goBack can undo.
    ASSERT_TRUE(view->goToShownNote());
    EXPECT_FALSE(view->isNoteShown());
    EXPECT_NE(view->getPos(), pos);
    ASSERT_TRUE(view->goBack());
    EXPECT_EQ(view->getPos(), pos);
    // Without the pop-up a note is jumped to at once.
    EXPECT_EQ(view->followLink(view->getPageLinks()[0], false), BkDocView::LinkResult::Jumped);
    EXPECT_FALSE(view->isNoteShown());
}

TEST_F(LinkViewTest, ALongNoteScrollsInsideItsBox) {
    std::string text;
    while (text.size() < 1024 * 1024)
        text += "A very long note goes on and on. ";
    open(notesBook(text));
    ASSERT_EQ(view->followLink(view->getPageLinks()[0], true), BkDocView::LinkResult::NoteShown);
    EXPECT_LE(view->getNoteBox().height(), 800 * kNotePopupHeightPercent / 100);
    // scrollNote tells whether the text moved: scrolling up from the top gives false, scrolling
    // down a long note gives true.
    EXPECT_FALSE(view->scrollNote(-10));
    EXPECT_TRUE(view->scrollNote(100));
    view->doCommand(BkDocViewCommand::PageDown, 1);
    EXPECT_TRUE(view->isNoteShown()) << "a page step scrolls the note";
    // Steps of 1048576 run to the end of the note. The loop ends because scrollNote returns false
    // once nothing moves, and after that even a step of 1 is refused.
    while (view->scrollNote(1 << 20)) {
    }
    EXPECT_FALSE(view->scrollNote(1));
    // End is not a scroll inside the note. It closes the pop-up, unlike the page step above.
    view->doCommand(BkDocViewCommand::End, 0);
    EXPECT_FALSE(view->isNoteShown()) << "another move closes the note";
}

TEST_F(LinkViewTest, TheNoteShowsNoLineCutInHalf) {
    std::string words;
    for (int i = 0; i < 400; ++i)
        words += "<a l:href=\"#n2\">w" + std::to_string(i) + "</a> ";
    open(notesBook(words));
    ASSERT_EQ(view->followLink(view->getPageLinks()[0], true), BkDocView::LinkResult::NoteShown);
    // Every link the keyboard reaches in the note lies inside the text area
    // (above the padding, the foot of header-font height and the frame):
    // the line the area's edge cut is not shown, nor are its links.
    const bkRect& box = view->getNoteBox();
    // Takes off 8 for the padding, 28 for the foot and 1 for the frame, 37 in all: a box ending at
    // 700 has text down to 663. These numbers repeat the pop-up's own measures and have to change
    // with them.
    int textBottom = box.bottom - 8 - (20 + 8) - 1;
    ASSERT_TRUE(view->focusNextLink(false));
    // The anchor is kept, not the drawn link, because the tree's element stays the same while the
    // view may list its links anew.
    const ldomElement* first = view->getFocusedLink()->anchor;
    int reached = 0;
    // The focus goes round, so the loop ends when the first anchor comes up again. The bound of
    // 1000 ends the test if that never happens.
    do {
        for (const bkRect& piece : view->getFocusedLink()->pieces)
            EXPECT_LE(piece.bottom, textBottom) << "link " << reached;
        ++reached;
        view->focusNextLink(false);
    } while (view->getFocusedLink()->anchor != first && reached < 1000);
    // The note holds 401 links, 400 words and the link to itself. More than 10 shows that the box
    // is not nearly empty, fewer than 400 that links below the visible part are left out.
    EXPECT_GT(reached, 10);
    EXPECT_LT(reached, 400);
}

TEST_F(LinkViewTest, AHundredThousandLinksInAParagraph) {
    std::string body = "<p>";
    // The links name x0 to x6 in turn, and of these ids the book contains x3 alone. Most of the
    // links therefore dangle, which must not keep them from being listed and found.
    for (int i = 0; i < 100000; ++i)
        body += "<a l:href=\"#x" + std::to_string(i % 7) + "\">w</a> ";
    open(linkBook(body + "</p><p id=\"x3\">end</p>"));
    const BkDrawnLinkList& links = view->getPageLinks();
    ASSERT_GT(links.size(), 100u);
    // A link from the middle of the list has close neighbours on both sides, so the lookup must
    // find exactly this entry among many small ones.
    const bkRect& piece = links[links.size() / 2].pieces[0];
    EXPECT_EQ(view->getLinkAt(bkPoint(piece.left + 1, piece.top + 1)), &links[links.size() / 2]);
}

}  // namespace
