// Opting out of App Nap: a declared activity that the system honours until its token is
// dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace tessel_platform {

// User-initiated activity that still lets the system sleep when idle.
inline constexpr std::uint64_t kUserInitiatedAllowingIdleSystemSleep = 0xEFFFFF;

class ProcessActivity {
  public:
    virtual ~ProcessActivity() = default;
    // The activity's token, or none when the system returns none. Holding the token keeps
    // the activity alive.
    virtual std::shared_ptr<void> begin_activity(std::uint64_t options,
                                                 std::string_view reason) = 0;
};

}  // namespace tessel_platform
