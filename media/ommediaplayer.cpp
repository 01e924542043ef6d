/*
 * Plays a clip on the first audio sink that opens and keeps a Status that poll() hands out. play()
 * builds the pipeline and starts it; pause() and resume() switch its state and note the new one at
 * once. poll() drains the bus through readMessage, refreshes the position, copies the status and
 * clears its changed flag. After an end or failure it also frees the pipeline, while the status
 * stays readable by later polls.
 */
#include "ommediaplayer.h"

#include <cstring>

namespace {

// The first sound output that opens, from the best ranked down (as
// autoaudiosink tries them, but a machine without any gets a refusal here,
// not a silent stand-in that would pass for playing). Null when none does.
GstElement* openSpeaker() {
    // The rank floor leaves out elements of rank none, which are not meant for automatic choice.
    GList* factories = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    GstElement* speaker = nullptr;
    for (GList* item = factories; item && !speaker; item = item->next) {
        GstElementFactory* factory = GST_ELEMENT_FACTORY(item->data);
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (!klass || !strstr(klass, "Sink") || !strstr(klass, "Audio")) continue;
        GstElement* candidate = gst_element_factory_create(factory, nullptr);
        if (!candidate) continue;
        // Takes over the floating reference, so the unref below destroys a rejected candidate and
        // the chosen one reaches the caller owned.
        gst_object_ref_sink(candidate);
        // Going to READY opens the device, or fails when there is none.
        if (gst_element_set_state(candidate, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
            // Closes the device again, so that playbin can open it itself.
            gst_element_set_state(candidate, GST_STATE_NULL);
            speaker = candidate;
        } else {
            gst_element_set_state(candidate, GST_STATE_NULL);
            gst_object_unref(candidate);
        }
    }
    gst_plugin_feature_list_free(factories);
    return speaker;
}

}  // namespace

OmMediaPlayer::~OmMediaPlayer() {
    stop();
}

bool OmMediaPlayer::play(const OmMediaBytes& bytes, std::string& error) {
    // Comes first so that the previous clip has let go of the sound device before openSpeaker
    // tries it.
    stop();
    status = Status();
    if (!startGstreamer(error)) return false;
    GstElement* speaker = openSpeaker();
    if (!speaker) {
        error = "no sound device could be opened";
        return false;
    }
    playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* pictures = gst_element_factory_make("fakesink", nullptr);
    if (!playbin || !pictures) {
        error = "GStreamer lacks playbin or fakesink";
        // pictures is still floating here, whereas speaker is already owned, hence the different
        // release.
        if (pictures) gst_object_unref(gst_object_ref_sink(pictures));
        gst_object_unref(speaker);
        stop();
        return false;
    }
    g_object_set(playbin, "video-sink", pictures, "audio-sink", speaker, nullptr);
    gst_object_unref(speaker);  // playbin holds it now
    feedPlaybinFrom(playbin, bytes);
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The reason is on the bus: poll() reports it.
        status.state = BkMediaState::Failed;
    } else {
        status.state = BkMediaState::Playing;
    }
    status.changed = true;
    // True even when the start failed: playbin stays loaded, so poll() can fetch the error.
    return true;
}

void OmMediaPlayer::pause() {
    if (!playbin || status.state != BkMediaState::Playing) return;
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    status.state = BkMediaState::Paused;
    status.changed = true;
}

void OmMediaPlayer::resume() {
    if (!playbin || status.state != BkMediaState::Paused) return;
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    status.state = BkMediaState::Playing;
    status.changed = true;
}

void OmMediaPlayer::stop() {
    if (!playbin) return;
    // An element must be back in NULL before its last reference goes.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    playbin = nullptr;
}

void OmMediaPlayer::readMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            status.error = failure ? failure->message : "the clip cannot be played";
            if (failure) g_error_free(failure);
            status.state = BkMediaState::Failed;
            status.changed = true;
            break;
        }
        case GST_MESSAGE_EOS:
            status.state = BkMediaState::Stopped;
            status.changed = true;
            break;
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_ASYNC_DONE: {
            // The length may become known only once data has flowed, so both messages ask again;
            // 12345678900 ns becomes 12345 ms.
            gint64 duration = -1;
            if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration) && duration >= 0 &&
                duration / GST_MSECOND != status.durationMs) {
                status.durationMs = duration / GST_MSECOND;
                status.changed = true;
            }
            break;
        }
        default:
            break;
    }
}

void OmMediaPlayer::readPosition() {
    bool going = status.state == BkMediaState::Playing || status.state == BkMediaState::Paused;
    gint64 position = -1;
    // Dividing before multiplying cuts to whole seconds: 12.7 s gives 12000 ms, so changed is not
    // raised at every poll. A failed query keeps the last known position while playing or paused;
    // in other states it becomes -1.
    if (going && gst_element_query_position(playbin, GST_FORMAT_TIME, &position) && position >= 0)
        position = position / GST_SECOND * 1000;
    else
        position = going && status.positionMs >= 0 ? status.positionMs : -1;
    if (position == status.positionMs) return;
    status.positionMs = position;
    status.changed = true;
}

OmMediaPlayer::Status OmMediaPlayer::poll() {
    if (!playbin) {
        // The copy is taken before the flag is cleared, so a pending change is reported once.
        Status idle = status;
        status.changed = false;
        return idle;
    }
    GstBus* bus = gst_element_get_bus(playbin);
    while (GstMessage* message = gst_bus_pop(bus)) {
        readMessage(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Runs after the messages, so that a clip just ended or failed gets -1.
    readPosition();
    Status now = status;
    status.changed = false;
    if (now.state == BkMediaState::Failed || now.state == BkMediaState::Stopped) stop();
    return now;
}
