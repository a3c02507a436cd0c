// The privacy permissions of the simulated machine: one System Settings for everything that
// grants or revokes them. With a machine folder they live in it, so that both programs see
// them: the guide program reads TESSEL_SIM_DIR/permissions/<kind> (the file exists: granted),
// a file touched or removed there ("in System Settings") reaches tessel too, and the input
// lines write the same files. Without a folder (the scenario runner) they live in memory.
//
// As on the real system, Accessibility trust reaches the running process at once, while an
// Input Monitoring grant only counts from the next start of the process: that is what the
// guide's relaunch step is for.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tessel_sim_machine {

inline constexpr const char* kAccessibility = "accessibility";
inline constexpr const char* kInputMonitoring = "inputMonitoring";

class Permissions {
  public:
    // In memory, both granted.
    Permissions();

    // From now on the folder's permissions/ is the truth. On the first start on a machine
    // folder (no permissions/ yet) it is seeded from machine.json's "trusted" and
    // "inputMonitoring".
    void share_folder(const std::filesystem::path& sim_dir, bool seed_trusted, bool seed_input);

    bool granted(const std::string& kind) const;
    // Grants or revokes; the error says why the folder could not be changed.
    tessel_platform::Result<void> set(const std::string& kind, bool granted);

  private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> dir_;
    std::map<std::string, bool> memory_;
};

}  // namespace tessel_sim_machine
