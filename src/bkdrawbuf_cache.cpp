// Pictures kept at the size they are drawn: a least-recently-drawn list with
// a budget of entries and bytes.
#include <algorithm>
#include <list>
#include <memory>
#include <vector>

#include "bkdrawbuf.h"
#include "ldomdocument.h"

namespace {

// Pixels of a picture at its drawn size; a row never decoded (a damaged
// picture) is left fully transparent, so it draws as nothing, as before.
struct ScaledPixels {
    int width = 0;
    int height = 0;
    bool damaged = false;
    std::vector<uint32_t> pixels;
};

const uint32_t kTransparent = 0xFF000000u;

// Fills a ScaledPixels through the scaler drawImage uses, so the cached
// picture drawn 1:1 gives the pixels the picture drawn directly gives.
class ScalingCallback : public BkImageDecoderCallback {
public:
    ScalingCallback(ScaledPixels& target, int srcWidth, int srcHeight)
        : target(target),
          scaler(srcWidth, srcHeight, target.width, target.height, {0, target.width},
                 {0, target.height}, [&target](int row, const uint32_t* pixels) {
                     std::copy(pixels, pixels + target.width,
                               target.pixels.begin() + ptrdiff_t(row) * target.width);
                 }) {}
    void OnStartDecode(BkImageSource*) override {}
    void OnEndDecode(BkImageSource*, bool errors) override { target.damaged = errors; }
    bool OnLineDecoded(BkImageSource*, int y, const uint32_t* row) override {
        scaler.addSourceRow(y, row);
        return true;
    }

private:
    ScaledPixels& target;
    BkPictureScaler scaler;
};

// A cached picture as a source: its rows come from memory.
class CachedPictureSource : public BkImageSource {
public:
    CachedPictureSource(ldomNode* node, std::shared_ptr<const ScaledPixels> picture)
        : node(node), picture(std::move(picture)) {}
    ldomNode* getSourceNode() override { return node; }
    SharedRef<BkStream> getSourceStream() override { return SharedRef<BkStream>(); }
    int getWidth() override { return picture->width; }
    int getHeight() override { return picture->height; }
    bool decode(BkImageDecoderCallback* callback) override {
        if (!callback) return true;
        callback->OnStartDecode(this);
        for (int y = 0; y < picture->height; ++y) {
            const uint32_t* row = picture->pixels.data() + size_t(y) * size_t(picture->width);
            if (!callback->OnLineDecoded(this, y, row)) break;
        }
        callback->OnEndDecode(this, picture->damaged);
        return !picture->damaged;
    }

private:
    ldomNode* node;
    std::shared_ptr<const ScaledPixels> picture;
};

// What a drawn picture is known by: the document (its serial number, never
// reused within a run), the node there and the drawn size.
struct PictureKey {
    uint64_t document;
    const void* node;
    int width;
    int height;
};

struct CacheEntry {
    PictureKey key;
    std::shared_ptr<const ScaledPixels> picture;
    size_t bytes() const { return picture->pixels.size() * sizeof(uint32_t); }
};

bool sameKey(const PictureKey& a, const PictureKey& b) {
    return a.document == b.document && a.node == b.node && a.width == b.width &&
           a.height == b.height;
}

class PictureCache {
public:
    std::shared_ptr<const ScaledPixels> find(const PictureKey& key) {
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (!sameKey(entry->key, key)) continue;
            entries.splice(entries.begin(), entries, entry);  // most recent first
            return entries.front().picture;
        }
        return nullptr;
    }

    void store(const PictureKey& key, std::shared_ptr<const ScaledPixels> picture) {
        entries.push_front(CacheEntry{key, std::move(picture)});
        bytes += entries.front().bytes();
        while (entries.size() > size_t(kMaxCachedPictures) || bytes > kPictureCacheBytes) {
            bytes -= entries.back().bytes();
            entries.pop_back();
        }
    }

    void clear() {
        entries.clear();
        bytes = 0;
    }

    uint64_t decodes = 0;

private:
    std::list<CacheEntry> entries;
    size_t bytes = 0;
};

PictureCache& cache() {
    static PictureCache instance;
    return instance;
}

}  // namespace

BkImageSourceRef getScaledPicture(const BkImageSourceRef& picture, int width, int height) {
    ldomNode* node = picture.isNull() ? nullptr : picture->getSourceNode();
    if (!node || width <= 0 || height <= 0) return picture;
    PictureKey key{node->getDocument()->getSerial(), node, width, height};
    if (std::shared_ptr<const ScaledPixels> known = cache().find(key))
        return BkImageSourceRef(new CachedPictureSource(node, known));
    const int srcWidth = picture->getWidth(), srcHeight = picture->getHeight();
    uint64_t bytes = uint64_t(width) * uint64_t(height) * sizeof(uint32_t);
    if (bytes > kPictureCacheBytes || srcWidth <= 0 || srcHeight <= 0) return picture;
    auto scaled = std::make_shared<ScaledPixels>();
    scaled->width = width;
    scaled->height = height;
    scaled->pixels.assign(size_t(width) * size_t(height), kTransparent);
    ScalingCallback scaling(*scaled, srcWidth, srcHeight);
    picture->decode(&scaling);
    ++cache().decodes;
    cache().store(key, scaled);
    return BkImageSourceRef(new CachedPictureSource(node, scaled));
}

void clearPictureCache() {
    cache().clear();
}

uint64_t pictureCacheDecodes() {
    return cache().decodes;
}
