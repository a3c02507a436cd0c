#include "platform/sim/sim_app_bundles.h"

#include <dirent.h>

#include <memory>
#include <string_view>

#include "platform/file_text.h"
#include "platform/sim/sim_icon_image.h"

namespace tessel_platform::sim {
namespace {

namespace fs = std::filesystem;

// The Simplified Chinese localisations, in the order the system falls back through them.
constexpr const char* kChineseLocalizations[] = {"zh-Hans.lproj", "zh_CN.lproj", "zh-CN.lproj",
                                                 "zh.lproj"};

// Follows links, as a folder test of the file system does.
bool folder_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::optional<PlistTexts> plist_file(const fs::path& file) {
    std::optional<std::string> data = tessel_platform::read_file_text(file, kMaxPlistBytes);
    if (!data) return std::nullopt;
    return plist_texts(*data);
}

std::string_view text_in(const PlistTexts& texts, std::string_view key) {
    auto it = texts.find(key);
    return it == texts.end() ? std::string_view() : std::string_view(it->second);
}

// The localised name, from the first Chinese localisation the bundle has.
std::optional<std::string> chinese_name(const fs::path& bundle) {
    for (const char* localization : kChineseLocalizations) {
        fs::path folder = bundle / "Contents/Resources" / localization;
        if (!folder_at(folder)) continue;
        std::optional<PlistTexts> strings = plist_file(folder / "InfoPlist.strings");
        if (!strings) return std::nullopt;
        std::string_view name = text_in(*strings, "CFBundleDisplayName");
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    return std::nullopt;
}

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

std::optional<PlistTexts> SimAppBundles::info(const std::string& path) const {
    std::optional<fs::path> bundle = on_disk(path);
    if (!bundle || !folder_at(*bundle)) return std::nullopt;
    return plist_file(*bundle / "Contents/Info.plist");
}

std::optional<std::string> SimAppBundles::bundle_identifier(const std::string& path) {
    std::optional<PlistTexts> texts = info(path);
    if (!texts) return std::nullopt;
    auto it = texts->find("CFBundleIdentifier");
    if (it == texts->end()) return std::nullopt;
    return it->second;
}

std::string SimAppBundles::display_name(const std::string& path) {
    std::string file = fs::path(path).filename().string();
    std::string_view own_name = file;
    if (own_name.ends_with(".app")) own_name.remove_suffix(4);
    std::optional<PlistTexts> texts = info(path);
    // A renamed bundle keeps the name it was given.
    if (!texts || own_name.empty() ||
        (own_name != text_in(*texts, "CFBundleName") &&
         own_name != text_in(*texts, "CFBundleDisplayName")))
        return file;
    return chinese_name(*on_disk(path)).value_or(file);
}

std::optional<std::string> SimAppBundles::own_icon_png(const fs::path& bundle,
                                                       const PlistTexts& info, int points) const {
    std::string icon_file(text_in(info, "CFBundleIconFile"));
    if (icon_file.empty() ||
        icon_file.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        icon_file == "." || icon_file == "..")
        return std::nullopt;
    if (!fs::path(icon_file).has_extension()) icon_file += ".icns";
    std::optional<std::string> data = tessel_platform::read_file_text(
        bundle / "Contents/Resources" / icon_file, kMaxIconFileBytes);
    if (!data) return std::nullopt;
    return draw_icon_png(*data, points);
}

std::optional<std::string> SimAppBundles::generic_icon_png(int points) {
    std::lock_guard lock(generic_mutex_);
    auto [it, fresh] = generic_by_size_.try_emplace(points);
    if (fresh)
        if (std::optional<fs::path> file = on_disk(kGenericAppIconPath))
            if (std::optional<std::string> data = read_file_text(*file, kMaxIconFileBytes))
                it->second = draw_icon_png(*data, points);
    return it->second;
}

std::optional<std::string> SimAppBundles::icon_png(const std::string& path, int points) {
    std::optional<PlistTexts> texts = info(path);
    if (!texts) return std::nullopt;
    if (std::optional<std::string> own = own_icon_png(*on_disk(path), *texts, points)) return own;
    return generic_icon_png(points);
}

}  // namespace tessel_platform::sim
