// Audio and video clips of a book as the engine sees them: which media
// types a clip may play in and the tree element a clip becomes (its control
// on the page is bkmediabox's). Playing is the shell's: the engine only
// lays the control out, draws it and tells which clip a click reached.
//
// A clip the importer found playable becomes an empty `media` element with
// these attributes: "kind" (audio or video), "href" (the archive path of the
// chosen source), "type" (its manifest media type), "label" (the title, the
// aria-label or the file name) and, for a video, "poster" (the archive path
// of its picture). The shell writes "duration" (milliseconds) and "state"
// once it knows them, and "position" (milliseconds) while the clip plays or
// is paused; they are drawn from the next draw on.
//
// Units: pixels for sizes and positions, milliseconds for durations.
#ifndef OMBREL_BKMEDIA_H
#define OMBREL_BKMEDIA_H

#include <cstdint>

#include "bkstring.h"
#include "ldomdocument.h"

// Name of the tree element a playable clip becomes.
extern const lChar16* const kMediaElementName;

// Whether a source of this media type (as the manifest states it, with or
// without parameters such as "codecs=opus") is one the reader plays: MP3,
// AAC/MP4, Ogg (Vorbis, Opus), Opus, FLAC, WAV and WebM audio; MP4, WebM
// and Ogg video. Case and blanks around the parts do not matter.
bool isPlayableMediaType(const lString16& mediaType);

enum class BkMediaState {
    Stopped,  // not played yet, or played to its end
    Playing,
    Paused,
    Failed,  // the clip could not be played (no sound device, damaged data)
};

// What the tree holds about one clip; empty fields when the element lacks
// them, durationMs -1 while unknown.
struct BkMediaInfo {
    bool video = false;
    lString16 path;       // archive path of the source
    lString16 mediaType;  // its manifest media type
    lString16 label;
    lString16 poster;  // archive path of a video's picture
    int64_t durationMs = -1;
    int64_t positionMs = -1;  // where a playing or paused clip is; -1 otherwise
    BkMediaState state = BkMediaState::Stopped;
};

// Whether the node is a `media` element.
bool isMediaElement(const ldomNode* node);
// The clip's facts; a default BkMediaInfo for a node that is not a `media`
// element.
BkMediaInfo getMediaInfo(const ldomNode* node);
// Records what the shell learned of the clip, drawn from the next draw on: a
// negative durationMs keeps the duration known before, a negative
// positionMs forgets the position. No effect on other nodes.
void setMediaStatus(ldomNode* node, BkMediaState state, int64_t durationMs,
                    int64_t positionMs = -1);
// "stopped", "playing", "paused", "failed".
const char* mediaStateName(BkMediaState state);

// "m:ss" or "h:mm:ss"; empty for a negative duration.
lString16 formatMediaDuration(int64_t durationMs);

#endif
