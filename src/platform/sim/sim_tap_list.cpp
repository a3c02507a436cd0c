/*
 * Keeps installed event taps in installation order under one mutex and hands out copies of them,
 * so a caller's list is unaffected by later changes. Reading can be made to fail on demand without
 * losing the stored taps.
 */
#include "platform/sim/sim_tap_list.h"

#include <algorithm>

namespace tessel_platform::sim {

std::uint32_t SimTapList::install(EventTapInformation tap) {
    std::lock_guard lock(mutex_);
    // Replaces whatever id the caller filled in. Removal never lowers the counter, so a removed
    // tap's id is not handed to the next one.
    tap.tap_id = ++next_id_;
    taps_.push_back(tap);
    return tap.tap_id;
}

std::uint32_t SimTapList::install_keyboard_tap(std::int32_t pid) {
    return install({.tap_point = TapPoint::Hid,
                    .options = TapOptions::Default,
                    .events_of_interest = kKeyDownMask | kFlagsChangedMask,
                    .tapping_process = pid,
                    .process_being_tapped = 0,
                    .enabled = true});
}

bool SimTapList::remove(std::uint32_t tap_id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(taps_, [&](const auto& tap) { return tap.tap_id == tap_id; }) > 0;
}

void SimTapList::set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

std::optional<std::vector<EventTapInformation>> SimTapList::event_taps(
    std::size_t max_entries) const {
    std::lock_guard lock(mutex_);
    if (failing_) return std::nullopt;
    // With three taps and a limit of two, the two oldest are returned; a limit of zero gives an
    // empty list, not a failure.
    auto count = std::min(max_entries, taps_.size());
    return std::vector<EventTapInformation>(taps_.begin(), taps_.begin() + count);
}

}  // namespace tessel_platform::sim
