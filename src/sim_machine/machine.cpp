/*
 * Ties the parts of the simulated machine together and routes typed keys through the keyboard
 * mapping. The constructor installs callbacks on the base machine that ask the other members at
 * the moment of use, so later changes to the mapping or permissions take effect without rewiring.
 * Seeding then fills in the starting state, and an effect sink, if set, receives what the
 * observers report as text.
 */
#include "sim_machine/machine.h"

#include <map>

#include "engine/keys.h"
#include "sim_machine/event_text.h"

namespace tessel_sim_machine {

namespace sim = tessel_platform::sim;

// Virtual key codes and keyboard-page usages meet in the key names.
std::optional<std::uint32_t> usage_of_code(std::uint16_t code) {
    // Built once, on the first call. Where two usages lead to the same key code, emplace keeps the
    // first, so the lowest usage wins.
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

// Members are initialised in declaration order, so base exists before the tools that take its
// processes. It must read the member clock, since the parameter has already been moved from.
Machine::Machine(std::shared_ptr<tessel_platform::Clock> clock_)
    : clock(std::move(clock_)),
      base(*clock),
      hidutil(keyboards, base.processes),
      preferences(base.processes),
      running(base.processes),
      login_items({"--autostart"}),
      shell_tools(base.processes) {
    base.processes.on_tool(std::string(kSwVersPath),
                           [this](const tessel_platform::ProcessRequest&) {
                               // Reads os_version_ when the tool runs, so a value set after
                               // construction is the one printed.
                               return tessel_platform::ProcessOutput{0, os_version_ + "\n", ""};
                           });
    base.processes.on_tool(
        "/System/Library/PrivateFrameworks/SystemAdministration.framework/Resources/"
        "activateSettings",
        [](const tessel_platform::ProcessRequest&) { return tessel_platform::ProcessOutput{}; });
    base.events.set_key_translator([this](std::uint16_t code) { return key_after_mapping(code); });
    base.accessibility.follow_trust([this] { return permissions.granted(kAccessibility); });
    base.events.follow_trust_for_taps([this] { return permissions.granted(kAccessibility); });
}

// The key translator and trust callbacks use members declared after base, which are destroyed
// before it, so they are detached while those members still exist.
Machine::~Machine() {
    set_effect_sink(nullptr);
    base.events.set_key_translator(nullptr);
    base.accessibility.follow_trust(nullptr);
    base.events.follow_trust_for_taps(nullptr);
}

void Machine::seed(const std::string& sim_dir) {
    // Set before the seed is read, so that machine.json can replace it.
    base.workspace.set_front("com.apple.finder");
    folder_ = sim_dir;
    if (!sim_dir.empty()) read_seed(sim_dir + "/machine.json");
    if (keyboards.keyboards().empty()) keyboards.connect(sim::SimHidDevices::builtin_keyboard());
    // Input Monitoring is looked at once per start of the process, as on the real system.
    hid_reader.set_access(permissions.granted(kInputMonitoring)
                              ? tessel_platform::HidAccess::Granted
                              : tessel_platform::HidAccess::Denied);
}

void Machine::set_effect_sink(EffectSink sink) {
    if (!sink) {
        base.events.set_observer(nullptr);
        base.processes.set_observer(nullptr);
        base.workspace.set_observer(nullptr);
        base.input_sources.set_observer(nullptr);
        displays.set_observer(nullptr);
        return;
    }
    // The observers share one sink object, so any state it carries is common to them.
    auto shared = std::make_shared<EffectSink>(std::move(sink));
    base.events.set_observer([shared](const sim::TapTrace& trace) {
        if (auto effect = effect_of(trace)) (*shared)(std::move(*effect));
    });
    base.processes.set_observer([shared](const sim::ToolCall& call) {
        bool mapping = call.path == sim::kHidutilPath;
        (*shared)({mapping ? EffectKind::Mapping : EffectKind::Process, tool_text(call)});
    });
    base.workspace.set_observer([shared](const tessel_platform::WorkspaceEffect& e) {
        (*shared)({EffectKind::Machine, workspace_text(e)});
    });
    base.input_sources.set_observer([shared](const std::string& id) {
        (*shared)({EffectKind::Machine, "input-source " + id});
    });
    displays.set_observer([shared](const std::string& line) {
        (*shared)({EffectKind::Machine, line});
    });
}

// Keys go through the HID system's key mapping as hidutil holds it, for the keyboard connected
// last (the one being typed on).
std::uint16_t Machine::key_after_mapping(std::uint16_t code) const {
    auto boards = keyboards.keyboards();
    auto usage = usage_of_code(code);
    // Also guards back() below, which needs at least one keyboard.
    if (boards.empty() || !usage) return code;
    // With A mapped to B, code 0 gives usage 4, this returns 5, and the name of usage 5 leads to
    // code 11.
    std::uint64_t mapped = hidutil.translate(boards.back().vendor, boards.back().product, *usage);
    if (mapped == *usage) return code;
    auto name = tessel_lib::engine::hid_usage_name(static_cast<std::uint32_t>(mapped));
    // A target without a key name or virtual key leaves the typed code unchanged.
    if (!name) return code;
    return tessel_lib::engine::virtual_key_of_name(*name).value_or(code);
}

}  // namespace tessel_sim_machine
