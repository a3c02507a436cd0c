// The main run loop of the permission guide program: a main queue that any thread may post
// to, and timers and delayed steps that run on the main thread. All time comes from a Clock,
// so tests drive the same timers in virtual time (see sim/guide_virtual_run_loop.h).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace tessel_platform {

class GuideRunLoop {
  public:
    explicit GuideRunLoop(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    virtual ~GuideRunLoop() = default;
    GuideRunLoop(const GuideRunLoop&) = delete;
    GuideRunLoop& operator=(const GuideRunLoop&) = delete;

    Instant now() const { return clock_->now(); }

    // Any thread: runs `fn` on the main thread after everything posted before it.
    virtual void post(std::function<void()> fn) = 0;

    // Main thread only. A step that runs once, `delay` from now.
    TimerId after(Duration delay, std::function<void()> fn);
    // Main thread only. A repeating timer: first run one period from now, then every period
    // counted from the start; runs missed while the loop was busy are skipped, not caught up.
    TimerId every(Duration period, std::function<void()> fn);
    // Main thread only. Stops a timer or step; ids that ran out or were never given are ignored.
    void cancel(TimerId id);
    bool scheduled(TimerId id) const { return timers_.count(id) != 0; }
    std::size_t scheduled_count() const { return timers_.size(); }

  protected:
    Clock& clock() const { return *clock_; }
    // The timer is due at `due` from now on (new, or the next run of a repeating one).
    virtual void armed(TimerId, Instant) {}
    virtual void disarmed(TimerId) {}
    // Runs the timer if it is still scheduled; a repeating one is armed again first.
    void fire(TimerId id);
    // The earliest due time of any timer.
    std::optional<Instant> next_due() const;
    // Runs every timer that is due now, earliest first.
    void fire_due();

  private:
    struct Timer {
        std::function<void()> fn;
        Duration period{};  // zero for a one-shot step
        Instant due;
    };
    TimerId add(Timer timer);

    std::shared_ptr<Clock> clock_;
    std::map<TimerId, Timer> timers_;
    TimerId next_id_ = 0;
};

// The loop of the running program: run() works through the main queue and the timers on the
// calling thread until stop(), waiting on the clock in between.
class RealRunLoop final : public GuideRunLoop {
  public:
    explicit RealRunLoop(std::shared_ptr<Clock> clock = real_clock());
    void post(std::function<void()> fn) override;
    void run();
    // Any thread: run() returns after the step it is in.
    void stop();

  private:
    bool stopped();

    std::mutex mutex_;
    std::deque<std::function<void()>> steps_;
    bool stopped_ = false;
    Wakeup wakeup_;
};

}  // namespace tessel_platform
