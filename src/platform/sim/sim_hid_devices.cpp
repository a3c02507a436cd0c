/*
 * Keeps the connected keyboards in one vector, in the order they were connected. One mutex guards
 * both the vector and the counter for new registry ids, so keyboards can come and go on one thread
 * while another lists them. Readers get a copy, which later changes do not touch.
 */
#include "platform/sim/sim_hid_devices.h"

#include <algorithm>

namespace tessel_platform::sim {

HidKeyboard SimHidDevices::builtin_keyboard() {
    return HidKeyboard{.vendor = 0x5ac,
                       .product = 0x343,
                       .name = "Apple Internal Keyboard / Trackpad",
                       .transport = "SPI",
                       .builtin = true,
                       .registry_id = 0};
}

std::uint64_t SimHidDevices::connect(HidKeyboard keyboard) {
    std::lock_guard lock(mutex_);
    // Zero asks for a fresh id: the first such keyboard gets 0x100000a00, the next 0x100000a01. An
    // id set by the caller is kept and does not advance the counter.
    if (keyboard.registry_id == 0) keyboard.registry_id = next_registry_id_++;
    keyboards_.push_back(std::move(keyboard));
    return keyboards_.back().registry_id;
}

bool SimHidDevices::disconnect(std::uint64_t vendor, std::uint64_t product) {
    std::lock_guard lock(mutex_);
    auto removed = std::erase_if(keyboards_, [&](const HidKeyboard& k) {
        return k.vendor == vendor && k.product == product;
    });
    return removed > 0;
}

void SimHidDevices::disconnect_all() {
    std::lock_guard lock(mutex_);
    keyboards_.clear();
}

std::vector<HidKeyboard> SimHidDevices::keyboards() const {
    std::lock_guard lock(mutex_);
    return keyboards_;
}

}  // namespace tessel_platform::sim
