// Who holds Secure Event Input, and what to call a process: queries shared by the
// secure-input watcher and the intercepted-key watch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/secure_input.h"
#include "platform/workspace.h"

namespace tessel_lib::system {

struct SecureInputHolder {
    bool on = false;
    std::int32_t pid = 0;  // meaningless while `on` is false
    bool operator==(const SecureInputHolder&) const = default;
};

// The first console session whose "kCGSSessionSecureInputPID" is a number above 0 that fits a
// signed 32-bit value names the holder; without one, secure input is off.
SecureInputHolder secure_input_pid(const tessel_platform::SecureInputRegistry& registry);

// What the workspace knows of a running application.
struct RunningApplicationInfo {
    std::optional<std::string> bundle_path;     // its bundle's path
    std::optional<std::string> localized_name;  // its display name
};
// The running application of a pid, none when the pid is not an application.
using ApplicationOfPid = std::function<std::optional<RunningApplicationInfo>(std::int32_t pid)>;

// The workspace's running applications, looked up by pid.
ApplicationOfPid applications_of(tessel_platform::Workspace& workspace);

struct ProcessLabel {
    std::string name;
    std::string path;  // the application bundle's path when it ends in ".app", else empty
    std::int32_t pid = 0;
    bool operator==(const ProcessLabel&) const = default;
};

// The name of a process: its bundle's name, else its localized name, else the command name
// that `ps` reports, else "进程 {pid}".
ProcessLabel process_name_of_pid(std::int32_t pid, const ApplicationOfPid& applications,
                                 tessel_platform::ProcessRunner& runner);

}  // namespace tessel_lib::system
