// The keyboards connected to the HID system, as the machine knows them. The program itself
// learns about keyboards through the system's key-mapping tool (see system/keyboards_query.h);
// this view is what that tool and the HID reader describe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel_platform {

struct HidKeyboard {
    std::uint64_t vendor = 0;
    std::uint64_t product = 0;
    std::string name;               // the device's product string, as the device reports it
    std::string transport = "USB";  // "USB", "SPI", "Bluetooth Low Energy", ...
    bool builtin = false;
    std::uint64_t registry_id = 0;  // unique per service; 0 lets the machine pick one
    bool operator==(const HidKeyboard&) const = default;
};

class HidDevices {
  public:
    virtual ~HidDevices() = default;
    // Every keyboard service, in the order the system enumerates them. One physical keyboard
    // may show up as several services with the same vendor and product.
    virtual std::vector<HidKeyboard> keyboards() const = 0;
};

}  // namespace tessel_platform
