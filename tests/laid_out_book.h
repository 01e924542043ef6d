// A document view over a small book laid out with fonts whose every
// character has one width (fixed_font.h), in a context of its own, so that
// suites of what works on a laid-out book (search, selection, bookmarks,
// go to) build on the same few lines.
#ifndef OMBREL_TESTS_LAID_OUT_BOOK_H
#define OMBREL_TESTS_LAID_OUT_BOOK_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bkdocview.h"
#include "doc_test_support.h"
#include "fixed_font.h"

class LaidOutBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.reset(new BkEngine(std::unique_ptr<BkFontManager>(new FixedFontManager())));
    }
    void TearDown() override {
        view.reset();
        engine.reset();
    }

    // Loads the FictionBook `xml` into a fresh view without a cover and lays
    // it out in a window of the given size.
    void openBook(const std::string& xml, int width, int height) {
        bytes = xml;
        view.reset(new BkDocView(*engine));
        view->setShowCover(false);
        ASSERT_TRUE(view->loadDocument(createMemoryStream(bytes.data(), uint32_t(bytes.size()))));
        view->resize(width, height);
        ASSERT_TRUE(view->isRendered());
    }

    std::unique_ptr<BkEngine> engine;
    std::string bytes;  // the book, which the view reads in place
    std::unique_ptr<BkDocView> view;
};

#endif
