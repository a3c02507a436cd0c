// The simulated launch-at-login facility: an enabled flag, with failures that a test or the
// simulated machine's folder can switch on.
#pragma once

#include <mutex>

#include "platform/login_items.h"

namespace tessel_platform::sim {

class SimLoginItems final : public LoginItems {
  public:
    explicit SimLoginItems(std::vector<std::string> login_arguments);

    std::vector<std::string> login_arguments() const override;
    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    void set_enabled(bool on);
    // Every call fails with `message` while it is set (an empty text clears it).
    void fail_with(std::string message);
    int enable_calls() const;
    int disable_calls() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> arguments_;
    bool enabled_ = false;
    std::string failure_;
    int enables_ = 0;
    int disables_ = 0;
};

}  // namespace tessel_platform::sim
