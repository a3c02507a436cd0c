// The simulated macOS that the running tessel uses: the key path's machine plus keyboards and
// hidutil, preferences, running processes, the front-application notifications, the HID
// reader, the event-tap list, secure input, notifications, launch at login and App Nap.
//
// A folder named by TESSEL_SIM_DIR (simulated machine only) may seed it with machine.json,
// every key optional:
//
//   {
//     "trusted": true,              Accessibility trust of the program (default true)
//     "inputMonitoring": true,      Input Monitoring access (default true)
//     "osVersion": "14.7.1",        what sw_vers prints (default "14.7.1")
//     "loginItem": false,           launch at login enabled
//     "observer": true,             whether front-application notifications can be observed
//     "front": "com.apple.finder",  the front application (default: the Finder)
//     "apps": [{"bundle": "...", "name": "...", "path": "/Applications/X.app", "pid": 501}],
//     "keyboards": [{"vendor": 1452, "product": 835, "name": "...", "transport": "SPI",
//                    "builtin": true}],  (default: one built-in Apple keyboard)
//     "displays": {                 displays and desktops (default: one built-in display,
//                                   1512 x 982 points at scale 2, with one desktop)
//       "screens": [{"id": 1, "uuid": "...", "frame": [0, 0, 1512, 982], "scale": 2,
//                    "name": "...", "main": true,
//                    "desktops": [{"id": 3, "uuid": "..."}]}],
//                                   id: display id and screen number; no "uuid": the display
//                                   has none; "desktops": ManagedSpaceID and uuid, in order;
//                                   the settings window's monitors follow the screens
//       "spaces": [...],            the managed-display-spaces tree, verbatim, instead of the
//                                   one the screens give (null: the call answers nothing)
//       "listFails": false,         the active display list reports an error
//       "movesIgnored": false,      moving a window to a desktop silently does nothing
//       "windows": {"main": 101}    native window numbers by window label (null: none)
//     }
//   }
//
// and receives effects.log: one line per effect the program has on the machine (tools run,
// events passed, rewritten, swallowed or posted, applications opened, input sources selected,
// windows moved between desktops, displays identified).
// Without TESSEL_SIM_DIR the effects go to standard output.
#pragma once

#include <memory>
#include <string>

#include "effects.h"
#include "lib/app.h"
#include "platform/sim/sim_app_nap.h"
#include "platform/sim/sim_app_observer.h"
#include "platform/sim/sim_displays.h"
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
#include "platform/webshell/window.h"
#include "secure_rescue/password_page.h"

namespace tessel_app {

class TesselMachine {
  public:
    // `sim_dir` empty: the plain machine, effects on standard output.
    explicit TesselMachine(const std::string& sim_dir);
    ~TesselMachine();
    TesselMachine(const TesselMachine&) = delete;
    TesselMachine& operator=(const TesselMachine&) = delete;

    tessel_lib::AppServices services();
    // The settings window's desktop: one monitor per simulated display.
    std::vector<tessel_platform::webshell::Monitor> monitors() const;
    EffectLines& effects() { return effects_; }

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
    tessel_platform::sim::SimDisplays displays;
    std::unique_ptr<tessel_lib::secure_rescue::BrowserRescue> rescue;

  private:
    void seed(const std::string& sim_dir);
    void report_effects();
    std::uint16_t key_after_mapping(std::uint16_t code) const;

    EffectLines effects_;
    std::string os_version_ = "14.7.1";
};

}  // namespace tessel_app
