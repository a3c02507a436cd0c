// Text from outside (tool output, paths) is UTF-8 only by convention.
#pragma once

#include "platform/utf8.h"

namespace tessel_lib {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
using tessel_platform::lossy_utf8;

}  // namespace tessel_lib
