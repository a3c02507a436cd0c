#include "platform/sim/sim_app_bundles.h"

#include <dirent.h>

#include <memory>
#include <string_view>

#include "platform/file_text.h"
#include "platform/sim/sim_bundle_info.h"
#include "platform/sim/sim_icon_image.h"

namespace tessel_platform::sim {
namespace {

namespace fs = std::filesystem;

// Follows links, as a folder test of the file system does.
bool folder_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

SimAppBundles::SimAppBundles(fs::path root) : root_(std::move(root)) {}

std::optional<fs::path> SimAppBundles::on_disk(const std::string& path) const {
    if (root_.empty() || path.empty() || path.front() != '/') return std::nullopt;
    fs::path logical(path);
    for (const fs::path& part : logical)
        if (part == "..") return std::nullopt;
    return root_ / logical.relative_path();
}

Result<std::vector<FolderEntry>> SimAppBundles::list_folder(const std::string& path) {
    std::optional<fs::path> dir = on_disk(path);
    if (!dir) return error("no such folder: " + path);
    std::unique_ptr<DIR, CloseDir> d(::opendir(dir->c_str()));
    if (!d) return error("cannot list " + path);
    std::vector<FolderEntry> entries;
    while (const dirent* e = ::readdir(d.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, folder_at(*dir / name)});
    }
    return entries;
}

std::optional<std::string> SimAppBundles::info_text(const std::string& path,
                                                    const char* key) const {
    std::optional<fs::path> bundle = on_disk(path);
    if (!bundle || !folder_at(*bundle)) return std::nullopt;
    std::optional<std::string> info =
        tessel_platform::read_file_text(*bundle / "Contents/Info.plist", kMaxPlistBytes);
    if (!info) return std::nullopt;
    return plist_text(*info, key);
}

std::optional<std::string> SimAppBundles::bundle_identifier(const std::string& path) {
    return info_text(path, "CFBundleIdentifier");
}

std::string SimAppBundles::display_name(const std::string& path) {
    if (std::optional<fs::path> bundle = on_disk(path)) {
        std::optional<std::string> strings = tessel_platform::read_file_text(
            *bundle / "Contents/Resources/zh-Hans.lproj/InfoPlist.strings", kMaxPlistBytes);
        if (strings)
            if (std::optional<std::string> name = plist_text(*strings, "CFBundleDisplayName");
                name && !name->empty())
                return *name;
    }
    return fs::path(path).filename().string();
}

std::optional<std::string> SimAppBundles::icon_png(const std::string& path, int points) {
    std::optional<std::string> icon_file = info_text(path, "CFBundleIconFile");
    if (!icon_file || icon_file->empty() ||
        icon_file->find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        *icon_file == "." || *icon_file == "..")
        return std::nullopt;
    if (!fs::path(*icon_file).has_extension()) *icon_file += ".icns";
    std::optional<std::string> data = tessel_platform::read_file_text(
        *on_disk(path) / "Contents/Resources" / *icon_file, kMaxIconFileBytes);
    if (!data) return std::nullopt;
    return draw_icon_png(*data, points);
}

}  // namespace tessel_platform::sim
