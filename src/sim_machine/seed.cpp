// machine.json: the machine's state at start (see machine.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "sim_machine/machine.h"
#include "sim_machine/permission_folder.h"

namespace tessel_sim_machine {

using nlohmann::json;

namespace {

std::string read_text(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

}  // namespace

void Machine::read_seed(const std::string& path) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    json machine = json::parse(read_text(path), nullptr, false);
    if (!machine.is_object()) return;
    auto flag = [&](const char* key, bool fallback) {
        auto it = machine.find(key);
        return it != machine.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    share_permission_folder(std::filesystem::path(path).parent_path(), flag("trusted", true),
                            flag("inputMonitoring", true), base.accessibility, hid_reader);
    login_items.set_enabled(flag("loginItem", false));
    app_observer.set_available(flag("observer", true));
    if (auto v = machine.find("osVersion"); v != machine.end() && v->is_string())
        os_version_ = v->get<std::string>();
    if (auto apps = machine.find("apps"); apps != machine.end() && apps->is_array()) {
        for (const auto& app : *apps) {
            base.workspace.add_running({app.value("bundle", ""), app.value("name", ""),
                                        app.value("path", ""), app.value("pid", 0),
                                        app.value("policy", 0)});
            if (auto args = app.find("args"); args != app.end() && args->is_array()) {
                auto path = app.value("path", "");
                auto name = app.value("name", "");
                running.start({.pid = app.value("pid", 0),
                               .name = name,
                               .path = path + "/Contents/MacOS/" + name,
                               .args = args->get<std::vector<std::string>>()});
            }
        }
    }
    if (auto boards = machine.find("keyboards"); boards != machine.end() && boards->is_array()) {
        for (const auto& board : *boards) {
            tessel_platform::HidKeyboard keyboard;
            keyboard.vendor = board.value("vendor", std::uint64_t(0));
            keyboard.product = board.value("product", std::uint64_t(0));
            keyboard.name = board.value("name", "");
            keyboard.transport = board.value("transport", "USB");
            keyboard.builtin = board.value("builtin", false);
            keyboards.connect(keyboard);
        }
    }
    // The disk folder is named relative to the folder of machine.json.
    if (auto disk = machine.find("disk"); disk != machine.end() && disk->is_string())
        base.app_bundles.set_root(dir / disk->get<std::string>());
    for (const std::string& problem :
         tessel_platform::sim::seed_menus(machine, dir, base.accessibility, preferences))
        std::fprintf(stderr, "seed: %s\n", problem.c_str());
    desktop = tessel_platform::sim::seed_desktop(machine);
    if (auto front = machine.find("front"); front != machine.end() && front->is_string())
        base.workspace.set_front(front->get<std::string>());
    if (auto section = machine.find("displays"); section != machine.end())
        tessel_platform::sim::seed_displays(displays, *section);
}

}  // namespace tessel_sim_machine
