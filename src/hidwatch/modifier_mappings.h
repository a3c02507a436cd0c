// What the system's own modifier-key remapping (System Settings, per keyboard) and the
// program's HID key mapping turn a key into, as virtual key codes: a key that reaches the tap
// under one of these codes was not taken by anybody.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/preferences.h"

namespace tessel_lib::hidwatch {

// (source usage, destination) pairs of every keyboard's system remapping, merged. A
// destination outside the keyboard page keeps its page in the upper 32 bits.
std::vector<std::pair<std::uint64_t, std::uint64_t>> system_modifier_pairs(
    const tessel_platform::Preferences& preferences);

// The usage itself, then what the program's own mapping turns it into.
using MappedUsages = std::function<std::vector<std::uint64_t>(std::uint64_t usage)>;

// The codes under which the tap may see the key of `usage`: the key itself and its system
// targets, each through the program's own mapping. None when any of them has no key code, so
// that such a key is never reported.
std::optional<std::vector<std::uint16_t>> system_modifier_mappings(
    std::uint32_t usage, const tessel_platform::Preferences& preferences,
    const MappedUsages& mapped_usages);

}  // namespace tessel_lib::hidwatch
