// Virtual time for tests that run the watchers on their own threads. Every sleep or wait of
// such a thread registers a timer in the virtual clock before it blocks, so a test can wait
// until the thread has reached its wait and then move time by exactly the amount it means.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/sim/virtual_clock.h"
#include "tests/support/eventually.h"

namespace tessel_test {

using namespace std::chrono_literals;

class StepClock final : public tessel_platform::Clock {
  public:
    tessel_platform::Instant now() const override { return inner_.now(); }
    std::int64_t unix_millis() const override { return inner_.unix_millis(); }
    tessel_platform::TimerId call_after(tessel_platform::Duration delay,
                                        std::function<void()> fn) override {
        return inner_.call_after(delay, std::move(fn));
    }
    bool cancel(tessel_platform::TimerId id) override { return inner_.cancel(id); }
    void sleep_for(tessel_platform::Duration d) override {
        tessel_platform::Wakeup never;
        wait_for(never, d);
    }

    bool wait_for(tessel_platform::Wakeup& wake, tessel_platform::Duration d) override {
        if (d <= tessel_platform::Duration::zero()) return wake.take();
        struct Shared {
            std::mutex mutex;
            bool done = false;
            bool fired = false;
        };
        auto shared = std::make_shared<Shared>();
        auto id = inner_.call_after(d, [shared, &wake] {
            std::lock_guard lock(shared->mutex);
            if (shared->done) return;
            shared->fired = true;
            wake.notify();
        });
        {
            std::lock_guard lock(mutex_);
            ++blocked_;
            ++waits_started_;
        }
        cv_.notify_all();
        tessel_platform::real_clock()->wait_for(wake, 1h);
        bool fired;
        {
            std::lock_guard lock(shared->mutex);
            shared->done = true;
            fired = shared->fired;
        }
        inner_.cancel(id);
        {
            std::lock_guard lock(mutex_);
            --blocked_;
        }
        cv_.notify_all();
        return !fired;
    }

    // Moves virtual time; the waits that fall due end.
    void advance(tessel_platform::Duration d) { inner_.advance(d); }

    // Waits begun so far (by any thread).
    std::uint64_t waits_started() const {
        std::lock_guard lock(mutex_);
        return waits_started_;
    }
    // Blocks (in real time, at most 20 s) until more than `seen` waits have begun.
    bool wait_for_new_wait(std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return waits_started_ > seen; });
    }
    // Blocks until `count` threads are inside a wait.
    bool wait_blocked(std::size_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return blocked_ >= count; });
    }

  private:
    tessel_platform::VirtualClock inner_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t blocked_ = 0;
    std::uint64_t waits_started_ = 0;
};

}  // namespace tessel_test
