// The selection and the plain text of a range: across inline elements,
// paragraphs and pages, in either drag direction, without soft hyphens,
// with one line feed between blocks and what the layout hides left out.
#include "bkselection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "doc_test_support.h"
#include "laid_out_book.h"

namespace {

class SelectionTest : public LaidOutBookTest {
protected:
    void open(const std::string& body, int height = 800) {
        openBook(fictionBook("<title-info><book-title>Hidden</book-title></title-info>",
                             "<body>" + body + "</body>"),
                 600, height);
    }

    // The pointer to character `offset` of the first text node holding `text`.
    DocPointer at(const std::string& text, int offset) {
        DocPointer found;
        view->getDocument()->getRootNode()->forEachNode([&](ldomNode* node) {
            if (found.isNull() && node->isText() &&
                utf8(getText(DocPointer(node, -1))).find(text) != std::string::npos)
                found = DocPointer(node, offset);
        });
        return found;
    }
};

TEST_F(SelectionTest, RangeTextIsPlainTextWithParagraphBreaks) {
    open(
        "<title><p>Chapter  One</p></title>"
        "<p>First <emphasis>para</emphasis>graph with a soft\xC2\xADhyphen.</p>"
        "<p>Second\n   one.</p><p>Third one.</p>");
    DocRange range(at("First", 6), at("Third", 5), 0);
    EXPECT_EQ(utf8(getRangeText(range)), "paragraph with a softhyphen.\nSecond one.\nThird");
    // From the first paragraph's middle: the inline element is no break.
    EXPECT_EQ(utf8(getRangeText(DocRange(at("First", 0), at("graph", 5), 0))), "First paragraph");
    EXPECT_EQ(utf8(getRangeText(DocRange())), "");
}

TEST_F(SelectionTest, DraggingEitherWaySelectsTheSameText) {
    open("<p>alpha beta gamma</p><p>delta epsilon</p>");
    BkSelection forward;
    forward.begin(at("alpha", 6));
    forward.extendTo(at("delta", 5));
    BkSelection backward;
    backward.begin(at("delta", 5));
    backward.extendTo(at("alpha", 6));
    EXPECT_EQ(utf8(forward.getText()), "beta gamma\ndelta");
    EXPECT_EQ(utf8(backward.getText()), utf8(forward.getText()));
    forward.markIn(*view);
    ASSERT_EQ(view->getMarks().size(), 1u);
    EXPECT_EQ(view->getMarks()[0].flags, DOC_RANGE_SELECTION);
    forward.clear();
    forward.markIn(*view);
    EXPECT_TRUE(view->getMarks().empty());
    EXPECT_EQ(utf8(forward.getText()), "");
}

// Numbered paragraphs over several short pages: a selection from the first
// page to the third holds every paragraph between, in order, once.
TEST_F(SelectionTest, ASelectionCrossingPagesHoldsEveryParagraphBetween) {
    std::string body;
    for (int p = 1; p <= 40; ++p)
        body += "<p>para" + std::to_string(p) + " words of the paragraph</p>";
    open(body, 300);
    ASSERT_GT(view->getPageCount(), 4);
    int third = view->getPageOfPointer(at("para1 ", 0)) + 2;
    DocRange page = pageRange(*view, third);
    ASSERT_FALSE(page.isNull());
    BkSelection selection;
    selection.begin(at("para2 ", 0));
    selection.extendTo(page.end.getPointer());
    std::string text = utf8(selection.getText());
    std::string lastOnPage = utf8(getRangeText(page));
    lastOnPage = lastOnPage.substr(lastOnPage.rfind('\n') + 1);
    ASSERT_EQ(text.compare(0, 6, "para2 "), 0) << text;
    EXPECT_EQ(text.substr(text.size() - lastOnPage.size()), lastOnPage);
    int lines = 1;
    for (char ch : text)
        lines += ch == '\n';
    int lastNumber = std::stoi(lastOnPage.substr(4));
    EXPECT_EQ(lines, lastNumber - 1);
    EXPECT_TRUE(pageRange(*view, view->getPageCount()).isNull());
}

}  // namespace
