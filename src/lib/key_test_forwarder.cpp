/*
 * Records wait in a queue that one thread empties in order; the queue and the stop flag share a
 * mutex.
 */
#include "lib/key_test_forwarder.h"

#include "lib/events.h"

namespace tessel_lib {

KeyTestForwarder::KeyTestForwarder(tessel_platform::EventEmitter& emitter)
    : emitter_(emitter), thread_([this] { run(); }) {}

KeyTestForwarder::~KeyTestForwarder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void KeyTestForwarder::send(engine::KeyTest record) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
    }
    cv_.notify_one();
}

void KeyTestForwarder::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Empty here means stopping, so records queued before the stop are still sent.
        if (queue_.empty()) return;
        engine::KeyTest record = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while emitting, so a slow emitter never holds up send().
        lock.unlock();
        send_key_test(emitter_, record);
        lock.lock();
    }
}

}  // namespace tessel_lib
