/*
 * Reads the base64 text below an element as a seekable stream of bytes and finds the picture that
 * a picture element refers to. The constructor gathers the text nodes and learns the decoded size;
 * after that read and seek both pull through deliver, which asks refill for more when the small
 * buffer has run out. Counting and decoding are separate passes that must follow the same rules,
 * because the size limits what deliver hands out.
 */
#include "ldombinary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "bkencoding.h"
#include "bkimage.h"

namespace {

// Bytes that `sextets` alphabet characters decode to, the last group
// counted as if it were padded.
uint32_t decodedBytes(uint32_t sextets) {
    // One sextet left over holds 6 bits and so no whole byte, two hold one byte, three hold two.
    // Ten sextets give 10 / 4 * 3 + 1 = 7 bytes.
    static const uint32_t tailBytes[4] = {0, 0, 1, 2};
    return sextets / 4 * 3 + tailBytes[sextets % 4];
}

// Decoded sizes by document serial and element.
class BinarySizeCache {
public:
    bool find(const ldomNode* element, uint32_t& size) const {
        auto found = sizes.find(keyOf(element));
        if (found == sizes.end()) return false;
        size = found->second;
        return true;
    }
    void store(const ldomNode* element, uint32_t size) {
        if (sizes.size() >= kMaxCachedBinarySizes) sizes.clear();
        sizes[keyOf(element)] = size;
    }

private:
    // The serial tells documents apart when a later one gets an element at an address that a
    // deleted one used.
    typedef std::pair<uint64_t, const ldomNode*> Key;
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<uint64_t>()(key.first) ^ std::hash<const void*>()(key.second);
        }
    };
    static Key keyOf(const ldomNode* element) {
        return Key(element->getDocument()->getSerial(), element);
    }
    std::unordered_map<Key, uint32_t, KeyHash> sizes;
};

BinarySizeCache& binarySizes() {
    static BinarySizeCache cache;
    return cache;
}

}  // namespace

BkBase64NodeStream::BkBase64NodeStream(ldomNode* binaryElement) : element(binaryElement) {
    if (element) {
        element->forEachNode([this](ldomNode* node) {
            if (node->isText()) texts.push_back(static_cast<const ldomText*>(node));
        });
    }
    // The test of `element` has to come first, because the cache key asks the element for its
    // document.
    if (!element || !binarySizes().find(element, size)) {
        size = countDecodedBytes();
        if (element) binarySizes().store(element, size);
    }
}

// Applies the rules of refill without building bytes: stop at the first "=", pass over characters
// outside the alphabet. "QUJD RA==" has six sextets before the "=", hence 3 + 1 = 4 bytes.
uint32_t BkBase64NodeStream::countDecodedBytes() const {
    // Characters above 127 take only bytes of 0x80 and more in UTF-8, so the
    // stored bytes can be scanned as they are.
    uint32_t sextets = 0;
    bool ended = false;
    for (const ldomText* text : texts) {
        ldomTextBytes utf8 = text->getUtf8();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(utf8.c_str());
        for (int i = 0; i < utf8.length() && !ended; ++i) {
            if (bytes[i] == '=')
                ended = true;
            else if (base64Value(bytes[i]) >= 0)
                ++sextets;
        }
        if (ended) break;
    }
    return decodedBytes(sextets);
}

// The list ascends, so the last entry not past the target is the nearest start; with none the
// decoder begins from zero. The caller decodes the rest of the way.
void BkBase64NodeStream::rewindTo(uint32_t target) {
    Checkpoint start = {0, 0, 0, false, 0, 0};
    for (const Checkpoint& checkpoint : checkpoints) {
        if (checkpoint.position > target) break;
        start = checkpoint;
    }
    position = start.position;
    textIndex = start.textIndex;
    charIndex = start.charIndex;
    finished = start.finished;
    accumulator = start.accumulator;
    sextets = start.sextets;
    bufferLength = 0;
    bufferPos = 0;
}

// A full buffer holds 126 bytes, so the first checkpoint lands at 16506, the first multiple of 126
// not below 16384. Going over old ground after a backward seek adds nothing, as `position` is then
// below the next mark; this keeps the list ascending.
void BkBase64NodeStream::noteCheckpoint() {
    uint32_t next =
        checkpoints.empty() ? CHECKPOINT_BYTES : checkpoints.back().position + CHECKPOINT_BYTES;
    if (position < next) return;
    checkpoints.push_back(
        Checkpoint{position, textIndex, charIndex, finished, accumulator, sextets});
}

// Each group of four sextets leaves as three bytes, high byte first: "QUJD" is 16, 20, 9, 3, which
// makes 0x414243, the bytes "ABC".
void BkBase64NodeStream::addSextet(int value) {
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    if (++sextets < 4) return;
    buffer[bufferLength++] = static_cast<unsigned char>(accumulator >> 16);
    buffer[bufferLength++] = static_cast<unsigned char>(accumulator >> 8);
    buffer[bufferLength++] = static_cast<unsigned char>(accumulator);
    accumulator = 0;
    sextets = 0;
}

// Two sextets are 12 bits with 4 of padding, three are 18 bits with 2. "RA" is 17, 0, so 0x440 >>
// 4 = 0x44. A single sextet yields nothing, in step with decodedBytes.
void BkBase64NodeStream::flushPending() {
    if (sextets == 2) {
        buffer[bufferLength++] = static_cast<unsigned char>(accumulator >> 4);
    } else if (sextets == 3) {
        buffer[bufferLength++] = static_cast<unsigned char>(accumulator >> 10);
        buffer[bufferLength++] = static_cast<unsigned char>(accumulator >> 2);
    }
    accumulator = 0;
    sextets = 0;
}

bool BkBase64NodeStream::refill() {
    // All buffered bytes are delivered: the state stands at `position`.
    noteCheckpoint();
    bufferLength = 0;
    bufferPos = 0;
    // A group of four sextets adds three bytes, the pending ones at the end
    // at most two: stop while there is still room for either.
    while (!finished && bufferLength <= BUFFER_BYTES - 3) {
        if (textIndex >= texts.size()) {
            flushPending();
            finished = true;
            break;
        }
        ldomTextBytes utf8 = texts[textIndex]->getUtf8();
        // Pending sextets carry over to the next text node, so a group may straddle two of them.
        if (charIndex >= utf8.length()) {
            ++textIndex;
            charIndex = 0;
            continue;
        }
        unsigned char ch = static_cast<unsigned char>(utf8[charIndex++]);
        if (ch == '=') {
            flushPending();
            finished = true;
            break;
        }
        int value = base64Value(ch);
        if (value >= 0) addSextet(value);
    }
    return bufferLength > 0;
}

uint32_t BkBase64NodeStream::deliver(unsigned char* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count && position < size) {
        if (bufferPos == bufferLength && !refill()) break;
        uint32_t chunk = std::min<uint32_t>(count - done, uint32_t(bufferLength - bufferPos));
        // Keeps `position` from passing `size`, so that the unsigned differences here cannot wrap.
        chunk = std::min(chunk, size - position);
        if (out) memcpy(out + done, buffer + bufferPos, chunk);
        bufferPos += static_cast<int>(chunk);
        position += chunk;
        done += chunk;
    }
    return done;
}

BkStreamResult BkBase64NodeStream::read(void* out, uint32_t count, uint32_t* bytesRead) {
    uint32_t done = out ? deliver(static_cast<unsigned char*>(out), count) : 0;
    if (bytesRead) *bytesRead = done;
    if (done == count) return BK_RES_OK;
    // A short read counts as good only at the end: on a 4-byte stream a read of 10 gives 4 bytes
    // and BK_RES_OK, the next one 0 bytes and BK_RES_FAIL.
    return done > 0 && position >= size ? BK_RES_OK : BK_RES_FAIL;
}

BkStreamResult BkBase64NodeStream::seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) {
    uint32_t target = 0;
    if (!seekTarget(offset, origin, position, size, BK_UNKNOWN_FAILS, target)) return BK_RES_FAIL;
    if (target < position) rewindTo(target);
    deliver(nullptr, target - position);
    if (newPos) *newPos = position;
    return position == target ? BK_RES_OK : BK_RES_FAIL;
}

SharedRef<BkStream> createBinaryStream(ldomNode* element) {
    if (!element) return SharedRef<BkStream>();
    BkBase64NodeStream* stream = new BkBase64NodeStream(element);
    // The reference takes hold of the stream before the size test, so the early return frees it.
    SharedRef<BkStream> ref(stream);
    if (stream->getSize() == 0) return SharedRef<BkStream>();
    return ref;
}

namespace {

// The picture reference of a picture element; empty for any other node.
lString16 imageHref(ldomNode* imageElement) {
    if (!imageElement || !imageElement->isElement()) return lString16();
    const ldomElementType* type = imageElement->getElementType();
    if (!type || !type->isObject) return lString16();
    ldomDocument* document = imageElement->getDocument();
    uint16_t hrefId = document->getAttrId(L"href");
    // Books use xlink:href as the format asks, l:href by habit, and now and
    // then a bare href or a prefix of their own.
    const int namespaces[] = {document->getNsId(L"xlink"), document->getNsId(L"l"), 0, LDOM_ANY_NS};
    for (int ns : namespaces)
        if (imageElement->hasAttribute(ns, hrefId)) return imageElement->attributeValue(ns, hrefId);
    return lString16();
}

}  // namespace

ldomElement* findBinaryElement(ldomNode* imageElement) {
    lString16 href = imageHref(imageElement);
    if (href.length() < 2 || href[0] != '#') return nullptr;
    ldomDocument* document = imageElement->getDocument();
    // "#cover" is looked up as "cover". The search does not add the text to the value table, so a
    // dangling reference leaves the document as it was.
    uint32_t valueIndex = document->findValueIndex(href.substr(1, href.length() - 1));
    if (valueIndex == lxmlDocBase::NO_VALUE_INDEX) return nullptr;
    ldomElement* target = document->getElementById(valueIndex);
    if (!target || target->elementId() != document->findElementId(L"binary")) return nullptr;
    return target;
}

BkImageSourceRef createNodeImageSource(ldomNode* node) {
    if (!node || !node->isElement()) return BkImageSourceRef();
    return createStreamImageSource(node, createBinaryStream(node));
}

BkImageSourceRef getObjectImage(ldomNode* imageElement) {
    ldomElement* binary = findBinaryElement(imageElement);
    if (binary) {
        SharedRef<BkStream> stream = createBinaryStream(binary);
        // A binary that is there but empty ends the search; the archive is not tried in its place.
        if (stream.isNull()) return BkImageSourceRef();
        return createStreamImageSource(binary, stream);
    }
    // A book read from an archive names its pictures by their entry path.
    const SharedRef<BkContainer>& resources =
        imageElement ? imageElement->getDocument()->getResources() : SharedRef<BkContainer>();
    if (resources.isNull()) return BkImageSourceRef();
    lString16 path = imageHref(imageElement);
    if (path.empty() || path[0] == '#') return BkImageSourceRef();
    SharedRef<BkStream> stream = resources->openStream(path.c_str(), BK_OM_READ);
    if (stream.isNull()) return BkImageSourceRef();
    return createStreamImageSource(imageElement, stream);
}
