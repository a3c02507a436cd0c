// The input lines of docs/keysim.md, applied to the simulated machine: key presses and releases
// with modifiers, auto-repeat, mouse buttons, scrolling, the front application, time, the
// engine's mode flags, the settings, preferences, processes, keyboards, the permissions and the
// mouse over the permission guide's windows. The scenario runner feeds script lines through
// it; the running tessel feeds the lines of its standard input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "platform/sim/virtual_clock.h"
#include "sim_machine/machine.h"

namespace tessel_lib::engine {
class Engine;
}

namespace tessel_sim_machine {

struct InputTarget {
    Machine& machine;
    // Virtual time is advanced by time lines; without it they sleep on the machine's clock.
    tessel_platform::VirtualClock* virtual_clock = nullptr;
    // For the mode lines (recording, testing, guard, yield); they fail without an engine.
    tessel_lib::engine::Engine* engine = nullptr;
    // How settings lines take effect; they fail without it, and with the error it gives.
    std::function<tessel_platform::Result<void>(const tessel_lib::config::Config&)> apply_settings;
    // Called when the front application changed (the engine must learn it).
    std::function<void(const std::string& bundle_id)> front_changed;
    // Called after every physical action and time step, so that queued events are handled
    // before the next line (the scenario runner delivers them; the running program waits for
    // its tap thread).
    std::function<void()> settle;
    // Whether a permission guide runs to take the guide lines; unset, they are written for
    // whoever reads the machine folder.
    std::function<bool()> guide_open;
    // How a time line waits in real time (it may end early when the program ends); unset, it
    // sleeps on the machine's clock.
    std::function<void(tessel_platform::Duration)> sleep;
};

class InputDriver {
  public:
    explicit InputDriver(InputTarget target) : target_(std::move(target)) {}

    // Applies one input line (comments and blank lines do nothing). The error text names what
    // was wrong with the line.
    tessel_platform::Result<void> apply_input_line(std::string_view line);

    // Folder against which relative `settings-file` paths are resolved; absolute ones are
    // taken as they stand.
    void set_base_dir(std::string dir) { base_dir_ = std::move(dir); }
    const tessel_lib::config::Config& last_settings() const { return settings_; }

  private:
    tessel_platform::Result<void> keys(std::string_view verb, std::string_view rest);
    tessel_platform::Result<void> settings(std::string_view json);
    tessel_platform::Result<void> settings_file(std::string_view name);
    tessel_platform::Result<void> mode(std::string_view verb, std::string_view rest);
    tessel_platform::Result<void> advance(tessel_platform::Duration d);
    tessel_platform::Result<void> preference(std::string_view rest);
    tessel_platform::Result<void> process(std::string_view rest);
    tessel_platform::Result<void> keyboard(std::string_view rest);
    tessel_platform::Result<void> other_tap(std::string_view rest);
    tessel_platform::Result<void> guide(std::string_view rest);
    void press_key(std::uint16_t code);
    void release_key(std::uint16_t code);
    void settle();

    InputTarget target_;
    std::string base_dir_ = ".";
    tessel_lib::config::Config settings_;
    // Another program's event tap that takes every key before ours: its tap and process.
    struct OtherTap {
        std::uint32_t tap_id = 0;
        std::int64_t pid = 0;
    };
    std::optional<OtherTap> other_tap_;
};

// "600ms", "1.5s", "5ms": a duration; none for anything else.
std::optional<tessel_platform::Duration> parse_duration(std::string_view text);

}  // namespace tessel_sim_machine
