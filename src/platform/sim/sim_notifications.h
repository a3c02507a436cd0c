// The simulated notification service: shown notifications are recorded; a test can make
// showing fail with a reason.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/notifications.h"

namespace tessel_platform::sim {

struct ShownNotification {
    std::string title;
    std::string body;
    bool operator==(const ShownNotification&) const = default;
};

class SimNotifications final : public Notifications {
  public:
    // While set, show() fails with this reason and records nothing.
    void fail_with(std::optional<std::string> reason);
    std::vector<ShownNotification> shown() const;

    Result<void> show(const std::string& title, const std::string& body) override;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
    std::vector<ShownNotification> shown_;
};

}  // namespace tessel_platform::sim
