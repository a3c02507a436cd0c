// Secure Event Input: while a process holds it, the event tap receives no ordinary key
// presses. The I/O registry's root entry names the holder in its "IOConsoleUsers" property.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace tessel_platform {

class SecureInputRegistry {
  public:
    virtual ~SecureInputRegistry() = default;
    // The "IOConsoleUsers" property of the registry's root entry as the system gives it (an
    // array of session dictionaries, one of which may hold "kCGSSessionSecureInputPID"); none
    // when there is no root entry or no such property.
    virtual std::optional<nlohmann::json> console_users() const = 0;
};

}  // namespace tessel_platform
