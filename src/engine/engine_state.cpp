/*
 * Settles which of a key's press, its release and its timers gets to act, when they may run on
 * different threads. A press leaves an entry carrying its id or time; whoever comes later must
 * match that entry, and taking or marking it makes a second attempt fail. Holds still to be
 * decided live in atomic words or a separately locked map, while the rest of the state sits behind
 * the box's own mutex. Held modifiers also carry the flags they consume, which are collected for
 * key events and masked out of the incoming flags.
 */
#include "engine/engine_state.h"

namespace tessel_lib::engine {

// Overwrites whatever the key had pending, with the fired mark cleared, so a timer of the earlier
// press no longer matches in `fire`. Press id 5 is stored as the top bit plus 10, and firing makes
// that 10 an 11. The top bit keeps even press id 0 apart from an empty word.
void PendingHolds::put(std::uint16_t code, std::uint64_t press_id) {
    PendingHold hold{press_id, false};
    if (code < words_.size()) {
        words_[code].store(word_of(hold), std::memory_order_release);
        return;
    }
    std::lock_guard lock(mutex_);
    others_.insert_or_assign(code, hold);
}

std::optional<PendingHold> PendingHolds::take(std::uint16_t code) {
    if (code < words_.size()) {
        std::atomic<std::uint64_t>& word = words_[code];
        // Most releases find nothing pending: a load spares them the locked exchange.
        if (word.load(std::memory_order_acquire) == 0) return std::nullopt;
        std::uint64_t was = word.exchange(0, std::memory_order_acq_rel);
        // A `clear` on another thread may have emptied the word since the load.
        if (was == 0) return std::nullopt;
        return hold_of(was);
    }
    std::lock_guard lock(mutex_);
    auto node = others_.extract(code);
    if (node.empty()) return std::nullopt;
    return node.mapped();
}

bool PendingHolds::fire(std::uint16_t code, std::uint64_t press_id) {
    if (code < words_.size()) {
        // One comparison checks that a hold is pending, belongs to this press and has not fired.
        // The word stays in place afterwards, so the release's `take` still learns that the hold
        // fired.
        std::uint64_t expected = word_of(PendingHold{press_id, false});
        return words_[code].compare_exchange_strong(expected, expected | kFired,
                                                    std::memory_order_acq_rel);
    }
    std::lock_guard lock(mutex_);
    auto it = others_.find(code);
    if (it == others_.end() || it->second.press_id != press_id || it->second.fired) return false;
    it->second.fired = true;
    return true;
}

bool PendingHolds::contains(std::uint16_t code) const {
    if (code < words_.size()) return words_[code].load(std::memory_order_acquire) != 0;
    std::lock_guard lock(mutex_);
    return others_.contains(code);
}

void PendingHolds::clear() {
    // The words are cleared one by one, so a `put` running at the same time may survive or be
    // wiped.
    for (std::atomic<std::uint64_t>& word : words_)
        word.store(0, std::memory_order_release);
    std::lock_guard lock(mutex_);
    others_.clear();
}

void EngineStateBox::reset() {
    // The state is large (per-key slots): made on the heap, and the old one freed after the
    // mutex is released.
    auto fresh = std::make_unique<EngineState>();
    {
        std::lock_guard lock(mutex_);
        std::swap(state_, *fresh);
    }
    // Done outside the engine mutex, so for a moment the fresh state coexists with the old pending
    // holds.
    pending_holds_.clear();
}

void EngineStateBox::hold_modifier(std::size_t slot, HeldModifier held) {
    // Locals are destroyed in reverse order, so this has to be declared before the lock guard.
    std::optional<HeldModifier> replaced;  // let go of after the lock
    std::lock_guard lock(mutex_);
    for (std::optional<HeldModifier>& other : state_.held_modifiers) {
        if (other) other->used = true;  // another modifier went down while it was held
    }
    replaced = std::exchange(state_.held_modifiers[slot], std::move(held));
    may_hold_modifiers_.store(true, std::memory_order_relaxed);
}

std::uint64_t EngineStateBox::consumed_modifier_flags(std::uint64_t event_flags, bool is_down) {
    if (!may_hold_modifiers_.load(std::memory_order_relaxed)) return 0;
    // Holds on settings of modifiers released meanwhile, let go of after the lock.
    std::array<std::shared_ptr<const CompiledConfig>, kModifierSlots> released;
    std::lock_guard lock(mutex_);
    std::uint64_t bits = 0;
    bool any = false;
    for (std::size_t slot = 0; slot < state_.held_modifiers.size(); ++slot) {
        std::optional<HeldModifier>& held = state_.held_modifiers[slot];
        if (!held) continue;
        std::optional<ModifierKey> modifier = modifier_key(modifier_code_of_slot(slot));
        // A modifier counts as released once its own device bit is missing from the event's flags.
        // The pin is moved out first, since `reset` would otherwise drop it under the mutex.
        if (!modifier || !(event_flags & modifier->device_bit)) {
            released[slot] = std::move(held->pin);
            held.reset();  // released meanwhile
            continue;
        }
        any = true;
        if (is_down) held->used = true;
        bits |= held->consumed_flags;
    }
    // Reached with nothing held, this lets later events skip the mutex until the next
    // `hold_modifier`.
    if (!any) may_hold_modifiers_.store(false, std::memory_order_relaxed);
    return bits;
}

bool EngineStateBox::fire_pending_hold(std::uint16_t code, std::uint64_t press_id) {
    return pending_holds_.fire(code, press_id);
}

bool EngineStateBox::is_double_press(std::uint16_t code, Instant now) {
    std::lock_guard lock(mutex_);
    const ShortPress* last = state_.last_short_presses.find(code);
    if (!last) return false;
    tessel_platform::Duration since = now - last->time;
    // A press time later than `now` counts as a gap of zero, hence as a double press.
    if (since < tessel_platform::Duration::zero()) since = tessel_platform::Duration::zero();
    if (since.count() > 299'999'999) return false;
    // Using up the first press keeps a third from pairing with it, and makes `is_latest_press`
    // fail for its id.
    state_.last_short_presses.take(code);
    return true;
}

void EngineStateBox::record_press(std::uint16_t code, Instant time, std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
    state_.last_short_presses.put(code, ShortPress{time, press_id});
}

// True at most once per recorded press, and false once a newer press or a double press has
// replaced or used it up.
bool EngineStateBox::is_latest_press(std::uint16_t code, std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
    const ShortPress* last = state_.last_short_presses.find(code);
    if (!last || last->press_id != press_id) return false;
    state_.last_short_presses.take(code);
    return true;
}

bool EngineStateBox::take_caps_hold(std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
    // The id check turns away a timer left over from an earlier press.
    if (state_.caps_state != CapsState::Pending || state_.caps_press_id != press_id) return false;
    state_.caps_state = CapsState::HoldFired;
    return true;
}

void EngineStateBox::set_cut_pending() {
    std::lock_guard lock(mutex_);
    state_.finder_cut_pending = true;
}

bool EngineStateBox::take_cut_pending() {
    std::lock_guard lock(mutex_);
    return std::exchange(state_.finder_cut_pending, false);
}

void EngineStateBox::clear_cut_pending() {
    std::lock_guard lock(mutex_);
    state_.finder_cut_pending = false;
}

// Codes 12 and 79 keep extra state under the engine mutex; other codes return without locking it.
// With `caps_state` back at None, `take_caps_hold` fails for the forgotten press.
void EngineStateBox::forget_pending_key(std::uint16_t code) {
    pending_holds_.take(code);
    if (code != 12 && code != 79) return;
    std::lock_guard lock(mutex_);
    if (code == 12) state_.cmd_q_press_time.reset();
    if (code == 79) state_.caps_state = CapsState::None;
}

bool EngineStateBox::is_latest_modifier_press(std::uint16_t code, Instant time) {
    if (!is_modifier_key(code)) return false;
    std::lock_guard lock(mutex_);
    std::optional<Instant>& last = state_.last_modifier_taps[modifier_slot(code)];
    // The press time serves as the identity here, so it must be exactly the recorded value.
    if (!last || *last != time) return false;
    last.reset();
    return true;
}

bool EngineStateBox::fire_modifier_hold(std::uint16_t code, std::uint64_t press_id) {
    if (!is_modifier_key(code)) return false;
    std::lock_guard lock(mutex_);
    std::optional<HeldModifier>& held = state_.held_modifiers[modifier_slot(code)];
    // A modifier already used with another key or modifier does not fire its hold. One that fires
    // stays in its slot, so its flags remain consumed.
    if (!held || held->press_id != press_id || held->used || held->hold_fired) return false;
    held->hold_fired = true;
    return true;
}

void EngineStateBox::pin(const std::shared_ptr<const CompiledConfig>& settings) {
    std::lock_guard lock(mutex_);
    for (std::optional<HeldModifier>& held : state_.held_modifiers) {
        if (held) pin_settings(held->resolved, held->pin, settings);
    }
}

// Only reads: unlike `consumed_modifier_flags` it neither drops released modifiers nor marks any
// used. With 0x120000 incoming and 0x100000 consumed, 0x20000 remains.
std::uint64_t EngineStateBox::held_modifier_flags(std::uint64_t incoming) {
    // Read on other threads too: a press recorded a moment ago is missed there, as it would be
    // if this had come a moment sooner.
    if (!may_hold_modifiers_.load(std::memory_order_relaxed)) return incoming;
    std::lock_guard lock(mutex_);
    std::uint64_t consumed = 0;
    for (const std::optional<HeldModifier>& held : state_.held_modifiers) {
        if (held) consumed |= held->consumed_flags;
    }
    return incoming & ~consumed;
}

}  // namespace tessel_lib::engine
