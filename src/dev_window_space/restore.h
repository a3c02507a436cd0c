// Placing the development build's settings window on its stored desktop at start-up, without
// taking the focus. The window and system calls come in as links so that every step and every
// failure can be driven on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_window_space/macos.h"

namespace tessel_lib::dev_window_space {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
};

inline constexpr Size kFallbackSize{980, 680};
inline constexpr double kEdgeTolerance = 1;

inline constexpr std::string_view kNotMainThreadLine =
    "[开发版固定桌面] 不在主线程，无法恢复普通前台模式";
inline constexpr std::string_view kNoTargetLine =
    "[开发版固定桌面] 找不到设置的桌面（可能已删除或屏幕断开），本次放在当前桌面，不抢焦点";
inline constexpr std::string_view kNoWindowNumberLine =
    "[开发版固定桌面] 拿不到窗口编号，本次留在当前桌面，不抢焦点";
inline constexpr std::string_view kPlacedLine = "[开发版固定桌面] 主窗口已放到桌面 {}，未抢焦点";
inline constexpr std::string_view kNotMovedLine =
    "[开发版固定桌面] 挪到桌面 {} 没生效（系统可能收紧了接口），本次留在当前桌面，不抢焦点";

// Whether the window (logical points) lies in the display, with one point of slack on the
// right and bottom edges; an unknown position is never inside.
bool inside(const tessel_platform::DisplayRect& frame, std::optional<Point> position, Size size);

// Centred on the display, but never above or left of it.
Point centred(const tessel_platform::DisplayRect& frame, Size size);

// A window number the window server can take: greater than 0 and 32 bits wide.
std::optional<std::int32_t> usable_window_number(std::optional<std::int64_t> number);

struct RestoreLinks {
    std::function<bool()> on_main_thread;
    std::function<void()> set_regular_policy;
    std::function<std::optional<std::string>()> load_stored_space;
    std::function<std::optional<SpaceTarget>(const std::string& uuid)> find_space_target;
    // The window's geometry in physical pixels and its scale; none when it cannot be read.
    std::function<std::optional<double>()> scale_factor;
    std::function<std::optional<Size>()> outer_size;
    std::function<std::optional<Point>()> outer_position;
    std::function<void(Point logical)> set_position;
    std::function<void()> show;
    std::function<std::optional<std::int64_t>()> window_number;
    std::function<void(std::int32_t window, std::int64_t space_id)> move_window_to_space;
    std::function<std::vector<std::int64_t>(std::int32_t window)> spaces_for_window;
    // Standard error only.
    std::function<void(std::string_view line)> log;
};

void restore_window_space(const RestoreLinks& links);

}  // namespace tessel_lib::dev_window_space
