// media BOOK: the audio and video clips of the book, one a line: the
// 1-based page its control stands on ("-" when not laid out), the element
// (audio or video), the archive path of its source and the manifest media
// type, tab-separated. With --decode each clip is decoded whole through
// GStreamer (no clock, no sound device) and `key: value` lines, indented,
// follow its line: container, codec, format, duration_ms, samples,
// video_frames, or error. Exit 1 when any clip fails to decode.
#include <string>
#include <vector>

#include "bkmedia.h"
#include "cli.h"
#include "ommediadecode.h"

namespace {

// The `media` elements in document order, walked without recursion.
std::vector<ldomElement*> findClips(ldomDocument* document) {
    std::vector<ldomElement*> clips;
    uint16_t mediaId = document ? document->findElementId(kMediaElementName) : 0;
    if (mediaId == 0) return clips;
    std::vector<std::pair<ldomNode*, int>> stack{{document->getRootNode(), 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= node->childCount()) {
            stack.pop_back();
            continue;
        }
        ldomNode* child = node->childAt(next++);
        if (!child->isElement()) continue;
        if (child->elementId() == mediaId) clips.push_back(static_cast<ldomElement*>(child));
        stack.push_back({child, 0});
    }
    return clips;
}

std::string utf8(const lString16& text) {
    return encodeUtf8(text).c_str();
}

void writeField(const char* key, const std::string& value) {
    if (!value.empty()) writeOut(std::string("  ") + key + ": " + value + "\n");
}

// Decodes one clip and writes what was found; false when it fails.
bool decodeClip(ldomDocument* document, const BkMediaInfo& clip) {
    std::string error;
    OmMediaBytes bytes = readMediaEntry(document, clip.path, error);
    if (!bytes) {
        writeField("error", error);
        return false;
    }
    OmDecodeReport report = decodeMedia(bytes);
    writeField("container", report.container);
    writeField("codec", report.codec);
    if (report.rate > 0)
        writeField("format", report.sampleFormat + " " + std::to_string(report.rate) + " Hz " +
                                 std::to_string(report.channels) + " ch");
    writeField("duration_ms", std::to_string(report.durationMs));
    writeField("samples", std::to_string(report.samples));
    if (report.rate > 0)
        writeField("decoded_ms", std::to_string(report.samples * 1000 / uint64_t(report.rate)));
    writeField("video_frames", std::to_string(report.videoFrames));
    if (!report.ok) writeField("error", report.error.empty() ? "nothing decoded" : report.error);
    return report.ok;
}

int runMedia(const CliOptions& options) {
    std::string error;
    if (options.decode && !startGstreamer(error)) {
        reportBookError(options, "cannot decode media: " + error);
        return kExitFailed;
    }
    if (!setUpEngine(options)) return kExitFailed;
    int status = kExitFailed;
    {
        BkDocView view;
        if (openLaidOutBook(view, options)) {
            status = kExitOk;
            for (ldomElement* element : findClips(view.getDocument())) {
                BkMediaInfo clip = getMediaInfo(element);
                int page = view.getPageOfPointer(DocPointer(element, 0));
                writeOut((page >= 0 ? std::to_string(page + 1) : std::string("-")) + "\t" +
                         (clip.video ? "video" : "audio") + "\t" + utf8(clip.path) + "\t" +
                         utf8(clip.mediaType) + "\n");
                if (options.decode && !decodeClip(view.getDocument(), clip)) status = kExitFailed;
            }
        }
    }
    tearDownEngine();
    return status;
}

}  // namespace

const CliCommand mediaCommand = {
    "media", "BOOK",   "the audio and video clips: page, element, source, media type",
    1,       runMedia, kOptType | kOptPage | kOptEngine | kOptMedia};
