// The simulated workspace's activation notifications. A test (or the simulated workspace)
// delivers a notification on the thread that plays the main thread; every installed handler
// runs there, as the system runs them on the real main thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/app_observer.h"

namespace tessel_platform::sim {

class SimAppObserver final : public AppObserver {
  public:
    // While unavailable, installing an observer fails (the workspace has no notification center).
    void set_available(bool available);
    bool add_activation_observer(Handler handler) override;

    // Runs every handler with `notification` on the calling thread.
    void deliver(const AppActivationNotification& notification);
    // An application with this bundle id and pid comes to the front.
    void activate(std::string bundle_id, std::int32_t pid = 0);
    std::size_t observer_count() const;

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::vector<Handler> handlers_;
};

}  // namespace tessel_platform::sim
