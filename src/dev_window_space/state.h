// What get_dev_window_space answers: whether pinning works here, the stored desktop and the
// desktops to choose from, as compact JSON with the keys in their fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace tessel_lib::dev_window_space {

struct WindowSpaceOption {
    std::string space_uuid;
    std::string display_id;
    std::uint32_t screen_number = 0;
    std::optional<std::string> screen_name;
    bool is_primary_screen = false;
    std::uint32_t desktop_number = 0;  // from 1 on each screen
    bool window_here = false;
};

struct WindowSpaceState {
    bool supported = false;
    std::optional<std::string> selected;
    std::vector<WindowSpaceOption> options;
};

// One screen as the main thread reports it: "NSScreenNumber" (never 0) and its name.
struct ScreenEntry {
    std::uint32_t number = 0;
    std::string localized_name;
};

std::string state_text(const WindowSpaceState& state);

// The release build's answer: not supported, the stored choice, no options. It needs no
// screens, so the release build never asks the main thread for them.
WindowSpaceState release_state(const tessel_platform::Environment& env);

}  // namespace tessel_lib::dev_window_space
