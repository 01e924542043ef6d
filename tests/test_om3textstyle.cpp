// The text settings as the engine gets them: style rules only for what
// differs from the defaults, quoted face names, margins with room for the
// header, and which changes need the book styled again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "om3textstyle.h"

namespace {

std::string rulesFor(const std::function<void(OMPropAccessor&)>& set) {
    OMPropRef settings = newPropContainer();
    fillTextDefaults(*settings);
    set(*settings);
    lString8 rules = textStyleRules(*settings);
    return std::string(rules.c_str(), size_t(rules.length()));
}

TEST(TextStyle, RulesOnlyForWhatDiffersFromTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(OMPropAccessor&)> set;
        std::string rules;
    } cases[] = {
        {"defaults: the program's sheet alone", [](OMPropAccessor&) {}, ""},
        {"body face", [](OMPropAccessor& s) { s.setString(om3key::textBodyFace, "DejaVu Serif"); },
         "body { font-family: \"DejaVu Serif\"; }\n"},
        {"heading face",
         [](OMPropAccessor& s) { s.setString(om3key::textHeadingFace, "Liberation Sans"); },
         "title, subtitle { font-family: \"Liberation Sans\"; }\n"},
        {"a face name that cannot be quoted is left out",
         [](OMPropAccessor& s) { s.setString(om3key::textBodyFace, "Bad\" } p { x"); }, ""},
        {"spacing, ragged right, no indent",
         [](OMPropAccessor& s) {
             s.setInt(om3key::textInterline, 180);
             s.setBool(om3key::textJustify, false);
             s.setBool(om3key::textIndent, false);
         },
         "body { line-height: 180%; text-align: left; text-indent: 0px; }\n"},
        {"spacing beyond the range is held to it",
         [](OMPropAccessor& s) { s.setInt(om3key::textInterline, 5000); },
         "body { line-height: 250%; }\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rulesFor(c.set), c.rules) << c.name;
}

TEST(TextStyle, MarginsKeepRoomForTheHeader) {
    OMPropRef settings = newPropContainer();
    fillTextDefaults(*settings);
    // The defaults are the page the engine had before the setting.
    EXPECT_EQ(pageMarginsFor(*settings), bkRect(18, 42, 18, 18));
    settings->setInt(om3key::textMargin, 40);
    EXPECT_EQ(pageMarginsFor(*settings), bkRect(40, 64, 40, 40));
    settings->setInt(om3key::textMargin, -7);
    EXPECT_EQ(pageMarginsFor(*settings), bkRect(0, 24, 0, 0));
}

TEST(TextStyle, OnlyTextKeysAskForANewStyle) {
    OMPropRef a = newPropContainer();
    fillTextDefaults(*a);
    OMPropRef b = a->clone();
    b->setInt("omengine.font.size", 40);
    EXPECT_FALSE(textSettingsDiffer(*a, *b));
    b->setBool(om3key::textJustify, false);
    EXPECT_TRUE(textSettingsDiffer(*a, *b));
    OMPropRef c = a->clone();
    c->setBool(om3key::textHyphenation, false);
    EXPECT_TRUE(textSettingsDiffer(*a, *c));
    // ligatures change the shaped words, so the book is laid out again
    EXPECT_TRUE(a->getBoolOr(om3key::textLigatures, false));
    OMPropRef d = a->clone();
    d->setBool(om3key::textLigatures, false);
    EXPECT_TRUE(textSettingsDiffer(*a, *d));
    // the book's own fonts are used unless turned off
    EXPECT_TRUE(a->getBoolOr(om3key::textBookFonts, false));
    OMPropRef e = a->clone();
    e->setBool(om3key::textBookFonts, false);
    EXPECT_TRUE(textSettingsDiffer(*a, *e));
}

}  // namespace
