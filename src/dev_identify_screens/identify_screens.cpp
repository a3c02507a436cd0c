/*
 * Shows the identification frame on one display or on all the listed ones. The displays are read
 * anew on each call; a given label repeats on every display, while the default caption differs by
 * number.
 */
#include "dev_identify_screens/identify_screens.h"

#include <fmt/format.h>

#include "dev_window_space/macos.h"

namespace tessel_lib::dev_identify_screens {

namespace dws = tessel_lib::dev_window_space;

tessel_platform::Result<void> identify_screens(tessel_platform::Displays& system,
                                               const std::optional<std::string>& display_id,
                                               const std::optional<std::string>& label) {
    auto displays = dws::macos::screens(system);
    auto caption = [&label](const dws::ActiveDisplay& display) {
        return label ? *label : fmt::format("屏幕 {}", display.number);
    };
    if (!display_id) {
        for (const auto& display : displays)
            system.show_identification(display.cg_display_id, caption(display));
        return {};
    }
    // The lookup also takes the text "Main", which selects the main display.
    const dws::ActiveDisplay* display = dws::display_of(*display_id, displays);
    // Only a given id can fail: without one, an empty display list draws nothing and still
    // succeeds.
    if (!display)
        return tessel_platform::error(fmt::format("识别屏幕失败：找不到屏幕 {}", *display_id));
    system.show_identification(display->cg_display_id, caption(*display));
    return {};
}

}  // namespace tessel_lib::dev_identify_screens
