/*
 * Keeps a clip's facts as text attributes on its `media` element and converts them to and from
 * typed values. getMediaInfo reads them all into a BkMediaInfo, and setMediaStatus writes state,
 * duration and position back under the same names, so each attribute name and state word must
 * agree on both sides. Separate helpers test media types against a fixed list and format a
 * duration for display.
 */
#include "bkmedia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// isMediaElement compares with its own narrow "media", so the two spellings have to change
// together.
const lChar16* const kMediaElementName = L"media";

namespace {

// Media types of clips the reader's decoders take; parameters are not
// looked at, the container names its codecs itself.
const char* const kPlayableTypes[] = {"audio/mpeg",  "audio/mp3",  "audio/mp4",   "audio/aac",
                                      "audio/x-m4a", "audio/ogg",  "audio/opus",  "audio/flac",
                                      "audio/wav",   "audio/wave", "audio/x-wav", "audio/webm",
                                      "video/mp4",   "video/webm", "video/ogg",   "video/x-m4v"};

// Longest duration the tree keeps, ms: a day. Beyond it a stored value is
// taken for damage.
const int64_t kMaxStoredDurationMs = 24LL * 3600 * 1000;

// An id of 0 means the document does not know the name, and the answer is then an empty string.
lString16 attributeOf(const ldomNode* node, const lChar16* name) {
    uint16_t id = node->getDocument()->findAttrId(name);
    return id ? node->attributeValue(LDOM_ANY_NS, id) : lString16();
}

// Compares with the words mediaStateName writes. Stopped is missing from the list because it is
// the fallback for an empty or unknown word.
BkMediaState stateOfName(const lString16& name) {
    for (BkMediaState state : {BkMediaState::Playing, BkMediaState::Paused, BkMediaState::Failed})
        if (name == lString16(mediaStateName(state))) return state;
    return BkMediaState::Stopped;
}

}  // namespace

bool isPlayableMediaType(const lString16& mediaType) {
    lString16 type = mediaType;
    int semicolon = type.find(lString16(L";"));
    // "Audio/OGG ; codecs=opus" is cut to "Audio/OGG ", and the trim and lowering that follow make
    // it "audio/ogg", which is in the list. Trimming before the cut would leave that blank.
    if (semicolon >= 0) type = type.substr(0, semicolon);
    type.trim();
    type.toLower();
    for (const char* playable : kPlayableTypes)
        if (type == lString16(playable)) return true;
    return false;
}

// Layout asks this of every inline element: the element's type row is at
// hand, and its name differs from "media" at the first letter mostly.
bool isMediaElement(const ldomNode* node) {
    if (!node || !node->isElement()) return false;
    const ldomElementType* type = node->getElementType();
    return type && type->name && strcmp(type->name, "media") == 0;
}

BkMediaInfo getMediaInfo(const ldomNode* node) {
    BkMediaInfo info;
    if (!isMediaElement(node)) return info;
    // The comparison is exact; a missing or different kind counts as audio.
    info.video = attributeOf(node, L"kind") == L"video";
    info.path = attributeOf(node, L"href");
    info.mediaType = attributeOf(node, L"type");
    info.label = attributeOf(node, L"label");
    info.poster = attributeOf(node, L"poster");
    lString16 duration = attributeOf(node, L"duration");
    // A missing duration keeps the default -1, meaning unknown. A stored -5 becomes 0, and
    // 90000000 becomes the day's 86400000.
    if (!duration.empty())
        info.durationMs = std::clamp<int64_t>(duration.toInt(), 0, kMaxStoredDurationMs);
    lString16 position = attributeOf(node, L"position");
    if (!position.empty())
        info.positionMs = std::clamp<int64_t>(position.toInt(), 0, kMaxStoredDurationMs);
    info.state = stateOfName(attributeOf(node, L"state"));
    return info;
}

// State and position are written on every call, the duration just when it is known. Values go in
// under namespace 0 and are read back from any namespace.
void setMediaStatus(ldomNode* node, BkMediaState state, int64_t durationMs, int64_t positionMs) {
    if (!isMediaElement(node)) return;
    ldomDocument* document = node->getDocument();
    node->setAttribute(0, document->getAttrId(L"state"), lString16(mediaStateName(state)));
    if (durationMs >= 0) {
        // Capped before the cast: a day in milliseconds, 86400000, fits an int, while an uncapped
        // 64-bit value might not.
        int64_t kept = std::min(durationMs, kMaxStoredDurationMs);
        node->setAttribute(0, document->getAttrId(L"duration"),
                           lString16::fromInt(static_cast<int>(kept)));
    }
    // Writing the empty string, rather than skipping the attribute, replaces an older position;
    // getMediaInfo then reports -1.
    lString16 position;  // empty: forgotten
    if (positionMs >= 0)
        position = lString16::fromInt(static_cast<int>(std::min(positionMs, kMaxStoredDurationMs)));
    node->setAttribute(0, document->getAttrId(L"position"), position);
}

// The table is indexed by the enum's value, so its order must follow BkMediaState. A new state
// needs a word here and a place in stateOfName.
const char* mediaStateName(BkMediaState state) {
    static const char* const names[] = {"stopped", "playing", "paused", "failed"};
    return names[static_cast<int>(state)];
}

lString16 formatMediaDuration(int64_t durationMs) {
    if (durationMs < 0) return lString16();
    // Rounds down: 59999 ms count as 59 seconds and show as "0:59".
    int64_t seconds = durationMs / 1000;
    char text[32];
    if (seconds >= 3600) {
        // 3725000 ms are 3725 seconds: 1 hour, 62 % 60 = 2 minutes and 5 seconds, printed as
        // "1:02:05".
        snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                 static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        // Minutes are not padded here: 65000 ms give "1:05".
        snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                 static_cast<long long>(seconds % 60));
    }
    return lString16(text);
}
