// Made at build time by the page packer (see pageset.cmake): the window icon and the
// development tree's resource folder. The page set itself is built_in_page_set().
#pragma once

#include <cstdint>
#include <span>

namespace tessel_context {

// 32 x 32 pixels, RGBA.
std::span<const std::uint8_t> built_in_window_icon();

}  // namespace tessel_context
