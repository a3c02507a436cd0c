// The simulated machine's keyboards: a test plugs keyboards in and out; the key-mapping tool
// (sim_hidutil.h) and anything else that lists keyboards reads them from here.
#pragma once

#include <mutex>

#include "platform/hid_devices.h"

namespace tessel_platform::sim {

class SimHidDevices final : public HidDevices {
  public:
    // Keyboards of a typical laptop: the built-in Apple keyboard only.
    static HidKeyboard builtin_keyboard();

    // Adds a keyboard service at the end of the list and returns its registry id.
    std::uint64_t connect(HidKeyboard keyboard);
    // Removes every service of that vendor and product; false when there was none.
    bool disconnect(std::uint64_t vendor, std::uint64_t product);
    void disconnect_all();

    std::vector<HidKeyboard> keyboards() const override;

  private:
    mutable std::mutex mutex_;
    std::vector<HidKeyboard> keyboards_;
    std::uint64_t next_registry_id_ = 0x100000a00;
};

}  // namespace tessel_platform::sim
