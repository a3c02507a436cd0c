// Application bundles as the file manager, the bundle loader and the workspace present them:
// the folders that hold them, a bundle's identifier and display name, and its icon as the
// workspace draws it. Paths are the machine's own logical paths ("/Applications/Safari.app").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessel_platform {

struct FolderEntry {
    std::string name;  // the entry's file name, as the file system gives it
    bool is_directory = false;
};

// A bundle as the bundle loader opened it. What the bundle says of itself is read when it
// opens and serves every question asked of it afterwards: a large Info.plist costs one parse.
class AppBundle {
  public:
    virtual ~AppBundle() = default;

    // Its identifier; none when it names none.
    virtual std::optional<std::string> identifier() const = 0;

    // The file manager's display name of its path.
    virtual std::string display_name() const = 0;

    // The workspace icon of its path drawn at `points` x `points` and encoded as PNG; none when
    // there is no bitmap or the encoding gives no data.
    virtual std::optional<std::string> icon_png(int points) const = 0;
};

class AppBundles {
  public:
    virtual ~AppBundles() = default;

    // The entries of a folder, in the order the file system gives them; an error when the folder
    // cannot be listed. Entries that cannot be read are left out.
    virtual Result<std::vector<FolderEntry>> list_folder(const std::string& path) = 0;

    // The bundle at `path`; none when no bundle opens there.
    virtual std::unique_ptr<AppBundle> open_bundle(const std::string& path) = 0;
};

}  // namespace tessel_platform
