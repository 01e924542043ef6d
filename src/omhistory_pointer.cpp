// Where the history meets the document: positions as document pointers.
#include "ldompointer.h"
#include "omhistory.h"

Bookmark makeLastPosition(const DocPointer& position, int y, int fullHeight, int32_t now) {
    return makeLastPosition(toString(position), y, fullHeight, now);
}

DocPointer FileHistory::restorePosition(ldomDocument* document, const lString16& path,
                                        int32_t fileSize) {
    lString16 text = restorePosition(path, fileSize);
    if (text.empty() || !document) return DocPointer();
    return createPointer(document, text);
}
