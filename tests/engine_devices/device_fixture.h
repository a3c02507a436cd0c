// A fresh engine on the simulated machine: virtual time, the simulated event tap's posts, and
// the simulated tools.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "config/config.h"
#include "engine/engine.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/virtual_clock.h"

namespace devices_test {

using tessel_platform::Event;
using tessel_platform::EventType;

// The engine's posts since the last take, each with its virtual time in milliseconds.
struct Post {
    Event event;
    std::int64_t at_ms;
};

// Members are built in declaration order and destroyed in reverse, and the later ones hold
// references to the earlier ones: the simulated machine needs the clock, the log shares it, and
// the engine needs the clock, the machine's services and the log. The engine therefore has to stay
// last, so that it goes away before what it refers to.
struct Machine {
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    tessel_platform::sim::SimMachine machine{*clock};
    tessel_platform::sim::SimPreferences preferences{machine.processes};
    tessel_platform::sim::SimRunningProcesses running{machine.processes};
    std::shared_ptr<tessel_lib::engine::Log> log = tessel_lib::engine::Log::in_memory(clock);
    tessel_lib::engine::Engine engine{
        {*clock, machine.events, machine.accessibility, machine.processes, *log}};

    Machine() { log->keep_lines(true); }

    void apply(const tessel_lib::config::Config& settings) { engine.apply_engine_config(settings); }

    // The tap's callback as the simulated system would call it; what the engine posts stays
    // queued in the simulated tap, where take_posts() reads it.
    Event* tap(Event& e) { return engine.event_tap_callback(e); }

    // The tap hands over its full list of posts each time, and taken_ skips the ones returned
    // before. After a take that saw 3 posts, two more posts make the next take return indexes 3
    // and 4.
    std::vector<Post> take_posts() {
        std::vector<tessel_platform::sim::PostedEvent> all = machine.events.posts();
        std::vector<Post> fresh;
        for (std::size_t i = taken_; i < all.size(); ++i) {
            // The cast drops fractions of a millisecond, so a post at 1.9 ms is reported at 1.
            fresh.push_back({all[i].event, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               all[i].at.time_since_epoch())
                                               .count()});
        }
        taken_ = all.size();
        return fresh;
    }

  private:
    std::size_t taken_ = 0;
};

// One movement is written in three units that have to agree: whole lines, 16.16 fixed-point lines,
// and points at 10 to the line. For -1 line the fields are -1, -65536 and -10. The continuous
// field is not set, which is what tells a wheel from a trackpad here.
inline Event wheel(std::int64_t lines_vertical, std::int64_t lines_horizontal = 0) {
    Event e(EventType::ScrollWheel);
    namespace f = tessel_platform::event_field;
    e.set_field(f::kScrollDeltaAxis1, lines_vertical);
    e.set_field(f::kScrollDeltaAxis2, lines_horizontal);
    e.set_field(f::kScrollFixedPtDeltaAxis1, lines_vertical * 65536);
    e.set_field(f::kScrollFixedPtDeltaAxis2, lines_horizontal * 65536);
    e.set_field(f::kScrollPointDeltaAxis1, lines_vertical * 10);
    e.set_field(f::kScrollPointDeltaAxis2, lines_horizontal * 10);
    return e;
}

inline Event trackpad(std::int64_t points_vertical) {
    Event e(EventType::ScrollWheel);
    namespace f = tessel_platform::event_field;
    e.set_field(f::kScrollIsContinuous, 1);
    e.set_field(f::kScrollDeltaAxis1, points_vertical / 10);
    e.set_field(f::kScrollFixedPtDeltaAxis1, points_vertical * 6554);
    e.set_field(f::kScrollPointDeltaAxis1, points_vertical);
    return e;
}

// The left and right buttons have event types of their own on macOS, so number should be 2 or
// higher.
inline Event button(bool down, std::int64_t number) {
    Event e(down ? EventType::OtherMouseDown : EventType::OtherMouseUp);
    e.set_field(tessel_platform::event_field::kMouseButtonNumber, number);
    return e;
}

}  // namespace devices_test
