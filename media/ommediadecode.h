// Decoding a clip whole, as fast as it decodes (no clock, no device), to
// tell whether it plays and what it holds: the CLI's `media --decode`.
#ifndef OMBREL_OMMEDIADECODE_H
#define OMBREL_OMMEDIADECODE_H

#include <cstdint>
#include <string>

#include "ommediabytes.h"

// What decoding a clip found. Counts cover the whole stream.
struct OmDecodeReport {
    bool ok = false;           // it decoded to its end with sound or pictures
    std::string error;         // why not, when !ok
    std::string container;     // as the demuxer names it; empty when unknown
    std::string codec;         // the audio codec, as the decoder names it
    std::string sampleFormat;  // of the decoded sound, e.g. "S16LE"
    int rate = 0;              // Hz
    int channels = 0;
    int64_t durationMs = -1;  // as the stream states it; -1 when it does not
    uint64_t samples = 0;     // decoded sound frames (one sample per channel each)
    uint64_t videoFrames = 0;
};

// Longest a decode may go without a decoded sample or picture, ms, before it
// is given up as hung. A long clip that keeps decoding is never cut short.
const int kDecodeStallMs = 15 * 1000;

// Decodes `bytes` through playbin into sinks that count what arrives.
// startGstreamer must have succeeded.
OmDecodeReport decodeMedia(const OmMediaBytes& bytes, int stallMs = kDecodeStallMs);

#endif
