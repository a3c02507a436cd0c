// The application bundles of the simulated machine, read from a real folder tree: the machine's
// logical path "/Applications/Notes.app" is the folder "<root>/Applications/Notes.app".
//
// A bundle is a folder whose Contents/Info.plist (XML or binary) names a CFBundleIdentifier;
// its icon is the file CFBundleIconFile names in Contents/Resources (".icns" added when the
// name has no extension), an .icns family or a PNG. Its display name is CFBundleDisplayName of
// Contents/Resources/zh-Hans.lproj/InfoPlist.strings (the machine speaks Chinese), else the
// file name as it stands (the machine shows every file extension).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_bundles.h"

namespace tessel_platform::sim {

class SimAppBundles final : public AppBundles {
  public:
    // `root` empty: a machine without applications, where no folder can be listed.
    explicit SimAppBundles(std::filesystem::path root = {});

    // Where the machine's disk lies; set while the machine is assembled, before anyone reads it.
    void set_root(std::filesystem::path root) { root_ = std::move(root); }

    Result<std::vector<FolderEntry>> list_folder(const std::string& path) override;
    std::optional<std::string> bundle_identifier(const std::string& path) override;
    std::string display_name(const std::string& path) override;
    std::optional<std::string> icon_png(const std::string& path, int points) override;

  private:
    // The real file of a logical path; none for a relative path or one that climbs with "..".
    std::optional<std::filesystem::path> on_disk(const std::string& path) const;
    std::optional<std::string> info_text(const std::string& path, const char* key) const;

    std::filesystem::path root_;
};

}  // namespace tessel_platform::sim
