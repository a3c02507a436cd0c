// The simulated machine's list of installed event taps.
#pragma once

#include <mutex>

#include "platform/tap_list.h"

namespace tessel_platform::sim {

class SimTapList final : public EventTapList {
  public:
    // Appends a tap and returns its id (ids count up from 1).
    std::uint32_t install(EventTapInformation tap);
    // An active keyboard tap at the HID level over every process, owned by `pid`.
    std::uint32_t install_keyboard_tap(std::int32_t pid);
    bool remove(std::uint32_t tap_id);
    // While failing, the list cannot be read.
    void set_failing(bool failing);

    std::optional<std::vector<EventTapInformation>> event_taps(
        std::size_t max_entries) const override;

  private:
    mutable std::mutex mutex_;
    std::vector<EventTapInformation> taps_;
    std::uint32_t next_id_ = 0;
    bool failing_ = false;
};

}  // namespace tessel_platform::sim
