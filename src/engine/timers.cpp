#include "engine/timers.h"

#include <memory>

namespace tessel_lib::engine {

TimerRegistry::~TimerRegistry() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    // A timer the clock no longer holds has been taken off to run: wait until it looked in.
    for (tessel_platform::TimerId id : pending_) {
        if (!clock_.cancel(id)) in_flight_.insert(id);
    }
    pending_.clear();
    idle_.wait(lock, [&] { return running_ == 0 && in_flight_.empty(); });
}

void TimerRegistry::start(tessel_platform::Duration delay, std::function<void()> fn) {
    // The id is known only after call_after returns, and a real clock may run the callback
    // before that; the shared cell lets the callback find its own id either way.
    auto id_cell = std::make_shared<tessel_platform::TimerId>(0);
    std::lock_guard lock(mutex_);
    if (closing_) return;
    tessel_platform::TimerId id = clock_.call_after(delay, [this, id_cell, fn = std::move(fn)] {
        {
            std::lock_guard inner(mutex_);
            if (closing_) {
                if (in_flight_.erase(*id_cell) != 0) idle_.notify_all();
                return;
            }
            if (pending_.erase(*id_cell) == 0) return;
            ++running_;
        }
        fn();
        std::lock_guard inner(mutex_);
        if (--running_ == 0) idle_.notify_all();
    });
    *id_cell = id;
    pending_.insert(id);
}

std::size_t TimerRegistry::pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace tessel_lib::engine
