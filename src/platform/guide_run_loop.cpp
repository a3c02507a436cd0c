/*
 * Keeps timers in a map by id and runs them, with posted steps, on the thread that calls run().
 * Each turn fires due timers, runs the steps queued so far, then waits for the next due time or a
 * wakeup. The mutex covers only the step queue and the stop flag; the timer map has no lock and
 * belongs to the loop's thread.
 */
#include "platform/guide_run_loop.h"

#include <algorithm>
#include <vector>

namespace tessel_platform {

TimerId GuideRunLoop::add(Timer timer) {
    // Ids start at 1, so 0 is never handed out.
    TimerId id = ++next_id_;
    Instant due = timer.due;
    timers_.emplace(id, std::move(timer));
    armed(id, due);
    return id;
}

TimerId GuideRunLoop::after(Duration delay, std::function<void()> fn) {
    return add({std::move(fn), Duration::zero(), now() + delay});
}

TimerId GuideRunLoop::every(Duration period, std::function<void()> fn) {
    return add({std::move(fn), period, now() + period});
}

void GuideRunLoop::cancel(TimerId id) {
    if (timers_.erase(id)) disarmed(id);
}

void GuideRunLoop::fire(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.period == Duration::zero()) {
        // Moved out and erased before the call, so the step sees itself as no longer scheduled;
        // disarmed() is not called here.
        auto fn = std::move(it->second.fn);
        timers_.erase(it);
        fn();
        return;
    }
    Timer& timer = it->second;
    Instant t = now();
    // With a period of 100 ms, due at 100 and now 350, the next due time is 400.
    do {
        timer.due += timer.period;
    } while (timer.due <= t);
    armed(id, timer.due);
    // A copy, because the step may cancel its own timer.
    auto fn = timer.fn;
    fn();
}

std::optional<Instant> GuideRunLoop::next_due() const {
    std::optional<Instant> first;
    for (const auto& [id, timer] : timers_) {
        if (!first || timer.due < *first) first = timer.due;
    }
    return first;
}

void GuideRunLoop::fire_due() {
    Instant t = now();
    std::vector<std::pair<Instant, TimerId>> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= t) due.emplace_back(timer.due, id);
    }
    // Equal due times run in order of id, that is, of creation.
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        auto it = timers_.find(id);
        // A step that ran before may have cancelled or re-armed this one.
        if (it != timers_.end() && it->second.due == when) fire(id);
    }
}

RealRunLoop::RealRunLoop(std::shared_ptr<Clock> clock) : GuideRunLoop(std::move(clock)) {}

void RealRunLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(fn));
    }
    wakeup_.notify();
}

void RealRunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wakeup_.notify();
}

bool RealRunLoop::stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void RealRunLoop::run() {
    while (!stopped()) {
        fire_due();
        // The steps posted so far; later ones wait for the next turn, after due timers.
        std::deque<std::function<void()>> steps;
        {
            std::lock_guard lock(mutex_);
            // Swapping lets steps run unlocked; a step that posts would otherwise lock the mutex
            // twice.
            steps.swap(steps_);
        }
        for (auto& step : steps) {
            // Steps left in this batch when the loop stops are dropped.
            if (stopped()) return;
            step();
        }
        if (stopped()) return;
        {
            std::lock_guard lock(mutex_);
            if (!steps_.empty()) continue;
        }
        Duration wait = std::chrono::hours(1);
        // A due time already past gives zero, which skips the wait.
        if (auto due = next_due()) wait = std::max(Duration::zero(), *due - now());
        if (wait > Duration::zero()) clock().wait_for(wakeup_, wait);
    }
}

}  // namespace tessel_platform
