// The property lists of a simulated bundle (Info.plist, a localized InfoPlist.strings), XML or
// binary, read from disk. Files are outside input: a size bound holds before any parsing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessel_platform::sim {

inline constexpr std::size_t kMaxPlistBytes = 1u << 20;

// The text value of `key` in the top-level dictionary of the property list `data`; none when
// the data is too large, not a property list, not a dictionary, or the value is not a text.
// The text keeps every byte it holds, NUL included.
std::optional<std::string> plist_text(std::string_view data, const char* key);

}  // namespace tessel_platform::sim
