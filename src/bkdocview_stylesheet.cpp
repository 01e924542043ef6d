// The style sheet every book is laid out with before its own rules. The text
// is kept as readers have always had it ("justyfy", "margin-before" and
// "margin-after" are not understood, so those declarations do nothing),
// with three mends: only note references are superscripts (the view adds
// the link colour); a title inside a poem or an epigraph does not start a
// page; wrapped verse lines are not justified and hang.
#include "bkdocview.h"

const char* const kDefaultStyleSheet =
    "image { text-align: center; text-indent: 0px } \n"
    "empty-line { height: 1em; } \n"
    "sub { vertical-align: sub; font-size: 70% }\n"
    "sup { vertical-align: super; font-size: 70% }\n"
    "body > image, section > image { text-align: center; margin-before: 1em; margin-after: 1em }\n"
    "p > image { display: inline }\n"
    "a[type=\"note\"] { vertical-align: super; font-size: 80% }\n"
    "p { margin-top:0em; margin-bottom: 0em }\n"
    "text-author { font-weight: bold; font-style: italic; margin-left: 5%}\n"
    "empty-line { height: 1em }\n"
    "epigraph { margin-left: 30%; margin-right: 4%; text-align: left; text-indent: 1px; "
    "font-style: italic; margin-top: 15px; margin-bottom: 25px; font-family: Times New Roman, "
    "serif }\n"
    "strong { font-weight: bold }\n"
    "emphasis { font-style: italic }\n"
    "title { text-align: center; text-indent: 0px; font-size: 130%; font-weight: bold; margin-top: "
    "10px; margin-bottom: 10px; font-family: Times New Roman, serif }\n"
    "subtitle { text-align: center; text-indent: 0px; font-size: 150%; margin-top: 10px; "
    "margin-bottom: 10px }\n"
    "title { page-break-before: always; page-break-inside: avoid; page-break-after: avoid; }\n"
    "poem title, epigraph title { page-break-before: auto }\n"
    "v { text-align: left; text-indent: -2em; margin-left: 2em }\n"
    "body { text-align: justify; text-indent: 2em; line-height: 140% }\n"
    "cite { margin-left: 30%; margin-right: 4%; text-align: justyfy; text-indent: 0px;  "
    "margin-top: 20px; margin-bottom: 20px; font-family: Times New Roman, serif }\n"
    "table { display: table; text-indent: 0px; text-align: left; margin-top: 0.5em; "
    "margin-bottom: 0.5em }\nth { font-weight: bold; text-align: center }\n"
    "code { font-family: \"Liberation Mono\", \"DejaVu Sans Mono\", monospace; white-space: pre "
    "}\n";

// Written for reading rather than for the web: paragraphs indented and set
// close, each content document on a new page, headings kept with what
// follows them, notes and asides set smaller.
//
// Page breaks are inherited by this engine: every element below a section
// resets them, and the section's break reaches its first line through the
// layout.
const char* const kHtmlStyleSheet =
    "p, div, run, h1, h2, h3, h4, h5, h6, blockquote, ul, ol, li, dl, dt, dd, pre, table, tr, "
    "td, th, caption, figure, figcaption, image, hr, br, article, aside, nav, header, footer, "
    "main, address, center, hgroup, details, summary, svg { page-break-before: auto; "
    "page-break-after: auto; page-break-inside: auto }\n"
    "section { page-break-before: always; text-align: justify; direction: ltr }\n"
    // Each content document's writing mode comes to its section (the html
    // and body it had are not kept): a publication's rule for body, which
    // reaches the one body of all documents, must not set them all.
    "body { writing-mode: horizontal-tb !important }\n"
    "p { text-indent: 1.5em; margin-top: 0.3em; margin-bottom: 0.3em }\n"
    "bdi { unicode-bidi: isolate } bdo { unicode-bidi: bidi-override }\n"
    "h1, h2, h3, h4, h5, h6 { font-weight: bold; text-indent: 0px; text-align: start; "
    "margin-top: 0.8em; margin-bottom: 0.5em; page-break-after: avoid; page-break-inside: avoid }\n"
    "h1 { font-size: 160% } h2 { font-size: 140% } h3 { font-size: 120% } h4 { font-size: 110% }\n"
    "h5 { font-size: 100% } h6 { font-size: 90% }\n"
    "blockquote { margin-left: 2em; margin-right: 2em; margin-top: 0.5em; margin-bottom: 0.5em }\n"
    "ul, ol { margin-left: 1.5em; margin-top: 0.3em; margin-bottom: 0.3em }\n"
    "li { display: list-item; text-indent: 0px; text-align: start }\n"
    "ul { list-style-type: disc } ul ul { list-style-type: circle } "
    "ul ul ul { list-style-type: square }\n"
    "ol { list-style-type: decimal } ol[type=\"a\"] { list-style-type: lower-alpha } "
    "ol[type=\"A\"] { list-style-type: upper-alpha } ol[type=\"i\"] { list-style-type: "
    "lower-roman } ol[type=\"I\"] { list-style-type: upper-roman }\n"
    "dl { margin-top: 0.3em; margin-bottom: 0.3em } dt { font-weight: bold; text-indent: 0px }\n"
    "dd { margin-left: 2em; text-indent: 0px }\n"
    "pre { white-space: pre; text-align: start; text-indent: 0px; margin-top: 0.5em; "
    "margin-bottom: 0.5em; font-family: \"Liberation Mono\", \"DejaVu Sans Mono\", monospace }\n"
    "code, tt, kbd, samp { font-family: \"Liberation Mono\", \"DejaVu Sans Mono\", monospace }\n"
    "table { display: table; text-indent: 0px; text-align: start; margin-top: 0.5em; "
    "margin-bottom: 0.5em }\n"
    "th { font-weight: bold; text-align: center }\n"
    "figure { margin-top: 0.8em; margin-bottom: 0.8em; text-align: center; text-indent: 0px }\n"
    "figcaption, caption { font-size: 90%; font-style: italic; text-align: center; "
    "text-indent: 0px }\n"
    "image { display: inline; text-indent: 0px }\n"
    "em, i, cite, var, dfn, address { font-style: italic }\n"
    "strong, b { font-weight: bold }\n"
    "u, ins { text-decoration: underline } s, strike, del { text-decoration: line-through }\n"
    "small { font-size: 83% } big { font-size: 117% }\n"
    "sup { vertical-align: super; font-size: 70% } sub { vertical-align: sub; font-size: 70% }\n"
    "hr { margin-top: 0.5em; margin-bottom: 0.5em }\n"
    "center { text-align: center }\n"
    "aside { font-size: 90%; margin-top: 0.5em; margin-bottom: 0.5em; text-indent: 0px }\n"
    "div, header, footer, article, nav, main { text-indent: 0px }\n"
    "damage-note { font-style: italic; text-indent: 0px; text-align: start; margin-bottom: 1em }\n"
    "math[display=\"block\"] { display: block; text-align: center; text-indent: 0px }\n";
