// The launch-at-login facility: a login entry that starts the program at login with the
// arguments it was registered with.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace tessel_platform {

class LoginItems {
  public:
    virtual ~LoginItems() = default;
    // The arguments the login entry starts the program with.
    virtual std::vector<std::string> login_arguments() const = 0;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

}  // namespace tessel_platform
