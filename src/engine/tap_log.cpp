#include "engine/tap_log.h"

#include <algorithm>
#include <cstring>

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

// A long line is cut before the character that does not fit whole, so the log stays UTF-8.
std::size_t DeferredLog::cut_size(std::string_view message) {
    if (message.size() <= kSlotBytes) return message.size();
    std::size_t size = kSlotBytes;
    while (size > 0 && (static_cast<unsigned char>(message[size]) & 0xC0) == 0x80)
        --size;
    return size;
}

void DeferredLog::push(std::string_view message) {
    bool start = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (count_ == kSlots || stopping_) return;
        Slot& slot = ring_[(head_ + count_) % kSlots];
        slot.size = cut_size(message);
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

// The line's slot stays taken while it is written: the tap thread never writes into it, and
// waits for nothing but the few instructions that take a line off.
bool DeferredLog::write_one() {
    const Slot* slot;
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0) return false;
        slot = &ring_[head_];
    }
    writer_(std::string_view(slot->text.data(), slot->size));
    std::lock_guard lock(mutex_);
    head_ = (head_ + 1) % kSlots;
    --count_;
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

void DeferredLog::run() {
    int idle = 0;
    for (;;) {
        bool wrote = drain();
        bool asleep;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (count_ != 0) continue;  // came while the others were written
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
