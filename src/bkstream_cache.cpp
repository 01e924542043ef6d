// The block cache over a base stream.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "bkstream.h"

// Turns the byte budget into whole blocks, rounded up, with MIN_ITEMS as the floor. The table has
// one slot per block of the base stream, so a block is found from its position without a search.
// If blocks were 4096 bytes, a 10000-byte stream would need (10000 + 4095) / 4096 = 3 slots.
BkCachedStream::BkCachedStream(const SharedRef<BkStream>& base, uint32_t bufferSize)
    : stream(base) {
    // Widened to 64 bits because adding BLOCK_SIZE - 1 to a value near the 32-bit limit would wrap
    // to a tiny count.
    uint64_t wantedItems = (static_cast<uint64_t>(bufferSize) + BLOCK_SIZE - 1) / BLOCK_SIZE;
    maxItems = wantedItems < MIN_ITEMS ? MIN_ITEMS : static_cast<int>(wantedItems);
    size = stream->getSize();
    readableEnd = size;
    uint64_t neededBlocks = (static_cast<uint64_t>(size) + BLOCK_SIZE - 1) / BLOCK_SIZE;
    // An empty stream still gets one slot: calloc for zero bytes may return null, which would look
    // like a failed allocation.
    blockCount = neededBlocks ? static_cast<int>(neededBlocks) : 1;
    blocks = static_cast<BufItem**>(calloc(blockCount, sizeof(BufItem*)));
    if (!blocks) {
        // Without a table, a readable end of 0 makes read() fail before it touches blocks, while
        // size keeps the real length for seeking.
        blockCount = 0;
        readableEnd = 0;
    }
    setName(stream->getName());
    mode = BK_OM_READ;
}

BkCachedStream::~BkCachedStream() {
    for (BufItem* item = m_tail; item;) {
        // The link is saved first because the delete ends the item that holds it.
        BufItem* next = item->next;
        delete item;
        item = next;
    }
    free(blocks);
}

bool BkCachedStream::isBlockCached(int index) const {
    return index >= 0 && index < blockCount && blocks[index];
}

uint32_t BkCachedStream::getBlockBytes(int index) const {
    return isBlockCached(index) ? blocks[index]->size : 0;
}

// The index must lie inside the stream, or size - start would wrap. The last block may be short:
// with 4096-byte blocks and size 10000, block 2 starts at 8192 and holds 1808 bytes.
uint32_t BkCachedStream::expectedBlockBytes(int index) const {
    uint32_t start = static_cast<uint32_t>(index) * BLOCK_SIZE;
    return size - start < BLOCK_SIZE ? size - start : BLOCK_SIZE;
}

BkStreamResult BkCachedStream::seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) {
    if (!seekTarget(offset, origin, pos, size, BK_UNKNOWN_TO_START, pos)) return BK_RES_FAIL;
    if (newPos) *newPos = pos;
    return BK_RES_OK;
}

// ------------------------------------------------------------ block list
// next points toward the most recently used end (m_head), prev toward the
// least recently used end (m_tail).

void BkCachedStream::linkAsHead(BufItem* item) {
    item->prev = m_head;
    item->next = nullptr;
    if (m_head) m_head->next = item;
    m_head = item;
    if (!m_tail) m_tail = item;
}

void BkCachedStream::unlink(BufItem* item) {
    if (item->prev) {
        item->prev->next = item->next;
    } else {
        m_tail = item->next;
    }
    if (item->next) {
        item->next->prev = item->prev;
    } else {
        m_head = item->prev;
    }
    item->next = item->prev = nullptr;
}

BkCachedStream::BufItem* BkCachedStream::addNewItem(int index) {
    BufItem* item = new BufItem;
    item->start = static_cast<uint32_t>(index) * BLOCK_SIZE;
    item->size = expectedBlockBytes(index);
    linkAsHead(item);
    blocks[index] = item;
    ++itemCount;
    assert(!(m_head && !m_tail));
    return item;
}

// Takes over the least recently used item together with its data buffer, so the number of items
// stays at maxItems. The list must not be empty.
BkCachedStream::BufItem* BkCachedStream::reuseItem(int index) {
    BufItem* item = m_tail;
    unlink(item);
    // The old slot is derived from start, so it must be cleared before start changes; otherwise
    // the table would serve the new block's bytes for the old block.
    blocks[item->start / BLOCK_SIZE] = nullptr;
    item->start = static_cast<uint32_t>(index) * BLOCK_SIZE;
    item->size = expectedBlockBytes(index);
    linkAsHead(item);
    blocks[index] = item;
    assert(!(m_head && !m_tail));
    return item;
}

void BkCachedStream::moveToTop(int index) {
    BufItem* item = blocks[index];
    if (!item || item == m_head) return;
    unlink(item);
    linkAsHead(item);
    assert(!(m_head && !m_tail));
}

BkCachedStream::BufItem* BkCachedStream::getOrCreateItem(int index) {
    return itemCount < maxItems ? addNewItem(index) : reuseItem(index);
}

// ------------------------------------------------------------- loading

// A short block keeps what was read and moves the readable end back to it.
bool BkCachedStream::fillItem(BufItem* item) {
    uint32_t got = 0;
    BkStreamResult result = BK_RES_FAIL;
    // Blocks are loaded out of order and the base stream is shared, so its position is set before
    // every load rather than assumed.
    if (stream->setPos(item->start) == item->start) {
        result = stream->read(item->data, item->size, &got);
    }
    if (got > item->size) got = item->size;
    if (result == BK_RES_OK && got == item->size) return true;
    // The item stays in the list and the table with its reduced size, even 0, so the bytes that
    // arrived can still be served.
    item->size = got;
    if (item->start + got < readableEnd) readableEnd = item->start + got;
    return false;
}

// Loads the missing blocks among first .. first + count - 1. Present blocks
// from the first missing one on become the most recently used first, so that
// loading never evicts them; those before it are left where they are (a
// sequential reader would otherwise touch the whole window for every block).
bool BkCachedStream::fillFragment(int first, int count) {
    if (count <= 0 || first < 0 || first + count > blockCount) return false;
    const int last = first + count - 1;
    int firstMissing = -1;
    int lastMissing = -1;
    for (int i = first; i <= last; ++i) {
        if (blocks[i]) continue;
        if (firstMissing < 0) firstMissing = i;
        lastMissing = i;
    }
    if (firstMissing < 0) {
        for (int i = first; i <= last; ++i)
            moveToTop(i);
        return true;
    }
    for (int i = firstMissing; i <= last; ++i)
        moveToTop(i);
    for (int i = firstMissing; i <= lastMissing; ++i) {
        if (blocks[i]) continue;
        // Blocks that start at or past the readable end are not requested again after an earlier
        // short load.
        if (static_cast<uint32_t>(i) * BLOCK_SIZE >= readableEnd) return false;
        if (!fillItem(getOrCreateItem(i))) return false;
    }
    return true;
}

// Copies block by block from pos and advances it by what was copied. A partial copy counts as
// success, so callers must look at bytesRead. At the end of the stream the result is success with
// 0 bytes; before the end, copying nothing is a failure.
BkStreamResult BkCachedStream::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (count == 0 || pos >= size) return BK_RES_OK;
    if (pos >= readableEnd) return BK_RES_FAIL;
    uint32_t wanted = count < readableEnd - pos ? count : readableEnd - pos;
    int firstIndex = static_cast<int>(pos / BLOCK_SIZE);
    int lastIndex = static_cast<int>((pos + wanted - 1) / BLOCK_SIZE);
    int requestBlocks = lastIndex - firstIndex + 1;
    // Read-ahead before the request: whatever room the cache has beside it.
    int ahead = maxItems > requestBlocks ? maxItems - requestBlocks : 0;
    bool firstMiss = true;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint32_t copied = 0;
    for (int index = firstIndex; index <= lastIndex && copied < wanted; ++index) {
        if (blocks[index]) {
            moveToTop(index);
        } else {
            // The first miss also loads blocks before the request, which helps a reader moving
            // backwards. With maxItems 8 and a request for blocks 10 to 12, ahead is 5 and the
            // window is 5 to 12. Later misses start at the missing block itself.
            int start = firstMiss ? firstIndex - ahead : index;
            // The window holds at most maxItems blocks and must still reach index, even if the
            // request is larger than the cache.
            if (start < index - (maxItems - 1)) start = index - (maxItems - 1);
            if (start < 0) start = 0;
            int end = start + maxItems - 1 < lastIndex ? start + maxItems - 1 : lastIndex;
            firstMiss = false;
            fillFragment(start, end - start + 1);  // a failure lowers readableEnd
            // The table decides, not the return value: the load may have failed on a later block
            // while this one arrived.
            if (!blocks[index]) break;
        }
        const BufItem* item = blocks[index];
        uint32_t at = pos + copied;
        if (at >= readableEnd) break;
        uint32_t offset = at - item->start;
        if (offset >= item->size) break;
        // The copy ends at the nearest of three limits: block, request, readable end. With
        // 4096-byte blocks, 200 bytes from position 4000 are copied as 96 and then 104.
        uint32_t n = item->size - offset;
        if (n > wanted - copied) n = wanted - copied;
        if (n > readableEnd - at) n = readableEnd - at;
        memcpy(out + copied, item->data + offset, n);
        copied += n;
    }
    pos += copied;
    if (bytesRead) *bytesRead = copied;
    return copied ? BK_RES_OK : BK_RES_FAIL;
}

SharedRef<BkStream> createCachedStream(const SharedRef<BkStream>& stream, uint32_t bufferSize) {
    // Below the minimum size the caller gets the same stream back, uncached; a null reference is
    // passed through too.
    if (stream.isNull() || bufferSize < BK_MIN_CACHE_SIZE) return stream;
    return SharedRef<BkStream>(new BkCachedStream(stream, bufferSize));
}
