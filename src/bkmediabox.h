// The control that stands for an audio or video clip (bkmedia) on the
// page: its size in the line and its drawing. Units: pixels.
#ifndef OMBREL_BKMEDIABOX_H
#define OMBREL_BKMEDIABOX_H

#include "bkdrawbuf.h"
#include "bkfont.h"
#include "bkmedia.h"

// The control's size in em of its font: wide enough for a short title and
// the duration, two lines high. A line narrower than the control gets a
// control as wide as the line.
const int kMediaControlWidthEm = 14;
const int kMediaControlHeightEm = 2;
// Smallest control side in pixels, so that a tiny font still leaves
// something to click.
const int kMediaControlMinSide = 24;

// Width and height in pixels of the control of a clip whose label is drawn
// in `font` (null: a default size), on a line `lineWidth` pixels wide
// (0: no limit).
void getMediaControlSize(BkFont* font, int lineWidth, int* width, int* height);

// The pixel size of a video's poster picture; false (sizes untouched) for
// audio, a video without one, or a poster that cannot be read.
bool getMediaPosterSize(const ldomNode* node, int* width, int* height);

// Draws the control of the clip into `rect`: a framed box with a play glyph
// (a pause glyph while playing), the label and, once known, the duration;
// the label is cut to fit. A video with a poster picture shows the picture
// with the glyph over it instead. `font` (lent, may be null: no words)
// draws the words in the buffer's text colour.
void drawMediaControl(BkDrawBuf* buf, const bkRect& rect, const ldomNode* node, BkFont* font);

#endif
