/*
 * Runs closures from many threads on one thread, through a queue guarded by a mutex. post() adds
 * to the queue and wakes run(), which takes a closure out under the lock but calls it unlocked, so
 * a closure may itself post or call exit(). post_and_wait() ties a shared Completion to its
 * closure, and the completion is finished when the closure is destroyed, whether it ran or not.
 */
#include "platform/webshell/event_loop.h"

#include <memory>

namespace tessel_platform::webshell {

namespace {

// Wakes a waiting poster when its closure ran or was dropped unrun (loop ended).
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;

    void finish(bool did_run) {
        {
            std::lock_guard lock(mutex);
            done = true;
            ran = did_run;
        }
        cv.notify_all();
    }
};

struct Waited {
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;
    bool ran = false;

    Waited(std::function<void()> f, std::shared_ptr<Completion> c)
        : fn(std::move(f)), completion(std::move(c)) {}
    Waited(Waited&& other) noexcept
        : fn(std::move(other.fn)), completion(std::move(other.completion)), ran(other.ran) {}
    // Signals from the destructor, so a queue that drops the closure also releases the poster; if
    // fn throws, ran stays false. A moved-from object holds no completion and signals nothing.
    ~Waited() {
        if (completion) completion->finish(ran);
    }
    void operator()() {
        fn();
        ran = true;
    }
};

}  // namespace

EventLoop::EventLoop() : main_id_(std::this_thread::get_id()) {}

bool EventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (ended_ || exit_code_) return false;
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
    return true;
}

bool EventLoop::post_and_wait(std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    auto waited = std::make_shared<Waited>(std::move(fn), completion);
    if (!post([waited] { (*waited)(); })) return false;
    // The queue must hold the last reference: with one kept here, a closure dropped at exit would
    // not be destroyed and the wait below would not end.
    waited.reset();
    std::unique_lock lock(completion->mutex);
    completion->cv.wait(lock, [&] { return completion->done; });
    return completion->ran;
}

bool EventLoop::is_main_thread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == main_id_;
}

int EventLoop::run(std::function<void()> first) {
    {
        std::lock_guard lock(mutex_);
        main_id_ = std::this_thread::get_id();
    }
    if (first) first();
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            // The exit code is looked at before the queue is touched, so closures still waiting
            // are not run.
            cv_.wait(lock, [&] { return exit_code_ || !queue_.empty(); });
            if (exit_code_) break;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
    std::deque<std::function<void()>> dropped;
    int code;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        dropped.swap(queue_);
        code = *exit_code_;
    }
    dropped.clear();  // outside the lock: dropping a waited closure wakes its poster
    return code;
}

void EventLoop::exit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!exit_code_) exit_code_ = code;
    }
    cv_.notify_all();
}

bool EventLoop::exiting() const {
    std::lock_guard lock(mutex_);
    return exit_code_.has_value();
}

}  // namespace tessel_platform::webshell
