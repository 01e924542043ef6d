// The style sheet every book is laid out with before its own rules. The text
// is kept exactly as readers have always had it: the blanks at the ends of
// the first two lines and the double blank in the last line belong to it,
// and "justyfy", "margin-before" and "margin-after" are not understood by
// the style sheet parser, so those declarations do nothing.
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
    "body { text-align: justify; text-indent: 2em; line-height: 140% }\n"
    "cite { margin-left: 30%; margin-right: 4%; text-align: justyfy; text-indent: 0px;  "
    "margin-top: 20px; margin-bottom: 20px; font-family: Times New Roman, serif }\n"
    "table { display: table; text-indent: 0px; text-align: left; margin-top: 0.5em; "
    "margin-bottom: 0.5em }\nth { font-weight: bold; text-align: center }\n"
    "code { font-family: \"Liberation Mono\", \"DejaVu Sans Mono\", monospace; white-space: pre "
    "}\n";
