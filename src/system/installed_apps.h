// The applications installed on the machine, for the application pickers of the settings window.
#pragma once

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

// The bundles of the application folders (those of /Applications and ~/Applications one level
// into subfolders), then the Finder; the first of each bundle identifier, sorted by lower-case
// name. Each bundle is opened once, and each name cut as it is read (shown_text), so that a
// listing never holds more than one name at full length. Never fails: what cannot be read is
// left out.
std::vector<InstalledApp> installed_apps(const tessel_platform::Environment& env,
                                         tessel_platform::AppBundles& bundles);

}  // namespace tessel_lib::system
