/*
 * Keeps the installed activation handlers under a mutex and runs them, in the order of
 * installation, on the thread that delivers a notification.
 */
#include "platform/sim/sim_app_observer.h"

namespace tessel_platform::sim {

void SimAppObserver::set_available(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool SimAppObserver::add_activation_observer(Handler handler) {
    std::lock_guard lock(mutex_);
    if (!available_) return false;
    handlers_.push_back(std::move(handler));
    return true;
}

void SimAppObserver::deliver(const AppActivationNotification& notification) {
    std::vector<Handler> handlers;
    {
        // The handlers run from a copy, with the mutex free: one that installs another observer
        // would otherwise deadlock. The new one is first called at the next delivery.
        std::lock_guard lock(mutex_);
        handlers = handlers_;
    }
    for (const auto& handler : handlers)
        handler(notification);
}

void SimAppObserver::activate(std::string bundle_id, std::int32_t pid) {
    deliver(
        {.has_user_info = true, .application = ActivatedApplication{std::move(bundle_id), pid}});
}

std::size_t SimAppObserver::observer_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

}  // namespace tessel_platform::sim
