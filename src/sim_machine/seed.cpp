// machine.json: the machine's state at start (see machine.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_text.h"
#include "platform/sim/seed_value.h"
#include "platform/stream_writer.h"
#include "sim_machine/machine.h"

namespace tessel_sim_machine {

using nlohmann::json;

using tessel_platform::sim::seed_value;

// Fills the machine from the JSON file section by section, each section being optional and skipped
// when it has the wrong type. Permissions, disk and menus are all resolved against the file's own
// folder, which is why dir is taken first.
void Machine::read_seed(const std::string& path) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    json machine = json::parse(tessel_platform::read_file_text(path).value_or(""), nullptr, false);
    // An unreadable file becomes empty text, and parsing with exceptions turned off gives a
    // discarded value instead of throwing. Both end here, before anything has changed, so
    // permissions then stay in memory.
    if (!machine.is_object()) return;
    permissions.share_folder(dir, seed_value(machine, "trusted", true),
                             seed_value(machine, "inputMonitoring", true));
    login_items.set_enabled(seed_value(machine, "loginItem", false));
    app_observer.set_available(seed_value(machine, "observer", true));
    if (auto v = machine.find("osVersion"); v != machine.end() && v->is_string())
        os_version_ = v->get<std::string>();
    if (auto apps = machine.find("apps"); apps != machine.end() && apps->is_array()) {
        for (const auto& app : *apps) {
            if (!app.is_object()) continue;
            const std::string name = seed_value(app, "name", std::string());
            // This path is the application's own and hides the parameter of the same name until
            // the end of the loop body.
            const std::string path = seed_value(app, "path", std::string());
            const int pid = seed_value(app, "pid", 0);
            base.workspace.add_running({seed_value(app, "bundle", std::string()), name, path, pid,
                                        seed_value(app, "policy", 0)});
            // Only an application with an args array also enters the process list; an empty array
            // is enough and starts it without arguments.
            if (auto args = app.find("args"); args != app.end() && args->is_array()) {
                std::vector<std::string> words;
                // Words that are not strings are dropped and the rest close up: ["a", 1, "b"]
                // gives "a" and "b".
                for (const auto& word : *args)
                    if (word.is_string()) words.push_back(word.get<std::string>());
                // The executable is derived from the bundle path and the name:
                // "/Applications/X.app" and "X" give "/Applications/X.app/Contents/MacOS/X".
                running.start({.pid = pid,
                               .name = name,
                               .path = path + "/Contents/MacOS/" + name,
                               .args = std::move(words)});
            }
        }
    }
    if (auto boards = machine.find("keyboards"); boards != machine.end() && boards->is_array()) {
        for (const auto& board : *boards) {
            if (!board.is_object()) continue;
            tessel_platform::HidKeyboard keyboard;
            keyboard.vendor = seed_value(board, "vendor", std::uint64_t(0));
            keyboard.product = seed_value(board, "product", std::uint64_t(0));
            keyboard.name = seed_value(board, "name", std::string());
            keyboard.transport = seed_value(board, "transport", std::string("USB"));
            keyboard.builtin = seed_value(board, "builtin", false);
            keyboards.connect(keyboard);
        }
    }
    // The disk folder is named relative to the folder of machine.json.
    if (auto disk = machine.find("disk"); disk != machine.end() && disk->is_string())
        base.app_bundles.set_root(dir / disk->get<std::string>());
    // Problems in the menus are reported one to a line and do not stop the seeding.
    for (const std::string& problem :
         tessel_platform::sim::seed_menus(machine, dir, base.accessibility, preferences))
        tessel_platform::standard_error().write("seed: " + problem + "\n");
    desktop = tessel_platform::sim::seed_desktop(machine);
    if (auto front = machine.find("front"); front != machine.end() && front->is_string())
        base.workspace.set_front(front->get<std::string>());
    if (auto section = machine.find("displays"); section != machine.end())
        tessel_platform::sim::seed_displays(displays, *section);
}

}  // namespace tessel_sim_machine
