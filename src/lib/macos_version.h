// The major version of macOS, asked of sw_vers once per process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/process.h"

namespace tessel_lib {

inline constexpr std::string_view kSwVersPath = "/usr/bin/sw_vers";

// The number before the first "." of sw_vers' answer, trimmed; 0 when that is not a plain
// unsigned 32-bit decimal (an optional leading "+" allowed).
std::uint32_t parse_macos_major(std::string_view output);

class MacosMajor {
  public:
    explicit MacosMajor(tessel_platform::ProcessRunner& runner) : runner_(runner) {}
    // Computed on first use; a second caller waits for the first.
    std::uint32_t get();

  private:
    tessel_platform::ProcessRunner& runner_;
    std::once_flag once_;
    std::uint32_t value_ = 0;
};

}  // namespace tessel_lib
