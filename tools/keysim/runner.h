// The scenario runner: the real engine on a fresh simulated machine in virtual time, driven by
// input lines, printing every effect in order in a stable text form:
//
//   pass KeyA down                       the event went on unchanged
//   rewrite KeyA down -> KeyB down       it went on changed
//   swallow KeyA up                      it was swallowed
//   direct KeyA down                     it reached the applications without the tap
//   post MetaLeft press [cmd lcmd]       the program posted an event
//   own pass KeyC down [cmd lcmd]        a posted event came back through the tap (shown with
//                                        `show own`; always shown when it was not passed as is)
//   start /usr/bin/open -a Safari        a child process was started (`run` when waited for;
//                                        `hidutil` runs only with `show mapping`)
//   log [改键] ...                        a log line
//   tap enabled | tap disabled-by-system | tap created | tap released
//   app-opened Safari | mission-control | screen-locked | sleep | display-sleep | app-quit <id>
//   input-source <id> | caps-lock on|off  the machine's state changed
//   key-test code=KeyA button=-1 note="" up=false
//   cheat-sheet show|hide
//
// Effects that happen while time passes carry the virtual time: "@500ms start ...".
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/hid_mapping.h"
#include "engine/keyboard_listener.h"
#include "engine/log.h"
#include "input_driver.h"
#include "platform/sim/sim_hid_devices.h"
#include "platform/sim/sim_hidutil.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/virtual_clock.h"

namespace tessel_keysim {

class ScenarioRunner {
  public:
    ScenarioRunner();
    ~ScenarioRunner();
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Applies one line (an input line or a `show`/`hide` line); its effects are kept for
    // take_effects().
    tessel_platform::Result<void> apply_input_line(std::string_view line);
    std::vector<std::string> take_effects();

    void set_base_dir(std::string dir) { driver_->set_base_dir(std::move(dir)); }

    tessel_lib::engine::Engine& engine() { return *engine_; }
    tessel_platform::sim::SimMachine& machine() { return *machine_; }
    tessel_platform::VirtualClock& clock() { return *clock_; }
    tessel_platform::sim::SimHidutil& hidutil() { return *hidutil_; }

  private:
    void effect(std::string text);
    void settle();
    void on_trace(const tessel_platform::sim::TapTrace& trace);
    std::uint16_t hid_mapping(std::uint16_t code) const;

    std::shared_ptr<tessel_platform::VirtualClock> clock_;
    std::unique_ptr<tessel_platform::sim::SimMachine> machine_;
    // The machine's preferences, process table and keyboards answer `defaults`, `pgrep`/`ps`
    // and `hidutil` on machine_->processes.
    std::unique_ptr<tessel_platform::sim::SimPreferences> preferences_;
    std::unique_ptr<tessel_platform::sim::SimRunningProcesses> running_;
    std::unique_ptr<tessel_platform::sim::SimHidDevices> hid_devices_;
    std::unique_ptr<tessel_platform::sim::SimHidutil> hidutil_;
    std::unique_ptr<tessel_lib::engine::HidKeyMapping> key_mapping_;
    std::shared_ptr<tessel_lib::engine::Log> log_;
    std::unique_ptr<tessel_lib::engine::Engine> engine_;
    std::unique_ptr<tessel_lib::engine::KeyboardListener> listener_;
    std::unique_ptr<InputDriver> driver_;

    std::set<std::string> hidden_;  // effect kinds not shown
    bool in_time_step_ = false;
    std::vector<std::string> effects_;
    std::string front_;
    bool settings_applied_ = false;
};

// A script: input lines, each followed by the effects it is expected to have ("> " lines).
struct ScriptResult {
    bool passed = true;
    bool checked = false;    // the script carries expectations
    std::string error;       // a line that could not be applied, with its number
    std::string transcript;  // the script with the actual effects in place of the expected
    std::string diff;        // side by side, when the effects differ
};

ScriptResult run_script(std::string_view text, const std::filesystem::path& base_dir);

}  // namespace tessel_keysim
