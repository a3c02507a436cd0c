// The development build's view of displays and desktops: the active displays with UUIDs and
// bounds, the qualifying desktops of the managed-spaces tree, where a desktop lives, and moving
// a window between desktops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/displays.h"

namespace tessel_lib::dev_window_space {

struct ActiveDisplay {
    std::string uuid;
    std::uint32_t number = 0;  // 1-based position in the active display list
    tessel_platform::DisplayRect frame;
    std::uint32_t cg_display_id = 0;
    bool is_main = false;
};

struct SpaceTarget {
    std::int64_t space_id = 0;
    tessel_platform::DisplayRect frame;
    bool operator==(const SpaceTarget&) const = default;
};

// A desktop of the tree that can be a target: "type" 0, a numeric "ManagedSpaceID" and a text
// "uuid", on a display entry with a text "Display Identifier".
struct ManagedDesktop {
    std::string display_identifier;
    std::int64_t space_id = 0;
    std::string uuid;
};

// Qualifying desktops in tree order; entries of the wrong shape are passed over.
std::vector<ManagedDesktop> managed_desktops(const nlohmann::json& tree);

// The display that a "Display Identifier" names: "Main" is the main display, anything else a
// UUID compared without ASCII letter case. Null when no active display matches.
const ActiveDisplay* display_of(const std::string& identifier,
                                const std::vector<ActiveDisplay>& displays);

// Where the desktop `uuid` (compared byte for byte) lives; none when no qualifying desktop has
// it or its display is not active.
std::optional<SpaceTarget> find_space_target(const std::string& uuid,
                                             const std::vector<ActiveDisplay>& displays,
                                             const std::optional<nlohmann::json>& tree);

namespace macos {

// The active displays that have a UUID; `number` still counts the ones without.
std::vector<ActiveDisplay> screens(const tessel_platform::Displays& system);

}  // namespace macos

std::optional<SpaceTarget> find_space_target(const tessel_platform::Displays& system,
                                             const std::string& uuid);
void move_window_to_space(tessel_platform::Displays& system, std::int32_t window,
                          std::int64_t space_id);
// The desktops the window is on; elements that are not numbers are skipped.
std::vector<std::int64_t> spaces_for_window(const tessel_platform::Displays& system,
                                            std::int32_t window);

}  // namespace tessel_lib::dev_window_space
