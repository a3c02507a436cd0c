#include "engine/tap_timers.h"

namespace tessel_lib::engine {

TapTimers::TapTimers(tessel_platform::Clock& clock, Runner run)
    : clock_(clock), run_(std::move(run)), alarm_(clock.make_alarm([this] { fire(); })) {}

TapTimers::~TapTimers() {
    {
        // A timer that is running may still be starting one (and arming the alarm after the
        // lock): the alarm goes only once it is done.
        std::unique_lock lock(mutex_);
        closing_ = true;
        fired_.wait(lock, [&] { return !firing_; });
    }
    alarm_.reset();
}

TapTimers::Slot* TapTimers::slot_for(const TapTimer& timer) {
    switch (timer.work) {
        case TapWork::KeyHold:
        case TapWork::ModifierHold:
        case TapWork::CapsHold:
            return timer.code < kKeys ? &holds_[timer.code] : nullptr;
        case TapWork::KeyDouble:
        case TapWork::ModifierOnce:
            return timer.code < kKeys ? &doubles_[timer.code] : nullptr;
        default:
            for (Slot& slot : pool_) {
                if (!slot.pending) return &slot;
            }
            return nullptr;
    }
}

bool TapTimers::start(tessel_platform::Duration delay, TapTimer timer) {
    tessel_platform::Instant due = clock_.now() + delay;
    bool sooner;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return true;
        Slot* slot = slot_for(timer);
        if (!slot) return false;
        slot->timer = std::move(timer);
        slot->due = due;
        slot->order = ++next_order_;
        slot->pending = true;
        sooner = !armed_ || due < *armed_;
        if (sooner) armed_ = due;
    }
    // After the lock: the timer thread this may wake finds the slots free at once.
    if (sooner) alarm_->arm_by(due);
    return true;
}

std::size_t TapTimers::pending() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto* slots : {&holds_, &doubles_}) {
        for (const Slot& slot : *slots)
            count += slot.pending ? 1 : 0;
    }
    for (const Slot& slot : pool_)
        count += slot.pending ? 1 : 0;
    return count;
}

TapTimers::Slot* TapTimers::first_pending() {
    Slot* first = nullptr;
    auto consider = [&](Slot& slot) {
        if (!slot.pending) return;
        if (!first || slot.due < first->due ||
            (slot.due == first->due && slot.order < first->order))
            first = &slot;
    };
    for (Slot& slot : holds_)
        consider(slot);
    for (Slot& slot : doubles_)
        consider(slot);
    for (Slot& slot : pool_)
        consider(slot);
    return first;
}

void TapTimers::arm_first() {
    Slot* first = first_pending();
    if (!first) {
        armed_.reset();
        alarm_->disarm();
        return;
    }
    armed_ = first->due;
    alarm_->arm(first->due);
}

// Runs the due timers one at a time, earliest (then oldest) first, then arms for the next.
void TapTimers::fire() {
    std::unique_lock lock(mutex_);
    firing_ = true;
    for (;;) {
        if (closing_) break;
        Slot* first = first_pending();
        if (!first || first->due > clock_.now()) break;
        TapTimer timer = std::move(first->timer);
        first->timer = TapTimer{};
        first->pending = false;
        lock.unlock();
        run_(timer);
        timer.settings.reset();  // freed outside the lock
        lock.lock();
    }
    if (!closing_) arm_first();
    firing_ = false;
    if (closing_) fired_.notify_all();
}

}  // namespace tessel_lib::engine
