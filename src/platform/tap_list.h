// The event taps installed on the machine, with the processes that own them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessel_platform {

enum class TapPoint : std::uint32_t { Hid = 0, Session = 1, AnnotatedSession = 2 };
enum class TapOptions : std::uint32_t { Default = 0, ListenOnly = 1 };

// Bits of `events_of_interest`, one per event type.
inline constexpr std::uint64_t kKeyDownMask = std::uint64_t{1} << 10;
inline constexpr std::uint64_t kFlagsChangedMask = std::uint64_t{1} << 12;

struct EventTapInformation {
    std::uint32_t tap_id = 0;
    TapPoint tap_point = TapPoint::Hid;
    TapOptions options = TapOptions::Default;
    std::uint64_t events_of_interest = 0;
    std::int32_t tapping_process = 0;
    std::int32_t process_being_tapped = 0;  // 0: every process
    bool enabled = true;
    bool operator==(const EventTapInformation&) const = default;
};

class EventTapList {
  public:
    virtual ~EventTapList() = default;
    // At most `max_entries` taps, in the system's order; none when the list cannot be read.
    virtual std::optional<std::vector<EventTapInformation>> event_taps(
        std::size_t max_entries) const = 0;
};

}  // namespace tessel_platform
