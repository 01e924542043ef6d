/*
 * Loads a clip from the document's resources into a shared byte vector and serves it to playbin
 * through an appsrc. When playbin creates its source, onSourceSetup attaches a FeedState holding
 * the clip and a read offset. From then on onNeedData pushes the next piece and advances the
 * offset, while onSeekData moves it; the lock keeps the two apart. Shared ownership keeps the
 * bytes alive until the signal connection and the appsrc have let go.
 */
#include "ommediabytes.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <mutex>

#include "bkcontainer.h"
#include "ldomdocument.h"

namespace {

// Bytes handed to the pipeline per request, unless it asks for a size.
const uint32_t kFeedChunkBytes = 64 * 1024;

// What one appsrc reads: the clip and where the pipeline reads next. The
// pipeline asks for data and seeks from its own threads.
struct FeedState {
    OmMediaBytes bytes;
    std::mutex lock;
    uint64_t offset = 0;
};

void onNeedData(GstAppSrc* source, guint length, gpointer data) {
    FeedState* feed = static_cast<FeedState*>(data);
    std::lock_guard<std::mutex> hold(feed->lock);
    uint64_t size = feed->bytes->size();
    if (feed->offset >= size) {
        gst_app_src_end_of_stream(source);
        return;
    }
    // A length of 0 means the default chunk, and the rest of the clip caps it: with 100000 bytes
    // and offset 65536, 34464 are sent.
    uint64_t count = std::min<uint64_t>(length ? length : kFeedChunkBytes, size - feed->offset);
    // The buffer gets its own copy, so it may outlive the feed.
    GstBuffer* buffer = gst_buffer_new_memdup(feed->bytes->data() + feed->offset, count);
    GST_BUFFER_OFFSET(buffer) = feed->offset;
    feed->offset += count;
    gst_app_src_push_buffer(source, buffer);  // takes the buffer
}

gboolean onSeekData(GstAppSrc*, guint64 offset, gpointer data) {
    FeedState* feed = static_cast<FeedState*>(data);
    std::lock_guard<std::mutex> hold(feed->lock);
    // An offset equal to the size is accepted; the next request then ends the stream.
    if (offset > feed->bytes->size()) return FALSE;
    feed->offset = offset;
    return TRUE;
}

void deleteFeed(gpointer data) {
    delete static_cast<FeedState*>(data);
}

void deleteBytes(gpointer data, GClosure*) {
    delete static_cast<OmMediaBytes*>(data);
}

// playbin made its source for "appsrc://": it reads the clip, seekable.
void onSourceSetup(GstElement*, GstElement* source, gpointer data) {
    if (!GST_IS_APP_SRC(source)) return;
    const OmMediaBytes& bytes = *static_cast<OmMediaBytes*>(data);
    GstAppSrc* appsrc = GST_APP_SRC(source);
    gst_app_src_set_stream_type(appsrc, GST_APP_STREAM_TYPE_RANDOM_ACCESS);
    gst_app_src_set_size(appsrc, gint64(bytes->size()));
    g_object_set(source, "format", GST_FORMAT_BYTES, nullptr);
    FeedState* feed = new FeedState;
    feed->bytes = bytes;
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = onNeedData;
    callbacks.seek_data = onSeekData;
    gst_app_src_set_callbacks(appsrc, &callbacks, feed, deleteFeed);
}

}  // namespace

OmMediaBytes readMediaEntry(ldomDocument* document, const lString16& path, std::string& error) {
    const SharedRef<BkContainer>& resources =
        document ? document->getResources() : SharedRef<BkContainer>();
    SharedRef<BkStream> stream = resources.isNull()
                                     ? SharedRef<BkStream>()
                                     : resources->openStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) {
        error = "the clip is missing from the book";
        return nullptr;
    }
    uint64_t size = stream->getSize();
    // Checked before allocating; the limit also keeps the size within the 32-bit casts below.
    if (size > kMaxMediaBytes) {
        error = "the clip is too large to play";
        return nullptr;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(size));
    uint32_t filled = 0;
    // Short reads are continued; a read that yields nothing ends the loop, since its result code
    // is not looked at.
    while (filled < size) {
        uint32_t got = 0;
        stream->read(bytes->data() + filled, uint32_t(size) - filled, &got);
        if (got == 0) break;  // an entry damaged at its end gives what it can
        filled += got;
    }
    // An entry of size 0 ends here too.
    if (filled == 0) {
        error = "the clip cannot be read from the book";
        return nullptr;
    }
    // Drops the zero-filled tail: 700 bytes read of a stated 1000 leave 700.
    bytes->resize(filled);
    return bytes;
}

void feedPlaybinFrom(GstElement* playbin, const OmMediaBytes& bytes) {
    g_object_set(playbin, "uri", "appsrc://", nullptr);
    // The connection owns this copy of the shared pointer; deleteBytes drops it when the handler
    // is disconnected or playbin is destroyed.
    g_signal_connect_data(playbin, "source-setup", G_CALLBACK(onSourceSetup),
                          new OmMediaBytes(bytes), deleteBytes, GConnectFlags(0));
}

bool startGstreamer(std::string& error) {
    GError* failure = nullptr;
    if (gst_init_check(nullptr, nullptr, &failure)) return true;
    error = failure ? failure->message : "GStreamer does not start";
    if (failure) g_error_free(failure);
    return false;
}
