// The running applications the settings window offers for browsing shortcuts, and the one in
// front, each with its name and cached icon.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"
#include "shortcuts/records.h"

namespace tessel_lib::shortcuts {

// app_icon_png: the cached PNG icon's path for a bundle identifier and bundle path.
using IconOf =
    std::function<std::optional<std::string>(const std::string& bundle, const std::string& path)>;

// front_app_info: the application in front (whatever its activation policy), or none.
std::optional<RunningApp> front_app_info(tessel_platform::Workspace& workspace,
                                         const IconOf& icon_of);
// running_apps: applications with a Dock icon and a bundle identifier, one per identifier,
// sorted by lower-case name.
std::vector<RunningApp> running_apps(tessel_platform::Workspace& workspace, const IconOf& icon_of);

}  // namespace tessel_lib::shortcuts
