// The modifier keys as the event flags show them, and the keys whose events carry the Fn flag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/events.h"

namespace tessel_lib::engine {

struct ModifierKey {
    std::uint16_t code;
    std::uint64_t flag;
    std::uint64_t device_bit;  // down in a flagsChanged event when set in its flags
};

// MODIFIER_KEYS: codes 54 to 63 without Caps Lock (57).
inline constexpr std::array<ModifierKey, 9> kModifierKeys{{
    {54, tessel_platform::event_flag::kCommand, tessel_platform::event_flag::kDeviceRightCommand},
    {55, tessel_platform::event_flag::kCommand, tessel_platform::event_flag::kDeviceLeftCommand},
    {56, tessel_platform::event_flag::kShift, tessel_platform::event_flag::kDeviceLeftShift},
    {58, tessel_platform::event_flag::kOption, tessel_platform::event_flag::kDeviceLeftOption},
    {59, tessel_platform::event_flag::kControl, tessel_platform::event_flag::kDeviceLeftControl},
    {60, tessel_platform::event_flag::kShift, tessel_platform::event_flag::kDeviceRightShift},
    {61, tessel_platform::event_flag::kOption, tessel_platform::event_flag::kDeviceRightOption},
    {62, tessel_platform::event_flag::kControl, tessel_platform::event_flag::kDeviceRightControl},
    {63, tessel_platform::event_flag::kFn, tessel_platform::event_flag::kFn},
}};

inline constexpr bool is_modifier_key(std::uint16_t code) {
    return code >= 54 && code <= 63 && ((0x3F7u >> (code - 54)) & 1u) != 0;
}

inline constexpr std::optional<ModifierKey> modifier_key(std::uint16_t code) {
    // Asked for every key a rule or a posting touches: one range test for the keys that are not
    // modifiers, and a direct index for those that are.
    if (!is_modifier_key(code)) return std::nullopt;
    return kModifierKeys[code < 57 ? code - 54 : code - 55];
}

static_assert([] {
    for (std::uint16_t code = 0; code < 128; ++code) {
        auto key = modifier_key(code);
        if (key.has_value() != is_modifier_key(code) || (key && key->code != code)) return false;
    }
    return true;
}());

// Slot of a modifier key in per-modifier tables (codes 54..63; 57 stays unused).
inline constexpr std::size_t kModifierSlots = 10;
inline constexpr std::size_t modifier_slot(std::uint16_t code) {
    return code - 54u;
}
inline constexpr std::uint16_t modifier_code_of_slot(std::size_t slot) {
    return static_cast<std::uint16_t>(54 + slot);
}

// Keys whose events carry the Fn flag: F1 to F20, Help/Insert, the navigation and arrow keys.
inline constexpr std::uint64_t kFnSetBits = 0x7FFEAEBF04018001;
inline constexpr bool in_fn_set(std::uint16_t code) {
    return code >= 64 && code <= 127 && ((kFnSetBits >> (code - 64)) & 1u) != 0;
}

}  // namespace tessel_lib::engine
