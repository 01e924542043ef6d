// Declarations as real books write them: shorthands, units, colours,
// !important and the error recovery of the CSS syntax rules.
#include <gtest/gtest.h>

#include <string>

#include "bkcss.h"

namespace {

// The style a block of declarations gives, normal ones first, then the
// !important ones, as the cascade applies them.
BkCssStyle styleFrom(const std::string& text) {
    BkCssStyle style;
    // The parser is given a block with its braces, so they are added here and the cases can be
    // bare declarations. The block must outlive the parsing, which works on pointers into it.
    std::string block = "{" + text + "}";
    const char* cursor = block.data();
    SharedRef<BkCssDeclaration> declaration = parseDeclaration(cursor, block.data() + block.size());
    // Without a declaration the style keeps its initial values, the same ones the tests expect
    // after a dropped declaration.
    if (!declaration.isNull()) {
        applyDeclaration(*declaration, style, css_normal);
        applyDeclaration(*declaration, style, css_important);
    }
    return style;
}

// Pixels are stored as whole numbers, unlike em.
BkCssLength px(int value) {
    return BkCssLength(css_val_px, value);
}
// Ems are stored in 256ths: 1.5 becomes 384 and -0.25 becomes -64. The cast cuts the fraction, so
// 1.2 gives 307 from 307.2.
BkCssLength em(double value) {
    return BkCssLength(css_val_em, static_cast<int32_t>(value * 256));
}
// The value is 0xRRGGBB without alpha, so it always fits the signed field.
BkCssLength rgb(uint32_t value) {
    return BkCssLength(css_val_color, static_cast<int32_t>(value));
}

struct BoxCase {
    const char* text;
    BkCssLength top, right, bottom, left;
};

TEST(CssShorthand, BoxValuesFillTheSidesAsCssDoes) {
    // A missing left side copies the right and a missing bottom copies the top: with 1px 2px 3px
    // the left becomes 2px. In the last two rows the first padding must survive, which shows that
    // a bad value changes no side at all.
    const BoxCase cases[] = {
        {"padding: 1px", px(1), px(1), px(1), px(1)},
        {"padding: 1px 2px", px(1), px(2), px(1), px(2)},
        {"padding: 1px 2px 3px", px(1), px(2), px(3), px(2)},
        {"padding: 1px 2px 3px 4px", px(1), px(2), px(3), px(4)},
        {"padding: 0 1em", px(0), em(1), px(0), em(1)},  // a bare 0 is a length
        {"padding: 1px; padding-left: 9px", px(1), px(1), px(1), px(9)},
        // a fifth value, a negative padding: the whole declaration goes
        {"padding: 7px; padding: 1px 2px 3px 4px 5px", px(7), px(7), px(7), px(7)},
        {"padding: 7px; padding: -1px", px(7), px(7), px(7), px(7)},
    };
    for (const BoxCase& c : cases) {
        BkCssStyle style = styleFrom(c.text);
        EXPECT_EQ(style.padding[css_side_top], c.top) << c.text;
        EXPECT_EQ(style.padding[css_side_right], c.right) << c.text;
        EXPECT_EQ(style.padding[css_side_bottom], c.bottom) << c.text;
        EXPECT_EQ(style.padding[css_side_left], c.left) << c.text;
    }
    // Mixes four kinds of value to show that each side is read on its own. Percentages are stored
    // whole, so 2% is 2 and not 512.
    BkCssStyle margins = styleFrom("margin: -1em auto 2% 3px");
    EXPECT_EQ(margins.marginTop, em(-1));  // margins may be negative
    EXPECT_EQ(margins.marginBottom, BkCssLength(css_val_percent, 2));
    EXPECT_EQ(margins.marginLeft, px(3));
}

TEST(CssShorthand, BorderSetsWidthStyleAndColourInAnyOrder) {
    // The later border-bottom replaces one side only, so the loop checks the other three. The
    // keyword thick stands for 5px.
    BkCssStyle style = styleFrom("border: red 2px dashed; border-bottom: thick double");
    for (int side : {css_side_top, css_side_right, css_side_left}) {
        EXPECT_EQ(style.border[side].width, px(2));
        EXPECT_EQ(style.border[side].style, css_bs_dashed);
        EXPECT_EQ(style.border[side].color, rgb(0xFF0000));
    }
    // What a side shorthand leaves out goes back to its initial value.
    EXPECT_EQ(style.border[css_side_bottom].width, px(5));
    EXPECT_EQ(style.border[css_side_bottom].style, css_bs_double);
    EXPECT_EQ(style.border[css_side_bottom].color.type, css_val_current_color);

    // Two values mean top and bottom, then right and left. The left style is first none and then
    // dotted, because the single-side property comes later.
    BkCssStyle sides = styleFrom(
        "border-width: 1px 0; border-style: solid none; "
        "border-color: #000 #fff; border-left-style: dotted");
    EXPECT_EQ(sides.border[css_side_top].width, px(1));
    EXPECT_EQ(sides.border[css_side_right].width, px(0));
    EXPECT_EQ(sides.border[css_side_bottom].style, css_bs_solid);
    EXPECT_EQ(sides.border[css_side_right].color, rgb(0xFFFFFF));
    EXPECT_EQ(sides.border[css_side_left].style, css_bs_dotted);

    // Two widths, an unknown word: dropped whole.
    EXPECT_EQ(styleFrom("border: 1px 2px solid").border[0].style, css_bs_none);
    // css_bs_none is the untouched initial style here: a width and style that were read correctly
    // must not be stored once another word fails.
    EXPECT_EQ(styleFrom("border: 1px solid bogus").border[0].style, css_bs_none);
}

TEST(CssShorthand, FontSetsItsPartsAndResetsTheOthers) {
    // The bold set beforehand makes the reset visible, since the shorthand itself names no weight.
    BkCssStyle style =
        styleFrom("font-weight: bold; font: italic small-caps 1.2em/1.5 Georgia, serif");
    EXPECT_EQ(style.fontStyle, css_fs_italic);
    EXPECT_EQ(style.fontVariant, css_fv_small_caps);
    EXPECT_EQ(style.fontWeight, css_fw_normal);  // reset by the shorthand
    EXPECT_EQ(style.fontSize, em(1.2));
    // A bare line height is a multiplier in 256ths: 1.5 * 256 = 384.
    EXPECT_EQ(style.lineHeight, BkCssLength(css_val_number, 384));
    // The family list is split in two: the generic name goes to fontFamily, and the named font
    // goes to fontName in double quotes.
    EXPECT_EQ(style.fontFamily, css_ff_serif);
    EXPECT_STREQ(style.fontName.c_str(), "\"Georgia\"");

    BkCssStyle bold = styleFrom("font: bold 12pt sans-serif");
    EXPECT_EQ(bold.fontWeight, css_fw_bold);
    // A point is 96/72 of a pixel, so 12pt is 16px.
    EXPECT_EQ(bold.fontSize, px(16));

    // No size, or no family: not a font shorthand.
    EXPECT_EQ(styleFrom("font-style: oblique; font: italic serif").fontStyle, css_fs_oblique);
    // Oblique is set first so that a half-read shorthand would show up as italic.
    EXPECT_EQ(styleFrom("font-style: oblique; font: italic 12px").fontStyle, css_fs_oblique);
}

struct LengthCase {
    const char* text;  // a text-indent value
    BkCssLength expected;
};

TEST(CssValues, UnitsBecomeTheirStoredForm) {
    // Relative units keep their kind in 256ths, so 10vw is 2560 and 50vh is 12800, and an ex
    // counts as half an em. Absolute units turn into whole pixels at 96 to the inch: 10mm is 37.8
    // and rounds to 38. Percentages stay whole.
    const LengthCase cases[] = {
        {"2em", em(2)},
        {"1ex", em(0.5)},
        {"1.5rem", {css_val_rem, 384}},
        {"10vw", {css_val_vw, 2560}},
        {"50vh", {css_val_vh, 12800}},
        {"12px", px(12)},
        {"12pt", px(16)},
        {"1pc", px(16)},
        {"1in", px(96)},
        {"2.54cm", px(96)},
        {"10mm", px(38)},
        {"25%", {css_val_percent, 25}},
        {"-1.5em", em(-1.5)},
        {"+3px", px(3)},
        {"0", px(0)},
        {"1EM", em(1)},  // units ignore case
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(styleFrom(std::string("text-indent: ") + c.text).textIndent, c.expected)
            << c.text;

    // A number and a percentage stay different types, 384 against 150, although both mean one and
    // a half times.
    EXPECT_EQ(styleFrom("line-height: 1.5").lineHeight, BkCssLength(css_val_number, 384));
    EXPECT_EQ(styleFrom("line-height: 150%").lineHeight, BkCssLength(css_val_percent, 150));
    EXPECT_EQ(styleFrom("line-height: normal").lineHeight.type, css_val_unspecified);
    // Here normal is a real zero length, while for line-height it leaves the value unspecified.
    EXPECT_EQ(styleFrom("letter-spacing: normal").letterSpacing, px(0));
    EXPECT_EQ(styleFrom("width: auto; max-width: 100%").maxWidth,
              BkCssLength(css_val_percent, 100));
    // The later auto has to undo the 3em, not merely be skipped.
    EXPECT_EQ(styleFrom("width: 3em; width: auto").width.type, css_val_unspecified);
}

TEST(CssValues, ValuesThatDoNotParseWholeDropTheirDeclarationOnly) {
    // Some of these fail on one detail: 12 has no unit, 12 px has a blank before it, 1em 2em is
    // one value too many and 1.2.3em has a second point.
    const char* bad[] = {
        "calc(1em + 2px)", "1e308px", "12",      "12 px", "1em 2em", "1furlong",
        "--1em",           "1.2.3em", "attr(x)", "",      "em",
    };
    for (const char* value : bad) {
        // The bad value sits between two good declarations. The 3px shows that it stored nothing,
        // and the italic shows that reading resumed at the next semicolon.
        BkCssStyle style = styleFrom(std::string("text-indent: 3px; text-indent: ") + value +
                                     "; font-style: italic");
        EXPECT_EQ(style.textIndent, px(3)) << value;
        EXPECT_EQ(style.fontStyle, css_fs_italic) << value;
    }
    // Sizes and widths are never negative.
    EXPECT_EQ(styleFrom("font-size: -2px").fontSize.type, css_val_inherit);
    // The sign is refused by property, since text-indent accepts -1.5em above. Unspecified is what
    // an untouched width holds.
    EXPECT_EQ(styleFrom("width: -10%").width.type, css_val_unspecified);
}

struct ColorCase {
    const char* text;
    BkCssLength expected;
};

TEST(CssValues, ColoursInEveryForm) {
    // Short hex digits are doubled, so fc0 is FFCC00. Half of 255 is 127.5 and rounds up to 0x80,
    // both for 50% and for black mixed half and half with white. Zero alpha gives no colour at
    // all, while alpha in hex form is ignored.
    const ColorCase cases[] = {
        {"#fc0", rgb(0xFFCC00)},
        {"#fc08", rgb(0xFFCC00)},  // the alpha digits are read and not used
        {"#12aBcD", rgb(0x12ABCD)},
        {"#12abcd80", rgb(0x12ABCD)},
        {"rgb(255, 0, 10)", rgb(0xFF000A)},
        {"rgb(100%, 50%, 0%)", rgb(0xFF8000)},
        {"RGB(1 2 3)", rgb(0x010203)},
        {"rgba(0, 0, 0, 0.5)", rgb(0x808080)},  // mixed with the white page
        {"rgb(300, -5, 0)", rgb(0xFF0000)},     // channels held to 0..255
        {"rgba(0,0,0,0)", {css_val_unspecified, 0}},
        {"transparent", {css_val_unspecified, 0}},
        {"currentColor", {css_val_current_color, 0}},
        {"RebeccaPurple", rgb(0x663399)},
        {"lightgoldenrodyellow", rgb(0xFAFAD2)},
        {"navy", rgb(0x000080)},
        {"grey", rgb(0x808080)},
    };
    for (const ColorCase& c : cases)
        EXPECT_EQ(styleFrom(std::string("color: ") + c.text).color, c.expected) << c.text;
    // Five hex digits, two channels, a missing bracket, a word that merely begins with a known
    // colour, and a colour function that is not accepted.
    const char* bad[] = {"#ffcc0", "rgb(1, 2)", "rgb(1, 2, 3", "navyblue", "hsl(0, 0%, 0%)"};
    for (const char* text : bad)
        EXPECT_EQ(styleFrom(std::string("color: #111; color: ") + text).color, rgb(0x111111))
            << text;
    // The colour is picked out from among the image and repeat words; with none of its own, the
    // shorthand leaves the background unspecified.
    EXPECT_EQ(styleFrom("background: url(x.png) no-repeat #eee").backgroundColor, rgb(0xEEEEEE));
    EXPECT_EQ(styleFrom("background: none").backgroundColor.type, css_val_unspecified);
}

TEST(CssValues, KeywordsAliasesAndWholeNumbers) {
    // Property names and keywords are mixed in case on purpose, and several are prefixed or newer
    // names for a property that has one field in the style.
    BkCssStyle style = styleFrom(
        "DISPLAY: Inline-Block; text-align: start; list-style: square inside; "
        "text-transform: uppercase; -epub-hyphens: none; break-before: page; "
        "break-inside: avoid-page; orphans: 3; widows: 4; float: right; white-space: pre-line; "
        "text-align-last: center; -epub-text-align-last: end");
    // Several keywords share a stored value: inline-block becomes inline, a page break before
    // becomes always, and avoid-page becomes avoid.
    EXPECT_EQ(style.display, css_d_inline);
    EXPECT_EQ(style.textAlign, css_ta_start);
    EXPECT_EQ(style.listStyleType, css_lst_square);
    EXPECT_EQ(style.textTransform, css_tt_uppercase);
    EXPECT_EQ(style.hyphens, css_hy_none);
    EXPECT_EQ(style.pageBreakBefore, css_pb_always);
    EXPECT_EQ(style.pageBreakInside, css_pb_avoid);
    EXPECT_EQ(style.orphans, 3);
    EXPECT_EQ(style.widows, 4);
    EXPECT_EQ(style.floatSide, css_fl_right);
    EXPECT_EQ(style.whiteSpace, css_ws_pre_line);
    EXPECT_EQ(style.textAlignLast, css_tal_end);  // the prefixed alias, given last
    EXPECT_EQ(styleFrom("orphans: 0").orphans, 0);  // not a line count: dropped
    // Too large a count is lowered to the limit, whereas zero above is refused.
    EXPECT_EQ(styleFrom("widows: 99999").widows, kCssMaxOrphansWidows);
    EXPECT_EQ(styleFrom("list-style: none").listStyleType, css_lst_none);
    EXPECT_EQ(styleFrom("list-style-type: lower-latin").listStyleType, css_lst_lower_alpha);
    // vertical-align takes a length beside its keywords
    BkCssStyle raised = styleFrom("vertical-align: -0.25em");
    // A length needs two fields: verticalAlign says that an offset is in use and verticalOffset
    // holds it, here -64 in 256ths of an em.
    EXPECT_EQ(raised.verticalAlign, css_va_length);
    EXPECT_EQ(raised.verticalOffset, em(-0.25));
    EXPECT_EQ(styleFrom("vertical-align: 30%").verticalOffset, BkCssLength(css_val_percent, 30));
    EXPECT_EQ(styleFrom("vertical-align: super").verticalAlign, css_va_super);
    // The second length spoils the value, so the keyword field keeps its initial inherit.
    EXPECT_EQ(styleFrom("vertical-align: 2px 3px").verticalAlign, css_va_inherit);
}

TEST(CssValues, LineBreakingKeywordsAndTheirPrefixedNames) {
    BkCssStyle style = styleFrom(
        "-epub-line-break: strict; -epub-word-break: break-all; "
        "text-justify: distribute; text-transform: full-size-kana");
    EXPECT_EQ(style.lineBreak, css_lb_strict);
    EXPECT_EQ(style.wordBreak, css_wb_break_all);
    // The older keyword distribute is stored as inter-character.
    EXPECT_EQ(style.textJustify, css_tj_inter_character);
    EXPECT_EQ(style.textTransform, css_tt_full_size_kana);
    EXPECT_EQ(styleFrom("line-break: anywhere").lineBreak, css_lb_anywhere);
    EXPECT_EQ(styleFrom("word-break: keep-all").wordBreak, css_wb_keep_all);
    // break-word is the older overflow-wrap; words too long are cut anyway.
    EXPECT_EQ(styleFrom("word-break: break-word").wordBreak, css_wb_normal);
    // An unknown keyword leaves the initial inherit in place.
    EXPECT_EQ(styleFrom("line-break: sometimes").lineBreak, css_lb_inherit);
}

TEST(CssImportant, ImportantDeclarationsWinOverLaterNormalOnes) {
    // The blank after the exclamation mark and the capitals are both allowed by CSS.
    std::string block = "{ color: red !important; color: blue; font-style: italic ! IMPORTANT }";
    const char* cursor = block.data();
    SharedRef<BkCssDeclaration> declaration = parseDeclaration(cursor, block.data() + block.size());
    ASSERT_FALSE(declaration.isNull());
    BkCssStyle normal;
    // Only the normal pass runs here, so blue shows and the important italic is not yet there. It
    // proves that the two priorities are kept apart inside one block.
    applyDeclaration(*declaration, normal, css_normal);
    EXPECT_EQ(normal.color, rgb(0x0000FF));
    EXPECT_EQ(normal.fontStyle, css_fs_inherit);
    // The outer braces are cut off because styleFrom adds its own. With the important pass run
    // second, red replaces blue although blue was written later.
    BkCssStyle both = styleFrom(block.substr(1, block.size() - 2));
    EXPECT_EQ(both.color, rgb(0xFF0000));
    EXPECT_EQ(both.fontStyle, css_fs_italic);
    // "!importantx" or a word after it is no priority: the declaration goes.
    EXPECT_EQ(styleFrom("color: red !importantx").color.type, css_val_inherit);
    EXPECT_EQ(styleFrom("color: red !important yes").color.type, css_val_inherit);
}

TEST(CssRecovery, DamagedDeclarationsEndCleanly) {
    // Each declaration fails alone; the block's other declarations stay.
    const char* texts[] = {
        "font-style: italic; content: \"unterminated; font-weight: bold",
        "font-style: italic; x: /* unterminated comment",
        "font-style: italic; : bold; ;;; weight bold",
        "font-style: italic; color: rgb(",
        "font-style: italic; font-family: \"open",
    };
    // The good declaration comes first and the damage after it. An open string, comment or bracket
    // can swallow the closing brace too, so what was read before must be kept when the text simply
    // ends.
    for (const char* text : texts)
        EXPECT_EQ(styleFrom(text).fontStyle, css_fs_italic) << text;
}

}  // namespace
