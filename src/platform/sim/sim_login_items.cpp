/*
 * Holds the enabled flag behind one mutex; while a failure text is set, is_enabled(), enable() and
 * disable() return it as their error and leave the flag alone.
 */
#include "platform/sim/sim_login_items.h"

namespace tessel_platform::sim {

SimLoginItems::SimLoginItems(std::vector<std::string> login_arguments)
    : arguments_(std::move(login_arguments)) {}

std::vector<std::string> SimLoginItems::login_arguments() const {
    std::lock_guard lock(mutex_);
    return arguments_;
}

Result<bool> SimLoginItems::is_enabled() {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) return error(failure_);
    return enabled_;
}

Result<void> SimLoginItems::enable() {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so enable_calls() includes attempts that failed; disable()
    // counts the same way.
    ++enables_;
    if (!failure_.empty()) return error(failure_);
    enabled_ = true;
    return {};
}

Result<void> SimLoginItems::disable() {
    std::lock_guard lock(mutex_);
    ++disables_;
    if (!failure_.empty()) return error(failure_);
    enabled_ = false;
    return {};
}

void SimLoginItems::set_enabled(bool on) {
    std::lock_guard lock(mutex_);
    // Sets the flag directly, even while a failure is set, and without counting a call.
    enabled_ = on;
}

void SimLoginItems::fail_with(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

int SimLoginItems::enable_calls() const {
    std::lock_guard lock(mutex_);
    return enables_;
}

int SimLoginItems::disable_calls() const {
    std::lock_guard lock(mutex_);
    return disables_;
}

}  // namespace tessel_platform::sim
