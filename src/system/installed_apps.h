// The applications installed on the machine, for the application pickers of the settings window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/app_bundles.h"
#include "platform/environment.h"

namespace tessel_lib::system {

struct InstalledApp {
    std::string bundle;
    std::string name;
    std::string path;
    std::string icon;  // the cached PNG icon, or empty when there is none
    bool operator==(const InstalledApp&) const = default;
};

inline constexpr const char* kFinderPath = "/System/Library/CoreServices/Finder.app";

// How a display name is shown (cut to a bound), applied to each name as it is read, so that a
// listing never holds more than one name at full length.
using ShownName = std::function<std::string(std::string)>;

// The bundles of the application folders (those of /Applications and ~/Applications one level
// into subfolders), then the Finder; the first of each bundle identifier, sorted by lower-case
// name. Each bundle is opened once. Never fails: what cannot be read is left out. `shown_name`
// empty: names as the bundles give them.
std::vector<InstalledApp> installed_apps(const tessel_platform::Environment& env,
                                         tessel_platform::AppBundles& bundles,
                                         const ShownName& shown_name = {});

}  // namespace tessel_lib::system
