// The simulated macOS assembled in one piece, for the running tessel and the scenario runner
// alike: the key path's machine (tools, event tap, Accessibility, workspace, input sources)
// plus keyboards and hidutil, preferences, running processes, front-application
// notifications, the HID reader, the event-tap list, secure input, notifications, launch at
// login and App Nap. Keys typed on it go through the HID system's key mapping as hidutil holds
// it, and every effect the program has on it comes out in one text form (effect_text.h).
//
// A folder may seed it with machine.json, every key optional:
//
//   {
//     "trusted": true,              Accessibility trust of the program (default true)
//     "inputMonitoring": true,      Input Monitoring access (default true)
//     "osVersion": "14.7.1",        what sw_vers prints (default "14.7.1")
//     "loginItem": false,           launch at login enabled
//     "observer": true,             whether front-application notifications can be observed
//     "front": "com.apple.finder",  the front application (default: the Finder)
//     "apps": [{"bundle": "...", "name": "...", "path": "/Applications/X.app", "pid": 501,
//               "args": ["--flag"]}],   with "args": also a running process (ps lists it)
//     "keyboards": [{"vendor": 1452, "product": 835, "name": "...", "transport": "SPI",
//                    "builtin": true}]   (default: one built-in Apple keyboard)
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/sim/sim_app_nap.h"
#include "platform/sim/sim_app_observer.h"
#include "platform/sim/sim_hid_devices.h"
#include "platform/sim/sim_hid_reader.h"
#include "platform/sim/sim_hidutil.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_notifications.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/sim_secure_input.h"
#include "platform/sim/sim_tap_list.h"
#include "sim_machine/effect_text.h"

namespace tessel_sim_machine {

inline constexpr std::string_view kSwVersPath = "/usr/bin/sw_vers";

// The keyboard-page usage of a virtual key code; none for a code without a key name.
std::optional<std::uint32_t> usage_of_code(std::uint16_t code);

class Machine {
  public:
    explicit Machine(std::shared_ptr<tessel_platform::Clock> clock);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine a person starts on: the Finder in front, one built-in keyboard, unless
    // `sim_dir`/machine.json says otherwise (an empty folder name: the defaults only).
    void seed(const std::string& sim_dir);

    // Every effect from now on; none once the sink is empty.
    void set_effect_sink(EffectSink sink);

    std::shared_ptr<tessel_platform::Clock> clock;
    tessel_platform::sim::SimMachine base;
    tessel_platform::sim::SimHidDevices keyboards;
    tessel_platform::sim::SimHidutil hidutil;
    tessel_platform::sim::SimPreferences preferences;
    tessel_platform::sim::SimRunningProcesses running;
    tessel_platform::sim::SimAppObserver app_observer;
    tessel_platform::sim::SimHidReader hid_reader;
    tessel_platform::sim::SimTapList taps;
    tessel_platform::sim::SimSecureInput secure_input;
    tessel_platform::sim::SimNotifications notifications;
    tessel_platform::sim::SimLoginItems login_items;
    tessel_platform::sim::SimProcessActivity activity;

  private:
    void read_seed(const std::string& path);
    std::uint16_t key_after_mapping(std::uint16_t code) const;

    std::string os_version_ = "14.7.1";
};

}  // namespace tessel_sim_machine
