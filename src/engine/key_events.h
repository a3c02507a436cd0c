// Key presses and releases: the down-key memory, the built-in scenes and the rule step.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/rules.h"
#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

// Event-tap thread, for every keyDown (is_down) and keyUp from outside while remapping is not
// bypassed.
tessel_platform::Event* on_key_event(Engine& engine, const CompiledConfig& settings,
                                     std::string_view front, tessel_platform::Event& event,
                                     bool is_down);

// What handle_key_event hands back besides the event.
struct KeyOutcome {
    tessel_platform::Event* event = nullptr;  // passed event, or nullptr when swallowed
    std::uint16_t key_code = 0;               // the key code after the scenes' conversions
    std::optional<ResolvedKey> resolved;      // the rules a swallowed keyDown was resolved to
};

// The keyDown form (is_down, `stored` null) and the keyUp form of a key whose keyDown was
// swallowed (`stored_code` and the press's resolution from the down-key memory).
KeyOutcome handle_key_event(Engine& engine, const CompiledConfig& settings, std::string_view front,
                            tessel_platform::Event& event, bool is_down, std::uint16_t stored_code,
                            const ResolvedKey* stored);

}  // namespace tessel_lib::engine
