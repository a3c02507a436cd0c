#include "platform/clock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <map>
#include <thread>
#include <type_traits>
#include <vector>

namespace tessel_platform {

void Wakeup::notify() {
    // Notify under the lock: a waiter that sees the flag may destroy the Wakeup as soon as
    // it can take the lock again.
    std::lock_guard lock(mutex_);
    flag_ = true;
    cv_.notify_all();
}

bool Wakeup::take() {
    std::lock_guard lock(mutex_);
    bool was = flag_;
    flag_ = false;
    return was;
}

namespace {

// An alarm made of call_after and cancel, for clocks without one of their own. The callback's
// state is shared, so that a timer taken off to run after the alarm went finds it closed.
class TimerAlarm final : public Alarm {
  public:
    TimerAlarm(Clock& clock, std::function<void()> fn)
        : clock_(clock), shared_(std::make_shared<Shared>()) {
        shared_->fn = std::move(fn);
    }
    ~TimerAlarm() override {
        std::unique_lock lock(shared_->mutex);
        shared_->closed = true;
        stop(lock);
        shared_->idle.wait(lock, [&] { return !shared_->running; });
    }
    void arm(Instant due) override {
        std::unique_lock lock(shared_->mutex);
        set(lock, due);
    }
    void arm_by(Instant due) override {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->armed || due < shared_->due) set(lock, due);
    }
    void disarm() override {
        std::unique_lock lock(shared_->mutex);
        stop(lock);
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        std::function<void()> fn;
        std::uint64_t generation = 0;
        Instant due{};
        bool armed = false;
        bool running = false;
        bool closed = false;
    };
    // Cancels the armed timer; a timer already taken off sees a newer generation.
    std::uint64_t stop(std::unique_lock<std::mutex>&) {
        if (id_ != 0) clock_.cancel(id_);
        id_ = 0;
        shared_->armed = false;
        return ++shared_->generation;
    }
    void set(std::unique_lock<std::mutex>& lock, Instant due) {
        std::uint64_t generation = stop(lock);
        shared_->due = due;
        shared_->armed = true;
        Duration delay = due - clock_.now();
        id_ = clock_.call_after(delay < Duration::zero() ? Duration::zero() : delay,
                                [shared = shared_, generation] {
                                    {
                                        std::lock_guard inner(shared->mutex);
                                        if (shared->closed || shared->generation != generation)
                                            return;
                                        shared->armed = false;
                                        shared->running = true;
                                    }
                                    shared->fn();
                                    std::lock_guard inner(shared->mutex);
                                    shared->running = false;
                                    shared->idle.notify_all();
                                });
    }

    Clock& clock_;
    std::shared_ptr<Shared> shared_;
    TimerId id_ = 0;
};

}  // namespace

std::unique_ptr<Alarm> Clock::make_alarm(std::function<void()> fn) {
    return std::make_unique<TimerAlarm>(*this, std::move(fn));
}

namespace {

// What the timer thread sleeps on. A condition variable costs three system calls per wake-up
// (the waker's, the sleeper's and the sleeper's unlock of a mutex it takes back as contended);
// a bare futex costs one on each side, and none for a wake-up nobody asked for.
class Doorbell {
  public:
    // Read before the lock that guards what the sleeper saw is released.
    std::uint32_t ticket() const { return seq_.load(std::memory_order_acquire); }
    // Makes a wait on an older ticket return; the caller then calls wake() (without the lock).
    void bump() { seq_.fetch_add(1, std::memory_order_release); }
    void wake() { futex(FUTEX_WAKE_PRIVATE, 1, nullptr); }
    // Sleeps until bumped, or until `until` (never when it is Instant::max()).
    void wait(std::uint32_t ticket, Instant until) {
        if (until == Instant::max()) {
            futex(FUTEX_WAIT_BITSET_PRIVATE, ticket, nullptr);
            return;
        }
        auto ns = until.time_since_epoch().count();
        timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        // An absolute time on CLOCK_MONOTONIC, the steady clock's own.
        futex(FUTEX_WAIT_BITSET_PRIVATE, ticket, &at);
    }

  private:
    static_assert(std::is_same_v<std::chrono::steady_clock::duration, Duration>);
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free);
    void futex(int op, std::uint32_t value, const timespec* at) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&seq_), op, value, at, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
    }
    std::atomic<std::uint32_t> seq_{0};
};

}  // namespace

// One timer thread for the process. While timers are being started it wakes on a cadence as
// well as for the earliest timer: the shortest delay of the timers started since it went quiet.
// A new timer with at least that delay is then due no sooner than the thread wakes anyway, so it
// is picked up in time without waking the thread, and the tap thread, which starts most of them,
// makes no system call. Only a timer due sooner than the thread means to wake (work to run at
// once, the first timer after a quiet spell, or one shorter than any before) rings the doorbell.
class RealClock final : public Clock {
  public:
    // Timers with shorter delays (work to run at once) ring rather than make the thread spin.
    static constexpr Duration kShortestCadence = std::chrono::milliseconds(5);
    // How long the cadence goes on after the last timer was started.
    static constexpr Duration kBusyFor = std::chrono::seconds(1);

    ~RealClock() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            bell_.bump();
        }
        bell_.wake();
        if (thread_.joinable()) thread_.join();
    }

    Instant now() const override { return std::chrono::steady_clock::now(); }

    std::int64_t unix_millis() const override {
        return std::chrono::duration_cast<milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    TimerId call_after(Duration delay, std::function<void()> fn) override {
        TimerId id;
        bool ring;
        {
            std::lock_guard lock(mutex_);
            id = ++next_id_;
            Instant now = this->now();
            Instant due = now + delay;
            timers_.emplace(Key{due, id}, std::move(fn));
            ring = started(due, now);
        }
        if (ring) bell_.wake();
        return id;
    }

    std::unique_ptr<Alarm> make_alarm(std::function<void()> fn) override {
        auto alarm = std::make_unique<RealAlarm>(*this, std::move(fn));
        std::lock_guard lock(mutex_);
        alarms_.push_back(alarm.get());
        return alarm;
    }

    bool cancel(TimerId id) override {
        std::lock_guard lock(mutex_);
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first.id == id) {
                timers_.erase(it);
                return true;
            }
        }
        return false;
    }

    void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }

    bool wait_for(Wakeup& w, Duration d) override {
        std::unique_lock lock(w.mutex_);
        bool woken = w.cv_.wait_for(lock, d, [&] { return w.flag_; });
        w.flag_ = false;
        return woken;
    }

  private:
    struct Key {
        Instant due;
        TimerId id;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
    };

    class RealAlarm final : public Alarm {
      public:
        RealAlarm(RealClock& clock, std::function<void()> fn) : clock_(clock), fn_(std::move(fn)) {}
        ~RealAlarm() override {
            std::unique_lock lock(clock_.mutex_);
            std::erase(clock_.alarms_, this);
            clock_.idle_.wait(lock, [&] { return !running_; });
        }
        void arm(Instant due) override { set(due, false); }
        void arm_by(Instant due) override { set(due, true); }
        void disarm() override {
            std::lock_guard lock(clock_.mutex_);
            armed_ = false;
        }

      private:
        friend class RealClock;
        void set(Instant due, bool only_sooner) {
            bool ring;
            {
                std::lock_guard lock(clock_.mutex_);
                if (only_sooner && armed_ && key_.due <= due) return;
                key_ = Key{due, ++clock_.next_id_};
                armed_ = true;
                ring = clock_.started(due, clock_.now());
            }
            if (ring) clock_.bell_.wake();
        }
        RealClock& clock_;
        std::function<void()> fn_;
        Key key_{};
        bool armed_ = false;
        bool running_ = false;
    };

    // With mutex_ held, for a timer just started: true when the thread must be woken for it
    // (after the lock is released).
    bool started(Instant due, Instant now) {
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        // The thread's own re-armings say nothing of what others will start next.
        if (std::this_thread::get_id() != thread_.get_id()) {
            ++starts_;
            if (due - now >= kShortestCadence) shortest_ = std::min(shortest_, due - now);
        }
        if (due >= waiting_until_) return false;
        waiting_until_ = due;  // later timers that are not sooner still need no wake
        bell_.bump();
        return true;
    }

    // The armed alarm that is due first, if it comes before every timer.
    RealAlarm* first_alarm() const {
        RealAlarm* first = nullptr;
        for (RealAlarm* alarm : alarms_) {
            if (alarm->armed_ && (!first || alarm->key_ < first->key_)) first = alarm;
        }
        if (first && !timers_.empty() && timers_.begin()->first < first->key_) return nullptr;
        return first;
    }

    // Runs the first timer or alarm when it is due, without the lock; false when none is.
    bool run_due(std::unique_lock<std::mutex>& lock, Instant now) {
        RealAlarm* alarm = first_alarm();
        if (alarm ? alarm->key_.due > now : timers_.empty() || timers_.begin()->first.due > now)
            return false;
        if (alarm) {
            alarm->armed_ = false;
            alarm->running_ = true;
            lock.unlock();
            alarm->fn_();
            lock.lock();
            alarm->running_ = false;
            idle_.notify_all();
            return true;
        }
        auto first = timers_.begin();
        auto fn = std::move(first->second);
        timers_.erase(first);
        lock.unlock();
        fn();
        lock.lock();
        return true;
    }

    Instant earliest_due() const {
        const RealAlarm* alarm = first_alarm();
        if (alarm) return alarm->key_.due;
        return timers_.empty() ? Instant::max() : timers_.begin()->first.due;
    }

    void run() {
        std::unique_lock lock(mutex_);
        std::uint64_t seen_starts = 0;
        Instant busy_until = Instant::min();
        Duration cadence = Duration::max();  // none
        while (!stopping_) {
            // Awake: nobody needs to ring until the next plan.
            waiting_until_ = Instant::min();
            Instant now = this->now();
            if (starts_ != seen_starts) {
                seen_starts = starts_;
                busy_until = now + kBusyFor;
                cadence = std::min(cadence, shortest_);
                shortest_ = Duration::max();
            }
            if (now >= busy_until) cadence = Duration::max();
            if (run_due(lock, now)) continue;
            Instant wake = earliest_due();
            if (cadence != Duration::max()) wake = std::min(wake, now + cadence);
            waiting_until_ = wake;
            std::uint32_t ticket = bell_.ticket();
            lock.unlock();
            bell_.wait(ticket, wake);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    Doorbell bell_;
    std::map<Key, std::function<void()>> timers_;
    std::vector<RealAlarm*> alarms_;
    // When the thread means to wake next; a timer due sooner must ring.
    Instant waiting_until_ = Instant::min();
    std::uint64_t starts_ = 0;             // by other threads
    Duration shortest_ = Duration::max();  // of those since the thread last looked
    TimerId next_id_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

std::shared_ptr<Clock> real_clock() {
    static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace tessel_platform
