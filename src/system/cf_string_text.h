// Text of a system string, the way the system queries take it: the UTF-8 text when it fits,
// with its terminating zero, into a 256-byte buffer; the empty text for no string or a longer
// one. Invalid UTF-8 is replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel_lib::system {

inline constexpr std::size_t kCfStringBuffer = 256;

std::string cf_string_text(std::optional<std::string_view> text);

}  // namespace tessel_lib::system
