// A clip's bytes read out of the book, and GStreamer's playbin fed from
// them through an appsrc: the book's media never reach a file. Shared by
// the player of the reader window and the CLI's decoder.
#ifndef OMBREL_OMMEDIABYTES_H
#define OMBREL_OMMEDIABYTES_H

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bkstring.h"

class ldomDocument;

// Largest clip read into memory, bytes; a larger entry is refused.
const uint32_t kMaxMediaBytes = 256u * 1024 * 1024;

typedef std::shared_ptr<const std::vector<uint8_t>> OmMediaBytes;

// The archive entry at `path` of the document's resources, read whole; null
// with `error` set when it is missing, unreadable or larger than
// kMaxMediaBytes.
OmMediaBytes readMediaEntry(ldomDocument* document, const lString16& path, std::string& error);

// Points a new playbin at `bytes` (kept alive while the pipeline lives),
// seekable, so that containers with their index at the end (MP4) play.
void feedPlaybinFrom(GstElement* playbin, const OmMediaBytes& bytes);

// Starts GStreamer once per process (safe to call again). False with
// `error` set when it cannot start.
bool startGstreamer(std::string& error);

#endif
