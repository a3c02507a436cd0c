// The development build's answer to get_dev_window_space: one option per qualifying desktop
// whose display is active, numbered per screen in the order the window server lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dev_window_space/macos.h"
#include "dev_window_space/state.h"

namespace tessel_lib::dev_window_space {

// `screens` names the screens (a screen's number is its display id); `window_spaces` are the
// desktops the settings window is on now.
WindowSpaceState dev_state(std::optional<std::string> selected,
                           const std::vector<ActiveDisplay>& displays,
                           const std::optional<nlohmann::json>& tree,
                           const std::vector<ScreenEntry>& screens,
                           const std::vector<std::int64_t>& window_spaces);

}  // namespace tessel_lib::dev_window_space
