// The scenario runner: the real engine on a fresh simulated machine in virtual time, driven by
// input lines, printing every effect in order in the machine's text form (effect_text.h), plus
//
//   log [改键] ...                        a log line
//   key-test code=KeyA button=-1 note="" up=false
//   cheat-sheet show|hide
//
// Own events passed as they are (`show own`), hidutil runs (`show mapping`) are left out
// unless asked for. Effects that happen while time passes carry the virtual time:
// "@500ms start ...".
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
#include "platform/sim/virtual_clock.h"
#include "sim_machine/input_driver.h"
#include "sim_machine/machine.h"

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
    tessel_sim_machine::Machine& machine() { return *machine_; }
    tessel_platform::VirtualClock& clock() { return *clock_; }

  private:
    void effect(std::string text);
    void settle();
    void on_effect(tessel_sim_machine::Effect effect);

    std::shared_ptr<tessel_platform::VirtualClock> clock_;
    std::unique_ptr<tessel_sim_machine::Machine> machine_;
    std::unique_ptr<tessel_lib::engine::HidKeyMapping> key_mapping_;
    std::shared_ptr<tessel_lib::engine::Log> log_;
    std::unique_ptr<tessel_lib::engine::Engine> engine_;
    std::unique_ptr<tessel_lib::engine::KeyboardListener> listener_;
    std::unique_ptr<tessel_sim_machine::InputDriver> driver_;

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
