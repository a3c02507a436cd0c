// Application bundles as the file manager, the bundle loader and the workspace present them:
// the folders that hold them, a bundle's identifier and display name, and its icon as the
// workspace draws it. Paths are the machine's own logical paths ("/Applications/Safari.app").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessel_platform {

struct FolderEntry {
    std::string name;  // the entry's file name, as the file system gives it
    bool is_directory = false;
};

class AppBundles {
  public:
    virtual ~AppBundles() = default;

    // The entries of a folder, in the order the file system gives them; an error when the folder
    // cannot be listed. Entries that cannot be read are left out.
    virtual Result<std::vector<FolderEntry>> list_folder(const std::string& path) = 0;

    // The identifier of the bundle at `path`; none when no bundle opens there or it names no
    // identifier.
    virtual std::optional<std::string> bundle_identifier(const std::string& path) = 0;

    // The file manager's display name of `path`.
    virtual std::string display_name(const std::string& path) = 0;

    // The workspace icon of `path` drawn at `points` x `points` and encoded as PNG; none when
    // there is no bitmap or the encoding gives no data.
    virtual std::optional<std::string> icon_png(const std::string& path, int points) = 0;
};

}  // namespace tessel_platform
