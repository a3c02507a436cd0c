#include "system/app_icons.h"

#include <algorithm>
#include <filesystem>

#include "platform/atomic_file.h"

namespace tessel_lib::system {
namespace {

namespace fs = std::filesystem;

// Renamed into place whole, so that a reader never sees half an icon: a file that exists is
// served unchanged forever. Not forced to disk: a listing writes hundreds of icons at once.
bool write_whole(const fs::path& file, std::string_view data) {
    tessel_platform::ReplaceOptions options;
    options.durable = false;
    return tessel_platform::replace_file(file, data, options) == 0;
}

}  // namespace

std::optional<std::string> app_icon_png(const tessel_platform::Environment& env,
                                        tessel_platform::AppBundles& bundles, std::string_view key,
                                        std::string_view app_path) {
    if (!env.home || env.home->empty()) return std::nullopt;
    if (key.empty() || key.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(key);
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(*env.home) / kIconCacheDir;
    const fs::path file = dir / (name + ".png");
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file.string();
    fs::create_directories(dir, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> png = bundles.icon_png(std::string(app_path), kIconPoints);
    if (!png || png->empty()) return std::nullopt;
    if (!write_whole(file, *png)) return std::nullopt;
    return file.string();
}

}  // namespace tessel_lib::system
