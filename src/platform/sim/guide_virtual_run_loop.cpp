/*
 * Runs posted steps and timers as callbacks of a shared virtual clock, mapping each pending loop
 * timer to its clock timer.
 */
#include "platform/sim/guide_virtual_run_loop.h"

namespace tessel_platform::sim {

VirtualRunLoop::VirtualRunLoop(std::shared_ptr<VirtualClock> clock)
    : GuideRunLoop(clock), clock_(std::move(clock)) {}

VirtualRunLoop::~VirtualRunLoop() {
    for (auto& [id, clock_id] : clock_timers_)
        clock_->cancel(clock_id);
}

void VirtualRunLoop::post(std::function<void()> fn) {
    // The destructor cancels timers but not posted steps, so only this check stops a late one.
    std::weak_ptr<bool> alive = alive_;
    clock_->call_after(Duration::zero(), [alive, fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

// The clock calls back on the thread that advances it, which is the test's main thread.
void VirtualRunLoop::armed(TimerId id, Instant due) {
    disarmed(id);
    std::weak_ptr<bool> alive = alive_;
    clock_timers_[id] = clock_->call_after(due - clock_->now(), [this, alive, id] {
        if (!alive.lock()) return;
        // Erased before firing, so that if the step arms the same id again, its new entry
        // survives.
        clock_timers_.erase(id);
        fire(id);
    });
}

void VirtualRunLoop::disarmed(TimerId id) {
    auto it = clock_timers_.find(id);
    if (it == clock_timers_.end()) return;
    clock_->cancel(it->second);
    clock_timers_.erase(it);
}

}  // namespace tessel_platform::sim
