// The simulated machine's process table, readable through RunningProcesses and through the
// tools `/usr/bin/pgrep` (-x, -f, -q, -l, -i and a pattern) and `/bin/ps` (-ax, -p PID,
// -o with pid=, comm=, args=), which this object answers on SimProcesses.
#pragma once

#include <mutex>

#include "platform/running_processes.h"
#include "platform/sim/sim_processes.h"

namespace tessel_platform::sim {

inline constexpr const char* kPgrepPath = "/usr/bin/pgrep";
inline constexpr const char* kPsPath = "/bin/ps";

class SimRunningProcesses final : public RunningProcesses {
  public:
    explicit SimRunningProcesses(SimProcesses& processes);
    ~SimRunningProcesses() override;
    SimRunningProcesses(const SimRunningProcesses&) = delete;
    SimRunningProcesses& operator=(const SimRunningProcesses&) = delete;

    // Starts a process; a pid of 0 gets the next free one. Returns the pid.
    std::int64_t start(RunningProcess process);
    // Convenience: a process with this command name and no arguments.
    std::int64_t start(const std::string& name);
    bool stop(std::int64_t pid);
    // Stops every process with this command name; returns how many.
    std::size_t stop_named(const std::string& name);

    std::vector<RunningProcess> processes() const override;

  private:
    ProcessOutput pgrep(const ProcessRequest& request) const;
    ProcessOutput ps(const ProcessRequest& request) const;

    SimProcesses& tools_;
    mutable std::mutex mutex_;
    std::vector<RunningProcess> processes_;
    std::int64_t next_pid_ = 400;
};

}  // namespace tessel_platform::sim
