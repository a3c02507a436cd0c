// What the program takes from its process environment. The system's own code reads only
// HOME; it is passed in as a value so tests can give each case its own HOME (or none).
#pragma once

#include <optional>
#include <string>

namespace tessel_platform {

struct Environment {
    std::optional<std::string> home;

    // HOME of the running process; unset and empty are both "no HOME".
    static Environment from_process();
};

}  // namespace tessel_platform
