// The application bundles of the simulated machine, read from a real folder tree: the machine's
// logical path "/Applications/Notes.app" is the folder "<root>/Applications/Notes.app".
//
// A bundle is a folder whose Contents/Info.plist can be read; an application's names a
// CFBundleIdentifier there. The machine speaks Simplified Chinese: a bundle's display name is the
// CFBundleDisplayName of the InfoPlist.strings in the first of zh-Hans.lproj, zh_CN.lproj,
// zh-CN.lproj, zh.lproj that the bundle has, as long as the bundle's file name (without ".app")
// is still its CFBundleName or CFBundleDisplayName; otherwise the file name as it stands (the
// machine shows every file extension). Its icon is the file CFBundleIconFile names in
// Contents/Resources (".icns" added when the name has no extension), an .icns family or a PNG; a
// bundle without a usable one gets the system's generic application icon. A folder whose
// Info.plist cannot be read does not open, so it has no icon.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_bundles.h"

namespace tessel_platform::sim {

// Where the system keeps the icon of an application that has none, on the machine's disk.
inline constexpr const char* kGenericAppIconPath =
    "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/GenericApplicationIcon.icns";

class SimAppBundles final : public AppBundles {
  public:
    // `root` empty: a machine without applications, where no folder can be listed.
    explicit SimAppBundles(std::filesystem::path root = {});

    // Where the machine's disk lies; set while the machine is assembled, before anyone reads it.
    void set_root(std::filesystem::path root) { root_ = std::move(root); }

    Result<std::vector<FolderEntry>> list_folder(const std::string& path) override;
    // A folder whose Info.plist can be read opens, whether or not it names an identifier.
    std::unique_ptr<AppBundle> open_bundle(const std::string& path) override;

    // How many Info.plist files were parsed so far: parsing is what a large one costs.
    std::size_t info_reads() const { return info_reads_.load(); }

  private:
    class OpenBundle;

    // The real file of a logical path; none for a relative path or one that climbs with "..".
    std::optional<std::filesystem::path> on_disk(const std::string& path) const;
    std::optional<std::string> generic_icon_png(int points);

    std::filesystem::path root_;
    std::atomic<std::size_t> info_reads_{0};
    std::mutex generic_mutex_;
    std::map<int, std::optional<std::string>> generic_by_size_;  // drawn once per size
};

}  // namespace tessel_platform::sim
