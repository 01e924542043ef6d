/*
 * Runs a clip through playbin into two unsynchronised sinks and reports how much came out.
 * decodeMedia builds the pipeline; its streaming threads add to a shared Counts through
 * onAudioSample and onVideoFrame, while the calling thread sits in awaitEnd, reading the bus and
 * watching the counts for a stall. Order matters at the end: the duration is queried while the
 * pipeline is up, and the counts are read once it is down.
 */
#include "ommediadecode.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <atomic>
#include <mutex>

namespace {

// Filled from the pipeline's streaming threads.
struct Counts {
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> videoFrames{0};
    std::mutex lock;  // guards the format fields
    std::string sampleFormat;
    int rate = 0;
    int channels = 0;
};

GstFlowReturn onAudioSample(GstAppSink* sink, gpointer data) {
    Counts* counts = static_cast<Counts*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstAudioInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)) && info.bpf > 0) {
        // bpf is the bytes of one frame across all channels: 4096 bytes of S16LE stereo, at 4
        // each, count as 1024.
        counts->samples += gst_buffer_get_size(buffer) / info.bpf;
        std::lock_guard<std::mutex> hold(counts->lock);
        // A rate of 0 means no format noted yet, so the first one met is kept even if it changes
        // later.
        if (counts->rate == 0) {
            counts->rate = info.rate;
            counts->channels = info.channels;
            counts->sampleFormat = gst_audio_format_to_string(GST_AUDIO_INFO_FORMAT(&info));
        }
    }
    // Buffer and caps belong to the sample, so it is released last.
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void onVideoFrame(GstElement*, GstBuffer*, GstPad*, gpointer data) {
    ++static_cast<Counts*>(data)->videoFrames;
}

GstElement* makeAudioSink(Counts& counts) {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink) return nullptr;
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
    // Raw audio caps make playbin decode before this sink; without sync, samples arrive as fast as
    // they are decoded.
    g_object_set(sink, "sync", FALSE, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = onAudioSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &counts, nullptr);
    return sink;
}

GstElement* makeVideoSink(Counts& counts) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return nullptr;
    // fakesink emits handoff only with signal-handoffs on; without it no frame would be counted.
    g_object_set(sink, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(onVideoFrame), &counts);
    return sink;
}

std::string tagText(GstTagList* tags, const char* name) {
    gchar* value = nullptr;
    // The string is a copy to free; a missing tag gives an empty text, so a later message can
    // still fill the field.
    if (!gst_tag_list_get_string(tags, name, &value) || !value) return std::string();
    std::string text(value);
    g_free(value);
    return text;
}

// What has been decoded so far: it grows while the decode makes progress.
uint64_t decodedSoFar(const Counts& counts) {
    return counts.samples + counts.videoFrames;
}

// Waits for the end or an error, keeping the tags met on the way; gives up
// once nothing more was decoded for `stallMs`.
void awaitEnd(GstElement* playbin, const Counts& counts, int stallMs, OmDecodeReport& report) {
    GstBus* bus = gst_element_get_bus(playbin);
    const auto wanted = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_TAG);
    uint64_t seen = decodedSoFar(counts);
    gint64 stalledSince = g_get_monotonic_time();
    for (bool done = false; !done;) {
        // The 100 ms timeout brings the loop round even when the bus is silent, so a stall is
        // noticed.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND, wanted);
        gint64 now = g_get_monotonic_time();
        if (decodedSoFar(counts) != seen) {
            seen = decodedSoFar(counts);
            stalledSince = now;
        }
        if (!message) {
            // The clock counts microseconds: a stallMs of 15000 becomes 15000000.
            if (now - stalledSince > gint64(stallMs) * 1000) {
                report.error = "decoding stopped making progress";
                break;
            }
            continue;
        }
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_TAG) {
            GstTagList* tags = nullptr;
            gst_message_parse_tag(message, &tags);
            if (report.codec.empty()) report.codec = tagText(tags, GST_TAG_AUDIO_CODEC);
            if (report.container.empty())
                report.container = tagText(tags, GST_TAG_CONTAINER_FORMAT);
            gst_tag_list_unref(tags);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            report.error = failure ? failure->message : "the clip does not decode";
            if (failure) g_error_free(failure);
            done = true;
        } else {
            // The filter lets three types through, so what is left here is the end of the stream.
            report.ok = true;
            done = true;
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
}

}  // namespace

OmDecodeReport decodeMedia(const OmMediaBytes& bytes, int stallMs) {
    OmDecodeReport report;
    Counts counts;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* audioSink = makeAudioSink(counts);
    GstElement* videoSink = makeVideoSink(counts);
    if (!playbin || !audioSink || !videoSink) {
        report.error = "GStreamer lacks playbin, appsink or fakesink";
        // New elements carry a floating reference; sinking it first makes the unref release them
        // properly.
        for (GstElement* element : {playbin, audioSink, videoSink})
            if (element) gst_object_unref(gst_object_ref_sink(element));
        return report;
    }
    g_object_set(playbin, "audio-sink", audioSink, "video-sink", videoSink, nullptr);
    feedPlaybinFrom(playbin, bytes);
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        report.error = "the clip does not start";
    else
        awaitEnd(playbin, counts, stallMs, report);
    gint64 duration = -1;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration) && duration >= 0)
        report.durationMs = duration / GST_MSECOND;
    // The sinks hold a pointer to the local counts, so the streaming threads must end here, before
    // it leaves scope.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    report.samples = counts.samples;
    report.videoFrames = counts.videoFrames;
    report.rate = counts.rate;
    report.channels = counts.channels;
    report.sampleFormat = counts.sampleFormat;
    // A clip can reach its end with nothing decoded; that counts as a failure.
    if (report.ok && report.samples == 0 && report.videoFrames == 0) {
        report.ok = false;
        report.error = "nothing was decoded";
    }
    return report;
}
