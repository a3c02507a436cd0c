// The main application's icon and name, as the guide shows them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "image.h"

namespace tessel_guide {

// The icon of the application bundle at `path`: the icon file its Info.plist names, found
// among the bundle's resources; else the workspace's icon for the path. Never none.
std::shared_ptr<const Image> appIcon(const std::string& path);

// The display name of the path, without a final ".app".
std::string appName(const std::string& path);

// The best PNG picture stored in an icon file (.icns), or none.
std::optional<std::string> pngFromIcns(const std::string& bytes);

}  // namespace tessel_guide
