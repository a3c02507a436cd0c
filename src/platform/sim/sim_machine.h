// The simulated macOS as the key path meets it, in one place: tools, the HID system and event
// tap, Accessibility, the workspace and the input sources, all on one clock. A test or the
// scenario runner builds a fresh machine, drives it and reads what the program did.
#pragma once

#include "platform/clock.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_app_bundles.h"
#include "platform/sim/sim_event_tap.h"
#include "platform/sim/sim_input_sources.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_workspace.h"

namespace tessel_platform::sim {

class SimMachine {
  public:
    explicit SimMachine(Clock& clock)
        : clock(clock),
          events(clock),
          workspace(processes, events),
          accessibility([this] { return workspace.front(); }, &clock),
          input_sources(events) {}

    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    Clock& clock;
    SimProcesses processes;
    SimEventTap events;
    SimWorkspace workspace;
    SimAccessibility accessibility;
    SimInputSources input_sources;
    SimAppBundles app_bundles;
};

}  // namespace tessel_platform::sim
