// Other mouse buttons (the mouse scene): a button with an action in the compiled settings runs
// that action on its press and is swallowed, press and release alike; every other button
// passes. A release always shares the fate of its own press, even when the settings, pause or
// the engine's modes changed in between, so a button whose press went through is never left
// stuck down.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

// What became of the presses of the buttons now held, one bit per button number below 64.
// Lock-free, since the tap thread writes it on every press and release.
class PressedButtonMemory {
  public:
    static constexpr std::int64_t kTracked = 64;
    void press(std::int64_t button, bool swallowed);
    // Forgets the button; tells whether its press was swallowed (none when it was not seen,
    // e.g. pressed while the tap let everything pass, or a number beyond kTracked).
    std::optional<bool> release(std::int64_t button);

  private:
    std::atomic<std::uint64_t> passed_{0};
    std::atomic<std::uint64_t> swallowed_{0};
};

// Event-tap thread, while remapping is bypassed (paused, recording, yielded): the press passes
// and is remembered as passed; a release passes unless its own press was swallowed, so that
// a mark left by an earlier press never outlives that press.
tessel_platform::Event* pass_mouse_button(Engine& engine, tessel_platform::Event& event, bool down);

// Event-tap thread. Gives the event back to pass it, nullptr to swallow it.
tessel_platform::Event* handle_mouse_button(Engine& engine, const CompiledConfig& settings,
                                            tessel_platform::Event& event, bool down);

}  // namespace tessel_lib::engine
