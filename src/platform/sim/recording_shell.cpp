/*
 * Records emitted events and queues closures, so that a test decides when they run. Emits append
 * to one mutex-guarded list, which take() empties and events() copies. Closures run in posting
 * order on the thread that calls run_posted(), which must be the constructing thread or have
 * called adopt(), or is_main_thread() is false inside them.
 */
#include "platform/sim/recording_shell.h"

#include <future>

namespace tessel_platform::sim {

void RecordingEmitter::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({"", std::string(event), payload});
}

void RecordingEmitter::emit_to(std::string_view window, std::string_view event,
                               const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(window), std::string(event), payload});
}

std::vector<SentEvent> RecordingEmitter::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

std::vector<SentEvent> RecordingEmitter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

QueuedMainThread::QueuedMainThread() : main_id_(std::this_thread::get_id()) {}

void QueuedMainThread::adopt() {
    std::lock_guard lock(mutex_);
    main_id_ = std::this_thread::get_id();
}

bool QueuedMainThread::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
    return true;
}

bool QueuedMainThread::post_and_wait(std::function<void()> fn) {
    // Queued from the main thread, the closure would wait for a run_posted() that this same thread
    // cannot reach; it runs here instead, ahead of what is queued.
    if (is_main_thread()) {
        fn();
        return true;
    }
    // Shared because std::function needs a copyable closure and a promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    if (!post([fn = std::move(fn), done] {
            fn();
            done->set_value();
        }))
        return false;
    result.wait();
    return true;
}

bool QueuedMainThread::is_main_thread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == main_id_;
}

std::size_t QueuedMainThread::run_posted() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so the closure may post: with A and B queued and A posting C, the
        // order is A, B, C and the result 3.
        fn();
        ++ran;
    }
}

void QueuedMainThread::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
}

}  // namespace tessel_platform::sim
