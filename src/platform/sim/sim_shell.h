// `/bin/sh -c` and `/usr/bin/plutil` on the simulated machine.
//
// The shell understands what the program's fixed shell lines use: a pipeline of tools named by
// absolute path, words separated by blanks, stages joined by " | ". Each stage runs on the
// machine's own tools with the previous stage's output as its input; the pipeline's status is
// the last stage's. plutil converts a property list on standard input to JSON
// (`-convert json -o - -`).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_processes.h"

namespace tessel_platform::sim {

inline constexpr const char* kShPath = "/bin/sh";
inline constexpr const char* kPlutilPath = "/usr/bin/plutil";

// The JSON form of an XML property list; none when it cannot be read.
std::optional<nlohmann::json> json_of_plist_xml(const std::string& xml);

class SimShell {
  public:
    // Installs `sh` and `plutil` on `processes`, which must outlive this object.
    explicit SimShell(SimProcesses& processes);
    ~SimShell();
    SimShell(const SimShell&) = delete;
    SimShell& operator=(const SimShell&) = delete;

  private:
    ProcessOutput run_line(const ProcessRequest& request);

    SimProcesses& processes_;
};

}  // namespace tessel_platform::sim
