// The system's user-notification service.
#pragma once

#include <string>

#include "platform/result.h"

namespace tessel_platform {

class Notifications {
  public:
    virtual ~Notifications() = default;
    // Shows one notification; the error carries the service's reason when it cannot.
    virtual Result<void> show(const std::string& title, const std::string& body) = 0;
};

}  // namespace tessel_platform
