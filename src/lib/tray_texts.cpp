/*
 * Works out the tray's texts from the settings alone, with no state kept between calls. The status
 * line shows the number from active_feature_count() unless a pause or a yield hides it.
 */
#include "lib/tray_texts.h"

#include <algorithm>

#include <fmt/format.h>

namespace tessel_lib {

int active_feature_count(const config::Config& settings) {
    const auto& scenes = settings.scenes;
    // Each launch rule counts for itself. With 3 launch rules, `launch`, `win` and `caps` on,
    // `fill` off and 1 of 2 own rules on, the result is 3 + 2 + 0 + 1 = 6.
    int count = scenes.launch ? static_cast<int>(settings.launch.size()) : 0;
    for (bool on : {scenes.win, scenes.caps, scenes.mouse, scenes.fkeys, scenes.guard, scenes.habit,
                    scenes.scroll, scenes.lock})
        count += on ? 1 : 0;
    if (scenes.fill)
        count += static_cast<int>(std::count_if(settings.fill.begin(), settings.fill.end(),
                                                [](const auto& entry) { return entry.second; }));
    // No scene switch covers these rules; only their own `on` decides.
    count += static_cast<int>(std::count_if(settings.mine.begin(), settings.mine.end(),
                                            [](const config::Rule& rule) { return rule.on; }));
    return count;
}

std::string tray_status_text(const config::Config& settings, bool yielded_to_dev) {
    if (settings.paused || yielded_to_dev) return std::string(kPausedStatusText);
    return fmt::format("Keyloft · 正在生效 {} 项", active_feature_count(settings));
}

std::string_view tray_pause_text(const config::Config& settings) {
    return settings.paused ? kResumeText : kPauseText;
}

std::string tray_pause_failed_line(bool pausing, std::string_view why) {
    return fmt::format("[设置] {}没有保存（{}），{}\n", pausing ? kPauseText : kResumeText, why,
                       pausing ? "改键照旧生效" : "仍然暂停");
}

}  // namespace tessel_lib
