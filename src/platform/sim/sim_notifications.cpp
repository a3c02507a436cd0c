/*
 * Records successful notifications in call order under one mutex; a reason set through fail_with
 * makes each later show call fail until fail_with is called with no value.
 */
#include "platform/sim/sim_notifications.h"

namespace tessel_platform::sim {

void SimNotifications::fail_with(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(reason);
}

std::vector<ShownNotification> SimNotifications::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

Result<void> SimNotifications::show(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    if (failure_) return error(*failure_);
    shown_.push_back({title, body});
    return {};
}

}  // namespace tessel_platform::sim
