/*
 * Runs the actions bound to other mouse buttons and keeps each release in line with its press. A
 * press is marked as passed or swallowed in PressedButtonMemory, and the release takes that mark
 * out again to choose its own fate. Both the normal and the bypassed handler write to the same
 * memory, so a button may go down under one and come up under the other.
 */
#include "engine/mouse.h"

#include "engine/actions.h"
#include "engine/engine.h"
#include "engine/key_test.h"
#include "engine/labels.h"

namespace tessel_lib::engine {

namespace {

// Gives 0 for a number outside 0 to 63, where the shift would be undefined. Button 3 gives 8.
std::uint64_t bit_of(std::int64_t button) {
    if (button < 0 || button >= PressedButtonMemory::kTracked) return 0;
    return std::uint64_t{1} << button;
}

}  // namespace

// Clears one mask before setting the other, so a repeated press replaces the earlier mark. For an
// untracked button the bit is 0 and neither mask changes.
void PressedButtonMemory::press(std::int64_t button, bool swallowed) {
    std::uint64_t bit = bit_of(button);
    if (swallowed) {
        passed_.fetch_and(~bit);
        swallowed_.fetch_or(bit);
    } else {
        swallowed_.fetch_and(~bit);
        passed_.fetch_or(bit);
    }
}

std::optional<bool> PressedButtonMemory::release(std::int64_t button) {
    std::uint64_t bit = bit_of(button);
    if (bit == 0) return std::nullopt;
    // The fetch_and returns the old mask, so testing and forgetting the mark are one atomic step.
    if (passed_.fetch_and(~bit) & bit) return false;
    if (swallowed_.fetch_and(~bit) & bit) return true;
    return std::nullopt;
}

tessel_platform::Event* pass_mouse_button(Engine& engine, tessel_platform::Event& event,
                                          bool down) {
    std::int64_t button = event.field(tessel_platform::event_field::kMouseButtonNumber);
    if (down) {
        engine.pressed_buttons().press(button, false);
        return &event;
    }
    // A release whose press was not seen counts as not swallowed and passes.
    return engine.pressed_buttons().release(button).value_or(false) ? nullptr : &event;
}

tessel_platform::Event* handle_mouse_button(Engine& engine, const CompiledConfig& settings,
                                            tessel_platform::Event& event, bool down) {
    std::int64_t button = event.field(tessel_platform::event_field::kMouseButtonNumber);
    auto it = settings.mouse_actions.find(button);
    bool has_action = it != settings.mouse_actions.end();
    if (down) {
        engine.pressed_buttons().press(button, has_action);
    } else if (std::optional<bool> swallowed = engine.pressed_buttons().release(button)) {
        // Settings applied while the button was held must not split its press from its
        // release: a press the tap let through always gets its release, a swallowed one never.
        if (!*swallowed) return &event;
        if (has_action && engine.testing()) set_test_note(engine, action_label(it->second));
        return nullptr;
    } else if (bit_of(button) != 0) {
        // Its press went by unseen (the tap was off).
        return &event;
    }
    // Presses get here, and releases of buttons too high or low to be tracked; those releases
    // follow the current settings for want of a mark.
    if (!has_action) return &event;
    if (engine.testing()) set_test_note(engine, action_label(it->second));
    // The action runs on the press alone; an untracked release is just swallowed.
    if (down) run_action_now(engine, it->second, settings);
    return nullptr;
}

}  // namespace tessel_lib::engine
