// The privacy permissions of the simulated machine, kept in its folder so that both programs
// see one System Settings: the guide program reads TESSEL_SIM_DIR/permissions/<kind> (the file
// exists: granted), and a grant made there ("in System Settings") reaches tessel too.
//
// As on the real system, Accessibility trust reaches the running process at once, while an
// Input Monitoring grant only counts from the next start of the process: that is what the
// guide's relaunch step is for.
#pragma once

#include <filesystem>

#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_hid_reader.h"

namespace tessel_sim_machine {

// On the first start on a machine folder (no permissions/ yet) the folder is seeded from
// machine.json's "trusted" and "inputMonitoring"; afterwards the folder is the truth.
void share_permission_folder(const std::filesystem::path& sim_dir, bool seed_trusted,
                             bool seed_input, tessel_platform::sim::SimAccessibility& accessibility,
                             tessel_platform::sim::SimHidReader& hid_reader);

}  // namespace tessel_sim_machine
