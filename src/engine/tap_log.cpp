#include "engine/tap_log.h"

#include <cstring>

namespace tessel_lib::engine {

DeferredLog::~DeferredLog() {
    stopping_.store(true);
    wake_.notify();
    if (thread_.joinable()) thread_.join();
    flush();
}

// A long line is cut before the character that does not fit whole, so the log stays UTF-8.
std::size_t DeferredLog::cut_size(std::string_view message) {
    if (message.size() <= kSlotBytes) return message.size();
    std::size_t size = kSlotBytes;
    while (size > 0 && (static_cast<unsigned char>(message[size]) & 0xC0) == 0x80)
        --size;
    return size;
}

void DeferredLog::push(std::string_view message) {
    if (stopping_.load(std::memory_order_relaxed)) return;
    std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    std::size_t queued = pushed - written_.load(std::memory_order_acquire);
    if (queued == kSlots) return;
    Slot& slot = ring_[pushed % kSlots];
    slot.size = cut_size(message);
    std::memcpy(slot.text.data(), message.data(), slot.size);
    pushed_.fetch_add(1);  // publishes the slot; ordered before the look at asleep_
    // The writer thread is started with the first line, so that an engine that never logs from
    // the tap never has one.
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] { run(); });
        return;
    }
    bool asleep = asleep_.load() && asleep_.exchange(false);
    if (asleep || queued + 1 == kWakeAt) wake_.notify();
}

// The line's slot stays taken while it is written: the tap thread never writes into it, and
// waits for nothing.
bool DeferredLog::write_one() {
    std::size_t written = written_.load(std::memory_order_relaxed);
    if (written == pushed_.load(std::memory_order_acquire)) return false;
    const Slot& slot = ring_[written % kSlots];
    writer_(std::string_view(slot.text.data(), slot.size));
    written_.store(written + 1, std::memory_order_release);
    return true;
}

bool DeferredLog::drain() {
    std::lock_guard lock(drain_mutex_);
    bool wrote = false;
    while (write_one())
        wrote = true;
    return wrote;
}

void DeferredLog::flush() {
    drain();
}

bool DeferredLog::fall_asleep() {
    asleep_.store(true);
    if (pushed_.load() == written_.load(std::memory_order_relaxed)) return false;
    asleep_.store(false);
    return true;
}

void DeferredLog::run() {
    int idle = 0;
    for (;;) {
        bool wrote = drain();
        if (stopping_.load()) return;
        idle = wrote ? 0 : idle + 1;
        if (idle < kIdleCadences) {
            clock_.wait_for(wake_, kCadence);
        } else if (!fall_asleep()) {
            // A line that comes while the writer sleeps wakes it (see push), as does the end.
            while (!clock_.wait_for(wake_, std::chrono::hours(1))) {
            }
            asleep_.store(false, std::memory_order_relaxed);
            idle = 0;
        }
    }
}

}  // namespace tessel_lib::engine
