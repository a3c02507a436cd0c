// Displays, desktops (Spaces) and native window numbers, as the development build's desktop
// pinning meets them: the active display list with UUIDs and bounds, the screens of the
// application kit, and the window server's managed-space calls. The managed-space answers are
// property-list trees; they come as JSON values so that wrong types and missing keys reach
// the readers unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel_platform {

// Global coordinates in points, origin at the top left of the main display.
struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const DisplayRect&) const = default;
};

// One screen as the application kit lists it.
struct ScreenDescription {
    // "NSScreenNumber" of the device description; none when the key is missing.
    std::optional<std::uint32_t> number;
    std::string localized_name;
};

class Displays {
  public:
    virtual ~Displays() = default;

    // The active display ids; none when the system reports an error.
    virtual std::optional<std::vector<std::uint32_t>> active_display_list() const = 0;
    virtual std::uint32_t main_display_id() const = 0;
    // The display's UUID string; none when the system has no UUID for it.
    virtual std::optional<std::string> display_uuid(std::uint32_t display) const = 0;
    virtual DisplayRect display_bounds(std::uint32_t display) const = 0;
    // The screens; meaningful on the main thread only.
    virtual std::vector<ScreenDescription> screens() const = 0;

    // The managed-display-spaces tree; none when the call returns nothing.
    virtual std::optional<nlohmann::json> managed_display_spaces() const = 0;
    // Moves windows to a desktop; the system may ignore it without saying so.
    virtual void move_windows_to_managed_space(const std::vector<std::int32_t>& windows,
                                               std::int64_t space) = 0;
    // The desktops of the windows, as an array; none when the call returns nothing.
    virtual std::optional<nlohmann::json> spaces_for_windows(
        int mask, const std::vector<std::int32_t>& windows) const = 0;

    // The native window number of the shell's window `label`; none without a native window.
    virtual std::optional<std::int64_t> window_number(std::string_view label) const = 0;

    // Draws a red frame with `caption` on the display for a moment.
    virtual void show_identification(std::uint32_t display, const std::string& caption) = 0;
};

}  // namespace tessel_platform
