#include "machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/keys.h"
#include "event_text.h"
#include "secure_rescue/devtools_client.h"
#include "system/secure_input.h"

namespace tessel_app {

namespace sim = tessel_platform::sim;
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

std::string tool_text(const sim::ToolCall& call) {
    std::string text = (call.waited ? "run " : "start ") + call.path;
    for (const std::string& arg : call.args) {
        bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
        text += plain ? " " + arg : " \"" + arg + "\"";
    }
    return text;
}

std::optional<std::string> trace_text(const sim::TapTrace& trace) {
    using tessel_keysim::event_text;
    if (trace.kind == sim::TapTrace::Kind::Posted) return "post " + event_text(trace.before);
    if (trace.kind != sim::TapTrace::Kind::Delivered) return std::nullopt;
    bool unchanged = trace.after && *trace.after == trace.before;
    if (trace.before.is_own() && unchanged) return std::nullopt;
    std::string before = event_text(trace.before);
    std::string text = !trace.via_tap ? "direct " + before
                       : !trace.after ? "swallow " + before
                       : unchanged    ? "pass " + before
                                      : "rewrite " + before + " -> " + event_text(*trace.after);
    return trace.before.is_own() ? "own " + text : text;
}

// Virtual key codes and keyboard-page usages meet in the key names.
std::optional<std::uint32_t> usage_of_code(std::uint16_t code) {
    static const auto table = [] {
        std::map<std::uint16_t, std::uint32_t> t;
        for (std::uint32_t usage = 0; usage < 256; ++usage) {
            auto name = tessel_lib::engine::hid_usage_name(usage);
            if (!name) continue;
            if (auto c = tessel_lib::engine::virtual_key_of_name(*name)) t.emplace(*c, usage);
        }
        return t;
    }();
    auto it = table.find(code);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

TesselMachine::TesselMachine(const std::string& sim_dir)
    : clock(tessel_platform::real_clock()),
      base(*clock),
      hidutil(keyboards, base.processes),
      preferences(base.processes),
      running(base.processes),
      login_items({"--autostart"}),
      effects_(sim_dir.empty() ? std::string() : sim_dir + "/effects.log") {
    base.processes.on_tool(std::string(tessel_lib::kSwVersPath),
                           [this](const tessel_platform::ProcessRequest&) {
                               return tessel_platform::ProcessOutput{0, os_version_ + "\n", ""};
                           });
    base.processes.on_tool(
        "/System/Library/PrivateFrameworks/SystemAdministration.framework/Resources/"
        "activateSettings",
        [](const tessel_platform::ProcessRequest&) { return tessel_platform::ProcessOutput{}; });
    base.workspace.set_front("com.apple.finder");
    seed(sim_dir);
    if (keyboards.keyboards().empty()) keyboards.connect(sim::SimHidDevices::builtin_keyboard());
    base.events.set_key_translator([this](std::uint16_t code) { return key_after_mapping(code); });

    rescue = std::make_unique<tessel_lib::secure_rescue::DevtoolsRescue>(
        base.processes, tessel_lib::system::applications_of(base.workspace),
        tessel_lib::secure_rescue::DevtoolsClient(clock));
    report_effects();
}

TesselMachine::~TesselMachine() {
    base.events.set_observer(nullptr);
    base.processes.set_observer(nullptr);
    base.workspace.set_observer(nullptr);
    base.input_sources.set_observer(nullptr);
    displays.set_observer(nullptr);
}

void TesselMachine::seed(const std::string& sim_dir) {
    if (sim_dir.empty()) return;
    json machine = json::parse(read_text(sim_dir + "/machine.json"), nullptr, false);
    if (!machine.is_object()) return;
    auto flag = [&](const char* key, bool fallback) {
        auto it = machine.find(key);
        return it != machine.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    base.accessibility.set_trusted(flag("trusted", true));
    hid_reader.set_access(flag("inputMonitoring", true) ? tessel_platform::HidAccess::Granted
                                                        : tessel_platform::HidAccess::Denied);
    login_items.set_enabled(flag("loginItem", false));
    app_observer.set_available(flag("observer", true));
    if (auto v = machine.find("osVersion"); v != machine.end() && v->is_string())
        os_version_ = v->get<std::string>();
    if (auto apps = machine.find("apps"); apps != machine.end() && apps->is_array()) {
        for (const auto& app : *apps) {
            base.workspace.add_running({app.value("bundle", ""), app.value("name", ""),
                                        app.value("path", ""), app.value("pid", 0)});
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
    if (auto front = machine.find("front"); front != machine.end() && front->is_string())
        base.workspace.set_front(front->get<std::string>());
    if (auto section = machine.find("displays"); section != machine.end())
        sim::seed_displays(displays, *section);
}

void TesselMachine::report_effects() {
    base.processes.set_observer(
        [this](const sim::ToolCall& call) { effects_.line(tool_text(call)); });
    base.workspace.set_observer([this](const tessel_platform::WorkspaceEffect& e) {
        effects_.line(tessel_keysim::workspace_text(e));
    });
    base.input_sources.set_observer(
        [this](const std::string& id) { effects_.line("input-source " + id); });
    base.events.set_observer([this](const sim::TapTrace& trace) {
        if (auto text = trace_text(trace)) effects_.line(*text);
    });
    displays.set_observer([this](const std::string& line) { effects_.line(line); });
}

std::vector<tessel_platform::webshell::Monitor> TesselMachine::monitors() const {
    constexpr double kMenuBar = 25;
    std::vector<tessel_platform::webshell::Monitor> monitors;
    for (const auto& d : displays.displays()) {
        auto px = [&d](double points) { return static_cast<std::int32_t>(points * d.scale); };
        auto size = [&d](double points) { return static_cast<std::uint32_t>(points * d.scale); };
        double bar = d.main ? kMenuBar : 0;
        monitors.push_back({d.name,
                            {px(d.bounds.x), px(d.bounds.y)},
                            {size(d.bounds.width), size(d.bounds.height)},
                            {px(d.bounds.x), px(d.bounds.y + bar)},
                            {size(d.bounds.width), size(d.bounds.height - bar)},
                            d.scale});
    }
    return monitors;
}

// What the HID system's key mapping makes of a key of the first keyboard.
std::uint16_t TesselMachine::key_after_mapping(std::uint16_t code) const {
    auto boards = keyboards.keyboards();
    auto usage = usage_of_code(code);
    if (boards.empty() || !usage) return code;
    std::uint64_t mapped = hidutil.translate(boards.front().vendor, boards.front().product, *usage);
    if (mapped == *usage) return code;
    auto name = tessel_lib::engine::hid_usage_name(static_cast<std::uint32_t>(mapped));
    if (!name) return code;
    return tessel_lib::engine::virtual_key_of_name(*name).value_or(code);
}

tessel_lib::AppServices TesselMachine::services() {
    return tessel_lib::AppServices{
        clock,          base.processes,
        base.events,    base.accessibility,
        base.workspace, base.input_sources,
        app_observer,   hid_reader,
        secure_input,   taps,
        preferences,    notifications,
        login_items,    activity,
        *rescue,        displays,
    };
}

}  // namespace tessel_app
