// Virtual time for tests: nothing happens until the test calls advance().
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "platform/clock.h"

namespace tessel_platform {

class VirtualClock final : public Clock {
  public:
    // Starts at monotonic time 0 and at the given wall-clock time.
    explicit VirtualClock(std::int64_t start_unix_millis = 1'700'000'000'000);

    Instant now() const override;
    std::int64_t unix_millis() const override;
    TimerId call_after(Duration delay, std::function<void()> fn) override;
    bool cancel(TimerId id) override;
    std::unique_ptr<Alarm> make_alarm(std::function<void()> fn) override;
    // Blocks until another thread advances virtual time past the deadline.
    void sleep_for(Duration d) override;
    bool wait_for(Wakeup& w, Duration d) override;

    // Moves time forward by `d`, running every timer that falls due on the calling thread,
    // in order of due time, each with the clock set to its due time. Timers scheduled by a
    // callback run too if they fall due within the window.
    void advance(Duration d);
    // Runs the timers that are due now without moving time.
    void run_due();
    std::size_t pending_timers() const;

  private:
    struct Key {
        Instant due;
        TimerId id;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
    };
    class VirtualAlarm;
    VirtualAlarm* first_alarm() const;  // with mutex_ held
    void set_now(Instant t);
    void store_now(Instant t);  // with mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable time_moved_;
    Instant now_{};
    std::atomic<Duration::rep> now_ns_{0};  // now_, readable without mutex_
    std::int64_t start_unix_millis_;
    std::map<Key, std::function<void()>> timers_;
    TimerId next_id_ = 0;
    std::set<Wakeup*> waiting_;
    std::vector<VirtualAlarm*> alarms_;
    std::condition_variable alarm_idle_;
};

}  // namespace tessel_platform
