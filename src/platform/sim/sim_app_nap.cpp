/*
 * Keeps a list of the begun activities and hands out copies of one shared token, whose use count
 * tells how many are still held.
 */
#include "platform/sim/sim_app_nap.h"

namespace tessel_platform::sim {

std::shared_ptr<void> SimProcessActivity::begin_activity(std::uint64_t options,
                                                         std::string_view reason) {
    std::lock_guard lock(mutex_);
    activities_.push_back({options, std::string(reason)});
    return token_;
}

std::vector<DeclaredActivity> SimProcessActivity::activities() const {
    std::lock_guard lock(mutex_);
    return activities_;
}

long SimProcessActivity::live_tokens() const {
    std::lock_guard lock(mutex_);
    // The member token_ is itself one use; two copies held outside give 3 - 1 = 2.
    return token_.use_count() - 1;
}

}  // namespace tessel_platform::sim
