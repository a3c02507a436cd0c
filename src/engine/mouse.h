// Other mouse buttons (the mouse scene): a button with an action in the compiled settings runs
// that action on its press and is swallowed, press and release alike; every other button
// passes.
#pragma once

#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

// Event-tap thread. Gives the event back to pass it, nullptr to swallow it.
tessel_platform::Event* handle_mouse_button(Engine& engine, const CompiledConfig& settings,
                                            tessel_platform::Event& event, bool down);

}  // namespace tessel_lib::engine
