// Books packed with gzip (".fb2.gz", ".txt.gz", ".html.gz"): recognised by
// the gzip magic bytes and unpacked into memory with zlib, whatever the file
// is called.
#ifndef OMBREL_BKGZIP_H
#define OMBREL_BKGZIP_H

#include <cstdint>

#include "bkcontainer.h"
#include "bkstream.h"

// Hostile-input limit: unpacking stops after this many bytes (the same
// bound an archive entry has), so a small bomb cannot fill the memory.
const uint32_t BK_GZIP_MAX_UNPACKED_BYTES = BK_ZIP_MAX_ENTRY_BYTES;

// Whether the stream starts with the gzip magic bytes 1F 8B 08. The
// position is back at 0 afterwards.
bool isGzipStream(BkStream& stream);

// The unpacked bytes of a gzip stream (several members follow each other)
// as a memory stream at position 0. A damaged or cut member yields the bytes
// before the damage. Null when the stream is not gzip, nothing unpacks, or
// the data would pass `limit` bytes.
SharedRef<BkStream> openGzipStream(const SharedRef<BkStream>& packed,
                                   uint32_t limit = BK_GZIP_MAX_UNPACKED_BYTES);

#endif
