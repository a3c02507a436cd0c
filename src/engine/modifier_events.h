// Modifier keys (both Command, Shift, Option and Control keys and Fn) with rules of their own:
// a single press, a double press and a hold, keeping the modifier's function or taking it away.
#pragma once

#include <string_view>

#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

// Event-tap thread, for every flagsChanged event from outside while remapping is not bypassed.
tessel_platform::Event* handle_modifier_event(Engine& engine, const CompiledConfig& settings,
                                              std::string_view front,
                                              tessel_platform::Event& event);

}  // namespace tessel_lib::engine
