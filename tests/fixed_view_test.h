// A fixture for document view suites: an engine context whose fonts are
// FixedFonts (every character one width, so positions can be worked out),
// and the view under test made on it.
#ifndef OMBREL_TESTS_FIXED_VIEW_TEST_H
#define OMBREL_TESTS_FIXED_VIEW_TEST_H

#include <gtest/gtest.h>

#include <memory>

#include "bkdocview.h"
#include "bkengine.h"
#include "fixed_font.h"

class FixedViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = new FixedFontManager();
        engine.reset(new BkEngine(std::unique_ptr<BkFontManager>(manager)));
    }
    // The view goes first: it lends its fonts from the engine.
    void TearDown() override {
        view.reset();
        engine.reset();
    }

    FixedFontManager* manager = nullptr;  // owned by the engine
    std::unique_ptr<BkEngine> engine;
    std::unique_ptr<BkDocView> view;
};

#endif
