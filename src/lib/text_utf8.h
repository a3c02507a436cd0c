// Text from outside (tool output, paths) is UTF-8 only by convention.
#pragma once

#include <string>
#include <string_view>

namespace tessel_lib {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tessel_lib
