// The rows of the book information dialog: each value an isolate of its own
// direction, the facts a book lacks left out.
#include <gtest/gtest.h>

#include <string>

#include "bookinforows.h"
#include "isolate_marks.h"
#include "stream_test_support.h"

namespace {

std::string rowsOf(const std::string& fb2) {
    BkDocView view;
    if (!view.loadDocument(createMemoryStream(fb2.data(), uint32_t(fb2.size())))) return "<none>";
    std::string out;
    for (const om3InfoRow& row : bookInfoRows(view)) {
        out += std::string(row.label) + "=" + isolateMarks(row.value) + " " +
               directionName(row.direction) + "\n";
    }
    return out;
}

std::string book(const std::string& titleInfo) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>" +
           titleInfo + "</title-info></description><body><section><p>Text</p></section></body>" +
           "</FictionBook>";
}

TEST(BookInfo, RowsCarryEachValuesDirection) {
    EXPECT_EQ(rowsOf(book("<book-title>\xD7\x90\xD7\x91 CSS</book-title><author><first-name>Dave"
                          "</first-name><last-name>Cramer</last-name></author><lang>he</lang>")),
              "Title=>\xD7\x90\xD7\x91 CSS| rtl\n"
              "Authors=<Dave Cramer| ltr\n"
              "Language=<he| ltr\n"
              "Format=<FB2| ltr\n"
              "Pages turn=<right to left| ltr\n");
    // no authors, no series: no rows for them; an English book turns left to right
    EXPECT_EQ(rowsOf(book("<book-title>Plain</book-title><lang>en</lang>")),
              "Title=<Plain| ltr\n"
              "Language=<en| ltr\n"
              "Format=<FB2| ltr\n"
              "Pages turn=<left to right| ltr\n");
    BkDocView closed;
    EXPECT_TRUE(bookInfoRows(closed).empty());
}

}  // namespace
