// An engine on a fresh simulated machine in virtual time, for unit tests.
#pragma once

#include <memory>

#include "engine/engine.h"
#include "engine/keyboard_listener.h"
#include "engine/log.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/virtual_clock.h"

namespace tessel_lib::engine::testing {

struct EngineFixture {
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    tessel_platform::sim::SimMachine machine{*clock};
    std::shared_ptr<Log> log = Log::in_memory(clock);
    Engine engine{
        EngineServices{*clock, machine.events, machine.accessibility, machine.processes, *log},
        delivering_after_timers()};
    KeyboardListener listener{engine};

    EngineFixture() { listener.start_tap(); }

    // Events a timer posts are delivered before the next timer runs, as the tap thread would.
    EngineOptions delivering_after_timers() {
        EngineOptions options;
        options.after_timer = [this] { machine.events.deliver_pending(); };
        return options;
    }

    void apply(const std::string& settings_json) {
        auto settings = config::parse_config(settings_json);
        if (!settings) throw std::runtime_error(settings.error());
        engine.apply_engine_config(*settings);
    }
    // Delivers what is queued and runs what is due, until nothing is left.
    void settle() {
        for (;;) {
            clock->run_due();
            if (machine.events.deliver_pending() == 0) break;
        }
    }
    void press(std::uint16_t code) {
        machine.events.press_key(code);
        settle();
    }
    void release(std::uint16_t code) {
        machine.events.release_key(code);
        settle();
    }
    void advance(tessel_platform::Duration d) {
        clock->advance(d);
        settle();
    }
};

}  // namespace tessel_lib::engine::testing
