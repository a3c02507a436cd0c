#include "platform/sim/sim_accessibility.h"

namespace tessel_platform::sim {

SimAccessibility::SimAccessibility(std::function<std::string()> front) : front_(std::move(front)) {}

bool SimAccessibility::is_process_trusted() {
    std::lock_guard lock(mutex_);
    ++trust_checks_;
    if (denials_ > 0) {
        --denials_;
        return false;
    }
    return trust_source_ ? trust_source_() : trusted_;
}

void SimAccessibility::follow_trust(std::function<bool()> source) {
    std::lock_guard lock(mutex_);
    trust_source_ = std::move(source);
}

Result<std::string> SimAccessibility::focused_element_role(Duration) {
    std::string front = front_ ? front_() : std::string();
    std::lock_guard lock(mutex_);
    ++role_queries_;
    if (auto it = unresponsive_.find(front); it != unresponsive_.end() && it->second) {
        return error("kAXErrorCannotComplete");
    }
    auto it = roles_.find(front);
    if (it == roles_.end() || !it->second) return error("kAXErrorNoValue");
    return *it->second;
}

void SimAccessibility::set_trusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
    trust_source_ = nullptr;
}

void SimAccessibility::deny_trust_checks(int count) {
    std::lock_guard lock(mutex_);
    denials_ = count;
}

std::size_t SimAccessibility::trust_checks() const {
    std::lock_guard lock(mutex_);
    return trust_checks_;
}

void SimAccessibility::set_focused_role(const std::string& bundle_id,
                                        std::optional<std::string> role) {
    std::lock_guard lock(mutex_);
    roles_[bundle_id] = std::move(role);
}

void SimAccessibility::set_unresponsive(const std::string& bundle_id, bool unresponsive) {
    std::lock_guard lock(mutex_);
    unresponsive_[bundle_id] = unresponsive;
}

std::size_t SimAccessibility::role_queries() const {
    std::lock_guard lock(mutex_);
    return role_queries_;
}

}  // namespace tessel_platform::sim
