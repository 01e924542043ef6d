// The vocabulary of books read from HTML (EPUB content documents and HTML
// files): the FictionBook frame the reader walks for the description, the
// cover and the sections, then the HTML elements books use. Every content
// element keeps its text, so a section or a list item holding bare text
// loses none of it; display defaults here are refined by the HTML style
// sheet (lists, tables, headings). White space is inherited (0), so that
// code inside a `pre` keeps its lines.
#include "ldomdocument.h"

namespace {
const uint8_t B = ldomElementType::DISPLAY_BLOCK;
const uint8_t I = ldomElementType::DISPLAY_INLINE;
const uint8_t N = ldomElementType::DISPLAY_NONE;
}  // namespace

// id, name, allow text, picture object, display, white-space (0: inherited)
const ldomElementType htmlElementTypes[] = {
    // The frame: description, body and one section per content document.
    {1, "FictionBook", false, false, B, 0},
    {2, "description", false, false, N, 0},
    {3, "title-info", false, false, B, 0},
    {4, "book-title", true, false, B, 0},
    {5, "author", false, false, B, 0},
    {6, "first-name", true, false, I, 0},
    {7, "middle-name", true, false, I, 0},
    {8, "last-name", true, false, I, 0},
    {9, "nickname", true, false, I, 0},
    {10, "lang", true, false, B, 0},
    {11, "sequence", true, false, B, 0},
    {12, "coverpage", false, false, B, 0},
    {13, "image", true, true, I, 0},  // text: a description shown when undrawable
    {14, "body", false, false, B, 0},
    {15, "section", true, false, B, 0},
    // The block that holds a run of inline content beside blocks.
    {16, "run", true, false, B, 0},
    // Pictures given inline as base64 data.
    {17, "binary", true, false, N, 0},
    // Blocks.
    {20, "p", true, false, B, 0},
    {21, "div", true, false, B, 0},
    {22, "h1", true, false, B, 0},
    {23, "h2", true, false, B, 0},
    {24, "h3", true, false, B, 0},
    {25, "h4", true, false, B, 0},
    {26, "h5", true, false, B, 0},
    {27, "h6", true, false, B, 0},
    {28, "blockquote", true, false, B, 0},
    {29, "ul", true, false, B, 0},
    {30, "ol", true, false, B, 0},
    {31, "li", true, false, B, 0},
    {32, "dl", true, false, B, 0},
    {33, "dt", true, false, B, 0},
    {34, "dd", true, false, B, 0},
    {35, "pre", true, false, B, 0},
    {36, "table", true, false, B, 0},
    {37, "thead", true, false, B, 0},
    {38, "tbody", true, false, B, 0},
    {39, "tfoot", true, false, B, 0},
    {40, "tr", true, false, B, 0},
    {41, "td", true, false, B, 0},
    {42, "th", true, false, B, 0},
    {43, "caption", true, false, B, 0},
    {44, "figure", true, false, B, 0},
    {45, "figcaption", true, false, B, 0},
    {46, "hr", false, false, B, 0},
    {47, "br", false, false, B, 0},
    {48, "article", true, false, B, 0},
    {49, "aside", true, false, B, 0},
    {50, "nav", true, false, B, 0},
    {51, "header", true, false, B, 0},
    {52, "footer", true, false, B, 0},
    {53, "main", true, false, B, 0},
    {54, "address", true, false, B, 0},
    {55, "center", true, false, B, 0},
    {56, "hgroup", true, false, B, 0},
    {57, "details", true, false, B, 0},
    {58, "summary", true, false, B, 0},
    {59, "svg", true, false, B, 0},
    // Inline.
    {70, "span", true, false, I, 0},
    {71, "a", true, false, I, 0},
    {72, "em", true, false, I, 0},
    {73, "i", true, false, I, 0},
    {74, "strong", true, false, I, 0},
    {75, "b", true, false, I, 0},
    {76, "u", true, false, I, 0},
    {77, "s", true, false, I, 0},
    {78, "strike", true, false, I, 0},
    {79, "del", true, false, I, 0},
    {80, "ins", true, false, I, 0},
    {81, "small", true, false, I, 0},
    {82, "big", true, false, I, 0},
    {83, "sup", true, false, I, 0},
    {84, "sub", true, false, I, 0},
    {85, "code", true, false, I, 0},
    {86, "tt", true, false, I, 0},
    {87, "kbd", true, false, I, 0},
    {88, "samp", true, false, I, 0},
    {89, "var", true, false, I, 0},
    {90, "cite", true, false, I, 0},
    {91, "q", true, false, I, 0},
    {92, "abbr", true, false, I, 0},
    {93, "dfn", true, false, I, 0},
    {94, "mark", true, false, I, 0},
    {95, "time", true, false, I, 0},
    {96, "font", true, false, I, 0},
    {97, "label", true, false, I, 0},
    {98, "ruby", true, false, I, 0},
    {99, "rt", true, false, I, 0},
    {100, "bdi", true, false, I, 0},
    // A MathML formula, read as running text.
    {101, "math", true, false, I, 0},
    // An audio or video clip with a playable source, drawn as its control.
    {103, "media", false, false, I, 0},
    // What the reader says about a content document it could not read whole.
    {102, "damage-note", true, false, B, 0},
    // Inline: a run set against its letters' direction.
    {104, "bdo", true, false, I, 0},
    // Not shown.
    {110, "rp", true, false, N, 0},
    {111, "script", false, false, N, 0},
    {112, "col", false, false, N, 0},
    {113, "colgroup", false, false, N, 0},
    {0, nullptr, false, false, 0, 0},
};
