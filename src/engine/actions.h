// Carrying out actions: synthetic key presses posted at the HID level (marked as the program's
// own), opening applications and Mission Control, locking the screen, sleeping the computer or
// the display, toggling the Caps Lock state and the delayed release of modifiers that a
// rewritten key left pressed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "engine/action.h"
#include "platform/clock.h"
#include "platform/event_tap.h"
#include "platform/process.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

struct SyntheticKeyEvent {
    std::uint16_t key_code = 0;
    bool flags_changed = false;  // a modifier change rather than a key press
    bool down = false;
    std::uint64_t flags = 0;
    bool operator==(const SyntheticKeyEvent&) const = default;
};

// The events of one posting, kept in place so that posting from the event-tap thread allocates
// nothing: a combo is at most four modifier presses, the key's press and release, and four
// modifier releases.
class SyntheticKeyList {
  public:
    static constexpr std::size_t kCapacity = 10;
    SyntheticKeyList() = default;
    SyntheticKeyList(std::initializer_list<SyntheticKeyEvent> events) {
        for (const SyntheticKeyEvent& event : events)
            push_back(event);
    }
    void push_back(const SyntheticKeyEvent& event) { events_.at(size_++) = event; }
    const SyntheticKeyEvent* begin() const { return events_.data(); }
    const SyntheticKeyEvent* end() const { return events_.data() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const SyntheticKeyEvent& operator[](std::size_t i) const { return events_[i]; }
    bool operator==(const SyntheticKeyList& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

  private:
    std::array<SyntheticKeyEvent, kCapacity> events_{};
    std::size_t size_ = 0;
};

// Runs the action on the caller's thread (a timer, never the event-tap thread for actions that
// start child processes).
void run_action(Engine& engine, const Action& action);

// Whether the action does no more than post keys (or nothing), which the event-tap thread may do
// itself.
bool only_posts_keys(const Action& action);

// Runs the action without making the tap wait for it: keys are posted at once from the caller's
// thread, any other action runs on the clock's timer thread, since it may start a child process.
// `action` points into `settings`; a timer started for it holds them only if the tap moves on
// to other settings first (see Engine::pin).
void run_action_now(Engine& engine, const Action& action, const CompiledConfig& settings);

// A single press replayed at the release: the single-press action, or the key itself.
void run_key_action(Engine& engine, const Action* once, std::uint16_t key_code,
                    std::uint64_t flags);

// Posts the key with its modifiers, pressing those not held already.
void post_key_combo(Engine& engine, std::uint16_t key_code, std::uint64_t flags);

// A modifier pressed around a synthetic key.
struct ComboModifier {
    std::uint64_t flag;
    std::uint16_t code;  // the left key of the modifier
    std::uint64_t device_bit;
    bool operator==(const ComboModifier&) const = default;
};

// The modifiers that `wanted` asks for and `held` does not hold, in the order they go down:
// Control, Option, Shift, Command.
struct ComboModifiers {
    std::array<ComboModifier, 4> rows{};
    std::size_t size = 0;
    const ComboModifier* begin() const { return rows.data(); }
    const ComboModifier* end() const { return rows.data() + size; }
};
ComboModifiers modifier_keys_for_flags(std::uint64_t wanted, std::uint64_t held);

// The events post_key_combo posts for key `key_code` with `flags` while `held` is held.
SyntheticKeyList key_combo_events(std::uint16_t key_code, std::uint64_t flags, std::uint64_t held);

// Posts the events in order. When one cannot be created, the presses after it are dropped but
// the releases of what was pressed are still posted, so that nothing stays held.
void post_key_events(tessel_platform::EventTap& events, const SyntheticKeyList& list);

// The modifier releases resync_modifiers_later posts for modifiers `up` while `held` is held.
SyntheticKeyList resync_events(std::uint64_t up, std::uint64_t held);

// After `delay`, releases the modifiers of `up` that the user does not hold.
void resync_modifiers_later(Engine& engine, tessel_platform::Duration delay, std::uint64_t up);
// The same, now.
void resync_modifiers(Engine& engine, std::uint64_t up);

// Inverts the Caps Lock state of the HID system; failures leave it as it is.
void toggle_caps_lock(Engine& engine);

}  // namespace tessel_lib::engine
