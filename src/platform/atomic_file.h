// Replacing a small file so that a reader, or a crash, never meets a partial one: the text
// goes to a temporary file beside it, is forced to disk, and is renamed over the old file.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessel_platform {

// Writes all of `bytes` to the descriptor, going on after interruptions and partial writes;
// false on an error (errno tells which; EIO for a write that took nothing).
bool write_all(int fd, std::string_view bytes);

// One write(2) of some of `bytes`: the number written, or -1 with errno set.
using WriteSome = std::function<ssize_t(std::string_view bytes)>;
// write_all through `write_some` in place of the descriptor (tests of the loop).
bool write_all(std::string_view bytes, const WriteSome& write_some);

// Makes a rename in `dir` durable. Best effort: the renamed file is already in place.
void sync_folder(const std::filesystem::path& dir);

struct ReplaceOptions {
    // The temporary file's name in the folder of the file: whatever is at that name (a file
    // or a link, not a folder) is removed and the file created anew, never through a link.
    // Empty: a fresh name of its own, so that writers of one path at once, in one process or
    // several, never share a temporary file; the last rename wins.
    std::string temporary_name;
    // Whether the text is forced to disk before the rename; sync_folder then makes the rename
    // itself durable. Without, a crash may leave the file empty: fit only for what can be made
    // again.
    bool durable = true;
    // When set: the status of the new file, taken before the rename (which changes neither
    // its inode nor its modification time).
    struct stat* written = nullptr;
};

// `path` with exactly `text`; 0, or the error number with `path` unchanged and the temporary
// file removed. The file is created with mode 0666 less the process's file-creation mask.
int replace_file(const std::filesystem::path& path, std::string_view text,
                 const ReplaceOptions& options = {});

// replace_file, durable with its folder, with the system's error description.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace tessel_platform
