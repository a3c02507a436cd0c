#include "engine/engine_state.h"

namespace tessel_lib::engine {

void EngineStateBox::reset() {
    EngineState fresh;
    std::lock_guard lock(mutex_);
    std::swap(state_, fresh);
    // `fresh` (the old state) is freed after the mutex is released.
}

bool EngineStateBox::fire_pending_hold(std::uint16_t code, std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
    auto it = state_.pending_holds.find(code);
    if (it == state_.pending_holds.end() || it->second.press_id != press_id || it->second.fired) {
        return false;
    }
    it->second.fired = true;
    return true;
}

bool EngineStateBox::is_double_press(std::uint16_t code, Instant now) {
    std::lock_guard lock(mutex_);
    auto it = state_.last_short_presses.find(code);
    if (it == state_.last_short_presses.end()) return false;
    tessel_platform::Duration since = now - it->second.time;
    if (since < tessel_platform::Duration::zero()) since = tessel_platform::Duration::zero();
    if (since.count() > 299'999'999) return false;
    state_.last_short_presses.erase(it);
    return true;
}

void EngineStateBox::record_press(std::uint16_t code, Instant time, std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
    state_.last_short_presses.insert_or_assign(code, ShortPress{time, press_id});
}

bool EngineStateBox::is_latest_press(std::uint16_t code, std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
    auto it = state_.last_short_presses.find(code);
    if (it == state_.last_short_presses.end() || it->second.press_id != press_id) return false;
    state_.last_short_presses.erase(it);
    return true;
}

bool EngineStateBox::take_caps_hold(std::uint64_t press_id) {
    std::lock_guard lock(mutex_);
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

void EngineStateBox::forget_pending_key(std::uint16_t code) {
    std::lock_guard lock(mutex_);
    state_.pending_holds.erase(code);
    if (code == 12) state_.cmd_q_press_time.reset();
    if (code == 79) state_.caps_state = CapsState::None;
}

bool EngineStateBox::is_latest_modifier_press(std::uint16_t code, Instant time) {
    if (!is_modifier_key(code)) return false;
    std::lock_guard lock(mutex_);
    std::optional<Instant>& last = state_.last_modifier_taps[modifier_slot(code)];
    if (!last || *last != time) return false;
    last.reset();
    return true;
}

bool EngineStateBox::fire_modifier_hold(std::uint16_t code, std::uint64_t press_id) {
    if (!is_modifier_key(code)) return false;
    std::lock_guard lock(mutex_);
    std::optional<HeldModifier>& held = state_.held_modifiers[modifier_slot(code)];
    if (!held || held->press_id != press_id || held->used || held->hold_fired) return false;
    held->hold_fired = true;
    return true;
}

std::uint64_t EngineStateBox::held_modifier_flags(std::uint64_t incoming) {
    std::lock_guard lock(mutex_);
    std::uint64_t consumed = 0;
    for (const std::optional<HeldModifier>& held : state_.held_modifiers) {
        if (held) consumed |= held->consumed_flags;
    }
    return incoming & ~consumed;
}

void DownKeyMemory::put(std::uint16_t code, DownKey entry) {
    std::lock_guard lock(mutex_);
    if (code < kDirect) {
        direct_[code] = std::move(entry);
    } else {
        others_.insert_or_assign(code, std::move(entry));
    }
}

std::optional<DownKey> DownKeyMemory::find(std::uint16_t code) const {
    std::lock_guard lock(mutex_);
    if (code < kDirect) return direct_[code];
    auto it = others_.find(code);
    if (it == others_.end()) return std::nullopt;
    return it->second;
}

std::optional<DownKey> DownKeyMemory::take(std::uint16_t code) {
    std::lock_guard lock(mutex_);
    if (code < kDirect) return std::exchange(direct_[code], std::nullopt);
    auto it = others_.find(code);
    if (it == others_.end()) return std::nullopt;
    DownKey entry = std::move(it->second);
    others_.erase(it);
    return entry;
}

bool DownKeyMemory::empty() const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : direct_) {
        if (entry) return false;
    }
    return others_.empty();
}

}  // namespace tessel_lib::engine
