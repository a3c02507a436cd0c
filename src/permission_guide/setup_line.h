// The first line the guide program reads: the bundle to drag, where to stand, one card per
// missing permission and the user texts. Objects keep their keys in byte order, so the line
// is the same for the same state, byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "permission_guide/permissions.h"

namespace tessel_lib::permission_guide {

// The main window's outer frame as the desktop shell reports it, in physical pixels.
struct PhysicalFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1;
};

// {height, width, x, y} in logical points, or null without a frame.
nlohmann::json anchor_of(const std::optional<PhysicalFrame>& frame);

// The 14 user texts for `missing_count` missing permissions.
nlohmann::json guide_texts(std::size_t missing_count);

// The setup object; `app_path` is the bundle's path in its bytes (made valid UTF-8 here).
nlohmann::json setup_object(const std::string& app_path, const std::optional<PhysicalFrame>& frame,
                            const std::vector<Permission>& missing);

// Compact JSON of one line, with the line feed.
std::string protocol_line(const nlohmann::json& value);

}  // namespace tessel_lib::permission_guide
