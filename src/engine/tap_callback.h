// The pieces of the event-tap callback that other handlers share: the bypass used while
// recording, while yielded to a development build and while remapping is paused, the rule for
// modifier releases, and forgetting what a swallowed key left pending.
#pragma once

#include <cstdint>

#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;

// Lets the event pass, keeping key presses and releases paired with what the press became.
tessel_platform::Event* pass_through_event(Engine& engine, tessel_platform::Event& event);

// Whether the release of a modifier key may pass; also forgets the key's held-modifier entry.
bool modifier_release_passes(Engine& engine, std::uint16_t code, std::uint64_t device_bit,
                             std::uint64_t flag, std::uint64_t event_flags);

// Clears what EngineState still holds for a key whose keyDown was swallowed.
void forget_pending_key(Engine& engine, std::uint16_t code);

}  // namespace tessel_lib::engine
