// Starting system tools (hidutil, defaults, pmset, open, pgrep, ps, sw_vers, ...). Tools are
// named by absolute path and get an argument vector, never a shell line, unless the program's
// own fixed command line is a shell line (then the tool is /bin/sh with "-c").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace tessel_platform {

struct ProcessRequest {
    std::string path;                    // absolute path of the tool
    std::vector<std::string> args;       // arguments after the program name
    std::optional<std::string> input;    // written to standard input, then closed
    std::optional<Duration> time_limit;  // the child is killed after this long
};

struct ProcessOutput {
    int status = 0;  // exit status; -1 when killed by a signal or the time limit
    std::string out;
    std::string err;
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs the tool to its end and collects its output. An error means it could not start.
    virtual Result<ProcessOutput> run(const ProcessRequest& request) = 0;
    // Starts the tool without waiting for it; the child is reaped in the background.
    virtual Result<void> spawn(const ProcessRequest& request) = 0;
};

}  // namespace tessel_platform
