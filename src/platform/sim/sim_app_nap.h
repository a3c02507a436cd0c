// The simulated process activity: records each declared activity.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/app_nap.h"

namespace tessel_platform::sim {

struct DeclaredActivity {
    std::uint64_t options = 0;
    std::string reason;
    bool operator==(const DeclaredActivity&) const = default;
};

class SimProcessActivity final : public ProcessActivity {
  public:
    std::shared_ptr<void> begin_activity(std::uint64_t options, std::string_view reason) override;
    std::vector<DeclaredActivity> activities() const;
    // How many tokens handed out are still held.
    long live_tokens() const;

  private:
    mutable std::mutex mutex_;
    std::vector<DeclaredActivity> activities_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

}  // namespace tessel_platform::sim
