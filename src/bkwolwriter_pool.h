// The WOL writer's page compression on worker threads. Pictures go in on
// the writer's thread, their compressed bytes come back on it in the order
// the pictures went in. The workers see only the bytes of the picture they
// compress: no engine object crosses threads.
#ifndef OMBREL_BKWOLWRITER_POOL_H
#define OMBREL_BKWOLWRITER_POOL_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class BkWolCompressionPool {
public:
    // The workers a writer uses: one per hardware thread besides the one
    // drawing the pages, at most kMaxWorkers; 0 on a single-core machine
    // (pictures are then compressed on the calling thread).
    static int defaultWorkers();
    static constexpr int kMaxWorkers = 8;

    // With `workers` 0 nothing runs in the background: take() compresses.
    // At most `capacity` pictures (at least 1) are held at a time, so that
    // memory stays bounded whatever the book's length. Fewer workers run
    // when the system refuses threads.
    BkWolCompressionPool(int workers, int capacity);
    // Stops the workers; pictures not taken are dropped. A worker busy with
    // a picture finishes it first (a few milliseconds).
    ~BkWolCompressionPool();
    BkWolCompressionPool(const BkWolCompressionPool&) = delete;
    BkWolCompressionPool& operator=(const BkWolCompressionPool&) = delete;

    // The buffer to fill with the next picture's bytes; it stays the
    // caller's until submit(). Needs pending() < capacity(): take the oldest
    // picture first when the pool is full.
    std::vector<uint8_t>& nextInput();
    // Queues the picture put into nextInput().
    void submit();

    // Pictures submitted and not yet taken.
    int pending() const { return int(submitted - taken); }
    int capacity() const { return int(slots.size()); }
    // Whether the oldest pending picture is compressed (without workers:
    // whether one is pending).
    bool nextReady();
    // The oldest pending picture's compressed bytes (compressWolLzss's
    // output), waiting for them; valid until the next call into the pool.
    // At least one must be pending.
    const std::vector<uint8_t>& take();

private:
    enum class SlotState { Free, Queued, Working, Done };
    struct Slot {
        SlotState state = SlotState::Free;
        std::vector<uint8_t> input;
        std::vector<uint8_t> output;
    };

    Slot& slotOf(uint64_t sequence) { return slots[size_t(sequence % slots.size())]; }
    static void compress(Slot& slot);
    void work();

    std::vector<Slot> slots;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable workQueued;  // a slot became Queued, or stopping
    std::condition_variable workDone;    // a slot became Done
    bool stopping = false;
    // Sequence numbers of pictures; the slot of n is n % capacity. Pictures
    // taken <= n < submitted are pending, nextToStart <= n < submitted
    // queued. `submitted` and `taken` change on the caller's thread only,
    // with `lock` held since workers read them; nextToStart is guarded by
    // `lock`.
    uint64_t submitted = 0;
    uint64_t taken = 0;
    uint64_t nextToStart = 0;
};

#endif
