// Plays one clip at a time through GStreamer's playbin, fed from memory.
// The owner polls for what happened (a timer of the window), so the player
// needs no main loop of its own and never blocks: every call returns at
// once, errors included (no sound device, damaged data).
//
// Video: its sound is played, its pictures go nowhere (no window opens).
#ifndef OMBREL_OMMEDIAPLAYER_H
#define OMBREL_OMMEDIAPLAYER_H

#include <cstdint>
#include <string>

#include "bkmedia.h"
#include "ommediabytes.h"

class OmMediaPlayer {
public:
    OmMediaPlayer() = default;
    ~OmMediaPlayer();
    OmMediaPlayer(const OmMediaPlayer&) = delete;
    OmMediaPlayer& operator=(const OmMediaPlayer&) = delete;

    // Starts the clip from its beginning, stopping the one before. False
    // with `error` set when no pipeline could be made; failures found later
    // (a missing sound device) come through poll().
    bool play(const OmMediaBytes& bytes, std::string& error);
    void pause();
    void resume();
    // Stops and frees the pipeline; no effect when nothing is loaded.
    void stop();
    bool isLoaded() const { return playbin != nullptr; }

    struct Status {
        BkMediaState state = BkMediaState::Stopped;
        int64_t durationMs = -1;  // -1 while unknown
        // Where the clip is, in whole seconds (as ms) so that a change is
        // worth a redraw; -1 when it is not playing or paused.
        int64_t positionMs = -1;
        std::string error;     // set with state Failed
        bool changed = false;  // state, duration or error differ from the last poll
    };
    // Takes the pipeline's messages since the last call. A clip that ends
    // or fails is stopped and freed.
    Status poll();

private:
    void readMessage(GstMessage* message);
    void readPosition();

    GstElement* playbin = nullptr;
    Status status;
};

#endif
