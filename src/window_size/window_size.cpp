/*
 * Keeps the window's size between sessions and computes where the window goes. On the way out,
 * size_to_save turns a snapshot into logical points and write_saved_size stores them as JSON. On
 * the way in, load_saved_size reads that file and initial_placement fits the result into the
 * monitor's work area. A file that is absent or unusable becomes "no size", which
 * initial_placement answers with a default share of the screen.
 */
#include "window_size/window_size.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/atomic_file.h"
#include "platform/file_text.h"

namespace tessel_lib::window_size {

namespace {

using nlohmann::json;

// JSON has no infinity or NaN, so these become null, which size_of refuses when the file is read
// back. std::to_chars without a format gives the shortest text that reads back to the same double:
// 1120 yields "1120" and gets ".0", while 72.5 or a text with an exponent stays as it is.
std::string number_text(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::optional<Size> size_of(const json& value) {
    if (value.is_array()) {
        if (value.size() != 2 || !value[0].is_number() || !value[1].is_number()) return {};
        return Size{value[0].get<double>(), value[1].get<double>()};
    }
    if (!value.is_object()) return {};
    auto width = value.find("width");
    auto height = value.find("height");
    if (width == value.end() || height == value.end()) return {};
    if (!width->is_number() || !height->is_number()) return {};
    return Size{width->get<double>(), height->get<double>()};
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    // The mode counts only when the file is created, and the process's umask narrows it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    (void)tessel_platform::write_all(fd, text);
    ::close(fd);
}

// Rounds halves away from zero, as std::round does.
double fit(double wanted, double limit) {
    // NaN is replaced first because std::min would pass it through. The lower bound of 1 comes
    // last, so a work area smaller than the margin, which makes the limit negative, still gives a
    // size of 1.
    double fitted = std::isnan(wanted) ? limit : std::min(wanted, limit);
    return std::round(std::max(fitted, 1.0));
}

}  // namespace

std::optional<Size> parse_window_size(std::string_view text) {
    bool width_seen = false;
    bool height_seen = false;
    bool repeated = false;
    // The parsed object holds one value per key, so a repeated key can only be noticed while
    // parsing. Depth 1 is the outermost object; a "width" inside a nested value does not count.
    // Returning true keeps every value.
    auto watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            bool* seen = key == "width" ? &width_seen : key == "height" ? &height_seen : nullptr;
            if (seen) {
                repeated = repeated || *seen;
                *seen = true;
            }
        }
        return true;
    };
    json value = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    if (value.is_discarded() || repeated) return {};
    return size_of(value);
}

std::string window_size_text(const Size& size) {
    return "{\n  \"width\": " + number_text(size.width) +
           ",\n  \"height\": " + number_text(size.height) + "\n}";
}

tessel_platform::Result<std::filesystem::path> window_size_path(
    const tessel_platform::Environment& env) {
    auto dir = config::config_dir(env);
    if (!dir) return tessel_platform::error(dir.error());
    return *dir / "window-size.json";
}

std::optional<Size> load_saved_size(const tessel_platform::Environment& env) {
    auto path = window_size_path(env);
    if (!path) return {};
    auto text = tessel_platform::read_file_text(*path);
    if (!text) return {};
    auto size = parse_window_size(*text);
    // Written as "not greater than 0" so that NaN would be refused too.
    if (!size || !(size->width > 0) || !(size->height > 0)) return {};
    return size;
}

void write_saved_size(const tessel_platform::Environment& env, const Size& size) {
    auto path = window_size_path(env);
    if (!path) return;
    std::error_code ignored;
    // The error needs no check: if the folder is still missing, opening the file fails and the
    // save is dropped.
    std::filesystem::create_directories(path->parent_path(), ignored);
    write_file(*path, window_size_text(size));
}

Placement initial_placement(const Monitor& monitor, std::optional<Size> saved) {
    double scale = monitor.scale;
    // Everything is converted to points before the margin and the smallest default, which are in
    // points, are applied. A 2880 x 1800 screen at scale 2 is 1440 x 900; 0.7 of it is 1008 x 630,
    // raised to 1120 x 780. With a work area of 1440 x 875 points starting at y 25, the limits are
    // 1400 x 835, so the size stays and the position is 160, 72.5.
    Size screen{monitor.frame.width / scale, monitor.frame.height / scale};
    Point area_origin{monitor.work_area.x / scale, monitor.work_area.y / scale};
    Size area{monitor.work_area.width / scale, monitor.work_area.height / scale};

    Size wanted = saved && saved->width > 0 && saved->height > 0
                      ? *saved
                      : Size{std::max(screen.width * kDefaultShare, kSmallestDefault.width),
                             std::max(screen.height * kDefaultShare, kSmallestDefault.height)};
    Size final_size{fit(wanted.width, area.width - kWorkAreaMargin),
                    fit(wanted.height, area.height - kWorkAreaMargin)};
    return {final_size,
            {area_origin.x + (area.width - final_size.width) / 2,
             area_origin.y + (area.height - final_size.height) / 2}};
}

std::optional<Size> size_to_save(const WindowSnapshot& window) {
    if (window.minimized || window.maximized || window.fullscreen) return {};
    if (!window.inner_physical || !window.scale) return {};
    // Points are the unit initial_placement expects back: 2240 x 1560 pixels at scale 2 are saved
    // as 1120 x 780.
    return Size{window.inner_physical->width / *window.scale,
                window.inner_physical->height / *window.scale};
}

}  // namespace tessel_lib::window_size
