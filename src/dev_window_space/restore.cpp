/*
 * Puts a window on its stored desktop by calling the supplied links in a fixed order: find the
 * target, bring the window into that display's frame, move it to the desktop, show it, then move
 * it again and check. A failed step is logged or passed over, and the window is shown once whether
 * or not a target was found.
 */
#include "dev_window_space/restore.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/json_number.h"

namespace tessel_lib::dev_window_space {

std::optional<std::int32_t> usable_window_number(std::optional<std::int64_t> number) {
    auto usable = number ? tessel_platform::narrowed<std::int32_t>(*number) : std::nullopt;
    if (!usable || *usable <= 0) return std::nullopt;
    return usable;
}

bool inside(const tessel_platform::DisplayRect& frame, std::optional<Point> position, Size size) {
    if (!position) return false;
    return frame.x <= position->x && frame.y <= position->y &&
           position->x + size.width <= frame.x + frame.width + kEdgeTolerance &&
           position->y + size.height <= frame.y + frame.height + kEdgeTolerance;
}

Point centred(const tessel_platform::DisplayRect& frame, Size size) {
    // A 980 by 680 window in a 1440 by 900 frame at 0, 0 lands at 230, 110. A window larger than
    // the frame starts at its left or top edge.
    return {frame.x + std::max((frame.width - size.width) * 0.5, 0.0),
            frame.y + std::max((frame.height - size.height) * 0.5, 0.0)};
}

void restore_window_space(const RestoreLinks& links) {
    if (links.on_main_thread())
        links.set_regular_policy();
    else
        links.log(kNotMainThreadLine);

    std::optional<SpaceTarget> target;
    if (auto stored = links.load_stored_space()) target = links.find_space_target(*stored);
    if (!target) {
        links.log(kNoTargetLine);
        links.show();
        return;
    }

    // The frame is in logical points, so pixels are divided by the scale: at scale 2, 1960 by 1360
    // becomes 980 by 680. An unknown scale counts as 1.
    double scale = links.scale_factor().value_or(1.0);
    Size size = kFallbackSize;
    if (auto outer = links.outer_size()) size = {outer->width / scale, outer->height / scale};
    std::optional<Point> position;
    if (auto outer = links.outer_position()) position = Point{outer->x / scale, outer->y / scale};
    if (!inside(target->frame, position, size)) links.set_position(centred(target->frame, size));

    // Without a usable number yet, this move is skipped and the one after show, which reads the
    // number again, does the work.
    if (auto number = usable_window_number(links.window_number()))
        links.move_window_to_space(*number, target->space_id);
    links.show();

    auto number = usable_window_number(links.window_number());
    if (!number) {
        links.log(kNoWindowNumberLine);
        return;
    }
    links.move_window_to_space(*number, target->space_id);
    // The move returns nothing, so its success is read back from the window's desktops.
    auto spaces = links.spaces_for_window(*number);
    bool placed = std::find(spaces.begin(), spaces.end(), target->space_id) != spaces.end();
    links.log(fmt::format(fmt::runtime(placed ? kPlacedLine : kNotMovedLine), target->space_id));
}

}  // namespace tessel_lib::dev_window_space
