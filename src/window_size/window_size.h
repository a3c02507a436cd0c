// The settings window's size: where it is kept (window-size.json), how the size of the last
// session is read back, and where the window goes at start-up. Pure functions and file access
// only; the window itself is driven by the shell (lib/main_window.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/result.h"

namespace tessel_lib::window_size {

// Logical points: physical pixels divided by the monitor's scale factor.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle in physical pixels, origin at the top left of the primary screen.
struct PhysicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct Monitor {
    PhysicalRect frame;
    PhysicalRect work_area;  // the screen minus menu bar and Dock
    double scale = 1;
};

// Where the window goes at start-up, in logical points.
struct Placement {
    Size size;
    Point position;
    bool operator==(const Placement&) const = default;
};

inline constexpr double kDefaultShare = 0.7;
inline constexpr Size kSmallestDefault{1120, 780};
inline constexpr double kWorkAreaMargin = 40;

// Reads the content of window-size.json: an object with numeric `width` and `height` (other
// keys ignored, either of the two given twice is an error) or an array of the two numbers;
// only white space may follow. Anything else is no size.
std::optional<Size> parse_window_size(std::string_view text);

// The pretty form: two-blank indent, shortest round-trip numbers, whole numbers with ".0",
// no line break after the closing brace.
std::string window_size_text(const Size& size);

tessel_platform::Result<std::filesystem::path> window_size_path(
    const tessel_platform::Environment& env);

// The saved size when the file reads and both numbers are greater than 0.
std::optional<Size> load_saved_size(const tessel_platform::Environment& env);

// Writes the file in place, creating its folder first; failures lose only this save.
void write_saved_size(const tessel_platform::Environment& env, const Size& size);

// The saved size (or 0.7 of the monitor, at least 1120 x 780) fitted into the work area
// less 40 points, rounded, and centred in the work area.
Placement initial_placement(const Monitor& monitor, std::optional<Size> saved);

// What save_window_size needs to know about the window when its timer fires. A query that
// failed is reported as false or none.
struct WindowSnapshot {
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<Size> inner_physical;
    std::optional<double> scale;
};

// The logical size to save, or none when the window is minimized, maximized or full screen,
// or its size or scale could not be read.
std::optional<Size> size_to_save(const WindowSnapshot& window);

}  // namespace tessel_lib::window_size
