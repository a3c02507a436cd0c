/*
 * Runs one-shot timers and re-armable alarms against a time that moves only through advance.
 * Timers live in a map sorted by due time and alarms in a list of pointers; both draw ids from one
 * counter, so equal due times run in the order they were scheduled. advance picks the earliest of
 * the two, moves the time to it, wakes blocked threads and runs the callback without the mutex,
 * then repeats until the target is reached. Threads in sleep_for and wait_for therefore need
 * another thread to advance the clock.
 */
#include "platform/sim/virtual_clock.h"

namespace tessel_platform {

// Owned by the caller but listed in the clock by raw pointer, so the clock must outlive it. Its
// key and both flags are guarded by the clock's mutex.
class VirtualClock::VirtualAlarm final : public Alarm {
  public:
    VirtualAlarm(VirtualClock& clock, std::function<void()> fn)
        : clock_(clock), fn_(std::move(fn)) {}
    ~VirtualAlarm() override {
        std::unique_lock lock(clock_.mutex_);
        std::erase(clock_.alarms_, this);
        // Waits out a callback running on another thread, which still uses this object. An alarm
        // must not be destroyed from its own callback, as it would wait for itself.
        clock_.alarm_idle_.wait(lock, [&] { return !running_; });
    }
    void arm(Instant due) override {
        std::lock_guard lock(clock_.mutex_);
        // A due time in the past becomes now. The fresh id places a re-armed alarm behind others
        // already due at the same time.
        key_ = Key{due < clock_.now_ ? clock_.now_ : due, ++clock_.next_id_};
        armed_ = true;
    }
    void arm_by(Instant due) override {
        std::lock_guard lock(clock_.mutex_);
        // Only ever moves an armed alarm earlier: armed for 50, a call with 80 leaves it at 50 and
        // a call with 30 moves it to 30.
        if (armed_ && key_.due <= due) return;
        key_ = Key{due < clock_.now_ ? clock_.now_ : due, ++clock_.next_id_};
        armed_ = true;
    }
    void disarm() override {
        std::lock_guard lock(clock_.mutex_);
        armed_ = false;
    }

    VirtualClock& clock_;
    std::function<void()> fn_;
    Key key_{};
    bool armed_ = false;
    bool running_ = false;
};

VirtualClock::VirtualClock(std::int64_t start_unix_millis)
    : start_unix_millis_(start_unix_millis) {}

Instant VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::int64_t VirtualClock::unix_millis() const {
    std::lock_guard lock(mutex_);
    return start_unix_millis_ +
           std::chrono::duration_cast<milliseconds>(now_.time_since_epoch()).count();
}

TimerId VirtualClock::call_after(Duration delay, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    TimerId id = ++next_id_;
    // A negative delay counts as zero, and even then the callback waits for the next advance or
    // run_due.
    timers_.emplace(Key{now_ + (delay < Duration::zero() ? Duration::zero() : delay), id},
                    std::move(fn));
    return id;
}

std::unique_ptr<Alarm> VirtualClock::make_alarm(std::function<void()> fn) {
    auto alarm = std::make_unique<VirtualAlarm>(*this, std::move(fn));
    std::lock_guard lock(mutex_);
    alarms_.push_back(alarm.get());
    return alarm;
}

VirtualClock::VirtualAlarm* VirtualClock::first_alarm() const {
    VirtualAlarm* first = nullptr;
    for (VirtualAlarm* alarm : alarms_) {
        if (alarm->armed_ && (!first || alarm->key_ < first->key_)) first = alarm;
    }
    // Null means either that nothing is armed or that a timer comes first. With an alarm at due
    // 10, id 3 and a timer at due 10, id 2, the timer wins.
    if (first && !timers_.empty() && timers_.begin()->first < first->key_) return nullptr;
    return first;
}

bool VirtualClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    // The map is sorted by due time first, so finding an id takes a scan. A timer whose callback
    // has started is already gone and yields false.
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.id == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void VirtualClock::sleep_for(Duration d) {
    std::unique_lock lock(mutex_);
    Instant until = now_ + d;
    time_moved_.wait(lock, [&] { return now_ >= until; });
}

bool VirtualClock::wait_for(Wakeup& w, Duration d) {
    Instant until;
    {
        std::lock_guard lock(mutex_);
        until = now_ + d;
        // Registered before waiting, so that set_now knows whom to notify.
        waiting_.insert(&w);
    }
    bool woken;
    {
        // The time is read without the clock's lock: set_now() takes the clock's lock and
        // then ours, so taking them the other way round here could deadlock.
        const auto until_ns = until.time_since_epoch().count();
        std::unique_lock wl(w.mutex_);
        w.cv_.wait(wl, [&] { return w.flag_ || now_ns_.load() >= until_ns; });
        woken = w.flag_;
        // The wakeup is consumed here; a flag already set makes the wait return true at once, even
        // if the deadline has passed too.
        w.flag_ = false;
    }
    std::lock_guard lock(mutex_);
    waiting_.erase(&w);
    return woken;
}

void VirtualClock::set_now(Instant t) {
    {
        // Waiters are notified under the clock's lock: a waiter leaves waiting_ under that
        // lock before it returns, so no Wakeup here can have been destroyed.
        std::lock_guard lock(mutex_);
        if (t > now_) store_now(t);
        for (Wakeup* w : waiting_) {
            // Taking the waiter's mutex after the time is stored prevents a lost wakeup: the
            // waiter either sees the new time in its check or is already waiting when notified.
            std::lock_guard wl(w->mutex_);
            w->cv_.notify_all();
        }
    }
    time_moved_.notify_all();
}

void VirtualClock::store_now(Instant t) {
    now_ = t;
    now_ns_.store(t.time_since_epoch().count());
}

// From 0, advance(100) with a timer at 30 that schedules another 50 later runs callbacks at 30 and
// 80, then ends at 100. A callback that keeps rescheduling itself with no delay keeps this from
// returning.
void VirtualClock::advance(Duration d) {
    Instant target = now() + d;
    for (;;) {
        std::function<void()> fn;
        VirtualAlarm* alarm = nullptr;
        {
            std::lock_guard lock(mutex_);
            alarm = first_alarm();
            auto first = timers_.begin();
            if (!alarm && (first == timers_.end() || first->first.due > target)) break;
            if (alarm && alarm->key_.due > target) break;
            Instant due = alarm ? alarm->key_.due : first->first.due;
            if (alarm) {
                // Cleared before the callback runs, so that the callback can arm the alarm again.
                alarm->armed_ = false;
                alarm->running_ = true;
            } else {
                fn = std::move(first->second);
                timers_.erase(first);
            }
            if (due > now_) store_now(due);
        }
        // The time is already stored; this call notifies the waiting threads before the callback
        // runs, without waiting for them to react.
        set_now(now());
        if (!alarm) {
            fn();
            continue;
        }
        alarm->fn_();
        {
            std::lock_guard lock(mutex_);
            alarm->running_ = false;
        }
        alarm_idle_.notify_all();
    }
    // Covers the stretch after the last callback. A target behind the current time leaves the
    // clock where it is.
    set_now(target);
}

void VirtualClock::run_due() {
    advance(Duration::zero());
}

std::size_t VirtualClock::pending_timers() const {
    std::lock_guard lock(mutex_);
    // Disarmed alarms are left out, as is one whose callback is running unless it has been armed
    // again.
    std::size_t armed = 0;
    for (const VirtualAlarm* alarm : alarms_)
        armed += alarm->armed_ ? 1 : 0;
    return timers_.size() + armed;
}

}  // namespace tessel_platform
