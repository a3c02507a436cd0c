// The event paths of the tap callback that the benchmarks time and the allocation test checks,
// and the engines they run on: one with about 200 key rules and the key scenes on (the key
// paths), one with the scroll and mouse scenes on (the device paths).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "platform/clock.h"
#include "platform/event_tap.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/virtual_clock.h"

namespace tessel_tools {

enum class RigKind { Keys, Devices, SmoothDevices };

struct TapPath {
    std::string name;
    RigKind rig = RigKind::Keys;
    std::string front;
    // Fed to the callback in turn, over and over.
    std::vector<tessel_platform::Event> cycle;
    // Virtual time run after each event and after each cycle, so that the timers the path
    // starts run and its state stays the same from cycle to cycle.
    std::optional<tessel_platform::Duration> after_each;
    std::optional<tessel_platform::Duration> after_cycle;
};

// Every benchmarked path.
const std::vector<TapPath>& tap_paths();
const TapPath& tap_path(std::string_view name);

// The machine's event services, reduced to what the callback touches: posts are counted and
// dropped, so that what is measured is the engine and not a simulation.
class CountingEvents final : public tessel_platform::EventTap {
  public:
    tessel_platform::TapHandle create_tap(tessel_platform::TapLocation,
                                          tessel_platform::TapPlacement, tessel_platform::TapOption,
                                          std::uint64_t, tessel_platform::TapCallback) override;
    void enable_tap(tessel_platform::TapHandle, bool) override {}
    void run_tap(tessel_platform::TapHandle) override {}
    void release_tap(tessel_platform::TapHandle) override {}
    bool run_in_tap_loop(tessel_platform::TapHandle, const std::function<void()>&) override {
        return false;
    }
    std::optional<tessel_platform::Event> create_keyboard_event(std::uint16_t code,
                                                                bool down) override;
    std::optional<tessel_platform::Event> create_scroll_wheel_event(std::int32_t,
                                                                    std::int32_t) override;
    void post_event(const tessel_platform::Event&) override { ++posted; }
    bool key_state(std::uint16_t) const override { return false; }
    bool left_button_down() const override { return false; }
    double seconds_since_left_mouse_down() const override { return 100; }
    tessel_platform::Result<bool> caps_lock_state() override { return caps.load(); }
    tessel_platform::Result<void> set_caps_lock_state(bool on) override;

    std::atomic<std::uint64_t> posted{0};
    std::atomic<bool> caps{false};
};

// An engine as the program runs it (tap log lines handed to the writer thread, a log file in a
// temporary home) on the given clock.
class TapRig {
  public:
    TapRig(RigKind kind, const std::string& front, std::shared_ptr<tessel_platform::Clock> clock);
    ~TapRig();
    TapRig(const TapRig&) = delete;
    TapRig& operator=(const TapRig&) = delete;

    tessel_lib::engine::Engine& engine() { return *engine_; }
    CountingEvents& events() { return events_; }

  private:
    std::shared_ptr<tessel_platform::Clock> clock_;
    CountingEvents events_;
    std::unique_ptr<tessel_platform::Accessibility> accessibility_;
    tessel_platform::sim::SimProcesses processes_;
    tessel_platform::sim::SimPreferences preferences_{processes_};
    tessel_platform::sim::SimRunningProcesses running_{processes_};
    std::filesystem::path home_;
    std::unique_ptr<tessel_lib::engine::Log> log_;
    std::unique_ptr<tessel_lib::engine::Engine> engine_;
};

}  // namespace tessel_tools
