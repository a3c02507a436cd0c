// Key names (W3C KeyboardEvent.code), virtual key codes and HID keyboard usages, modifier names
// and the combo texts of the settings ("cmd+shift+KeyZ"). Pure tables; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel_lib::engine {

// The virtual key code of a key name, aliases ("PrintScreen", "ScrollLock", "Pause", "Help")
// included. Names are compared exactly.
std::optional<std::uint16_t> virtual_key_of_name(std::string_view name);

// The key name of a virtual key code; never an alias.
std::optional<std::string_view> key_name_of_code(std::uint16_t code);

// The key name of a HID keyboard-page usage.
std::optional<std::string_view> hid_usage_name(std::uint32_t usage);

// OR of the flags of the modifier names "shift", "ctrl", "alt" and "cmd"; other texts add nothing.
std::uint64_t modifier_mask(const std::vector<std::string>& names);

struct Combo {
    std::uint64_t modifiers = 0;  // within 0x1e0000
    std::string_view key;         // a part of the parsed text
    bool operator==(const Combo&) const = default;
};

// Splits "mod+mod+Key" at its last "+"; a text without "+", or ending in one, is all key.
Combo parse_combo(std::string_view text);

// Every name the tables know, aliases included (for tests and tools).
std::vector<std::string_view> all_key_names();

}  // namespace tessel_lib::engine
