// Seeds of the simulated machine for the shortcut cheat sheet, read from machine.json:
//
//   "answerMs": 0.2                                   how long each Accessibility message to an
//                                                      application takes, unless it says otherwise
//   "apps": [{..., "policy": 0,                       activation policy (0 regular, 1 accessory,
//                                                      2 prohibited; default 0)
//             "menus": "menus/com.apple.Safari.json", its menu bar (sim_ax_tree.h), relative to
//                                                      the machine folder
//             "answerMs": 40}]                         how long each Accessibility message to it
//                                                      takes; -1: the application never answers
//   "symbolicHotKeys": "symbolichotkeys.json"          the domain com.apple.symbolichotkeys
//                                                      (its AppleSymbolicHotKeys dictionary)
//   "monitors": [{"x": 0, "y": 0, "width": 3024, "height": 1964, "scale": 2}]   physical pixels
//   "cursor": {"x": 1512, "y": 982}                    the mouse pointer, physical pixels
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_preferences.h"
#include "platform/webshell/window.h"

namespace tessel_platform::sim {

inline constexpr const char* kSymbolicHotKeysDomain = "com.apple.symbolichotkeys";

struct DesktopSeed {
    std::vector<webshell::Monitor> monitors;  // empty: the shell's default desktop
    std::optional<webshell::PhysicalPosition> cursor;
};

// The menus, answer times and hot keys of `machine`; problems are returned one per line
// (a seed file that cannot be read leaves that part of the machine as it was).
std::vector<std::string> seed_menus(const nlohmann::json& machine, const std::filesystem::path& dir,
                                    SimAccessibility& ax, SimPreferences& preferences);
// Loads one application's menu bar from a file of the menu form.
Result<void> load_menu_file(SimAccessibility& ax, std::int32_t pid,
                            const std::filesystem::path& file);
DesktopSeed seed_desktop(const nlohmann::json& machine);

}  // namespace tessel_platform::sim
