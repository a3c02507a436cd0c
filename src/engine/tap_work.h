// What a timer of the event-tap thread does when it falls due (on the clock's timer thread).
#pragma once

#include "engine/tap_timers.h"

namespace tessel_lib::engine {

class Engine;

void run_tap_timer(Engine& engine, const TapTimer& timer);

}  // namespace tessel_lib::engine
