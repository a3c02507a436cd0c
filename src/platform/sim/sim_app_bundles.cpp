/*
 * Serves application bundles from a folder that plays the root of the simulated disk. Each logical
 * path goes through on_disk() before the file system is touched. open_bundle() parses Info.plist
 * once, and the OpenBundle it returns answers names and identifiers from that copy, but reads
 * localised names and its own icon from disk at each call. The generic icon is cached per size in
 * the SimAppBundles, which must therefore outlive its bundles.
 */
#include "platform/sim/sim_app_bundles.h"

#include <dirent.h>

#include <memory>
#include <string_view>

#include "platform/file_text.h"
#include "platform/property_list.h"
#include "platform/sim/sim_icon_image.h"

namespace tessel_platform::sim {
namespace {

namespace fs = std::filesystem;

// The Simplified Chinese localisations, in the order the system falls back through them.
constexpr const char* kChineseLocalizations[] = {"zh-Hans.lproj", "zh_CN.lproj", "zh-CN.lproj",
                                                 "zh.lproj"};

// Follows links, as a folder test of the file system does.
bool folder_at(const fs::path& p) {
    // With an error code, a missing or unreadable path gives false instead of an exception.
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

// The view points into `texts`, which must outlive it. A missing key and an empty value look the
// same to the caller.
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
        // The first folder that exists decides: if zh-Hans.lproj has no readable strings or no
        // display name, zh.lproj is not tried, even if it has one.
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
    // An empty root means a machine without a disk: every path is refused.
    if (root_.empty() || path.empty() || path.front() != '/') return std::nullopt;
    fs::path logical(path);
    for (const fs::path& part : logical)
        if (part == "..") return std::nullopt;
    // relative_path() drops the leading slash; joined as it is, an absolute path would replace
    // root_. With root /tmp/m, /Applications/A.app becomes /tmp/m/Applications/A.app.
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
        // Entries keep the order readdir gives, which is not sorted. A link to a folder is listed
        // as a folder.
        entries.push_back({name, folder_at(*dir / name)});
    }
    return entries;
}

// The bundle's Info.plist as it was parsed when the bundle opened.
class SimAppBundles::OpenBundle final : public AppBundle {
  public:
    OpenBundle(SimAppBundles& machine, std::string path, fs::path folder, PlistTexts info)
        : machine_(machine),
          path_(std::move(path)),
          folder_(std::move(folder)),
          info_(std::move(info)) {}

    std::optional<std::string> identifier() const override {
        auto it = info_.find("CFBundleIdentifier");
        if (it == info_.end()) return std::nullopt;
        return it->second;
    }

    // The file name is the fallback and keeps its .app. Notes.app with a CFBundleName of Notes
    // gets its Chinese name if it has one, else Notes.app; renamed to Mine.app, it shows Mine.app.
    // The empty check matters because a missing key also reads as empty and would match a bundle
    // named just .app.
    std::string display_name() const override {
        std::string file = fs::path(path_).filename().string();
        std::string_view own_name = file;
        if (own_name.ends_with(".app")) own_name.remove_suffix(4);
        // A renamed bundle keeps the name it was given.
        if (own_name.empty() || (own_name != text_in(info_, "CFBundleName") &&
                                 own_name != text_in(info_, "CFBundleDisplayName")))
            return file;
        return chinese_name(folder_).value_or(file);
    }

    std::optional<std::string> icon_png(int points) const override {
        if (std::optional<std::string> own = own_icon_png(points)) return own;
        return machine_.generic_icon_png(points);
    }

  private:
    std::optional<std::string> own_icon_png(int points) const {
        // The name comes from the bundle, so one with a slash or a zero byte, or a dot name, is
        // refused before it becomes a path; the view's length of 2 is what includes the zero byte.
        std::string icon_file(text_in(info_, "CFBundleIconFile"));
        if (icon_file.empty() ||
            icon_file.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
            icon_file == "." || icon_file == "..")
            return std::nullopt;
        // AppIcon becomes AppIcon.icns, while a name with any extension, such as icon.v2, is used
        // unchanged.
        if (!fs::path(icon_file).has_extension()) icon_file += ".icns";
        std::optional<std::string> data = tessel_platform::read_file_text(
            folder_ / "Contents/Resources" / icon_file, kMaxIconFileBytes);
        if (!data) return std::nullopt;
        return draw_icon_png(*data, points);
    }

    SimAppBundles& machine_;
    std::string path_;  // logical
    fs::path folder_;   // on disk
    PlistTexts info_;
};

std::unique_ptr<AppBundle> SimAppBundles::open_bundle(const std::string& path) {
    std::optional<fs::path> folder = on_disk(path);
    if (!folder || !folder_at(*folder)) return nullptr;
    // Counts attempts: a missing or unreadable Info.plist counts too, a missing folder does not.
    ++info_reads_;
    std::optional<PlistTexts> info = plist_file(*folder / "Contents/Info.plist");
    if (!info) return nullptr;
    return std::make_unique<OpenBundle>(*this, path, std::move(*folder), std::move(*info));
}

std::optional<std::string> SimAppBundles::generic_icon_png(int points) {
    std::lock_guard lock(generic_mutex_);
    // The entry goes in before the icon is drawn, so a failure is remembered as none and the file
    // is not read again for that size. The lock is held while drawing, so two threads asking for
    // 32 points draw it once.
    auto [it, fresh] = generic_by_size_.try_emplace(points);
    if (fresh)
        if (std::optional<fs::path> file = on_disk(kGenericAppIconPath))
            if (std::optional<std::string> data = read_file_text(*file, kMaxIconFileBytes))
                it->second = draw_icon_png(*data, points);
    return it->second;
}

}  // namespace tessel_platform::sim
