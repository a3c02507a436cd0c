/*
 * Runs many timers from one alarm and a fixed table of slots. start fills a slot under the mutex
 * and moves the alarm forward if the timer is due sooner; fire takes out the due timers one at a
 * time, runs each with the mutex released, then arms for the next. A bitmap marks the slots in
 * use, and armed_ mirrors the alarm's time. On destruction, closing_ stops new timers and the
 * alarm goes only after a running pass has ended.
 */
#include "engine/tap_timers.h"

#include <bit>

#include "engine/compiled_config.h"
#include "engine/rules.h"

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

// Hold and double timers have a fixed slot per key code, so starting one again replaces it. Other
// work takes the first free pool slot. kNone means the code is out of range or the pool is full.
std::size_t TapTimers::slot_for(const TapTimer& timer) const {
    switch (timer.work) {
        case TapWork::KeyHold:
        case TapWork::ModifierHold:
        case TapWork::CapsHold:
            return timer.code < kKeys ? kHolds + timer.code : kNone;
        case TapWork::KeyDouble:
        case TapWork::ModifierOnce:
            return timer.code < kKeys ? kDoubles + timer.code : kNone;
        default: {
            static_assert(kPoolStart % 64 == 0 && kPool % 64 == 0);
            for (std::size_t w = kPoolStart / 64; w < pending_.size(); ++w) {
                // The lowest set bit of the inverted word is the first free slot: with 0b0111
                // pending it is bit 3.
                if (std::uint64_t free = ~pending_[w]) return w * 64 + std::countr_zero(free);
            }
            return kNone;
        }
    }
}

void TapTimers::set_pending(std::size_t i, bool on) {
    std::uint64_t bit = std::uint64_t{1} << (i % 64);
    pending_[i / 64] = on ? pending_[i / 64] | bit : pending_[i / 64] & ~bit;
}

bool TapTimers::start(tessel_platform::Duration delay, TapTimer&& timer) {
    tessel_platform::Instant due = clock_.now() + delay;
    bool sooner;
    // A replaced timer's hold on its settings, let go of after the lock.
    std::shared_ptr<const CompiledConfig> replaced;
    {
        std::lock_guard lock(mutex_);
        // Dropped but reported as started, since false is kept for a timer that found no slot.
        if (closing_) return true;
        std::size_t i = slot_for(timer);
        if (i == kNone) return false;
        Slot& slot = slots_[i];
        replaced = std::move(slot.timer.settings);
        slot.timer = std::move(timer);
        slot.due = due;
        // Breaks ties between equal due times, so that the older timer runs first.
        slot.order = ++next_order_;
        set_pending(i, true);
        // A timer due later needs no arming: fire finds it in the table when it arms for the next.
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
    for (std::uint64_t word : pending_)
        count += std::popcount(word);
    return count;
}

void TapTimers::pin(const std::shared_ptr<const CompiledConfig>& settings) {
    std::lock_guard lock(mutex_);
    for (std::size_t w = 0; w < pending_.size(); ++w) {
        // bits & (bits - 1) clears the lowest set bit, so only pending slots are visited: 0b1010
        // gives 1, then 3.
        for (std::uint64_t bits = pending_[w]; bits != 0; bits &= bits - 1) {
            TapTimer& timer = slots_[w * 64 + std::countr_zero(bits)].timer;
            pin_settings(timer.source, timer.settings, settings);
        }
    }
    // The running timer has already left the table, so its settings are pinned through
    // running_pin_.
    pin_settings(running_source_, running_pin_, settings);
}

std::size_t TapTimers::first_pending() const {
    std::size_t first = kNone;
    for (std::size_t w = 0; w < pending_.size(); ++w) {
        for (std::uint64_t bits = pending_[w]; bits != 0; bits &= bits - 1) {
            std::size_t i = w * 64 + std::countr_zero(bits);
            const Slot& slot = slots_[i];
            if (first == kNone || slot.due < slots_[first].due ||
                (slot.due == slots_[first].due && slot.order < slots_[first].order))
                first = i;
        }
    }
    return first;
}

// Needs mutex_ held, as it reads the table and sets armed_. Clearing armed_ on an empty table
// makes the next start arm the alarm again.
void TapTimers::arm_first() {
    std::size_t first = first_pending();
    if (first == kNone) {
        armed_.reset();
        alarm_->disarm();
        return;
    }
    armed_ = slots_[first].due;
    alarm_->arm(slots_[first].due);
}

// Runs the due timers one at a time, earliest (then oldest) first, then arms for the next.
void TapTimers::fire() {
    std::unique_lock lock(mutex_);
    firing_ = true;
    for (;;) {
        if (closing_) break;
        std::size_t first = first_pending();
        if (first == kNone || slots_[first].due > clock_.now()) break;
        // Taken out and its slot freed before it runs, so that the work may start the same timer
        // anew without that being erased afterwards.
        TapTimer timer = std::move(slots_[first].timer);
        slots_[first].timer = TapTimer{};
        set_pending(first, false);
        running_source_ = timer.source;
        // The work may call start or pin, which take this mutex.
        lock.unlock();
        run_(timer);
        timer.settings.reset();  // freed outside the lock
        lock.lock();
        running_source_ = nullptr;
        // A pin set during the run may be the last owner of its settings, so it too is let go of
        // outside the lock.
        if (running_pin_) {
            std::shared_ptr<const CompiledConfig> pin = std::move(running_pin_);
            lock.unlock();
            pin.reset();
            lock.lock();
        }
    }
    if (!closing_) arm_first();
    firing_ = false;
    // The destructor may be waiting for firing_ to clear. It cannot go on until this lock is
    // released.
    if (closing_) fired_.notify_all();
}

}  // namespace tessel_lib::engine
