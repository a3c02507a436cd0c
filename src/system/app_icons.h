// The icon cache: every application icon the pages show is written once as a PNG file into a
// folder the pages may read, and referred to by its path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app_bundles.h"
#include "platform/environment.h"

namespace tessel_lib::system {

// ICON_CACHE_DIR, under HOME.
inline constexpr std::string_view kIconCacheDir = "Library/Caches/com.brindle.tessel/icons";
inline constexpr int kIconPoints = 128;

// The cached PNG icon of `bundle`, made once under the name `key` (the bundle identifier, "/"
// read as "_"). An existing file is used as it is. None when HOME is unset or empty, the key is
// empty or holds NUL (such applications must not share one file), the file's path is not UTF-8
// (the pages could not be told it), or the icon cannot be drawn or written.
std::optional<std::string> app_icon_png(const tessel_platform::Environment& env,
                                        const tessel_platform::AppBundle& bundle,
                                        std::string_view key);

// The same for the application at `app_path`, whose bundle is opened only when its icon is not
// cached yet.
std::optional<std::string> app_icon_png(const tessel_platform::Environment& env,
                                        tessel_platform::AppBundles& bundles, std::string_view key,
                                        std::string_view app_path);

}  // namespace tessel_lib::system
