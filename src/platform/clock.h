// Clock and timer service. Every delay, time-out and time stamp in the program goes through
// a Clock, so tests can run the same code in virtual time (see sim/virtual_clock.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tessel_platform {

using Duration = std::chrono::nanoseconds;
using std::chrono::milliseconds;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// A monotonic instant, counted from the clock's own origin.
using Instant = std::chrono::time_point<std::chrono::steady_clock, Duration>;

using TimerId = std::uint64_t;

// A wake-up flag a thread can wait on with a time-out (for example a poll loop that waits
// at most 300 ms unless something wakes it earlier). Notifying before the wait is not lost.
class Wakeup {
  public:
    void notify();
    // Clears and returns the flag.
    bool take();

  private:
    friend class RealClock;
    friend class VirtualClock;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool flag_ = false;
};

// A timer that is armed again and again without allocating, for threads that must not wait
// for the heap (the event tap's timers): its callback is given once, when it is made.
class Alarm {
  public:
    // Disarms, and waits for a callback that is running on another thread.
    virtual ~Alarm() = default;
    // Runs the callback once at `due` (replacing an earlier arming) on the clock's timer
    // thread, or inside `advance` in virtual time. Among timers due at the same instant, it runs
    // after those started before this call.
    virtual void arm(Instant due) = 0;
    // Runs the callback at `due` at the latest: a later arming (or none) becomes `due`, an
    // earlier one stays. Unlike arm(), a caller need not hold the lock that orders its armings
    // against those of the callback, so it may arm after letting go of that lock.
    virtual void arm_by(Instant due) = 0;
    virtual void disarm() = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic time.
    virtual Instant now() const = 0;
    // Wall-clock time in milliseconds since the Unix epoch.
    virtual std::int64_t unix_millis() const = 0;
    std::int64_t unix_seconds() const { return unix_millis() / 1000; }

    // Runs `fn` once, `delay` from now, on the clock's timer thread (real time) or inside
    // `advance` (virtual time). Callbacks must not block for long.
    virtual TimerId call_after(Duration delay, std::function<void()> fn) = 0;
    // Cancels a pending timer; false when it already ran or was unknown.
    virtual bool cancel(TimerId id) = 0;

    // An alarm that runs `fn`; it must not outlive the clock, nor be destroyed by its own
    // callback. The default is built on call_after and allocates at every arming.
    virtual std::unique_ptr<Alarm> make_alarm(std::function<void()> fn);

    // Blocks the calling thread for `d`.
    virtual void sleep_for(Duration d) = 0;
    // Blocks until `w` is notified or `d` has passed; true when it was notified.
    virtual bool wait_for(Wakeup& w, Duration d) = 0;

    std::int64_t millis_since(Instant earlier) const {
        return std::chrono::duration_cast<milliseconds>(now() - earlier).count();
    }
};

// The process's real clock, with one timer thread that is started on first use.
std::shared_ptr<Clock> real_clock();

}  // namespace tessel_platform
