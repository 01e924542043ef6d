// Pictures carried inside a book: the base64 text of a `binary` element read
// as a byte stream, and the lookup from a picture element's "#id" reference
// to that element and its decoded picture.
//
// Decoding forgives what real books hold: characters outside the base64
// alphabet (line breaks, blanks, stray bytes) are skipped, a body split over
// several text nodes decodes as one, "=" ends the data, and a body cut short
// yields every whole byte its last characters hold.
#ifndef OMBREL_LDOMBINARY_H
#define OMBREL_LDOMBINARY_H

#include <cstdint>
#include <vector>

#include "bkdrawbuf.h"
#include "bkstream.h"
#include "ldomdocument.h"

// A read-only stream over the decoded base64 text below an element. The
// element is lent and must outlive the stream (the document owns it).
class BkBase64NodeStream : public BkNamedStream {
public:
    // Bytes decoded ahead of the reader.
    static const int BUFFER_BYTES = 128;

    // Decoded bytes between two places a backward seek can start from.
    static const uint32_t CHECKPOINT_BYTES = 16 * 1024;

    // Counts the decoded size (or takes it from the cache of sizes, see
    // kMaxCachedBinarySizes); the stream then stands at 0.
    explicit BkBase64NodeStream(ldomNode* element);

    using BkStream::getSize;
    uint32_t getSize() override { return size; }
    // Forward moves decode and drop; backward moves start again from the
    // last place passed before the target (every CHECKPOINT_BYTES), not
    // from the first text node. BK_RES_FAIL for a target before 0 or past
    // the size.
    BkStreamResult seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) override;
    BkStreamResult setSize(uint32_t) override { return BK_RES_NOT_IMPLEMENTED; }
    // BK_RES_OK with the count read; when the data runs out first, BK_RES_OK
    // if some bytes came and the end was reached, else BK_RES_FAIL (so a
    // read at the end fails with 0 bytes).
    BkStreamResult read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    BkStreamResult write(const void*, uint32_t, uint32_t*) override {
        return BK_RES_NOT_IMPLEMENTED;
    }
    bool eof() override { return position >= size; }

private:
    // The decoder's state at a decoded position, with nothing buffered.
    struct Checkpoint {
        uint32_t position;
        size_t textIndex;
        int charIndex;
        bool finished;
        uint32_t accumulator;
        int sextets;
    };

    // Goes back to the last checkpoint at or before `target` (the start
    // when there is none).
    void rewindTo(uint32_t target);
    void noteCheckpoint();
    uint32_t countDecodedBytes() const;
    // Decodes into the buffer until it is nearly full or the data ends;
    // false when nothing more comes.
    bool refill();
    // Adds one sextet; whole bytes go to the buffer.
    void addSextet(int value);
    // Emits the bytes of the pending sextets at the end of the data.
    void flushPending();
    // Moves up to count decoded bytes to out (dropped when out is null) and
    // advances the position; returns how many.
    uint32_t deliver(unsigned char* out, uint32_t count);

    ldomNode* element;
    std::vector<const ldomText*> texts;  // the text nodes below, in document order
    size_t textIndex = 0;                // current text node
    int charIndex = 0;                   // next byte of its UTF-8 text
    bool finished = false;               // "=" or the end of the text was met
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t accumulator = 0;  // up to four sextets
    int sextets = 0;
    unsigned char buffer[BUFFER_BYTES];
    int bufferLength = 0;
    int bufferPos = 0;
    std::vector<Checkpoint> checkpoints;  // by position, ascending
};

// Decoded sizes of binaries kept per run (document and element), so that a
// picture's stream is counted once, not on every layout and page drawn;
// past this many the cache starts over.
const size_t kMaxCachedBinarySizes = 4096;

// The decoded bytes of the element's base64 text as a shared stream; empty
// when the element is null or they come to 0 bytes.
SharedRef<BkStream> createBinaryStream(ldomNode* element);

// The `binary` element that a picture element (an element whose type is a
// picture object) refers to by an href of the form "#id" (attribute href in
// the xlink namespace, else in l, else without or in any namespace); null
// for any other element, an href without "#", an unknown id, or an id that
// names some other element.
ldomElement* findBinaryElement(ldomNode* imageElement);

// The picture held by a document element whose text is the picture's base64
// data (a book's `binary` element): as createStreamImageSource over the
// decoded bytes. Empty for a null node, a text node or an element without
// data. The node is lent and must outlive the source.
BkImageSourceRef createNodeImageSource(ldomNode* node);

// The picture of a picture element: a source over its binary's decoded
// bytes (PNG, JPEG, or the framed dummy for other formats). Empty when
// there is no binary, it is empty, or its header cannot be read.
BkImageSourceRef getObjectImage(ldomNode* imageElement);

#endif
