// Icon images of the simulated machine: an application's icon file (.icns or PNG) drawn at a
// square size and encoded as PNG, as the workspace gives it. The file comes from disk and may be
// anything, so every size and count is checked before memory is set aside for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel_platform::sim {

// Largest icon file that is read at all, and largest image side that is decoded.
inline constexpr std::size_t kMaxIconFileBytes = 8u << 20;
inline constexpr unsigned kMaxIconSide = 1024;

// The image in `file` (an .icns family or a PNG), scaled to fit `side` x `side` pixels, centred,
// encoded as PNG; none when the data holds no image that can be decoded within the bounds.
std::optional<std::string> draw_icon_png(std::string_view file, int side);

}  // namespace tessel_platform::sim
