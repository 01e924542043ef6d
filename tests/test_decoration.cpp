// Decoration lines and emphasis marks: how their properties compile, how
// they pass from parent to child, the room marks and a low underline take
// in a line, where they are drawn, and the underline of a real face against
// its baseline and descenders.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bkcss.h"
#include "bkdrawbuf.h"
#include "bkfont.h"
#include "bkstyle.h"
#include "bktextfmt.h"
#include "build_resources.h"
#include "css_test_tree.h"
#include "fixed_font.h"

namespace {

// References to functions of the shared test helper, so the cases can call them by short names.
// compile turns declarations into a flat list of property ids and their values; an empty list
// means that nothing was accepted.
constexpr auto& compile = csstest::compiledValues;
constexpr auto& declared = csstest::declaredStyle;

// The character sits in the bits above the shift, with css_em_character marking the value as a
// character instead of a shape. The cast comes first so that the shift is done on unsigned bits,
// and << binds tighter than |, so only the character is moved.
int32_t markOf(lChar16 ch) {
    return int32_t(css_em_character | uint32_t(ch) << kCssEmphasisCharShift);
}

// One declaration and the exact numbers it compiles to. A keyword property takes two numbers, its
// id and the keyword; a colour or a length takes three, the id, the type and the value.
struct CompileCase {
    const char* text;
    std::vector<int32_t> values;
};

// What the text-decoration shorthand leaves out: solid, currentColor, auto.
std::vector<int32_t> decorationShorthand(int32_t lines, int32_t style = css_tds_solid,
                                         BkCssLength color = {css_val_current_color, 0},
                                         BkCssLength thickness = {css_val_unspecified, 0}) {
    // The order here is fixed whatever order the book writes the parts in, and all four properties
    // are present even for a single word. "dotted" alone thus also compiles to no lines,
    // currentColor and an unspecified thickness, which clears whatever an earlier rule had set.
    return {cssp_text_decoration,
            lines,
            cssp_text_decoration_style,
            style,
            cssp_text_decoration_color,
            color.type,
            color.value,
            cssp_text_decoration_thickness,
            thickness.type,
            thickness.value};
}

// A single line compiles to a keyword of its own, while two or more become css_td_lines with one
// bit for each line. Lengths keep their sign and unit: 10% is stored as percent 10 and -2px as
// pixels -2. For thickness, from-font ends as the same unspecified value that the shorthand
// leaves.
TEST(DecorationCss, CompilesEachForm) {
    const CompileCase cases[] = {
        // the shorthand: lines || style || colour || thickness, in any order
        {"text-decoration: underline", decorationShorthand(css_td_underline)},
        {"text-decoration: underline overline",
         decorationShorthand(css_td_lines | css_td_bit_underline | css_td_bit_overline)},
        {"text-decoration: red 2px wavy line-through",
         decorationShorthand(css_td_line_through, css_tds_wavy, {css_val_color, 0xFF0000},
                             {css_val_px, 2})},
        {"text-decoration: none", decorationShorthand(css_td_none)},
        {"text-decoration: dotted", decorationShorthand(css_td_none, css_tds_dotted)},
        {"text-decoration: inherit",
         {cssp_text_decoration, css_td_inherit, cssp_text_decoration_style, css_tds_inherit,
          cssp_text_decoration_color, css_val_inherit, 0, cssp_text_decoration_thickness,
          css_val_inherit, 0}},
        // the longhands
        {"text-decoration-line: overline line-through",
         {cssp_text_decoration, css_td_lines | css_td_bit_overline | css_td_bit_line_through}},
        {"-webkit-text-decoration-line: blink", {cssp_text_decoration, css_td_blink}},
        {"text-decoration-style: double", {cssp_text_decoration_style, css_tds_double}},
        {"-webkit-text-decoration-color: #00f",
         {cssp_text_decoration_color, css_val_color, 0x0000FF}},
        {"text-decoration-thickness: from-font",
         {cssp_text_decoration_thickness, css_val_unspecified, 0}},
        {"text-decoration-thickness: 10%", {cssp_text_decoration_thickness, css_val_percent, 10}},
        {"text-underline-offset: -2px", {cssp_text_underline_offset, css_val_px, -2}},
        {"text-underline-offset: auto", {cssp_text_underline_offset, css_val_unspecified, 0}},
        // the underline's position, under any of its names
        {"text-underline-position: auto", {cssp_text_underline_position, css_up_auto}},
        {"text-underline-position: under", {cssp_text_underline_position, css_up_under}},
        {"-epub-text-underline-position: right under",
         {cssp_text_underline_position, css_up_under_right}},
        {"-webkit-text-underline-position: left", {cssp_text_underline_position, css_up_left}},
        {"text-underline-position: from-font", {cssp_text_underline_position, css_up_auto}},
        // emphasis mark shapes, filled unless open
        {"text-emphasis-style: filled dot", {cssp_text_emphasis_style, css_em_dot}},
        {"-epub-text-emphasis-style: open double-circle",
         {cssp_text_emphasis_style, css_em_double_circle | css_em_open}},
        {"-webkit-text-emphasis-style: triangle filled",
         {cssp_text_emphasis_style, css_em_triangle}},
        {"text-emphasis-style: open", {cssp_text_emphasis_style, css_em_auto_shape | css_em_open}},
        {"text-emphasis-style: none", {cssp_text_emphasis_style, css_em_none}},
        // a mark of the book's own: the first character, escapes read
        {"text-emphasis-style: 'a'", {cssp_text_emphasis_style, markOf('a')}},
        {"text-emphasis-style: \"\\25B2 \"", {cssp_text_emphasis_style, markOf(0x25B2)}},
        {"text-emphasis-style: '\xE2\x98\x85 and more'",
         {cssp_text_emphasis_style, markOf(0x2605)}},
        {"text-emphasis-style: ''", {cssp_text_emphasis_style, css_em_none}},
        // positions: the side left out is right
        {"text-emphasis-position: under", {cssp_text_emphasis_position, css_ep_under_right}},
        {"-webkit-text-emphasis-position: left over",
         {cssp_text_emphasis_position, css_ep_over_left}},
        {"-epub-text-emphasis-color: blue", {cssp_text_emphasis_color, css_val_color, 0x0000FF}},
        // the shorthand: style || colour, the part left out back to its initial value
        {"text-emphasis: filled triangle blue",
         {cssp_text_emphasis_style, css_em_triangle, cssp_text_emphasis_color, css_val_color,
          0x0000FF}},
        {"-epub-text-emphasis: red",
         {cssp_text_emphasis_style, css_em_none, cssp_text_emphasis_color, css_val_color,
          0xFF0000}},
        {"text-emphasis: 'x'",
         {cssp_text_emphasis_style, markOf('x'), cssp_text_emphasis_color, css_val_current_color,
          0}},
        {"text-emphasis: inherit",
         {cssp_text_emphasis_style, css_em_inherit, cssp_text_emphasis_color, css_val_inherit, 0}},
    };
    // The text is printed on failure because the lists of numbers alone would not show which form
    // broke.
    for (const CompileCase& c : cases)
        EXPECT_EQ(compile(c.text), c.values) << c.text;
}

// Each text holds one declaration, so an empty result shows that it was dropped whole. A parser
// that kept the valid first word of "underline underline", or the style before a second shape,
// would leave numbers behind and fail here.
TEST(DecorationCss, DropsValuesThatDoNotParse) {
    const char* rejected[] = {
        "text-decoration: underline underline",  // a line twice
        "text-decoration: none underline",
        "text-decoration: underline solid dotted",
        "text-decoration: underlined",
        "text-decoration-line: overline none",
        "text-underline-position: left right",
        "text-underline-position: sideways",
        "text-emphasis-style: filled open",
        "text-emphasis-style: dot circle",
        "text-emphasis-style: 'a' dot",
        "text-emphasis-style: '\xF0\x9F\x98\x80'",  // past the 16-bit range
        "text-emphasis-style: '\\1F600'",
        "text-emphasis-style: 'left open",
        "text-emphasis-style: sesame-dot",
        "text-emphasis-position: left",  // over or under is needed
        "text-emphasis-position: over under",
        "text-emphasis: red blue",
        "text-emphasis: inherit red",
        "-moz-text-emphasis-style: dot",
    };
    for (const char* text : rejected)
        EXPECT_TRUE(compile(text).empty()) << text;
}

// The string is far longer than the one character that is kept. The colour after it has to compile
// too, which shows that the rest of the string is skipped up to its closing quote and that parsing
// goes on from there.
TEST(DecorationCss, AHugeStringMarkKeepsItsFirstCharacter) {
    // The three escaped bytes are the UTF-8 form of the single character U+25CF, so the mark must
    // be decoded and not taken from the first byte.
    std::string mark = "'\xE2\x97\x8F" + std::string(200000, 'x') + "'";
    EXPECT_EQ(compile("text-emphasis-style: " + mark + "; color: red"),
              (std::vector<int32_t>{cssp_text_emphasis_style, markOf(0x25CF), cssp_color,
                                    css_val_color, 0xFF0000}));
}

// ------------------------------------------------------------ inheritance

class DecorationInheritance : public ::testing::Test {
protected:
    // The parent of every chain in these tests. Its font size of 20 pixels is what em lengths are
    // worked out against.
    BkCssStyle root = documentDefaultStyle(css_ff_sans_serif, lString8(), 20, 100);

    // Takes the style with just what the css declares, then lets inheritStyle settle the rest from
    // the parent. The parent must already be settled itself, so chains are built from the root
    // down: p from root, then span from p.
    BkCssStyle child(const std::string& css, const BkCssStyle& parent) {
        BkCssStyle style = declared(css);
        inheritStyle(style, parent);
        return style;
    }
};

TEST_F(DecorationInheritance, LinesKeepTheColourOfTheElementThatSetsThem) {
    BkCssStyle p = child("color: red; text-decoration: underline dashed", root);
    // No line colour is declared, so it starts as currentColor and is fixed to the element's red
    // here. If the keyword were passed down instead, a blue child would turn its parent's
    // underline blue.
    EXPECT_EQ(p.textDecorationColor, BkCssLength(css_val_color, 0xFF0000));
    // A child in another colour keeps the line's colour and style...
    BkCssStyle span = child("color: blue", p);
    EXPECT_EQ(span.textDecoration, css_td_underline);
    EXPECT_EQ(span.textDecorationStyle, css_tds_dashed);
    EXPECT_EQ(span.textDecorationColor, BkCssLength(css_val_color, 0xFF0000));
    // ...until it sets lines of its own, which start from the initial values.
    BkCssStyle own = child("color: blue; text-decoration-line: overline", p);
    // Setting only the lines resets the other parts as well: the colour is taken from this
    // element's blue, and the dashes of the parent give way to solid.
    EXPECT_EQ(own.textDecorationColor, BkCssLength(css_val_color, 0x0000FF));
    EXPECT_EQ(own.textDecorationStyle, css_tds_solid);
}

// Unlike decoration lines, these properties pass down value by value, and the child's own colour
// changes none of them.
TEST_F(DecorationInheritance, EmphasisAndUnderlinePositionInherit) {
    BkCssStyle p = child(
        "text-emphasis: open sesame; text-emphasis-position: under left;"
        "text-underline-position: under; text-underline-offset: 0.5em",
        root);
    BkCssStyle span = child("color: green", p);
    EXPECT_EQ(span.emphasisStyle, css_em_sesame | css_em_open);
    EXPECT_EQ(span.emphasisPosition, css_ep_under_left);
    // currentColor stays the keyword: each child's marks take its own colour.
    EXPECT_EQ(span.emphasisColor, BkCssLength(css_val_current_color, 0));
    EXPECT_EQ(span.underlinePosition, css_up_under);
    // The length is worked out once, where it is declared: 0.5 em of 20 pixels is 10, and children
    // receive the pixels. A child with a larger font would therefore keep the same offset.
    EXPECT_EQ(span.underlineOffset, BkCssLength(css_val_px, 10));  // em fixed at 20 px
    // The root shows the initial values: no marks, and the position over and to the right for when
    // there are some.
    EXPECT_EQ(root.emphasisStyle, css_em_none);
    EXPECT_EQ(root.emphasisPosition, css_ep_over_right);
}

// ------------------------------------------------------------ sides and marks

TEST(DecorationSides, PositionsMapToSidesOfTheLine) {
    // The side expected for a line running across the page and for one running down it, which is
    // the second argument, false or true, of the functions under test.
    struct Case {
        int position;
        FormattedLineSide across, down;
    };
    // Across the page only the over or under half of the position counts, down the page only the
    // left or right half. Right is the over side of a vertical line and left its under side, so
    // under right gives under across but over down.
    const Case emphasis[] = {{css_ep_over_right, FMT_SIDE_OVER, FMT_SIDE_OVER},
                             {css_ep_under_right, FMT_SIDE_UNDER, FMT_SIDE_OVER},
                             {css_ep_over_left, FMT_SIDE_OVER, FMT_SIDE_UNDER},
                             {css_ep_under_left, FMT_SIDE_UNDER, FMT_SIDE_UNDER}};
    for (const Case& c : emphasis) {
        EXPECT_EQ(emphasisSideOf(c.position, false), c.across) << c.position;
        EXPECT_EQ(emphasisSideOf(c.position, true), c.down) << c.position;
    }
    // Across the page the underline is on the under side for every position. Down the page it goes
    // to the right, the over side, unless left is named or under stands alone.
    const Case underline[] = {{css_up_auto, FMT_SIDE_UNDER, FMT_SIDE_OVER},
                              {css_up_under, FMT_SIDE_UNDER, FMT_SIDE_UNDER},
                              {css_up_left, FMT_SIDE_UNDER, FMT_SIDE_UNDER},
                              {css_up_right, FMT_SIDE_UNDER, FMT_SIDE_OVER},
                              {css_up_under_left, FMT_SIDE_UNDER, FMT_SIDE_UNDER},
                              {css_up_under_right, FMT_SIDE_UNDER, FMT_SIDE_OVER}};
    for (const Case& c : underline) {
        EXPECT_EQ(underlineSideOf(c.position, false), c.across) << c.position;
        EXPECT_EQ(underlineSideOf(c.position, true), c.down) << c.position;
    }
    // Only the under half moves the line below the descenders; naming a side alone leaves it at
    // the face's own place.
    EXPECT_TRUE(underlineBeneathDescenders(css_up_under_right));
    EXPECT_FALSE(underlineBeneathDescenders(css_up_right));
}

// The second argument tells whether the line runs down the page. It matters for a mark with no
// shape named, which is a circle across and a sesame down. A result of 0 means that there is
// nothing to draw.
TEST(DecorationSides, MarkCharacters) {
    EXPECT_EQ(emphasisMarkOf(css_em_dot, false), lChar16(0x2022));
    EXPECT_EQ(emphasisMarkOf(css_em_circle | css_em_open, false), lChar16(0x25CB));
    EXPECT_EQ(emphasisMarkOf(css_em_double_circle, false), lChar16(0x25C9));
    EXPECT_EQ(emphasisMarkOf(css_em_triangle | css_em_open, false), lChar16(0x25B3));
    EXPECT_EQ(emphasisMarkOf(css_em_sesame, false), lChar16(0xFE45));
    EXPECT_EQ(emphasisMarkOf(css_em_auto_shape, false), lChar16(0x25CF));  // circle across
    EXPECT_EQ(emphasisMarkOf(css_em_auto_shape | css_em_open, true), lChar16(0xFE46));
    EXPECT_EQ(emphasisMarkOf(markOf('a'), false), lChar16('a'));
    EXPECT_EQ(emphasisMarkOf(css_em_none, false), lChar16(0));

    // Letters and digits of several scripts take a mark, and so do symbols such as $ and +, which
    // are not punctuation.
    const lChar16 marked[] = {'a', 'Z', '7', 0x00EF, 0x0436, 0x3042, 0x4E00, '$', '+'};
    // Besides plain spaces and punctuation this holds the no-break and ideographic spaces, the
    // soft hyphen, the zero width space and a combining accent. A mark on the accent would be a
    // second one over the same letter.
    const lChar16 unmarked[] = {' ',    0x00A0, 0x3000, ',',    '.',    '!',  '"', 0x3001,
                                0x300C, 0x2014, 0x00AD, 0x200B, 0x0301, '\t', '(', 0xFF0C};
    for (lChar16 ch : marked)
        EXPECT_TRUE(takesEmphasisMark(ch)) << int(ch);
    for (lChar16 ch : unmarked)
        EXPECT_FALSE(takesEmphasisMark(ch)) << int(ch);
}

// ------------------------------------------------------------ the formatter

// Text in a font 10 pixels a letter, 20 high with its baseline at 16; marks
// in one 6 wide and 10 high.
class MarkedText : public ::testing::Test {
protected:
    // The arguments are letter width, height and baseline, which leaves a descent of 4 below the
    // baseline. The text draws with these fonts long after add returns, so they are declared
    // before it and outlive it.
    FixedFont font{10, 20, 16};
    FixedFont markFont{6, 10, 8};
    FormattedText text;

    // setRunDecoration applies to the run added last, so it must directly follow its addText. An
    // interval of 16 is single spacing; 32 doubles it.
    void add(const wchar_t* chars, uint32_t flags, const FormattedDecoration& decoration,
             uint8_t interval = 16) {
        text.addText(nullptr, chars, 0, -1, -1, &font, flags, interval, 0);
        text.setRunDecoration(decoration);
    }
    FormattedDecoration marks(FormattedLineSide side) {
        FormattedDecoration decoration;
        decoration.mark = '*';
        decoration.markFont = &markFont;
        decoration.markSide = side;
        return decoration;
    }
};

// At 60 pixels six letters fit, so "ab c, " fills the first line and "d" wraps to the second,
// which has to start below the taller first line.
TEST_F(MarkedText, MarksOverGrowTheLineAndSitCentredOnEachLetter) {
    add(L"ab c, d", FMT_ALIGN_LEFT, marks(FMT_SIDE_OVER));
    text.format(60, 800);
    ASSERT_EQ(2u, text.lineCount());
    // The marks stand on the font's ascent: 16 + 10 above the baseline.
    EXPECT_EQ(26, text.line(0).baseline);
    // The 26 above the baseline and the descent of 4. The second line starts at exactly this
    // height.
    EXPECT_EQ(30, text.line(0).height);
    EXPECT_EQ(30, text.line(1).y);
    BkRecordingDrawBuf buf(100, 100);
    text.draw(&buf, 0, 0, nullptr);
    // Centred over each 10-pixel letter (centre - 3), none on the space or
    // the comma; the second line's marks start below the first line.
    EXPECT_EQ("2,0:*\n12,0:*\n32,0:*\n2,30:*\n", markFont.drawn);
    EXPECT_EQ("0,10:ab \n30,10:c, \n0,40:d\n", font.drawn);
}

TEST_F(MarkedText, MarksUnderGrowTheLineBelow) {
    add(L"ab", FMT_ALIGN_LEFT, marks(FMT_SIDE_UNDER));
    text.format(100, 800);
    // Marks below leave the baseline where it is; only the part of the line beneath it grows.
    EXPECT_EQ(16, text.line(0).baseline);
    EXPECT_EQ(30, text.line(0).height);  // 16 + the descent 4 + the marks 10
    BkRecordingDrawBuf buf(100, 100);
    text.draw(&buf, 0, 0, nullptr);
    // The marks start at 20, right under the descent: baseline 16 plus 4.
    EXPECT_EQ("2,20:*\n12,20:*\n", markFont.drawn);
}

TEST_F(MarkedText, MarksTakeTheLeadingBeforeTheLineGrows) {
    // At 200 % the line holds 32 pixels above the baseline: room enough.
    add(L"ab", FMT_ALIGN_LEFT, marks(FMT_SIDE_OVER), 32);
    text.format(100, 800);
    // The marks need 26 pixels above the baseline and the doubled ascent already gives 32, so
    // neither the baseline nor the height of 40 changes.
    EXPECT_EQ(32, text.line(0).baseline);
    EXPECT_EQ(40, text.line(0).height);
}

TEST_F(MarkedText, PlainRunsBesideMarkedOnesKeepTheirPlaces) {
    text.addText(nullptr, L"xy ", 0, -1, -1, &font, FMT_ALIGN_LEFT, 16, 0);
    // With no alignment flag the run goes on in the same paragraph, so both runs share one line.
    add(L"ab", 0, marks(FMT_SIDE_OVER));
    text.format(100, 800);
    ASSERT_EQ(1u, text.lineCount());
    // One marked run lowers the baseline of the whole line, plain words included, so that all the
    // text stays level.
    EXPECT_EQ(26, text.line(0).baseline);
    BkRecordingDrawBuf buf(100, 100);
    text.draw(&buf, 0, 0, nullptr);
    // The plain run is 30 pixels wide, so the "a" is centred at 35 and its mark, half of 6 to the
    // left, starts at 32.
    EXPECT_EQ("32,0:*\n42,0:*\n", markFont.drawn);
}

TEST_F(MarkedText, UnderlineBeneathTheDescendersMakesRoomBelow) {
    FormattedDecoration low;
    low.underlineBeneath = true;
    low.lineColor = 0x0000FF;
    add(L"ab", FMT_ALIGN_LEFT | BK_TEXT_UNDERLINE, low);
    text.format(100, 800);
    // 1 pixel thick, its top row a pixel clear of the descent (4 below the
    // baseline).
    EXPECT_EQ(22, text.line(0).height);
    BkRecordingDrawBuf buf(100, 100);
    text.draw(&buf, 0, 0, nullptr);
    EXPECT_NE(std::string::npos, buf.transcript().find("fill 0 21 20 22 #0000ff\n"))
        << buf.transcript();
}

TEST_F(MarkedText, LinesTakeTheirStyleThicknessAndOffset) {
    // A thickness of 0 stands for the face's own, 1 pixel here, and the offset is added to the
    // face's place, 1 below the baseline. With an offset of 2 and a thickness of 3 the line covers
    // rows 19 to 21. Fills are given as left, top, right, bottom, with the last two exclusive.
    struct Case {
        const char* name;
        uint32_t lines;
        uint8_t style;
        int16_t thickness, offset;
        const char* fills;  // the line's fills across "abc" (30 pixels)
    };
    const Case cases[] = {
        {"solid at the face's place", BK_TEXT_UNDERLINE, FMT_LINE_SOLID, 0, 0,
         "fill 0 17 30 18 #000000\n"},
        {"thicker and lower", BK_TEXT_UNDERLINE, FMT_LINE_SOLID, 3, 2, "fill 0 19 30 22 #000000\n"},
        {"double, the second away from the text", BK_TEXT_UNDERLINE, FMT_LINE_DOUBLE, 2, 0,
         "fill 0 17 30 19 #000000\nfill 0 21 30 23 #000000\n"},
        {"dotted, in step with the page", BK_TEXT_UNDERLINE, FMT_LINE_DOTTED, 5, 0,
         "fill 0 17 5 22 #000000\nfill 10 17 15 22 #000000\nfill 20 17 25 22 #000000\n"},
        {"dashed", BK_TEXT_UNDERLINE, FMT_LINE_DASHED, 2, 0,
         "fill 0 17 6 19 #000000\nfill 10 17 16 19 #000000\nfill 20 17 26 19 #000000\n"},
        // The face's line-through: its top 6 above the baseline, 1 thick.
        {"line-through", BK_TEXT_LINE_THROUGH, FMT_LINE_SOLID, 0, 0, "fill 0 10 30 11 #000000\n"},
        {"a thicker line-through keeps its centre", BK_TEXT_LINE_THROUGH, FMT_LINE_SOLID, 3, 0,
         "fill 0 9 30 12 #000000\n"},
        {"overline on the ascent", BK_TEXT_OVERLINE, FMT_LINE_SOLID, 0, 0,
         "fill 0 1 30 2 #000000\n"},
    };
    for (const Case& c : cases) {
        // A fresh text for each case, since runs added to a shared one would pile up and the
        // earlier lines would be drawn again.
        FormattedText lines;
        lines.addText(nullptr, L"abc", 0, -1, -1, &font, FMT_ALIGN_LEFT | c.lines, 16, 0);
        FormattedDecoration decoration;
        decoration.lineStyle = c.style;
        decoration.thickness = c.thickness;
        decoration.underlineOffset = c.offset;
        lines.setRunDecoration(decoration);
        lines.format(100, 800);
        BkRecordingDrawBuf buf(100, 100);
        buf.setBackgroundColor(0xFFFFFF);
        lines.draw(&buf, 0, 0, nullptr);
        // The whole transcript is compared, so a stray extra fill fails as well. The first fill is
        // the background, and it stays 20 high even where a double line reaches row 22: an
        // ordinary underline takes no room of its own.
        EXPECT_EQ(std::string("fill 0 0 30 20 #ffffff\n") + c.fills, buf.transcript()) << c.name;
    }
}

TEST_F(MarkedText, AnUnderlineOnTheOverSideLiesAlongTheAscent) {
    // Vertical text sets an underline on its right: the line's over side.
    FormattedDecoration right;
    // On the over side a positive offset moves the line up, away from the letters, and the line
    // must make room for it.
    right.underlineSide = FMT_SIDE_OVER;
    right.underlineOffset = 2;
    add(L"ab", FMT_ALIGN_LEFT | BK_TEXT_UNDERLINE, right);
    text.format(100, 800);
    EXPECT_EQ(18, text.line(0).baseline);  // the ascent and the offset
    BkRecordingDrawBuf buf(100, 100);
    text.draw(&buf, 0, 0, nullptr);
    // The top row: baseline 18, less the ascent of 16 and the offset of 2.
    EXPECT_NE(std::string::npos, buf.transcript().find("fill 0 0 20 1 #000000\n"))
        << buf.transcript();
}

TEST_F(MarkedText, RightToLeftWordsAreLinedAcrossTheirOwnBoxes) {
    // Words of a right-to-left line stand in logical order, placed from the
    // right: the first word's line must not run back to the second.
    text.addText(nullptr, L"ab cd", 0, -1, -1, &font,
                 FMT_ALIGN_LEFT | FMT_DIR_RTL | FMT_DIR_OVERRIDE | BK_TEXT_UNDERLINE, 16, 0);
    text.format(100, 800);
    ASSERT_EQ(1u, text.lineCount());
    BkRecordingDrawBuf buf(100, 100);
    text.draw(&buf, 0, 0, nullptr);
    // One flag for each pixel column. Words may be filled in any order and in any number of
    // pieces, so only the columns covered in the end are checked.
    std::vector<bool> lined(100, false);
    std::istringstream fills(buf.transcript());
    std::string kind;
    int left, top, right, bottom;
    // Each record is a word, four numbers and a colour, and the colour is read into kind only to
    // step over it. Row 17 picks out the underline among the other fills, and the limits on x keep
    // the index inside the 100 flags.
    while (fills >> kind >> left >> top >> right >> bottom >> kind)
        if (top == 17)
            for (int x = std::max(left, 0); x < std::min(right, 100); ++x)
                lined[size_t(x)] = true;
    // Five characters of 10 pixels, the space included, so the underline must also join the two
    // words.
    for (int x = 0; x < 50; ++x)
        EXPECT_TRUE(lined[size_t(x)]) << "no underline at " << x << ":\n" << buf.transcript();
}

TEST_F(MarkedText, HostileThicknessAndOffsetAreHeld) {
    FormattedDecoration wild;
    wild.thickness = 30000;
    wild.underlineOffset = -30000;
    add(L"ab", FMT_ALIGN_LEFT | BK_TEXT_UNDERLINE, wild);
    // The values are read back without a call to format, so they must already be held within the
    // limits before any layout is done with them. The offset has the same limit in both
    // directions.
    const FormattedDecoration* held = text.decorationOf(text.item(0));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(kFormatMaxLineThickness, held->thickness);
    EXPECT_EQ(-kFormatMaxUnderlineOffset, held->underlineOffset);
}

// ------------------------------------------------------------ a real face

// Rows of a picture whose pixels are far from white.
struct InkRows {
    // Both stay -1 when no row has enough ink, so callers check top before they compare rows.
    int top = -1, bottom = -1;  // first and last inked row
};

// A row counts when at least minShare percent of its pixels between fromX and toX, toX excluded,
// are dark. Over 80 pixels a share of 1 needs one pixel and a share of 95 needs 76. Rows between
// top and bottom may be empty.
InkRows inkRows(BkColorDrawBuf& buf, int fromX, int toX, int minShare) {
    InkRows rows;
    for (int y = 0; y < buf.getHeight(); ++y) {
        int inked = 0;
        for (int x = fromX; x < toX; ++x)
            if ((buf.getPixel(x, y) & 0xFF) < 128) ++inked;
        // The share is compared by multiplying, which avoids rounding down, and the second test
        // keeps a blank row from counting when the share is 0.
        if (inked * 100 >= (toX - fromX) * minShare && inked > 0) {
            if (rows.top < 0) rows.top = y;
            rows.bottom = y;
        }
    }
    return rows;
}

class RealFaceUnderline : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests may use face without
        // checking it again.
        if (!loadBuildResources(engine)) GTEST_SKIP() << "no build fonts in " << kBuildFontDir;
        face =
            engine.fonts().GetFont(48, 400, false, css_ff_sans_serif, lString8("\"DejaVu Sans\""));
        ASSERT_FALSE(face.isNull());
    }

    // "ggg" drawn at the top left with or without an underline; returns the
    // text's baseline row.
    int draw(BkColorDrawBuf& buf, bool underline, bool beneath) {
        // Lays the text out afresh on each call, so pictures differ only in their underline. It
        // also sets width, which the tests read as the range to scan, so draw has to come before
        // inkRows.
        FormattedText text;
        text.addText(nullptr, L"ggg", 0, 0, -1, face.get(),
                     FMT_ALIGN_LEFT | (underline ? uint32_t(BK_TEXT_UNDERLINE) : 0u), 16, 0);
        FormattedDecoration decoration;
        decoration.underlineBeneath = beneath;
        text.setRunDecoration(decoration);
        text.format(300, 800);
        buf.clear(0xFFFFFF);
        buf.setBackgroundColor(0xFFFFFF);
        text.draw(&buf, 0, 0, nullptr);
        width = face->getTextWidth(L"ggg", 3);
        return text.line(0).baseline;
    }

    // Members are destroyed in reverse order, so the font reference is let go before the engine it
    // came from.
    BkEngine engine;
    BkFontRef face;
    int width = 0;
};

TEST_F(RealFaceUnderline, AutoSitsAtTheFacesPlaceAndUnderCrossesNoDescender) {
    BkColorDrawBuf plain(300, 120), autoLine(300, 120), under(300, 120);
    int baseline = draw(plain, false, false);
    draw(autoLine, true, false);
    draw(under, true, true);
    // A share of 1 finds the glyphs' own ink, down to the lowest part of the descenders. The share
    // of 95 below is more than letters with gaps between them cover, so it finds only the
    // underline.
    InkRows glyphs = inkRows(plain, 0, width, 1);
    InkRows autoRow = inkRows(autoLine, 0, width, 95);  // rows inked all across
    InkRows underRow = inkRows(under, 0, width, 95);
    // A missing line would leave -1, and the comparisons below would then report misleading rows.
    ASSERT_GE(autoRow.top, 0);
    ASSERT_GE(underRow.top, 0);
    BkDecorationMetrics metrics = face->getDecorationMetrics();
    // DejaVu Sans puts its underline a little below the baseline; the g's
    // descender reaches past it.
    EXPECT_EQ(baseline + metrics.underlineTop, autoRow.top);
    EXPECT_GT(autoRow.top, baseline);
    // The ordinary underline ends above the lowest ink of the g, so it does cross the descenders;
    // that is what the position under avoids.
    EXPECT_LT(autoRow.bottom, glyphs.bottom);
    // Both rows are inked ones, hence the 1.
    EXPECT_EQ(metrics.underlineThickness, autoRow.bottom - autoRow.top + 1);
    // Beneath the descenders: below the g's lowest ink.
    EXPECT_GT(underRow.top, glyphs.bottom);
}

// The expected numbers are the face's units scaled to the em: 90 / 2048 of 172 pixels is about
// 7.6. The margin of 1 leaves room for rounding to whole pixels.
TEST_F(RealFaceUnderline, MetricsComeFromTheFaceAndGrowWithIt) {
    BkFontRef large =
        engine.fonts().GetFont(200, 400, false, css_ff_sans_serif, lString8("\"DejaVu Sans\""));
    ASSERT_FALSE(large.isNull());
    BkDecorationMetrics small = face->getDecorationMetrics();
    BkDecorationMetrics big = large->getDecorationMetrics();
    // The face says: thickness 90 and centre -85 of its 2048 units; at 200
    // pixels of line height (1.164 em) an em is about 172 pixels.
    EXPECT_NEAR(big.underlineThickness, 7.6, 1);
    // The face gives the centre of the line, 85 / 2048 of 172 or about 7.1 below the baseline, and
    // half the thickness is taken off to reach its top. Tops count downwards from the baseline,
    // which is why the line-through's is negative.
    EXPECT_NEAR(big.underlineTop, 7.1 - 3.8, 1);
    EXPECT_GT(big.underlineThickness, small.underlineThickness);
    // The line-through's top stands 530 units above the baseline, about the
    // middle of an x.
    EXPECT_NEAR(big.strikeTop, -44.5, 1);
}

}  // namespace
