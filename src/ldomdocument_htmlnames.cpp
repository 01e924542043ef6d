// The vocabulary of books read from HTML (EPUB content documents and HTML
// files): the FictionBook frame the reader walks for the description, the
// cover and the sections, then the HTML elements books use. Every content
// element keeps its text, so a section or a list item holding bare text
// loses none of it; display defaults here are refined by the HTML style
// sheet (lists, tables, headings).
#include "ldomdocument.h"

namespace {
const uint8_t B = ldomElementType::DISPLAY_BLOCK;
const uint8_t I = ldomElementType::DISPLAY_INLINE;
const uint8_t N = ldomElementType::DISPLAY_NONE;
}  // namespace

// id, name, allow text, picture object, display, white-space
const ldomElementType htmlElementTypes[] = {
    // The frame: description, body and one section per content document.
    {1, "FictionBook", false, false, B, 1},
    {2, "description", false, false, N, 1},
    {3, "title-info", false, false, B, 1},
    {4, "book-title", true, false, B, 1},
    {5, "author", false, false, B, 1},
    {6, "first-name", true, false, I, 1},
    {7, "middle-name", true, false, I, 1},
    {8, "last-name", true, false, I, 1},
    {9, "nickname", true, false, I, 1},
    {10, "lang", true, false, B, 1},
    {11, "sequence", true, false, B, 1},
    {12, "coverpage", false, false, B, 1},
    {13, "image", false, true, I, 1},
    {14, "body", false, false, B, 1},
    {15, "section", true, false, B, 1},
    // The block that holds a run of inline content beside blocks.
    {16, "run", true, false, B, 1},
    // Pictures given inline as base64 data.
    {17, "binary", true, false, N, 1},
    // Blocks.
    {20, "p", true, false, B, 1},
    {21, "div", true, false, B, 1},
    {22, "h1", true, false, B, 1},
    {23, "h2", true, false, B, 1},
    {24, "h3", true, false, B, 1},
    {25, "h4", true, false, B, 1},
    {26, "h5", true, false, B, 1},
    {27, "h6", true, false, B, 1},
    {28, "blockquote", true, false, B, 1},
    {29, "ul", true, false, B, 1},
    {30, "ol", true, false, B, 1},
    {31, "li", true, false, B, 1},
    {32, "dl", true, false, B, 1},
    {33, "dt", true, false, B, 1},
    {34, "dd", true, false, B, 1},
    {35, "pre", true, false, B, 1},
    {36, "table", true, false, B, 1},
    {37, "thead", true, false, B, 1},
    {38, "tbody", true, false, B, 1},
    {39, "tfoot", true, false, B, 1},
    {40, "tr", true, false, B, 1},
    {41, "td", true, false, B, 1},
    {42, "th", true, false, B, 1},
    {43, "caption", true, false, B, 1},
    {44, "figure", true, false, B, 1},
    {45, "figcaption", true, false, B, 1},
    {46, "hr", false, false, B, 1},
    {47, "br", false, false, B, 1},
    {48, "article", true, false, B, 1},
    {49, "aside", true, false, B, 1},
    {50, "nav", true, false, B, 1},
    {51, "header", true, false, B, 1},
    {52, "footer", true, false, B, 1},
    {53, "main", true, false, B, 1},
    {54, "address", true, false, B, 1},
    {55, "center", true, false, B, 1},
    {56, "hgroup", true, false, B, 1},
    {57, "details", true, false, B, 1},
    {58, "summary", true, false, B, 1},
    {59, "svg", true, false, B, 1},
    // Inline.
    {70, "span", true, false, I, 1},
    {71, "a", true, false, I, 1},
    {72, "em", true, false, I, 1},
    {73, "i", true, false, I, 1},
    {74, "strong", true, false, I, 1},
    {75, "b", true, false, I, 1},
    {76, "u", true, false, I, 1},
    {77, "s", true, false, I, 1},
    {78, "strike", true, false, I, 1},
    {79, "del", true, false, I, 1},
    {80, "ins", true, false, I, 1},
    {81, "small", true, false, I, 1},
    {82, "big", true, false, I, 1},
    {83, "sup", true, false, I, 1},
    {84, "sub", true, false, I, 1},
    {85, "code", true, false, I, 1},
    {86, "tt", true, false, I, 1},
    {87, "kbd", true, false, I, 1},
    {88, "samp", true, false, I, 1},
    {89, "var", true, false, I, 1},
    {90, "cite", true, false, I, 1},
    {91, "q", true, false, I, 1},
    {92, "abbr", true, false, I, 1},
    {93, "dfn", true, false, I, 1},
    {94, "mark", true, false, I, 1},
    {95, "time", true, false, I, 1},
    {96, "font", true, false, I, 1},
    {97, "label", true, false, I, 1},
    {98, "ruby", true, false, I, 1},
    {99, "rt", true, false, I, 1},
    {100, "list-marker", true, false, I, 1},
    // Not shown.
    {110, "rp", true, false, N, 1},
    {111, "script", false, false, N, 1},
    {112, "col", false, false, N, 1},
    {113, "colgroup", false, false, N, 1},
    {0, nullptr, false, false, 0, 0},
};
