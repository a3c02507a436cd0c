// What the tray menu says: its items and the two lines that follow the settings.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace tessel_lib {

inline constexpr std::string_view kTrayIconId = "main";
inline constexpr std::string_view kTrayTooltip = "Keyloft";

inline constexpr std::string_view kStatusItemId = "status";
inline constexpr std::string_view kPauseItemId = "pause";
inline constexpr std::string_view kOpenItemId = "open";
inline constexpr std::string_view kQuitItemId = "quit";

inline constexpr std::string_view kStatusInitialText = "Keyloft";
inline constexpr std::string_view kPauseText = "暂停全部改键";
inline constexpr std::string_view kResumeText = "恢复全部改键";
inline constexpr std::string_view kOpenText = "打开Keyloft…";
inline constexpr std::string_view kQuitText = "退出Keyloft（键盘恢复原样）";
inline constexpr std::string_view kPausedStatusText = "Keyloft · 已暂停";

// Launch rules (when that scene is on), the scene switches but the screenshot key, the PC
// keys that are on (when that scene is on) and the user's own rules that are on.
int active_feature_count(const config::Config& settings);

// "Keyloft · 已暂停" while paused or yielded to a development build, else the count.
std::string tray_status_text(const config::Config& settings, bool yielded_to_dev);

// Yielding alone keeps offering to pause: the user did not pause anything.
std::string_view tray_pause_text(const config::Config& settings);

// The line on standard error when the pause item's save failed (`why`, the store's error):
// nothing was paused, or resumed, and the item stays as it was.
std::string tray_pause_failed_line(bool pausing, std::string_view why);

}  // namespace tessel_lib
