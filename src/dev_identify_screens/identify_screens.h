// Identifying displays for the development settings page: a red frame with a caption on one
// display, or on every active display, so the developer sees which screen is which.
#pragma once

#include <optional>
#include <string>

#include "platform/displays.h"
#include "platform/result.h"

namespace tessel_lib::dev_identify_screens {

// `display_id` is a display UUID (letter case ignored) or none for every display; `label` is
// the caption, or none for "屏幕 {n}" with the display's number.
tessel_platform::Result<void> identify_screens(tessel_platform::Displays& system,
                                               const std::optional<std::string>& display_id,
                                               const std::optional<std::string>& label);

}  // namespace tessel_lib::dev_identify_screens
