// Cutting ASCII white space off text that programs and files hand us.
#pragma once

#include <string_view>

namespace tessel_platform {

inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// `text` without its leading and trailing ASCII white space (what isspace() takes in the C
// locale): the output of system commands, typed lines and header values alike.
constexpr std::string_view trim_ascii_space(std::string_view text) {
    auto first = text.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

}  // namespace tessel_platform
