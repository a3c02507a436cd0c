// The simulated macOS that the running tessel uses (sim_machine/machine.h), seeded from the
// folder named by TESSEL_SIM_DIR (its machine.json; the keys are listed there), with the
// program's browser rescue on top.
//
// The folder receives effects.log: one line per effect the program has on the machine (tools
// run, events passed, rewritten, swallowed or posted, applications opened, input sources
// selected, windows moved between desktops, displays identified). Without TESSEL_SIM_DIR the
// effects go to standard output. A person follows the log by hand, so a tool run that repeats
// the tool's previous run and its answer (the 1.5 s keyboard poll) is written only when its
// answer changed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "effects.h"
#include "lib/app.h"
#include "platform/webshell/window.h"
#include "secure_rescue/password_page.h"
#include "sim_machine/machine.h"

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

    tessel_sim_machine::Machine machine;
    std::unique_ptr<tessel_lib::secure_rescue::BrowserRescue> rescue;

  private:
    void on_answer(const tessel_platform::sim::ToolCall& call,
                   const tessel_platform::Result<tessel_platform::ProcessOutput>& answer);

    EffectLines effects_;
    std::mutex runs_mutex_;
    // Per tool path: its last run's text and answer.
    std::map<std::string, std::pair<std::string, std::string>> last_runs_;
};

}  // namespace tessel_app
