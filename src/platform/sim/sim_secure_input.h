// The simulated I/O registry's console users, which name the process holding Secure Event
// Input. A test makes a process take or give up secure input, or sets the raw property.
#pragma once

#include <mutex>

#include "platform/secure_input.h"

namespace tessel_platform::sim {

class SimSecureInput final : public SecureInputRegistry {
  public:
    // One console session whose secure-input holder is `pid`.
    void hold(std::int32_t pid);
    // The session without a holder.
    void release();
    // The property exactly as given; none makes the property missing.
    void set_console_users(std::optional<nlohmann::json> users);
    std::size_t queries() const;

    std::optional<nlohmann::json> console_users() const override;

  private:
    mutable std::mutex mutex_;
    std::optional<nlohmann::json> users_ = nlohmann::json::array();
    mutable std::size_t queries_ = 0;
};

}  // namespace tessel_platform::sim
