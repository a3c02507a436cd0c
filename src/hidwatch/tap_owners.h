// The programs that own an active keyboard tap at the HID level over every process: the
// candidates for having taken a key before the program's own tap saw it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tap_list.h"
#include "system/secure_input.h"

namespace tessel_lib::hidwatch {

inline constexpr std::size_t kTapListEntries = 64;

// Names in tap order, each once; never this process and never the program itself.
std::vector<std::string> event_tap_owners(const tessel_platform::EventTapList& taps,
                                          std::int32_t own_pid,
                                          const system::ApplicationOfPid& applications,
                                          tessel_platform::ProcessRunner& runner);

}  // namespace tessel_lib::hidwatch
