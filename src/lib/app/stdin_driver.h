// Standard input of the running tessel on the simulated macOS: a person (or a test) types
// what happens on the machine, one line at a time.
//
// Every input line of the scenario runner works (docs/keysim.md): `tap KeyA`, `down cmd+KeyQ`,
// `front com.apple.Safari`, `1.5s`, `keyboard plug ...`, ...; time lines wait in real time and
// `settings {...}` saves and applies settings as a change outside the settings window: every
// open window is told to read them again. On top of those, the desktop's own lines:
//
//   tray                    prints the tray menu
//   tray pause|open|quit    picks that tray item, as a click would
//   window close|show|minimize|unminimize   acts on the settings window as a person would
//   window resize <w> <h>   resizes it (logical points); window fullscreen on|off
//   windows                 prints the windows and the Dock state
//   reopen                  opens the running application again (Dock, Finder)
//   dev-build on|off        a development build starts (holds dev-running.lock) or quits
//   secure-input <pid>|off  a process holds secure input, or nobody
//   menus <pid> <file>      that process's menu bar, from a file of the form in sim_ax_tree.h
//   answer <pid> <ms>|never how long each Accessibility message to that process takes
//   cursor <x> <y>          moves the mouse pointer (physical pixels)
//   status                  prints the answer of get_status
//   echo <text>             prints the text (a script knows its earlier lines were applied)
//   guide click|drag|close  the mouse over the permission guide's windows (guide_mouse.h)
//   help                    lists these lines
//
// Lines take effect in the order they come, each before the next is read, also when many
// arrive at once: a `front` line waits until the program has the new front application, a key
// line until the tap thread has judged its events. A line longer than kLongestLine is refused
// without being kept, and so is a line of which another reader of standard input took a part,
// as far as that can be told (platform/sim/line_reader.h).
//
// Answers go to standard output, each line prefixed with "> "; a line that cannot be applied
// gets "? " and the reason. End of input changes nothing: the program keeps running.
//
// Once the program begins to end (quit, or the relaunch that starts it again), no further line
// is read: the line being applied finishes (a time line is cut short) and is answered, and
// every byte after it stays in standard input for the next process to read.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "lib/app.h"
#include "machine.h"
#include "platform/clock.h"
#include "platform/sim/line_reader.h"
#include "sim_machine/input_driver.h"

namespace tessel_app {

class StdinDriver {
  public:
    // Far above any line a person types or a settings object needs; `settings-file` takes more.
    static constexpr std::size_t kLongestLine = 1u << 20;

    StdinDriver(TesselMachine& machine, tessel_lib::App& app);
    ~StdinDriver();

    // Reads standard input on a thread of its own until it ends, or until stop().
    void start();
    // Reads no further line, and waits for the line being applied. Called on the main thread
    // once its loop has ended, before the program gives the keyboard back.
    void stop();
    // Applies one line; the answer lines (without prefixes) or the error.
    tessel_platform::Result<std::vector<std::string>> apply(std::string_view line);

  private:
    tessel_platform::Result<std::vector<std::string>> window_line(std::string_view rest);
    tessel_platform::Result<std::vector<std::string>> dev_build(bool on);
    // menus, answer, cursor: the machine as the cheat sheet reads it.
    tessel_platform::Result<std::vector<std::string>> cheat_line(
        const std::vector<std::string_view>& words);

    void read_lines();
    bool ending() const;

    TesselMachine& machine_;
    tessel_lib::App& app_;
    tessel_sim_machine::InputDriver keys_;
    int dev_lock_fd_ = -1;
    tessel_platform::sim::LineReader lines_;
    std::atomic<bool> stopping_{false};
    tessel_platform::Wakeup stopped_;  // cuts a time line short
    std::thread thread_;
};

}  // namespace tessel_app
