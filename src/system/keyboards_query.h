// The connected keyboards, as the system's key-mapping tool lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace tessel_lib::system {

inline constexpr const char* kHidutil = "/usr/bin/hidutil";

struct Keyboard {
    std::string id;  // vendor and product in decimal, joined by ":" (e.g. "1452:835")
    std::string name;
    std::string transport;
    std::uint64_t vendor = 0;
    std::uint64_t product = 0;
    bool builtin = false;
    bool apple = false;
    bool operator==(const Keyboard&) const = default;
};

// Lists the keyboards with `hidutil list`; empty when the tool cannot be run.
std::vector<Keyboard> list_keyboards(tessel_platform::ProcessRunner& runner);

// The same, but none when the tool could not be started or ended with an error status.
std::optional<std::vector<Keyboard>> try_list_keyboards(tessel_platform::ProcessRunner& runner);

// Reads the service table of `hidutil list` (the part above "Devices:"); the first line of a
// vendor and product wins.
std::vector<Keyboard> parse_keyboard_list(std::string_view output);

// Hexadecimal with any number of leading "0x" and an optional "+"; 0 for anything unreadable
// or beyond 64 bits.
std::uint64_t parse_hex(std::string_view text);

// The keyboard as the pages see it: keys "id", "vendor", "product", "name", "transport",
// "builtin", "apple" in this order.
nlohmann::ordered_json keyboard_value(const Keyboard& keyboard);
nlohmann::ordered_json keyboards_value(const std::vector<Keyboard>& keyboards);
// Compact JSON texts of the above.
std::string write_keyboard(const Keyboard& keyboard);
std::string write_keyboards(const std::vector<Keyboard>& keyboards);

}  // namespace tessel_lib::system
