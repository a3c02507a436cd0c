// The desktop-pinning commands and the start-up placement of the settings window, for both
// flavours: a release build answers from the stored file alone and refuses the rest; a
// development build asks the main thread where the window is and which screens there are,
// stores the choice, and marks displays.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "platform/clock.h"

namespace tessel_lib {

class App;

inline constexpr std::string_view kReleaseCannotPin = "只有开发版能设置固定桌面";
inline constexpr std::string_view kReleaseCannotIdentify = "只有开发版能识别屏幕";
inline constexpr std::string_view kIdentifyNoAnswer = "识别屏幕失败：没有回应";
// How long get_dev_window_space waits for the main thread.
inline constexpr tessel_platform::Duration kWindowQueryLimit = std::chrono::seconds(2);

CommandAnswer get_dev_window_space(App& app);
CommandAnswer set_dev_window_space(App& app, const std::optional<std::string>& space_uuid);
CommandAnswer identify_displays(App& app, const std::optional<std::string>& display_id,
                                const std::optional<std::string>& label);

// restore_window_space for the main window; development builds only, on the main thread.
void restore_main_window_space(App& app);

}  // namespace tessel_lib
