// One version of config.json as the store finds it at its path: read without waiting on anything
// but a regular file's bytes, judged, and moved aside only when it is still the file that was
// judged. No lock is needed for any of it; the store decides under its own what a version means.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace tessel_lib::config {

// Which file a descriptor or a path reaches; unlike a stamp, it stays while the file is written.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

FileStamp stamp_of(const struct stat& status);

// Why a folder, pipe, socket or device at the path is not read. Never a moment in a writer's
// work, unlike a refused or failed read: worth a notice.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The path's status, following links, taken before anything is opened.
struct PathStatus {
    std::optional<FileStamp> stamp;  // none when the status query fails
    bool regular = false;
};
PathStatus status_of_path(const std::filesystem::path& path);

// PathStatus's word on the version at the path, before anything is opened: missing, unreadable
// (no regular file, which is never opened) or unread.
AtPath at_path_of(const PathStatus& status);

struct SettingsVersion {
    AtPath at;                       // found: good, missing, unreadable or broken
    FileId id;                       // of the file that was read (broken only)
    std::optional<Config> settings;  // good only: what the file says
    // Unreadable: why, or empty when the failure may pass (a refused or failed read).
    // Broken: why it is no settings object.
    std::string error;
    // Broken and read: the bytes judged, so that only these bytes are moved aside. Empty when it
    // was judged by its size alone.
    std::string text;
};

// Reads the version at `path` whose status was `status`. Nothing but a regular file is opened,
// and no more than kMaxSmallFileBytes of it is held.
SettingsVersion read_settings_version(const std::filesystem::path& path, const PathStatus& status);

struct MovedAside {
    enum class Outcome {
        moved,         // the file that was judged is now config.json.broken
        not_moved,     // a rename failed (`error` says why): the file stays where it was
        another_file,  // the path holds another version now, perhaps the same file written
                       // again: it stays there, and nothing of it was moved
    };
    Outcome outcome = Outcome::not_moved;
    int error = 0;
};

// Renames the broken version `judged` at `path` to config.json.broken, but only that version:
// another file that has taken its place, or the same file written again, even between the
// check and the rename, stays at `path` or is put back there.
MovedAside move_aside(const std::filesystem::path& path, const SettingsVersion& judged,
                      const MoveSeam& seam);

// Puts the file at `holding` back at `path`, unless a newer file has arrived there meanwhile:
// that one replaces it, as a rename over it would have.
void put_back(const std::filesystem::path& holding, const std::filesystem::path& path);

}  // namespace tessel_lib::config
