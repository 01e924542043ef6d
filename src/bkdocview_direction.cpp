// Which way the book's title and authors read and its pages turn.
#include "bkdocview.h"

void BkDocView::readDirections() {
    // Without a package to say otherwise, each text by its first strong
    // character and the pages by the book's language.
    titleDirection = firstStrongDirection(title);
    authorsDirection = firstStrongDirection(authors);
    titleLanguage.clear();
    bool rightToLeft = isRightToLeftLanguage(language);
    if (docFormat == BK_DOC_FORMAT_EPUB) {
        // A title taken from a heading or the file name has no dir of its own.
        if (!epubPackage.title.empty() && title == epubPackage.title) {
            titleDirection = epubPackage.titleDirection;
            titleLanguage = epubPackage.titleLanguage;
        }
        for (const BkEpubCreator& creator : epubPackage.creators) {
            if (!isEpubAuthor(creator)) continue;
            authorsDirection = creator.direction;
            break;
        }
        if (epubPackage.packageDirection == BkDeclaredDirection::Rtl) rightToLeft = true;
        if (epubPackage.packageDirection == BkDeclaredDirection::Ltr) rightToLeft = false;
        // Vertical-rl text reads its columns, and so its pages, from the
        // right, unless the package says otherwise.
        if (opensVerticalRl()) rightToLeft = true;
        if (epubPackage.pageProgression == BkDeclaredDirection::Rtl) rightToLeft = true;
        if (epubPackage.pageProgression == BkDeclaredDirection::Ltr) rightToLeft = false;
    }
    pageProgression = rightToLeft ? BkTextDirection::Rtl : BkTextDirection::Ltr;
}
