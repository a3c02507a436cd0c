#include "platform/clock.h"

#include <map>
#include <thread>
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
        std::uint64_t generation = stop(lock);
        Duration delay = due - clock_.now();
        id_ = clock_.call_after(delay < Duration::zero() ? Duration::zero() : delay,
                                [shared = shared_, generation] {
                                    {
                                        std::lock_guard inner(shared->mutex);
                                        if (shared->closed || shared->generation != generation)
                                            return;
                                        shared->running = true;
                                    }
                                    shared->fn();
                                    std::lock_guard inner(shared->mutex);
                                    shared->running = false;
                                    shared->idle.notify_all();
                                });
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
        bool running = false;
        bool closed = false;
    };
    // Cancels the armed timer; a timer already taken off sees a newer generation.
    std::uint64_t stop(std::unique_lock<std::mutex>&) {
        if (id_ != 0) clock_.cancel(id_);
        id_ = 0;
        return ++shared_->generation;
    }

    Clock& clock_;
    std::shared_ptr<Shared> shared_;
    TimerId id_ = 0;
};

}  // namespace

std::unique_ptr<Alarm> Clock::make_alarm(std::function<void()> fn) {
    return std::make_unique<TimerAlarm>(*this, std::move(fn));
}

class RealClock final : public Clock {
  public:
    ~RealClock() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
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
        bool wake;
        {
            std::lock_guard lock(mutex_);
            start_thread();
            id = ++next_id_;
            Instant due = now() + delay;
            timers_.emplace(Key{due, id}, std::move(fn));
            wake = due < waiting_until_;
        }
        // Only a timer that is now the earliest changes what the thread waits for.
        if (wake) cv_.notify_all();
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
        void arm(Instant due) override {
            bool wake;
            {
                std::lock_guard lock(clock_.mutex_);
                clock_.start_thread();
                key_ = Key{due, ++clock_.next_id_};
                armed_ = true;
                wake = due < clock_.waiting_until_;
            }
            if (wake) clock_.cv_.notify_all();
        }
        void disarm() override {
            std::lock_guard lock(clock_.mutex_);
            armed_ = false;
        }

      private:
        friend class RealClock;
        RealClock& clock_;
        std::function<void()> fn_;
        Key key_{};
        bool armed_ = false;
        bool running_ = false;
    };

    void start_thread() {
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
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

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            RealAlarm* alarm = first_alarm();
            if (!alarm && timers_.empty()) {
                waiting_until_ = Instant::max();
                cv_.wait(lock);
                continue;
            }
            // Copy the deadline: a cancel() while we wait may erase this node.
            Instant due = alarm ? alarm->key_.due : timers_.begin()->first.due;
            if (due > now()) {
                waiting_until_ = due;
                cv_.wait_until(lock, due);
                continue;
            }
            waiting_until_ = Instant::min();  // busy: nobody needs to wake the thread
            if (alarm) {
                alarm->armed_ = false;
                alarm->running_ = true;
                lock.unlock();
                alarm->fn_();
                lock.lock();
                alarm->running_ = false;
                idle_.notify_all();
                continue;
            }
            auto first = timers_.begin();
            auto fn = std::move(first->second);
            timers_.erase(first);
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::map<Key, std::function<void()>> timers_;
    std::vector<RealAlarm*> alarms_;
    Instant waiting_until_ = Instant::min();
    TimerId next_id_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

std::shared_ptr<Clock> real_clock() {
    static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace tessel_platform
