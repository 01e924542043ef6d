// Private to the document view's .cpp files: the screen layout in progress.
#ifndef OMBREL_BKDOCVIEW_IMP_H
#define OMBREL_BKDOCVIEW_IMP_H

#include "bkdocview.h"

// The splitter fills the view's page list; the job lays out into it.
struct BkDocView::PendingLayout {
    BkPageSplitter splitter;
    BkLayoutJob job;

    PendingLayout(BkEngine& engine, ldomDocument* document, const BkStyleSheet& sheet,
                  BkPageList* pages, int width, int height, int y0, const BkFontRef& baseFont,
                  int interline)
        : splitter(pages, height),
          job(engine, document, sheet, splitter, width, y0, baseFont, interline) {}
};

#endif
