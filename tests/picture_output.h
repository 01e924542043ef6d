// Pictures that tests draw for a person to look at (sheets of faces, decoded
// book pictures) are written only on request, so that a test run leaves no
// files behind: OMBREL_TEST_PICTURES=1 keeps them in the build folder.
#ifndef OMBREL_TESTS_PICTURE_OUTPUT_H
#define OMBREL_TESTS_PICTURE_OUTPUT_H

#include <cstdlib>
#include <string>

#include "bkdrawbuf.h"

inline bool picturesRequested() {
    const char* request = std::getenv("OMBREL_TEST_PICTURES");
    return request && std::string(request) == "1";
}

// Writes the buffer as BUILD_DIR/name when pictures are requested. False only
// when a requested picture could not be written.
inline bool keepPicture(BkDrawBuf& buf, const std::string& name) {
    if (!picturesRequested()) return true;
    return writeDrawBufPng(buf, (std::string(OMBREL_BUILD_DIR) + "/" + name).c_str());
}

#endif
