#include "platform/clock.h"

#include <map>
#include <thread>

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
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        TimerId id = ++next_id_;
        timers_.emplace(Key{now() + delay, id}, std::move(fn));
        cv_.notify_all();
        return id;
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

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (timers_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = timers_.begin();
            // Copy the deadline: a cancel() while we wait may erase this node.
            Instant due = first->first.due;
            if (due > now()) {
                cv_.wait_until(lock, due);
                continue;
            }
            auto fn = std::move(first->second);
            timers_.erase(first);
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<Key, std::function<void()>> timers_;
    TimerId next_id_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

std::shared_ptr<Clock> real_clock() {
    static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace tessel_platform
