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
//     "inputMonitoring": true,      Input Monitoring access (default true); both seed the
//                                   folder's permissions/ on the first start only, which
//                                   the guide program shares (permission_folder.h)
//     "osVersion": "14.7.1",        what sw_vers prints (default "14.7.1")
//     "loginItem": false,           launch at login enabled
//     "observer": true,             whether front-application notifications can be observed
//     "front": "com.apple.finder",  the front application (default: the Finder)
//     "apps": [{"bundle": "...", "name": "...", "path": "/Applications/X.app", "pid": 501,
//               "args": ["--flag"]}],   with "args": also a running process (ps lists it)
//     "disk": "disk",               folder (relative to that of machine.json) holding the
//                                   machine's /Applications, /System/Applications,
//                                   /System/Library/CoreServices and home folders: the
//                                   installed bundles (default none)
//     "keyboards": [{"vendor": 1452, "product": 835, "name": "...", "transport": "SPI",
//                    "builtin": true}],  (default: one built-in Apple keyboard)
//     "displays": {                 displays and desktops (default: one built-in display,
//                                   1512 x 982 points at scale 2, with one desktop)
//       "screens": [{"id": 1, "uuid": "...", "frame": [0, 0, 1512, 982], "scale": 2,
//                    "name": "...", "main": true,
//                    "desktops": [{"id": 3, "uuid": "..."}]}],
//                                   id: display id and screen number; no "uuid": the display
//                                   has none; "desktops": ManagedSpaceID and uuid, in order
//       "spaces": [...],            the managed-display-spaces tree, verbatim, instead of the
//                                   one the screens give (null: the call answers nothing)
//       "listFails": false,         the active display list reports an error
//       "movesIgnored": false,      moving a window to a desktop silently does nothing
//       "windows": {"main": 101}    native window numbers by window label (null: none)
//     }
//   }
//
// plus the menus, hot keys and desktop of the shortcut cheat sheet (sim_menu_seed.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/sim/sim_app_nap.h"
#include "platform/sim/sim_app_observer.h"
#include "platform/sim/sim_displays.h"
#include "platform/sim/sim_hid_devices.h"
#include "platform/sim/sim_hid_reader.h"
#include "platform/sim/sim_hidutil.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_menu_seed.h"
#include "platform/sim/sim_notifications.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/sim_secure_input.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_tap_list.h"
#include "sim_machine/effect_text.h"
#include "sim_machine/permission_folder.h"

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
    tessel_platform::sim::SimShell shell_tools;
    // Where the screens and the mouse pointer are (machine.json; the shell's default when unset).
    tessel_platform::sim::DesktopSeed desktop;
    tessel_platform::sim::SimDisplays displays;
    // Accessibility trust (the event tap's included) and Input Monitoring, one truth for the
    // input lines and the machine folder.
    Permissions permissions;
    // The machine folder given to seed(); empty for none.
    const std::string& folder() const { return folder_; }

  private:
    void read_seed(const std::string& path);
    std::uint16_t key_after_mapping(std::uint16_t code) const;

    std::string os_version_ = "14.7.1";
    std::string folder_;
};

}  // namespace tessel_sim_machine
