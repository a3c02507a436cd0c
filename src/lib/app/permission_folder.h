// The privacy permissions of the simulated machine, kept in its folder so that both programs
// see one System Settings: the guide program reads TESSEL_SIM_DIR/permissions/<kind> (the file
// exists: granted), and a grant made there ("in System Settings") reaches tessel too.
//
// As on the real system, Accessibility trust reaches the running process at once, while an
// Input Monitoring grant only counts from the next start of the process: that is what the
// guide's relaunch step is for.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_hid_reader.h"

namespace tessel_app {

class PermissionFolder {
  public:
    // On the first start on a machine folder (no permissions/ yet) the folder is seeded from
    // machine.json's "trusted" and "inputMonitoring"; afterwards the folder is the truth.
    PermissionFolder(const std::filesystem::path& sim_dir, bool seed_trusted, bool seed_input,
                     tessel_platform::sim::SimAccessibility& accessibility,
                     tessel_platform::sim::SimHidReader& hid_reader);
    ~PermissionFolder();
    PermissionFolder(const PermissionFolder&) = delete;
    PermissionFolder& operator=(const PermissionFolder&) = delete;

  private:
    bool granted(const char* kind) const;
    void follow_trust();

    std::filesystem::path dir_;
    tessel_platform::sim::SimAccessibility& accessibility_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace tessel_app
