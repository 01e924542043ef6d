// Resources built into the program: the toolbar icon archive (a ZIP of
// stored PNG entries "icons/SIZE/NAME.png", generated at build time from
// data/icons.list) and the 32x32 window icon.
#ifndef OMBREL_OM3RESOURCES_H
#define OMBREL_OM3RESOURCES_H

#include "bkcontainer.h"
#include "bkref.h"

extern const unsigned char om3IconArchive[];
extern const unsigned int om3IconArchiveSize;

// The opened icon archive; empty before start-up, after shutdown, or when the
// built-in bytes are no archive.
extern SharedRef<BkContainer> resourceArchive;

// The window icon: 32x32, three colours (transparent, black, white).
extern const char* const* const om3WindowIconRows;

#endif
