/*
 * Filters the system's list of event taps down to those able to withhold a key from this program,
 * then names their processes. Names are compared only after the lookup, so several taps or
 * processes with one name give a single entry.
 */
#include "hidwatch/tap_owners.h"

#include <algorithm>

namespace tessel_lib::hidwatch {

namespace {

using tessel_platform::EventTapInformation;

bool takes_keys(const EventTapInformation& tap, std::int32_t own_pid) {
    // A default tap can change or drop events, a listening one cannot. Modifier keys arrive as
    // flags-changed events, so either mask is enough; a tapped process of 0 means the tap is not
    // limited to one process.
    return tap.enabled && tap.options == tessel_platform::TapOptions::Default &&
           (tap.events_of_interest &
            (tessel_platform::kKeyDownMask | tessel_platform::kFlagsChangedMask)) != 0 &&
           tap.tap_point == tessel_platform::TapPoint::Hid && tap.tapping_process != own_pid &&
           tap.process_being_tapped == 0;
}

std::string owner_name(std::int32_t pid, const system::ApplicationOfPid& applications,
                       tessel_platform::ProcessRunner& runner) {
    // A missing or empty localized name falls through to the process name.
    if (auto app = applications ? applications(pid) : std::nullopt;
        app && app->localized_name && !app->localized_name->empty())
        return *app->localized_name;
    return system::process_name_of_pid(pid, applications, runner).name;
}

bool is_program_itself(const std::string& name) {
    // Catches other running copies, which have another pid.
    return name.find("Keyloft") != std::string::npos || name == "tessel";
}

}  // namespace

std::vector<std::string> event_tap_owners(const tessel_platform::EventTapList& taps,
                                          std::int32_t own_pid,
                                          const system::ApplicationOfPid& applications,
                                          tessel_platform::ProcessRunner& runner) {
    std::vector<std::string> owners;
    auto list = taps.event_taps(kTapListEntries);
    // No list gives no owners, the same result as finding none.
    if (!list) return owners;
    auto count = std::min(list->size(), kTapListEntries);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& tap = (*list)[i];
        if (!takes_keys(tap, own_pid)) continue;
        auto name = owner_name(tap.tapping_process, applications, runner);
        if (is_program_itself(name)) continue;
        if (std::find(owners.begin(), owners.end(), name) != owners.end()) continue;
        owners.push_back(std::move(name));
    }
    return owners;
}

}  // namespace tessel_lib::hidwatch
