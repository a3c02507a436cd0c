#include "system/app_icons.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/utf8.h"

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

// The cached file of `key`, made with what `draw` gives when there is none yet.
std::optional<std::string> cached_icon(const tessel_platform::Environment& env,
                                       std::string_view key,
                                       const std::function<std::optional<std::string>()>& draw) {
    if (!env.home || env.home->empty()) return std::nullopt;
    if (key.empty() || key.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(key);
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(*env.home) / kIconCacheDir;
    const fs::path file = dir / (name + ".png");
    // The pages are told the path as JSON text, which is UTF-8: other bytes would reach them
    // replaced, naming a file that is not there. Nor may such a key be replaced here, where two
    // identifiers that differ only in their invalid bytes would then share one icon.
    if (!tessel_platform::valid_utf8(file.native())) return std::nullopt;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file.string();
    fs::create_directories(dir, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> png = draw();
    if (!png || png->empty()) return std::nullopt;
    if (!write_whole(file, *png)) return std::nullopt;
    return file.string();
}

}  // namespace

std::optional<std::string> app_icon_png(const tessel_platform::Environment& env,
                                        const tessel_platform::AppBundle& bundle,
                                        std::string_view key) {
    return cached_icon(env, key, [&] { return bundle.icon_png(kIconPoints); });
}

std::optional<std::string> app_icon_png(const tessel_platform::Environment& env,
                                        tessel_platform::AppBundles& bundles, std::string_view key,
                                        std::string_view app_path) {
    return cached_icon(env, key, [&]() -> std::optional<std::string> {
        std::unique_ptr<tessel_platform::AppBundle> bundle =
            bundles.open_bundle(std::string(app_path));
        if (!bundle) return std::nullopt;
        return bundle->icon_png(kIconPoints);
    });
}

}  // namespace tessel_lib::system
