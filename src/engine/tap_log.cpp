#include "engine/tap_log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tessel_lib::engine {

DeferredLog::~DeferredLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify();
    if (thread_.joinable()) thread_.join();
    flush();
}

void DeferredLog::push(std::string_view message) {
    bool start = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (count_ == kSlots || stopping_) return;
        Slot& slot = ring_[(head_ + count_) % kSlots];
        slot.size = std::min(message.size(), kSlotBytes);
        std::memcpy(slot.text.data(), message.data(), slot.size);
        ++count_;
        start = !started_;
        started_ = true;
        wake = asleep_ || count_ == kWakeAt;
        asleep_ = false;
    }
    // The writer thread is started with the first line, so that an engine that never logs from
    // the tap never has one.
    if (start) thread_ = std::thread([this] { run(); });
    if (wake && !start) wake_.notify();
}

bool DeferredLog::write_one(std::unique_lock<std::mutex>& lock) {
    if (count_ == 0) return false;
    Slot& slot = ring_[head_];
    std::string line(slot.text.data(), slot.size);
    head_ = (head_ + 1) % kSlots;
    --count_;
    lock.unlock();
    writer_(line);
    lock.lock();
    return true;
}

void DeferredLog::flush() {
    std::unique_lock lock(mutex_);
    while (write_one(lock)) {
    }
}

void DeferredLog::run() {
    int idle = 0;
    for (;;) {
        bool asleep;
        {
            std::unique_lock lock(mutex_);
            bool wrote = false;
            while (write_one(lock))
                wrote = true;
            if (stopping_) return;
            idle = wrote ? 0 : idle + 1;
            asleep_ = idle >= kIdleCadences;
            asleep = asleep_;
        }
        if (asleep) {
            // A line that comes while the writer sleeps wakes it (see push).
            while (!clock_.wait_for(wake_, std::chrono::hours(1))) {
            }
            idle = 0;
        } else {
            clock_.wait_for(wake_, kCadence);
        }
    }
}

}  // namespace tessel_lib::engine
