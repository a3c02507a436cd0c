// The processes running on the machine (what pgrep and ps see), with their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel_platform {

struct RunningProcess {
    std::int64_t pid = 0;
    std::string name;               // the command name (what `pgrep -x` matches, `ps -o comm=`)
    std::string path;               // the executable's path; empty when unknown
    std::vector<std::string> args;  // the arguments after the program name
    bool operator==(const RunningProcess&) const = default;
};

class RunningProcesses {
  public:
    virtual ~RunningProcesses() = default;
    virtual std::vector<RunningProcess> processes() const = 0;
};

}  // namespace tessel_platform
