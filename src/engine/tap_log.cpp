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
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    flush();
}

void DeferredLog::push(std::string_view message) {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        if (count_ == kSlots || stopping_) return;
        Slot& slot = ring_[(head_ + count_) % kSlots];
        slot.size = std::min(message.size(), kSlotBytes);
        std::memcpy(slot.text.data(), message.data(), slot.size);
        ++count_;
        start = !started_;
        started_ = true;
    }
    // The writer thread is started with the first line, so that an engine that never logs from
    // the tap never has one.
    if (start) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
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
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return count_ > 0 || stopping_; });
        if (!write_one(lock) && stopping_) return;
    }
}

}  // namespace tessel_lib::engine
