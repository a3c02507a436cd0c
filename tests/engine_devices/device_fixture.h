// A fresh engine on a small simulated machine: virtual time, recorded posts, simulated tools.
#pragma once

#include <mutex>
#include <vector>

#include "config/config.h"
#include "engine/engine.h"
#include "platform/accessibility.h"
#include "platform/event_tap.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/virtual_clock.h"

namespace devices_test {

using tessel_platform::Event;
using tessel_platform::EventType;

// Records what the engine posts, with the virtual time of each post.
class PostRecorder final : public tessel_platform::EventTap {
  public:
    explicit PostRecorder(tessel_platform::Clock& clock) : clock_(clock) {}

    struct Post {
        Event event;
        std::int64_t at_ms;
    };
    std::vector<Post> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(posts_, {});
    }
    void fail_creation(bool fail) { fail_creation_ = fail; }

    tessel_platform::TapHandle create_tap(tessel_platform::TapLocation,
                                          tessel_platform::TapPlacement, tessel_platform::TapOption,
                                          std::uint64_t, tessel_platform::TapCallback) override {
        return 0;
    }
    void enable_tap(tessel_platform::TapHandle, bool) override {}
    void run_tap(tessel_platform::TapHandle) override {}
    void release_tap(tessel_platform::TapHandle) override {}
    std::optional<Event> create_keyboard_event(std::uint16_t key_code, bool down) override {
        if (fail_creation_) return std::nullopt;
        return Event::keyboard(down ? EventType::KeyDown : EventType::KeyUp, key_code, 0);
    }
    std::optional<Event> create_scroll_wheel_event(std::int32_t vertical,
                                                   std::int32_t horizontal) override {
        if (fail_creation_) return std::nullopt;
        Event e(EventType::ScrollWheel);
        e.set_field(tessel_platform::event_field::kScrollPointDeltaAxis1, vertical);
        e.set_field(tessel_platform::event_field::kScrollPointDeltaAxis2, horizontal);
        return e;
    }
    void post_event(const Event& event) override {
        std::lock_guard lock(mutex_);
        posts_.push_back({event, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     clock_.now().time_since_epoch())
                                     .count()});
    }
    bool key_state(std::uint16_t) const override { return false; }
    bool left_button_down() const override { return false; }
    double seconds_since_left_mouse_down() const override { return 100; }
    tessel_platform::Result<bool> caps_lock_state() override { return false; }
    tessel_platform::Result<void> set_caps_lock_state(bool) override { return {}; }

  private:
    tessel_platform::Clock& clock_;
    std::mutex mutex_;
    std::vector<Post> posts_;
    std::atomic<bool> fail_creation_{false};
};

class TrustedAccessibility final : public tessel_platform::Accessibility {
  public:
    bool is_process_trusted() override { return true; }
    tessel_platform::Result<std::string> focused_element_role(tessel_platform::Duration) override {
        return std::string("AXWindow");
    }
};

struct Machine {
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    PostRecorder posts{*clock};
    TrustedAccessibility accessibility;
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimPreferences preferences{processes};
    tessel_platform::sim::SimRunningProcesses running{processes};
    std::shared_ptr<tessel_lib::engine::Log> log = tessel_lib::engine::Log::in_memory(clock);
    tessel_lib::engine::Engine engine{{*clock, posts, accessibility, processes, *log}};

    Machine() { log->keep_lines(true); }

    void apply(const tessel_lib::config::Config& settings) { engine.apply_engine_config(settings); }

    Event* tap(Event& e) { return engine.event_tap_callback(e); }
};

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

inline Event button(bool down, std::int64_t number) {
    Event e(down ? EventType::OtherMouseDown : EventType::OtherMouseUp);
    e.set_field(tessel_platform::event_field::kMouseButtonNumber, number);
    return e;
}

}  // namespace devices_test
