// Carrying out actions: synthetic key presses posted at the HID level (marked as the program's
// own), opening applications and Mission Control, locking the screen, sleeping the computer or
// the display, toggling the Caps Lock state and the delayed release of modifiers that a
// rewritten key left pressed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Runs the action on the caller's thread (a timer, never the event-tap thread for actions that
// start child processes).
void run_action(Engine& engine, const Action& action);

// Runs the action at once on the clock's timer thread, so that the tap never waits for it.
// `action` points into `settings`, which the timer keeps.
void run_action_now(Engine& engine, const Action& action,
                    std::shared_ptr<const CompiledConfig> settings);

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
std::vector<ComboModifier> modifier_keys_for_flags(std::uint64_t wanted, std::uint64_t held);

// The events post_key_combo posts for key `key_code` with `flags` while `held` is held.
std::vector<SyntheticKeyEvent> key_combo_events(std::uint16_t key_code, std::uint64_t flags,
                                                std::uint64_t held);

// Posts the events in order. When one cannot be created, the presses after it are dropped but
// the releases of what was pressed are still posted, so that nothing stays held.
void post_key_events(tessel_platform::EventTap& events, const std::vector<SyntheticKeyEvent>& list);

// The modifier releases resync_modifiers_later posts for modifiers `up` while `held` is held.
std::vector<SyntheticKeyEvent> resync_events(std::uint64_t up, std::uint64_t held);

// After `delay`, releases the modifiers of `up` that the user does not hold.
void resync_modifiers_later(Engine& engine, tessel_platform::Duration delay, std::uint64_t up);
// The same, now.
void resync_modifiers(Engine& engine, std::uint64_t up);

// Inverts the Caps Lock state of the HID system; failures leave it as it is.
void toggle_caps_lock(Engine& engine);

}  // namespace tessel_lib::engine
