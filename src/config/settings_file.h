// One version of config.json as the store finds it at its path: read without waiting on anything
// but a regular file's bytes, judged, and moved aside only when it is still the file that was
// judged. No lock is needed for any of it; the store decides under its own what a version means.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/config.h"

namespace tessel_lib::config {

// Which file a descriptor or a path reaches; unlike a stamp, it stays while the file is written.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

FileStamp stamp_of(const struct stat& status);

// The path's status, following links, taken before anything is opened.
struct PathStatus {
    std::optional<FileStamp> stamp;  // none when the status query fails
    bool regular = false;
};
PathStatus status_of_path(const std::filesystem::path& path);

struct SettingsVersion {
    enum class Kind {
        good,        // `settings` holds what the file says
        missing,     // nothing at the path (or its status cannot be read): stamp none
        unreadable,  // something is there but could not be read; `error` says why, or is empty
                     // when the failure may pass (a refused or failed read)
        broken,      // the file was read and is no settings object; `error` says why
    };
    Kind kind = Kind::missing;
    std::optional<FileStamp> stamp;  // of the version that was read, from its descriptor
    FileId id;                       // of the file that was read (broken only)
    Config settings;
    std::string error;
};

// Reads the version at `path` whose status was `status`. Nothing but a regular file is opened,
// and no more than kMaxSmallFileBytes of it is held.
SettingsVersion read_settings_version(const std::filesystem::path& path, const PathStatus& status);

enum class MovedAside {
    moved,         // the file that was judged is now config.json.broken
    not_moved,     // the rename failed: the file stays where it was
    another_file,  // the path holds another file now: nothing of it was touched
};

// Renames the broken file `id` at `path` to config.json.broken, but only that file: another
// one that has taken its place, even between the check and the rename, stays at `path`.
MovedAside move_aside(const std::filesystem::path& path, FileId id, const MoveSeam& seam);

}  // namespace tessel_lib::config
