/*
 * Builds the list of selectable desktops by joining the managed-spaces tree with the active
 * displays, the screen names and the window's present desktops. Without a tree the state still
 * says supported and keeps the selection, but has no options.
 */
#include "dev_window_space/options.h"

#include <algorithm>
#include <map>

namespace tessel_lib::dev_window_space {

WindowSpaceState dev_state(std::optional<std::string> selected,
                           const std::vector<ActiveDisplay>& displays,
                           const std::optional<nlohmann::json>& tree,
                           const std::vector<ScreenEntry>& screens,
                           const std::vector<std::int64_t>& window_spaces) {
    WindowSpaceState state{true, std::move(selected), {}};
    if (!tree) return state;
    std::map<std::uint32_t, std::uint32_t> desktops_seen;  // per display id
    for (const auto& desktop : managed_desktops(*tree)) {
        const ActiveDisplay* display = display_of(desktop.display_identifier, displays);
        if (!display) continue;
        WindowSpaceOption option;
        option.space_uuid = desktop.uuid;
        option.display_id = display->uuid;
        option.screen_number = display->number;
        // There is no break, so the last entry with this number wins; with no entry the name stays
        // unset.
        for (const auto& screen : screens)
            if (screen.number == display->cg_display_id) option.screen_name = screen.localized_name;
        option.is_primary_screen = display->is_main;
        // A display not seen before starts at 0, so its first desktop gets 1. Displays A, B, A in
        // tree order give 1, 1, 2.
        option.desktop_number = ++desktops_seen[display->cg_display_id];
        option.window_here = std::find(window_spaces.begin(), window_spaces.end(),
                                       desktop.space_id) != window_spaces.end();
        state.options.push_back(std::move(option));
    }
    return state;
}

}  // namespace tessel_lib::dev_window_space
