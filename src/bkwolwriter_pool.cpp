// Worker threads compressing the pages of a WOL book. One lock guards the
// slots' states and the sequence counters; a slot's buffers belong to the
// caller while it is Free, to one worker while Working, and to the caller
// again once Done, handed over through the lock.
#include "bkwolwriter_pool.h"

#include <algorithm>
#include <system_error>

#include "bkwolwriter.h"

int BkWolCompressionPool::defaultWorkers() {
    int hardware = int(std::thread::hardware_concurrency());
    return std::max(0, std::min(hardware - 1, kMaxWorkers));
}

BkWolCompressionPool::BkWolCompressionPool(int workers, int capacity)
    : slots(size_t(std::max(1, capacity))) {
    // A process out of threads still exports, with the workers it got (or
    // none: take() then compresses).
    try {
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

BkWolCompressionPool::~BkWolCompressionPool() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    workQueued.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void BkWolCompressionPool::compress(Slot& slot) {
    slot.output.clear();
    compressWolLzss(slot.input.data(), slot.input.size(), slot.output);
}

std::vector<uint8_t>& BkWolCompressionPool::nextInput() {
    return slotOf(submitted).input;
}

void BkWolCompressionPool::submit() {
    Slot& slot = slotOf(submitted);
    {
        std::lock_guard<std::mutex> guard(lock);
        slot.state = SlotState::Queued;
        ++submitted;
    }
    workQueued.notify_one();
}

bool BkWolCompressionPool::nextReady() {
    if (taken == submitted) return false;
    if (threads.empty()) return true;
    std::lock_guard<std::mutex> guard(lock);
    return slotOf(taken).state == SlotState::Done;
}

const std::vector<uint8_t>& BkWolCompressionPool::take() {
    Slot& slot = slotOf(taken);
    if (threads.empty()) {
        compress(slot);
        slot.state = SlotState::Done;
    }
    std::unique_lock<std::mutex> guard(lock);
    workDone.wait(guard, [&slot] { return slot.state == SlotState::Done; });
    slot.state = SlotState::Free;
    ++taken;
    return slot.output;
}

void BkWolCompressionPool::work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        workQueued.wait(guard, [this] { return stopping || nextToStart < submitted; });
        if (stopping) return;
        Slot& slot = slotOf(nextToStart++);
        slot.state = SlotState::Working;
        guard.unlock();
        compress(slot);
        guard.lock();
        slot.state = SlotState::Done;
        workDone.notify_all();
    }
}
