// UTF-8 validity, shared by everything that takes text from outside.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessel_platform {

// Length of the valid UTF-8 sequence that starts at `s[i]`, or 0 when none starts there
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

}  // namespace tessel_platform
