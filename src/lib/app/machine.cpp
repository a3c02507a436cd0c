/*
 * Couples the simulated machine to the program: it lends the machine's parts out as the program's
 * services and turns what happens on the machine into log lines. Two callbacks feed the log, a
 * sink for effects and an observer for answered tool runs, and both end in effects_. The monitors
 * for the windows are worked out from the simulated displays.
 */
#include "machine.h"

#include "secure_rescue/devtools_client.h"
#include "system/secure_input.h"

namespace tessel_app {

using tessel_sim_machine::EffectKind;

TesselMachine::TesselMachine(const std::string& sim_dir)
    : machine(tessel_platform::real_clock()),
      effects_(sim_dir.empty() ? std::string() : sim_dir + "/effects.log") {
    machine.seed(sim_dir);
    rescue = std::make_unique<tessel_lib::secure_rescue::DevtoolsRescue>(
        machine.base.processes, tessel_lib::system::applications_of(machine.base.workspace),
        tessel_lib::secure_rescue::DevtoolsClient(machine.clock));
    // The log is for what a person would notice: the tap's own life and the program's own
    // events going by unchanged are left out. Waited runs are written once answered.
    machine.set_effect_sink([this](tessel_sim_machine::Effect e) {
        if (e.kind == EffectKind::Tap || e.kind == EffectKind::OwnEvent) return;
        bool tool = e.kind == EffectKind::Process || e.kind == EffectKind::Mapping;
        if (tool && e.text.starts_with("run ")) return;
        effects_.line(e.text);
    });
    machine.base.processes.set_answer_observer(
        [this](const tessel_platform::sim::ToolCall& call,
               const tessel_platform::Result<tessel_platform::ProcessOutput>& answer) {
            on_answer(call, answer);
        });
}

TesselMachine::~TesselMachine() {
    // Both callbacks capture `this` and write to effects_, which is destroyed before `machine`
    // because it is declared later. They are taken off first so that a late effect cannot reach a
    // closed log.
    machine.base.processes.set_answer_observer(nullptr);
    machine.set_effect_sink(nullptr);
}

void TesselMachine::on_answer(
    const tessel_platform::sim::ToolCall& call,
    const tessel_platform::Result<tessel_platform::ProcessOutput>& answer) {
    std::string text = tessel_sim_machine::tool_text(call);
    std::string reply =
        answer ? std::to_string(answer->status) + '\n' + answer->out + '\n' + answer->err
               : "error " + answer.error();
    {
        std::lock_guard lock(runs_mutex_);
        // A tool's first run finds an empty pair and so is written. Only the latest run is kept
        // per path: runs A, A, B, A of one tool with unchanged answers give the lines A, B, A.
        auto& last = last_runs_[call.path];
        if (last.first == text && last.second == reply) return;
        last = {text, std::move(reply)};
    }
    effects_.line(text);
}

tessel_lib::AppServices TesselMachine::services() {
    // The result holds references into `machine` and to *rescue, so this object must outlive the
    // App that receives it.
    auto& base = machine.base;
    return tessel_lib::AppServices{
        machine.clock,        base.processes,      base.events,
        base.accessibility,   base.workspace,      base.input_sources,
        machine.app_observer, machine.hid_reader,  machine.secure_input,
        machine.taps,         machine.preferences, machine.notifications,
        machine.login_items,  machine.activity,    *rescue,
        base.app_bundles,     machine.displays,
    };
}

std::vector<tessel_platform::webshell::Monitor> TesselMachine::monitors() const {
    constexpr double kMenuBar = 25;
    std::vector<tessel_platform::webshell::Monitor> monitors;
    for (const auto& d : machine.displays.displays()) {
        // Bounds are in points and monitors in pixels; the casts drop any fraction. A main display
        // of 1440 by 900 points at scale 2 becomes 2880 by 1800, with a work area that starts 50
        // pixels lower and is 1750 high.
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

}  // namespace tessel_app
